// The editor's application after its start-up on the headless display, with
// the fake audio driver and loop-back MIDI: the order of the steps and their
// progress, documents refused while it runs, XML files that are scripts,
// the version check, the main menu (golden), its first check marks from the
// preferences, the marker submenus, and the menu keys against the short
// cuts.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "GNAudio/GNAudioDevice.h"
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
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LaunchingProgress.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StartUpStepRecorder.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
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
};

class RecordingApplication : public StartUpStepRecorder<SVSonavireApplication> {
    GN_DECLARE_CLASS(RecordingApplication)
public:
    // The answer every alert gets.
    int32_t alertAnswer = 1;
    std::vector<Alert> alerts;
    // Steps in which a document was opened.
    std::vector<std::string> documentsOpenedDuring;

    int32_t showAlert(GNString* title, GNString* message, GNString*, GNString*, GNString*) override
    {
        alerts.push_back({ title ? title->getUTF8String() : "", message ? message->getUTF8String() : "" });
        return alertAnswer;
    }

    void setCurrentArrangementForTest(SVArrangement* arrangement) { _currentArrangement = arrangement; }

    int32_t maximumTrackCount = 999999;
    int32_t getMaximumTrackCount() const override { return maximumTrackCount; }

protected:
    void recordStartUp(const std::string& entry) override { record().push_back(entry); }
    // A document dropped on the program while it starts is not opened.
    void stepWillRun(const char* name) override
    {
        if (!offeredDocument().empty()
            && openDocumentAtPath(GNFilePath::createWithPosixPath(text(offeredDocument()))))
            documentsOpenedDuring.push_back(name);
    }
};

GN_DEFINE_CLASS(RecordingApplication, SVSonavireApplication) { }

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
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        GNMidiControllerDevice::setApplicationHooks({});
        GNAudioDevice::setAlertFunction(nullptr);
        SVAppearance::removeAllStyles();
        SVPreferences::discardSharedPreferences();
        SVArrangementFile::setMaximumTrackCount(999999);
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
    } moments[] = {
        // The info panel is the key window, and it can be closed.
        { "while the info panel shows", 0.05, true },
        // No window is left that Close could close.
        { "once the info panel is gone", 0.1, false },
    };
    double elapsed = 0;
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.what);
        clock.advance(moment.seconds - elapsed);
        elapsed = moment.seconds;
        dispatchPending();
        ASSERT_NE(application->getInfoPanelWindow(), nullptr);
        EXPECT_EQ(application->getInfoPanelWindow()->isVisible(), moment.panelShows);
        update(application->getMainMenu());
        EXPECT_EQ(close->isEnabled(), moment.panelShows);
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
    if (dynamic_cast<GNAudioDevicePrefCtrl*>(row))
        return "GNAudioDevicePrefCtrl";
    if (dynamic_cast<GNShortCutPrefCtrl*>(row))
        return "GNShortCutPrefCtrl";
    return "an untitled row";
}

} // namespace

TEST_F(SVSonavireApplicationTest, ThePreferencesPanelHoldsTheEditorsGroupsAndRowsInOrder)
{
    launch();
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    // "group | row title | key"; panes without a title of their own show
    // their class.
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
                + (label && label->getLength() > 0 ? label->getUTF8String() : paneName(row))
                + " | " + (key ? key->getUTF8String() : ""));
        }
    }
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
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(panel->getLabelWidth(), 170);
    EXPECT_EQ(panel->getWidth(), 450);
    EXPECT_TRUE(panel->isGroupHeightSizable(text("Short Cuts")));
    // A fresh store: the file cache of 10 seconds is the one offered and
    // stored.
    EXPECT_EQ(preferences->getIntForKey(text("SVAudioCacheDuration")), 10);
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
    EXPECT_EQ(popUps, 13);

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

// Until the arrangement windows exist, the File menu's save and revert items
// act on the arrangement document opened last: disabled without one, Save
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
    } withoutDocument[] = { { "GNSaveDocument", false }, { "GNSaveDocumentAs", false }, { "performRevert", false } };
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
    } untitled[] = { { "GNSaveDocument", true }, { "GNSaveDocumentAs", true }, { "performRevert", false } };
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
