// The hooks through which the audio layer, the model and the MIDI devices
// reach the application: one implementation for every program of the
// engine.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVDetectParameterSets.h"
#include "Common/UserInterface/SVDetectParametersController.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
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

// The preferences' questions at start-up go where the start-up's own
// alerts go.
int32_t showPreferencesAlert(GNString* title, GNString* message, GNString* button1, GNString* button2,
    GNString* button3)
{
    if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
        return application->showAlert(title, message, button1, button2, button3);
    return GNApplication::runAlertPanel(title, message, button1, button2, button3);
}

// What an import or export of a detection parameter set could not do.
void showDetectionAlert(GNString* message)
{
    showPreferencesAlert(GNGetLocalizedString("Detection", "Detection"), message, nullptr, nullptr, nullptr);
}

// The notices of the arrangement and the tone-scale reader have one button.
void showArrangementAlert(GNString* title, GNString* message)
{
    GNApplication::runAlertPanel(title, message, GNGetLocalizedString("OK"), nullptr, nullptr);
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
// The region panel asks whether to open the entire file or one of its
// regions: false when the user cancels; the chosen region's stamps (none
// for the entire file).
bool chooseImportRegion(GNFilePath* path, SVArrangement::ImportRegion* region)
{
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(path);
    if (!file)
        return true;
    GNRef<GNSoundFileRegionPanel> panel = GNSoundFileRegionPanel::create();
    panel->setDestructiveMode(false);
    const int32_t answer = panel->runForSoundFile(file);
    panel->releaseSoundFile();
    if (answer == 1) {
        panel->close();
        return false;
    }
    region->recordStart = panel->getUserTimeStamp();
    region->transferStart = panel->getStartTimeStamp();
    region->end = panel->getStopTimeStamp();
    panel->close();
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

// The mixer the mixer window shows, which the MIDI controllers address.
GNAudioMixer* getShownMixer()
{
    return GNAudioMixerController::getSharedController()->getMixer();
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

// The note editor of the application's current window controller, or null.
SVEditorView* getCurrentNoteEditor()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    auto* controller = application ? dynamic_cast<SVEditorController*>(application->getCurrentController()) : nullptr;
    return controller ? controller->getEditorView() : nullptr;
}

bool isNoteEditorActive()
{
    return getCurrentNoteEditor() != nullptr;
}

// The current note editor places notes on its beat grid (its beat snap)
// when it shows a melody whose first note plays the wave.
bool getNoteEditorGridPlacement(SVSourceWave* wave, SVTimeTrack** timeTrack, int32_t* grid)
{
    SVEditorView* editor = getCurrentNoteEditor();
    SVMelody* melody = editor ? editor->getCurrentMelody() : nullptr;
    SVMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    SVArrangement* arrangement = editor ? editor->getArrangement() : nullptr;
    if (!segment || segment->getSourceWave() != wave || !arrangement || !editor->usesBeatSnap())
        return false;
    *timeTrack = arrangement->getTimeTrack();
    *grid = editor->getEffectiveSnapQuanta();
    return true;
}

constexpr SVNotesPasteboard::Hook kGeneralPasteboardNotes = { &notesRecordData, &setNotesRecordData,
    &clearNotesRecord, &isNotesRecordPresent };

} // namespace

void SVSonavireApplication::installMidiDevices()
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

void SVSonavireApplication::installModelHooks()
{
    // A source wave without edited notes records its undo steps in the
    // current arrangement's manager.
    SVSourceWave::setCurrentUndoManagerFunction([]() -> GNUndoManager* {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        SVArrangement* arrangement = application ? application->getCurrentArrangement() : nullptr;
        return arrangement ? arrangement->getUndoManager() : nullptr;
    });
    SVSourceWavePool::setAlertFunction(&showPoolAlert);
    // A definition file of a newer version: the application asks whether to
    // try it.
    SVSourceWavePool::setNewerSvdFunction([](GNFilePath* path) {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        return application && application->askOpenNewerDefinition(path);
    });
    SVPreferences::setAlertFunction(&showPreferencesAlert);
    SVPreferences::setRenderThreadPlaybackFunction([](bool enter) {
        if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
            enter ? application->enterRenderThreadPlayback() : application->leaveRenderThreadPlayback();
    });
    // The detection page edits a set in its window and says what failed.
    SVDetectParameterSets::setEditFunction(&SVDetectParametersController::editParameterSet);
    SVDetectParameterSets::setAlertFunction(&showDetectionAlert);
    SVArrangement::setAlertFunction(&showArrangementAlert);
    RKToneScale::setAlertFunction(&showArrangementAlert);
    RKToneScale::registerFileTypes();
    SVSoundbank::setAlertFunction(&showCatalogueAlert);
    SVSoundbank::setSavePanelFunction(&chooseSoundbankPath);
    // Importing sound files into an arrangement: its alerts and the tempo
    // question, its progress, the region choice and the transport's stop.
    SVArrangementFile::setAlertFunction(&showArrangementFileAlert);
    SVArrangement::ImportHooks importHooks;
    importHooks.progress = &showImportProgress;
    importHooks.chooseRegion = &chooseImportRegion;
    importHooks.stopPlayback = &stopPlaybackForImport;
    SVArrangement::setImportHooks(importHooks);
    SVNotesPasteboard::setHook(&kGeneralPasteboardNotes);
    // The analysis asks the note editor where to place notes and whether an
    // edit in it has the wave's notes analysed and its SVD written again.
    SVSourceWave::NoteEditorHooks noteEditor;
    noteEditor.isNoteEditorActive = &isNoteEditorActive;
    noteEditor.getGridPlacement = &getNoteEditorGridPlacement;
    SVSourceWave::setNoteEditorHooks(noteEditor);
    SVSourceWavePool::setProgressMessageFunction(&showReadingMessage);
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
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

void SVSonavireApplication::installAudioHooks()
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
