/*
 * Keeps one arrangement as a document: opening, saving, track and melody commands, and its
 * windows. Every arrangement, new or read, enters through installArrangement, which also hands its
 * undo manager to the document, so undo steps always belong to the arrangement in place. Commands
 * arrive in performAction, check the limits that validateAction also consults, and act on the
 * melody of the application's current view, which counts only if its track is in this arrangement.
 * Windows are looked up by exact class in the document's controller list and made when there is
 * none. A path that is no arrangement file is dropped before a save could write to it.
 */
#include "Common/UserInterface/SVArrangementDocument.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementController.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVImportPanel.h"
#include "Common/UserInterface/SVInsertTrackController.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>

GN_DEFINE_CLASS(SVArrangementDocument, GNDocument)
{
    declaration.toOneRelationship("_arrangement", &SVArrangementDocument::_arrangement, "SVArrangement")
        .attribute("_isNoteAdaptionToTempoActive", &SVArrangementDocument::_isNoteAdaptionToTempoActive);
}

namespace {

// A path without a file type counts as no arrangement file. readFromFile asks only this, so an
// arrangement inside a file archive is still read as one; isArrangementFilePath adds the archive
// test when the question is whether the path may stay the document's own.
bool isArrangementFile(GNFilePath* path)
{
    GNFileType* type = path->getFileType();
    return type && type->isEqual(SVSonavireApplication::getArrangementFileType());
}

// Does nothing when there is no shared manager or it is not playing.
void stopTransport()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager && manager->isPlaying())
        manager->stop();
}

} // namespace

// The arrangement exists before any file is read, because importing a sound file through
// readFromFile adds to it rather than making one.
void SVArrangementDocument::initObject()
{
    GNDocument::initObject();
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    // The smaller number wins: if the file format allowed 4 tracks, the loop would add 4 instead
    // of 8, so a new document can always be saved within the limit.
    const int32_t tracks = std::min(kNewDocumentTrackCount, SVArrangementFile::getMaximumTrackCount());
    for (int32_t i = 0; i < tracks; ++i)
        arrangement->addNewTrack();
    installArrangement(arrangement.get());
}

void SVArrangementDocument::releaseObjects()
{
    _arrangement.reset();
    GNDocument::releaseObjects();
}

bool SVArrangementDocument::isArrangementFilePath(GNFilePath* path)
{
    return path && !dynamic_cast<GNFileArchiveFilePath*>(path) && isArrangementFile(path);
}

// Callers must pass a non-null arrangement, as its undo manager is asked for at once. Installing
// the one already in place is harmless, since the identity test keeps it from being dismantled.
void SVArrangementDocument::installArrangement(SVArrangement* arrangement)
{
    // This reference keeps the old arrangement alive past the assignment, so that it can be
    // dismantled after the new one and its undo manager are in place.
    GNRef<SVArrangement> previous = _arrangement;
    _arrangement = arrangement;
    if (!arrangement->getUndoManager())
        arrangement->createUndoManager();
    setUndoManager(arrangement->getUndoManager());
    if (previous && previous.get() != arrangement)
        previous->dismantle();
}

// --- Reading and writing ----------------------------------------------------------------

bool SVArrangementDocument::readFromFile(GNFilePath* path)
{
    if (!path)
        return false;
    // The import works on the present arrangement and returns its own result; none of the hooks,
    // title updates or path changes below run for it.
    if (!isArrangementFile(path))
        return _arrangement->importFile(path);
    // Each hook may be unset and is then skipped. A stopPlayback that answers false ends the read
    // before the progress display has begun, so nothing needs undoing.
    const SVArrangement::ImportHooks& hooks = SVArrangement::getImportHooks();
    if (hooks.stopPlayback && !hooks.stopPlayback())
        return false;
    if (hooks.progress)
        hooks.progress(true, GNGetLocalizedString("Open", "Arrangement"),
            GNGetLocalizedString("Opening arrangement", "Arrangement"));
    // The result is collected outside the exception block, so the progress display ends and the
    // audio restarts on success and failure alike before the result is judged.
    SVArrangementFile::Reading reading;
    GN_DURING
        reading = SVArrangementFile::readArrangementFromFile(path);
    GN_HANDLER
        localException->logDescription();
        // Clears whatever was filled in before the exception, so the test below sees no
        // arrangement and answers false.
        reading = {};
    GN_ENDHANDLER
    if (hooks.progress)
        hooks.progress(false, nullptr, nullptr);
    if (hooks.restartAudio)
        hooks.restartAudio();
    // Until here the document is unchanged; a failed read leaves its arrangement, path and undo
    // history as they were.
    if (reading.result != SVArrangementFile::ReadResult::Read || !reading.arrangement)
        return false;
    installArrangement(reading.arrangement);
    // The path comes from the reading, not from the argument, and is set before the titles are
    // refreshed from it.
    setFilePath(reading.documentPath);
    updateWindowTitles();
    updateEditedState();
    return true;
}

bool SVArrangementDocument::writeToFile(GNFilePath* path)
{
    if (!path)
        return false;
    // Callers see only true or false: an exception from the writer is logged and turned into false
    // here, and does not travel further.
    bool written = false;
    GN_DURING
        written = SVArrangementFile::writeArrangementToFile(_arrangement, path);
    GN_HANDLER
        // A failed write is reported as one; the old file stands.
        localException->logDescription();
        written = false;
    GN_ENDHANDLER
    return written;
}

// --- Actions -------------------------------------------------------------------------------

void SVArrangementDocument::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("SVToggleIsNoteAdaptionToTempoActiveAction")) {
        // The editor keeps the arrangement's play range apart from this
        // flag: only the views read it, when the tempo map is edited.
        setNoteAdaptionToTempoActive(!_isNoteAdaptionToTempoActive);
        return;
    }
    // A handled action returns even when a limit refuses it, so the base never sees the name.
    if (name && name->isEqualToCString("SVAddTrackAction")) {
        if (canAddTracks() && allowsTrackEditing()) {
            showArrangementWindow();
            // The row's track is asked for after the window has come up. A newly made arrangement
            // window selects the note editor's melody, so the insert place can carry over from the
            // editor.
            SVInsertTrackController::getSharedInstance()->runInsertTracksPanel(_arrangement, getCurrentRowTrack());
        }
        return;
    }
    if (name && name->isEqualToCString("SVAddMelodyAction")) {
        if (!canAddMelodies())
            return;
        showArrangementWindow();
        chooseAndImportSoundFiles();
        nameUndoStep("Adding Melody");
        return;
    }
    if (name && name->isEqualToCString("SVRemoveTrackAction")) {
        removeTrackOfMelody(getCurrentViewMelody());
        return;
    }
    if (name && name->isEqualToCString("SVShowArrangementWindowAction")) {
        showArrangementWindow();
        return;
    }
    if (name && name->isEqualToCString("SVShowEditorWindowAction")) {
        showEditorWindow();
        return;
    }
    GNDocument::performAction(action);
}

// Without an arrangement there is no undo manager and the title is dropped. The title is also the
// key looked up in the string table.
void SVArrangementDocument::nameUndoStep(const char* title)
{
    if (GNUndoManager* manager = getUndoManager())
        manager->setActionName(GNGetLocalizedString(title, "Arrangement"));
}

// Without an application of the expected class, editing is allowed.
bool SVArrangementDocument::allowsTrackEditing()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    return !application || application->allowsTrackEditing();
}

// Counts tracks with notes, where canAddTracks counts all of them. With 8 tracks, 3 of them
// holding notes, and a limit of 8, a melody may still be added but a track may not.
bool SVArrangementDocument::canAddMelodies() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    const int32_t most = application ? application->getMaximumTrackCount() : SVArrangementFile::getMaximumTrackCount();
    return _arrangement && _arrangement->getTrackCountWithNotes() < most;
}

// The current view can belong to another document, so the melody's track must be found by identity
// among this arrangement's tracks; otherwise the answer is null, as it is when any link of the
// chain is missing.
SVMelody* SVArrangementDocument::getCurrentViewMelody() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    SVDazuView* view = application ? application->getCurrentDazuView() : nullptr;
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    return track && _arrangement && _arrangement->getTracks()->containsObjectIdenticalTo(track) ? melody : nullptr;
}

bool SVArrangementDocument::removeTrackOfMelody(SVMelody* melody)
{
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    // At least two tracks are needed, so one always remains. The test is repeated here although
    // the menu validates it, because this method can also be called directly.
    if (!_arrangement || _arrangement->getTrackCount() < 2 || !track
        || !_arrangement->getTracks()->containsObjectIdenticalTo(track) || !allowsTrackEditing())
        return false;
    // Holds the melody while the alert runs and the views and the arrangement give up their
    // references.
    GNRef<SVMelody> keep(melody);
    showArrangementWindow();
    if (melody->getNotes() && melody->getNotes()->getCount() > 0) {
        const int32_t answer = GNApplication::runAlertPanel(GNGetLocalizedString("Remove Track", "Arrangement"),
            GNGetLocalizedString("Remove the Track and Delete its Content?", "Arrangement"),
            GNGetLocalizedString("Remove", "Arrangement"), GNGetLocalizedString("Cancel", "Arrangement"), nullptr);
        // 0 is the answer for the first button, Remove; anything else leaves the track alone. A
        // track without notes is removed without the question.
        if (answer != 0)
            return false;
    }
    // The views let go of the melody's rep before its track goes.
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    SVDazuView* view = application ? application->getCurrentDazuView() : nullptr;
    if (view)
        view->setCurrentRep(nullptr);
    SVArrangementController* arrangementWindow = getArrangementController();
    SVDazuView* arrangementView = arrangementWindow ? arrangementWindow->getDazuView() : nullptr;
    // The arrangement view is cleared separately because the current view may be the note
    // editor's; when both are the same view, once is enough.
    if (arrangementView && arrangementView != view)
        arrangementView->setCurrentRep(nullptr);
    _arrangement->removeTrack(track);
    nameUndoStep("Removing Track");
    return true;
}

// A dismissed open panel, an empty choice and a cancelled import panel all return 0. Otherwise the
// result is the number of files chosen, not the number of melodies that came of them.
int32_t SVArrangementDocument::chooseAndImportSoundFiles()
{
    GNList* chosen = GNApplication::runOpenPanel(nullptr, GNSoundFile::getSoundFileTypes(), false, true);
    if (!chosen || chosen->getCount() == 0 || !_arrangement)
        return 0;
    const int32_t count = chosen->getCount();
    // An own copy of the choice, held while the modal panel runs and used again for the recent
    // files.
    GNRef<GNList> paths = GNList::createWithList(chosen);
    // The import panel asks how, between the choice and the import.
    GNOwned<SVImportPanel> panel = SVImportPanel::allocAndInit();
    panel->setFilePaths(paths);
    const int32_t answer = panel->runModalPanel();
    // The settings are read while the panel is still open, and used only if the answer is 0.
    const bool detectFirst = panel->shouldDetectTempo();
    const bool adaptTempo = panel->shouldAdaptTempo();
    const int32_t insertMode = panel->getInsertMode();
    panel->close();
    if (answer != 0)
        return 0;
    importSoundFilesAsChosen(paths, detectFirst, adaptTempo, insertMode);
    if (GNApplication* application = GNApplication::getApplication())
        for (int32_t i = 0; i < paths->getCount(); ++i)
            application->addRecentFile(static_cast<GNFilePath*>(paths->getObjectAtIndex(i)));
    return count;
}

void SVArrangementDocument::importSoundFilesAsChosen(GNList* paths, bool detectFirst, bool adaptTempo,
    int32_t insertMode)
{
    if (!_arrangement || !paths)
        return;
    // Detection runs over all files before the import begins, and the pool skips those already
    // detected.
    if (detectFirst) {
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        for (int32_t i = 0; i < paths->getCount(); ++i) {
            auto* path = static_cast<GNFilePath*>(paths->getObjectAtIndex(i));
            pool->detectSoundFileIfUndetected(path, SVDetectSoundfileParameters::createForFilePath(path));
        }
    }
    // A copy, so that melodies added by the import do not appear in it. Comparing by identity
    // afterwards tells the new melodies from the old ones, which are neither moved nor adapted.
    GNRef<GNList> before = GNList::createWithList(_arrangement->getMelodies());
    _arrangement->importSoundFiles(paths);
    const double position = _arrangement->getCurrentPosition();
    GNRef<GNList> after = GNList::createWithList(_arrangement->getMelodies());
    for (int32_t i = 0; i < after->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(after->getObjectAtIndex(i));
        if (before->containsObjectIdenticalTo(melody) || !melody->getNotes() || melody->getNotes()->getCount() == 0)
            continue;
        if (insertMode == SVImportPanel::InsertAtCurrentPosition) {
            GNList* notes = melody->getNotes();
            // Notes are not assumed to be sorted by start time, so all are searched for the
            // earliest. With notes starting at 3.0, 1.5 and 2.0 and a position of 4.0, the melody
            // moves by 4.0 - 1.5 = 2.5 and keeps its inner spacing.
            double earliest = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0))->getStartTime();
            for (int32_t k = 1; k < notes->getCount(); ++k)
                earliest = std::min(earliest, static_cast<SVMelodyNote*>(notes->getObjectAtIndex(k))->getStartTime());
            if (earliest != position)
                melody->moveByTime(0, position - earliest);
        }
        // Adapting comes after the move, so it works on the notes at their final place.
        if (adaptTempo)
            melody->adaptNotesToPlayTempo();
    }
}

bool SVArrangementDocument::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString("SVToggleIsNoteAdaptionToTempoActiveAction"))
        return true;
    if (actionName && actionName->isEqualToCString("SVAddTrackAction"))
        return canAddTracks() || !allowsTrackEditing();
    if (actionName && actionName->isEqualToCString("SVAddMelodyAction"))
        return canAddMelodies();
    // A melody from getCurrentViewMelody implies an arrangement, which is why the arrangement can
    // be used here without a null test.
    if (actionName && actionName->isEqualToCString("SVRemoveTrackAction"))
        return getCurrentViewMelody() && _arrangement->getTrackCount() >= 2 && allowsTrackEditing();
    if (actionName && actionName->isEqualToCString("SVShowArrangementWindowAction"))
        return true;
    if (actionName && actionName->isEqualToCString("SVShowEditorWindowAction"))
        return true;
    return GNDocument::validateAction(actionName);
}

void SVArrangementDocument::setNoteAdaptionToTempoActive(bool active)
{
    // Setting the same value posts nothing. The flag is stored before the post, so observers that
    // ask the document read the new value.
    if (active == _isNoteAdaptionToTempoActive)
        return;
    _isNoteAdaptionToTempoActive = active;
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        GNString::createWithCString("SVNoteAdaptionToTempoActiveChangedNotification"), this);
}

// Every track counts, empty ones too. Without the application object the arrangement file's own
// maximum applies.
bool SVArrangementDocument::canAddTracks() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    const int32_t most = application ? application->getMaximumTrackCount() : SVArrangementFile::getMaximumTrackCount();
    return _arrangement && _arrangement->getTracks()->getCount() < most;
}

SVTrack* SVArrangementDocument::getCurrentRowTrack() const
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    auto* controller = application ? dynamic_cast<SVDazuViewController*>(application->getCurrentController()) : nullptr;
    SVDazuView* view = controller ? controller->getDazuView() : nullptr;
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    // Only a track of this document's arrangement is a place to insert at.
    return track && _arrangement && _arrangement->getTracks()->containsObjectIdenticalTo(track) ? track : nullptr;
}

GNFileType* SVArrangementDocument::getFileType()
{
    return SVSonavireApplication::getArrangementFileType();
}

// Asks the arrangement each time rather than a stored copy; null once releaseObjects has let the
// arrangement go.
GNUndoManager* SVArrangementDocument::getUndoManager()
{
    return _arrangement ? _arrangement->getUndoManager() : nullptr;
}

// --- Life in the application --------------------------------------------------------------

void SVArrangementDocument::forgetForeignFilePath()
{
    if (getFilePath() && !isArrangementFilePath(getFilePath())) {
        setFilePath(nullptr);
        updateWindowTitles();
    }
}

void SVArrangementDocument::documentWasAdded()
{
    GNDocument::documentWasAdded();
    forgetForeignFilePath();
}

// Chooses one first window out of three cases, tried in order. The first relies on the path of an
// imported sound file having been forgotten; with a path still set, the document would fall
// through to the later cases.
void SVArrangementDocument::makeWindowControllers()
{
    SVArrangement* arrangement = _arrangement;
    GNList* withNotes = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    GNList* waves = arrangement ? arrangement->getSourceWaves() : nullptr;
    if (!getFilePath() && waves && waves->getCount() == 1 && withNotes && withNotes->getCount() > 0) {
        createEditorController(GNList::createWithObjects(withNotes->getObjectAtIndex(withNotes->getCount() - 1)));
        return;
    }
    // The empty arrangement of the start opens on its first track's melody
    // in the note editor.
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    if (application && application->takeOpensEditorFirst() && arrangement && arrangement->getTrackCount() > 0) {
        SVTrack* first = arrangement->getTrackAtIndex(0);
        if (first && first->getMelody()) {
            createEditorController(GNList::createWithObjects(first->getMelody()));
            return;
        }
    }
    createArrangementController();
}

void SVArrangementDocument::showEditorWindow()
{
    SVEditorController* controller = getEditorController();
    if (!controller) {
        // The current melody is read before the editor is made, since the new window may become
        // the current one.
        SVMelody* melody = getCurrentViewMelody();
        controller = createEditorController(melody ? GNList::createWithObjects(melody) : nullptr);
    }
    controller->showWindow();
}

// The local owner gives up its reference on return, so the pointer handed out lives only as long
// as the document keeps the controller.
SVArrangementController* SVArrangementDocument::createArrangementController()
{
    GNOwned<SVArrangementController> controller = SVArrangementController::allocAndInit();
    addAndShowWindowController(controller.get());
    return controller.get();
}

namespace {

// Returns the earliest match in list order. A null list skips the loop and gives null, and the
// exact class match makes the static cast valid.
template <typename Controller>
Controller* firstControllerOf(GNList* controllers)
{
    for (int32_t i = 0; controllers && i < controllers->getCount(); ++i) {
        GNObject* controller = controllers->getObjectAtIndex(i);
        // The kind exactly, not a subclass's window.
        if (controller->getClassDescription() == Controller::classDescription())
            return static_cast<Controller*>(controller);
    }
    return nullptr;
}

} // namespace

SVEditorController* SVArrangementDocument::getEditorController()
{
    return firstControllerOf<SVEditorController>(getWindowControllers());
}

void SVArrangementDocument::stopAllPlaySegments()
{
    // No stamp: every segment stops, as those of a silenced track do.
    if (_arrangement)
        _arrangement->updatePlaySegmentsForTime(nullptr);
}

SVArrangementController* SVArrangementDocument::getArrangementController()
{
    return firstControllerOf<SVArrangementController>(getWindowControllers());
}

void SVArrangementDocument::showArrangementWindow()
{
    SVArrangementController* controller = getArrangementController();
    if (!controller) {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        auto* editor = application ? dynamic_cast<SVEditorController*>(application->getCurrentController()) : nullptr;
        // Taken before the new window is made, as the current controller may change with it. An
        // arrangement window that already exists keeps its own selection.
        SVMelody* melody = editor && editor->getDazuView() ? editor->getDazuView()->getCurrentMelody() : nullptr;
        controller = createArrangementController();
        SVDazuView* view = controller->getDazuView();
        if (melody && view)
            view->setCurrentRep(view->getRootRepForItem(melody));
    }
    controller->showWindow();
}

SVEditorController* SVArrangementDocument::createEditorController(GNList* melodies)
{
    GNOwned<SVEditorController> controller = SVEditorController::allocAndInit();
    addAndShowWindowController(controller.get());
    // The window is added and shown first and filled afterwards; null is turned into an empty list
    // so that showMelodies always receives one.
    controller->showMelodies(melodies ? melodies : GNList::create());
    return controller.get();
}

void SVArrangementDocument::documentWillClose()
{
    // The arrangement is dismantled but still held; releaseObjects drops the reference later.
    if (_arrangement)
        _arrangement->dismantle();
    GNDocument::documentWillClose();
}

void SVArrangementDocument::saveDocument()
{
    // Keeps the document alive until the base has finished, even if other references go during the
    // save.
    GNRef<SVArrangementDocument> keep(this);
    stopTransport();
    // Must come before the base saves, so that an imported file's path is no longer there to be
    // written to.
    forgetForeignFilePath();
    GNDocument::saveDocument();
}

void SVArrangementDocument::saveDocumentAs()
{
    GNRef<SVArrangementDocument> keep(this);
    stopTransport();
    GNDocument::saveDocumentAs();
}
