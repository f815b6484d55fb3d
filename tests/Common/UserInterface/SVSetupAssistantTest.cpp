// The set-up assistant on the headless display with devices of the test's
// own: skipped by its preference, the chosen working device stored (and the
// assistant skipped from then on when the switch is off), a failing device
// keeping the window and storing nothing, and hiding the window ending it.
#include "Common/UserInterface/SVSetupAssistant.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// Two cards registered once for the whole program, as hardware devices
// are; the second one's driver never loads.
struct Cards {
    RecordingDevice* working;
    RecordingDevice* broken;
};

// The static is built on the first call and shared by each later one, so the cards are registered
// once however many tests run. detach() gives up the owning handles, which leaves the raw pointers
// usable for the rest of the program.
Cards& cards()
{
    static Cards made = [] {
        Cards c {};
        c.working = RecordingDevice::createNamed("Assistant Card A").detach();
        c.broken = RecordingDevice::createNamed("Assistant Card B").detach();
        c.broken->loadable = false;
        GNAudioDevice::registerDevice(c.working);
        GNAudioDevice::registerDevice(c.broken);
        return c;
    }();
    return made;
}

// The position in the registered list serves as the pop-up's value in choose(), so the pop-up must
// list the devices in that same order. A device that was never registered gives -1.
int32_t indexOf(GNAudioDevice* device)
{
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    for (int32_t i = 0; i < devices->getCount(); ++i)
        if (devices->getObjectAtIndex(i) == device)
            return i;
    return -1;
}

// Records its modal runs and alerts instead of running them.
class RecordingAssistant : public SVSetupAssistant {
    GN_DECLARE_CLASS(RecordingAssistant)
public:
    int32_t modalRuns = 0;
    std::vector<std::string> alerts;

protected:
    // Returning at once lets run() come back with the window still open, so a test can inspect the
    // controls and then press OK itself through choose().
    void runModal() override { ++modalRuns; }
    // Only the message, the second argument, is kept; the other two texts are ignored.
    void showAlert(GNString*, GNString* message, GNString*) override { alerts.push_back(message->getUTF8String()); }
};

GN_DEFINE_CLASS(RecordingAssistant, SVSetupAssistant) { }

class SVSetupAssistantTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        preferences->getDictionary()->removeAllObjects();
        cards();
        // The cards outlive each test, so a device chosen in an earlier one could otherwise still
        // be current here.
        GNAudioDevice::resetCurrentDevice();
        assistant = RecordingAssistant::allocAndInit().get();
    }

    void TearDown() override
    {
        assistant->close();
        assistant.reset();
        GNAudioDevice::resetCurrentDevice();
        preferences->getDictionary()->removeAllObjects();
        WindowTest::TearDown();
    }

    // Plays the user's part: sets both controls, then sends the OK button's action by name. The
    // tests call it after run(), which brings up the window.
    void choose(GNAudioDevice* device, bool askAgain)
    {
        assistant->getDevicePopUp()->setIntValue(indexOf(device));
        assistant->getAskSwitch()->setIntValue(askAgain ? 1 : 0);
        assistant->performAction(GNAction::createWithName(text("performOK")));
    }

    GNPreferences* preferences = nullptr;
    GNRef<RecordingAssistant> assistant;
};

} // namespace

TEST_F(SVSetupAssistantTest, ASkippedAssistantShowsNothing)
{
    preferences->setObjectForKey(GNNumber::createWithBool(true), text("SVSetupAssistantShouldBeSkipped"));
    assistant->run();
    // A null window shows that run() left before building it, not merely before showing it.
    EXPECT_EQ(assistant->getWindow(), nullptr);
    EXPECT_EQ(assistant->modalRuns, 0);
}

TEST_F(SVSetupAssistantTest, AWorkingDeviceIsStoredAndTheSwitchOffSkipsTheAssistantFromThenOn)
{
    const struct {
        const char* what;
        bool askAgain;
        bool skippedAfter;
    } cases[] = {
        { "ask again", true, false },
        { "do not ask again", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one assistant and one preference store, so what the first case stored
        // must go before the second begins.
        preferences->getDictionary()->removeAllObjects();
        assistant->modalRuns = 0;
        assistant->run();
        ASSERT_NE(assistant->getWindow(), nullptr);
        EXPECT_EQ(assistant->modalRuns, 1);
        // Every registered device is offered, the switch on.
        EXPECT_EQ(assistant->getDevicePopUp()->getItemCount(), GNAudioDevice::getRegisteredDevices()->getCount());
        EXPECT_EQ(assistant->getAskSwitch()->getIntValue(), 1);
        choose(cards().working, c.askAgain);
        EXPECT_EQ(GNAudioDevice::getCurrentDevice(), cards().working);
        EXPECT_TRUE(assistant->alerts.empty());
        // The cast gives null for a missing entry as well as for one that is not a string, so the
        // assertion below covers both.
        auto* stored = dynamic_cast<GNString*>(preferences->getObjectForKey(text("GNDefaultAudioDeviceName")));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getUTF8String(), "Assistant Card A");
        EXPECT_EQ(preferences->getBoolForKey(text("SVSetupAssistantShouldBeSkipped")), c.skippedAfter);
        EXPECT_FALSE(assistant->getWindow()->isVisible());
        // The next start.
        assistant->modalRuns = 0;
        assistant->run();
        // Counting restarted from zero, so "ask again" expects exactly one new modal run and "do
        // not ask again" expects none.
        EXPECT_EQ(assistant->modalRuns, c.skippedAfter ? 0 : 1);
        // In the "ask again" case the second run() opened the window again and nobody pressed OK,
        // so it is closed here.
        assistant->close();
        // Without this the next case would find the working card already current and its check
        // would prove nothing.
        GNAudioDevice::resetCurrentDevice();
    }
}

TEST_F(SVSetupAssistantTest, AFailingDeviceKeepsTheWindowAndStoresNothing)
{
    assistant->run();
    ASSERT_NE(assistant->getWindow(), nullptr);
    // The switch is off on purpose: with a working device this choice would store the skip
    // preference, so its absence below shows that the failure came before any storing.
    choose(cards().broken, false);
    ASSERT_EQ(assistant->alerts.size(), 1u);
    EXPECT_EQ(assistant->alerts[0], "This audio device does not work properly. Please quit all other applications before "
                                    "running Sonavire or choose a different device.");
    EXPECT_EQ(GNAudioDevice::getCurrentDevice(), nullptr);
    EXPECT_TRUE(assistant->getWindow()->isVisible());
    EXPECT_EQ(preferences->getObjectForKey(text("GNDefaultAudioDeviceName")), nullptr);
    EXPECT_EQ(preferences->getObjectForKey(text("SVSetupAssistantShouldBeSkipped")), nullptr);
    // Another choice then works.
    choose(cards().working, true);
    // The second choice is made in the same window, without another run(), so a failed attempt
    // must leave the assistant usable.
    EXPECT_EQ(GNAudioDevice::getCurrentDevice(), cards().working);
}

// The real modal loop: hiding the window some other way ends it.
class ModalAssistant : public SVSetupAssistant {
    GN_DECLARE_CLASS(ModalAssistant)
protected:
    void runModal() override
    {
        GNWindow* window = getWindow();
        // Scheduled before the loop starts, because the next call does not return until the loop
        // ends. The one-shot timer has no delay and hides the window from inside the loop; the
        // window travels as the context pointer since the function captures nothing.
        GNTimer::scheduledTimerWithFunction([](void* w) { static_cast<GNWindow*>(w)->orderOut(); }, window, 0.0, false);
        GNApplication::getApplication()->runModalForWindow(window);
        // Reached only once the modal loop has returned.
        ended = true;
    }

public:
    bool ended = false;
};

GN_DEFINE_CLASS(ModalAssistant, SVSetupAssistant) { }

TEST_F(SVSetupAssistantTest, HidingTheWindowEndsTheModalLoop)
{
    GNRef<ModalAssistant> modal = ModalAssistant::allocAndInit().get();
    // This relies on the preferences emptied in SetUp(); a leftover skip entry would bypass
    // runModal() and leave the flag false.
    modal->run();
    EXPECT_TRUE(modal->ended);
    EXPECT_EQ(application->getModalWindow(), nullptr);
    modal->close();
}
