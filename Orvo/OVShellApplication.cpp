#include "Orvo/OVShellApplication.h"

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

// The sound files' repeating timers (background writing, the file cache's
// filling, the file player's notifications) are timers of the
// user-interface thread; the sound file retains the answer.
GNObject* startSoundFileTimer(GNSoundFile::TimerFunction function, void* argument, double interval)
{
    return GNTimer::scheduledTimerWithFunction(function, argument, interval, true);
}

void stopSoundFileTimer(GNObject* timer)
{
    if (auto* running = dynamic_cast<GNTimer*>(timer))
        running->invalidate();
}

int32_t showDeviceAlert(GNString* title, GNString* message, GNString* button1, GNString* button2, GNString* button3)
{
    return GNApplication::runAlertPanel(title, message ? message : str(""), button1, button2, button3);
}

// The buttons of each question of the source-wave pool, in the order whose
// index the pool expects back.
int32_t showPoolAlert(SVSourceWavePool::Question question, GNString* title, GNString* message)
{
    const char* buttons[5][3] = {
        { "Redetect Sound File", "Don't Open", nullptr },
        { "Use Custom Parameters", "Reset to Automatic Detection", nullptr },
        { "Cancel", "Drop notes", nullptr },
        { "Choose Sound File", "Cancel", "Drop notes" },
        { "Try to Open SVD", "Cancel", nullptr },
    };
    const auto& row = buttons[question];
    const int32_t answer = GNApplication::runAlertPanel(title, message, str(row[0]), str(row[1]),
        row[2] ? str(row[2]) : nullptr);
    return answer < 0 ? 1 : answer;
}

// The notices of the arrangement and the tone-scale reader have one button.
void showArrangementAlert(GNString* title, GNString* message)
{
    GNApplication::runAlertPanel(title, message, GNGetLocalizedString("OK"), nullptr, nullptr);
}

// A soundbank that cannot be loaded is announced under the application's
// title.
void showSoundbankAlert(GNString* message, GNString* buttonTitle)
{
    GNApplication* application = GNApplication::getApplication();
    GNApplication::runAlertPanel(application ? application->getTitle() : nullptr, message, buttonTitle, nullptr,
        nullptr);
}

// Building a soundbank archive from a folder asks under the application's
// title, then for the archive's path.
int32_t showCatalogueAlert(GNString* message, GNString* button1, GNString* button2)
{
    GNApplication* application = GNApplication::getApplication();
    const int32_t answer = GNApplication::runAlertPanel(application ? application->getTitle() : nullptr, message,
        button1, button2, nullptr);
    return answer < 0 ? 1 : answer;
}

// The arrangement file's and the import's questions: up to three buttons,
// closing the panel answers the last.
int32_t showArrangementFileAlert(GNString* title, GNString* message, GNList* buttons)
{
    auto button = [&](int32_t index) {
        return buttons && index < buttons->getCount() ? static_cast<GNString*>(buttons->getObjectAtIndex(index))
                                                      : nullptr;
    };
    const int32_t answer = GNApplication::runAlertPanel(title, message ? message : str(""), button(0), button(1),
        button(2));
    return answer < 0 && buttons && buttons->getCount() > 0 ? buttons->getCount() - 1 : answer;
}

// The import of a sound file shows in the shared progress panel.
void showImportProgress(bool open, GNString* title, GNString* message)
{
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    if (!open) {
        if (panel->isVisible() && !panel->isClosing())
            panel->endProgress(0);
        return;
    }
    panel->setShowsCancelButton(false);
    panel->setTitle(title);
    panel->setMessage(message);
    panel->beginProgress();
}

// The outside decoder's progress: its message, the bar, no cancel button.
void beginDecoding(GNString* title, GNString* message)
{
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    panel->setShowsCancelButton(false);
    panel->setTitle(title);
    panel->setMessage(message);
    panel->setProgress(0);
    panel->beginProgress();
}

void showDecodingProgress(float value)
{
    GNProgressPanel::getSharedProgressPanel()->setProgress(value);
}

void endDecoding()
{
    GNProgressPanel::getSharedProgressPanel()->endProgress(0);
}

// The SVD files read while an operation shows its progress.
void showReadingMessage(GNString* message)
{
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    if (panel->isVisible())
        panel->setMessage(message);
}

// The info panel goes once the start-up is over. The timer does not hold
// the application: it asks the one there is when it fires.
void hideInfoPanelAfterStart(void*)
{
    if (GNApplication* application = GNApplication::getApplication())
        application->performAction(GNAction::createWithName(str("GNHideInfoPanel")));
}

// The start-up's steps in the info panel, which shows while the program
// starts.
void reportLaunching(const char* message, float progress)
{
    GNDictionary* info = GNDictionary::createWithObjectsAndKeys(GNGetLocalizedString(message, "Application"),
        str("message"), GNNumber::createWithFloat(progress), str("progress"));
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"),
        GNApplication::getApplication(), info, GNPostNow, 0);
}

// FIXME: the region panel (GNSoundFileRegionPanel) lets the user choose a
// region of a file with a region list once it is built; until then the
// entire file opens.
bool openEntireFile(GNFilePath*, SVArrangement::ImportRegion*)
{
    return true;
}

// Importing stops the transport as reading a document does.
bool stopPlaybackForImport()
{
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager(); manager && manager->isPlaying())
        manager->stopPlaying();
    return true;
}

GNFilePath* chooseSoundbankPath(GNFileType* fileType)
{
    GNList* types = GNList::create();
    types->addObject(fileType);
    return GNApplication::runSavePanel(nullptr, types);
}

void saveSoundbankCatalogue(void*)
{
    SVSoundbank::saveCatalogueIfChanged();
}

// What plug-ins are told of the host: the application's info dictionary.
GNString* applicationInfo(const char* key)
{
    GNApplication* application = GNApplication::getApplication();
    GNDictionary* info = application ? application->getInfoDictionary() : nullptr;
    return info ? dynamic_cast<GNString*>(info->getObjectForKey(str(key))) : nullptr;
}

// A plug-in scan's messages become the start-up display's message; the
// scan itself shows in the shared progress panel.
class StartupScanProgress : public GNAudioPlugInScanProgress {
public:
    bool isPanelVisible() override { return GNProgressPanel::getSharedProgressPanel()->isVisible(); }
    void openPanel(bool showsCancel) override
    {
        GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
        panel->setShowsCancelButton(showsCancel);
        panel->setProgress(0);
        panel->beginProgress();
    }
    void closePanel() override { GNProgressPanel::getSharedProgressPanel()->endProgress(0); }
    // Off the screen at once, the operation over.
    void hidePanel() override
    {
        GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
        if (panel->getWindow())
            panel->close();
    }
    void showMessage(GNString* message) override { GNProgressPanel::getSharedProgressPanel()->setMessage(message); }
    void setProgress(double fraction) override
    {
        GNProgressPanel::getSharedProgressPanel()->setProgress(static_cast<float>(fraction));
    }
    bool isCancelRequested() override { return GNProgressPanel::getSharedProgressPanel()->wasCancelled(); }

    void showStartupMessage(GNString* message) override
    {
        GNApplication* application = GNApplication::getApplication();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        if (!application || !center)
            return;
        GNDictionary* info = message ? GNDictionary::createWithObjectsAndKeys(message, str("message"))
                                     : GNDictionary::create();
        center->postNotification(str("GNApplicationLaunchingNotification"), application, info, GNPostNow, 0);
    }
};

// A control surface's action travels the main window's responder chain as
// a menu command does; without a main window the application takes it when
// it validates it.
void performControllerAction(GNString* name, GNDictionary* arguments)
{
    GNApplication* application = GNApplication::getApplication();
    if (!application || !name)
        return;
    GNAction* action = GNAction::createWithName(name);
    if (arguments)
        action->getArguments()->addEntriesFromDictionary(arguments);
    GNWindow* window = application->getMainWindow();
    if (GNRootView* root = window ? window->getRootView() : nullptr) {
        root->performActionForFirstResponder(action);
        return;
    }
    if (application->validateAction(name))
        application->performAction(action);
    else
        GNLog("Action %s not handled", name->getCString());
}

// The action pool knows which actions act on the key's release too.
bool isKeyReleaseSensitive(GNString* name)
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    return pool && name && pool->isKeyReleaseSensitiveAction(name);
}

// FIXME: the mixer window's controller gives the mixer it shows once the
// mixer window exists; the shell shows none.
GNAudioMixer* getShownMixer()
{
    return nullptr;
}

// The notes record of copy and paste lives on the general pasteboard, as
// bytes under its own type: another program may offer that type, and the
// model reads such bytes only into a notes record.
GNData* notesRecordData()
{
    return GNPasteboard::getGeneralPasteboard()->getData(SVNotesPasteboard::getPboardType());
}

void setNotesRecordData(GNData* data)
{
    GNPasteboard::getGeneralPasteboard()->setData(data, SVNotesPasteboard::getPboardType(), 0);
}

void clearNotesRecord()
{
    GNPasteboard::getGeneralPasteboard()->clearContents();
}

bool isNotesRecordPresent()
{
    return GNPasteboard::getGeneralPasteboard()->getAvailableTypeFromList(
               GNList::createWithObjects(SVNotesPasteboard::getPboardType()))
        != nullptr;
}

constexpr SVNotesPasteboard::Hook kGeneralPasteboardNotes = { &notesRecordData, &setNotesRecordData,
    &clearNotesRecord, &isNotesRecordPresent };

} // namespace

void OVShellApplication::installMidiDevices()
{
    GNMidiControllerDeviceHooks hooks;
    hooks.performAction = &performControllerAction;
    hooks.isKeyReleaseSensitiveAction = &isKeyReleaseSensitive;
    hooks.getShownMixer = &getShownMixer;
    GNMidiControllerDevice::setApplicationHooks(hooks);
    // The user's devices from the preferences; the enabled ones connect to
    // their ports.
    GNMidiDevice::setDevicesActive(true);
    GNMidiDevice::loadDevices();
}

void OVShellApplication::installModelHooks()
{
    SVSourceWavePool::setAlertFunction(&showPoolAlert);
    SVArrangement::setAlertFunction(&showArrangementAlert);
    RKToneScale::setAlertFunction(&showArrangementAlert);
    RKToneScale::registerFileTypes();
    OVSoundbank::setAlertFunction(&showSoundbankAlert);
    SVSoundbank::setAlertFunction(&showCatalogueAlert);
    SVSoundbank::setSavePanelFunction(&chooseSoundbankPath);
    // Importing sound files into an arrangement: its alerts and the tempo
    // question, its progress, the region choice and the transport's stop.
    SVArrangementFile::setAlertFunction(&showArrangementFileAlert);
    SVArrangement::ImportHooks importHooks;
    importHooks.progress = &showImportProgress;
    importHooks.chooseRegion = &openEntireFile;
    importHooks.stopPlayback = &stopPlaybackForImport;
    SVArrangement::setImportHooks(importHooks);
    SVNotesPasteboard::setHook(&kGeneralPasteboardNotes);
    SVSourceWavePool::setProgressMessageFunction(&showReadingMessage);
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    OVInstrument::installInstrumentSettings();
    // The soundbanks registered in an earlier run: their sound files are
    // found in their archives again.
    SVSoundbank::restoreCatalogue();
    // Saves the catalogue once a second when it changed, for the rest of
    // the process: the timer keeps itself while scheduled.
    static bool saving = false;
    if (!saving) {
        GNTimer::scheduledTimerWithFunction(&saveSoundbankCatalogue, nullptr, 1.0, true);
        saving = true;
    }
}

void OVShellApplication::installAudioHooks()
{
    // The sound files' repeating timers run on the application's timers, and
    // they read the shared preferences themselves.
    GNSoundFile::setTimerHooks(&startSoundFileTimer, &stopSoundFileTimer);
    GNSoundFile::ProgressHooks decoding;
    decoding.begin = &beginDecoding;
    decoding.setProgress = &showDecodingProgress;
    decoding.end = &endDecoding;
    GNSoundFile::setDecoderProgressHooks(decoding);
    GNAudioEngineHost::installAudioHooks(&showDeviceAlert);
    GNAudioVSTPlugIn::setInfoLookup(&applicationInfo);
    static StartupScanProgress scanProgress;
    GNAudioPlugInDescription::setScanProgress(&scanProgress);
}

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

void OVShellApplication::idle()
{
    GNApplication::idle();
    SVWaveSegment::updateWaitingSegments();
    // Then the melodies whose MIDI events went stale start their rebuild.
    SVMelody::requestWaitingMidiEventUpdates();
}

GNURL* OVShellApplication::getVersionInfoURL()
{
    auto* address = dynamic_cast<GNString*>(_infoDictionary->getObjectForKey(str("GNVersionInfoURL")));
    return address ? GNURL::createWithString(address) : nullptr;
}

void OVShellApplication::checkForUpdateFromMenu(GNAction*)
{
    checkForUpdate();
}

void OVShellApplication::applicationWillFinishLaunching()
{
    GNApplication::applicationWillFinishLaunching();
    // The info panel shows the start-up's steps and goes when they are done.
    showInfoPanel();
    createMainMenu();
    installHelpPages();
    registerActions();
    registerPreferences();
    reportLaunching("Checking Hardware", 0.1f);
    installAudioHooks();
    reportLaunching("Loading Soundbanks", 0.5f);
    installModelHooks();
    reportLaunching("Setting up MIDI", 0.7f);
    installMidiDevices();
    reportLaunching("Setting up application", 0.9f);
    showControlsWindow(nullptr);
    _hideInfoPanelTimer = GNTimer::scheduledTimerWithFunction(&hideInfoPanelAfterStart, nullptr, 0.1, false);
    // A report without a message ends the progress display.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"), this,
        GNDictionary::create(), GNPostNow, 0);
}

void OVShellApplication::createMainMenu()
{
    GNMenu* menuBar = getMainMenu();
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
    _openRecentItem = file->getLastItem();
    file->addItemWithTitleAndKeyEquivalent(str("Save"), str("GNSaveDocument"), str("Command-s"));
    file->addItemWithTitleAndKeyEquivalent(str("Save As..."), str("GNSaveDocumentAs"), str("Command-Shift-s"));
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
    _undoHistoryItem->setSubmenu(GNMenu::create());
    edit->addSeparatorItem();
    edit->addItemWithTitleAndKeyEquivalent(str("Cut"), str("GNCut"), str("Command-x"));
    edit->addItemWithTitleAndKeyEquivalent(str("Copy"), str("GNCopy"), str("Command-c"));
    edit->addItemWithTitleAndKeyEquivalent(str("Paste"), str("GNPaste"), str("Command-v"));
    edit->addItemWithTitleAndKeyEquivalent(str("Select All"), str("GNSelectAll"), str("Command-a"));
    // The open files' windows are listed after the separator.
    GNMenu* window = addMenu("Window");
    window->addItemWithTitleAndKeyEquivalent(str("Close Window"), str("GNCloseDocumentWindow"), str("Command-w"));
    window->addItemWithTitleAndKeyEquivalent(str("Controls"), str("OVShowControlsWindow"), nullptr);
    window->addItemWithTitleAndKeyEquivalent(str("Alert"), str("OVShowAlert"), nullptr);
    window->addItemWithTitleAndKeyEquivalent(str("People"), str("OVShowPeopleWindow"), nullptr);
    window->addSeparatorItem();
    _windowListItem = window->getLastItem();
    // The about box, and the check for a newer version.
    _helpMenu = addMenu("Help");
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("About"), str("GNShowInfoPanel"), nullptr);
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("Check for Updates..."), str("OVCheckForUpdate"), nullptr);
}

void OVShellApplication::installHelpPages()
{
    _helpMenu->addItemWithTitleAndKeyEquivalent(str("Help Pages"), str("OVShowHelp"), nullptr);
    GNFilePath* folder = OVHelpWindowController::getHelpFolder();
    GNHtmlView::setHelpFolders(folder ? GNList::createWithObjects(folder) : nullptr);
}

void OVShellApplication::registerActions()
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The pool lives for the process; a second application of the same
    // process (tests make several) finds the actions filed.
    if (!pool->getGroupWithIdentifier(str("FileActionGroup"))) {
        struct Registration {
            const char* action;
            const char* title;
            const char* shortCut;  // null: not offered for key binding
        };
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
    GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
    handler->addDefaultShortCutsFromActionPool();
    handler->addDefaultShortCutsFromMenu(getMainMenu());
    handler->updateMenuKeyEquivalents(getMainMenu());
}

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
    if (panel->getControllersOfGroup(general))
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto storeDefault = [preferences](const char* key, GNObject* value) {
        if (!preferences->getObjectForKey(str(key)))
            preferences->setObjectForKey(value, str(key));
    };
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

    storeDefault("OVShellHighlightColor", GNColor::getColorWithRGBA(0.2f, 0.45f, 0.8f, 1));
    add(general, GNColorPrefCtrl::create(), "Highlight:", "OVShellHighlightColor");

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
    panel->addControllerToGroup(shortCuts, GNShortCutPrefCtrl::create());
    panel->setGroupIsHeightSizable(shortCuts, true);

    // The audio device page: JACK or ALSA, the rate and the buffer size.
    panel->addControllerToGroup(GNGetLocalizedString("Hardware", "Preferences"), GNAudioDevicePrefCtrl::create());

    add(GNGetLocalizedString("Expert", "Preferences"), GNBoolPrefCtrl::create(), "Offer the scripting menu",
        "GNScriptingEnabled");
}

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

void OVShellApplication::showControlsWindow(GNAction*)
{
    // A window that is only hidden comes back as it was; a closed one
    // (its controller closed and without a window) is made anew.
    if (_controlsController && _controlsController->getWindow()) {
        _controlsController->showWindow();
        return;
    }
    _controlsController = OVControlsWindowController::createAndShow();
}

void OVShellApplication::showPeopleWindow(GNAction*)
{
    if (_peopleController && _peopleController->getWindow()) {
        _peopleController->showWindow();
        return;
    }
    _peopleController = OVPeopleWindowController::createAndShow();
}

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
    GNLog("Alert answered %d", answer);
}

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

GNDocument* OVShellApplication::createNewDocument()
{
    return OVTextDocument::create();
}

bool OVShellApplication::openDocumentAtPath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    if (!GNApplication::openDocumentAtPath(path))
        return false;
    GNString* posix = path->getPosixPath();
    GNLog("Opened %s", posix ? posix->getUTF8String().c_str() : "");
    return true;
}

GNMenuItem* OVShellApplication::getOpenRecentMenuItem()
{
    return _openRecentItem;
}
