// The arrangement's play range (set, snapped, shifted), the sound range's
// own setters and snaps, the time scale's announcements and edits, and the
// global tempo, pitch and formant made part of the notes.
#include "Common/Model/SVArrangement.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

// A range shorter than this is treated as empty by the snaps, seconds.
constexpr double kEmptyRange = 0.00001;
// How far the snaps open an empty range before snapping its other end.
constexpr double kOpeningStep = 0.0001;
// A snapped range at least this long keeps its snapped ends.
constexpr double kShortestSnappedRange = 0.001;
// applyGlobalChangesToNotes needs a play range at least this long.
constexpr double kShortestAppliedRange = 0.1;

// The extra retain is never balanced on purpose: the callers keep the string in a function static,
// which has to outlive the autorelease pool it was created in.
GNString* permanentName(const char* text)
{
    return static_cast<GNString*>(GNString::createWithCString(text)->retain());
}

SVMelody* melodyIn(GNList* melodies, int32_t index)
{
    return static_cast<SVMelody*>(melodies->getObjectAtIndex(index));
}

// The play segments of the melodies that were ready, made not ready once no
// buffer renders them any more (autoreleased). User-interface thread; may
// wait one buffer.
GNList* restPlaySegments(GNList* melodies)
{
    GNList* resting = GNList::create();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        GNList* segments = melodyIn(melodies, i)->getAllWaveSegments();
        for (int32_t k = 0; segments && k < segments->getCount(); ++k) {
            SVPlaySegStruct* played = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(k))->getPlaySegment();
            // Segments that were not ready are left out of the result, so a caller that later
            // makes the whole list ready does not switch on one that had no data to begin with.
            if (!played || !played->isDataReady())
                continue;
            // Cleared for all segments before the wait below, so that a single wait is enough:
            // buffers that start later find none of them ready.
            played->setDataReady(false);
            resting->addObject(played);
        }
    }
    // A buffer that found a segment ready before may still be rendering it.
    if (resting->getCount() > 0)
        static_cast<SVPlaySegStruct*>(resting->getObjectAtIndex(0))
            ->getEffectiveTimeSource()
            ->waitForBufferInProgressFor(SVPlaySegStruct::kHandOverTimeout);
    return resting;
}

} // namespace

GNString* SVArrangement::getPlayRangeDidChangeNotificationName()
{
    static GNString* name = permanentName("ArrangementPlayRangeDidChangeNotification");
    return name;
}

GNString* SVArrangement::getTimeScaleDidChangeNotificationName()
{
    static GNString* name = permanentName("ArrangementTimeScaleDidChangeNotification");
    return name;
}

GNString* SVArrangement::getTimeScaleDidTempChangeNotificationName()
{
    static GNString* name = permanentName("ArrangementTimeScaleDidTempChangeNotification");
    return name;
}

// --- Snapping ---------------------------------------------------------------------------------

namespace {

// The time snapped to the grid: -1 the nearest bar start, else the time of
// its nearest multiple of the grid; 0 leaves it.
double snappedTime(SVTimeTrack* track, double seconds, int32_t grid)
{
    if (grid == 0 || !track)
        return seconds;
    if (grid == -1)
        return track->getNearestBarStartTime(seconds);
    // Preset with the unsnapped time; getQuantaForTime writes the time of the grid point through
    // the pointer, and its returned quanta are not needed here.
    double snapped = seconds;
    track->getQuantaForTime(seconds, grid, &snapped);
    return snapped;
}

} // namespace

// --- Play range ---------------------------------------------------------------------------------

void SVArrangement::_setPlayRangeTimes(double start, double end, int32_t startQuanta, int32_t endQuanta)
{
    // The undo manager calls this by the name and the signature string given in storePlayRange, so
    // a change of name or parameters has to be made there too. As it goes through storePlayRange
    // again, undoing registers the step that redoes it.
    storePlayRange(start, end, startQuanta, endQuanta, true);
}

void SVArrangement::storePlayRange(double start, double end, int32_t startQuanta, int32_t endQuanta, bool post)
{
    // Compared exactly: storing the same four values registers no undo step, yet the change is
    // still announced below.
    const bool changes = start != _playRangeStart || end != _playRangeEnd || startQuanta != _playRangeStartQuanta
        || endQuanta != _playRangeEndQuanta;
    // Once per undo step: a drag of the range undoes to where it began.
    if (changes && _undoManager)
        _undoManager->registerUndoOnceWithTarget(this, "_setPlayRangeTimes", "vddii", _playRangeStart, _playRangeEnd,
            _playRangeStartQuanta, _playRangeEndQuanta);
    _playRangeStart = start;
    _playRangeEnd = end;
    _playRangeStartQuanta = startQuanta;
    _playRangeEndQuanta = endQuanta;
    // Sent even when post is false; that flag holds back only the named notification.
    didChange(getPlayRangeDidChangeKind());
    if (post)
        postNotification(getPlayRangeDidChangeNotificationName());
}

void SVArrangement::storePlayRangeTimes(double start, double end, bool post)
{
    // Without a time track there is nothing to convert with, so the stored quanta stay as they are
    // while the seconds change.
    int32_t startQuanta = _playRangeStartQuanta;
    int32_t endQuanta = _playRangeEndQuanta;
    if (_timeTrack) {
        startQuanta = _timeTrack->getQuantaForTime(start, 1);
        endQuanta = _timeTrack->getQuantaForTime(end, 1);
    }
    storePlayRange(start, end, startQuanta, endQuanta, post);
}

// A start beyond the end takes the end along: with 2 to 5 s, a start of 7 gives 7 to 7. If the
// stored range ran backwards, its old start becomes the end: with 5 to 2, a start of 4 gives 4 to
// 5.
void SVArrangement::setPlayRangeStart(double seconds)
{
    double end = _playRangeEnd;
    if (seconds > end)
        end = _playRangeStart > _playRangeEnd ? _playRangeStart : seconds;
    storePlayRangeTimes(seconds, end, true);
}

// The mirror image of setPlayRangeStart: with 2 to 5 s, an end of 1 gives 1 to 1; with a backward
// range of 5 to 2, an end of 4 gives 2 to 4.
void SVArrangement::setPlayRangeEnd(double seconds)
{
    double start = _playRangeStart;
    if (seconds < start)
        start = _playRangeEnd < _playRangeStart ? _playRangeEnd : seconds;
    storePlayRangeTimes(start, seconds, true);
}

// Grid 0 stores the times as given, -1 snaps to bar starts, and other values are a step in quanta,
// 3072 to the quarter. The snapped seconds are turned into quanta once more when stored, so
// seconds and quanta describe the same range.
void SVArrangement::setPlayRange(bool post, double start, double end, int32_t grid)
{
    double snappedStart = start;
    double snappedEnd = end;
    SVTimeTrack* track = _timeTrack;
    if (grid != 0 && track) {
        int32_t startQuanta = 0;
        int32_t endQuanta = 0;
        int32_t step = grid;
        if (grid == -1) {
            snappedStart = track->getNearestBarStartTime(start);
            snappedEnd = track->getNearestBarStartTime(end);
            startQuanta = track->getQuantaForTime(snappedStart, 1);
            endQuanta = track->getQuantaForTime(snappedEnd, 1);
            // A bar has no fixed length in quanta, so the step for growing is the length of the
            // bar at the snapped start.
            step = track->getQuantaPerBarAtTime(snappedStart);
        } else {
            startQuanta = track->getQuantaForTime(start, grid, &snappedStart);
            endQuanta = track->getQuantaForTime(end, grid, &snappedEnd);
        }
        // A range that snapped to (almost) nothing grows by one step where
        // the user pulled farther.
        if (snappedEnd - snappedStart < kShortestSnappedRange) {
            // With quarters of 0.5 s and a grid of 3072, 0.1 to 0.2 s snaps to 0 and 0; the end
            // was moved farther (0.2 against 0.1), so it grows to 0.5. For 0.3 to 0.4 both snap to
            // 0.5 and the start was moved farther, so it goes back to 0. On a tie the start moves.
            if (std::fabs(snappedEnd - end) > std::fabs(snappedStart - start))
                snappedEnd = track->getTimeForQuanta(endQuanta + step);
            else
                snappedStart = track->getTimeForQuanta(startQuanta - step);
        }
    }
    storePlayRangeTimes(snappedStart, snappedEnd, post);
}

void SVArrangement::setPlayRangeUnsnapped(double start, double end, bool post)
{
    setPlayRange(post, start, end, 0);
}

void SVArrangement::snapPlayRangeStart(int32_t grid)
{
    if (grid == 0)
        return;
    // In an empty range the other end is brought to the grid as well. With grid points every 0.5 s
    // and both ends at 1.3, the end is snapped from 1.3001 to 1.5 and then the start from 1.3 to
    // 1.5.
    if (_playRangeEnd - _playRangeStart < kEmptyRange)
        setPlayRangeEnd(snappedTime(_timeTrack, _playRangeEnd + kOpeningStep, grid));
    setPlayRangeStart(snappedTime(_timeTrack, _playRangeStart, grid));
}

void SVArrangement::snapPlayRangeEnd(int32_t grid)
{
    if (grid == 0)
        return;
    if (_playRangeEnd - _playRangeStart < kEmptyRange)
        setPlayRangeStart(snappedTime(_timeTrack, _playRangeStart - kOpeningStep, grid));
    setPlayRangeEnd(snappedTime(_timeTrack, _playRangeEnd, grid));
}

void SVArrangement::snapPlayRange(int32_t grid)
{
    if (grid == 0 || _playRangeEnd - _playRangeStart < kEmptyRange)
        return;
    // Passed on with grid 0 because the times are already snapped. This also bypasses the growing
    // by a step, so a range whose ends snap to the same point becomes empty.
    setPlayRange(true, snappedTime(_timeTrack, _playRangeStart, grid), snappedTime(_timeTrack, _playRangeEnd, grid), 0);
}

// Reckoned in quanta, so the range keeps its musical length even where the tempo differs. From
// 3072 to 9216, forwards gives 9216 to 2 * 9216 - 3072 = 15360, and backwards gives 2 * 3072 -
// 9216 = -3072 to 3072. A direction below 1 counts as backwards.
void SVArrangement::shiftPlayRangeByItsLength(int32_t direction)
{
    if (!_timeTrack)
        return;
    const int32_t startQuanta = _playRangeStartQuanta;
    const int32_t endQuanta = _playRangeEndQuanta;
    if (direction < 1)
        setPlayRange(true, _timeTrack->getTimeForQuanta(2 * startQuanta - endQuanta), _playRangeStart, 0);
    else
        setPlayRange(true, _playRangeEnd, _timeTrack->getTimeForQuanta(2 * endQuanta - startQuanta), 0);
}

void SVArrangement::setPlayRangeToNotes()
{
    setPlayRange(true, getEarliestNoteStartTime(), getLatestNoteEndTime(), 0);
}

// --- Sound range --------------------------------------------------------------------------------

void SVArrangement::setSoundStart(double seconds)
{
    // The end moves first, so the range does not run backwards between the two setters: with 2 to
    // 5 s, a start of 7 first makes the end 7 and then the start.
    if (seconds > _soundEndTime)
        _setSoundEndTime(seconds);
    _setSoundStartTime(seconds);
}

void SVArrangement::setSoundEnd(double seconds)
{
    if (seconds < _soundStartTime)
        _setSoundStartTime(seconds);
    _setSoundEndTime(seconds);
}

void SVArrangement::snapSoundStart(int32_t grid)
{
    if (grid == 0)
        return;
    if (_soundEndTime - _soundStartTime < kEmptyRange)
        setSoundEnd(snappedTime(_timeTrack, _soundEndTime + kOpeningStep, grid));
    setSoundStart(snappedTime(_timeTrack, _soundStartTime, grid));
}

void SVArrangement::snapSoundEnd(int32_t grid)
{
    if (grid == 0)
        return;
    if (_soundEndTime - _soundStartTime < kEmptyRange)
        setSoundStart(snappedTime(_timeTrack, _soundStartTime - kOpeningStep, grid));
    setSoundEnd(snappedTime(_timeTrack, _soundEndTime, grid));
}

// --- Time scale ----------------------------------------------------------------------------------

void SVArrangement::postTimeScaleDidChange(bool tempo)
{
    // Runs before the notification, so that its observers already find the play range at its new
    // seconds. If the range does not follow the tempo, its seconds stay and its stored quanta are
    // not touched here.
    if (_playRangeFollowsTempo && _timeTrack) {
        // The range keeps its bars: its seconds come from its quanta.
        auto timeOf = [this](int32_t quanta) {
            // 3072 quanta make a quarter, so 6144 quanta are 2.0 quarters; the definition in force
            // at that position then turns them into seconds.
            const double quarters = quanta / 3072.0;
            return _timeTrack->getBarTimeDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
        };
        const double start = timeOf(_playRangeStartQuanta);
        const double end = timeOf(_playRangeEndQuanta);
        // Unsnapped, and without the play range's own notification, as the time scale notification
        // below follows in any case.
        setPlayRange(false, start, end, 0);
    }
    postNotification(tempo ? getTimeScaleDidTempChangeNotificationName() : getTimeScaleDidChangeNotificationName());
}

void SVArrangement::takeTimeTrackFromMelody(SVMelody* melody, bool shift)
{
    if (!melody || !_timeTrack)
        return;
    // The source wave of the first note stands for the whole melody; without a note or a wave
    // nothing changes and nothing is posted.
    SVMelodyNote* first = melody->getFirstNote();
    SVSourceWave* wave = first ? first->getSourceWave() : nullptr;
    if (!wave)
        return;
    _timeTrack->takeBarPositionsFromTimeTrack(wave->getTimeTrack());
    _timeTrack->shiftByTime(shift ? melody->getSourceTimeOffset() : 0.0);
    postTimeScaleDidChange(false);
}

// Saves the state that applyTimeTrackChange goes back to, the bars as well as the note values;
// call it before an edit begins.
void SVArrangement::saveTimeTrackEditStart()
{
    if (_timeTrack)
        _timeTrack->makeSavedCopy();
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        melodyIn(melodies, i)->saveEditStartValuesOfAllNotes();
}

// Puts back what saveTimeTrackEditStart kept: the bars return to the saved copy, which is then
// given up, and the notes to their values at the start of the edit. It posts no time scale
// notification itself.
void SVArrangement::applyTimeTrackChange()
{
    if (_timeTrack && _timeTrack->getSavedCopy()) {
        // A reference of its own keeps the saved copy alive while the bars are taken from it and
        // until releaseSavedCopy is through.
        GNRef<SVTimeTrack> saved(_timeTrack->getSavedCopy());
        _timeTrack->takeBarPositionsFromTimeTrack(saved);
        _timeTrack->releaseSavedCopy();
    }
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        SVMelody* melody = melodyIn(melodies, i);
        melody->restoreEditStartValuesOfNotes(melody->getNotes());
    }
}

void SVArrangement::changeTempoMap(int32_t mode, double start, double end, GNList* definitions, int32_t operation)
{
    enum : int32_t {
        TempoConstantFrom = 0,
        SignatureFrom = 1,
        Straighten = 2,
        StraightenFrom = 3,
        Smooth = 4,
    };
    // Operations outside the enum end here, which is why the default branch of the switch can
    // stand for StraightenFrom.
    if (!_timeTrack || operation < TempoConstantFrom || operation > Smooth)
        return;
    if (operation == Smooth) {
        _timeTrack->smoothTempoMap();
    } else {
        // A copy: an operation may remove definitions that follow.
        GNRef<GNList> chosen = GNList::createWithList(definitions ? definitions : _timeTrack->getBarPositions());
        for (int32_t i = 0; i < chosen->getCount(); ++i) {
            auto* definition = static_cast<SVBarTimeDefinition*>(chosen->getObjectAtIndex(i));
            const double at = definition->getExternalTime();
            // An earlier pass of the loop may have removed this definition from the track; the
            // copied list still holds it, but it must not be worked on any more.
            if (!_timeTrack->getBarPositions()->containsObjectIdenticalTo(definition))
                continue;
            // The range counts only if end lies after start, and then includes both ends; with 0
            // and 0, for example, no definition is passed over.
            if (end > start && (at < start || at > end))
                continue;
            switch (operation) {
            case TempoConstantFrom: _timeTrack->makeTempoConstantFromBarTimeDefinition(definition); break;
            case SignatureFrom: _timeTrack->applySignatureFromBarTimeDefinition(definition); break;
            case Straighten: _timeTrack->straightenBarTimeDefinition(definition); break;
            default: _timeTrack->straightenFromBarTimeDefinition(definition); break;
            }
        }
    }
    adaptMelodiesToTempoMap(mode);
}

void SVArrangement::applyRecordedTimeStamps(int32_t mode, double tempoTolerance, double rangeTolerance,
    GNList* timeStamps, int32_t kind)
{
    if (!_timeTrack || !timeStamps || timeStamps->getCount() == 0)
        return;
    // Nothing is adapted or posted for an empty list of stamps, since the return above comes
    // before both.
    _timeTrack->makeTempoMapFromTimeStamps(tempoTolerance, rangeTolerance, timeStamps, kind);
    adaptMelodiesToTempoMap(mode);
}

// Mode 1 keeps the notes' score positions and moves them in time to fit the new map; mode 0 leaves
// their times and looks up new score positions. Any other mode leaves the notes alone, but the
// change of tempo is announced all the same.
void SVArrangement::adaptMelodiesToTempoMap(int32_t mode)
{
    if (mode == 0 || mode == 1) {
        GNList* melodies = getMelodies();
        for (int32_t i = 0; i < melodies->getCount(); ++i) {
            SVMelody* melody = melodyIn(melodies, i);
            if (!melody->getNotes() || melody->getNotes()->getCount() == 0)
                continue;
            if (mode == 1)
                melody->retimeNotesFromQuanta(nullptr);
            else
                melody->findScorePositionsOfNotes(melody->getNotesAffectedByRetiming(nullptr), 0);
        }
    }
    postTimeScaleDidChange(true);
}

void SVArrangement::writeTimingToSourceWaves(int32_t grid)
{
    if (!_timeTrack)
        return;
    GNList* waves = getSourceWaves();
    // All waves get their bars in a pass of their own, before any note positions are looked up, so
    // the second pass does not meet a wave that still has its old timing.
    for (int32_t i = 0; i < waves->getCount(); ++i)
        static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getTimeTrack()->takeBarPositionsFromTimeTrack(_timeTrack);
    for (int32_t i = 0; i < waves->getCount(); ++i) {
        GNList* notes = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getNotes();
        if (notes && notes->getCount() > 0)
            SVSourceWave::findScoreNotePositionsInQuantizeMode(notes, notes, _timeTrack, grid, true, true);
    }
    // The scale is copied only where both the wave and the arrangement have one.
    for (int32_t i = 0; i < waves->getCount(); ++i)
        if (RKToneScale* scale = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getToneScale(); scale && _toneScale)
            scale->takeValuesFromToneScale(_toneScale);
}

// --- Global tempo, pitch and formant --------------------------------------------------------------

void SVArrangement::updateMelodiesForGlobalOffsets()
{
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        melodyIn(melodies, i)->updateNotesForGlobalOffsets();
}

void SVArrangement::applyGlobalChangesToNotes(bool inPlayRange)
{
    // Read before anything is reset: the three global values go back to 1.0 further down, and
    // these copies are what gets written into the tempo map and the notes.
    const double tempo = getPlayTempo();
    const float pitch = getPitch();
    const float formant = getFormant();
    double from = 0.0;
    double to = 0.0;
    if (inPlayRange) {
        // Leaves before any display is suppressed or any segment rests, so there is nothing to
        // undo. Without inPlayRange, from and to both stay 0.
        if (_playRangeEnd - _playRangeStart < kShortestAppliedRange)
            return;
        from = _playRangeStart;
        to = _playRangeEnd;
    }
    GNList* melodies = getMelodies();
    // Holds back redrawing while the notes pass through half-changed states; the second loop lifts
    // it again for each melody, so a return added in between would leave the displays frozen.
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        melodyIn(melodies, i)->setSuppressDisplayRefresh(true);
    // The engine reads the global values live but the notes' pitches only
    // from the play data they are handed over in: the segments rest until
    // their new play data carry what the global values gave, so that no
    // buffer hears a note without its offset.
    GNRef<GNList> resting = restPlaySegments(melodies);
    setPlayTempoAndAdaptMelodies(1.0);
    updateTempoAdaptionOfMelodies();
    _setArrPitch(1.0f);
    updateMelodiesForGlobalOffsets();
    _setArrFormant(1.0f);
    // A tempo within 0.0001 of 1, such as 1.00005, counts as unchanged. The map has to be scaled
    // before the loop below, because retimeNotesFromQuanta takes the notes' new times from it.
    if (_timeTrack && (tempo > 1.0001 || tempo < 0.9999))
        _timeTrack->scaleTempoInTimeRange(tempo, from, to);
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        SVMelody* melody = melodyIn(melodies, i);
        melody->retimeNotesFromQuanta(nullptr);
        melody->applyRatiosToNotes(pitch, formant, from, to);
        // Lifted before notesDidChange, whose UpdateDisplay flag would otherwise meet a display
        // that is still suppressed.
        melody->setSuppressDisplayRefresh(false);
        melody->notesDidChange(melody->getNotes(), SVMelody::NoteChangeAll,
            SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay);
    }
    // Has to come before the segments are made ready again: they may sound only once the play data
    // invalidated above has been renewed.
    SVWaveSegment::updateWaitingSegments();
    for (int32_t i = 0; i < resting->getCount(); ++i)
        static_cast<SVPlaySegStruct*>(resting->getObjectAtIndex(i))->setDataReady(true);
    // The range keeps its bars whatever the user chose for tempo changes.
    const bool follows = _playRangeFollowsTempo;
    // Forces the branch in postTimeScaleDidChange that works out the range's seconds from its
    // quanta; the user's setting is put back straight afterwards.
    _playRangeFollowsTempo = true;
    postTimeScaleDidChange(false);
    _playRangeFollowsTempo = follows;
}
