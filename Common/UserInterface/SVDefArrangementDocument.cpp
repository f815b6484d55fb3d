/*
 * Opens one sound file in a document of its own, so that its detected notes can be edited in a
 * definition window, and narrows what that document can do. openDefinitionEditor drives the
 * sequence: look for an open document, read the file, make the window, hand over the melody,
 * register with the application, copy the output routing and set the play range. The routines that
 * need the melody share firstMelodyWithNotes, so they agree on which one is meant. Saving and the
 * edited state reach the definition view through _definitionController, which
 * makeWindowControllers sets.
 */
#include "Common/UserInterface/SVDefArrangementDocument.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVDefEditorController.h"
#include "Common/UserInterface/SVDefEditorView.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"

#include <iterator>
#include <unordered_set>

GN_DEFINE_CLASS(SVDefArrangementDocument, SVArrangementDocument)
{
    declaration.toOneRelationship(
        "_definitionController", &SVDefArrangementDocument::_definitionController, "SVDefEditorController");
}

namespace {

// What a definition document does not do, nor lets the menus offer.
constexpr const char* kIgnoredActions[] = {
    "SVAddMelodyAction",
    "SVAddTrackAction",
    "SVRemoveTrackAction",
    "SVShowArrangementWindowAction",
    "SVShowEditorWindowAction",
};

// Read by validateAction. It contains every name of kIgnoredActions, so an action that
// performAction drops is also refused here; a name added there belongs here too.
constexpr const char* kDisabledActions[] = {
    "SVAddMelodyAction",
    "GNSaveDocumentAs",
    "SVExportDocumentAction",
    "SVAddTrackAction",
    "SVRemoveTrackAction",
    "SVShowArrangementWindowAction",
    "SVShowEditorWindowAction",
    "SVEditAdvancedMelodyDefinitionAction",
    "SVToggleCorrectDefinitionToolAction",
};

// N is deduced from the array, so a list can grow without a count to maintain. A null name matches
// nothing, which lets callers pass an action's name unchecked.
template <size_t N>
bool isOneOf(GNString* name, const char* const (&names)[N])
{
    for (const char* candidate : names)
        if (name && name->isEqualToCString(candidate))
            return true;
    return false;
}

// Null for a null arrangement, and null when no melody has notes. A non-null result therefore also
// proves that the arrangement exists, which callers rely on.
SVMelody* firstMelodyWithNotes(SVArrangement* arrangement)
{
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    return melodies && melodies->getCount() > 0 ? static_cast<SVMelody*>(melodies->getObjectAtIndex(0)) : nullptr;
}

} // namespace

// Matches on the sound file path of the wave shown in each definition view, not on a path kept by
// the document. A document whose window or wave is not set yet is passed over, as are documents of
// other classes. A null soundFile ends the loop before its first pass.
SVDefArrangementDocument* SVDefArrangementDocument::findDocumentForSoundFile(GNFilePath* soundFile)
{
    GNApplication* application = GNApplication::getApplication();
    GNList* documents = application ? application->getDocuments() : nullptr;
    for (int32_t i = 0; soundFile && documents && i < documents->getCount(); ++i) {
        auto* document = dynamic_cast<SVDefArrangementDocument*>(documents->getObjectAtIndex(i));
        SVDefEditorController* controller = document ? document->getDefinitionController() : nullptr;
        SVDefEditorView* view = controller ? controller->getDefEditorView() : nullptr;
        SVSourceWave* wave = view ? view->getDefinedSourceWave() : nullptr;
        if (wave && wave->getSoundFilePath() && wave->getSoundFilePath()->isEqual(soundFile))
            return document;
    }
    return nullptr;
}

bool SVDefArrangementDocument::openDefinitionEditor(GNFilePath* soundFile, SVMelody* fromMelody)
{
    GNFilePath* svdPath = soundFile ? SVSourceWavePool::getSharedInstance()->getSvdPathForSoundFile(soundFile) : nullptr;
    // A definition inside a soundbank is never written: nothing to edit.
    if (!svdPath || dynamic_cast<GNFileArchiveFilePath*>(svdPath))
        return false;
    if (SVDefArrangementDocument* open = findDocumentForSoundFile(soundFile)) {
        // The controller needs no null check: findDocumentForSoundFile returns only documents
        // whose controller and view exist.
        if (GNWindow* window = open->getDefinitionController()->getWindow())
            window->makeKeyAndOrderFront();
        return true;
    }
    GNApplication* application = GNApplication::getApplication();
    GNRef<SVDefArrangementDocument> document
        = GNRef<SVDefArrangementDocument>::adopt(SVDefArrangementDocument::allocAndInit().detach());
    // Opening is no edit: its history is emptied at the end, so no undo
    // call is built on the way.
    GNRef<GNUndoManager> history(document->getUndoManager());
    if (history)
        history->disableUndoRegistration();
    // Every return after the disabling above has to call this first, the two failures as well as
    // the success, so that the disable and enable calls stay paired.
    const auto recordAgain = [&history] {
        if (history)
            history->enableUndoRegistration();
    };
    if (!document->readFromFile(soundFile)) {
        recordAgain();
        GNApplication::runAlertPanel(GNGetLocalizedString("Open", "DefinitionWindow"),
            GNGetLocalizedString("Cannot open Sound File", "DefinitionWindow"), nullptr, nullptr, nullptr);
        return false;
    }
    // The melody can only be looked up once the file has been read. A file without notes gets the
    // same alert as one whose source waves are not all detected.
    SVMelody* melody = firstMelodyWithNotes(document->getArrangement());
    if (!melody || !melody->hasOnlyDetectedSourceWaves()) {
        recordAgain();
        GNApplication::runAlertPanel(GNGetLocalizedString("Open", "DefinitionWindow"),
            GNGetLocalizedString("This File is not yet detected!", "DefinitionWindow"), nullptr, nullptr, nullptr);
        return false;
    }
    // The window is made and shows the melody before the application takes
    // the document: taking one without windows it would make another, which
    // stayed behind this one empty, and it would make the empty window key,
    // whose view then showed no play cursor once it had the melody.
    document->makeWindowControllers();
    document->showDefinedMelody();
    if (application)
        application->addDocument(document);
    // A melody without a track, or no melody at all, leaves the routing as the document was read.
    SVTrack* fromTrack = fromMelody ? fromMelody->getTrack() : nullptr;
    if (fromTrack)
        document->takeOutputRoutingFromMixerTrack(fromTrack->getMixerTrack());
    SVArrangement* arrangement = document->getArrangement();
    // The arrangement cannot be null here, since the melody found above came from it. The play
    // range spans all its notes: with the earliest starting at 2 and the latest ending at 9, it
    // runs from 2 to 9.
    arrangement->setPlayRangeUnsnapped(arrangement->getEarliestNoteStartTime(), arrangement->getLatestNoteEndTime(), true);
    if (SVDefEditorController* controller = document->getDefinitionController()) {
        if (GNWindow* window = controller->getWindow()) {
            window->setTitle(svdPath->getLastPathComponent());
            window->makeKeyAndOrderFront();
        }
    }
    recordAgain();
    document->discardChanges();
    return true;
}

void SVDefArrangementDocument::releaseObjects()
{
    _definitionController.reset();
    SVArrangementDocument::releaseObjects();
}

void SVDefArrangementDocument::performAction(GNAction* action)
{
    // Stops these actions even when one is performed without having been validated.
    if (action && isOneOf(action->getName(), kIgnoredActions))
        return;
    SVArrangementDocument::performAction(action);
}

bool SVDefArrangementDocument::validateAction(GNString* actionName)
{
    if (isOneOf(actionName, kDisabledActions))
        return false;
    // Answered here without asking the base class, because saving means something else in this
    // document: saveDocument has the view write the definition.
    if (actionName && actionName->isEqualToCString("GNSaveDocument"))
        return true;
    return SVArrangementDocument::validateAction(actionName);
}

void SVDefArrangementDocument::makeWindowControllers()
{
    GNOwned<SVDefEditorController> controller = SVDefEditorController::allocAndInit();
    // The member is set before the controller is added and shown, so getDefinitionController
    // already answers during that call. It also holds its own reference, beyond the local one that
    // ends with this method.
    _definitionController = controller.get();
    addAndShowWindowController(controller.get());
}

void SVDefArrangementDocument::saveDocument()
{
    if (!_definitionController)
        return;
    // Holds the document until the method returns, even if stopping or saving releases the last
    // other reference to it.
    GNRef<SVDefArrangementDocument> keep(this);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager && manager->isPlaying())
        manager->stop();
    if (SVDefEditorView* view = _definitionController->getDefEditorView())
        view->saveDefinition();
}

bool SVDefArrangementDocument::canClose(bool)
{
    return true;
}

bool SVDefArrangementDocument::isDocumentEdited()
{
    SVDefEditorView* view = _definitionController ? _definitionController->getDefEditorView() : nullptr;
    // The view's answer replaces that of the base class; the two are not combined.
    return view ? view->hasUnsavedDefinitionChanges() : SVArrangementDocument::isDocumentEdited();
}

void SVDefArrangementDocument::showDefinedMelody()
{
    SVMelody* melody = firstMelodyWithNotes(getArrangement());
    if (!_definitionController)
        return;
    SVDefEditorView* view = _definitionController->getDefEditorView();
    // The view gets the arrangement first, then the melody that belongs to it. Without a melody
    // the view is left as it is, but the window is still shown below.
    if (view && melody) {
        view->setArrangement(getArrangement());
        view->setMelodyToDefine(melody);
        view->setCurrentMelody(melody);
    }
    _definitionController->showWindow();
}

void SVDefArrangementDocument::takeOutputRoutingFromMixerTrack(GNAudioMixerTrack* mixerTrack)
{
    SVArrangement* arrangement = getArrangement();
    SVMelody* melody = firstMelodyWithNotes(arrangement);
    SVTrack* track = melody ? melody->getTrack() : nullptr;
    // The mixer track of this document's own melody, the one that is changed. The mixerTrack
    // parameter belongs to the melody the window was opened from and is only read.
    GNAudioMixerTrack* heard = track ? track->getMixerTrack() : nullptr;
    if (!heard || !mixerTrack)
        return;
    GNAudioMixer* mixer = arrangement->createMixer();
    // Group tracks routed in a circle (an old arrangement may hold one)
    // would be followed for ever: a track met again ends at the main output.
    std::unordered_set<GNAudioMixerTrack*> visited;
    // Follows the chain until it reaches an output. If a track feeds group A and A goes to the
    // main output, the first pass finds neither end and moves on to A, and the second routes this
    // document's track to main. Each pass returns or has a next group track.
    for (GNAudioMixerTrack* from = mixerTrack; from; from = from->getOutGroupTrack()) {
        // insert reports false for a track already in the set. With A feeding B and B feeding A,
        // the third pass meets A again and stops.
        if (!visited.insert(from).second) {
            heard->setIsRoutedToMainOut(true);
            return;
        }
        if (GNAudioMixer* fromMixer = from->getMixer(); fromMixer && mixer) {
            // Channels count from 0 in the mixer but from 1 in the string: main output channel 0
            // gives "1-2", and 2 gives "3-4". This is done for each track passed, before the
            // routing tests, so the main output pair is also carried over when the chain ends at
            // main.
            const int32_t first = fromMixer->getMainOutChannel() + 1;
            mixer->setMainOutChannelStringValue(GNString::createWithFormat("%d-%d", first, first + 1));
        }
        if (from->isRoutedToMainOut()) {
            heard->setIsRoutedToMainOut(true);
            return;
        }
        // The chain ends at neither a group nor the main output, so the last track's channels are
        // copied, first channel and count together.
        if (!from->getOutGroupTrack()) {
            heard->setOutChannels(from->getOutChannel(), from->getOutChannelCount());
            return;
        }
    }
}
