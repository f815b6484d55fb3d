// The instrument's application after the program's own start-up on the
// headless display, with the fake audio driver and loop-back MIDI: the
// start-up's order, its one menu, the instrument's chain on the default
// device and what happens to it when the instrument closes, the device
// changes and the program ends; and the entry's end when the thread slot
// cannot be had.
#include "Orvo/OVInstrument.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVStandAloneApplication.h"
#include "Common/Model/SVArrangement.h"

#include "GNAudio/GNMidiControllerDevice.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVPreferences.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "Orvo/OVAppearance.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNSlider.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the start-up did, in turn: the steps it called and the progress it
// reported ("progress <message> <value>"; "progress end" for the empty
// report).
std::vector<std::string>& startUpRecord()
{
    static std::vector<std::string> record;
    return record;
}

// The client modes of the default device's choice as the audio hardware
// step found them.
bool gDetectedReWireAtAudioStep = true;
bool gDetectedBridgeAtAudioStep = true;

class RecordingStandAloneApplication : public OVStandAloneApplication {
    GN_DECLARE_CLASS(RecordingStandAloneApplication)
public:
    void createPreferences() override { step("createPreferences", [this] { OVStandAloneApplication::createPreferences(); }); }
    void connectTimeManager() override { step("connectTimeManager", [this] { OVStandAloneApplication::connectTimeManager(); }); }
    void checkHardware() override { step("checkHardware", [this] { OVStandAloneApplication::checkHardware(); }); }
    void registerShortcutGroups() override
    {
        step("registerShortcutGroups", [this] { OVStandAloneApplication::registerShortcutGroups(); });
    }
    void setupMidi() override { step("setupMidi", [this] { OVStandAloneApplication::setupMidi(); }); }
    void setupAudioHardware() override
    {
        gDetectedReWireAtAudioStep = GNAudioDevice::detectsReWireHost();
        gDetectedBridgeAtAudioStep = GNAudioDevice::detectsBridgeHost();
        step("setupAudioHardware", [this] { OVStandAloneApplication::setupAudioHardware(); });
    }
    void registerAppearances() override { step("registerAppearances", [this] { OVStandAloneApplication::registerAppearances(); }); }
    void registerPreferencePanes() override
    {
        step("registerPreferencePanes", [this] { OVStandAloneApplication::registerPreferencePanes(); });
    }
    void createMainMenu() override { step("createMainMenu", [this] { OVStandAloneApplication::createMainMenu(); }); }
    void registerRepresentationTypes() override
    {
        step("registerRepresentationTypes", [this] { OVStandAloneApplication::registerRepresentationTypes(); });
    }
    void addObservers() override { step("addObservers", [this] { OVStandAloneApplication::addObservers(); }); }
    void createMidiQueue() override { step("createMidiQueue", [this] { OVStandAloneApplication::createMidiQueue(); }); }
    void checkLastVersion() override { step("checkLastVersion", [this] { OVStandAloneApplication::checkLastVersion(); }); }
    void showInitialOnlineHelp() override
    {
        step("showInitialOnlineHelp", [this] { OVStandAloneApplication::showInitialOnlineHelp(); });
    }
    void setUpAudioCache() override { step("setUpAudioCache", [this] { OVStandAloneApplication::setUpAudioCache(); }); }
    void setUpAppearance() override { step("setUpAppearance", [this] { OVStandAloneApplication::setUpAppearance(); }); }
    // Steps the instrument never runs: recorded, so that a call shows.
    void startUp() override { startUpRecord().push_back("startUp"); }
    void setupTransport() override { startUpRecord().push_back("setupTransport"); }
    void loadAudioPlugins() override { startUpRecord().push_back("loadAudioPlugins"); }
    void createDefaultMixer() override { startUpRecord().push_back("createDefaultMixer"); }
    void runSetupAssistant() override { startUpRecord().push_back("runSetupAssistant"); }

    void handleNotification(GNNotification* notification) override
    {
        if (notification->getName()->isEqualToCString("GNApplicationLaunchingNotification")) {
            GNDictionary* info = notification->getUserInfo();
            auto* message = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("message"))) : nullptr;
            auto* progress = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(str("progress"))) : nullptr;
            char value[32] = "";
            if (progress)
                std::snprintf(value, sizeof value, " %.2f", progress->getFloatValue());
            startUpRecord().push_back(message ? "progress " + message->getUTF8String() + value : "progress end");
        }
        OVStandAloneApplication::handleNotification(notification);
    }

private:
    template <typename Body>
    void step(const char* name, Body body)
    {
        startUpRecord().push_back(name);
        body();
    }
    static GNString* str(const char* text) { return GNString::createWithCString(text); }
};

GN_DEFINE_CLASS(RecordingStandAloneApplication, OVStandAloneApplication) { }

std::vector<std::string> titlesOf(GNMenu* menu)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i)
        titles.push_back(menu->getItemAtIndex(i)->getTitle()->getUTF8String());
    return titles;
}

class OVStandAloneApplicationTest : public WindowTest {
protected:
    // The application hears the start-up's progress as the shell's does.
    GNApplication* makeApplication() override { return RecordingStandAloneApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        startUpRecord().clear();
        GNAudioDevice::resetCurrentDevice();
        WindowTest::SetUp();
        GNApplicationInitialize(application, 1);
        dispatchPending();
        application->runIdlePass();
    }

    void TearDown() override
    {
        GNProgressPanel::discardSharedProgressPanel();
        if (application)
            application->release();
        application = nullptr;
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        GNAudioDevice::resetCurrentDevice();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        SVArrangement::setImportHooks({});
        GNMidiControllerDevice::setApplicationHooks({});
        GNAudioDevice::setAlertFunction(nullptr);
        SVAppearance::removeAllStyles();
        SVPreferences::discardSharedPreferences();
        WindowTest::TearDown();
    }

    OVStandAloneApplication* instrumentApplication() { return static_cast<OVStandAloneApplication*>(application); }

    void post(const char* name)
    {
        GNNotificationCenter::getDefaultCenter()->postNotification(str(name), application, nullptr, GNPostNow, 0);
    }

    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } };
    UserFoldersScope folders;
    ManualQueueClock clock;
};

} // namespace

TEST_F(OVStandAloneApplicationTest, StartUpRunsTheEngineStepsInTheInstrumentsOrder)
{
    const std::vector<std::string> expected = {
        "createPreferences",
        "connectTimeManager",
        "checkHardware",
        // The audio layer's own report while it registers its devices.
        "progress Searching for ASIO Hardware",
        "registerShortcutGroups",
        "setupMidi",
        "progress Setting up MIDI 0.70",
        "setupAudioHardware",
        "progress Setting up Audio Hardware 0.85",
        "progress Setting up application 0.90",
        "registerAppearances",
        "registerPreferencePanes",
        "createMainMenu",
        "registerRepresentationTypes",
        "addObservers",
        "createMidiQueue",
        "checkLastVersion",
        "showInitialOnlineHelp",
        "progress end",
        "setUpAudioCache",
        "setUpAppearance",
    };
    EXPECT_EQ(startUpRecord(), expected);
    // The device was chosen with both client modes off: no host
    // application was looked for.
    EXPECT_FALSE(gDetectedReWireAtAudioStep);
    EXPECT_FALSE(gDetectedBridgeAtAudioStep);
}

TEST_F(OVStandAloneApplicationTest, StartUpLeavesTheInstrumentsSettingsInPlace)
{
    const struct {
        const char* what;
        bool holds;
    } settings[] = {
        { "fine dragging with Control", GNSlider::getFineTuningModifierFlags() == 2 },
        { "reset with Shift", GNSlider::getResetModifierFlags() == 4 },
        { "the instrument's preferences are the shared ones",
            dynamic_cast<OVPreferences*>(SVPreferences::getSharedPreferences()) != nullptr },
        { "an empty soundbank list is stored",
            dynamic_cast<GNList*>(GNPreferences::getSharedPreferences()->getObjectForKey(str("registeredSoundbanks")))
                != nullptr },
        { "the style \"Orvo\" is current", dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance()) != nullptr },
        { "the edit actions' group", GNActionPool::getSharedActionPool()->getGroupWithIdentifier(str("EditActionGroup")) != nullptr },
        { "the engine's groups", GNActionPool::getSharedActionPool()->getGroupWithIdentifier(str("SVMarkersActionGroup")) != nullptr },
        { "representation type 27", RKRepresentationTypes::getSharedInstance()->hasType(27) },
        { "version stored", textOf(dynamic_cast<GNString*>(GNPreferences::getSharedPreferences()->getObjectForKey(
                                str("SVApplicationVersion"))))
                == "1.5" },
    };
    for (const auto& setting : settings)
        EXPECT_TRUE(setting.holds) << setting.what;
    // 25 before 24, as the views expect them.
    const std::vector<int32_t>& order = RKRepresentationTypes::getSharedInstance()->getTypeNumbers();
    auto at = [&](int32_t number) { return std::find(order.begin(), order.end(), number) - order.begin(); };
    EXPECT_LT(at(25), at(24));
    // One page, "Hardware".
    GNList* groups = GNPreferencesPanel::getSharedPreferencesPanel()->getGroups();
    ASSERT_EQ(groups->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(groups->getObjectAtIndex(0))), "Hardware");
}

// The instrument's own start-up, from hooks every test's end clears,
// installs the import and control-surface hooks.
TEST_F(OVStandAloneApplicationTest, StartUpInstallsTheImportAndControlSurfaceHooks)
{
    const SVArrangement::ImportHooks& import = SVArrangement::getImportHooks();
    EXPECT_NE(import.progress, nullptr);
    EXPECT_NE(import.chooseRegion, nullptr);
    EXPECT_NE(import.stopPlayback, nullptr);
    const GNMidiControllerDeviceHooks& device = GNMidiControllerDevice::getApplicationHooks();
    EXPECT_NE(device.performAction, nullptr);
    EXPECT_NE(device.isKeyReleaseSensitiveAction, nullptr);
}

TEST_F(OVStandAloneApplicationTest, TheMainMenuIsOneFileMenuWithTwoItems)
{
    EXPECT_EQ(titlesOf(application->getMainMenu()), (std::vector<std::string> { "File" }));
    GNMenu* file = application->getMainMenu()->getItemAtIndex(0)->getSubmenu();
    ASSERT_NE(file, nullptr);
    const struct {
        const char* title;
        const char* action;
        const char* key;
    } items[] = {
        { "Preferences ...", "GNOpenPreferencesPanel", "" },
        { "Quit", "GNTerminateApplication", "Command-q" },
    };
    ASSERT_EQ(file->getNumberOfItems(), static_cast<int32_t>(std::size(items)));
    for (int32_t i = 0; i < file->getNumberOfItems(); ++i) {
        SCOPED_TRACE(items[i].title);
        GNMenuItem* item = file->getItemAtIndex(i);
        EXPECT_EQ(textOf(item->getTitle()), items[i].title);
        EXPECT_EQ(textOf(item->getActionName()), items[i].action);
        EXPECT_EQ(item->getKeyEquivalent() ? textOf(item->getKeyEquivalent()) : "", items[i].key);
    }
    EXPECT_FALSE(instrumentApplication()->isAlwaysShowingPitchCurve());
    EXPECT_FALSE(instrumentApplication()->isAlwaysShowingSeparations());
}

TEST_F(OVStandAloneApplicationTest, TheInstrumentPlaysIntoTheMapperOnTheDefaultDevice)
{
    OVInstrument* instrument = instrumentApplication()->getInstrument();
    GNMidiAudioEventMapper* mapper = instrumentApplication()->getMidiEventMapper();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(mapper, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(instrument->getOutputProcessor(), mapper);
    EXPECT_EQ(mapper->getInputProcessor(), instrument);
    EXPECT_EQ(mapper->getOutputProcessor(), device);
    EXPECT_EQ(device->getInputProcessor(), mapper);
    EXPECT_EQ(instrument->getOutputChannelFormat(), 2);
    EXPECT_EQ(instrument->getInputChannelFormat(), 0);
    EXPECT_EQ(mapper->getInputChannelFormat(), 2);
    EXPECT_EQ(mapper->getOutputChannelFormat(), 2);
    // A running device gave the instrument its rate and buffer size.
    if (device->isRunning()) {
        EXPECT_TRUE(instrument->isRunning());
        EXPECT_EQ(instrument->getBufferSize(), device->getPreferredBufferSize());
        EXPECT_DOUBLE_EQ(instrument->getSampleRate(), device->getSampleRate());
    }
}

TEST_F(OVStandAloneApplicationTest, CloseInstrumentTwiceClosesItOnceAndStaysHandled)
{
    GNMidiAudioEventMapper* mapper = instrumentApplication()->getMidiEventMapper();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(application->validateAction(str("CloseInstrument")));
        application->performAction(GNAction::createWithName(str("CloseInstrument")));
        EXPECT_EQ(instrumentApplication()->getInstrument(), nullptr);
        EXPECT_EQ(mapper->getInputProcessor(), nullptr);
        // The mapper stays on the device.
        EXPECT_EQ(mapper->getOutputProcessor(), device);
    }
}

TEST_F(OVStandAloneApplicationTest, ADeviceChangeStopsAndUnlinksThenRelinksAndRuns)
{
    GNMidiAudioEventMapper* mapper = instrumentApplication()->getMidiEventMapper();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(device, nullptr);
    const struct {
        const char* notification;
        bool linked;
        bool running;
    } steps[] = {
        { "GNAudioDevicePrefCtrlWillChangeDefaultDevice", false, false },
        { "GNAudioDevicePrefCtrlDidChangeDefaultDevice", true, true },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.notification);
        post(s.notification);
        EXPECT_EQ(mapper->getOutputProcessor() == device, s.linked);
        EXPECT_EQ(device->getInputProcessor() == mapper, s.linked);
        EXPECT_EQ(device->isRunning(), s.running);
    }
}

// The end of the program stops the device and takes the chain apart while
// every object of it still exists.
TEST_F(OVStandAloneApplicationTest, TerminationTakesTheAudioDownBeforeAnythingIsReleased)
{
    GNRef<OVInstrument> instrument = instrumentApplication()->getInstrument();
    GNRef<GNMidiAudioEventMapper> mapper = instrumentApplication()->getMidiEventMapper();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(device, nullptr);
    post("GNApplicationWillTerminateNotification");
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(device->getInputProcessor(), nullptr);
    EXPECT_EQ(mapper->getOutputProcessor(), nullptr);
    EXPECT_EQ(mapper->getInputProcessor(), nullptr);
    EXPECT_EQ(instrument->getOutputProcessor(), nullptr);
    EXPECT_FALSE(instrument->isRunning());
    // Nothing was released on the way.
    EXPECT_EQ(instrumentApplication()->getInstrument(), instrument.get());
    EXPECT_EQ(instrumentApplication()->getMidiEventMapper(), mapper.get());
}

TEST(OVStandAloneApplicationEntry, AFailedThreadSlotEndsTheProgramWithAnError)
{
    testing::internal::CaptureStderr();
    char name[] = "TesselInstrument";
    char* arguments[] = { name, nullptr };
    const int result = OVStandAloneApplicationMain(1, arguments, [] { return false; }, nullptr);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(result, 0);
    EXPECT_EQ(error, "tlsAllocate Failed\n");
}
