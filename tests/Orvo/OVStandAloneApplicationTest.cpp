// The instrument's application after the program's own start-up on the
// headless display, with the fake audio driver and loop-back MIDI: the
// start-up's order, its one menu, the instrument's chain on the default
// device and what happens to it when the instrument closes, the device
// changes and the program ends; the sound of a key played through the
// loop-back MIDI port with the demo soundbank installed, on the device that
// renders in real time into a file; and the entry's end when the thread slot
// cannot be had.
#include "Orvo/OVInfoPanelController.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVProcessorController.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"
#include "Orvo/OVStandAloneApplication.h"
#include "Common/Model/SVArrangement.h"

#include "GNAudio/GNMidiControllerDevice.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVPreferences.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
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
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTabView.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/InstalledApplicationHooks.h"
#include "tests/support/LaunchingProgress.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StartUpStepRecorder.h"
#include "tests/support/StartedProgram.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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

class RecordingStandAloneApplication : public StartUpStepRecorder<OVStandAloneApplication> {
    GN_DECLARE_CLASS(RecordingStandAloneApplication)
public:
    void setupAudioHardware() override
    {
        gDetectedReWireAtAudioStep = GNAudioDevice::detectsReWireHost();
        gDetectedBridgeAtAudioStep = GNAudioDevice::detectsBridgeHost();
        StartUpStepRecorder<OVStandAloneApplication>::setupAudioHardware();
    }
    void setUpAudioCache() override { step("setUpAudioCache", [this] { OVStandAloneApplication::setUpAudioCache(); }); }
    void setUpAppearance() override { step("setUpAppearance", [this] { OVStandAloneApplication::setUpAppearance(); }); }

protected:
    void recordStartUp(const std::string& entry) override { startUpRecord().push_back(entry); }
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
    expectImportAndControlSurfaceHooks();
}

// The application's info panel ("GNShowInfoPanel") is the main window's
// info sheet; the start-up's own request, before the main window opened,
// showed nothing, and a request while the sheet shows leaves it as it is.
TEST_F(OVStandAloneApplicationTest, TheInfoPanelIsTheMainWindowsInfoSheet)
{
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(instrumentApplication()->getInstrument());
    ASSERT_NE(panel, nullptr);
    auto* controller = dynamic_cast<OVProcessorController*>(panel->getController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getInfoPanelController(), nullptr);
    GNRootView* root = controller->getView()->getRootView();
    EXPECT_EQ(root->getSheetView(), nullptr);
    application->performAction(GNAction::createWithName(GNString::createWithCString("GNShowInfoPanel")));
    ASSERT_NE(controller->getInfoPanelController(), nullptr);
    GNView* sheet = root->getSheetView();
    EXPECT_EQ(sheet, controller->getInfoPanelController()->getView());
    application->showInfoPanel();
    EXPECT_EQ(root->getSheetView(), sheet);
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

namespace {

// The seconds of the monotonic clock, the engine's clock, which the
// rendering device stamps its buffers with and the MIDI ports their input.
double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

GNFilePath* demoFile(const char* path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path));
}

// What the child of the case wrote: its recording, or the stamps of its
// note on, note off and quit.
std::filesystem::path playedFile(const std::filesystem::path& folder, size_t index, const char* extension)
{
    return folder / ("played " + std::to_string(index) + extension);
}

// A child's error stream without a report of AddressSanitizer,
// LeakSanitizer or UndefinedBehaviorSanitizer.
class HoldsNoSanitizerReport : public testing::MatcherInterface<const std::string&> {
public:
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override
    {
        return text.find("Sanitizer") == std::string::npos && text.find("runtime error:") == std::string::npos;
    }
    void DescribeTo(std::ostream* out) const override { *out << "holds no sanitizer report"; }
};

// Keys played into the loop-back port's first source, which stamps each
// message as it arrives, as a driver does; a queue of the test's own on the
// same port reads the stamps the instrument's events carry. Run in a child:
// a message the port does not pass on ends it with 3.
class StampedKeys {
public:
    StampedKeys()
        : _midi(dynamic_cast<PlatformMidiLoopback*>(PlatformMidi::getShared()))
        , _arrived(GNMidiQueue::allocAndInit())
    {
        _midi->setStampsOnDelivery(true);
        auto* port = static_cast<GNMidiComponent*>(GNMidiPort::getSourcePorts()->getObjectAtIndex(0));
        _listening = GNMidiConnect(port, _arrived.get());
    }
    ~StampedKeys() { _listening->disconnect(); }
    StampedKeys(const StampedKeys&) = delete;
    StampedKeys& operator=(const StampedKeys&) = delete;

    // Hands the message over and waits until the port delivered it (by then
    // it has reached the instrument's queue too); answers its stamp.
    double send(uint8_t status, uint8_t key, uint8_t velocity)
    {
        const uint8_t bytes[] = { status, key, velocity };
        _midi->receive(0, bytes, 3);
        _midi->waitUntilDelivered();
        double stamp = 0.0;
        GNMidiComponent* from = nullptr;
        GNMidiEvent* event = _arrived->dequeueEventWithTime(&stamp, &from);
        if (!event || event->getStatus() != status) {
            std::fprintf(stderr, "the port did not pass the message %02x on\n", status);
            std::_Exit(3);
        }
        return stamp;
    }

private:
    PlatformMidiLoopback* _midi;
    GNOwned<GNMidiQueue> _arrived;
    GNMidiConnection* _listening = nullptr;
};

// The moments, on the monotonic clock, at which the instrument took a key
// down and up: a thread of the watch reads the instrument's held-key flag,
// which it sets as it plays the key's note on and clears at its note off,
// every 0.1 ms.
class HeldKeyWatch {
public:
    HeldKeyWatch(OVInstrument* instrument, int32_t key)
        : _thread([this, instrument, key] {
            while (!_stop.load()) {
                const bool held = instrument->isKeyHeld(key);
                if (held && _down.load() < 0.0)
                    _down.store(monotonicSeconds());
                else if (!held && _down.load() >= 0.0 && _up.load() < 0.0)
                    _up.store(monotonicSeconds());
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        })
    {
    }
    ~HeldKeyWatch()
    {
        _stop.store(true);
        _thread.join();
    }
    HeldKeyWatch(const HeldKeyWatch&) = delete;
    HeldKeyWatch& operator=(const HeldKeyWatch&) = delete;

    // -1 until it happened.
    double down() const { return _down.load(); }
    double up() const { return _up.load(); }

private:
    std::atomic<bool> _stop { false };
    std::atomic<double> _down { -1.0 };
    std::atomic<double> _up { -1.0 };
    std::thread _thread;
};

// "name value" lines a child wrote, by name.
std::map<std::string, double> readValues(const std::filesystem::path& path)
{
    std::map<std::string, double> values;
    std::ifstream in(path);
    std::string name;
    double value = 0.0;
    while (in >> name >> value)
        values[name] = value;
    return values;
}

// The instrument's own start-up with the demo soundbank installed as `make
// run` installs it, its audio on the device that renders 256 frames at 48
// kHz in real time into a WAVE file with each buffer's start beside it.
class OVStandAloneSoundTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return OVStandAloneApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        GNAudioDevice::resetCurrentDevice();
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        GNAudioDevice::resetCurrentDevice();
        if (output)
            unsetenv(kOutputVariable);
    }

    // The child of a death test runs the test again from its start, in a
    // process of its own: it writes into the folder of the parent, which
    // names it in the environment.
    std::filesystem::path outputFolder()
    {
        if (const char* named = std::getenv(kOutputVariable))
            return named;
        output.emplace();
        setenv(kOutputVariable, output->path().c_str(), 1);
        return output->path();
    }

    // Run in the child: its own user folders go when it exits.
    void removeUserFoldersAtExit()
    {
        static std::string root;
        root = folders.getRoot();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
    }

    // Runs the user-interface thread's messages (the render file's writing
    // among them) for that long.
    void runFor(double seconds)
    {
        const double until = monotonicSeconds() + seconds;
        while (monotonicSeconds() < until) {
            dispatchPending();
            usleep(1000);
        }
    }

    // Runs the user-interface thread's messages until the condition holds,
    // looking after each round of them; answers the monotonic time at which
    // it was seen to hold, or -1 when it did not within that many seconds.
    // `busiest` gets the longest time between two looks: a timer falling due
    // meanwhile ran that much late.
    double runUntil(const std::function<bool()>& condition, double seconds, double* busiest = nullptr)
    {
        const double until = monotonicSeconds() + seconds;
        double looked = monotonicSeconds();
        while (looked < until) {
            dispatchPending();
            const double now = monotonicSeconds();
            if (busiest)
                *busiest = std::max(*busiest, now - looked);
            looked = now;
            if (condition())
                return now;
            usleep(100);
        }
        return -1.0;
    }

    // Installed in the user's preferences before the start-up reads them,
    // as the program's first start installs it.
    void installDemoSoundbank()
    {
        GNPreferences::setPreferencesRegistryPath(OVApplication::getPreferencesRegistryKey());
        OVSoundbank* bank = OVSoundbank::createSoundbankForFilePath(demoFile(GN_DEMO_SOUNDBANK));
        ASSERT_TRUE(bank && bank->openArchive());
        OVPreferences::storeSoundbankList(GNList::createWithObjects(bank));
        GNPreferences::getSharedPreferences()->writeToStore();
    }

    // Run in the child: the program's own start-up, which must have found
    // the audio device whose name starts with `device` running, the
    // loop-back MIDI port open and made its instrument; then the program
    // "Demo" set through the instrument's parameter state. A child that
    // finds otherwise says so and ends with 3.
    OVStandAloneApplication* startWithDemoProgram(const char* device)
    {
        removeUserFoldersAtExit();
        GNApplicationInitialize(application, 1);
        dispatchPending();
        auto* started = static_cast<OVStandAloneApplication*>(application);
        GNAudioDevice* current = GNAudioDevice::getCurrentDevice();
        auto* midi = dynamic_cast<PlatformMidiLoopback*>(PlatformMidi::getShared());
        if (!current || !textOf(current->getName()).starts_with(device) || !current->isRunning() || !midi
            || !midi->isSourceOpen(0) || !started->getInstrument()) {
            std::fprintf(stderr, "no running %s device, open loop-back port or instrument (device: %s)\n", device,
                current ? textOf(current->getName()).c_str() : "none");
            std::_Exit(3);
        }
        started->getInstrument()->setParameterState(GNData::createWithContentsOfFilePath(demoFile(GN_DEMO_PROGRAM)));
        if (!started->getInstrument()->getProgram()
            || textOf(started->getInstrument()->getProgram()->getName()) != "Demo") {
            std::fprintf(stderr, "the program \"Demo\" was not taken\n");
            std::_Exit(3);
        }
        return started;
    }

    // A file of the child of case `index`: its recording, its stamps or
    // what it saw.
    std::filesystem::path caseFile(const char* stem, size_t index, const char* extension)
    {
        return outputFolder() / (std::string(stem) + " " + std::to_string(index) + extension);
    }

    // The listener's --live check of a child's recording of the tables'
    // first phrase (the scale) and its stamps, printed under `what`.
    static void expectHeardLive(const std::filesystem::path& wave, const std::filesystem::path& stamps, const char* what)
    {
        const ProgramRun heard = runProgram({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--live", wave.string(),
            GN_DEMO_TRUTH, "0", "256", stamps.string() });
        EXPECT_EQ(heard.exitCode, 0) << heard.output;
        std::printf("%s:\n%s", what, heard.output.c_str());
    }

    // The controller of the program's main window, or null.
    static OVProcessorController* mainWindowControllerOf(OVStandAloneApplication* started)
    {
        GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(started->getInstrument());
        return dynamic_cast<OVProcessorController*>(panel ? panel->getController() : nullptr);
    }

    // The program ends from its File menu's Quit; run in the child.
    void quit()
    {
        application->performAction(GNAction::createWithName(str("GNTerminateApplication")));
        std::fprintf(stderr, "the program went on after its Quit\n");
        std::_Exit(4);
    }

    // The child of a death test runs the test from its start again: what
    // only the parent does (a server started for the children) is skipped
    // there.
    static bool isChild() { return std::getenv(kOutputVariable) != nullptr; }

    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } };
    static constexpr const char* kOutputVariable = "GN_TEST_SOUND_FOLDER";
    UserFoldersScope folders;
    std::optional<TemporaryFolder> output;
};

} // namespace

// The program "Demo" set through the parameter state, a note on for key 60
// (its scale phrase) through the loop-back port, then the key released or
// held and the program quit from its menu while the phrase sounds or after:
// the process ends with 0 and no sanitizer report, the sound starts within
// two of the device's buffers and a millisecond of the note on's stamp (and
// at most a millisecond before it: the stamp counts whole milliseconds),
// aubio hears each note at its pitch, no
// note starts, ends or loops with a click, and the phrase (which loops only
// where its table gives loop beats) is silent after its end.
TEST_F(OVStandAloneSoundTest, AKeyOfTheDemoProgramPlaysItsPhraseLiveUntilTheProgramQuits)
{
    installDemoSoundbank();
    constexpr uint8_t kKey = 60;
    const struct {
        const char* what;
        uint8_t velocity;
        double released;  // seconds after the note on; 0: held
        double quit;      // seconds after the note on
    } cases[] = {
        { "held past its end, quit with the key still down", 100, 0.0, 4.6 },
        { "released within its third note, quit after the fade", 64, 1.23, 1.9 },
        { "quit within its last note", 127, 0.0, 3.7 },
        { "quit within its first note", 100, 0.0, 0.3 },
    };
    const std::filesystem::path folder = outputFolder();
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::filesystem::path wave = playedFile(folder, index, ".wav");
        const std::filesystem::path stamps = playedFile(folder, index, ".stamps");
        // In a child process, which the Quit ends.
        const auto playThenQuit = [&] {
            setenv("GN_AUDIO_RENDER", wave.c_str(), 1);
            startWithDemoProgram("Render Clock");
            runFor(0.5);
            {
                StampedKeys keys;
                std::ofstream times(stamps);
                times.precision(9);
                const auto send = [&](const char* name, uint8_t status, uint8_t velocity) {
                    times << name << " " << keys.send(status, kKey, velocity) << "\n"
                          << name << "-delivered " << GNAudioGetTime() << "\n";
                };
                send("on", 0x90, c.velocity);
                if (c.released > 0.0) {
                    runFor(c.released);
                    send("off", 0x80, 0);
                }
                runFor(c.quit - c.released);
                times << "quit " << GNAudioGetTime() << "\n";
            }
            quit();
        };
        EXPECT_EXIT(playThenQuit(), testing::ExitedWithCode(0), testing::MakeMatcher(new HoldsNoSanitizerReport));
    }
    // Listened to once every child has played (a child runs the test only
    // up to its own case).
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].what);
        // Key 60 plays the first phrase of the tables.
        expectHeardLive(playedFile(folder, index, ".wav"), playedFile(folder, index, ".stamps"), cases[index].what);
    }
}

// A note on for key 60 (the demo program's scale phrase) through the
// loop-back port: the instrument plays the phrase (aubio hears each note at
// its pitch), the key table lights the key's row, and only that row, within
// one display frame (the main window's panel polls its editor once per
// frame; the poll is late by however long the user-interface thread was busy
// when it fell due) of the instrument taking the key, and darkens it as
// quickly after the release; with "Autoselect" on (and the "Editor" tab
// shown) the key becomes the main window's selected key by then, with it off
// the selection stays.
TEST_F(OVStandAloneSoundTest, AMidiKeyLightsItsRowWithinADisplayFrameAndIsSelectedOnlyWithAutoselect)
{
    installDemoSoundbank();
    constexpr uint8_t kKey = 60;
    constexpr int32_t kRow = 72 - kKey;
    constexpr int32_t kSelectedBefore = 41;
    const struct {
        const char* what;
        bool autoselect;
        int32_t selected;
    } cases[] = {
        { "Autoselect on", true, kKey },
        { "Autoselect off", false, kSelectedBefore },
    };
    // A child's recording, its stamps and what it saw.
    const auto childFile = [&](size_t index, const char* extension) { return caseFile("lit", index, extension); };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::filesystem::path wave = childFile(index, ".wav");
        const std::filesystem::path stamps = childFile(index, ".stamps");
        const std::filesystem::path seen = childFile(index, ".seen");
        const auto playThenQuit = [&] {
            setenv("GN_AUDIO_RENDER", wave.c_str(), 1);
            OVStandAloneApplication* started = startWithDemoProgram("Render Clock");
            OVInstrument* instrument = started->getInstrument();
            OVProcessorController* controller = mainWindowControllerOf(started);
            auto* table = dynamic_cast<OVKeyboardTableView*>(controller ? controller->getKeyTableView() : nullptr);
            if (!table || !controller->getAutoselectSwitch()) {
                std::fprintf(stderr, "the main window has no key table or no Autoselect switch\n");
                std::_Exit(3);
            }
            // The switch lies on the "Editor" tab, and a key is selected
            // by it only while the editor shows.
            controller->getTabView()->selectItemAtIndex(1);
            controller->selectKey(kSelectedBefore);
            // As a click on the switch sets it.
            controller->getAutoselectSwitch()->setIntValue(c.autoselect ? 1 : 0);
            controller->getAutoselectSwitch()->sendAction();
            runFor(0.5);
            {
                StampedKeys keys;
                HeldKeyWatch watch(instrument, kKey);
                std::ofstream times(stamps);
                std::ofstream values(seen);
                times.precision(9);
                values.precision(9);
                times << "on " << keys.send(0x90, kKey, 100) << "\n"
                      << "on-delivered " << GNAudioGetTime() << "\n";
                double busyLighting = 0.0;
                const double lit = runUntil([&] { return table->isRowLit(kRow); }, 1.0, &busyLighting);
                int32_t litRows = 0;
                for (int32_t row = 0; row < table->getNumberOfRows(); ++row)
                    litRows += table->isRowLit(row) ? 1 : 0;
                values << "selected " << controller->getSelectedKey() << "\n" << "lit-rows " << litRows << "\n";
                // Held past the phrase's end: every note of it sounds.
                runFor(4.3);
                times << "off " << keys.send(0x80, kKey, 0) << "\n";
                double busyDarkening = 0.0;
                const double dark = runUntil([&] { return !table->isRowLit(kRow); }, 1.0, &busyDarkening);
                runFor(0.5);
                times << "quit " << GNAudioGetTime() << "\n";
                values << "frame " << GNAudioProcessorPanel::getUpdateInterval() << "\n"
                       << "down " << watch.down() << "\n" << "lit " << lit << "\n"
                       << "up " << watch.up() << "\n" << "dark " << dark << "\n"
                       << "busy-lighting " << busyLighting << "\n" << "busy-darkening " << busyDarkening << "\n";
            }
            quit();
        };
        EXPECT_EXIT(playThenQuit(), testing::ExitedWithCode(0), testing::MakeMatcher(new HoldsNoSanitizerReport));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.what);
        std::map<std::string, double> seen = readValues(childFile(index, ".seen"));
        ASSERT_GE(seen["down"], 0.0) << "the instrument never took the key";
        ASSERT_GE(seen["lit"], 0.0) << "the key's row was not lit within a second";
        ASSERT_GE(seen["up"], 0.0) << "the instrument never released the key";
        ASSERT_GE(seen["dark"], 0.0) << "the key's row stayed lit";
        // The poll runs on the user-interface thread: it falls due at most
        // a frame after the key and runs as soon as that thread is free.
        const double frame = seen["frame"];
        const double lit = seen["lit"] - seen["down"];
        const double dark = seen["dark"] - seen["up"];
        EXPECT_GT(frame, 0.0);
        EXPECT_LE(lit, frame + seen["busy-lighting"]);
        EXPECT_LE(dark, frame + seen["busy-darkening"]);
        EXPECT_EQ(seen["lit-rows"], 1.0);
        EXPECT_EQ(seen["selected"], c.selected);
        std::printf("%s: lit %.2f ms after the instrument took the key, dark %.2f ms after it let it go "
                    "(frame %.0f ms, thread busy at most %.2f / %.2f ms)\n",
            c.what, lit * 1000.0, dark * 1000.0, frame * 1000.0, seen["busy-lighting"] * 1000.0,
            seen["busy-darkening"] * 1000.0);
        const ProgramRun heard = runProgram({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--live",
            childFile(index, ".wav").string(), GN_DEMO_TRUTH, "0", "256", childFile(index, ".stamps").string() });
        EXPECT_EQ(heard.exitCode, 0) << heard.output;
        std::printf("%s", heard.output.c_str());
    }
}

// The voice mode chosen on the main window's pop-up, then two keys through
// the loop-back port: key 60 (the demo program's scale) and, a second
// later while it still sounds, key 61 (its arpeggio), both held 1.6 s
// more. With "Solo" the scale ends when the arpeggio starts; with "Multi"
// both sound on (the listener measures the scale's later notes against its
// earlier ones, each at its own pitch).
TEST_F(OVStandAloneSoundTest, SoloEndsTheFirstKeyWhenASecondStartsAndMultiKeepsBoth)
{
    installDemoSoundbank();
    const struct {
        const char* mode;
        int32_t item;  // of the pop-up: "Multi", "Solo"
    } cases[] = { { "multi", 0 }, { "solo", 1 } };
    const auto childFile = [&](size_t index, const char* extension) { return caseFile("voices", index, extension); };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.mode);
        const std::filesystem::path wave = childFile(index, ".wav");
        const std::filesystem::path stamps = childFile(index, ".stamps");
        const auto playThenQuit = [&] {
            setenv("GN_AUDIO_RENDER", wave.c_str(), 1);
            OVProcessorController* controller = mainWindowControllerOf(startWithDemoProgram("Render Clock"));
            GNPopUpButton* voiceMode = controller ? controller->getVoiceModePopUp() : nullptr;
            if (!voiceMode) {
                std::fprintf(stderr, "the main window has no voice-mode pop-up\n");
                std::_Exit(3);
            }
            // As a choice from the pop-up's menu sets it.
            voiceMode->selectItemAtIndex(c.item);
            voiceMode->sendAction();
            runFor(0.5);
            {
                StampedKeys keys;
                std::ofstream times(stamps);
                times.precision(9);
                times << "first " << keys.send(0x90, 60, 100) << "\n";
                runFor(1.0);
                times << "second " << keys.send(0x90, 61, 100) << "\n"
                      << "second-delivered " << GNAudioGetTime() << "\n";
                runFor(1.6);
                times << "off " << keys.send(0x80, 60, 0) << "\n";
                keys.send(0x80, 61, 0);
                runFor(0.5);
            }
            quit();
        };
        EXPECT_EXIT(playThenQuit(), testing::ExitedWithCode(0), testing::MakeMatcher(new HoldsNoSanitizerReport));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].mode);
        const ProgramRun heard = runProgram({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--voices",
            childFile(index, ".wav").string(), GN_DEMO_TRUTH, "256", childFile(index, ".stamps").string(),
            cases[index].mode });
        EXPECT_EQ(heard.exitCode, 0) << heard.output;
        std::printf("%s", heard.output.c_str());
    }
}

// With `jackd -d dummy` started by the test, the program chooses JACK as its
// device; `jack_rec`, a client of the test on the same server, records the
// instrument's two output ports while a note on for key 60 comes through
// the loop-back port: aubio hears every note of the phrase within 5 cents
// of its table. Needs jackd and jack_rec (jackd2), and aubio.
TEST_F(OVStandAloneSoundTest, AMidiKeyOnJackIsRecordedByAnotherClientAtThePhrasesPitch)
{
    installDemoSoundbank();
    constexpr uint8_t kKey = 60;
    // The key is held this long, the whole phrase; the recording runs
    // longer, for the time jack_rec takes to connect on a busy machine.
    constexpr double kHeldSeconds = 5.5;
    constexpr const char* kRecordedSeconds = "10";
    std::optional<JackServer> server;
    if (!isChild()) {
        server.emplace(256);
        ASSERT_TRUE(server->isReady()) << "jackd -d dummy did not start: " << server->output();
    }
    const std::filesystem::path recorded = outputFolder() / "recorded.wav";
    const auto playThenQuit = [&] {
        // The program's own choice of driver: JACK, whose server runs.
        unsetenv("GN_AUDIO_DRIVER");
        unsetenv("GN_AUDIO_RENDER");
        startWithDemoProgram("JACK");
        StartedProgram recorder(
            { "/usr/bin/jack_rec", "-f", recorded.string(), "-d", kRecordedSeconds, "-b", "24", "JACK:out_1", "JACK:out_2" },
            {});
        if (!recorder.isStarted()) {
            std::fprintf(stderr, "/usr/bin/jack_rec (jackd2) could not be started\n");
            std::_Exit(3);
        }
        // It records from its start, once it has connected its ports.
        bool connected = false;
        std::string ports;
        for (int round = 0; round < 100 && !connected; ++round) {
            runTool({ "/usr/bin/jack_lsp", "-c", "jackrec:input2" }, &ports);
            connected = ports.find("   JACK:out_2") != std::string::npos;
            if (!connected)
                runFor(0.05);
        }
        if (!connected) {
            const int end = recorder.wait(1000);
            std::fprintf(stderr, "jack_rec did not connect to the instrument's ports; ports:\n%s\njack_rec (%d): %s\n",
                ports.c_str(), end, recorder.getOutput().c_str());
            std::_Exit(3);
        }
        {
            StampedKeys keys;
            keys.send(0x90, kKey, 100);
            runFor(kHeldSeconds);
            keys.send(0x80, kKey, 0);
            const int recorderEnd = recorder.wait(20000);
            if (recorderEnd != 0) {
                std::fprintf(stderr, "jack_rec ended with %d: %s\n", recorderEnd, recorder.getOutput().c_str());
                std::_Exit(3);
            }
        }
        quit();
    };
    EXPECT_EXIT(playThenQuit(), testing::ExitedWithCode(0), testing::MakeMatcher(new HoldsNoSanitizerReport));
    const ProgramRun heard
        = runProgram({ "/usr/bin/python3", GN_CHECK_SCRIPT, "--recorded", recorded.string(), GN_DEMO_TRUTH, "0" });
    EXPECT_EQ(heard.exitCode, 0) << heard.output;
    std::printf("%s", heard.output.c_str());
}

// The folder "Melodic" chosen from the program menu maps the bank's melodic
// phrases to keys 36 up (key 39 the C major scale). Saved, emptied with
// "New" and loaded back while the device runs, as the main window's "load"
// loads it, then at once a note on for key 39 through the loop-back port:
// the sound starts within two buffers and a millisecond of the note on's
// stamp, as it does for the folder's own program, and aubio hears each
// note at its pitch.
TEST_F(OVStandAloneSoundTest, AKeyOfAProgramLoadedWhileTheDeviceRunsSoundsOnTimeAtItsFirstPress)
{
    installDemoSoundbank();
    constexpr uint8_t kScaleKey = 39;
    const struct {
        const char* what;
        bool load;
    } cases[] = { { "the folder's own program", false }, { "the program saved, emptied and loaded back", true } };
    const auto childFile = [&](size_t index, const char* extension) { return caseFile("loaded", index, extension); };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::filesystem::path wave = childFile(index, ".wav");
        const std::filesystem::path stamps = childFile(index, ".stamps");
        const auto playThenQuit = [&] {
            setenv("GN_AUDIO_RENDER", wave.c_str(), 1);
            OVStandAloneApplication* started = startWithDemoProgram("Render Clock");
            OVProcessorController* controller = mainWindowControllerOf(started);
            // The program menu lists the banks the start-up installed.
            GNList* banks = started->getSoundbanks();
            auto* bank = banks && banks->getCount() == 1 ? static_cast<OVSoundbank*>(banks->getObjectAtIndex(0)) : nullptr;
            GNFileArchive* archive = bank ? bank->openArchive() : nullptr;
            if (!controller || !archive) {
                std::fprintf(stderr, "no main window controller or bank archive\n");
                std::_Exit(3);
            }
            // As the program menu's item "Melodic" sends it.
            GNAction* choose = GNAction::createWithName(GNString::createWithCString("chooseDefaultProgram"));
            choose->getArguments()->setObjectForKey(
                archive->getRootFilePath()->getPathToFileWithName(GNString::createWithCString("Melodic")),
                GNString::createWithCString("path"));
            controller->performAction(choose);
            OVInstrument* instrument = started->getInstrument();
            if (!instrument->getProgram()->getMappingForKey(kScaleKey)) {
                std::fprintf(stderr, "the folder mapped no key %d\n", kScaleKey);
                std::_Exit(3);
            }
            runFor(0.5);
            if (c.load) {
                const std::filesystem::path document = outputFolder() / "Melodic Copy.tsld";
                GNFilePath* documentPath = GNFilePath::createWithPosixPath(GNString::createWithCString(document.c_str()));
                // As the main window's "save" writes it.
                GNData* state = instrument->createParameterState();
                if (!state || !state->writeToFilePath(documentPath)) {
                    std::fprintf(stderr, "the program was not saved\n");
                    std::_Exit(3);
                }
                controller->performAction(GNAction::createWithName(GNString::createWithCString("init")));
                runFor(0.5);
                if (GNString* error = instrument->loadProgramDocument(documentPath)) {
                    std::fprintf(stderr, "%s\n", textOf(error).c_str());
                    std::_Exit(3);
                }
            }
            {
                StampedKeys keys;
                std::ofstream times(stamps);
                times.precision(9);
                times << "on " << keys.send(0x90, kScaleKey, 100) << "\n";
                runFor(1.23);
                times << "off " << keys.send(0x80, kScaleKey, 0) << "\n";
                runFor(0.7);
                times << "quit " << GNAudioGetTime() << "\n";
            }
            quit();
        };
        EXPECT_EXIT(playThenQuit(), testing::ExitedWithCode(0), testing::MakeMatcher(new HoldsNoSanitizerReport));
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].what);
        // Key 39 plays the first phrase of the tables.
        expectHeardLive(childFile(index, ".wav"), childFile(index, ".stamps"), cases[index].what);
    }
}
