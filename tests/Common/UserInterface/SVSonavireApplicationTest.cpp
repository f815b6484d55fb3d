// The editor's application after its start-up on the headless display, with
// the fake audio driver and loop-back MIDI: the order of the steps and their
// progress, documents refused while it runs, XML files that are scripts,
// the version check, the main menu (golden), its first check marks from the
// preferences, the marker submenus, and the menu keys against the short
// cuts.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVDetectParametersPrefCtrl.h"
#include "Common/UserInterface/SVGlobalEffectsController.h"
#include "Common/UserInterface/SVTransportBarController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNData.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementController.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/UserInterface/GNAudioClientDevicePrefCtrl.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNUserInterface/GNFloatPrefCtrl.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "Platform/PlatformClock.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNMidiDevicesPrefCtrl.h"
#include "GNAudio/UserInterface/GNSystemLoadPanel.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNAudio/UserInterface/GNAudioPlugInPrefCtrl.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNWindowController.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/InstalledApplicationHooks.h"
#include "tests/support/LaunchingProgress.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StartUpStepRecorder.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// What the start-up did, in turn: its steps and the progress it reported
// ("progress <message> <value>"; "progress end" for the empty report).
std::vector<std::string>& record()
{
    static std::vector<std::string> steps;
    return steps;
}

// A file that exists, offered to the application in every step.
std::string& offeredDocument()
{
    static std::string path;
    return path;
}

struct Alert {
    std::string title;
    std::string message;
    int32_t buttons = 0;
};

class RecordingApplication : public StartUpStepRecorder<SVSonavireApplication> {
    GN_DECLARE_CLASS(RecordingApplication)
public:
    // The answers of the next alerts, in turn; then every alert gets
    // alertAnswer.
    std::vector<int32_t> alertAnswers;
    int32_t alertAnswer = 1;
    std::vector<Alert> alerts;
    bool terminated = false;
    // Runs before each step.
    std::function<void(const std::string&)> beforeStep;
    // The buffers the time manager opened with the application as delegate.
    std::atomic<int32_t> buffersBegun { 0 };
    // Steps in which a document was opened.
    std::vector<std::string> documentsOpenedDuring;

    int32_t showAlert(GNString* title, GNString* message, GNString* first, GNString* second, GNString* third) override
    {
        alerts.push_back({ title ? title->getUTF8String() : "", message ? message->getUTF8String() : "",
            (first ? 1 : 0) + (second ? 1 : 0) + (third ? 1 : 0) });
        if (alertAnswers.empty())
            return alertAnswer;
        const int32_t answer = alertAnswers.front();
        alertAnswers.erase(alertAnswers.begin());
        return answer;
    }

    void terminate() override { terminated = true; }

    // Audio thread.
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frameCount) override
    {
        buffersBegun.fetch_add(1, std::memory_order_relaxed);
        SVSonavireApplication::audioTimeManagerWillProcessBuffer(manager, frameCount);
    }

    void setCurrentArrangementForTest(SVArrangement* arrangement) { _currentArrangement = arrangement; }

    int32_t maximumTrackCount = 999999;
    int32_t getMaximumTrackCount() const override { return maximumTrackCount; }
    int32_t maximumBitsPerSample = 32;
    int32_t getMaximumBitsPerSample() const override { return maximumBitsPerSample; }

protected:
    void recordStartUp(const std::string& entry) override { record().push_back(entry); }
    // A document dropped on the program while it starts is not opened.
    void stepWillRun(const char* name) override
    {
        if (beforeStep)
            beforeStep(name);
        if (!offeredDocument().empty()
            && openDocumentAtPath(GNFilePath::createWithPosixPath(text(offeredDocument()))))
            documentsOpenedDuring.push_back(name);
    }
};

GN_DEFINE_CLASS(RecordingApplication, SVSonavireApplication) { }

// A bridge client whose host is a thread of the test: while the device runs,
// the thread hands it a block every millisecond, as a host's audio thread
// does, and the device renders its chain for it.
class FakeBridgeDevice : public GNBridgeAudioDevice {
    GN_DECLARE_CLASS(FakeBridgeDevice)
public:
    void loadDriver() override
    {
        allocateDeviceBuffers();
        _loaded = true;
    }
    bool isDriverLoaded() override { return _loaded; }
    // The host decides the settings.
    void loadDefaultSettings() override { }
    void unloadDriver() override
    {
        stopHost();
        _loaded = false;
    }
    void run() override
    {
        GNAudioClientDevice::run();
        if (_host.joinable())
            return;
        _hostRuns.store(true);
        _host = std::thread([this] {
            GNThread::registerRealTimeThread(64);
            while (_hostRuns.load()) {
                processHostBlock(getBufferSize());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            GNThread::unregisterRealTimeThread();
        });
    }
    void stop() override
    {
        stopHost();
        GNAudioClientDevice::stop();
    }

private:
    void stopHost()
    {
        _hostRuns.store(false);
        if (_host.joinable())
            _host.join();
    }

    bool _loaded = false;
    std::atomic<bool> _hostRuns { false };
    std::thread _host;
};

GN_DEFINE_CLASS(FakeBridgeDevice, GNBridgeAudioDevice) { }

// The menu as text: one line per item, "title | key | action | tag | check
// disabled",
// submenus indented under their item, separators as "-".
void dumpMenu(GNMenu* menu, int depth, std::ostringstream& out)
{
    for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        out << std::string(static_cast<size_t>(depth) * 4, ' ');
        if (item->isSeparatorItem()) {
            out << "-\n";
            continue;
        }
        GNString* key = item->getKeyEquivalent();
        GNString* action = item->getActionName();
        out << item->getTitle()->getUTF8String() << " | " << (key ? key->getUTF8String() : "") << " | "
            << (action ? action->getUTF8String() : "") << " | " << item->getTag() << " | "
            << (item->isChecked() ? "checked" : "") << (item->isEnabled() ? "" : " disabled") << "\n";
        if (item->getSubmenu())
            dumpMenu(item->getSubmenu(), depth + 1, out);
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class SVSonavireApplicationTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return RecordingApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        record().clear();
        offeredDocument().clear();
        GNAudioDevice::resetCurrentDevice();
        WindowTest::SetUp();
        preferences = useTestPreferences();
        preferences->getDictionary()->removeAllObjects();
        // The audio layer looks for its devices once per process, and reports
        // it to the start-up then: done here, before any case, each case sees
        // the same start-up whichever ran first.
        GNAudioDevice::registerAudioClasses();
        record().clear();
    }

    // The start-up as the program runs it, with the stored values first.
    void launch(std::initializer_list<std::pair<const char*, GNObject*>> stored = {})
    {
        for (const auto& [key, value] : stored)
            preferences->setObjectForKey(value, text(key));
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
        // What a case left to the autorelease pool goes while the timer
        // hooks are still there to stop the timers of the sound file caches
        // it holds: a timer left running would fire on a freed cache.
        _pool->drain();
        // Every hook the start-up installs goes, so that each case sees
        // what its own start-up installed.
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        GNSoundFile::setDecoderProgressHooks({});
        GNMidiControllerDevice::setApplicationHooks({});
        SVArrangement::setImportHooks({});
        SVNotesPasteboard::setHook(nullptr);
        SVSourceWave::setCurrentUndoManagerFunction(nullptr);
        SVSourceWave::setNoteEditorHooks({});
        SVSourceWavePool::setNewerSvdFunction(nullptr);
        GNAudioDevice::setAlertFunction(nullptr);
        SVAppearance::removeAllStyles();
        SVPreferences::setAlertFunction(nullptr);
        SVPreferences::discardSharedPreferences();
        SVArrangementFile::setMaximumTrackCount(999999);
        GNSoundFileRegionPanel::setCopySuffix(nullptr);
        GNShortCutHandler::getSharedShortCutHandler()->resetShortCuts();
        preferences->getDictionary()->removeAllObjects();
        WindowTest::TearDown();
    }

    RecordingApplication* editor() { return static_cast<RecordingApplication*>(application); }

    GNMenu* menuTitled(const char* title)
    {
        GNMenuItem* item = application->getMainMenu()->getItemWithTitle(text(title));
        return item ? item->getSubmenu() : nullptr;
    }

    GNPreferences* preferences = nullptr;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" } };
    UserFoldersScope folders;
};

} // namespace

TEST_F(SVSonavireApplicationTest, StartUpRunsItsStepsInOrderAndRefusesDocumentsUntilTheEnd)
{
    TemporaryFolder folder;
    const std::string dropped = (folder / "dropped.txt").string();
    writeBytes(dropped, { 'a', '\n' });
    offeredDocument() = dropped;
    launch();
    const std::vector<std::string> expected = {
        "registerFileTypes",
        "startUp",
        "createPreferences",
        "connectTimeManager",
        "setupTransport",
        "progress Setup Transport",
        "checkHardware",
        "progress Checking Hardware 0.10",
        "registerShortcutGroups",
        "runSetupAssistant",
        // No ReWire, bridge or plug-in pipe host answers on Linux.
        "showSetupAssistant",
        "loadAudioPlugins",
        "progress Loading Audio Plugins 0.20",
        "createDefaultMixer",
        "progress Loading Audio Mixer 0.50",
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
        "createEmptyDocumentOnStartup",
        "showInitialOnlineHelp",
        "progress end",
    };
    EXPECT_EQ(record(), expected);
    EXPECT_TRUE(editor()->documentsOpenedDuring.empty());
    EXPECT_TRUE(editor()->hasFinishedLaunching());
    EXPECT_TRUE(editor()->alerts.empty());
    // The region files the region panel writes, and the import's question
    // which region of a file to open.
    EXPECT_EQ(GNSoundFileRegionPanel::getCopySuffix()->getUTF8String(), ".sonv");
}

// The program's own start-up installs every hook its layers ask of the
// application, from none (each case's end takes them away): the import's
// questions and progress, the controller devices' commands, the notes on
// the system pasteboard, the sound files' timers and the decoder's
// progress.
TEST_F(SVSonavireApplicationTest, TheStartUpInstallsTheHooksOfItsLayers)
{
    ASSERT_EQ(SVArrangement::getImportHooks().chooseRegion, nullptr);
    ASSERT_EQ(SVNotesPasteboard::getHook(), nullptr);
    ASSERT_EQ(GNSoundFile::getDecoderProgressHooks().begin, nullptr);
    ASSERT_EQ(SVSourceWave::getNoteEditorHooks().isNoteEditorActive, nullptr);
    launch();
    expectImportAndControlSurfaceHooks();
    ASSERT_NE(GNMidiControllerDevice::getApplicationHooks().getShownMixer, nullptr);
    // The controllers address the mixer the mixer window shows: the one that plays.
    EXPECT_EQ(GNMidiControllerDevice::getApplicationHooks().getShownMixer(), static_cast<SVSonavireApplication*>(application)->getDefaultMixer());
    // The analysis asks the note editor; with no editor window current it
    // answers that none is active and places no notes on its grid.
    const SVSourceWave::NoteEditorHooks& noteEditor = SVSourceWave::getNoteEditorHooks();
    ASSERT_NE(noteEditor.isNoteEditorActive, nullptr);
    ASSERT_NE(noteEditor.getGridPlacement, nullptr);
    EXPECT_FALSE(noteEditor.isNoteEditorActive());
    SVTimeTrack* track = nullptr;
    int32_t grid = 0;
    EXPECT_FALSE(noteEditor.getGridPlacement(SVSourceWave::create(), &track, &grid));
    const GNSoundFile::ProgressHooks& decoding = GNSoundFile::getDecoderProgressHooks();
    EXPECT_NE(decoding.begin, nullptr);
    EXPECT_NE(decoding.setProgress, nullptr);
    EXPECT_NE(decoding.end, nullptr);
    // The notes record goes onto the application's pasteboard.
    const SVNotesPasteboard::Hook* notes = SVNotesPasteboard::getHook();
    ASSERT_NE(notes, nullptr);
    SVNotesPasteboard::writeRecord(GNDictionary::create());
    EXPECT_TRUE(notes->isPresent());
    notes->clear();
    // A sound file's repeating timer runs on the application's timers.
    GNObject* timer = GNSoundFile::startRepeatingTimer([](void*) { }, nullptr, 60.0);
    EXPECT_NE(timer, nullptr);
    GNSoundFile::stopRepeatingTimer(timer);
    // A source wave without edited notes records into the current
    // arrangement's undo manager; none without a current arrangement.
    GNOwned<SVSourceWave> wave = SVSourceWave::allocAndInit();
    EXPECT_EQ(wave->getUndoManager(), nullptr);
    GNRef<SVArrangement> arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    arrangement->createUndoManager();
    editor()->setCurrentArrangementForTest(arrangement);
    EXPECT_NE(wave->getUndoManager(), nullptr);
    EXPECT_EQ(wave->getUndoManager(), arrangement->getUndoManager());
    editor()->setCurrentArrangementForTest(nullptr);
}

TEST_F(SVSonavireApplicationTest, AnXmlFileRunsAsAScriptOnlyWhileScriptingIsOn)
{
    TemporaryFolder folder;
    const std::string broken = (folder / "broken.xml").string();
    const std::string content = "<script><unclosed></script>";
    writeBytes(broken, std::vector<uint8_t>(content.begin(), content.end()));
    const struct {
        const char* what;
        bool scripting;
        const char* message;
    } cases[] = {
        // Scripting off (the default): never run, the alert says why.
        { "off", false, "Cannot open script: Scripting is switched off." },
        // On: the script runs; a script that cannot be read is announced.
        { "on, unreadable", true, "Cannot open script: " },
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->setObjectForKey(GNNumber::createWithBool(c.scripting), text("GNScriptingEnabled"));
        editor()->alerts.clear();
        EXPECT_FALSE(application->openDocumentAtPath(GNFilePath::createWithPosixPath(text(broken))));
        ASSERT_EQ(editor()->alerts.size(), 1u);
        EXPECT_EQ(editor()->alerts[0].title, "Open Script");
        EXPECT_EQ(editor()->alerts[0].message.rfind(c.message, 0), 0u) << editor()->alerts[0].message;
    }
}

TEST_F(SVSonavireApplicationTest, VersionsCompareNumberByNumber)
{
    const struct {
        const char* first;
        const char* second;
        int32_t order;
    } cases[] = {
        { "1.10", "1.5", 1 },   // ten after five, though 1.10 < 1.5 as a number
        { "1.5", "1.5", 0 },
        { "1.5.0", "1.5", 0 },  // a missing number counts as 0
        { "1.4.9", "1.5", -1 },
        { "2", "1.5", 1 },
        { "1.5.1", "1.5", 1 },
        { "", "1.5", -1 },      // no number at all
        { "x1.9", "1.5", -1 },
        { "99999999999999999999", "1.5", 1 },  // too long for a long: still after
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " against " + c.second);
        EXPECT_EQ(SVCompareVersions(text(c.first), text(c.second)), c.order);
        EXPECT_EQ(SVCompareVersions(text(c.second), text(c.first)), -c.order);
    }
}

TEST_F(SVSonavireApplicationTest, ANewerVersionUsedLastIsAnnouncedAndTheStoredVersionBecomesThisOne)
{
    const struct {
        const char* stored;  // null: none
        bool announced;
    } cases[] = {
        { "1.10", true },  // later, though less as a number
        { "1.6", true },
        { "1.5", false },
        { "1.4", false },
        { nullptr, false },
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        preferences->setObjectForKey(c.stored ? text(c.stored) : nullptr, text("SVApplicationVersion"));
        editor()->alerts.clear();
        editor()->alertAnswer = 1;  // "Continue anyway"
        editor()->checkLastVersion();
        EXPECT_EQ(editor()->alerts.size(), c.announced ? 1u : 0u);
        if (c.announced)
            EXPECT_EQ(editor()->alerts[0].title, "Sonavire 1.5");
        auto* stored = dynamic_cast<GNString*>(preferences->getObjectForKey(text("SVApplicationVersion")));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getUTF8String(), "1.5");
    }
}

TEST_F(SVSonavireApplicationTest, TheMainMenuOfAFirstStartMatchesItsGolden)
{
    // The info panel the start-up shows goes a tenth of a second after it:
    // time moves only when the test says so, however long the start takes.
    ManualQueueClock clock;
    launch();
    // Each menu validates its items as it opens.
    std::function<void(GNMenu*)> update = [&update](GNMenu* menu) {
        menu->update();
        for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
            if (GNMenu* submenu = menu->getItemAtIndex(i)->getSubmenu())
                update(submenu);
    };
    GNMenuItem* close = menuTitled("Window")->getItemWithTitle(text("Close"));
    ASSERT_NE(close, nullptr);
    const struct {
        const char* what;
        double seconds;  // from the end of the start-up
        bool panelShows;
        bool barShows;
    } moments[] = {
        // The info panel is the key window, and it can be closed.
        { "while the info panel shows", 0.05, true, true },
        // The transport bar a first start shows is left, and Close hides it.
        { "once the info panel is gone", 0.1, false, true },
    };
    double elapsed = 0;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.what);
        clock.advance(moment.seconds - elapsed);
        elapsed = moment.seconds;
        dispatchPending();
        ASSERT_NE(application->getInfoPanelWindow(), nullptr);
        EXPECT_EQ(application->getInfoPanelWindow()->isVisible(), moment.panelShows);
        SVTransportBarController* bar = SVTransportBarController::getSharedInstanceIfAny();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isBarVisible(), moment.barShows);
        update(application->getMainMenu());
        EXPECT_EQ(close->isEnabled(), moment.panelShows || moment.barShows);
    }
    std::ostringstream dump;
    dumpMenu(application->getMainMenu(), 0, dump);
    const std::string golden = testDataFolder(__FILE__) + "/EditorMainMenu.txt";
    if (std::getenv("GN_UPDATE_GOLDEN")) {
        std::ofstream(golden) << dump.str();
    }
    EXPECT_EQ(dump.str(), readFile(golden));
    // A first start stores what it checked, so the next one checks the same.
    for (const char* key : { "GNFollowCursor", "SVAlwaysShowPitchCurve", "SVSmpteIgnoreHours" })
        EXPECT_TRUE(preferences->getBoolForKey(text(key))) << key;
    for (const char* key : { "SVAlwaysShowSeparations", "GNShouldSelectNoteGroups" }) {
        EXPECT_NE(preferences->getObjectForKey(text(key)), nullptr) << key;
        EXPECT_FALSE(preferences->getBoolForKey(text(key))) << key;
    }
    EXPECT_TRUE(SVPreferences::followsCursor());
    EXPECT_TRUE(editor()->isAlwaysShowingPitchCurve());
}

// The start-up shows the transport bar unless the last end stored it hidden,
// and reopens the play-offsets window only when it was open then.
TEST_F(SVSonavireApplicationTest, TheStartUpShowsTheTransportBarAndThePlayOffsetsAsTheyWereLeft)
{
    struct Case {
        const char* what;
        int bar;      // -1: nothing stored, else the stored flag
        int offsets;  // the same
        bool barShows;
        bool offsetsShow;
    };
    const Case kCases[] = {
        { "a first start", -1, -1, true, false },
        { "both left open", 1, 1, true, true },
        { "both left closed", 0, 0, false, false },
        { "only the play offsets open", 0, 1, false, true },
    };
    bool first = true;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            application->release();
            application = makeApplication();
        }
        first = false;
        if (SVGlobalEffectsController* offsets = SVGlobalEffectsController::getSharedInstanceIfAny())
            if (offsets->getWindow())
                offsets->getWindow()->orderOut();
        preferences->getDictionary()->removeAllObjects();
        if (c.bar >= 0)
            preferences->setObjectForKey(GNNumber::createWithBool(c.bar == 1), text("SVTransportIsVisible"));
        if (c.offsets >= 0)
            preferences->setObjectForKey(GNNumber::createWithBool(c.offsets == 1), text("SVGlobalEffectsIsVisible"));
        launch();
        SVTransportBarController* bar = SVTransportBarController::getSharedInstanceIfAny();
        ASSERT_NE(bar, nullptr) << "the editor always makes its bar";
        EXPECT_EQ(bar->isBarVisible(), c.barShows);
        SVGlobalEffectsController* offsets = SVGlobalEffectsController::getSharedInstanceIfAny();
        EXPECT_EQ(offsets && offsets->isPanelVisible(), c.offsetsShow);
    }
    if (SVGlobalEffectsController* offsets = SVGlobalEffectsController::getSharedInstanceIfAny())
        if (offsets->getWindow())
            offsets->getWindow()->orderOut();
}

// The hiding of the start-up's info panel belongs to the application that
// started: one released before it fires leaves the next one's panel alone.
TEST_F(SVSonavireApplicationTest, TheInfoPanelOfANewApplicationOutlivesTheHidingOfAReleasedOnesStartUp)
{
    ManualQueueClock clock;
    launch();
    clock.advance(0.05);
    application->release();
    application = makeApplication();
    launch();
    // The first start-up's tenth of a second is over, the second's is not.
    clock.advance(0.06);
    dispatchPending();
    ASSERT_NE(application->getInfoPanelWindow(), nullptr);
    EXPECT_TRUE(application->getInfoPanelWindow()->isVisible());
}

TEST_F(SVSonavireApplicationTest, StoredSmpteTypeAndMidiInModeCheckTheirItemsAndOutOfRangeValuesCountAsTheDefault)
{
    const struct {
        const char* what;
        GNObject* smpteType;
        GNObject* midiInMode;
        int32_t expectedType;
        int32_t expectedMode;
        bool logged;
    } cases[] = {
        { "29.97 drop, edits notes", GNNumber::createWithInt(2), GNNumber::createWithInt(2), 2, 2, false },
        { "30, transposes track", GNNumber::createWithInt(3), GNNumber::createWithInt(4), 3, 4, false },
        { "missing", nullptr, nullptr, 0, 1, false },
        { "above", GNNumber::createWithInt(4), GNNumber::createWithInt(5), 0, 1, true },
        { "below", GNNumber::createWithInt(-1), GNNumber::createWithInt(-1), 0, 1, true },
        { "a fraction", GNNumber::createWithDouble(1.5), GNNumber::createWithDouble(2.5), 0, 1, true },
        { "not a number", text("2"), text("2"), 0, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->setObjectForKey(c.smpteType, text("SVSmpteType"));
        preferences->setObjectForKey(c.midiInMode, text("SVMidiInMode"));
        LogCapture log;
        editor()->createMainMenu();
        EXPECT_EQ(editor()->getSmpteType(), c.expectedType);
        EXPECT_EQ(editor()->getMidiInMode(), c.expectedMode);
        EXPECT_EQ(preferences->getIntForKey(text("SVSmpteType")), c.expectedType);
        EXPECT_EQ(preferences->getIntForKey(text("SVMidiInMode")), c.expectedMode);
        EXPECT_EQ(log.contains("SVSmpteType"), c.logged);
        std::vector<int32_t> checked;
        GNMenu* types = editor()->getSmpteTypeMenu();
        for (int32_t i = 0; i < types->getNumberOfItems(); ++i)
            if (types->getItemAtIndex(i)->isChecked())
                checked.push_back(types->getItemAtIndex(i)->getTag());
        // "Ignore Hours" (tag 0, checked by default) aside, only the type's.
        EXPECT_EQ(checked, (std::vector<int32_t> { c.expectedType, 0 }));
        // The next case builds the menu again from scratch.
        application->getMainMenu()->removeAllItems();
    }
}

TEST_F(SVSonavireApplicationTest, TheMarkerSubmenusListTheCurrentArrangementsMarkersByIndex)
{
    launch();
    SVArrangement* arrangement = SVArrangement::create();
    const char* titles[] = { "Verse", "Chorus", "Bridge" };
    double start = 1.0;
    for (const char* title : titles) {
        arrangement->getTimeTrack()->addTimeMarker(SVTimeMarker::createWithTitleAndStartTime(text(title), start));
        start += 2.0;
    }
    GNMenu* navigation = menuTitled("Navigation");
    ASSERT_NE(navigation, nullptr);
    // Without a current arrangement the submenus stay as they are.
    editor()->updateMarkerMenu();
    EXPECT_EQ(navigation->getItemWithTitle(text("Scroll to"))->getSubmenu()->getNumberOfItems(), 0);
    editor()->setCurrentArrangementForTest(arrangement);
    // Twice: the second refill replaces the first.
    editor()->updateMarkerMenu();
    editor()->updateMarkerMenu();
    const struct {
        const char* submenu;
        const char* action;
    } submenus[] = { { "Scroll to", "SVScrollToMarkerAction" }, { "Zoom to", "SVZoomToMarkerAction" },
        { "Delete Marker", "SVDeleteMarkerAction" } };
    for (const auto& s : submenus) {
        SCOPED_TRACE(s.submenu);
        GNMenu* menu = navigation->getItemWithTitle(text(s.submenu))->getSubmenu();
        ASSERT_EQ(menu->getNumberOfItems(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            GNMenuItem* item = menu->getItemAtIndex(i);
            EXPECT_EQ(item->getTitle()->getUTF8String(), titles[i]);
            EXPECT_EQ(item->getActionName()->getUTF8String(), s.action);
            EXPECT_EQ(item->getTag(), i);
        }
    }
    editor()->setCurrentArrangementForTest(nullptr);
}

TEST_F(SVSonavireApplicationTest, EveryMenuKeyIsTheShortCutOfItsActionAndAUserKeyMovesToTheItem)
{
    launch();
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    // Every item with a key and an action: the short-cut page shows that key
    // for the action.
    std::function<void(GNMenu*)> check = [&](GNMenu* menu) {
        for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i) {
            GNMenuItem* item = menu->getItemAtIndex(i);
            check(item->getSubmenu());
            GNString* key = item->getKeyEquivalent();
            if (!key || key->getLength() == 0 || !item->getActionName())
                continue;
            SCOPED_TRACE(item->getActionName()->getUTF8String());
            GNEvent* bound = handler->getShortCutForActionName(item->getActionName());
            ASSERT_NE(bound, nullptr);
            EXPECT_TRUE(bound->isEqual(GNEvent::getKeyEventForKeyDescription(key)));
        }
    };
    check(application->getMainMenu());

    // A key set on the page moves to the menu item and replaces its own.
    const struct {
        const char* action;
        const char* userKey;
    } cases[] = { { "GNUndo", "Command-Shift-u" }, { "SVCorrectPitchAction", "F9" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        handler->setShortCut(GNEvent::getKeyEventForKeyDescription(text(c.userKey)), text(c.action));
        handler->updateMenuKeyEquivalents(application->getMainMenu());
        GNMenuItem* item = application->getMainMenu()->findItemWithActionName(text(c.action));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(GNEvent::getKeyEventForKeyDescription(item->getKeyEquivalent())
                        ->isEqual(GNEvent::getKeyEventForKeyDescription(text(c.userKey))));
    }
}

// The keys the shortcut groups give their actions work from the start,
// whether a menu item shows them or not.
TEST_F(SVSonavireApplicationTest, TheShortcutGroupsKeysPerformTheirActionsFromTheStart)
{
    launch();
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    const struct {
        const char* key;
        const char* action;
    } cases[] = {
        { "F2", "SVSetEditPitchToolAction" },  // a tool, in no menu
        { "9 (Num)", "GNZoomInHorizontally" },  // the keypad's zoom keys
        { "3 (Num)", "GNZoomInVertically" },
        { "7 (Num)", "GNZoomOutHorizontally" },
        { "Command-,", "GNOpenPreferencesPanel" },  // a menu item without a key of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        GNString* bound = handler->getActionNameForEvent(GNEvent::getKeyEventForKeyDescription(text(c.key)));
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->getUTF8String(), c.action);
    }
}

TEST_F(SVSonavireApplicationTest, AUserKeyForUndoStoredBeforeTheStartReplacesCommandZ)
{
    GNShortCutHandler::getSharedShortCutHandler()->setShortCut(
        GNEvent::getKeyEventForKeyDescription(text("Command-Shift-u")), text("GNUndo"));
    launch();
    GNMenuItem* undo = application->getMainMenu()->findItemWithActionName(text("GNUndo"));
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(GNEvent::getKeyEventForKeyDescription(undo->getKeyEquivalent())
                    ->isEqual(GNEvent::getKeyEventForKeyDescription(text("Command-Shift-u"))));
    EXPECT_FALSE(GNEvent::getKeyEventForKeyDescription(undo->getKeyEquivalent())
                     ->isEqual(GNEvent::getKeyEventForKeyDescription(text("Command-z"))));
}

TEST_F(SVSonavireApplicationTest, StoredUndoLevelsBelowOneCountAsFiftyAndAreLogged)
{
    const struct {
        GNObject* stored;
        int32_t levels;
        bool logged;
    } cases[] = {
        { GNNumber::createWithInt(25), 25, false },
        { GNNumber::createWithInt(1), 1, false },
        { GNNumber::createWithInt(0), 50, true },
        { GNNumber::createWithInt(-3), 50, true },
        { nullptr, 50, false },  // the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        preferences->setObjectForKey(c.stored, text("SVMaximumUndoLevels"));
        LogCapture log;
        SVPreferences::getSharedPreferences()->buildPreferencePanel();
        EXPECT_EQ(GNUndoManager::getDefaultLevelsOfUndo(), c.levels);
        EXPECT_EQ(preferences->getIntForKey(text("SVMaximumUndoLevels")), c.levels);
        EXPECT_EQ(log.contains("SVMaximumUndoLevels"), c.logged);
    }
}

TEST_F(SVSonavireApplicationTest, NoteBrightnessNotAboveZeroOrNotFiniteCountsAsOne)
{
    const struct {
        GNObject* stored;
        float brightness;
    } cases[] = {
        { GNNumber::createWithFloat(1.5f), 1.5f },
        { GNNumber::createWithFloat(0.25f), 0.25f },
        { nullptr, 1.0f },
        { GNNumber::createWithFloat(0.0f), 1.0f },
        { GNNumber::createWithFloat(-2.0f), 1.0f },
        { GNNumber::createWithDouble(std::numeric_limits<double>::quiet_NaN()), 1.0f },
        { GNNumber::createWithDouble(std::numeric_limits<double>::infinity()), 1.0f },
        { text("2"), 1.0f },
        // Finite as stored, but no float holds them: as large or as small as
        // that, they would make the custom style's exponent 0 or infinite.
        { GNNumber::createWithDouble(1e300), 1.0f },
        { GNNumber::createWithDouble(1e-300), 1.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->getObjectDescription()->getUTF8String() : "none");
        preferences->setObjectForKey(c.stored, text("SVNoteBrightness"));
        EXPECT_EQ(SVPreferences::getNoteBrightness(), c.brightness);
    }
}

TEST_F(SVSonavireApplicationTest, TheDocumentTypesNameTheEditorsFiles)
{
    const struct {
        GNFileType* type;
        const char* title;
        const char* extension;
    } cases[] = {
        { SVSonavireApplication::getArrangementFileType(), "Sonavire Arrangement", "sar" },
        // Its own title: not the arrangement's again.
        { SVSonavireApplication::getMelodyDefinitionFileType(), "Sonavire Melody Definition", "svd" },
        { SVSonavireApplication::getKeyboardShortcutsFileType(), "Sonavire Keyboard Shortcuts", "shortcuts" },
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.type->getName()->getUTF8String(), c.title);
        EXPECT_EQ(GNFileType::getFileTypeForExtension(text(c.extension)), c.type);
    }
    EXPECT_EQ(application->getTitle()->getUTF8String(), "Sonavire");
    EXPECT_EQ(application->getCreatorTypeString()->getUTF8String(), "SNRV");
}

namespace {

std::string paneName(GNPreferenceController* row)
{
    if (dynamic_cast<GNAudioClientDevicePrefCtrl*>(row))
        return "GNAudioClientDevicePrefCtrl";
    if (dynamic_cast<GNAudioDevicePrefCtrl*>(row))
        return "GNAudioDevicePrefCtrl";
    if (dynamic_cast<GNShortCutPrefCtrl*>(row))
        return "GNShortCutPrefCtrl";
    if (dynamic_cast<GNAudioPlugInPrefCtrl*>(row))
        return "GNAudioPlugInPrefCtrl";
    if (dynamic_cast<GNMidiDevicesPrefCtrl*>(row))
        return "GNMidiDevicesPrefCtrl";
    if (dynamic_cast<SVDetectParametersPrefCtrl*>(row))
        return "SVDetectParametersPrefCtrl";
    return "an untitled row";
}

// "group | row title | key", group by group; panes without a title of
// their own show their class.
std::vector<std::string> panelRows(GNPreferencesPanel* panel)
{
    std::vector<std::string> rows;
    GNList* groups = panel->getGroups();
    for (int32_t g = 0; g < groups->getCount(); ++g) {
        auto* title = static_cast<GNString*>(groups->getObjectAtIndex(g));
        GNList* controllers = panel->getControllersOfGroup(title);
        for (int32_t i = 0; controllers && i < controllers->getCount(); ++i) {
            auto* row = static_cast<GNPreferenceController*>(controllers->getObjectAtIndex(i));
            GNString* key = row->getKey();
            GNString* label = row->getTitle();
            rows.push_back(title->getUTF8String() + " | "
                + (label && label->getLength() > 0 ? label->getUTF8String() : paneName(row)) + " | "
                + (key ? key->getUTF8String() : ""));
        }
    }
    return rows;
}

std::vector<std::string> groupTitles(GNPreferencesPanel* panel)
{
    std::vector<std::string> titles;
    GNList* groups = panel->getGroups();
    for (int32_t g = 0; g < groups->getCount(); ++g)
        titles.push_back(static_cast<GNString*>(groups->getObjectAtIndex(g))->getUTF8String());
    return titles;
}

std::vector<std::string> rowsOfGroup(const std::vector<std::string>& rows, const std::string& group)
{
    std::vector<std::string> found;
    for (const std::string& row : rows)
        if (row.rfind(group + " | ", 0) == 0)
            found.push_back(row.substr(group.size() + 3));
    return found;
}

} // namespace

TEST_F(SVSonavireApplicationTest, ThePreferencesPanelHoldsTheEditorsGroupsAndRowsInOrder)
{
    launch();
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    const std::vector<std::string> rows = panelRows(panel);
    const std::vector<std::string> expected = {
        "Hardware | GNAudioDevicePrefCtrl | ",
        "Hardware | File Cache: | SVAudioCacheDuration",
        "Recording | File Format: | GNAudioMixerDefaultSoundFileFormat",
        "Recording | Resolution: | GNAudioMixerDefaultSoundFileSampleFormat",
        "Recording | Audio Folder for unsaved Arrangements: | SVDefaultRecordingDirectory",
        "Appearance | Style: | SVAppearanceStyle",
        "Appearance | Background: | SVBackgroundColor",
        "Appearance | Note: | SVNoteColor",
        "Appearance | Note Border: | SVNoteBorderColor",
        "Appearance | Brightness: | SVNoteBrightness",
        "Appearance | Unselected: | SVUnselectedNoteLightness",
        "Appearance | Autoscrolling: | SVFollowModeNumber",
        "Appearance | Mid C (262) Name: | SVMidiOctaveToNamedOctaveDifference",
        "Appearance | Tempo Display Format: | SVTempoFieldPrecision",
        "Appearance | Show Tool Tips | SVEnableToolTips",
        "Appearance | Show Slider Values while Editing | SVEnableRealtimeToolTips",
        "New Arrangements | Master Fader Default: | GNAudioMixerDefaultMasterGain",
        "New Arrangements | Time Background: | NewArrangementBackgroundShowsBarsAndBeats",
        "New Arrangements | Beat Snap active | NewArrangementBeatSnapActive",
        "New Arrangements | Pitch Snap active | NewArrangementPitchSnapActive",
        "New Arrangements | Cycle active | NewArrangementCycleActive",
        "New Arrangements | First Recording determines Tempo | NewArrangementFirstRecordingDeterminesTempo",
        "Plug Ins | GNAudioPlugInPrefCtrl | ",
        "MIDI Ports | Default Input: | SVDefaultMidiIn",
        "MIDI Ports | Default Output: | SVDefaultMidiOut",
        "MIDI Ports | MIDI Time Code In: | SVMTCMaster",
        "MIDI Ports | MIDI Time Code Out: | SVMTCSlave",
        "MIDI Ports | MIDI Clock In: | SVMidiClockMaster",
        "MIDI Ports | MIDI Clock Out: | SVMidiClockSlave",
        "MIDI Remote Control | GNMidiDevicesPrefCtrl | ",
        "Detection | SVDetectParametersPrefCtrl | ",
        "Short Cuts | GNShortCutPrefCtrl | ",
        "Other | Language: | GNPreferredLocaleLanguage",
        "Other | Undo: | SVMaximumUndoLevels",
        "Other | Monitor Note Pitch on Editing | SVShouldPlayNotesOnPitchChanges",
        "Other | Always use maximum processing quality | SVAlwaysUseBestQuality",
        "Other | Process Stereo Channels Separately | SVProcessStereoChannelsSeparately",
        "Other | Consider Original Scale Notes on Scale Snap | SVConsiderOriginalScaleNotesOnScaleSnap",
        "Other | Make Group on Trill or Slide Separation | SVShouldMakeGroupOnTrillOrSlideSeparation",
        "Other | Double Click in Melody Manager opens File in SVD Editor | SVOpenDefineEditorOnDoubleClickInMelodyManager",
        "Other | Update SVDs on Saving Arrangement | SVUpdateSVDsToLatestFormat",
        "Other | Auto-Update SVDs in Melody Manager | SVUpdateSVDsInMelodyManager",
        "Expert | Write Log File | GNLoggingEnabled",
        "Expert | Enable Scripting | GNScriptingEnabled",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(panel->getLabelWidth(), 170);
    EXPECT_EQ(panel->getWidth(), 450);
    EXPECT_TRUE(panel->isGroupHeightSizable(text("Short Cuts")));
    EXPECT_TRUE(panel->isGroupHeightSizable(text("Plug Ins")));
    // A fresh store: the file cache of 10 seconds is the one offered and
    // stored.
    EXPECT_EQ(preferences->getIntForKey(text("SVAudioCacheDuration")), 10);
}

// The View menu's toggles act once per action, check their items from the
// new state and store it for the next start; the SMPTE type checks exactly
// its own item. None of them goes on to the shell.
TEST_F(SVSonavireApplicationTest, TheViewTogglesFlipOnceCheckTheirItemsAndStoreTheirState)
{
    launch();
    auto performItem = [this](GNMenuItem* item) {
        GNAction* action = GNAction::createWithName(item->getActionName());
        action->setMenuItem(item);
        application->performAction(action);
    };
    struct ToggleCase {
        const char* action;
        const char* key;
    };
    for (const ToggleCase& c : { ToggleCase { "SVToggleAutoscrollingAction", "GNFollowCursor" },
             ToggleCase { "SVToggleAlwaysShowPitchCurveAction", "SVAlwaysShowPitchCurve" },
             ToggleCase { "SVToggleAlwaysShowSeparationsAction", "SVAlwaysShowSeparations" },
             ToggleCase { "SVToggleShouldSelectGroupAction", "GNShouldSelectNoteGroups" },
             ToggleCase { "SVSetSmpteIgnoreHoursAction", "SVSmpteIgnoreHours" } }) {
        SCOPED_TRACE(c.action);
        GNMenuItem* item = application->getMainMenu()->findItemWithActionName(text(c.action));
        ASSERT_NE(item, nullptr);
        const bool before = item->isChecked();
        performItem(item);
        EXPECT_EQ(item->isChecked(), !before);
        EXPECT_EQ(preferences->getBoolForKey(text(c.key)), !before);
        performItem(item);
        EXPECT_EQ(item->isChecked(), before);
        EXPECT_EQ(preferences->getBoolForKey(text(c.key)), before);
    }
    EXPECT_EQ(SVPreferences::followsCursor(), preferences->getBoolForKey(text("GNFollowCursor")));
    EXPECT_EQ(SVSonavireApplication::selectsNoteGroups(), preferences->getBoolForKey(text("GNShouldSelectNoteGroups")));

    GNMenu* smpte = editor()->getSmpteTypeMenu();
    for (int32_t type : { 2, 0, 3 }) {
        SCOPED_TRACE(type);
        performItem(smpte->getItemAtIndex(type));
        EXPECT_EQ(editor()->getSmpteType(), type);
        EXPECT_EQ(preferences->getIntForKey(text("SVSmpteType")), type);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(smpte->getItemAtIndex(i)->isChecked(), i == type);
    }
}

// Definition > Open SVD Editor's file choice: a definition whose sound file
// is not beside it is said by name; a cancelled choice says nothing.
TEST_F(SVSonavireApplicationTest, OpeningADefinitionWithoutItsSoundFileSaysWhichOne)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    launch();
    const std::string definition = folders.pathOf("lost take.wav.svd");
    std::ofstream(definition) << "not read";
    dialogs->scriptAnswer(PlatformFileChooserAnswer { false, {} });
    EXPECT_FALSE(editor()->openMelodyDefinitions());
    EXPECT_TRUE(editor()->alerts.empty());
    dialogs->scriptAnswer(PlatformFileChooserAnswer { true, { definition } });
    application->performAction(GNAction::createWithName(text("SVOpenMelodyDefinitionAction")));
    ASSERT_EQ(editor()->alerts.size(), 1u);
    EXPECT_EQ(editor()->alerts[0].title, "Open");
    EXPECT_EQ(editor()->alerts[0].message, "Cannot find Sound File for SVD lost take.wav.svd.");
}

// Tempo tapping checks its item while it runs, and the other outside-tempo
// items, which exclude it, are not offered meanwhile.
TEST_F(SVSonavireApplicationTest, TempoTappingChecksItsItemAndExcludesTheOtherTempoSources)
{
    launch();
    GNMenuItem* tapping = application->getMainMenu()->findItemWithActionName(text("SVTakeTimeFromTempoTappingAction"));
    ASSERT_NE(tapping, nullptr);
    for (bool on : { true, false }) {
        SCOPED_TRACE(on);
        application->performAction(GNAction::createWithName(text("SVTakeTimeFromTempoTappingAction")));
        EXPECT_EQ(tapping->isChecked(), on);
        EXPECT_EQ(editor()->getRecordingExternalTempoFlag(), on);
        if (on)
            for (const char* other : { "SVTakeTimeFromMidiClockAction", "SVTakeTimeFromMidiClockAndStretchAction",
                     "SVTakeTimeFromHostApplicationAction", "SVTakeTimeFromHostApplicationAndStretchAction" })
                EXPECT_FALSE(application->validateAction(text(other))) << other;
    }
}

// The device the start-up chose decides the groups before "Recording": a
// ReWire 2 client shows "ReWire" and then "Hardware" with only the file
// cache, a bridge client "Bridge" and then "Hardware", a ReWire or plug-in
// pipe client its client pane, any other device (or none) the audio device
// pane. Each on a panel of its own: the shared one is built once.
TEST_F(SVSonavireApplicationTest, EachKindOfDeviceGetsItsOwnGroupsBeforeTheRecordingGroup)
{
    launch();
    struct DeviceCase {
        const char* name;
        std::function<GNAudioDevice*()> make;  // autoreleased; null: no device
        std::vector<std::string> firstGroups;
        std::vector<std::string> hardware;
        std::vector<std::string> clientGroup;  // rows of "ReWire" or "Bridge"
    };
    const std::vector<std::string> reWireRows = { "Fast Playback Start (loads audio file into RAM) | "
                                                  "SVEnableToStartPlaybackInRenderThread",
        "Opening files takes tempo from ReWire host. | SVOpeningFilesTakesTempoFromReWireHost",
        "Host latency: | SVHostLatencyOption" };
    const std::vector<std::string> bridgeRows = { "Fast Playback Start (loads audio file into RAM) | "
                                                  "SVEnableToStartPlaybackInRenderThread",
        "Use hardware when playing back asynchronously. | SVAutoswitchHardwareDeviceEnabled",
        "Host latency: | SVHostLatencyOption" };
    const std::vector<std::string> later = { "Recording", "Appearance", "New Arrangements", "Plug Ins", "MIDI Ports",
        "MIDI Remote Control", "Detection", "Short Cuts", "Other", "Expert" };
    const DeviceCase cases[] = {
        { "the fake hardware device", [] { return GNAudioDevice::getCurrentDevice(); }, { "Hardware" },
            { "GNAudioDevicePrefCtrl | ", "File Cache: | SVAudioCacheDuration" }, {} },
        { "no device", [] { return static_cast<GNAudioDevice*>(nullptr); }, { "Hardware" },
            { "GNAudioDevicePrefCtrl | ", "File Cache: | SVAudioCacheDuration" }, {} },
        { "a ReWire 2 client", [] { return GNReWire2AudioDevice::allocAndInit().autorelease(); },
            { "ReWire", "Hardware" }, { "File Cache: | SVAudioCacheDuration" }, reWireRows },
        { "a bridge client", [] { return FakeBridgeDevice::allocAndInit().autorelease(); }, { "Bridge", "Hardware" },
            { "File Cache: | SVAudioCacheDuration" }, bridgeRows },
        { "a ReWire client", [] { return GNReWireAudioDevice::allocAndInit().autorelease(); }, { "Hardware" },
            { "GNAudioClientDevicePrefCtrl | ", "File Cache: | SVAudioCacheDuration" }, {} },
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
        editor()->addPreferenceRowsToPanel(panel, c.make());
        std::vector<std::string> expectedGroups = c.firstGroups;
        expectedGroups.insert(expectedGroups.end(), later.begin(), later.end());
        EXPECT_EQ(groupTitles(panel), expectedGroups);
        const std::vector<std::string> rows = panelRows(panel);
        EXPECT_EQ(rowsOfGroup(rows, "Hardware"), c.hardware);
        if (!c.clientGroup.empty())
            EXPECT_EQ(rowsOfGroup(rows, c.firstGroups.front()), c.clientGroup);
    }
}

// The host latency row offers 0 to 2000 ms with its text field; a stored
// latency reaches the client devices' clock in seconds, a damaged one is
// no latency.
TEST_F(SVSonavireApplicationTest, TheHostLatencyReachesTheClientClockInSecondsWithinItsRange)
{
    launch();
    GNRef<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
    editor()->addPreferenceRowsToPanel(panel, GNReWire2AudioDevice::allocAndInit().autorelease());
    auto* row = dynamic_cast<GNFloatPrefCtrl*>(
        panel->getControllersOfGroup(text("ReWire"))->getLastObject());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->hasTextField());
    auto* formatter = dynamic_cast<GNNumberFormatter*>(row->getFormatter());
    ASSERT_NE(formatter, nullptr);
    EXPECT_EQ(formatter->getMinValue(), 0.0f);
    EXPECT_EQ(formatter->getMaxValue(), 2000.0f);
    struct LatencyCase {
        GNObject* stored;
        double seconds;
    };
    const LatencyCase cases[] = {
        { GNNumber::createWithFloat(120.0f), 0.12 },
        { GNNumber::createWithFloat(35.5f), 0.0355 },
        { GNNumber::createWithDouble(std::nan("")), 0.0 },
        { GNNumber::createWithFloat(-40.0f), 0.0 },
        { GNNumber::createWithFloat(9000.0f), 2.0 },
        { text("no number"), 0.0 },
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        GNAudioClientDevice::setHostLatencyOffset(0.5);
        preferences->setObjectForKey(c.stored, text("SVHostLatencyOption"));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_NEAR(GNAudioClientDevice::getHostLatencyOffset(), c.seconds, 1e-9);
    }
    GNAudioClientDevice::setHostLatencyOffset(0.0);
}

// The group pop-up of the shared panel lists the groups in order without
// "Expert"; typing "expert" into the shown panel adds it and shows it.
// Switching the log file on while the panel shows says once that it takes
// effect at the next start.
TEST_F(SVSonavireApplicationTest, TypingExpertOffersTheExpertGroupWhoseLogSwitchAsksOnceForARestart)
{
    launch();
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    // Before the panel shows, nothing is said.
    preferences->setObjectForKey(GNNumber::createWithBool(true), text("GNLoggingEnabled"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_TRUE(editor()->alerts.empty());

    application->performAction(GNAction::createWithName(text("GNOpenPreferencesPanel")));
    dispatchPending();
    ASSERT_NE(panel->getWindow(), nullptr);
    ASSERT_TRUE(panel->getWindow()->isKeyWindow());
    auto chooser = [panel] {
        std::vector<std::string> titles;
        GNPopUpButton* popUp = panel->getPopUpButton();
        for (int32_t i = 0; i < popUp->getItemCount(); ++i)
            titles.push_back(popUp->getItemTitleAtIndex(i)->getUTF8String());
        return titles;
    };
    std::vector<std::string> ordinary = { "Hardware", "Recording", "Appearance", "New Arrangements", "Plug Ins",
        "MIDI Ports", "MIDI Remote Control", "Detection", "Short Cuts", "Other" };
    EXPECT_EQ(chooser(), ordinary);
    type("expert");
    ordinary.push_back("Expert");
    EXPECT_EQ(chooser(), ordinary);
    EXPECT_EQ(panel->getPopUpButton()->getIntValue(), 10);

    for (bool enabled : { false, true }) {
        preferences->setObjectForKey(GNNumber::createWithBool(enabled), text("GNLoggingEnabled"));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    ASSERT_EQ(editor()->alerts.size(), 1u);
    EXPECT_EQ(editor()->alerts[0].title, "Expert");
    EXPECT_EQ(editor()->alerts[0].message, "Please restart Sonavire to apply expert changes.");
    panel->getWindow()->orderOut();
    dispatchPending();
}

// The remote-control pane offers the control surfaces whose classes the
// program holds, in the listed order; a surface listed by another part of
// the program joins it.
TEST_F(SVSonavireApplicationTest, TheRemoteControlPaneOffersTheListedSurfacesThisProgramHolds)
{
    launch();
    auto& classes = SVSonavireApplication::getRemoteControlDeviceClasses();
    const auto saved = classes;
    classes.emplace_back("GNMidiControllerDevice", "Second Controller");
    classes.emplace_back("NoSuchSurfaceClass", "Missing");
    GNRef<GNPreferencesPanel> panel = GNPreferencesPanel::allocAndInit();
    editor()->addPreferenceRowsToPanel(panel, nullptr);
    classes = saved;
    auto* pane = dynamic_cast<GNMidiDevicesPrefCtrl*>(
        panel->getControllersOfGroup(text("MIDI Remote Control"))->getObjectAtIndex(0));
    ASSERT_NE(pane, nullptr);
    std::vector<std::string> offered;
    for (int32_t i = 0; i < pane->getDeviceClassTitles()->getCount(); ++i)
        offered.push_back(static_cast<GNString*>(pane->getDeviceClassTitles()->getObjectAtIndex(i))->getUTF8String());
    std::vector<std::string> expected = { "Generic Controller" };
    for (const char* surface : { "SVRemoteMixerMackie", "SVRemoteMixerLogic", "SVRemoteMixerSAC" })
        if (GNClassRegistrar::find(surface))
            expected.push_back(surface);
    expected.push_back("Second Controller");
    // The surfaces' own titles stand for their classes above.
    for (std::string& title : expected) {
        if (title == "SVRemoteMixerMackie")
            title = "Mackie Control";
        else if (title == "SVRemoteMixerLogic")
            title = "Logic Control";
        else if (title == "SVRemoteMixerSAC")
            title = "Radikal SAC Control";
    }
    EXPECT_EQ(offered, expected);
}

// A pop-up row whose stored value none of its values equals stores its
// first value once its page shows: on a fresh start every pop-up row must
// offer what is stored, so that looking at a page changes nothing. The
// stored defaults of the rows that the mixer and the custom style read:
// the mixer's format WAVE at 16 bits, the master fader at -6 dB, the note
// brightness the style takes when nothing is stored.
TEST_F(SVSonavireApplicationTest, EveryPopUpRowOfAFreshStartOffersTheStoredValue)
{
    launch();
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    GNList* groups = panel->getGroups();
    int32_t popUps = 0;
    for (int32_t g = 0; g < groups->getCount(); ++g) {
        GNList* controllers = panel->getControllersOfGroup(static_cast<GNString*>(groups->getObjectAtIndex(g)));
        for (int32_t i = 0; controllers && i < controllers->getCount(); ++i) {
            auto* row = dynamic_cast<GNPopUpPrefCtrl*>(controllers->getObjectAtIndex(i));
            if (!row)
                continue;
            ++popUps;
            SCOPED_TRACE(row->getKey()->getUTF8String());
            GNObject* stored = preferences->getObjectForKey(row->getKey());
            GNList* values = row->getValues();
            bool offered = false;
            for (int32_t v = 0; stored && values && v < values->getCount() && !offered; ++v)
                offered = values->getObjectAtIndex(v)->isEqual(stored);
            EXPECT_TRUE(offered);
        }
    }
    EXPECT_EQ(popUps, 19);

    const struct {
        const char* key;
        double value;
    } numbers[] = {
        { "GNAudioMixerDefaultSoundFileSampleFormat", GNAudioSampleFormatInt16 },
        { "GNAudioMixerDefaultMasterGain", std::pow(10.0, -6.0 / 20.0) },
        { "SVNoteBrightness", 1.0 },
        { "SVUnselectedNoteLightness", 0.8 },
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.key);
        EXPECT_NEAR(preferences->getDoubleForKey(text(c.key)), c.value, 1e-3);
    }
    auto* format = dynamic_cast<GNString*>(preferences->getObjectForKey(text("GNAudioMixerDefaultSoundFileFormat")));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->getUTF8String(), "WAVE");
    EXPECT_EQ(SVPreferences::getNoteBrightness(), 1.0f);
}

TEST_F(SVSonavireApplicationTest, TheOfferedResolutionsFollowTheFileFormatAndStayWithinThirtyTwoBits)
{
    const struct {
        const char* format;
        int32_t stored;    // the sample format stored before
        bool keptStored;   // whether it is among the offered ones
    } cases[] = {
        { "AIFF", GNAudioSampleFormatInt24, true },
        { "WAVE", GNAudioSampleFormatInt16, true },
        // A code no format offers: the last offered one takes its place.
        { "AIFF", 12345, false },
        { "WAVE", GNAudioSampleFormatMSADPCM, false },
    };
    launch();
    GNList* groupRows = GNPreferencesPanel::getSharedPreferencesPanel()->getControllersOfGroup(text("Recording"));
    ASSERT_NE(groupRows, nullptr);
    auto* resolution = dynamic_cast<GNPopUpPrefCtrl*>(groupRows->getObjectAtIndex(1));
    ASSERT_NE(resolution, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.stored));
        preferences->setObjectForKey(GNNumber::createWithInt(c.stored), text("GNAudioMixerDefaultSoundFileSampleFormat"));
        // Changing the file format offers its resolutions again.
        preferences->setObjectForKey(text(c.format), text("GNAudioMixerDefaultSoundFileFormat"));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        GNList* offered = resolution->getValues();
        ASSERT_NE(offered, nullptr);
        ASSERT_GT(offered->getCount(), 0);
        for (int32_t i = 0; i < offered->getCount(); ++i) {
            const auto format = static_cast<GNAudioSampleFormat>(
                static_cast<GNNumber*>(offered->getObjectAtIndex(i))->getIntValue());
            EXPECT_LE(GNAudioGetSampleFormatBitsPerSample(format), 32);
        }
        const int32_t stored = preferences->getIntForKey(text("GNAudioMixerDefaultSoundFileSampleFormat"));
        if (c.keptStored)
            EXPECT_EQ(stored, c.stored);
        else
            EXPECT_EQ(stored, static_cast<GNNumber*>(offered->getLastObject())->getIntValue());
    }
}

// What the recordings' file format and the application's most bits per
// sample let through, while the Recording page shows: the resolution row
// names each offered one, and the stored one is always among them. A code
// outside them gives way to the last offered; nothing or no number stored
// to what the mixer records with, so that looking at the page does not
// store the row's first (8 bit).
TEST_F(SVSonavireApplicationTest, TheRecordingPageOffersTheResolutionsOfTheFormatUpToTheMostBitsAndOneOfThemIsStored)
{
    // The cases' numbers are made once the start-up's pool is gone.
    launch();
    using Formats = std::vector<int32_t>;
    const Formats sndFormats = { GNAudioSampleFormatInt8, GNAudioSampleFormatInt16, GNAudioSampleFormatInt24,
        GNAudioSampleFormatInt32 };
    const Formats waveFormats = { GNAudioSampleFormatInt8, GNAudioSampleFormatInt16, GNAudioSampleFormatInt24,
        GNAudioSampleFormatInt32, GNAudioSampleFormatFloat32 };
    const struct {
        const char* what;
        const char* format;
        int32_t maximumBits;
        GNObject* stored;         // the sample format stored before
        GNObject* channelFormat;  // the older key the mixer falls back on
        Formats offered;
        int32_t storedAfter;      // -1: nothing stored
    } cases[] = {
        { "SND has no float", "SND (NeXT/Sun)", 32, GNNumber::createWithInt(GNAudioSampleFormatFloat32), nullptr,
            sndFormats, GNAudioSampleFormatInt32 },
        { "WAVE after SND: five names", "WAVE", 32, GNNumber::createWithInt(GNAudioSampleFormatFloat32), nullptr,
            waveFormats, GNAudioSampleFormatFloat32 },
        { "up to 16 bits", "WAVE", 16, GNNumber::createWithInt(GNAudioSampleFormatInt24), nullptr,
            { GNAudioSampleFormatInt8, GNAudioSampleFormatInt16 }, GNAudioSampleFormatInt16 },
        { "up to 24 bits, kept", "AIFF", 24, GNNumber::createWithInt(GNAudioSampleFormatInt24), nullptr,
            { GNAudioSampleFormatInt8, GNAudioSampleFormatInt16, GNAudioSampleFormatInt24 }, GNAudioSampleFormatInt24 },
        { "up to 8 bits", "WAVE", 8, GNNumber::createWithInt(GNAudioSampleFormatInt16), nullptr,
            { GNAudioSampleFormatInt8 }, GNAudioSampleFormatInt8 },
        { "a number stored as text", "WAVE", 32, text("65"), nullptr, waveFormats, GNAudioSampleFormatInt16 },
        { "nothing stored, 24 bits under the older key", "AIFF", 32, nullptr, GNNumber::createWithInt(24),
            waveFormats, GNAudioSampleFormatInt24 },
        { "nothing stored, the mixer's 32 bits not offered", "SND (NeXT/Sun)", 32, nullptr,
            GNNumber::createWithInt(32), sndFormats, GNAudioSampleFormatInt32 },
        // Nothing to offer: nothing to store either.
        { "fewer bits than any", "WAVE", 4, GNNumber::createWithInt(GNAudioSampleFormatInt16), nullptr, {},
            GNAudioSampleFormatInt16 },
    };
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    panel->showPanel();
    panel->selectGroup(text("Recording"));
    auto* row = dynamic_cast<GNPopUpPrefCtrl*>(panel->getControllersOfGroup(text("Recording"))->getObjectAtIndex(1));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->getPopUpButton(), nullptr);
    GNString* key = GNString::createStaticWithConstCString("GNAudioMixerDefaultSoundFileSampleFormat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor()->maximumBitsPerSample = c.maximumBits;
        preferences->setObjectForKey(c.stored, key);
        preferences->setObjectForKey(c.channelFormat, text("GNAudioMixerDefaultSoundFileChannelFormat"));
        // A change of the format offers its resolutions; the same format
        // again is no change.
        GNString* format = GNString::createStaticWithConstCString("GNAudioMixerDefaultSoundFileFormat");
        if (text(c.format)->isEqual(preferences->getObjectForKey(format)))
            editor()->updateSampleFormats();
        else
            preferences->setObjectForKey(text(c.format), format);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        Formats offered;
        std::vector<std::string> names;
        std::vector<std::string> expectedNames;
        for (int32_t i = 0; row->getValues() && i < row->getValues()->getCount(); ++i)
            offered.push_back(static_cast<GNNumber*>(row->getValues()->getObjectAtIndex(i))->getIntValue());
        for (int32_t i = 0; i < row->getPopUpButton()->getItemCount(); ++i)
            names.push_back(row->getPopUpButton()->getItemTitleAtIndex(i)->getUTF8String());
        for (int32_t format : c.offered)
            expectedNames.push_back(GNAudioGetSampleFormatName(format)->getUTF8String());
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(names, expectedNames);
        auto* stored = dynamic_cast<GNNumber*>(preferences->getObjectForKey(key));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getIntValue(), c.storedAfter);
    }
    panel->close();
}

// The editor's documents are arrangements: the one made at start when the
// preference asks for it and each File > New Arrangement, with the tracks
// of a new arrangement up to the application's maximum (a smaller one than
// the arrangement file's default, so that it shows), which reading an
// arrangement file then checks too.
TEST_F(SVSonavireApplicationTest, NewArrangementsAreArrangementDocumentsWithinTheApplicationsTrackLimit)
{
    editor()->maximumTrackCount = 3;
    launch({ { "SVCreateEmptyDocumentOnStartup", GNNumber::createWithBool(true) } });
    EXPECT_EQ(SVArrangementFile::getMaximumTrackCount(), 3);
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    application->performAction(GNAction::createWithName(text("GNNewDocument")));
    ASSERT_EQ(application->getDocuments()->getCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* document = dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(i));
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->getArrangement()->getTrackCount(), 3);
        EXPECT_EQ(document->getFilePath(), nullptr);
    }
}

// The empty arrangement made at start opens in the note editor on its first
// track's melody; arrangements made afterwards open in their arrangement
// window.
TEST_F(SVSonavireApplicationTest, TheArrangementMadeAtStartOpensInTheNoteEditor)
{
    launch({ { "SVCreateEmptyDocumentOnStartup", GNNumber::createWithBool(true) } });
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* first = dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(0));
    ASSERT_NE(first, nullptr);
    SVEditorController* noteEditor = first->getEditorController();
    ASSERT_NE(noteEditor, nullptr);
    EXPECT_EQ(first->getArrangementController(), nullptr);
    EXPECT_EQ(noteEditor->getEditorView()->getCurrentMelody(), first->getArrangement()->getTrackAtIndex(0)->getMelody());
    EXPECT_FALSE(editor()->takeOpensEditorFirst());
    application->performAction(GNAction::createWithName(text("GNNewDocument")));
    ASSERT_EQ(application->getDocuments()->getCount(), 2);
    auto* second = dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(1));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getArrangementController(), nullptr);
    EXPECT_EQ(second->getEditorController(), nullptr);
}

// The inspector items follow the current melody window's shown inspectors,
// and the pitched-notation item its current melody, whenever that window
// lays out or becomes current; without a current window all are off.
TEST_F(SVSonavireApplicationTest, TheInspectorItemsFollowTheCurrentMelodyWindow)
{
    launch({ { "SVCreateEmptyDocumentOnStartup", GNNumber::createWithBool(true) } });
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* document = dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(0));
    ASSERT_NE(document, nullptr);
    SVEditorController* window = document->getEditorController();
    ASSERT_NE(window, nullptr);
    GNMenuItem* midiInView = menuTitled("View")->findItemWithActionName(text("SVToggleShowMidiIOAction"));
    GNMenuItem* midiInMidi = menuTitled("MIDI")->findItemWithActionName(text("SVToggleShowMidiIOAction"));
    GNMenuItem* algorithm = menuTitled("View")->findItemWithActionName(text("SVToggleShowAlgorithmAction"));
    GNMenuItem* pitched = editor()->getPitchedNotationItem();
    ASSERT_TRUE(midiInView && midiInMidi && algorithm && pitched);
    ASSERT_NE(midiInView, midiInMidi);
    auto checks = [&] {
        return std::vector<bool> { midiInView->isChecked(), midiInMidi->isChecked(), algorithm->isChecked() };
    };
    editor()->setCurrentController(window);
    const struct {
        const char* action;
        std::vector<bool> checked;
    } steps[] = {
        { "SVToggleShowMidiIOAction", { true, true, false } },
        { "SVToggleShowAlgorithmAction", { true, true, true } },
        { "SVToggleShowMidiIOAction", { false, false, true } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        window->performAction(GNAction::createWithName(text(step.action)));
        EXPECT_EQ(checks(), step.checked);
    }
    SVMelody* melody = window->getEditorView()->getCurrentMelody();
    ASSERT_NE(melody, nullptr);
    EXPECT_TRUE(pitched->isChecked());
    melody->_setNotesHaveTonalMeaning(false);
    window->updateMenuCheckMarks();
    EXPECT_FALSE(pitched->isChecked());
    melody->_setNotesHaveTonalMeaning(true);

    editor()->setCurrentController(nullptr);
    EXPECT_EQ(checks(), (std::vector<bool> { false, false, false }));
    editor()->setCurrentController(window);
    EXPECT_EQ(checks(), (std::vector<bool> { false, false, true }));
    EXPECT_TRUE(pitched->isChecked());
}

// The File menu's save, revert and insert-tracks items that no window took
// act on the current window's arrangement document, which is the one
// opened last here: disabled without one, Save
// Arrangement As... writes the arrangement file the save panel names, which
// becomes the document's, and Revert to Saved is offered once it changed.
TEST_F(SVSonavireApplicationTest, SaveAndRevertActOnTheArrangementDocumentOpenedLast)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    launch();
    const struct {
        const char* action;
        bool enabled;
    } withoutDocument[] = { { "GNSaveDocument", false }, { "GNSaveDocumentAs", false }, { "performRevert", false },
        { "SVAddTrackAction", false } };
    for (const auto& c : withoutDocument)
        EXPECT_EQ(application->validateAction(text(c.action)), c.enabled) << c.action;

    application->performAction(GNAction::createWithName(text("GNNewDocument")));
    application->performAction(GNAction::createWithName(text("GNNewDocument")));
    ASSERT_EQ(application->getDocuments()->getCount(), 2);
    auto* first = static_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(0));
    auto* last = static_cast<SVArrangementDocument*>(application->getDocuments()->getObjectAtIndex(1));
    const struct {
        const char* action;
        bool enabled;
    } untitled[] = { { "GNSaveDocument", true }, { "GNSaveDocumentAs", true }, { "performRevert", false },
        { "SVAddTrackAction", true } };
    for (const auto& c : untitled)
        EXPECT_EQ(application->validateAction(text(c.action)), c.enabled) << c.action;

    const std::string song = folders.pathOf("song.sar");
    dialogs->scriptAnswer({ true, { song } });
    application->performAction(GNAction::createWithName(text("GNSaveDocumentAs")));
    ASSERT_NE(last->getFilePath(), nullptr);
    EXPECT_EQ(last->getFilePath()->getPosixPath()->getUTF8String(), song);
    EXPECT_EQ(first->getFilePath(), nullptr);
    EXPECT_FALSE(readFile(song).empty());
    EXPECT_FALSE(application->validateAction(text("performRevert")));
}

// While no arrangement is current the default device plays the default
// mixer: an arrangement player, eight tracks with one insert and one
// equalizer slot each, one aux bus. Another mixer made current takes the
// device from it and gives it back; the default mixer goes with the
// application, its link to the device first.
TEST_F(SVSonavireApplicationTest, TheDefaultMixerPlaysOnTheDefaultDeviceAndGoesWithTheApplication)
{
    launch();
    GNAudioMixer* mixer = editor()->getDefaultMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_NE(dynamic_cast<SVArrangementPlayer*>(mixer->getFilePlayer()), nullptr);
    ASSERT_EQ(mixer->getTrackCount(), 8);
    EXPECT_EQ(mixer->getNumberOfInserts(), 1);
    EXPECT_EQ(mixer->getNumberOfEqualizers(), 1);
    for (int32_t i = 0; i < mixer->getTrackCount(); ++i) {
        SCOPED_TRACE(i);
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(i);
        EXPECT_NE(track->getInsertAtIndex(0), nullptr);
        EXPECT_EQ(track->getInsertAtIndex(1), nullptr);
        EXPECT_NE(track->getEqualizerAtIndex(0), nullptr);
        EXPECT_EQ(track->getEqualizerAtIndex(1), nullptr);
    }
    EXPECT_EQ(mixer->getNumberOfAuxs(), 1);
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isRunning());
    EXPECT_TRUE(mixer->isRunning());

    GNRef<GNAudioMixer> other = GNAudioMixer::allocAndInit();
    const struct {
        const char* what;
        GNAudioMixer* current;  // null: as the start-up left it
    } switches[] = {
        { "after the start-up", nullptr },
        { "another mixer", other.get() },
        { "the default mixer again", mixer },
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.what);
        if (s.current)
            editor()->setCurrentMixer(s.current);
        GNAudioMixer* playing = s.current ? s.current : mixer;
        EXPECT_EQ(device->getInputProcessor(), playing);
        EXPECT_EQ(playing->getDevice(), device);
        EXPECT_EQ(mixer->getDevice() == device, playing == mixer);
    }
    other->setDevice(nullptr);

    GNWeak<GNAudioMixer> mixerLeft(mixer);
    GNWeak<GNAudioFilePlayer> playerLeft(mixer->getFilePlayer());
    GNWeak<GNAudioMixerTrack> trackLeft(mixer->getTrackAtIndex(0));
    application->release();
    application = nullptr;
    _pool->release();
    _pool = GNAutoreleasePool::allocAndInit().detach();
    EXPECT_FALSE(mixerLeft);
    EXPECT_FALSE(playerLeft);
    EXPECT_FALSE(trackLeft);
    EXPECT_EQ(device->getInputProcessor(), nullptr);
}

// A bridge or plug-in pipe client records what its host sends into the
// folder of unsaved arrangements. Without an existing one the start-up asks
// for it; after a second refusal the program ends, once an alert without a
// title has said why, in the English table's words (its key is misspelt).
TEST_F(SVSonavireApplicationTest, ABridgeClientWithoutARecordingFolderAsksTwiceForOneThenEnds)
{
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    TemporaryFolder folder;
    const std::string kept = (folder / "kept").string();
    const std::string chosen = (folder / "chosen").string();
    const std::string file = (folder / "file.txt").string();
    std::filesystem::create_directory(kept);
    std::filesystem::create_directory(chosen);
    writeBytes(file, { 'a' });
    const std::string question = "Please choose a folder to record audio files in unsaved arrangements. You can "
                                 "change this setting in the recording preferences later.";
    const std::string refusal = "To use the SonavireBridge you have to set this folder.";
    const PlatformFileChooserAnswer cancel { false, {} };
    const PlatformFileChooserAnswer pick { true, { chosen } };
    const PlatformFileChooserAnswer pickFile { true, { file } };
    const PlatformFileChooserAnswer pickTwo { true, { chosen, kept } };
    const struct {
        const char* what;
        const char* stored;  // null: none
        std::vector<int32_t> answers;  // of the alerts in turn: 0 the first button
        std::vector<PlatformFileChooserAnswer> choosers;
        std::vector<std::string> alerts;
        const char* folderAfter;  // null: none stored
        bool ends;
    } cases[] = {
        { "a folder stored", "kept", {}, {}, {}, "kept", false },
        { "nothing stored, one chosen", nullptr, { 0 }, { pick }, { question }, "chosen", false },
        { "a file stored, a folder chosen", "file.txt", { 0 }, { pick }, { question }, "chosen", false },
        { "a folder that went, cancelled, then chosen", "gone", { 0, 0, 0 }, { cancel, pick },
            { question, refusal, question }, "chosen", false },
        { "the question declined, then chosen", nullptr, { 1, 0, 0 }, { pick }, { question, refusal, question },
            "chosen", false },
        { "cancelled twice", nullptr, { 0, 0, 0 }, { cancel, cancel }, { question, refusal, question }, nullptr, true },
        { "the question declined twice", nullptr, { 1, 0, 1 }, {}, { question, refusal, question }, nullptr, true },
        { "a file and two folders chosen", nullptr, { 0, 0, 0 }, { pickFile, pickTwo },
            { question, refusal, question }, nullptr, true },
    };
    GNRef<FakeBridgeDevice> device = FakeBridgeDevice::allocAndInit();
    ASSERT_TRUE(GNAudioDevice::activateDevice(device.get()));
    GNString* key = GNString::createStaticWithConstCString("SVDefaultRecordingDirectory");
    // The first case is the start-up's own; the others run its step again.
    preferences->setObjectForKey(GNFilePath::createWithPosixPath(text(kept)), key);
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            preferences->setObjectForKey(
                c.stored ? GNFilePath::createWithPosixPath(text((folder / c.stored).string())) : nullptr, key);
            editor()->alerts.clear();
            editor()->terminated = false;
            dialogs->clearRequests();
            editor()->alertAnswers = c.answers;
            for (const auto& answer : c.choosers)
                dialogs->scriptAnswer(answer);
            editor()->setupAudioHardware();
        }
        std::vector<std::string> messages;
        for (const Alert& alert : editor()->alerts) {
            messages.push_back(alert.message);
            EXPECT_EQ(alert.title, "");
            EXPECT_EQ(alert.buttons, alert.message == refusal ? 1 : 2);
        }
        EXPECT_EQ(messages, c.alerts);
        const auto requests = dialogs->getRequests();
        EXPECT_EQ(requests.size(), c.choosers.size());
        for (const auto& request : requests)
            EXPECT_EQ(request.mode, PlatformFileChooserMode::Folder);
        EXPECT_EQ(editor()->terminated, c.ends);
        auto* stored = dynamic_cast<GNFilePath*>(preferences->getObjectForKey(key));
        if (c.folderAfter) {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->getPosixPath()->getUTF8String(), (folder / c.folderAfter).string());
        } else {
            EXPECT_TRUE(!stored || !stored->isDirectory());
        }
    }
    device->stop();
    device->unloadDriver();
}

// The device's thread renders the default mixer and calls the application
// as the time manager's delegate while the start-up goes on behind the
// audio hardware's step: the later steps (styles, preference rows, menu,
// observers, MIDI queue) share nothing with it unguarded.
TEST_F(SVSonavireApplicationTest, TheDeviceThreadCallsTheDelegateWhileTheStartUpGoesOn)
{
    GNRef<FakeBridgeDevice> device = FakeBridgeDevice::allocAndInit();
    ASSERT_TRUE(GNAudioDevice::activateDevice(device.get()));
    TemporaryFolder folder;
    preferences->setObjectForKey(GNFilePath::createWithPosixPath(text(folder.path().string())),
        text("SVDefaultRecordingDirectory"));
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    int32_t begunBeforeStyles = 0;
    editor()->beforeStep = [&](const std::string& step) {
        if (step != "registerAppearances")
            return;
        // The transport plays: each of the device's buffers asks the
        // delegate from now on.
        manager->play(GNAudioTimeManager::PlayModeAsynchronous);
        manager->finishStarting();
        const double deadline = PlatformClock::getMonotonicSeconds() + 60.0;
        while (editor()->buffersBegun.load() < 3 && PlatformClock::getMonotonicSeconds() < deadline)
            std::this_thread::yield();
        begunBeforeStyles = editor()->buffersBegun.load();
    };
    launch();
    EXPECT_TRUE(editor()->hasFinishedLaunching());
    EXPECT_GE(begunBeforeStyles, 3);
    EXPECT_EQ(editor()->getDefaultMixer()->getDevice(), device.get());
    manager->stopPlaying();
    device->stop();
    device->unloadDriver();
}

TEST_F(SVSonavireApplicationTest, TheMidiShowActionsAreAlwaysValidAndOpenTheirPreferencesGroup)
{
    launch();
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    const struct {
        const char* action;
        const char* group;
    } kCases[] = {
        { "SVShowMidiPortsPreferencesAction", "MIDI Ports" },
        { "SVShowMidiRemoteControlPreferencesAction", "MIDI Remote Control" },
        { "SVShowMidiPortsPreferencesAction", "MIDI Ports" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.action);
        EXPECT_TRUE(application->validateAction(text(c.action)));
        application->performAction(GNAction::createWithName(text(c.action)));
        dispatchPending();
        ASSERT_NE(panel->getWindow(), nullptr);
        EXPECT_TRUE(panel->getWindow()->isVisible());
        auto* shown = static_cast<GNString*>(panel->getGroups()->getObjectAtIndex(panel->getCurrentGroup()));
        EXPECT_EQ(shown->getUTF8String(), c.group);
    }
    EXPECT_TRUE(application->validateAction(text("SVShowSystemLoadAction")));
    panel->close();
    // The system-load action brings the shared load panel up.
    application->performAction(GNAction::createWithName(text("SVShowSystemLoadAction")));
    dispatchPending();
    GNWindow* load = GNSystemLoadPanel::getSharedPanel()->getWindow();
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->isVisible());
    GNSystemLoadPanel::discardSharedPanel();
    // Window > Mixer shows a strip per track of the mixer that plays.
    EXPECT_TRUE(application->validateAction(text("SVShowMixerAction")));
    application->performAction(GNAction::createWithName(text("SVShowMixerAction")));
    dispatchPending();
    GNAudioMixerController* mixerWindow = GNAudioMixerController::getSharedController();
    ASSERT_NE(mixerWindow->getWindow(), nullptr);
    EXPECT_TRUE(mixerWindow->getWindow()->isVisible());
    EXPECT_TRUE(mixerWindow->isRefreshing());
    EXPECT_EQ(mixerWindow->getMixer(), static_cast<SVSonavireApplication*>(application)->getDefaultMixer());
    EXPECT_EQ(mixerWindow->getNumberOfTrackStrips(), static_cast<SVSonavireApplication*>(application)->getDefaultMixer()->getNumberOfVisibleTracks());
}

TEST_F(SVSonavireApplicationTest, TheDefaultMidiPortsFollowTheirPreferences)
{
    launch();
    const int32_t inputs = GNMidiPort::getSourcePorts()->getCount();
    const int32_t outputs = GNMidiPort::getDestinationPorts()->getCount();
    ASSERT_GT(inputs, 0);
    const struct {
        const char* key;
        const char* value;
        int32_t sources;       // -1: no list
        int32_t destinations;
    } kCases[] = {
        { "SVDefaultMidiIn", "All", inputs, -1 },
        { "SVDefaultMidiOut", "All", inputs, outputs },
        { "SVDefaultMidiIn", "None", -1, outputs },
        { "SVDefaultMidiOut", "Vanished Port", -1, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        preferences->setObjectForKey(text(c.value), text(c.key));
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        GNList* sources = GNMidiPort::getDefaultSourcePorts();
        GNList* destinations = GNMidiPort::getDefaultDestinationPorts();
        EXPECT_EQ(sources ? sources->getCount() : -1, c.sources);
        EXPECT_EQ(destinations ? destinations->getCount() : -1, c.destinations);
    }
    GNMidiPort::setDefaultSourcePorts(nullptr);
    GNMidiPort::setDefaultDestinationPorts(nullptr);
}

// The mixer window goes with the last arrangement and comes back with the
// next one when it was shown; hidden by the user, it stays hidden.
TEST_F(SVSonavireApplicationTest, TheMixerWindowGoesWithTheLastArrangementAndComesBackWithTheNext)
{
    launch();
    auto* editorApplication = static_cast<SVSonavireApplication*>(application);
    SVArrangementDocument* document = SVArrangementDocument::create();
    GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    document->addWindowController(controller.get());
    editorApplication->setCurrentController(controller.get());
    application->performAction(GNAction::createWithName(text("SVShowMixerAction")));
    dispatchPending();
    GNAudioMixerController* mixerWindow = GNAudioMixerController::getSharedController();
    ASSERT_TRUE(mixerWindow->isWindowVisible());
    EXPECT_EQ(mixerWindow->getMixer(), document->getArrangement()->getMixerIfAny());

    editorApplication->setCurrentController(nullptr);
    EXPECT_FALSE(mixerWindow->isWindowVisible()) << "no arrangement left";
    EXPECT_EQ(mixerWindow->getMixer(), editorApplication->getDefaultMixer());
    editorApplication->setCurrentController(controller.get());
    EXPECT_TRUE(mixerWindow->isWindowVisible()) << "shown again with the next arrangement";
    EXPECT_EQ(mixerWindow->getMixer(), document->getArrangement()->getMixerIfAny());

    mixerWindow->getWindow()->orderOut();
    editorApplication->setCurrentController(nullptr);
    editorApplication->setCurrentController(controller.get());
    EXPECT_FALSE(mixerWindow->isWindowVisible()) << "hidden by the user, it stays hidden";
    editorApplication->setCurrentController(nullptr);
}

// A script's processing that cannot write its file (a folder of the file's
// name stands in the way) says which file, once the detected tone has been
// opened and played through; the folder stays and no document is left open.
TEST_F(SVSonavireApplicationTest, AProcessedFileThatCannotBeWrittenSaysWhichFile)
{
    launch();
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    const std::string tone = folders.pathOf("tone.wav");
    std::vector<float> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
    writeFloatWave(tone, { samples }, 44100.0);
    const std::string blocked = folders.pathOf("out/blocked.aif");
    std::filesystem::create_directories(blocked);
    const auto action = [](const char* name, std::initializer_list<std::pair<const char*, GNObject*>> arguments) {
        GNAction* made = GNAction::createWithName(text(name));
        for (const auto& [key, value] : arguments)
            made->getArguments()->setObjectForKey(value, text(key));
        return made;
    };
    const Raised detected = raisedBy([&] {
        application->performAction(action("DetectSoundfile", { { "sourceSoundfile", text(tone) } }));
    });
    ASSERT_EQ(detected.reason, "");
    const Raised raised = raisedBy([&] {
        application->performAction(action("ProcessSoundfile",
            { { "sourceSoundfile", text(tone) }, { "destinationSoundfile", text(folders.pathOf("out/blocked.wav")) },
                { "soundFileFormat", text("AIFF") }, { "skipIfTargetExists", GNNumber::createWithBool(false) } }));
    });
    EXPECT_EQ(raised.name, "ScriptingException");
    EXPECT_EQ(raised.reason, "ProcessSoundfile: " + blocked + " cannot be written.");
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(application->getDocuments()->getCount(), 0);
}

// The soundbank catalogue is saved once a second while the program runs;
// a bank registered just before quitting is stored when the program ends,
// not lost with the next timer that never fires.
TEST_F(SVSonavireApplicationTest, ABankRegisteredJustBeforeQuittingIsInTheStoredCatalogue)
{
    TemporaryFolder folder;
    MelodyManagerFiles::writeBankInfo(folder / "content" / "Info.plist", "org.example.quitting", "Quitting Bank");
    const std::string bank = (folder / "Quitting.svl").string();
    GNArchivePacker::pack((folder / "content").string(), bank);
    launch();
    SVSoundbank* added = SVSoundbank::addSoundbankArchive(GNFilePath::createWithPosixPath(text(bank.c_str())));
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(SVSoundbank::isCatalogueChanged());
    GNOwned<GNNotification> notification = GNNotification::allocAndInit();
    notification->setName(text("GNApplicationWillTerminateNotification"));
    editor()->handleNotification(notification.get());
    EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
    std::vector<std::string> identifiers;
    GNList* stored = SVSoundbank::decodeCatalogueData(
        dynamic_cast<GNData*>(preferences->getObjectForKey(text("SVSoundbankPreferences"))));
    for (int32_t i = 0; stored && i < stored->getCount(); ++i)
        identifiers.push_back(static_cast<SVSoundbank*>(stored->getObjectAtIndex(i))->getIdentifier()->getUTF8String());
    EXPECT_EQ(identifiers, std::vector<std::string> { "org.example.quitting" });
    SVSoundbank::removeSoundbank(added);
    SVSoundbank::setCatalogueChanged(false);
}
