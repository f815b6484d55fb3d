/*
 * Builds the program's menu bar, files its actions and preference rows, starts the audio,
 * soundbank and MIDI parts, and opens the tool windows on request. applicationWillFinishLaunching
 * drives the start-up and makes the menus first, because later steps append to them or read their
 * keys. Menu items name their action by a string; the class definition ties the program's own
 * names to methods, and validateAction keeps those enabled. Menu items and window controllers stay
 * in members until releaseObjects, which closes the windows before the base class cleans up. The
 * action pool and preferences panel outlive an application object, so registration there is
 * skipped when a previous one has done it.
 */
#include "Orvo/OVShellApplication.h"

#include "Orvo/OVApplication.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNBoolPrefCtrl.h"
#include "GNUserInterface/GNBugReportWindowController.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorPrefCtrl.h"
#include "GNUserInterface/GNFilePathPrefCtrl.h"
#include "GNUserInterface/GNFloatPrefCtrl.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsWindowController.h"
#include "Orvo/OVHelpWindowController.h"
#include "Orvo/OVPeopleWindowController.h"
#include "Orvo/OVTextDocument.h"

#include <algorithm>
#include <initializer_list>

// Ties action names to methods. The same strings appear in createMainMenu, registerActions and
// validateAction, so a renamed or new action has to be changed in each of these places; the
// compiler does not notice a mismatch.
GN_DEFINE_CLASS(OVShellApplication, GNApplication)
{
    declaration.method("OVShowControlsWindow", &OVShellApplication::showControlsWindow)
        .method("OVShowPeopleWindow", &OVShellApplication::showPeopleWindow);
    declaration.method("OVShowAlert", &OVShellApplication::showAlert)
        .method("OVCheckForUpdate", &OVShellApplication::checkForUpdateFromMenu);
    declaration.method("OVShowHelp", &OVShellApplication::showHelpWindow);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}


// The info panel goes once the start-up is over. The timer does not hold
// the application: it asks the one there is when it fires.
void hideInfoPanelAfterStart(void*)
{
    // The lookup can give null when the application has gone before the timer fires; then nothing
    // happens. Hiding goes through a named action, the same way a menu item would ask for it.
    if (GNApplication* application = GNApplication::getApplication())
        application->performAction(GNAction::createWithName(str("GNHideInfoPanel")));
}

// The start-up's steps in the info panel, which shows while the program
// starts.
void reportLaunching(const char* message, float progress)
{
    // Each value stands before its key. The message is translated here, so callers pass the
    // untranslated text; progress is a fraction, from 0.1 to 0.9 in the start-up below.
    GNDictionary* info = GNDictionary::createWithObjectsAndKeys(GNGetLocalizedString(message, "Application"),
        str("message"), GNNumber::createWithFloat(progress), str("progress"));
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"),
        GNApplication::getApplication(), info, GNPostNow, 0);
}


} // namespace


void OVShellApplication::initObject()
{
    GNApplication::initObject();
    // The version information lies on the maker's server.
    _infoDictionary = GNDictionary::createWithObjectsAndKeys(str("TesselInstrument"), str("GNTitleInfo"),
        str("1.5.1.2"), str("GNVersionInfo"), str("Fernquist"), str("GNVendorInfo"),
        str("Tessel Instrument\nA phrase instrument: each key of a MIDI keyboard plays a recorded phrase, "
            "in time and in the key played.\n\nFernquist"),
        str("GNInfoPanelInfo"), str("https://updates.fernquist.example/TesselInstrument/version.plist"),
        str("GNVersionInfoURL"));
}

// The window controllers are made on demand, so each may be null here. Closing comes before
// dropping the reference, since afterwards there is no pointer left to close the window with.
void OVShellApplication::releaseObjects()
{
    // The Controls window closes with the application: its controls retain
    // their target, the controller, and closing lets the window, its views
    // and the controller go (an open window would stay listed as open).
    if (_controlsController)
        _controlsController->close();
    _controlsController.reset();
    if (_peopleController)
        _peopleController->close();
    _peopleController.reset();
    // Stops a timer that is still pending when the program ends within the first moments after the
    // start.
    if (_hideInfoPanelTimer)
        _hideInfoPanelTimer->invalidate();
    _hideInfoPanelTimer.reset();
    _helpMenu.reset();
    if (_helpController)
        _helpController->close();
    _helpController.reset();
    _windowListItem.reset();
    _openRecentItem.reset();
    _undoItem.reset();
    _redoItem.reset();
    _undoHistoryItem.reset();
    _infoDictionary.reset();
    // The base class comes last, so the windows above still close while the application's own
    // objects exist.
    GNApplication::releaseObjects();
}

void OVShellApplication::registerClasses()
{
    GNApplication::registerClasses();
    // Before the preferences are read: they may hold detection parameter
    // sets, and the detection of sound files asks them for the chosen one.
    SVPreferences::installDetectionHooks();
    GNCharacterFormat::setDefaultRenderingStyle(GNCharacterRenderingSystemDefault);
}

GNString* OVShellApplication::getCreatorTypeString()
{
    return str("????");
}

GNDictionary* OVShellApplication::getInfoDictionary()
{
    return _infoDictionary;
}

// Runs after the base class's idle work. Both updates are static calls that find their waiting
// objects themselves, so nothing has to be handed over here.
void OVShellApplication::idle()
{
    GNApplication::idle();
    SVWaveSegment::updateWaitingSegments();
    // Then the melodies whose MIDI events went stale start their rebuild.
    SVMelody::requestWaitingMidiEventUpdates();
}

// Gives null when the entry is missing or is not a string, because the cast then yields null. The
// dictionary itself is not checked, so this may be called only between initObject and
// releaseObjects.
GNURL* OVShellApplication::getVersionInfoURL()
{
    auto* address = dynamic_cast<GNString*>(_infoDictionary->getObjectForKey(str("GNVersionInfoURL")));
    return address ? GNURL::createWithString(address) : nullptr;
}

// Adapts the inherited check to the signature that an action method needs; the action itself is
// not read.
void OVShellApplication::checkForUpdateFromMenu(GNAction*)
{
    checkForUpdate();
}

// The order of the steps matters: the menus must exist before the help entry is appended and
// before the shortcuts are taken from them. The audio, soundbank and MIDI hooks are installed
// before the Controls window opens.
void OVShellApplication::applicationWillFinishLaunching()
{
    GNApplication::applicationWillFinishLaunching();
    // The info panel shows the start-up's steps and goes when they are done.
    showInfoPanel();
    createMainMenu();
    installHelpPages();
    registerActions();
    registerPreferences();
    // Each report goes out before its step, so the figure tells where the start-up has got to, not
    // what the named step has finished: 0.5 shows while the soundbanks are being set up.
    reportLaunching("Checking Hardware", 0.1f);
    OVApplication::installAudioHooks();
    reportLaunching("Loading Soundbanks", 0.5f);
    OVApplication::installModelHooks();
    reportLaunching("Setting up MIDI", 0.7f);
    OVApplication::installMidiDevices();
    reportLaunching("Setting up application", 0.9f);
    // Called directly rather than through the menu; the null action is fine because the method
    // ignores it.
    showControlsWindow(nullptr);
    // Fires once after a tenth of a second and does not repeat. The timer is kept so that
    // releaseObjects can cancel it.
    _hideInfoPanelTimer = GNTimer::scheduledTimerWithFunction(&hideInfoPanelAfterStart, nullptr, 0.1, false);
    // A report without a message ends the progress display.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"), this,
        GNDictionary::create(), GNPostNow, 0);
}

// Fills the application's existing menu bar and keeps the items that the getters further down
// return. Those getters give null until this has run.
void OVShellApplication::createMainMenu()
{
    GNMenu* menuBar = getMainMenu();
    // Adds a title without an action and hangs an empty menu under it. The new item is fetched as
    // the last one, so nothing may be added to the bar between the two calls.
    auto addMenu = [menuBar](const char* title) {
        menuBar->addItemWithTitle(str(title), nullptr, nullptr, nullptr);
        GNMenu* menu = GNMenu::create();
        menuBar->getLastItem()->setSubmenu(menu);
        return menu;
    };
    GNMenu* file = addMenu("File");
    file->addItemWithTitleAndKeyEquivalent(str("Open..."), str("GNOpenDocument"), str("Command-o"));
    // The recently opened files: the application fills the submenu.
    file->addItemWithTitle(str("Open Recent"), nullptr, nullptr, nullptr);
    // getLastItem has to follow its own add call directly; an entry inserted in between would be
    // remembered as the recent files item instead. The same holds for the undo, redo, history and
    // window list items.
    _openRecentItem = file->getLastItem();
    file->addItemWithTitleAndKeyEquivalent(str("Save"), str("GNSaveDocument"), str("Command-s"));
    file->addItemWithTitleAndKeyEquivalent(str("Save As..."), str("GNSaveDocumentAs"), str("Command-Shift-s"));
    // A null key equivalent leaves the entry without a key in the menu.
    file->addItemWithTitleAndKeyEquivalent(str("Preferences..."), str("GNOpenPreferencesPanel"), nullptr);
    file->addItemWithTitleAndKeyEquivalent(str("Quit"), str("GNTerminateApplication"), str("Command-q"));
    // The edit actions are greyed until a window's responders take them.
    GNMenu* edit = addMenu("Edit");
    edit->addItemWithTitleAndKeyEquivalent(str("Undo"), str("GNUndo"), str("Command-z"));
    _undoItem = edit->getLastItem();
    edit->addItemWithTitleAndKeyEquivalent(str("Redo"), str("GNRedo"), str("Command-y"));
    _redoItem = edit->getLastItem();
    // The steps to undo or redo at once: the application fills the submenu.
    edit->addItemWithTitle(str("Undo History"), nullptr, nullptr, nullptr);
    _undoHistoryItem = edit->getLastItem();
    // This item gets its empty submenu here, whereas "Open Recent" above is left without one.
    _undoHistoryItem->setSubmenu(GNMenu::create());
    edit->addSeparatorItem();
    edit->addItemWithTitleAndKeyEquivalent(str("Cut"), str("GNCut"), str("Command-x"));
    edit->addItemWithTitleAndKeyEquivalent(str("Copy"), str("GNCopy"), str("Command-c"));
    edit->addItemWithTitleAndKeyEquivalent(str("Paste"), str("GNPaste"), str("Command-v"));
    edit->addItemWithTitleAndKeyEquivalent(str("Select All"), str("GNSelectAll"), str("Command-a"));
    // Bug reports: new (describing this machine) and saved ones.
    menuBar->addItem(GNBugReportWindowController::createReportMenu());
    // The open files' windows are listed after the separator.
    GNMenu* window = addMenu("Window");
    window->addItemWithTitleAndKeyEquivalent(str("Close Window"), str("GNCloseDocumentWindow"), str("Command-w"));
    window->addItemWithTitleAndKeyEquivalent(str("Controls"), str("OVShowControlsWindow"), nullptr);
    window->addItemWithTitleAndKeyEquivalent(str("Alert"), str("OVShowAlert"), nullptr);
    window->addItemWithTitleAndKeyEquivalent(str("People"), str("OVShowPeopleWindow"), nullptr);
    window->addSeparatorItem();
    // The separator itself is the marker that getWindowListMenuItem returns. Fixed entries of this
    // menu therefore belong above it.
    _windowListItem = window->getLastItem();
    // The about box, and the check for a newer version.
    _helpMenu = addMenu("Help");
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("About"), str("GNShowInfoPanel"), nullptr);
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("Check for Updates..."), str("OVCheckForUpdate"), nullptr);
}

// Must follow createMainMenu, which sets the Help menu this appends to. The entry therefore comes
// third, after "About" and the update check, and it is added even when no help folder is found;
// the folder list is then null.
void OVShellApplication::installHelpPages()
{
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("Help Pages"), str("OVShowHelp"), nullptr);
    GNFilePath* folder = OVHelpWindowController::getHelpFolder();
    GNHtmlView::setHelpFolders(folder ? GNList::createWithObjects(folder) : nullptr);
}

void OVShellApplication::registerActions()
{
    // Two parts with different lifetimes follow: filing the actions happens once per process,
    // while the shortcut handling at the end runs for each application.
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The pool lives for the process; a second application of the same
    // process (tests make several) finds the actions filed.
    if (!pool->getGroupWithIdentifier(str("FileActionGroup"))) {
        struct Registration {
            const char* action;
            const char* title;
            const char* shortCut;  // null: not offered for key binding
        };
        // Adds one group and then its actions. The register call names no group, so the group has
        // to be added first and its actions must follow before the next group. Titles are
        // translated here, so the tables below hold the untranslated text.
        auto file = [pool](const char* identifier, const char* title, std::initializer_list<Registration> actions) {
            pool->addGroup(str(identifier), GNGetLocalizedString(title, "Application"), nullptr);
            for (const Registration& r : actions)
                pool->registerActionWithShortCut(str(r.action), GNGetLocalizedString(r.title, "Application"),
                    r.shortCut ? str(r.shortCut) : nullptr);
        };
        file("FileActionGroup", "File",
            { { "GNOpenDocument", "Open...", "Command-O" }, { "GNSaveDocument", "Save", "Command-S" },
                { "GNSaveDocumentAs", "Save As...", "Command-Shift-S" },
                { "GNOpenPreferencesPanel", "Preferences...", "" },
                { "GNTerminateApplication", "Quit", "Command-Q" } });
        file("EditActionGroup", "Edit",
            { { "GNUndo", "Undo", "Command-Z" }, { "GNRedo", "Redo", "Command-Y" }, { "GNCut", "Cut", "Command-X" },
                { "GNCopy", "Copy", "Command-C" }, { "GNPaste", "Paste", "Command-V" },
                { "GNSelectAll", "Select All", "Command-A" } });
        // Offered for key binding without a key of their own.
        file("WindowActionGroup", "Window",
            { { "GNCloseDocumentWindow", "Close Window", "Command-W" }, { "OVShowControlsWindow", "Controls", "" },
                { "OVShowPeopleWindow", "People", "" }, { "OVShowAlert", "Alert", "" } });
        file("HelpActionGroup", "Help",
            { { "GNShowInfoPanel", "About", "" }, { "OVCheckForUpdate", "Check for Updates...", "" },
                { "OVShowHelp", "Help Pages", "" } });
    }
    // Outside the check above on purpose: a second application has a new menu bar that needs its
    // keys even though the pool is already filled. Defaults are gathered from the pool and then
    // from the menu, and only after that are they written back to the menu items.
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    handler->addDefaultShortCutsFromActionPool();
    handler->addDefaultShortCutsFromMenu(getMainMenu());
    handler->updateMenuKeyEquivalents(getMainMenu());
}

// The type is made on the first call and kept in a function static, so later calls return the same
// object and the type is not created twice in one process.
GNFileType* OVShellApplication::getShortCutFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("Tessel Short Cuts", "com.quintara.tessel.shortcuts", { "tsls" });
    return type;
}

void OVShellApplication::registerPreferences()
{
    // The short-cut page reads and writes the program's own short-cut files.
    GNShortCutPrefCtrl::setShortCutFileType(getShortCutFileType());
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    // The panel lives for the process; a second application of the same
    // process (tests make several) finds the rows registered.
    GNString* general = GNGetLocalizedString("General", "Preferences");
    // Groups are found by their translated title, so the lookup and the add calls must use the
    // same translated string. Once this group exists, the rest of the method is skipped; the file
    // type above is set again each time.
    if (panel->getControllersOfGroup(general))
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Writes a value only when the key has none, so a choice made earlier survives: with 6 stored
    // under "OVShellOctave", the default 4 is not used. Changing a default here likewise has no
    // effect where a value is already stored.
    auto storeDefault = [preferences](const char* key, GNObject* value) {
        if (!preferences->getObjectForKey(str(key)))
            preferences->setObjectForKey(value, str(key));
    };
    // The row's title is translated here, but the group is not: callers pass the group already
    // translated. The key is what links the row to the stored preference, so it must equal the one
    // given to storeDefault.
    auto add = [panel](GNString* group, GNPreferenceController* row, const char* title, const char* key) {
        row->setTitle(GNGetLocalizedString(title, "Preferences"));
        row->setKey(str(key));
        panel->addControllerToGroup(group, row);
    };

    // The application reads the switch at its next start.
    add(general, GNBoolPrefCtrl::create(), "Write a log file", "GNLoggingEnabled");

    storeDefault("OVShellOctave", GNNumber::createWithInt(4));
    GNPopUpPrefCtrl* octave = GNPopUpPrefCtrl::create();
    GNList* octaves = GNList::create();
    // Offers five choices, 2, 3, 4, 5 and 6. The formatter's limits below repeat this range, so a
    // wider choice needs both changed, and the default of 4 has to stay inside it.
    for (int32_t number = 2; number <= 6; ++number)
        octaves->addObject(GNNumber::createWithInt(number));
    octave->setValues(octaves);
    GNNumberFormatter* octaveText = GNNumberFormatter::create();
    octaveText->setMinValue(2);
    octaveText->setMaxValue(6);
    octave->setFormatter(octaveText);
    add(general, octave, "Lowest octave:", "OVShellOctave");

    // Without file types the row chooses a folder.
    add(general, GNFilePathPrefCtrl::create(), "Takes folder:", "OVShellTakesFolder");

    // The components run from 0 to 1 and the last one is the opacity, so the default is an opaque
    // blue.
    storeDefault("OVShellHighlightColor", GNColor::getColorWithRGBA(0.2f, 0.45f, 0.8f, 1));
    add(general, GNColorPrefCtrl::create(), "Highlight:", "OVShellHighlightColor");

    // The default of -6 has to lie within the limits set below, -48 to 12.
    storeDefault("OVShellLevel", GNNumber::createWithFloat(-6));
    GNFloatPrefCtrl* level = GNFloatPrefCtrl::create();
    GNNumberFormatter* decibels = GNNumberFormatter::create();
    decibels->setMinValue(-48);
    decibels->setMaxValue(12);
    decibels->setPrecision(1);
    decibels->setUnit(str("dB"));
    level->setFormatter(decibels);
    level->setHasTextField(true);
    add(general, level, "Level:", "OVShellLevel");

    // The height-sizable short-cut page; "Expert" stays last.
    GNString* shortCuts = GNGetLocalizedString("Short Cuts", "Preferences");
    // Added directly instead of through the helper, because this page gets no title and no
    // preference key here. The group must have its controller before it is made height-sizable in
    // the next step.
    panel->addControllerToGroup(shortCuts, GNShortCutPrefCtrl::create());
    panel->setGroupIsHeightSizable(shortCuts, true);

    // The audio device page: JACK or ALSA, the rate and the buffer size.
    panel->addControllerToGroup(GNGetLocalizedString("Hardware", "Preferences"), GNAudioDevicePrefCtrl::create());

    // This call has to remain at the end of the method for the group to be added last.
    add(GNGetLocalizedString("Expert", "Preferences"), GNBoolPrefCtrl::create(), "Offer the scripting menu",
        "GNScriptingEnabled");
}

// Like the other menu item getters, hands out the item remembered by createMainMenu; it is null
// before that and after releaseObjects.
GNMenuItem* OVShellApplication::getUndoMenuItem()
{
    return _undoItem;
}

GNMenuItem* OVShellApplication::getRedoMenuItem()
{
    return _redoItem;
}

GNMenuItem* OVShellApplication::getUndoHistoryMenuItem()
{
    return _undoHistoryItem;
}

// Also called once at the start-up with a null action, so the parameter must not be used without a
// check.
void OVShellApplication::showControlsWindow(GNAction*)
{
    // A window that is only hidden comes back as it was; a closed one
    // (its controller closed and without a window) is made anew.
    if (_controlsController && _controlsController->getWindow()) {
        _controlsController->showWindow();
        return;
    }
    // Assigning the new controller drops the reference to a closed one, so at most one is held at
    // a time.
    _controlsController = OVControlsWindowController::createAndShow();
}

// Follows the same reuse rule as the Controls window, but nothing opens it at the start-up; the
// first request makes it.
void OVShellApplication::showPeopleWindow(GNAction*)
{
    if (_peopleController && _peopleController->getWindow()) {
        _peopleController->showWindow();
        return;
    }
    _peopleController = OVPeopleWindowController::createAndShow();
}

// Reuses a window that still exists and otherwise makes a new controller, which replaces a closed
// one. The menu entry for this is added by installHelpPages, not with the others.
void OVShellApplication::showHelpWindow(GNAction*)
{
    if (_helpController && _helpController->getWindow()) {
        _helpController->showWindow();
        return;
    }
    _helpController = OVHelpWindowController::createAndShow();
}

void OVShellApplication::showAlert(GNAction*)
{
    int32_t answer = runAlertPanel(str("Alert"), str("An alert of the program, with three buttons."), str("OK"),
        str("Cancel"), str("Details"));
    // The answer is only written to the log; none of the three buttons changes anything in the
    // program.
    GNLog("Alert answered %d", answer);
}

// The program's five own actions are available at any time, whatever window is in front. Other
// names, and a null name, go to the base class, which decides for the standard actions such as
// saving. A new action of this class needs its name added here too.
bool OVShellApplication::validateAction(GNString* actionName)
{
    if (actionName
        && (actionName->isEqualToCString("OVShowControlsWindow") || actionName->isEqualToCString("OVShowAlert")
            || actionName->isEqualToCString("OVShowPeopleWindow") || actionName->isEqualToCString("OVCheckForUpdate")
            || actionName->isEqualToCString("OVShowHelp")))
        return true;
    return GNApplication::validateAction(actionName);
}

GNMenuItem* OVShellApplication::getWindowListMenuItem()
{
    return _windowListItem;
}

// Each call makes a new text document and returns it; it is neither shown nor remembered here.
GNDocument* OVShellApplication::createNewDocument()
{
    return OVTextDocument::create();
}

bool OVShellApplication::openDocumentAtPath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    // The base class does the opening. On failure the result is passed on without a log line, so
    // the log lists only files that did open.
    if (!GNApplication::openDocumentAtPath(path))
        return false;
    GNString* posix = path->getPosixPath();
    // A path without a POSIX form is logged as empty text. The conversion stays inside the call so
    // that a temporary string would live until the message is written; a pointer saved beforehand
    // could dangle.
    GNLog("Opened %s", posix ? posix->getUTF8String().c_str() : "");
    return true;
}

GNMenuItem* OVShellApplication::getOpenRecentMenuItem()
{
    return _openRecentItem;
}
