/*
 * Runs the application from its ordered start-up, through the dispatch of menu actions, to the
 * release of what it shares. The start-up makes the preferences before the transport, hardware,
 * mixer, MIDI and menus, since these steps read what earlier ones set. Afterwards
 * setCurrentController does the central work: it moves the audio device, undo manager, transport
 * bar and mixer window to the arrangement of the front controller, or gives the device back to the
 * default mixer when there is none. The current arrangement is published atomically, because the
 * audio thread can see it as well.
 */
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "Common/UserInterface/SVAudioFolderPanel.h"
#include "Common/UserInterface/SVImportPanel.h"
#include "Common/UserInterface/SVSoundbankController.h"
#include "Common/UserInterface/SVGlobalEffectsController.h"
#include "Common/UserInterface/SVOnlineHelp.h"
#include "Common/UserInterface/SVPictureViewer.h"
#include "Common/UserInterface/SVReWireDevicesController.h"
#include "Common/UserInterface/SVSetupAssistant.h"
#include "Common/UserInterface/SVTransportBarController.h"

#include "Common/UserInterface/RKToneScaleController.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVAppearanceBlue.h"
#include "Common/UserInterface/SVAppearanceX.h"
#include "Common/UserInterface/SVArrangeHorizRulerView.h"
#include "Common/UserInterface/SVArrangeVertiRulerView.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVBeatPosFormatter.h"
#include "Common/UserInterface/SVCentFormatter.h"
#include "Common/UserInterface/SVDazuHorizRulerView.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/Model/SVArrangement.h"
#include "GNFoundation/GNUndoManager.h"
#include "Common/UserInterface/SVDeveloperWindows.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"
#include "Common/UserInterface/SVSecondsFormatter.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"
#include "Common/UserInterface/SVRemoteMixerCtrl.h"
#include "Common/UserInterface/SVSmpteFormatter.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/RKToneScale.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNAudio/UserInterface/GNSystemLoadPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNBetaChecklistDocument.h"
#include "GNUserInterface/GNBugReportDocument.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(SVSonavireApplication, GNApplication) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Installed by the transport bar at start-up; user-interface thread only.
SVSonavireApplication::ArrangementHook gTransportBarArrangementHook = nullptr;

// What the engine's notification handler answers, from any sender.
constexpr const char* kObservedNames[] = { "GNApplicationFinishedLaunchingNotification",
    "ArrangementClickStateDidChangeNotification", "GNAudioTimeManagerDidStopPlayingNotification",
    "CurrentMelodySelectionDidChangeNotification", "SVChangesMadeByRemoteControlNotification",
    "ArrangementPlayTempoDidChangeNotification", "ArrangementTimeScaleDidTempChangeNotification",
    "ArrangementTimeScaleDidChangeNotification", "GNApplicationWillTerminateNotification",
    "GNAudioDeviceBufferUnderrunNotification", "SVTimeMakerDidChangeNotification",
    "GNMidiPortDefaultConfigurationChangedNotification" };

// These are observed separately from the list above and earlier, in setupAudioHardware, so that
// what a device posts while it is found, loaded and started already reaches this object.
constexpr const char* kDeviceNotificationNames[] = { "GNAudioDeviceProcessingExceptionNotification",
    "GNDefaultAudioDeviceDidChangeNotification", "GNBridgeAudioDeviceVersionConflictNotification",
    "GNReWire2AudioDeviceVersionConflictNotification", "GNBridgeAudioDeviceNeedTrackNamesNotification" };

// The English table's corrections: key, then the text shown.
constexpr std::pair<const char*, const char*> kEnglishTranslations[] = {
    { "To use the SonavireBridge you have to set the this folder.",
        "To use the SonavireBridge you have to set this folder." },
    { "A buffer underun occured. Please increase the buffer size to avoid underruns.",
        "A buffer underrun occurred. Please increase the buffer size to avoid underruns." },
    { "SonavreBridge version conflict", "SonavireBridge version conflict" },
    { "SonavreReWireDevice version conflict", "SonavireReWireDevice version conflict" },
};

// The tracks of the mixer used while no arrangement is current.
constexpr int32_t kDefaultMixerTrackCount = 8;

// The version this program is; a newer one used last is announced.
constexpr const char* kVersion = "1.5";

// The info panel goes once the start-up is over. The timer does not hold
// the application: the application invalidates it when it goes, so that it
// never hides the panel of one made after it.
void hideInfoPanelAfterStart(void* application)
{
    // The pointer is the raw one given to the timer in applicationWillFinishLaunching. It is valid
    // only because releaseObjects invalidates the timer before the application goes.
    static_cast<SVSonavireApplication*>(application)->performAction(
        GNAction::createWithName(str("GNHideInfoPanel")));
}

// The numbers of a version text ("1.10.2"), up to the first character that
// is neither a digit nor a point.
std::vector<long> versionNumbers(const std::string& text)
{
    // "1.10.2" gives 1, 10 and 2. A text that doesn't start with a digit gives an empty list, and
    // a point without a digit after it ends the list: "1..2" gives just 1.
    std::vector<long> numbers;
    size_t position = 0;
    // The cast to unsigned char is needed because std::isdigit is undefined for negative values,
    // which bytes of non-ASCII text can have where char is signed.
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
        long number = 0;
        // Digits are taken in only while the number is below 100000000, so it stays at or below
        // 999999999 and fits a 32-bit long.
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
            // Saturates: a run of digits no long holds still compares above
            // every shorter one.
            if (number < 100000000L)
                number = number * 10 + (text[position] - '0');
            // The position advances for a dropped digit too, so that the whole run is consumed and
            // the loop ends.
            ++position;
        }
        numbers.push_back(number);
        if (position >= text.size() || text[position] != '.')
            break;
        ++position;
    }
    return numbers;
}

} // namespace

// Returns -1, 0 or 1 by the first pair of numbers that differs. "1.10" against "1.5" finds 1 equal
// to 1, then 10 above 5, and gives 1. A null text counts as an empty one.
int32_t SVCompareVersions(GNString* first, GNString* second)
{
    const std::vector<long> a = versionNumbers(first ? first->getUTF8String() : std::string());
    const std::vector<long> b = versionNumbers(second ? second->getUTF8String() : std::string());
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The shorter version is filled up with zeros, which makes "1.5" equal to "1.5.0" and an
        // empty text equal to "0".
        const long x = i < a.size() ? a[i] : 0;
        const long y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The static local makes the type on the first call and hands out the same object from then on, so
// registration and the document list share one type.
GNFileType* SVSonavireApplication::getArrangementFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("Sonavire Arrangement", "com.quintara.sonavire.arrangement", { "sar" }, { "SNAR" });
    return type;
}

GNFileType* SVSonavireApplication::getMelodyDefinitionFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("Sonavire Melody Definition",
        "com.quintara.sonavire.melodydefinition", { "svd" }, { "SNDF" });
    return type;
}

GNFileType* SVSonavireApplication::getKeyboardShortcutsFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("Sonavire Keyboard Shortcuts",
        "com.quintara.sonavire.keyboardshortcuts", { "shortcuts" }, { "SNKS" });
    return type;
}

GNString* SVSonavireApplication::getCreatorTypeString()
{
    return str("SNRV");
}

// Built on the first request and then kept in the member until releaseObjects resets it. Callers
// get a pointer the application still owns.
GNDictionary* SVSonavireApplication::getInfoDictionary()
{
    if (!_infoDictionary) {
        // The title names the preferences, the log and the instance channel:
        // "Sonavire" keeps them apart from the instrument's.
        _infoDictionary = GNDictionary::createWithObjectsAndKeys(str("Sonavire"), str("GNTitleInfo"),
            str("Quintara"), str("GNVendorInfo"), str("Copyright Quintara. All rights reserved."),
            str("GNCopyrightInfo"),
            GNString::createWithFormat("Version: %c.%c.%c.%c\nAn editor of the notes of recorded melodies and of "
                                       "arrangements made of them.\n\nCopyright Quintara. All rights reserved.",
                '1', '5', '1', '2'),
            str("GNInfoPanelInfo"));
    }
    return _infoDictionary;
}

// The caller gets the shared list itself, not a copy, so whatever it adds or removes stays for
// every later caller.
GNList* SVSonavireApplication::getDocumentFileTypes()
{
    // Built once and kept for the whole run.
    static GNList* types = GNList::allocAndInit().detach();
    // The count tells whether the list was filled before; without the test each call would append
    // the types once more.
    if (types->getCount() == 0) {
        types->addObject(getArrangementFileType());
        types->addObject(getHTMLFileType());
        types->addObject(getXMLFileType());
        types->addObjectsFromList(GNSoundFile::getSoundFileTypes());
    }
    return types;
}

// Runs ahead of the other start-up steps, because openDocumentAtPath and the panels can recognise
// a file only by a registered type. Types the application reads without opening them as documents
// are registered one by one and stay out of getDocumentFileTypes.
void SVSonavireApplication::registerFileTypes()
{
    GNFileType::registerFileTypes(getDocumentFileTypes());
    GNFileType::registerFileType(getMelodyDefinitionFileType());
    GNFileType::registerFileType(getTextFileType());
    GNFileType::registerFileType(GNMidiFileReader::getMidiFileType());
    GNFileType::registerFileTypes(GNGetImageFileTypes());
    GNFileType::registerFileType(getKeyboardShortcutsFileType());
    GNFileType::registerFileType(SVSoundbank::getFileType());
    RKToneScale::registerFileTypes();
    GNShortCutPrefCtrl::setShortCutFileType(getKeyboardShortcutsFileType());
    GNFileType::registerFileType(GNBetaChecklistDocument::getTemplateFileType());
    GNFileType::registerFileType(GNBetaChecklistDocument::getChecklistFileType());
    GNFileType::registerFileType(GNBugReportDocument::getBugReportFileType());
}

// The order of the steps matters. Preferences come before the steps that ask them, checkHardware
// switches host detection on before runSetupAssistant queries it, and the assistant may choose a
// default device before createDefaultMixer connects to one. An empty document comes late, when the
// menus, observers and mixer it relies on exist.
void SVSonavireApplication::applicationWillFinishLaunching()
{
    GNApplication::applicationWillFinishLaunching();
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->reserveCapacity(65536);
    registerFileTypes();
    startUp();
    createPreferences();
    // The model's questions, progress and catalogue, once the preferences
    // are there.
    installModelHooks();
    SVArrangementFile::setMaximumTrackCount(getMaximumTrackCount());
    SVBuildWindowTables();
    connectTimeManager();
    setupTransport();
    checkHardware();
    registerShortcutGroups();
    runSetupAssistant();
    loadAudioPlugins();
    createDefaultMixer();
    runStepsFromMidiOn();
    createEmptyDocumentOnStartup();
    showInitialOnlineHelp();
    // Fine dragging with Alt, the reset to the default with a click with
    // Command.
    GNSlider::setFineTuningModifierFlags(8);
    GNSlider::setResetModifierFlags(2);
    // The region files the sound-file region panel writes.
    GNSoundFileRegionPanel::setCopySuffix(GNString::createStaticWithConstCString(".sonv"));
    // The one-shot timer is made only when startUp showed the panel. Keeping it in the member lets
    // releaseObjects cancel it, and clearing the flag keeps a second timer from being made for the
    // same panel.
    if (_infoPanelShownAtStart) {
        _hideInfoPanelTimer = GNTimer::scheduledTimerWithFunction(&hideInfoPanelAfterStart, this, 0.1, false);
        _infoPanelShownAtStart = false;
    }
    // A report without a message ends the progress display.
    reportLaunching(nullptr, -1.0f);
    // Set last: until then openDocumentAtPath refuses every path, so no file opens into a
    // half-built application.
    _finishedLaunching = true;
}

// The second part of the start-up. The audio device is opened before the MIDI queue is made, and
// the representation types and menus are there before checkLastVersion may put up its question.
void SVSonavireApplication::runStepsFromMidiOn()
{
    setupMidi();
    // The user's MIDI devices and control surfaces, once the ports are known.
    installMidiDevices();
    setupAudioHardware();
    reportLaunching(GNGetLocalizedString("Setting up application", "Application"), 0.9f);
    registerAppearances();
    registerPreferencePanes();
    createMainMenu();
    registerRepresentationTypes();
    addObservers();
    createMidiQueue();
    checkLastVersion();
}

// Does nothing when the preference is off or when a document is already open. Otherwise it sets a
// flag around newDocument, which code making the document's windows can collect through
// takeOpensEditorFirst.
void SVSonavireApplication::createEmptyDocumentOnStartup()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences || !preferences->getBoolForKey(str("SVCreateEmptyDocumentOnStartup")))
        return;
    if (getDocuments() && getDocuments()->getCount() > 0)
        return;
    _opensEditorFirst = true;
    newDocument();
    // A document that made no windows leaves nothing for a later one.
    _opensEditorFirst = false;
}

// Reading the flag also clears it, so only the first caller after it was set gets true and later
// windows open in the usual way.
bool SVSonavireApplication::takeOpensEditorFirst()
{
    const bool opens = _opensEditorFirst;
    _opensEditorFirst = false;
    return opens;
}

GNDocument* SVSonavireApplication::createNewDocument()
{
    return SVArrangementDocument::create();
}

namespace {

// The document actions a window of the document would otherwise take
// (inserting tracks included: the document runs the insert-tracks panel).
bool isWindowlessDocumentAction(GNString* name)
{
    if (!name)
        return false;
    for (const char* action : { "GNSaveDocument", "GNSaveDocumentAs", "performRevert", "SVAddTrackAction" })
        if (name->isEqualToCString(action))
            return true;
    return false;
}

} // namespace

// Searches from the last document to the first, so the one at the end of the list wins. Without a
// document list the index starts at -1 and the loop doesn't run.
GNDocument* SVSonavireApplication::getWindowlessArrangementDocument()
{
    GNList* documents = getDocuments();
    for (int32_t i = documents ? documents->getCount() - 1 : -1; i >= 0; --i) {
        auto* document = dynamic_cast<SVArrangementDocument*>(documents->getObjectAtIndex(i));
        if (document && (!document->getWindowControllers() || document->getWindowControllers()->getCount() == 0))
            return document;
    }
    return nullptr;
}

// Picks the document an action applies to in three steps: the one of the current controller, then
// one that has no windows, then the last arrangement document in the list. Null means that no
// arrangement is open. performAction and validateAction both ask here, so that the document asked
// whether an action is possible is also the one that performs it.
GNDocument* SVSonavireApplication::getActionArrangementDocument()
{
    if (auto* controller = getCurrentController())
        if (auto* document = dynamic_cast<SVArrangementDocument*>(controller->getDocument()))
            return document;
    if (GNDocument* windowless = getWindowlessArrangementDocument())
        return windowless;
    GNList* documents = getDocuments();
    for (int32_t i = documents ? documents->getCount() - 1 : -1; i >= 0; --i)
        if (auto* document = dynamic_cast<SVArrangementDocument*>(documents->getObjectAtIndex(i)))
            return document;
    return nullptr;
}

namespace {

// The preferences group a show action opens, or null.
const char* preferencesGroupOfAction(GNString* name)
{
    // The result is the untranslated title, used as a look-up key by performAction. validateAction
    // only tests whether it is null.
    if (name && name->isEqualToCString("SVShowMidiPortsPreferencesAction"))
        return "MIDI Ports";
    if (name && name->isEqualToCString("SVShowMidiRemoteControlPreferencesAction"))
        return "MIDI Remote Control";
    if (name && name->isEqualToCString("SVShowDetectionPreferencesAction"))
        return "Detection";
    return nullptr;
}

bool isSystemLoadAction(GNString* name)
{
    return name && name->isEqualToCString("SVShowSystemLoadAction");
}

bool isShowMixerAction(GNString* name)
{
    return name && name->isEqualToCString("SVShowMixerAction");
}

bool isTempoEditingAction(GNString* name)
{
    return name && name->isEqualToCString("SVEnableTempoEditingByMovingBackgroundAction");
}

bool isShowTransportBarAction(GNString* name)
{
    return name && name->isEqualToCString("SVShowTransportBarAction");
}

bool isShowPlayOffsetsAction(GNString* name)
{
    return name && name->isEqualToCString("SVShowGlobalOffsetsPanelAction");
}

} // namespace

// Tries its own actions and helpers in turn; the first that takes the action ends the search, and
// what none of them takes goes to a document or the base class. A null action passes each test and
// reaches the base class. An action added here needs a matching answer in validateAction, or its
// menu item follows whatever the base class says.
void SVSonavireApplication::performAction(GNAction* action)
{
    if (const char* groupTitle = preferencesGroupOfAction(action ? action->getName() : nullptr)) {
        // The groups are titled from the table "Preferences" when they are
        // added: the same look-up finds them in any language.
        GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
        // The panel is brought up before a group is selected in it.
        panel->showPanel();
        panel->selectGroup(GNGetLocalizedString(groupTitle, "Preferences"));
        return;
    }
    if (action && isSystemLoadAction(action->getName())) {
        GNSystemLoadPanel::getSharedPanel()->show();
        return;
    }
    if (action && isTempoEditingAction(action->getName())) {
        // A toggle: the new state is the opposite of the view's present one, the same state that
        // updateVariableTempoEditingItem shows as the check mark. Without a view the flag passed
        // is true, but setBackgroundTempoEditing then returns without doing anything.
        SVDazuView* view = getCurrentDazuView();
        setBackgroundTempoEditing(!(view && view->forcesMusicalGrid()));
        return;
    }
    // These helpers return true when they have dealt with the action, and the search must then
    // stop so that it is not performed twice.
    if (performScriptingAction(action))
        return;
    if (performTransportAction(action))
        return;
    if (performFileExchangeAction(action))
        return;
    if (performHelpAction(action) || performEngineAction(action))
        return;
    // With no transport bar in use the test fails and the action goes on down the chain, just as
    // validateAction leaves its answer to the later tests.
    if (action && isShowTransportBarAction(action->getName()) && _hasTransportBar) {
        SVTransportBarController::getSharedInstance()->showBar();
        return;
    }
    if (action && isShowPlayOffsetsAction(action->getName())) {
        SVGlobalEffectsController::getSharedInstance()->showPanel();
        return;
    }
    if (action && isShowMixerAction(action->getName())) {
        GNAudioMixerController::getSharedController()->showMixerWindow();
        return;
    }
    if (action && showDeveloperWindowForAction(action->getName()))
        return;
    if (action && action->getName() && action->getName()->isEqualToCString("SVShowToneScalePanelAction")) {
        showToneScaleWindow();
        return;
    }
    if (action && action->getName() && action->getName()->isEqualToCString("SVShowFileBrowserAction")) {
        SVFileBrowserController::getSharedInstance()->bringToFront();
        return;
    }
    // The browser, then the "Tour" folder beside the program when there is one.
    if (action && action->getName()
        && action->getName()->isEqualToCString("SVShowFileBrowserAndSelectTourFolderAction")) {
        SVFileBrowserController* browser = SVFileBrowserController::getSharedInstance();
        browser->bringToFront();
        GNFilePath* program = getProgramFolder();
        GNFilePath* tour = program ? program->getPathToFileWithName(GNString::createWithCString("Tour")) : nullptr;
        // The browser is already in front at this point, so a missing folder only means that its
        // selection stays as it was.
        if (tour && tour->isDirectory())
            browser->showPath(tour);
        return;
    }
    if (action && action->getName() && action->getName()->isEqualToCString("SVShowSounbanksAction")) {
        SVSoundbankController::getSharedInstance()->showWindow();
        return;
    }
    if (action && action->getName() && action->getName()->isEqualToCString("SVShowSourceWavePoolAction")) {
        SVAudioFolderPanel::showNewPanel();
        return;
    }
    // The document is looked up before the name is tested, but it takes only the few actions
    // listed in isWindowlessDocumentAction. Any other action goes to the base class even when an
    // arrangement is open.
    GNDocument* document = action ? getActionArrangementDocument() : nullptr;
    if (document && isWindowlessDocumentAction(action->getName())) {
        // Holds the document until its action has returned, even if the action makes the
        // application let go of it.
        GNRef<GNDocument> keep(document);
        document->performAction(action);
        return;
    }
    GNApplication::performAction(action);
}

// Answers whether an action can be performed now, with the same name tests that performAction
// uses. Actions that only open a window are possible at any time, while those tied to a view, a
// mixer window or a document depend on the present state.
bool SVSonavireApplication::validateAction(GNString* actionName)
{
    if (preferencesGroupOfAction(actionName) || isSystemLoadAction(actionName) || isDeveloperWindowAction(actionName))
        return true;
    if (actionName
        && (actionName->isEqualToCString("SVShowToneScalePanelAction")
            || actionName->isEqualToCString("SVShowFileBrowserAction")
            || actionName->isEqualToCString("SVShowFileBrowserAndSelectTourFolderAction")
            || actionName->isEqualToCString("SVShowSounbanksAction")))
        return true;
    // A helper's return value says whether it knows the action, and this variable receives whether
    // the action is possible. A known but disabled action has to return here with false; going on
    // would let a later test or the base class enable it.
    bool valid = false;
    if (validateEngineAction(actionName, &valid))
        return valid;
    if (validateTransportAction(actionName, &valid))
        return valid;
    if (validateFileExchangeAction(actionName, &valid))
        return valid;
    if (isHelpAction(actionName))
        return true;
    if (isShowTransportBarAction(actionName) && _hasTransportBar)
        return true;
    if (isShowPlayOffsetsAction(actionName))
        return true;
    if (isShowMixerAction(actionName))
        return _usesMixerWindow;
    // Possible only with a Dazu view in front that is not correcting a definition at the moment.
    if (isTempoEditingAction(actionName)) {
        SVDazuView* view = getCurrentDazuView();
        return view && !view->isCorrectingDefinition();
    }
    // The application only finds the document. Whether it can be saved or reverted is the
    // document's own answer, and without a document the action is disabled.
    if (isWindowlessDocumentAction(actionName)) {
        GNDocument* document = getActionArrangementDocument();
        return document && document->validateAction(actionName);
    }
    return GNApplication::validateAction(actionName);
}

// Shows the scale of the current arrangement. Without an arrangement the controller is given the
// scale it already has, so the working scale survives reopening the window.
void SVSonavireApplication::showToneScaleWindow()
{
    RKToneScaleController* controller = RKToneScaleController::getSharedController();
    SVArrangement* arrangement = getCurrentArrangement();
    controller->setToneScale(arrangement ? arrangement->getToneScale() : controller->getToneScale());
    controller->showWindow();
}

// Sorts a path by its file type: HTML goes to the help, soundbanks go to their controller and XML
// runs as a script. Everything else, including a path of unknown type, goes to the base class. The
// result is false for a null path, during the start-up, and when a script is refused or fails.
bool SVSonavireApplication::openDocumentAtPath(GNFilePath* path)
{
    if (!_finishedLaunching || !path)
        return false;
    GNFileType* type = GNFileType::getFileTypeForFilePath(path);
    // Help files and soundbanks count as opened as soon as they are handed over, so true says
    // nothing about how the receiver got on with them.
    if (type && type->isEqual(getHTMLFileType())) {
        openHelpDocument(path);
        return true;
    }
    if (type && (type->isEqual(SVSoundbank::getFileType()) || type->isEqual(SVSoundbank::getInstrumentSoundbankFileType()))) {
        SVSoundbankController::getSharedInstance()->openSoundbankFile(path);
        return true;
    }
    // From here on the path is an XML file, which is treated as a script and therefore needs the
    // preference tested next.
    if (!type || !type->isEqual(getXMLFileType()))
        return GNApplication::openDocumentAtPath(path);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Missing preferences count the same as scripting switched off.
    if (!preferences || !preferences->getBoolForKey(str("GNScriptingEnabled"))) {
        // A file handed over from outside never runs as a script unless the
        // user switched scripting on.
        showAlert(GNGetLocalizedString("Open Script", "Application"),
            GNString::createWithFormatString(GNGetLocalizedString("Cannot open script: %@", "Application"),
                GNGetLocalizedString("Scripting is switched off.", "Application")),
            GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
        return false;
    }
    // Starts as true and becomes false only in the handler, so an exception raised by the script
    // ends as an alert and a failed opening and does not leave this method.
    bool result = true;
    GN_DURING
        runScriptAtPath(path);
    GN_HANDLER
        GNString* reason = localException->getReason();
        showAlert(GNGetLocalizedString("Open Script", "Application"),
            GNString::createWithFormatString(GNGetLocalizedString("Cannot open script: %@", "Application"),
                reason ? reason : str("")),
            GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
        result = false;
    GN_ENDHANDLER
    return result;
}

// Collects a plain-text report on the application, its preferences, the audio device and recent
// files. A section whose source is missing is left out. An exception on the way keeps what was
// collected so far and adds the error with its reason, so the caller gets a text in either case.
GNString* SVSonavireApplication::getInfoDescription()
{
    GNString* text = GNString::create();
    GN_DURING
        GNDictionary* info = getInfoDictionary();
        if (auto* version = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNVersionInfo"))) : nullptr)
            text->appendFormat("Application:\n\n    %@\n\n", version);
        if (GNFilePath* file = getPreferencesFilePath())
            text->appendFormat("Preferences File:\n\n    %@\n\n", file->getPosixPath());
        if (GNString* registry = getPreferencesRegistryPath())
            text->appendFormat("Preferences Registry Entry: %@\n", registry);
        text->appendFormat("\n");
        // Sample rate, buffer size and channels are those of the current device at this moment;
        // without a device the whole section is left out.
        if (GNAudioDevice* device = GNAudioDevice::getCurrentDevice()) {
            text->appendFormat("Audio:\n\n");
            text->appendFormat("       %@\n", device->getName() ? device->getName() : str(""));
            text->appendFormat("       %f Hz\n", device->getSampleRate());
            text->appendFormat("       %i Samples\n", device->getBufferSize());
            text->appendFormat("       %i ins %i outs\n\n", device->getInputChannelCount(),
                device->getOutputChannelCount());
        }
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        auto* assertion = preferences
            ? dynamic_cast<GNString*>(preferences->getObjectForKey(str("GNAssertionDescription")))
            : nullptr;
        if (assertion && assertion->getLength() > 0) {
            text->appendFormat("Assertion:\n");
            // The stored text is split so that each of its lines gets the indentation, not just
            // the first.
            GNList* lines = assertion->getComponentsSeparatedByString(str("\n"));
            for (int32_t i = 0; lines && i < lines->getCount(); ++i)
                text->appendFormat("    %@\n", lines->getObjectAtIndex(i));
        }
        GNList* recent = getRecentFiles();
        if (recent && recent->getCount() > 0) {
            text->appendFormat("\nRecenty opened files:\n");
            for (int32_t i = 0; i < recent->getCount(); ++i) {
                auto* file = dynamic_cast<GNFilePath*>(recent->getObjectAtIndex(i));
                if (!file)
                    continue;
                text->appendFormat("\n    %@:\n", file->getPosixPath());
                // A recent file may have been moved or deleted since; its path is still listed,
                // but only an existing file is asked for its size.
                if (file->isFile())
                    text->appendFormat("    Size: %lld bytes\n", static_cast<long long>(file->getFileSize()));
            }
        }
    GN_HANDLER
        text->appendFormat("Error: Creating application bug report failed\n");
        if (GNString* reason = localException->getReason())
            text->appendString(reason);
    GN_ENDHANDLER
    return text;
}

// Extends the dictionary of the base class with note names and corrected texts and hands the same
// dictionary back. Entries the base class made under other keys stay.
GNDictionary* SVSonavireApplication::getDefaultLocale()
{
    // The tone-scale code names notes from the current locale's list; a
    // language without one would show no note names at all.
    GNDictionary* locale = GNApplication::getDefaultLocale();
    locale->setObjectForKey(SVCreateDefaultToneTitles(), str("ToneTitles"));
    // The English texts of keys that stored tables and peers know misspelt.
    GNDictionary* translations = GNDictionary::create();
    // The object comes first in the call and the key second, so each pair is passed the other way
    // round: under "SonavreBridge version conflict" the table holds "SonavireBridge version
    // conflict".
    for (const auto& [key, text] : kEnglishTranslations)
        translations->setObjectForKey(str(text), str(key));
    locale->setObjectForKey(translations, str("Translations"));
    return locale;
}

// Undoes the start-up in an order that lets nothing call back into a released part: observers and
// timer go first, then the links from the time manager, MIDI queue and device, then the windows.
// The base class comes last, as its members are still in use until then.
void SVSonavireApplication::releaseObjects()
{
    // Removes this object from every notification of every sender in one call, which covers the
    // observed names and the device names alike. Closing windows and devices below can then post
    // freely without reaching it.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    releaseTransportObjects();
    // The transport bar belongs to this application's windows.
    SVTransportBarController::releaseSharedInstance();
    if (_hideInfoPanelTimer)
        _hideInfoPanelTimer->invalidate();
    _hideInfoPanelTimer.reset();
    // The flag says that connectTimeManager made the link; an application that never got that far
    // leaves the time manager alone.
    if (_observesTimeManager) {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        // Clears the delegate only if it is still this object, so that one set by somebody else
        // stays. The cast matters: the delegate is another base of this class, and its address may
        // differ from that of the application.
        if (manager && manager->getDelegate() == static_cast<GNAudioTimeManagerDelegate*>(this))
            manager->setDelegate(nullptr);
        _observesTimeManager = false;
    }
    // The connections are taken off while the queue is still held, since after the reset it might
    // no longer be reachable.
    if (_midiQueue)
        _midiQueue->removeAllConnections();
    _midiQueue.reset();
    // The mixer window lets go of the mixer and of its window on this display.
    GNAudioMixerController::closeSharedController();
    GNAudioEqualizerGraphCtrl::closeSharedController();
    // The device holds the mixer it plays: the link goes before the mixer.
    if (_defaultMixer)
        _defaultMixer->setDevice(nullptr);
    _defaultMixer.reset();
    _infoDictionary.reset();
    // A list of pointers to the members lets one loop reset them. A menu item kept in a new member
    // has to be added here, or it is held until the application object is destroyed.
    for (GNRef<GNMenuItem>* item : { &_autoscrollingItem, &_alwaysShowPitchCurveItem, &_alwaysShowSeparationsItem,
             &_redoItem, &_undoItem, &_openRecentItem, &_undoHistoryItem, &_windowListItem, &_zoomToMarkerItem,
             &_scrollToMarkerItem, &_deleteMarkerItem, &_smpteIgnoreHoursItem, &_useCompoundNotesItem,
             &_pitchedNotationItem, &_showScoreNotesItem, &_correctDetectionItem, &_showMidiIOViewItem,
             &_showMidiIOMidiItem, &_showAlgorithmItem, &_variableTempoEditingItem })
        item->reset();
    _midiMenu.reset();
    _smpteTypeMenu.reset();
    _portamentoMenu.reset();
    _tutorialsItem.reset();
    // The help windows belong to this application's windows.
    for (int32_t i = 0; _helpWindows && i < _helpWindows->getCount(); ++i)
        static_cast<SVOnlineHelp*>(_helpWindows->getObjectAtIndex(i))->close();
    // The list is dropped only after each of its windows was closed; dropping it first would leave
    // nothing to reach them by.
    _helpWindows.reset();
    SVOnlineHelp::releaseSharedInstance();
    SVReWireDevicesController::releaseSharedInstance();
    if (_pictureViewer)
        _pictureViewer->close();
    _pictureViewer.reset();
    _tutorials.reset();
    GNApplication::releaseObjects();
}

// Posts the progress of the start-up as a notification, at once and to whoever observes it. With
// text and 0.85 the dictionary carries both; with text and a negative progress it carries the text
// alone; without text it stays empty whatever the progress is.
void SVSonavireApplication::reportLaunching(GNString* message, float progress)
{
    GNDictionary* info = GNDictionary::create();
    if (message)
        info->setObjectForKey(message, str("message"));
    if (message && progress >= 0.0f)
        info->setObjectForKey(GNNumber::createWithFloat(progress), str("progress"));
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"), this, info,
        GNPostNow, 0);
}

// Installs this program's preferences only when none are shared yet. The defaults then go to
// whichever object is the shared one, so the second line asks for it again and doesn't use the one
// just made.
void SVSonavireApplication::createPreferences()
{
    SVPreferences::setSharedPreferencesIfNone(SVPreferences::create());
    SVPreferences::getSharedPreferences()->registerDefaults();
}

// The flag is set only when there was a time manager to connect to, and releaseObjects relies on
// it to know whether a link has to be undone.
void SVSonavireApplication::connectTimeManager()
{
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager()) {
        manager->setDelegate(this);
        _observesTimeManager = true;
    }
}

// Switches on the search for ReWire and bridge hosts, which runSetupAssistant checks later. If
// these two lines moved behind it, the assistant would appear although a host is waiting to be
// served.
void SVSonavireApplication::checkHardware()
{
    GNAudioDevice::setDetectsReWireHost(true);
    GNAudioDevice::setDetectsBridgeHost(true);
    reportLaunching(GNGetLocalizedString("Checking Hardware", "Application"), 0.1f);
    // The audio layer's timers, alerts and progress over the application's,
    // before the first sound file or device is made; the audio classes with
    // them.
    installAudioHooks();
    GNAudioDevice::registerAudioClasses();
}

// Gives waiting wave segments and melodies their turn whenever the application is idle, on the
// thread that calls it.
void SVSonavireApplication::idle()
{
    GNApplication::idle();
    SVWaveSegment::updateWaitingSegments();
    SVMelody::requestWaitingMidiEventUpdates();
}

// The groups have to be registered first, because the shortcut handler takes its defaults from the
// pool of actions they fill.
void SVSonavireApplication::registerShortcutGroups()
{
    SVPreferences::getSharedPreferences()->registerShortcutGroups();
    // The groups' keys (Space plays and stops, F2 the pitch tool, keypad 9 a
    // horizontal zoom ...) become the defaults the handler performs; the
    // user's own replace them.
    GNShortCutHandler::getSharedShortCutHandler()->addDefaultShortCutsFromActionPool();
}

// Asks for both port lists once and drops the results; the point is to meet a failing MIDI system
// here, under the handler. The user is then told that MIDI is disabled and the start-up goes on.
void SVSonavireApplication::setupMidi()
{
    reportLaunching(str("Setting up MIDI"), 0.7f);
    GN_DURING
        GNMidiPort::getSourcePorts();
        GNMidiPort::getDestinationPorts();
    GN_HANDLER
        GNString* reason = localException->getReason();
        reportMidiDisabled(GNString::createWithFormatString(GNGetLocalizedString("Midi disabled: %@", "Application"),
            reason ? reason : str("")));
    GN_ENDHANDLER
}

// The alerts of this class go through this one method. The answer counts the buttons from 0, which
// is why checkLastVersion takes 0 for its first button, and a null button is one that is not
// wanted.
int32_t SVSonavireApplication::showAlert(GNString* title, GNString* message, GNString* firstButton,
    GNString* secondButton, GNString* thirdButton)
{
    return runAlertPanel(title, message, firstButton, secondButton, thirdButton);
}

void SVSonavireApplication::reportMidiDisabled(GNString* message)
{
    showAlert(nullptr, message, GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
}

// Observes the device notifications, gives the default device to the time manager, and loads and
// starts it. The time manager gets the device even when it is null; the rest needs a device and is
// left out without one.
void SVSonavireApplication::setupAudioHardware()
{
    reportLaunching(str("Setting up Audio Hardware"), 0.85f);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kDeviceNotificationNames)
        center->addObserver(this, str(name), nullptr);
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager())
        manager->setDevice(device);
    if (!device)
        return;
    // A device may already be open, for instance after the set-up assistant ran. Both tests keep
    // it from being loaded or started twice, and the driver has to be loaded before the device can
    // run.
    if (!device->isDriverLoaded())
        device->loadDriver();
    if (!device->isRunning())
        device->run();
    // A host's recordings go into the folder of unsaved arrangements; a
    // client without one records nothing, so the user is asked again once.
    if ((dynamic_cast<GNVstPipeAudioDevice*>(device) || dynamic_cast<GNBridgeAudioDevice*>(device))
        && !SVPreferences::hasDefaultRecordingDirectory() && !SVPreferences::askForDefaultRecordingDirectory()) {
        // The wording is a look-up key that has to match the entry in kEnglishTranslations letter
        // by letter. Mending it only here would lose the corrected text.
        showAlert(nullptr, GNGetLocalizedString("To use the SonavireBridge you have to set the this folder.", "Application"),
            GNGetLocalizedString("OK", "Application"), nullptr, nullptr);
        // The second and last question. Declining it ends the program, and the return keeps the
        // sync settings from being applied on the way out.
        if (!SVPreferences::askForDefaultRecordingDirectory()) {
            terminate();
            return;
        }
    }
    applySyncSettings();
}

// A style pairs a class name with the title it is registered under. The name must be spelt exactly
// like the class, since the compiler cannot check it.
void SVSonavireApplication::registerAppearances()
{
    // The styles find their classes by name: each class is declared first.
    SVAppearance::classDescription();
    SVAppearanceBlue::classDescription();
    SVAppearanceX::classDescription();
    SVAppearance::registerStyle(str("SVAppearance"), str("Gray"));
    SVAppearance::registerStyle(str("SVAppearanceBlue"), str("Blue"));
    SVAppearance::registerStyle(str("SVAppearanceX"), str("Custom"));
}

// Makes classes known before anything looks them up by name. Such a look-up is not seen by the
// compiler or the linker, so a view, formatter or panel that is created by name needs its own line
// here.
void SVSonavireApplication::registerClasses()
{
    // The base class registers its own classes first, so those are known when the ones below are
    // declared.
    GNApplication::registerClasses();
    // Before the preferences are read: they may hold detection parameter
    // sets, and the detection of sound files asks them for the chosen one.
    SVPreferences::installDetectionHooks();
    SVSoundFileOverView::classDescription();
    SVSoundFileBrowser::classDescription();
    SVFileBrowserDataField::classDescription();
    SVFileBrowserOverView::classDescription();
    SVDazuView::classDescription();
    SVEditorView::classDescription();
    SVDazuRulerView::classDescription();
    SVDazuHorizRulerView::classDescription();
    SVEditorHorizRulerView::classDescription();
    SVEditorVertiRulerView::classDescription();
    SVArrangementView::classDescription();
    SVArrangeVertiRulerView::classDescription();
    SVArrangeHorizRulerView::classDescription();
    registerDeveloperWindowClasses();
    // The time fields and the inspectors make their formatters by name.
    SVBeatPosFormatter::classDescription();
    SVSmpteFormatter::classDescription();
    SVSecondsFormatter::classDescription();
    SVSignatureNumFormatter::classDescription();
    SVSignatureDenomFormatter::classDescription();
    SVNoteNameFormatter::classDescription();
    SVCentFormatter::classDescription();
    // Panels created by their class names.
    SVImportPanel::classDescription();
    SVAudioFolderPanel::classDescription();
    // Before the stored MIDI device list is read: it may hold control surfaces.
    SVRemoteMixerCtrl::registerSurfaceClasses();
}

// Registers the numbers 1 to 23 in order, then four more from a list in which 25 comes before 24.
// A single loop up to 27 would cover the same numbers but register them in another order.
void SVSonavireApplication::registerRepresentationTypes()
{
    RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
    for (int32_t number = 1; number <= 23; ++number)
        types->registerType(number);
    for (int32_t number : { 25, 24, 26, 27 })
        types->registerType(number);
}

// The names are observed from any sender, and one handler has to tell them apart. A name added to
// the array needs no change here or in releaseObjects, which removes them all together.
void SVSonavireApplication::addObservers()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kObservedNames)
        center->addObserver(this, str(name), nullptr);
}

// Can be called again: the former queue loses its connections before it is replaced, so that no
// port goes on feeding a queue nobody reads.
void SVSonavireApplication::createMidiQueue()
{
    if (_midiQueue)
        _midiQueue->removeAllConnections();
    _midiQueue = GNMidiQueue::allocAndInit();
    _midiQueue->setPostsNotifications(true);
    connectMidiQueueToDefaultInputs();
    // Applied once more because the call in setupAudioHardware came before this queue was made
    // during the start-up.
    applySyncSettings();
}

// Compares the version stored by the last run with this one and warns when the stored one is
// newer. With "1.6" stored, the program at "1.5" asks; with "1.4" stored, or nothing at all, it
// stores its own version without a word.
void SVSonavireApplication::checkLastVersion()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    GNString* key = str("SVApplicationVersion");
    auto* last = dynamic_cast<GNString*>(preferences->getObjectForKey(key));
    // Number by number: "1.10" came after "1.5".
    if (last && SVCompareVersions(last, str(kVersion)) > 0) {
        GNString* title = GNString::createWithFormat("%@ %s", getTitle(), kVersion);
        GNString* message = GNString::createWithFormatString(
            GNGetLocalizedString(
                "Last time you have used %@ %@. It is recommended to quit this application and to use the newer version.",
                "Application"),
            getTitle(), last);
        const int32_t answer = showAlert(title, message, GNGetLocalizedString("Quit", "Application"),
            GNGetLocalizedString("Continue anyway", "Application"), nullptr);
        // Quitting leaves the newer version in the preferences, so the next start of this program
        // warns again. The crash mark is cleared and written out first, as the program ends here
        // on purpose.
        if (answer == 0) {
            preferences->setObjectForKey(GNNumber::createWithBool(false), str("applicationCrashed"));
            preferences->writeToStore();
            terminate();
            return;
        }
    }
    // Reached after "Continue anyway" as well, which makes this the last version used and keeps
    // the warning from coming back at the next start.
    preferences->setObjectForKeyIfChanged(str(kVersion), key);
}

// The flag records that the panel is up, and applicationWillFinishLaunching arranges its hiding
// only then.
void SVSonavireApplication::startUp()
{
    showInfoPanel();
    _infoPanelShownAtStart = true;
}

// Brings back the transport windows as they were at the last end. The progress of -1 leaves the
// number out of the report, so only the text is sent.
void SVSonavireApplication::setupTransport()
{
    reportLaunching(GNGetLocalizedString("Setup Transport", "Application"), -1.0f);
    // The shared transport bar, shown unless it was hidden at the last end.
    if (_hasTransportBar) {
        SVTransportBarController* bar = SVTransportBarController::getSharedInstance();
        // Installed before any document opens, so that setCurrentController can tell the bar about
        // the very first arrangement.
        setTransportBarArrangementHook(&SVTransportBarController::followCurrentArrangement);
        GNPreferences* shared = GNPreferences::getSharedPreferences();
        GNObject* visible = shared ? shared->getObjectForKey(str("SVTransportIsVisible")) : nullptr;
        // A preference that was never stored counts as visible, so the bar appears on a first
        // start; only a stored false hides it. That is why the object is fetched before its truth
        // value.
        if (!visible || shared->getBoolForKey(str("SVTransportIsVisible")))
            bar->showBar();
    }
    // The play-offsets window comes back when it was open at the last end.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (preferences && preferences->getBoolForKey(str("SVGlobalEffectsIsVisible")))
        SVGlobalEffectsController::getSharedInstance()->showPanel();
}

void SVSonavireApplication::loadAudioPlugins()
{
    reportLaunching(GNGetLocalizedString("Loading Audio Plugins", "Application"), 0.2f);
    // The known plug-ins from the preferences, the folders scanned on first
    // use; the lists themselves are not kept.
    GNAudioPlugInDescription::getEffectPlugIns();
    GNAudioPlugInDescription::getInstrumentPlugIns();
}

// Builds the mixer that plays while no arrangement is current: a file player, eight tracks, an
// insert slot, an equalizer slot and one aux. The tracks are added before the slots, which then
// reach all of them.
void SVSonavireApplication::createDefaultMixer()
{
    reportLaunching(GNGetLocalizedString("Loading Audio Mixer", "Application"), 0.5f);
    GNAudioMixerController::registerAudioMixerClasses();
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->setFilePlayer(SVArrangementPlayer::allocAndInit().get());
    for (int32_t i = 0; i < kDefaultMixerTrackCount; ++i)
        mixer->addTrack(GNAudioMixerTrack::allocAndInit().get());
    // Each slot is one more on every track.
    mixer->addInsertSlot();
    mixer->addEqualizerSlot();
    mixer->_addAux(GNAudioMixerAux::allocAndInit().get());
    // On a repeated call the former mixer is taken off the device before the member lets go of it,
    // because the device still refers to the mixer it plays.
    if (_defaultMixer && _defaultMixer->getDevice())
        _defaultMixer->setDevice(nullptr);
    // Stored before setCurrentMixer is called, since that method compares its argument with the
    // member to decide whether the default mixer must leave the device.
    _defaultMixer = mixer.get();
    setCurrentMixer(_defaultMixer);
}

// Skips the assistant when a host is running. Each kind of host is asked only if its detection is
// on, so this depends on checkHardware having run before.
void SVSonavireApplication::runSetupAssistant()
{
    // A host application to serve needs no set-up. On Linux no ReWire,
    // bridge or plug-in pipe host answers.
    if (GNAudioDevice::detectsReWireHost()
        && (GNReWireAudioDevice::isHostRunning() || GNReWire2AudioDevice::isHostRunning()))
        return;
    if (GNAudioDevice::detectsBridgeHost()
        && (GNBridgeAudioDevice::isHostRunning() || GNVstPipeAudioDevice::isHostRunning()))
        return;
    showSetupAssistant();
}

void SVSonavireApplication::showSetupAssistant()
{
    // Only when no usable device is found without asking: a start whose
    // device works goes on. The assistant returns at once when its
    // preference says to skip it.
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    // A clocked null device counts as usable and does not bring up the assistant; a plain null
    // device does. A null pointer gives false here and is caught by the next test.
    const bool onlyNullDevice = dynamic_cast<GNAudioNullDevice*>(device)
        && !dynamic_cast<GNAudioClockedNullDevice*>(device);
    if (device && device->isDriverLoaded() && !onlyNullDevice)
        return;
    GNOwned<SVSetupAssistant> assistant = SVSetupAssistant::allocAndInit();
    // Returns when the modal window has ended or at once when it is skipped, so closing afterwards
    // is right in both cases and the assistant can be released at the end of the block.
    assistant->run();
    assistant->close();
}

// Puts a mixer on the default device and shows it in the mixer window. Only the default mixer is
// taken off here; the mixer of a former arrangement has to be disconnected by the caller, as
// setCurrentController does. Null connects nothing and empties the mixer window.
void SVSonavireApplication::setCurrentMixer(GNAudioMixer* mixer)
{
    // One mixer feeds the device at a time.
    if (_defaultMixer && _defaultMixer.get() != mixer && _defaultMixer->getDevice())
        _defaultMixer->setDevice(nullptr);
    if (mixer)
        mixer->setDevice(GNAudioDevice::getDefaultDevice());
    // The mixer window shows the mixer that plays.
    if (_usesMixerWindow)
        GNAudioMixerController::getSharedController()->setMixer(mixer);
}

// Makes a controller the current one and moves everything that follows the arrangement along with
// it. It handles three cases: another arrangement takes over, the same one stays with a different
// window, or none is left. The former arrangement is read first, because changing the controller
// and the atomic pointer would lose it.
void SVSonavireApplication::setCurrentController(GNWindowController* controller)
{
    // The same controller may still have changed its editing mode, so the check mark is refreshed
    // although nothing else has to be done.
    if (controller == _currentController) {
        updateVariableTempoEditingItem();
        return;
    }
    SVArrangement* old = getCurrentArrangement();
    // A controller of another kind gives null here, and view and shown arrangement then stay null
    // as well.
    auto* viewController = dynamic_cast<SVDazuViewController*>(controller);
    SVDazuView* view = viewController ? viewController->getDazuView() : nullptr;
    SVArrangement* shown = view ? view->getArrangement() : nullptr;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The audio thread never renders a mixer that is being disconnected:
    // playback stops before the arrangements change.
    if (manager && manager->isPlaying() && old && shown != old)
        manager->stop();
    _currentController = controller;
    auto* document = controller ? dynamic_cast<SVArrangementDocument*>(controller->getDocument()) : nullptr;
    SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
    // Undo follows the front document. With null no document's manager is shared, so an undo
    // cannot change an arrangement that is no longer in front.
    GNUndoManager::setSharedUndoManager(document ? document->getUndoManager() : nullptr);
    // A recording of external tempo belongs to the arrangement it began with and ends before
    // another one, or none, becomes current.
    if (arrangement != old && isRecordingExternalTempo())
        stopRecordingExternalTempo();
    // Skipped when only the window changed within one arrangement: mixer, tracks and transport are
    // then already in place.
    if (arrangement && arrangement != old) {
        // Asked again because the first test only covers the arrangement shown by the former and
        // new views; without a former arrangement the default mixer could still be playing.
        if (manager && manager->isPlaying())
            manager->stop();
        if (old) {
            // The former mixer leaves the device before the new one is connected further down, so
            // the two are never on it together.
            old->createMixer()->setDevice(nullptr);
            old->deactivateTracks();
        }
        // Made here, on the user-interface thread, before the audio thread
        // can see the arrangement.
        GNAudioMixer* mixer = arrangement->createMixer();
        arrangement->activateTracks();
        setCurrentMixer(mixer);
        // The release order makes the mixer and the activated tracks visible to a thread that
        // reads this pointer with acquire. Storing it earlier would show that thread an
        // arrangement still being prepared.
        _currentArrangement.store(arrangement, std::memory_order_release);
        // As a ReWire 2 client the arrangement takes over cycle and play range from the time
        // manager, through the same methods that handle its changes. In any other mode the
        // arrangement is handed to the transport.
        if (manager && manager->getSyncMode() == GNAudioTimeManager::SyncModeReWire2Client) {
            audioTimeManagerDidChangeCycleRange(manager);
            audioTimeManagerDidChangeCycleMode(manager);
            audioTimeManagerDidChangePlayRange(manager);
        } else {
            handArrangementToTransport();
        }
        // Posted after the pointer is stored, so an observer that asks for the current arrangement
        // gets the new one.
        GNNotificationCenter::getDefaultCenter()->postNotification(str("SVCurrentArrangmentChangedNotification"),
            this, nullptr, GNPostNow, 0);
        if (_hasTransportBar && gTransportBarArrangementHook)
            gTransportBarArrangementHook(arrangement);
        // Only the step from no arrangement to one brings the mixer window back, and only if it
        // was open when the last one went. Between two arrangements the window simply stays as it
        // is.
        if (_usesMixerWindow && !old && _mixerWindowWasVisible) {
            GNAudioMixerController* mixerWindow = GNAudioMixerController::getSharedController();
            if (!mixerWindow->isWindowVisible())
                mixerWindow->showMixerWindow();
        }
        const int32_t item = SVTransportArithmetic::getPortamentoItemIndex(arrangement->getPortamentoTime());
        // Every item is set, not just the chosen one, which also removes the check of the former
        // arrangement. The first test of the condition covers a menu that does not exist yet.
        for (int32_t i = 0; _portamentoMenu && i < _portamentoMenu->getNumberOfItems(); ++i)
            _portamentoMenu->getItemAtIndex(i)->setIsChecked(i == item);
        RKToneScaleController::getSharedController()->setToneScale(arrangement->getToneScale());
    }
    updateMarkerMenu();
    // Also reached when a controller without an arrangement comes to the front. If there was none
    // before either, only the default mixer is connected again.
    if (!arrangement) {
        // Cleared before the mixer and the tracks are taken down, so that no thread picks up the
        // arrangement while that happens.
        _currentArrangement.store(nullptr, std::memory_order_release);
        if (old) {
            old->createMixer()->setDevice(nullptr);
            old->deactivateTracks();
            // With no arrangement left the mixer window goes, remembered
            // for the next one.
            GNAudioMixerController* mixerWindow
                = _usesMixerWindow ? GNAudioMixerController::getSharedController() : nullptr;
            // Read before the window is hidden; afterwards it would always be false and the window
            // would not come back with the next arrangement.
            _mixerWindowWasVisible = mixerWindow && mixerWindow->isWindowVisible();
            if (_mixerWindowWasVisible)
                mixerWindow->getWindow()->orderOut();
            GNNotificationCenter::getDefaultCenter()->postNotification(
                str("SVCurrentArrangmentChangedNotification"), this, nullptr, GNPostNow, 0);
            if (mixerWindow)
                mixerWindow->setMixer(nullptr);
            if (_hasTransportBar && gTransportBarArrangementHook)
                gTransportBarArrangementHook(nullptr);
            // A working scale of its own, no arrangement's.
            RKToneScaleController::getSharedController()->setToneScale(nullptr);
        }
        // The device gets the default mixer back. The mixer window, emptied above, then shows this
        // one through setCurrentMixer.
        if (_defaultMixer)
            setCurrentMixer(_defaultMixer);
    }
    updateInspectorMenus();
    if (viewController)
        viewController->updateMenuCheckMarks();
    updateVariableTempoEditingItem();
}

// Replaces the hook used so far; null turns it off, as setCurrentController tests it before each
// call. The hook gets null when no arrangement is left, so a function installed here must accept
// that.
void SVSonavireApplication::setTransportBarArrangementHook(ArrangementHook hook)
{
    gTransportBarArrangementHook = hook;
}

SVSonavireApplication::ArrangementHook SVSonavireApplication::getTransportBarArrangementHook()
{
    return gTransportBarArrangementHook;
}

// Changes the mode of the current Dazu view and has it redrawn in full. Without such a view
// nothing happens, since the mode belongs to the view and not to the application.
void SVSonavireApplication::setBackgroundTempoEditing(bool flag)
{
    SVDazuView* view = getCurrentDazuView();
    if (!view)
        return;
    view->setVariableTempoEditing(flag);
    // Called after the view has changed, because the check mark is read back from the view and not
    // from the flag.
    updateVariableTempoEditingItem();
    view->setNeedsFullUpdate();
    view->setNeedsDisplay();
}

void SVSonavireApplication::updateVariableTempoEditingItem()
{
    // Controllers can become current before createMainMenu has made the item, or after
    // releaseObjects has dropped it.
    if (!_variableTempoEditingItem)
        return;
    SVDazuView* view = getCurrentDazuView();
    // Without a Dazu view the item is unchecked, so no mark is left over from a window that has
    // gone.
    _variableTempoEditingItem->setIsChecked(view && view->forcesMusicalGrid());
}

