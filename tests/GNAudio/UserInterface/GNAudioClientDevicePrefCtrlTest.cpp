// The client device page in a preferences panel of its own on the headless
// display, with fake client devices that record what is done to them: the
// values shown with and without stored preferences, the connection row's
// label per kind of client, what each pop-up stores and the order in which
// "Reconnect" takes the device down and up again.
#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNAudio/UserInterface/GNAudioClientDevicePrefCtrl.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "tests/GNAudio/UserInterface/PageInPanel.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shows the client device page over fake devices and compares what it displays, what it stores and
// what it calls on the device. SetUp clears the three buffer preferences and makes a fresh pipe
// device; showWith() then makes a device current and builds a new page for it, so preferences have
// to be written before that call. Tests act on the page by sending a control's action and read the
// outcome from the preferences or from the fake's list of calls. That list also holds calls made
// during setup, so tests that compare it clear it just before acting.
GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// What was done to a fake device, in order.
using Calls = std::vector<std::string>;

// A client device that never reaches a host: its driver and run state are
// flags, and every change is recorded.
template <typename Client>
class FakeClient : public Client {
public:
    void loadDriver() override
    {
        calls.push_back("load");
        loaded = true;
    }
    void unloadDriver() override
    {
        calls.push_back("unload");
        loaded = false;
    }
    bool isDriverLoaded() override { return loaded; }
    void run() override
    {
        calls.push_back("run");
        running = true;
    }
    void stop() override
    {
        calls.push_back("stop");
        running = false;
    }
    bool isRunning() override { return running; }
    // Decides how far "Reconnect" goes: with true the driver is unloaded and loaded as well, with
    // false the device is only stopped and run.
    bool needsDriverReloadForBufferSize() override { return reloads; }
    // The frame count is part of the entry, so a test sees which size arrived and not just that
    // one did.
    void applyBufferSize(int32_t frames) override { calls.push_back("size " + std::to_string(frames)); }

    Calls calls;
    bool loaded = false;
    bool running = false;
    bool reloads = true;
};

using FakeVstPipe = FakeClient<GNVstPipeAudioDevice>;
using FakeReWire = FakeClient<GNReWireAudioDevice>;
using FakeOther = FakeClient<GNAudioNullDevice>;

class GNAudioClientDevicePrefCtrlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        resetEngine();
        preferences = useTestPreferences();
        // A null object leaves the key without a value, so each test starts from the defaults.
        for (const char* key :
            { "GNAudioClientDeviceBufferSize", "GNAudioClientDeviceBufferCount", "GNAudioClientDeviceBufferPreload" })
            preferences->setObjectForKey(nullptr, gn(key));
        pipe = GNAllocAndInit<FakeVstPipe>();
    }

    void TearDown() override
    {
        // The panel closes while the window it was shown in still exists; the base class takes
        // that down last.
        pageInPanel.close();
        resetEngine();
        WindowTest::TearDown();
    }

    void showWith(GNAudioDevice* device)
    {
        // The old page goes before the current device changes, so the next page is built for the
        // new device alone. A page pointer kept from before this call must not be used after it.
        pageInPanel.close();
        GNAudioDevice::setCurrentDevice(device);
        page = pageInPanel.show("Hardware", 170);
    }

    static std::string selected(GNPopUpButton* popUp)
    {
        // A missing pop-up and one without a selection both end as "none": the first is given -1
        // here, the second reports a negative index itself.
        const int32_t index = popUp ? popUp->getIntValue() : -1;
        return index >= 0 ? textOf(popUp->getItemTitleAtIndex(index)) : "none";
    }

    std::vector<std::string> shown() const
    {
        return { selected(page->getBufferSizePopUpButton()), selected(page->getBufferCountPopUpButton()),
            selected(page->getPreloadPopUpButton()) };
    }

    static void choose(GNPopUpButton* popUp, int32_t index)
    {
        // The item is selected before the action is sent, so whatever handles the action finds the
        // new choice.
        popUp->selectItemAtIndex(index);
        popUp->sendAction();
    }

    int32_t stored(const char* key) { return preferences->getIntForKey(gn(key)); }

    GNPreferences* preferences = nullptr;
    GNRef<FakeVstPipe> pipe;
    PageInPanel<GNAudioClientDevicePrefCtrl> pageInPanel;
    GNAudioClientDevicePrefCtrl* page = nullptr;
};

TEST_F(GNAudioClientDevicePrefCtrlTest, ShowsTheStoredValuesOrTheClientDevicesDefaults)
{
    using Texts = std::vector<std::string>;
    struct Case {
        const char* what;
        int32_t size, count, preload;  // 0: not stored
        Texts expected;
    };
    const Case cases[] = {
        // The client device starts with 2048 frames when nothing is stored.
        { "nothing stored", 0, 0, 0, { "2048", "8", "2" } },
        { "all stored", 4096, 16, 5, { "4096", "16", "5" } },
        { "only the count", 0, 24, 0, { "2048", "24", "2" } },
        { "a size the page does not offer", 1000, 12, 3, { "none", "12", "3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<const char*, int32_t> values[] = { { "GNAudioClientDeviceBufferSize", c.size },
            { "GNAudioClientDeviceBufferCount", c.count }, { "GNAudioClientDeviceBufferPreload", c.preload } };
        // Zero turns into a null object, which also removes what the previous case stored. In
        // "only the count" the 4096 and 5 of "all stored" are cleared this way, so the page falls
        // back to 2048 and 2.
        for (const auto& [key, value] : values)
            preferences->setObjectForKey(value ? GNNumber::createWithInt(value) : nullptr, gn(key));
        showWith(pipe);
        EXPECT_EQ(shown(), c.expected);
        // The height is the same in every case, as it does not depend on the values shown.
        EXPECT_EQ(page->getSize(300, 500).height, 98);
    }
    // The default is the client device's own.
    EXPECT_EQ(GNAudioClientDevice::kDefaultBufferSize, 2048);
}

TEST_F(GNAudioClientDevicePrefCtrlTest, TheConnectionRowNamesTheKindOfClient)
{
    // These references keep both devices alive for the whole loop, since the cases hold plain
    // pointers.
    GNRef<FakeReWire> rewire = GNAllocAndInit<FakeReWire>();
    GNRef<FakeOther> other = GNAllocAndInit<FakeOther>();
    struct Case {
        GNAudioDevice* device;
        const char* label;
    };
    const Case cases[] = {
        { pipe, "Bridge I/O:" },
        { rewire, "ReWire Client I/O:" },
        { other, "Connection I/O:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        showWith(c.device);
        ASSERT_NE(page->getConnectionLabel(), nullptr);
        EXPECT_EQ(textOf(page->getConnectionLabel()->getTitle()), c.label);
        ASSERT_NE(page->getReconnectButton(), nullptr);
        EXPECT_EQ(textOf(page->getReconnectButton()->getTitle()), "Reconnect");
        // As wide as the label column, at the right end of the first row.
        const GNRect button = page->getReconnectButton()->getFrame();
        // 170 is the label width that showWith() passes to the panel.
        EXPECT_EQ(button.size.width, 170);
        EXPECT_EQ(button.size.height, 20);
        // The connection row lies one row, 26, above the buffer size row.
        EXPECT_EQ(page->getBufferSizePopUpButton()->getFrame().origin.y - button.origin.y, 26);
    }
}

TEST_F(GNAudioClientDevicePrefCtrlTest, ThePopUpsStoreTheirValuesAndTheSizeReachesTheDevice)
{
    showWith(pipe);
    pipe->calls.clear();  // the device base loads the default device it hands out
    // The indexes are positions in the lists: size item 4 is 8192, count item 2 is 16 and preload
    // item 1 is 3.
    choose(page->getBufferSizePopUpButton(), 4);
    choose(page->getBufferCountPopUpButton(), 2);
    choose(page->getPreloadPopUpButton(), 1);
    EXPECT_EQ(stored("GNAudioClientDeviceBufferSize"), 8192);
    EXPECT_EQ(stored("GNAudioClientDeviceBufferCount"), 16);
    EXPECT_EQ(stored("GNAudioClientDeviceBufferPreload"), 3);
    // Only the size is passed on to the device; the count and the preload are just stored. The
    // driver is not reloaded either, although the fake reports that a new size needs it.
    EXPECT_EQ(pipe->calls, (Calls { "size 8192" }));
    // Shown again, the page reads what it stored.
    showWith(pipe);
    EXPECT_EQ(shown(), (std::vector<std::string> { "8192", "16", "3" }));
}

TEST_F(GNAudioClientDevicePrefCtrlTest, ReconnectTakesTheDeviceDownAndUpInOrder)
{
    struct Case {
        const char* what;
        bool loaded, running, reloads;
        Calls calls;
        bool loadedAfter, runningAfter;
    };
    const Case cases[] = {
        { "running, size needs a reload", true, true, true, { "stop", "unload", "load", "run" }, true, true },
        { "running, no reload needed", true, true, false, { "stop", "run" }, true, true },
        { "loaded and stopped", true, false, true, { "unload", "load" }, true, false },
        { "not loaded", false, false, true, {}, false, false },
    };
    // One page serves all cases, because the button acts on the device's state at the moment it is
    // pressed.
    showWith(pipe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are set directly and not through loadDriver() or run(), which would add
        // entries of their own to the list.
        pipe->loaded = c.loaded;
        pipe->running = c.running;
        pipe->reloads = c.reloads;
        pipe->calls.clear();
        page->getReconnectButton()->sendAction();
        // Comparing whole lists checks the order and rules out extra calls; for the device that is
        // not loaded the list must stay empty.
        EXPECT_EQ(pipe->calls, c.calls);
        EXPECT_EQ(pipe->loaded, c.loadedAfter);
        // Reconnecting brings back the earlier run state: a device that was loaded but stopped is
        // loaded again and stays stopped.
        EXPECT_EQ(pipe->running, c.runningAfter);
    }
}

} // namespace
