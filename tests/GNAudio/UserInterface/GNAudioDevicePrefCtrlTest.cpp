// The audio device page in a preferences panel of its own on the headless
// display: its rows for each kind of device, the device choice between the
// page's two notifications, and a sample-rate change while the transport
// plays.
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "tests/GNAudio/UserInterface/PageInPanel.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A card whose driver loads but offers no rate, size or channel count.
class EmptyCard : public GNAudioNullDevice {
public:
    GNString* getName() override { return GNString::createStaticWithConstCString("Card D"); }
    GNList* getSupportedSampleRates() override { return GNList::create(); }
    GNList* getSupportedBufferSizes() override { return GNList::create(); }
    GNList* getSupportedInputChannelCounts() override { return GNList::create(); }
    GNList* getSupportedOutputChannelCounts() override { return GNList::create(); }
};

// Four cards registered once for the whole program, as hardware devices
// are; the second one's driver never loads.
struct Cards {
    RecordingDevice* first;
    RecordingDevice* broken;
    RecordingDevice* third;
    EmptyCard* empty;
};

// The static is filled on the first call only, so later calls return the same four devices without
// registering them again. Their state therefore carries over from test to test.
Cards& cards()
{
    static Cards made = [] {
        Cards c {};
        // detach() gives the pointer up without releasing it, so the card outlives this function
        // and stays valid until the program ends.
        c.first = RecordingDevice::createNamed("Card A").detach();
        c.broken = RecordingDevice::createNamed("Card B").detach();
        // With this flag off the driver refuses to load, which gives the tests a device that can
        // be chosen but has no settings to show.
        c.broken->loadable = false;
        c.third = RecordingDevice::createNamed("Card C").detach();
        c.empty = GNAllocAndInit<EmptyCard>().detach();
        // The element type is spelled out because the list mixes two device classes. The order of
        // registration is the order in the device pop-up: Card A is item 0, Card B 1, Card C 2 and
        // Card D 3.
        for (GNAudioDevice* device : std::initializer_list<GNAudioDevice*> { c.first, c.broken, c.third, c.empty })
            GNAudioDevice::registerDevice(device);
        return c;
    }();
    return made;
}

// What the observers of the page's notifications and of the device's
// configuration saw, in order.
class ChangeRecorder : public GNObject {
public:
    void handleNotification(GNNotification* notification) override
    {
        // The state is read while the notification is being delivered, so each line keeps what an
        // observer would find at that moment, for example "... current=Card A running playing".
        GNAudioDevice* current = GNAudioDevice::getCurrentDevice();
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        std::string line = textOf(notification->getName()) + " current=" + (current ? textOf(current->getName()) : "none");
        // Without a current device the line says "stopped" too.
        line += current && current->isRunning() ? " running" : " stopped";
        line += manager->isPlaying() ? " playing" : "";
        events.push_back(line);
        // One sender is added per line, so both lists have the same length and order.
        senders.push_back(notification->getSender());
    }
    std::vector<std::string> events;
    std::vector<GNObject*> senders;
};

// Each test gets its own recorder and panel but shares the registered cards, the current device
// and the transport. SetUp and TearDown therefore both bring the shared parts back to a known
// state.
class GNAudioDevicePrefCtrlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        resetEngine();
        useTestPreferences();
        // Called for its effect: the first test to get here registers the cards.
        cards();
        // Undoes what an earlier test left on the shared cards. The sample-rate test, for
        // instance, leaves Card A at 48000, while the rows test expects 44100 to be selected. Card
        // D is not in this list, so the test that uses it unloads it itself.
        for (RecordingDevice* device : { cards().first, cards().broken, cards().third }) {
            device->stop();
            device->unloadDriver();
            device->clearErrorMessage();
            device->setSampleRate(44100.0);
        }
        recorder = GNAllocAndInit<ChangeRecorder>();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        // No particular sender is named, since the pages that post the first two are only created
        // later, by showWith().
        for (GNString* name : { GNAudioDevicePrefCtrl::getWillChangeDefaultDeviceNotificationName(),
                 GNAudioDevicePrefCtrl::getDidChangeDefaultDeviceNotificationName(),
                 GNAudioDeviceGetDidChangeConfigurationNotification() })
            center->addObserver(recorder, name, nullptr);
    }

    void TearDown() override
    {
        closePanel();
        // The recorder stops observing before the cards are stopped and before the fixture drops
        // its reference, so later changes to the shared devices cannot reach it.
        GNNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);
        for (RecordingDevice* device : { cards().first, cards().broken, cards().third }) {
            device->stop();
            device->unloadDriver();
        }
        // The transport is stopped without announcing it. Turning notifications on again matters
        // as well, because the transport test switches them off and leaves them off.
        GNAudioTimeManager::getSharedTimeManager()->setPostsNotifications(false);
        GNAudioTimeManager::getSharedTimeManager()->stopPlaying();
        GNAudioTimeManager::getSharedTimeManager()->setPostsNotifications(true);
        resetEngine();
        WindowTest::TearDown();
    }

    // The device made current as the page itself makes it, then a panel of
    // its own shown with the page as its group "Hardware".
    void showWith(GNAudioDevice* device)
    {
        closePanel();
        GNAudioDevice::setCurrentDevice(device);
        page = shown.show("Hardware");
        panel = shown.panel;
        // Whatever was posted while the device became current and the page was built is dropped,
        // so a test compares only what follows its own actions.
        recorder->events.clear();
        recorder->senders.clear();
    }

    void closePanel()
    {
        shown.close();
        // Both pointers lead into the panel just closed, so they are cleared and not left dangling
        // until the next showWith().
        panel = nullptr;
        page = nullptr;
    }

    static void choose(GNPopUpButton* popUp, int32_t index)
    {
        popUp->selectItemAtIndex(index);
        popUp->sendAction();
    }

    static std::vector<std::string> titlesOf(GNPopUpButton* popUp)
    {
        std::vector<std::string> titles;
        // A null pop-up fails the loop condition at once and gives an empty list.
        for (int32_t i = 0; popUp && i < popUp->getItemCount(); ++i)
            titles.push_back(textOf(popUp->getItemTitleAtIndex(i)));
        return titles;
    }

    GNRef<ChangeRecorder> recorder;
    PageInPanel<GNAudioDevicePrefCtrl> shown;
    // Borrowed from the helper above and valid only until closePanel().
    GNPreferencesPanel* panel = nullptr;
    GNAudioDevicePrefCtrl* page = nullptr;
};

} // namespace

// One page per set of rows: a loaded device shows its settings, with the
// channel counts only while they are restored; a device whose driver
// cannot load shows the device row alone. Rows every 26 below the first.
TEST_F(GNAudioDevicePrefCtrlTest, TheRowsFollowTheDeviceAndWhetherChannelCountsAreRestored)
{
    // "settings" tells whether rows are expected below the device row, and "selectedDevice" is the
    // card's position in the order of registration.
    struct Case {
        const char* what;
        RecordingDevice* device;
        bool restoresChannelCounts;
        int32_t selectedDevice;
        bool settings;
        float height;
    };
    const Case cases[] = {
        { "a loaded device", cards().first, false, 0, true, 118 },
        { "a loaded device with channel counts", cards().third, true, 2, true, 170 },
        { "a device whose driver cannot load", cards().broken, false, 1, false, 118 },
        { "the same with channel counts", cards().broken, true, 1, false, 170 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the page is built, as the rows are chosen from it.
        GNAudioDevice::setRestoresChannelCounts(c.restoresChannelCounts);
        showWith(c.device);
        // The two channel count rows add 2 x 26 = 52, which takes 118 to 170. The height follows
        // the setting and not the rows present: Card B gives the same heights as a loaded card
        // although its settings rows are missing.
        EXPECT_EQ(page->getSize(300, 300).height, c.height);

        GNPopUpButton* devices = page->getDevicePopUpButton();
        ASSERT_NE(devices, nullptr);
        // The card whose driver cannot load is still offered.
        EXPECT_EQ(titlesOf(devices), (std::vector<std::string> { "Card A", "Card B", "Card C", "Card D" }));
        EXPECT_EQ(devices->getIntValue(), c.selectedDevice);
        // The device row is the reference for the rows below, so their checks do not depend on
        // where the page itself starts.
        const float top = devices->getFrame().origin.y;
        const float left = devices->getFrame().origin.x;
        EXPECT_EQ(left, 24 + panel->getLabelWidth() + 6) << "beside the label column";

        GNPopUpButton* rates = page->getSampleRatePopUpButton();
        GNPopUpButton* sizes = page->getBufferSizePopUpButton();
        GNSwitchButton* underruns = page->getIgnoreUnderrunsSwitch();
        EXPECT_EQ(rates != nullptr, c.settings);
        EXPECT_EQ(sizes != nullptr, c.settings);
        EXPECT_EQ(underruns != nullptr, c.settings);
        // Both conditions are needed: Card B shows no channel counts even when they are restored.
        const bool counts = c.settings && c.restoresChannelCounts;
        EXPECT_EQ(page->getInputCountPopUpButton() != nullptr, counts);
        EXPECT_EQ(page->getOutputCountPopUpButton() != nullptr, counts);
        // The pointers to the settings controls are null in this case, and the checks below would
        // dereference them.
        if (!c.settings)
            continue;
        EXPECT_EQ(titlesOf(rates), (std::vector<std::string> { "11.025 kHz", "22.050 kHz", "44.100 kHz", "48.000 kHz",
                                       "88.200 kHz", "96.000 kHz", "192.000 kHz" }));
        EXPECT_EQ(rates->getIntValue(), 2) << "44100 is the device's rate";
        EXPECT_EQ(titlesOf(sizes).front(), "64 Samples");
        // The expected title is made from the device's current size, so the check does not assume
        // which size a card starts with.
        EXPECT_EQ(textOf(sizes->getItemTitleAtIndex(sizes->getIntValue())),
            std::to_string(c.device->getBufferSize()) + " Samples")
            << "the device's size";
        EXPECT_EQ(rates->getFrame().origin.y, top + 26);
        EXPECT_EQ(sizes->getFrame().origin.y, top + 52);
        if (counts) {
            EXPECT_EQ(titlesOf(page->getInputCountPopUpButton()), (std::vector<std::string> { "0" }));
            EXPECT_EQ(titlesOf(page->getOutputCountPopUpButton()), (std::vector<std::string> { "2" }));
            EXPECT_EQ(page->getOutputCountPopUpButton()->getIntValue(), 0);
            EXPECT_EQ(page->getOutputCountPopUpButton()->getFrame().origin.y, top + 104);
        }
        // The switch comes after the last row: with counts, input is at 78 and output at 104, so
        // it lands at 130; without them it moves up to 78.
        EXPECT_EQ(underruns->getFrame().origin.y, top + (counts ? 130 : 78));
        EXPECT_EQ(underruns->getFrame().size.height, 16);
        EXPECT_TRUE(recorder->events.empty()) << "showing the page changes nothing";
    }
}

// A device that offers no rates, sizes or channel counts leaves those
// pop-ups empty, without a selection, and the page says so in the log.
TEST_F(GNAudioDevicePrefCtrlTest, ADeviceWithoutRatesOrSizesLeavesItsPopUpsUnselected)
{
    // Without this the two channel count pop-ups would not exist, and all four are checked below.
    GNAudioDevice::setRestoresChannelCounts(true);
    // Capturing starts before the page is shown, because the messages are logged while its pop-ups
    // are filled.
    LogCapture log;
    showWith(cards().empty);
    EXPECT_EQ(page->getDevicePopUpButton()->getIntValue(), 3);
    for (GNPopUpButton* popUp : { page->getSampleRatePopUpButton(), page->getBufferSizePopUpButton(),
             page->getInputCountPopUpButton(), page->getOutputCountPopUpButton() }) {
        ASSERT_NE(popUp, nullptr);
        EXPECT_EQ(popUp->getItemCount(), 0);
        // -1 means that nothing is selected; an index of 0 would point at an item that is not
        // there.
        EXPECT_EQ(popUp->getIntValue(), -1);
    }
    // A count of exactly one also catches a message logged twice for the same page.
    for (const char* line : { "GNAudioDevicePrefCtrl: No sample rate available",
             "GNAudioDevicePrefCtrl: No buffer size available", "GNAudioDevicePrefCtrl: No input channel count available",
             "GNAudioDevicePrefCtrl: No output channel count available" })
        EXPECT_EQ(log.count(line), 1) << line;
    // The fixture's loops leave this card out, so its driver is unloaded here for the tests that
    // follow.
    cards().empty->unloadDriver();
}

// Choosing a device: the page's "will" notification while the old device
// still runs, the old one stopped and unloaded, the new one loaded,
// running and stored, then the "did" notification. A device that cannot
// load is chosen all the same and leaves the device row alone.
TEST_F(GNAudioDevicePrefCtrlTest, ChoosingADeviceGoesBetweenTheTwoNotificationsAndStopsTheOldOne)
{
    showWith(cards().first);
    // Started by hand so that there is a running device for the choice to stop.
    cards().first->run();

    choose(page->getDevicePopUpButton(), 2);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "GNAudioDevicePrefCtrlWillChangeDefaultDevice current=Card A running",
                                    "GNAudioDevicePrefCtrlDidChangeDefaultDevice current=Card C running" }));
    // Both notifications name the page itself as their sender.
    EXPECT_EQ(recorder->senders, (std::vector<GNObject*> { page, page }));
    EXPECT_FALSE(cards().first->isRunning());
    EXPECT_FALSE(cards().first->isDriverLoaded());
    EXPECT_TRUE(cards().third->isDriverLoaded());
    // The choice is stored as the device's name, not as its position in the pop-up.
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(
                  GNPreferences::getSharedPreferences()->getObjectForKey(str("GNDefaultAudioDeviceName")))),
        "Card C");
    EXPECT_NE(page->getSampleRatePopUpButton(), nullptr);

    // Cleared so that the second choice is compared by itself.
    recorder->events.clear();
    choose(page->getDevicePopUpButton(), 1);
    // Card C was started by the choice above and not by the test. Card B becomes current although
    // it cannot load, and so it is reported as stopped.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "GNAudioDevicePrefCtrlWillChangeDefaultDevice current=Card C running",
                                    "GNAudioDevicePrefCtrlDidChangeDefaultDevice current=Card B stopped" }));
    EXPECT_FALSE(cards().third->isDriverLoaded());
    EXPECT_EQ(page->getDevicePopUpButton()->getIntValue(), 1);
    // The controls are asked for again after each choice, because the rows change with the device;
    // a pointer fetched before the choice may no longer belong to the page.
    EXPECT_EQ(page->getSampleRatePopUpButton(), nullptr) << "the device row alone";
    EXPECT_EQ(page->getIgnoreUnderrunsSwitch(), nullptr);
}

// The settings rows change the device between the page's notifications;
// with the transport playing, it stops before the change, the device
// restarts after it and the transport plays again.
TEST_F(GNAudioDevicePrefCtrlTest, ASettingChangedWhileTheTransportPlaysStopsAppliesAndPlaysAgain)
{
    showWith(cards().first);
    RecordingDevice* device = cards().first;
    device->run();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The transport starts silently, so that observers elsewhere do not react to this preparation.
    manager->setPostsNotifications(false);
    manager->play(GNAudioTimeManager::PlayModeAsynchronous);
    // An asynchronous play() leaves the start to be completed; this call does so, and the check
    // below makes sure the transport is playing before the test builds on it.
    manager->finishStarting();
    ASSERT_TRUE(manager->isPlaying());

    // Item 3 is 48.000 kHz; item 2, 44.100, was selected until now.
    choose(page->getSampleRatePopUpButton(), 3);
    // The middle line comes from the device's own change of rate. It has neither "running" nor
    // "playing", which shows that both had stopped by then, while the last line shows both going
    // again before the page reports the change as done.
    EXPECT_EQ(recorder->events,
        (std::vector<std::string> { "GNAudioDevicePrefCtrlWillChangeDefaultDevice current=Card A running playing",
            "GNAudioDeviceDidChangeConfigurationNotification current=Card A stopped",
            "GNAudioDevicePrefCtrlDidChangeDefaultDevice current=Card A running playing" }));
    EXPECT_DOUBLE_EQ(device->getSampleRate(), 48000.0);
    // The rate is a floating-point value on the device but is stored as a whole number.
    EXPECT_EQ(GNPreferences::getSharedPreferences()->getIntForKey(str("GNDefaultAudioSampleRate")), 48000);
    EXPECT_TRUE(device->isRunning());
    EXPECT_TRUE(manager->isPlaying()) << "playback started again";
    EXPECT_EQ(page->getSampleRatePopUpButton()->getIntValue(), 3);

    // Each step pairs an action with a check of its result. The lambdas look the controls up
    // through the page when they run, so the second step does not use rows fetched before the
    // first.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Step steps[] = {
        { "a buffer size", [&] { choose(page->getBufferSizePopUpButton(), 2); },
            [&] {
                // Item 2 is 256 frames. The size has to arrive both on the device and in the
                // preferences.
                return device->getBufferSize() == 256
                    && GNPreferences::getSharedPreferences()->getIntForKey(str("GNDefaultAudioBufferSize")) == 256;
            } },
        { "ignoring underruns",
            [&] {
                // Setting the value does not stand for a click by itself; the action sent after it
                // is what makes the page apply the change.
                page->getIgnoreUnderrunsSwitch()->setIntValue(1);
                page->getIgnoreUnderrunsSwitch()->sendAction();
            },
            [&] {
                // The setting belongs to the device class as a whole, not to Card A, so it is read
                // through a static method.
                return GNAudioDevice::ignoresBufferUnderruns()
                    && GNPreferences::getSharedPreferences()->getBoolForKey(str("GNDefaultAudioIgnoreBufferUnderruns"));
            } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        recorder->events.clear();
        step.act();
        EXPECT_TRUE(step.done());
        // front() and back() are undefined on an empty vector, so the test ends here if nothing
        // was recorded.
        ASSERT_FALSE(recorder->events.empty());
        // rfind() with position 0 returns 0 only when the line starts with this name, so the state
        // after it is left open. The last line is compared in full, and whatever lies between the
        // two is not compared.
        EXPECT_EQ(recorder->events.front().rfind("GNAudioDevicePrefCtrlWillChangeDefaultDevice", 0), 0u);
        EXPECT_EQ(recorder->events.back(), "GNAudioDevicePrefCtrlDidChangeDefaultDevice current=Card A running playing");
        EXPECT_TRUE(device->isRunning());
    }
}
