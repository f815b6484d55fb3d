// The melody view's edits of the time line: tempo and signature changes,
// beats dragged and the map shifted, and what the notes do afterwards: follow
// the map from their musical positions (note adaption) or keep their times
// and find new musical positions. A change the notes cannot follow puts the
// map back as it was before the edit.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"

#include <algorithm>
#include <cfloat>

namespace {

// Tempi below this are taken for a slip of the hand and ignored.
constexpr double kLeastTempo = 15.0;
// The tool that moves tempo points with the notes following.
constexpr int32_t kMovingTempoTool = 34;

GNString* localized(const char* key, const char* table)
{
    return GNGetLocalizedString(key, table);
}

SVMelody* melodyAt(GNList* melodies, int32_t index)
{
    return static_cast<SVMelody*>(melodies->getObjectAtIndex(index));
}

// Without a time manager nothing can be playing, so the answer is false.
bool isPlaying()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    return manager && manager->isPlaying();
}

// The earliest start among the definitions, or -DBL_MAX when none is given
// (every note is touched then).
double earliestStart(GNList* definitions)
{
    if (!definitions || definitions->getCount() == 0)
        return -DBL_MAX;
    double earliest = DBL_MAX;
    for (int32_t i = 0; i < definitions->getCount(); ++i)
        if (auto* definition = dynamic_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i)))
            earliest = std::min(earliest, definition->getExternalTime());
    // A list without a single bar time definition leaves the start value in place. It counts as no
    // list at all, since DBL_MAX as a limit would leave every note out.
    return earliest == DBL_MAX ? -DBL_MAX : earliest;
}

} // namespace

int32_t SVDazuView::runViewAlert(GNString* title, GNString* message, GNString* button)
{
    return GNApplication::runAlertPanel(title, message, button, nullptr, nullptr);
}

void SVDazuView::postTimeScaleDidChange()
{
    if (SVArrangement* arrangement = getArrangement())
        arrangement->postTimeScaleDidChange(true);
}

// Moves the notes of all melodies to where their musical positions now lie on the changed map. A
// melody given is first aligned to the bar grid, so that its new positions are the ones followed.
// False means at least one melody could not follow, and it is for the caller to put the map back.
// Without an arrangement there is nothing to follow and the answer is true.
bool SVDazuView::retimeMelodiesAfterTimeChange(SVMelody* melody, GNList*)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return true;
    if (melody)
        melody->alignNotesToBarGrid();
    bool followed = true;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    // The retiming stands left of the && on purpose: the other way round, one failure would keep
    // the melodies after it from being retimed.
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        followed = melodyAt(melodies, i)->retimeNotesFromQuanta(nullptr) && followed;
    return followed;
}

// The counterpart of retimeMelodiesAfterTimeChange: the notes stay at their times in seconds and
// get new musical positions from the changed map. Notes that end before the earliest changed
// definition are left alone; a null or empty list touches every note.
void SVDazuView::keepNoteTimesAfterTimeChange(GNList* changedDefinitions)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return;
    // The notes are snapped to a grid just while a definition is being corrected; otherwise a grid
    // of 0 is passed.
    const int32_t grid = isCorrectingDefinition() ? getEffectiveSnapQuanta() : 0;
    const double from = earliestStart(changedDefinitions);
    GNList* melodies = arrangement->getMelodiesWithNotes();
    for (int32_t i = melodies->getCount() - 1; i >= 0; --i) {
        SVMelody* melody = melodyAt(melodies, i);
        GNList* notes = melody->getNotes();
        GNList* touched = GNList::create();
        for (int32_t n = 0; n < notes->getCount(); ++n) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(n));
            // The end is tested, not the start, so that a note sounding across the change counts.
            // For a change at 8.0 seconds a note from 7.5 to 8.5 is touched and one from 6.0 to
            // 7.9 is not.
            if (note->getEndTime() >= from)
                touched->addObject(note);
        }
        // The whole list goes along with the touched notes, as two separate arguments, so the
        // search sees the touched ones among their neighbours.
        if (touched->getCount() > 0)
            SVSourceWave::findScoreNotePositions(notes, touched, melody->getTimeTrack(), grid, false, true);
    }
    if (RKDisplayRep* current = getCurrentMelodyRep())
        current->invalidateChildRepsOfType(2, RKRepresentationTypes::getSharedInstance()->getType(9));
}

// Sets the tempo of one definition, or scales the whole map, and then takes the notes and the
// playhead along. Without a definition the one in force at the current time is used. With note
// adaption the notes move with the map and the change can fail; without it they keep their times
// and it stands.
void SVDazuView::setTempoAtPosition(double tempo, SVBarTimeDefinition* definition, bool scaleAll,
    bool alertOnFailure)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track || tempo < kLeastTempo)
        return;
    const bool playing = isPlaying();
    const double reference = getCurrentTime();
    if (!definition)
        definition = track->getBarTimeDefinitionAtTime(reference);
    if (!definition)
        return;
    // The playhead's musical position has to be read before the edit, as relocate uses it to find
    // the same place on the new map. On a map with one tempo, 8 seconds at 120 are quarter 16,
    // which lies at 16 seconds once the tempo is 60.
    const double referenceQuarters = track->getQuartersForTime(reference);
    GNList* changed = nullptr;
    auto applyTempo = [&] {
        GNList* definitions = track->getBarPositions();
        // Scaling needs more than one definition and a tempo to divide by. Setting a definition of
        // 100 to 120 gives a factor of 1.2, and all definitions then count as changed. In any
        // other case just the one definition is set.
        if (scaleAll && definitions && definitions->getCount() > 1 && definition->getTempo() > 0) {
            track->scaleTempoInTimeRange(tempo / definition->getTempo(), 0, 0);
            changed = GNList::createWithList(definitions);
        } else {
            changed = track->setTempoOfBarTimeDefinition(definition, tempo, true);
        }
    };
    // Playback is stopped before the position is set and started again after it, but just if it
    // ran when the edit began.
    auto relocate = [&] {
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        if (playing && application)
            application->stopPlayback();
        setCurrentPosition(static_cast<float>(track->getTimeForQuarters(referenceQuarters)));
        if (playing && application)
            application->play();
    };
    if (usesNoteAdaption()) {
        // The play range is kept in quarters across the edit, like the playhead, so that it
        // encloses the same music afterwards.
        const double rangeStart = track->getQuartersForTime(arrangement->getPlayRangeStart());
        const double rangeEnd = track->getQuartersForTime(arrangement->getPlayRangeEnd());
        // Has to come before applyTempo: it keeps the map that a failed retiming goes back to.
        arrangement->saveTimeTrackEditStart();
        applyTempo();
        if (retimeMelodiesAfterTimeChange(nullptr, changed)) {
            arrangement->setPlayRangeUnsnapped(track->getTimeForQuarters(rangeStart),
                track->getTimeForQuarters(rangeEnd), true);
            relocate();
        } else {
            // If undo registration is found switched off after the failure, it is switched on
            // again before the map goes back. The play range and the playhead were not moved yet,
            // so they need no way back.
            if (GNUndoManager* manager = arrangement->getUndoManager(); manager && manager->isUndoRegistrationDisabled())
                manager->enableUndoRegistration();
            arrangement->applyTimeTrackChange();
            if (alertOnFailure)
                runViewAlert(localized("Time Change", "EditorWindow"),
                    localized("This Time Change could not be Performed!", "EditorWindow"),
                    localized("OK", "EditorWindow"));
        }
    } else {
        applyTempo();
        relocate();
        // A null list would have every note looked at again; the changed definitions limit the
        // work to notes from the earliest of them on.
        keepNoteTimesAfterTimeChange(changed);
    }
    postTimeScaleDidChange();
    setUndoActionName(localized("Changing Tempo", "EditorWindow"), true);
    refreshInspectors(0);
}

// Numbers below 1 make no signature and are ignored. The 0 passed on tells changeSignature to keep
// the denominator as it is.
void SVDazuView::setSignatureNumerator(SVBarTimeDefinition* definition, int32_t numerator)
{
    if (numerator >= 1)
        changeSignature(definition, numerator, 0);
}

// Works like setSignatureNumerator, with 0 standing for the numerator to keep.
void SVDazuView::setSignatureDenominator(SVBarTimeDefinition* definition, int32_t denominator)
{
    if (denominator >= 1)
        changeSignature(definition, 0, denominator);
}

// Changes one half of a signature and reads the other from the definition: numerator 3 and
// denominator 0 on a 4/4 definition give 3/4. Without a definition the one at the arrangement's
// position is taken. The notes keep their times here, whether note adaption is in use or not.
void SVDazuView::changeSignature(SVBarTimeDefinition* definition, int32_t numerator, int32_t denominator)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    if (!definition)
        definition = track->getBarTimeDefinitionAtTime(arrangement->getCurrentPosition());
    if (!definition)
        return;
    keepNoteTimesAfterTimeChange(track->setSignatureOfBarTimeDefinition(definition,
        numerator > 0 ? numerator : definition->getSignatureNum(),
        denominator > 0 ? denominator : definition->getSignatureDenom()));
    refreshInspectors(0);
    postTimeScaleDidChange();
    setUndoActionName(localized("Changing Signature", "EditorWindow"), true);
}

// One step of dragging a beat. The map changes at once, but the notes do not: the definitions that
// moved are gathered in _pendingTimeItems until adaptNotesToChangedTimeItems deals with them. The
// answer is false when nothing moved.
bool SVDazuView::moveTimeItem(double from, double to, bool rounding)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return false;
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    // The document's setting decides how the beat is dragged: with note adaption active the bar
    // counts are kept.
    GNList* changed = document && document->isNoteAdaptionToTempoActive()
        ? track->dragBeatKeepingBarCounts(rounding, from, to)
        : track->dragBeatToTime(rounding, from, to);
    if (!changed || changed->getCount() == 0)
        return false;
    if (!_pendingTimeItems)
        _pendingTimeItems = GNList::create();
    for (int32_t i = 0; i < changed->getCount(); ++i)
        if (!_pendingTimeItems->containsObjectIdenticalTo(changed->getObjectAtIndex(i)))
            _pendingTimeItems->addObject(changed->getObjectAtIndex(i));
    refreshInspectors(1);
    redisplayAll(false);
    setNeedsDisplay();
    return true;
}

// Moves the whole map by a number of quanta and, like moveTimeItem, leaves the notes for later by
// adding the moved definitions to the pending ones.
void SVDazuView::shiftTimeTrack(int32_t quanta)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    GNList* moved = track->shiftByQuanta(quanta);
    if (!_pendingTimeItems)
        _pendingTimeItems = GNList::create();
    // The test for null is part of the loop condition, so a shift that names no definitions simply
    // adds none.
    for (int32_t i = 0; moved && i < moved->getCount(); ++i)
        if (!_pendingTimeItems->containsObjectIdenticalTo(moved->getObjectAtIndex(i)))
            _pendingTimeItems->addObject(moved->getObjectAtIndex(i));
    updateFrameToContent();
}

SVTimeTrack* SVDazuView::getShownTimeTrack()
{
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getTimeTrack() : nullptr;
}

// Brings the notes up to date after moveTimeItem or shiftTimeTrack. With nothing pending it
// answers true. False means the notes could not follow the map; unlike setTempoAtPosition, this
// method does not put the map back but leaves that to the caller.
bool SVDazuView::adaptNotesToChangedTimeItems()
{
    if (!_pendingTimeItems || _pendingTimeItems->getCount() == 0)
        return true;
    GNRef<GNList> pending = _pendingTimeItems;
    // The member is cleared before the change is announced, so that edits made in answer to it
    // start a list of their own; the local reference keeps the old one alive.
    _pendingTimeItems.reset();
    postTimeScaleDidChange();
    // The tempo moving tool has the notes follow even when note adaption is off.
    if (usesNoteAdaption() || getTool() == kMovingTempoTool)
        return retimeMelodiesAfterTimeChange(nullptr, pending);
    keepNoteTimesAfterTimeChange(pending);
    return true;
}

// Building notes anew needs the wave's separations, its detection parameters and its pitch quality
// curve. If one of them is missing, or there is no wave, the user is told and the answer is false,
// so calling this is not a silent test.
bool SVDazuView::checkReSeparationData(SVSourceWave* wave)
{
    GNList* separations = wave ? wave->getSeparations(0) : nullptr;
    if (separations && separations->getCount() > 0 && wave->getDetectParameters()
        && wave->getCurve(SVSourceWave::PitchQualityCurve))
        return true;
    runViewAlert(localized("Note Separations", "EditorWindow"),
        localized("No Data for Re-Separation available! This Audio File has probably been Detected by an older "
                  "Sonavire Version.",
            "EditorWindow"),
        localized("OK", "EditorWindow"));
    refreshInspectors(1);
    return false;
}

void SVDazuView::reseparateSourceWave(SVSourceWave* wave)
{
    if (!wave)
        return;
    // Keeps the wave alive through the calls below, whatever references they let go of.
    GNRef<SVSourceWave> keep(wave);
    wave->buildNotesFromSeparations();
    // Comes after the notes are built, so that the segments are updated from the new ones; the
    // view's bounds follow once both are done.
    wave->updateClientSegments();
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
    redisplayScoreView();
}

// Moves the separation limit of the waves behind the selected notes by one step and builds their
// notes anew. Without a selection the whole melody is taken. The answer is false just when there
// is no melody with notes; waves without the needed data are passed over after an alert.
bool SVDazuView::stepSeparationSensitivity(bool increase)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || melody->getNotes()->getCount() == 0)
        return false;
    GNList* notes = getSelectedNotes();
    if (!notes || notes->getCount() == 0)
        notes = melody->getNotes();
    // Each wave once, in the order of its first note.
    GNRef<GNList> waves = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        SVSourceWave* wave = note->getSourceWave();
        if (wave && !waves->containsObjectIdenticalTo(wave))
            waves->addObject(wave);
    }
    // Runs over the waves gathered before, not over the notes, because re-separating a wave
    // replaces notes and the list could change during the walk.
    for (int32_t i = 0; i < waves->getCount(); ++i) {
        auto* wave = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i));
        if (!checkReSeparationData(wave))
            continue;
        SVDetectSoundfileParameters* parameters = wave->getDetectParameters();
        const float step = increase ? 0.2f : -0.2f;
        // The limit stays between 0 and 2: from 1.9 a step up gives 2.0, not 2.1.
        parameters->setSeparationPeakLimit(std::clamp(parameters->getSeparationPeakLimit() + step, 0.0f, 2.0f));
        reseparateSourceWave(wave);
    }
    refreshInspectors(0);
    return true;
}

// Hands the notes to the current melody with the ratio and subdivision unchanged, and redraws the
// score afterwards. An empty list does nothing; it does not stand for all notes here.
void SVDazuView::quantizeSelectedNotes(GNList* notes, float ratio, int32_t subdivision)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !notes || notes->getCount() == 0)
        return;
    melody->quantizeNotesToGrid(notes, ratio, subdivision);
    redisplayScoreView();
}

// --- The tempo and time actions ----------------------------------------------------------------

namespace {

// The kinds of edit, apart from what the notes do afterwards, so that an action and its stretching
// twin share one kind. A new kind needs a row in kTimeLineActions and a case in
// performTimeLineAction, and a place in needsMelody if it reads the current melody.
enum class TimeChange {
    DoubleTempo,
    HalveTempo,
    EqualTempo,
    SameTempoAfter,
    SameSignatureAfter,
    EqualBeatsInBar,
    EqualBeatsAfter,
    SmoothTempo,
    StartAtSoundZero,
    TempoFromFileDuration,
    BarFromSelection,
    TimeFromDefinition,
};

// The menu's tempo-map actions: what changes, and whether the notes follow
// their musical positions (stretch) or keep their times.
struct TimeLineAction {
    const char* name;
    TimeChange change;
    bool stretch;
};

// Four kinds have no stretching row: the signature change, the start at sound zero, the tempo from
// the file's duration and the bar from the selection. For these the notes keep their times.
constexpr TimeLineAction kTimeLineActions[] = {
    { "SVArrTakeDoubleTempoAction", TimeChange::DoubleTempo, false },
    { "SVArrTakeDoubleTempoAndStretchAction", TimeChange::DoubleTempo, true },
    { "SVArrTakeHalfTempoAction", TimeChange::HalveTempo, false },
    { "SVArrTakeHalfTempoAndStretchAction", TimeChange::HalveTempo, true },
    { "SVArrTakeEqualTempoAction", TimeChange::EqualTempo, false },
    { "SVArrTakeEqualTempoAndStretchAction", TimeChange::EqualTempo, true },
    { "SVSetFollowingBarsToSameTempoAction", TimeChange::SameTempoAfter, false },
    { "SVSetFollowingBarsToSameTempoAndStretchAction", TimeChange::SameTempoAfter, true },
    { "SVSetFollowingBarsToSameSignatureAction", TimeChange::SameSignatureAfter, false },
    { "SVSetEqualBeatsInCurrentBarAction", TimeChange::EqualBeatsInBar, false },
    { "SVSetEqualBeatsInCurrentBarAndStretchAction", TimeChange::EqualBeatsInBar, true },
    { "SVSetEqualBeatsInFollowingBarsAction", TimeChange::EqualBeatsAfter, false },
    { "SVSetEqualBeatsInFollowingBarsAndStretchAction", TimeChange::EqualBeatsAfter, true },
    { "SVSetSmoothTempoChangesAction", TimeChange::SmoothTempo, false },
    { "SVSetSmoothTempoChangesAndStretchAction", TimeChange::SmoothTempo, true },
    { "SVSetStartToSoundZeroAction", TimeChange::StartAtSoundZero, false },
    { "SVDeriveTempoFromFileDurationAction", TimeChange::TempoFromFileDuration, false },
    { "SVDefineBarDurationFromSelectionAction", TimeChange::BarFromSelection, false },
    { "SVTakeTimeFromMelodyDefinitionAction", TimeChange::TimeFromDefinition, false },
    { "SVTakeTimeFromMelodyDefinitionAndStretchAction", TimeChange::TimeFromDefinition, true },
};

// Answers a pointer into the constant table, which stays valid for good, or null for a null or
// unlisted name. The two methods below take null as a sign that the action is not theirs.
const TimeLineAction* findTimeLineAction(GNString* name)
{
    for (const TimeLineAction& entry : kTimeLineActions)
        if (name && name->isEqualToCString(entry.name))
            return &entry;
    return nullptr;
}

// These kinds work from the current melody. performTimeLineAction uses it without a further test,
// so leaving a kind out here would let it run on a null melody.
bool needsMelody(TimeChange change)
{
    return change == TimeChange::StartAtSoundZero || change == TimeChange::TempoFromFileDuration
        || change == TimeChange::TimeFromDefinition;
}

} // namespace

double SVDazuView::getSoundZeroTime()
{
    if (isCorrectingDefinition())
        return 0;
    SVMelody* melody = getCurrentMelody();
    SVMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    return segment ? segment->getPlayStartTime() - segment->getTimeOffsetToSourceWave() : 0;
}

// The return value tells whether the name is one of the table's actions, and valid whether it can
// be carried out now. For an unknown name valid is not written, so the caller must not read it.
bool SVDazuView::validateTimeLineAction(GNString* name, bool* valid)
{
    const TimeLineAction* entry = findTimeLineAction(name);
    if (!entry)
        return false;
    SVArrangement* arrangement = getArrangement();
    SVMelody* melody = getCurrentMelody();
    *valid = arrangement && arrangement->getTimeTrack();
    if (needsMelody(entry->change))
        *valid = *valid && melody && melody->getNotes()->getCount() > 0;
    if (entry->change == TimeChange::BarFromSelection)
        *valid = *valid && getSelectedNotes()->getCount() > 0;
    return true;
}

// Carries out one action of the table: edits the map, then has the notes follow or keep their
// times. A known action that cannot run now still answers true, because the name was dealt with.
bool SVDazuView::performTimeLineAction(GNString* name)
{
    const TimeLineAction* entry = findTimeLineAction(name);
    if (!entry)
        return false;
    bool valid = false;
    // Checks for the arrangement, its time track and, where the kind needs them, the melody's
    // notes or a selection. The code below uses these without testing again.
    validateTimeLineAction(name, &valid);
    if (!valid)
        return true;
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement->getTimeTrack();
    SVMelody* melody = getCurrentMelody();
    SVBarTimeDefinition* current = track->getBarTimeDefinitionAtTime(getCurrentTime());
    if (entry->stretch)
        arrangement->saveTimeTrackEditStart();
    // The definitions changed, when the change names them; null stands for
    // every note.
    GNList* changed = nullptr;
    bool changes = true;
    // An edit of the definition in force at the current time.
    auto editCurrent = [&](GNList* (SVTimeTrack::*edit)(SVBarTimeDefinition*)) {
        // Without a definition at the current time, or when the edit names no changed ones,
        // changes becomes false and the notes are left as they are.
        changed = current ? (track->*edit)(current) : nullptr;
        changes = changed && changed->getCount() > 0;
    };
    // The edits that answer true or false leave the changed list null, so all notes are looked at
    // again. Smoothing the tempo, setting the start and taking the time from the melody report
    // nothing and count as a change.
    switch (entry->change) {
    case TimeChange::DoubleTempo:
        changes = track->doubleTempo();
        break;
    case TimeChange::HalveTempo:
        changes = track->halveTempo();
        break;
    case TimeChange::EqualTempo:
        changes = track->makeConstantTempo();
        break;
    case TimeChange::SameTempoAfter:
        editCurrent(&SVTimeTrack::makeTempoConstantFromBarTimeDefinition);
        break;
    case TimeChange::SameSignatureAfter:
        editCurrent(&SVTimeTrack::applySignatureFromBarTimeDefinition);
        break;
    case TimeChange::EqualBeatsInBar:
        editCurrent(&SVTimeTrack::straightenBarTimeDefinition);
        break;
    case TimeChange::EqualBeatsAfter:
        editCurrent(&SVTimeTrack::straightenFromBarTimeDefinition);
        break;
    case TimeChange::SmoothTempo:
        track->smoothTempoMap();
        break;
    case TimeChange::StartAtSoundZero:
        track->setStartTime(getSoundZeroTime());
        break;
    case TimeChange::TempoFromFileDuration: {
        SVWaveSegment* segment = melody->getFirstNote()->getWaveSegment();
        SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        // The duration is tested before the call, so a missing wave or an empty file never reaches
        // the fitting and counts as no change.
        changes = wave && wave->getDuration() > 0 && track->fitSingleTempoToLength(getSoundZeroTime(), wave->getDuration());
        break;
    }
    case TimeChange::BarFromSelection: {
        GNList* selected = getSelectedNotes();
        auto* first = static_cast<SVMelodyNote*>(selected->getObjectAtIndex(0));
        auto* last = static_cast<SVMelodyNote*>(selected->getLastObject());
        auto* after = dynamic_cast<SVMelodyNote*>(last->getNextNote());
        // The bar lasts until the next note starts, if there is one, so that a rest after the last
        // selected note belongs to it. For a selection from 2.0 to 3.4 seconds with the next note
        // at 4.0 the bar is 2.0 seconds long, not 1.4.
        const double end = after ? after->getStartTime() : last->getEndTime();
        // A selection whose end does not lie after its start gives no bar length, and the map
        // stays as it is.
        changes = end > first->getStartTime()
            && track->setSingleTempoFromBarLength(first->getStartTime(), end - first->getStartTime(),
                arrangement->getEarliestNoteStartTime());
        break;
    }
    case TimeChange::TimeFromDefinition:
        arrangement->takeTimeTrackFromMelody(melody, true);
        break;
    }
    if (changes) {
        if (!entry->stretch) {
            // The melody is passed on just for the time taken from its definition, so that its own
            // notes are aligned to the bar grid before all melodies follow the map.
            keepNoteTimesAfterTimeChange(changed);
        } else if (!retimeMelodiesAfterTimeChange(entry->change == TimeChange::TimeFromDefinition ? melody : nullptr,
                       changed)) {
            // Goes back to the map kept by saveTimeTrackEditStart above, which is why that call
            // and this one both belong to stretching actions alone.
            arrangement->applyTimeTrackChange();
            runViewAlert(localized("Time Change", "Melody"),
                localized("This Time Change could not be Performed!", "Melody"), localized("OK", "Melody"));
        }
    }
    refreshInspectors(0);
    postTimeScaleDidChange();
    setUndoActionName(localized("Changing Tempo", "Melody"), true);
    setNeedsFullUpdate();
    setNeedsDisplay();
    return true;
}
