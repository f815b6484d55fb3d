// The operations behind the track, transformation-filter and MIDI-editing
// actions: each works on the current arrangement and does nothing without.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVTransformationFilter.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVTransportBarController.h"
#include "Common/UserInterface/SVTransportBarViewController.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNUndoManager.h"

namespace {

// Looks a text up in the "Application" string table, the one used for the alert texts and undo
// names in these operations.
GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Application");
}

// The arrangement value the filters smooth their bins with.
constexpr int32_t kFilterSmoothingValueIndex = 9;
// How many tracks the six-track recording switch covers.
constexpr int32_t kRecordingTrackCount = 6;

// Returns null without an arrangement or a track list and for an index past the end, so callers
// can probe for a track by number without knowing the count. The index must not be negative, as
// the lower bound is not tested.
SVTrack* trackAt(SVArrangement* arrangement, int32_t index)
{
    GNList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    return tracks && index < tracks->getCount() ? static_cast<SVTrack*>(tracks->getObjectAtIndex(index)) : nullptr;
}

// Accepts a null melody and passes null on through a missing first note, which lets callers chain
// the lookup without tests of their own.
SVWaveSegment* firstNoteSegment(SVMelody* melody)
{
    SVMelodyNote* note = melody ? melody->getFirstNote() : nullptr;
    return note ? note->getWaveSegment() : nullptr;
}

} // namespace

// The type is made on the first call and kept in a function static, so later calls return the same
// object.
GNFileType* SVSonavireApplication::getTransformationFilterFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("Transformation Filter", "com.orvo.sonavire.mtf", { "mtf" });
    return type;
}

// Does nothing when there is no arrangement or it has no mixer. Switching on selects recording of
// the track inputs; switching off ends that mode.
void SVSonavireApplication::setArrangementRecording(bool on)
{
    SVArrangement* arrangement = getCurrentArrangement();
    if (GNAudioMixer* mixer = arrangement ? arrangement->getMixer() : nullptr)
        mixer->setRecordingMode(on ? GNAudioMixerRecordTrackInputs : GNAudioMixerRecordingOff);
}

void SVSonavireApplication::toggleSixTracksRecording()
{
    // The first track alone decides the new state, which is then given to the others, so a mixed
    // selection becomes uniform. With track 0 recording and tracks 1 to 5 not, all six are
    // switched off; with track 0 off and track 3 on, all six are switched on.
    SVArrangement* arrangement = getCurrentArrangement();
    SVTrack* first = trackAt(arrangement, 0);
    if (!first)
        return;
    GNAudioMixerTrack* firstMixerTrack = first->getMixerTrack();
    // A first track without a mixer track counts as not recording, so the toggle then switches the
    // others on.
    const bool recording = !(firstMixerTrack && firstMixerTrack->isRecording());
    // An arrangement of fewer tracks switches those it has.
    for (int32_t i = 0; i < kRecordingTrackCount; ++i) {
        SVTrack* track = trackAt(arrangement, i);
        if (!track)
            break;
        if (GNAudioMixerTrack* mixerTrack = track->getMixerTrack())
            mixerTrack->setIsRecording(recording);
    }
    if (GNUndoManager* undo = arrangement->getUndoManager())
        undo->setActionName(localized("Activate Recording"));
    // The tracks keep their new state even when the transport is synchronised to something else;
    // in that case just the mixer's recording mode is left as it was.
    if (canStartRecording())
        setArrangementRecording(recording);
    if (_hasTransportBar) {
        SVTransportBarController* bar = SVTransportBarController::getSharedInstanceIfAny();
        if (SVTransportBarViewController* view = bar ? bar->getViewController() : nullptr)
            view->updateControls();
    }
}

void SVSonavireApplication::emptyAllTracks()
{
    SVArrangement* arrangement = getCurrentArrangement();
    // Held by reference because the list is used again after the alert has been answered.
    GNRef<GNList> melodies = arrangement ? arrangement->getMelodies() : nullptr;
    if (!melodies || melodies->getCount() == 0)
        return;
    // The alert answers with the position of the chosen button, so 0 is "Yes" and another answer
    // leaves the notes alone.
    if (showAlert(localized("Empty Tracks"), localized("Do you really want to empty all Tracks?"), localized("Yes"),
            localized("Cancel"), nullptr)
        != 0)
        return;
    for (int32_t i = melodies->getCount() - 1; i >= 0; --i)
        SVMelody::deleteAllNotes(static_cast<SVMelody*>(melodies->getObjectAtIndex(i)));
    SVDazuView* view = getCurrentDazuView();
    if (view)
        view->refreshInspectors(false);
    // The undo name goes to the arrangement the view shows. Without a view, the arrangement whose
    // melodies were emptied takes its place.
    SVArrangement* viewArrangement = view ? view->getArrangement() : arrangement;
    if (GNUndoManager* undo = viewArrangement ? viewArrangement->getUndoManager() : nullptr) {
        undo->setActionName(localized("Cutting Notes"));
        undo->disableUndoRegistration();
    }
}

void SVSonavireApplication::duplicateAllTracks(int32_t octaveThreshold)
{
    // Leaves without asking when there is no arrangement. After a "Yes" the arrangement does the
    // duplicating, and octaveThreshold is passed on unchanged among fixed values.
    SVArrangement* arrangement = getCurrentArrangement();
    if (!arrangement)
        return;
    if (showAlert(localized("Duplicate Tracks"), localized("Do you really want to duplicate all Tracks?"),
            localized("Yes"), localized("Cancel"), nullptr)
        != 0)
        return;
    arrangement->duplicateAllTracks(5.0f, 300.0f, 0.2, octaveThreshold, 1200.0f, -0.01);
    if (SVDazuView* view = getCurrentDazuView())
        view->refreshInspectors(false);
}

void SVSonavireApplication::takeDetectParametersFromSourceWaves()
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNRef<GNList> melodies = arrangement ? arrangement->getMelodies() : nullptr;
    // The count falls back to -1 without a list, so the loop body is skipped. A melody whose first
    // note, source wave or parameters are missing is passed over and keeps the parameters it has.
    for (int32_t i = melodies ? melodies->getCount() - 1 : -1; i >= 0; --i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        SVMelodyNote* first = melody->getFirstNote();
        SVSourceWave* wave = first ? first->getSourceWave() : nullptr;
        SVDetectSoundfileParameters* parameters = wave ? wave->getDetectParameters() : nullptr;
        if (!parameters)
            continue;
        // A new object is filled for each melody. Two melodies cut from the same source wave
        // therefore do not share one set of parameters with each other or with the wave.
        GNRef<SVDetectSoundfileParameters> copy = SVDetectSoundfileParameters::allocAndInit();
        copy->copyValuesFrom(parameters);
        melody->setDetectionParameters(copy);
    }
}

bool SVSonavireApplication::getFilterSegments(SVWaveSegment** source, SVWaveSegment** target)
{
    // The source segment comes from the first note of track 0, the target segment from the first
    // note of the melody current in the view. Both outputs are written in every case and may be
    // null; they may be used together only when the result is true.
    SVArrangement* arrangement = getCurrentArrangement();
    SVTrack* first = trackAt(arrangement, 0);
    SVDazuView* view = getCurrentDazuView();
    *source = firstNoteSegment(first ? first->getMelody() : nullptr);
    *target = firstNoteSegment(view ? view->getCurrentMelody() : nullptr);
    return *source && *target;
}

void SVSonavireApplication::generateTransformationFilter()
{
    SVWaveSegment* source = nullptr;
    SVWaveSegment* target = nullptr;
    // A true result implies a current arrangement, because the source is found through its first
    // track. That is why the arrangement is used below without another test.
    if (getFilterSegments(&source, &target))
        SVWaveSegment::makeTransformationFilter(source, target,
            getCurrentArrangement()->getArrangementValueAtIndex(kFilterSmoothingValueIndex));
}

void SVSonavireApplication::generateTransformationFilterFromNote()
{
    // Finds its two segments as the others do and changes nothing.
    SVWaveSegment* source = nullptr;
    SVWaveSegment* target = nullptr;
    getFilterSegments(&source, &target);
}

void SVSonavireApplication::generateTransformationFilterUsingPhases()
{
    SVWaveSegment* source = nullptr;
    SVWaveSegment* target = nullptr;
    // Follows the same path as generateTransformationFilter, with the same smoothing value, but
    // hands the segments to the phase variant.
    if (getFilterSegments(&source, &target))
        SVWaveSegment::makePhaseTransformationFilter(source, target,
            getCurrentArrangement()->getArrangementValueAtIndex(kFilterSmoothingValueIndex));
}

void SVSonavireApplication::openTransformationFilter()
{
    GNException::raiseWithFormat("GNNotImplementedException", "Function at line %d not implemented yet in %s.",
        __LINE__, __FILE__);
}

void SVSonavireApplication::openTransformationFilterForAll()
{
    SVArrangement* arrangement = getCurrentArrangement();
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    if (melodies && melodies->getCount() > 0)
        GNException::raiseWithFormat("GNNotImplementedException", "Function at line %d not implemented yet in %s.",
            __LINE__, __FILE__);
}

void SVSonavireApplication::saveFilter()
{
    SVDazuView* view = getCurrentDazuView();
    // The filter saved is that of the current melody's first note, the same segment
    // getFilterSegments returns as its target.
    SVWaveSegment* segment = firstNoteSegment(view ? view->getCurrentMelody() : nullptr);
    SVTransformationFilter* filter = segment ? segment->getTransformationFilter() : nullptr;
    if (!filter)
        return;
    // The reference keeps the filter alive while the save panel is open, when the note or its
    // segment could let it go.
    GNRef<SVTransformationFilter> keep(filter);
    GNList* types = GNList::create();
    types->addObject(getTransformationFilterFileType());
    GNRef<GNFilePath> path = runSavePanel(nullptr, types);
    // No path means that no file was chosen, so the function leaves without a message.
    if (!path)
        return;
    GNRef<GNArchiver> archiver = GNArchiver::allocAndInit();
    // A raised exception and a false result from the archiver end in the same state, so one alert
    // below covers both kinds of failure.
    bool written = false;
    GN_DURING
        written = archiver->writeRootObjectToFilePath(filter, path);
    GN_HANDLER
        written = false;
    GN_ENDHANDLER
    if (!written)
        showAlert(localized("Save Filter"), localized("Transformation Filter could not be saved!"), localized("OK"),
            nullptr, nullptr);
}

void SVSonavireApplication::toggleMenuFlag()
{
    // The flag changes first and the check mark is then set from it. A missing menu or item leaves
    // the flag changed all the same.
    _midiEditsPolyTracks = !_midiEditsPolyTracks;
    GNMenu* menu = getMainMenu();
    if (GNMenuItem* item = menu ? menu->findItemWithActionName(
                                      GNString::createWithCString("SVToggleMidiEditsPolyTracksAction"))
                                : nullptr)
        item->setIsChecked(_midiEditsPolyTracks);
}
