// The melody's small shared operations: its time range, look-ups of notes by
// time and score position, the derived pitch range and averages, and the
// setters that apply one value to every note or wave segment.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// A melody's time range counts as changed beyond this, seconds.
constexpr double kTimeRangeTolerance = 0.0001;
// A ratio folded to at most 1 below this changes the sound.
constexpr float kRatioThreshold = 0.9999f;
// The pitch range of an empty melody: 400 Hz in cents, truncated.
const int32_t kEmptyMelodyPitch
    = static_cast<int32_t>(static_cast<float>(std::log(48.9248824) * 1731.234049));

// The cast is unchecked, so a caller must pass a list that holds notes and an index below its
// count.
SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool isTonal(SVMelodyNote* note)
{
    return !note->isSilentOrNoise();
}

// A null list excludes nothing, which lets callers without exclusions pass null. Membership goes
// by identity, not by equal values.
bool isExcluded(GNList* excluded, SVMelodyNote* note)
{
    return excluded && excluded->containsObjectIdenticalTo(note);
}

// Folding makes a ratio and its inverse count alike: 2.0 and 0.5 both fold to 0.5 and change the
// sound, while 1.00005 folds to about 0.99995, above the threshold, and does not.
bool foldedRatioChanges(float ratio)
{
    const float folded = ratio > 1.0f ? 1.0f / ratio : ratio;
    return folded < kRatioThreshold;
}

} // namespace

// --- Time range ---------------------------------------------------------------------------

SVMelodyNote* SVMelody::getFirstNote() const
{
    return _notes->getCount() > 0 ? noteIn(_notes, 0) : nullptr;
}

// Reads only the first note, so it relies on the list being in order of time. An empty melody
// starts at 0.0.
double SVMelody::getStartTime() const
{
    return _notes->getCount() > 0 ? noteIn(_notes, 0)->getStartTime() : 0.0;
}

// Takes the end of the last note in the list without looking for a later one among the notes
// before it. An empty melody also ends at 0.0, which makes its range 0 to 0.
double SVMelody::getEndTime() const
{
    return _notes->getCount() > 0 ? noteIn(_notes, _notes->getCount() - 1)->getEndTime() : 0.0;
}

void SVMelody::getTimeRange(double* start, double* end) const
{
    *start = getStartTime();
    *end = getEndTime();
}

// A shift of either end is enough. An empty melody is compared as the range 0 to 0.
bool SVMelody::timeRangeDiffers(double start, double end) const
{
    return std::fabs(getStartTime() - start) > kTimeRangeTolerance
        || std::fabs(getEndTime() - end) > kTimeRangeTolerance;
}

// --- Look-ups ------------------------------------------------------------------------------

SVMelodyNote* SVMelody::getNoteAtQuanta(int32_t position) const
{
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note))
            continue;
        // Kept in 64 bits so that adding the length below is done in 64 bits too and cannot wrap
        // at the int32_t limit.
        const int64_t start = note->getCurrentScorePositionQuanta();
        // The span is half open, so a position on the border goes to the following note: a start
        // of 480 with 240 quanta covers 480 to 719, not 720.
        if (start <= position && position < start + note->getQuantaToNextNote(true))
            return note;
    }
    return nullptr;
}

// Searches forward only, so notes before the given one are not found even if they cover the time.
// Passing null searches the whole melody.
SVMelodyNote* SVMelody::getNoteAtTimeFromNote(double time, SVMelodyNote* from) const
{
    // A negative index, as for a note that is not in the list, is raised to 0, and the search then
    // starts at the beginning.
    const int32_t first = from ? std::max(0, _notes->getIndexOfObjectIdenticalTo(from)) : 0;
    for (int32_t i = first; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note))
            continue;
        const double start = note->getStartTime();
        // Later notes start later still, so once a tonal note starts after the time the search can
        // end. A time in a gap or on a silent note therefore gives null.
        if (start > time)
            return nullptr;
        if (time < note->getEndTime())
            return note;
    }
    return nullptr;
}

SVMelodyNote* SVMelody::getNoteWithNearestEnd(double time) const
{
    SVMelodyNote* first = getFirstNote();
    // Before the middle of the first note's handle no end counts as near, so the caller gets null
    // instead of the first note.
    if (!first || time < first->getTimeAnchor() + first->getTimeHandleDuration() / 2.0)
        return nullptr;
    SVMelodyNote* nearest = first;
    double distance = std::fabs(time - first->getTimeHandleEnd());
    // Walks on while the distance to the handle end shrinks and stops at the first note that is no
    // nearer, which relies on the ends ascending. With ends at 1.0, 2.0 and 3.0, a time of 1.6
    // gives distances 0.6, 0.4 and 1.4, hence the second note; 1.5 is a tie and stays with the
    // first.
    for (int32_t i = 1; i < _notes->getCount(); ++i) {
        const double next = std::fabs(time - noteIn(_notes, i)->getTimeHandleEnd());
        if (!(next < distance))
            break;
        nearest = noteIn(_notes, i);
        distance = next;
    }
    return nearest;
}

// The half of the handle in which the time lies decides the boundary. With the anchor at 1.0 and a
// handle of 0.6 s the middle is 1.3: a time of 1.3 goes to the handle's end, 1.2 goes back to the
// front. Times outside the notes or on a silent note come back unchanged.
double SVMelody::snapTimeToNoteBoundary(double time) const
{
    SVMelodyNote* note = getNoteAtTime(time);
    if (!note || !isTonal(note))
        return time;
    if (time >= note->getTimeAnchor() + note->getTimeHandleDuration() / 2.0)
        return note->getTimeHandleEnd();
    // The later of the two is used, so the result lies neither before the note's start nor before
    // its anchor.
    return std::max(note->getStartTime(), note->getTimeAnchor());
}

// Searches from the back, so where notes overlap the one later in the list wins. Silent notes are
// found too, and callers that want tonal ones must check, as snapTimeToNoteBoundary does.
SVMelodyNote* SVMelody::getNoteAtTime(double time) const
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (note->getStartTime() <= time && time < note->getEndTime())
            return note;
    }
    return nullptr;
}

SVMelodyNote* SVMelody::getNoteCoveringTime(double time, double fraction, GNList* excluded) const
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note) || isExcluded(excluded, note))
            continue;
        const double start = note->getStartTime();
        if (start <= time && time < start + fraction * note->getDuration())
            return note;
    }
    return nullptr;
}

// The factor scales each note's length before the test, and mere contact is no overlap: a 2 s note
// at 1.0 with factor 0.5 reaches to 2.0 and does not meet a range that begins at 2.0.
bool SVMelody::hasNoteInTimeRange(GNList* excluded, double from, double to, double factor) const
{
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note) || isExcluded(excluded, note))
            continue;
        const double start = note->getStartTime();
        if (start + factor * note->getDuration() > from && start < to)
            return true;
    }
    return false;
}

GNList* SVMelody::getNotesMeetingTimeRange(double from, double to, double factor) const
{
    GNList* meeting = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        const double b = note->getStartTime();
        const double c = note->getEndTime();
        const bool silent = note->isSilentOrNoise();
        // The factor applies to tonal notes only; a silent note counts with its full length.
        const double e = silent ? c : b + factor * note->getDuration();
        if (!(e > from && to > b))
            continue;
        // Notes that end by the end of the range keep this value. For the range 1.0 to 2.0, a
        // tonal note from 1.6 to 2.6 fails every test below, with 0.4 s inside against 0.6 s
        // outside, and is dropped; one from 1.6 to 2.3 has 0.4 s against 0.3 s and is taken.
        bool taken = true;
        // A note the range ends inside belongs to it when the range holds
        // most of what matters of it.
        if (to < c)
            taken = silent || to - 0.5 > b || (from + to) / 2.0 > b || to - b > c - to;
        if (taken)
            meeting->addObject(note);
    }
    return meeting;
}

// Collected from the back, so the result is in reverse melody order. Contact at either edge does
// not count.
GNList* SVMelody::getSilentNotesInTimeRange(double from, double to) const
{
    GNList* silent = GNList::create();
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (note->isSilentOrNoise() && from < note->getEndTime() && note->getStartTime() < to)
            silent->addObject(note);
    }
    return silent;
}

// A tonal note that starts exactly at the time counts as well.
SVMelodyNote* SVMelody::getFirstNoteStartingAfter(double time) const
{
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (isTonal(noteIn(_notes, i)) && noteIn(_notes, i)->getStartTime() >= time)
            return noteIn(_notes, i);
    return nullptr;
}

// The end is taken after scaling the length by the factor, and it must lie strictly before the
// time. Silent notes are passed over.
SVMelodyNote* SVMelody::getLastNoteEndingBefore(double time, double factor) const
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (isTonal(note) && note->getStartTime() + factor * note->getDuration() < time)
            return note;
    }
    return nullptr;
}

// Silent notes count here, and a note that is under way at the time qualifies itself, since only
// its end is compared.
SVMelodyNote* SVMelody::getFirstNoteEndingAfter(double time) const
{
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (noteIn(_notes, i)->getEndTime() > time)
            return noteIn(_notes, i);
    return nullptr;
}

// Silent notes count, while a note that starts exactly at the time does not.
SVMelodyNote* SVMelody::getLastNoteStartingBefore(double time) const
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        if (noteIn(_notes, i)->getStartTime() < time)
            return noteIn(_notes, i);
    return nullptr;
}

// --- Derived values ------------------------------------------------------------------------

bool SVMelody::updatePitchRange()
{
    // The old ends are kept to tell at the end whether the range moved, which is what the caller
    // gets back.
    const int32_t oldHighest = _highestPitch;
    const int32_t oldLowest = _lowestPitch;
    // Handled ahead of the early exit below, so an empty melody reports a change on each call. The
    // note pointers are cleared because there is no note left for them to point to.
    if (_notes->getCount() == 0) {
        _highestPitch = kEmptyMelodyPitch;
        _lowestPitch = kEmptyMelodyPitch;
        _amplitudeReference = 1.0f;
        _highestNote = nullptr;
        _lowestNote = nullptr;
        _pitchRangeIsFixed = true;
        return true;
    }
    // The flag marks the range as up to date. Until it is cleared, calls on a melody with notes
    // return here without reading them.
    if (_pitchRangeIsFixed)
        return false;

    const float oldAmplitudeReference = _amplitudeReference;
    _amplitudeReference = 1.0f;
    int32_t highest = -1000000;
    int32_t lowest = 1000000;
    // The first note stands in for both extremes, so the pointers stay valid for the octave
    // calculation even if no tonal note follows.
    SVMelodyNote* highestNote = noteIn(_notes, 0);
    SVMelodyNote* lowestNote = highestNote;
    std::vector<float> amplitudes;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note))
            continue;
        const auto pitch = static_cast<int32_t>(std::trunc(note->getPitch()));
        // The strict comparison leaves the earliest of equally high notes in place; the same holds
        // for the lowest.
        if (pitch > highest) {
            highest = pitch;
            highestNote = note;
        }
        if (pitch < lowest) {
            lowest = pitch;
            lowestNote = note;
        }
        amplitudes.push_back(note->getAmplitude());
    }
    // Only silent notes were found, so the starting limits are replaced by the first note's pitch
    // and the range has no width.
    if (amplitudes.empty()) {
        highest = static_cast<int32_t>(std::trunc(noteIn(_notes, 0)->getPitch()));
        lowest = highest;
    }
    _highestPitch = highest;
    _lowestPitch = lowest;
    _highestNote = highestNote;
    _lowestNote = lowestNote;

    RKToneScale* scale = getToneScale();
    // Half of this sum is the step midway between the extremes, and the octave is rounded from it:
    // steps 60 and 67 give 127, half is 63, plus 6 is 69, divided by 12 is 5, less 1 is 4. A
    // midway step of 66 would give 5.
    const int32_t steps = highestNote->getScaleStepIndex(0, scale) + lowestNote->getScaleStepIndex(0, scale);
    const int32_t centerOctave = (steps / 2 + 6) / 12 - 1;
    if (centerOctave != _centerOctave) {
        _centerOctave = centerOctave;
        invalidateNoteScaleReps();
    }

    const bool rangeChanged = _highestPitch != oldHighest || _lowestPitch != oldLowest;
    // Without tonal notes there is no median to take, and the reference stays at 1.0.
    if (!amplitudes.empty()) {
        // Twice the median, so single loud notes hardly affect it: amplitudes 0.1, 0.2 and 0.6
        // give 0.4. The lower limit keeps the reference above zero for nearly mute melodies.
        _amplitudeReference = std::max(0.01f,
            2.0f * SVGetMedian(amplitudes.data(), static_cast<int32_t>(amplitudes.size())));
        // A drift of the reference up to 0.01 with an unchanged range leaves the envelopes as they
        // are and spares recomputing them.
        if (std::fabs(_amplitudeReference - oldAmplitudeReference) > 0.01f || rangeChanged) {
            // The MIDI envelope is scaled by the reference and the range.
            for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
                auto* segment = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
                // Segments without an envelope curve have nothing to invalidate. The allocation is
                // tested before the curve is asked for.
                if (segment->isPlayDataAllocated() && segment->getPlayData(SVWaveSegment::EnvelopeCurve))
                    segment->invalidateEnvelopeData(segment->getNotes());
            }
            markMidiEventsStale();
        }
    }
    _pitchRangeIsFixed = true;
    // Reports the pitch range only; a change of the amplitude reference alone returns false.
    return rangeChanged;
}

// Long notes weigh more, by the length of their handles: 6000 cents for 1 s and 6300 for 2 s give
// 6200. With no tonal notes, or handles of next to no length, the result is 0 instead of a
// division by zero.
float SVMelody::getAveragePitch() const
{
    float weightedSum = 0.0f;
    float weights = 0.0f;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (!isTonal(note))
            continue;
        const auto weight = static_cast<float>(note->getTimeHandleDuration());
        weightedSum += weight * static_cast<float>(static_cast<int32_t>(std::trunc(note->getPitch())));
        weights += weight;
    }
    return weights < 0.0001f ? 0.0f : weightedSum / weights;
}

// Needs a single segment at most, reached through the first note, with as many notes as its source
// wave. An empty melody, or a segment without a wave, gives false.
bool SVMelody::playsSourceWaveUnchanged() const
{
    SVMelodyNote* first = getFirstNote();
    if (!first || _allWaveSegments->getCount() >= 2)
        return false;
    SVWaveSegment* segment = first->getWaveSegment();
    SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    // Segments play their source at its own speed: no speed factor of their
    // own stretches them.
    return wave && wave->getNotes() && segment->getNotes()->getCount() == wave->getNotes()->getCount();
}

// The median distance between where the notes stand now and where they stand in the source, so a
// few moved notes do not affect it: 2.0, 2.0 and 5.3 give 2.0. Only the first note's segment is
// measured.
float SVMelody::getSourceTimeOffset() const
{
    SVMelodyNote* first = getFirstNote();
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    if (!segment)
        return 0.0f;
    GNList* notes = segment->getNotes();
    std::vector<float> offsets;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        offsets.push_back(
            static_cast<float>(noteIn(notes, i)->getTimeAnchor() - noteIn(notes, i)->getTimeAnchorInSourceWave()));
    return SVGetMedian(offsets.data(), static_cast<int32_t>(offsets.size()));
}

bool SVMelody::hasPitchRatio() const
{
    return foldedRatioChanges(_pitchRatio);
}

bool SVMelody::hasFormantRatio() const
{
    return foldedRatioChanges(_formantRatio);
}

// --- Values applied to many notes ----------------------------------------------------------

void SVMelody::pullPitchesTowardScaleSteps(GNList* notes, float amount, float alignRate, RKToneScale* scale)
{
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const float step = note->getScaleStepPitch(0, scale);
        const float pitch = note->getPitch();
        // The amount scales away the distance to the step: with a step at 6000 and a pitch of
        // 6040, 0.5 gives 6020, 1 lands on the step and 0 keeps the pitch.
        note->setPitchTo(step + (1.0f - amount) * (pitch - step), true, scale);
        note->_setNoteCurveWideAlignRate(alignRate);
    }
}

void SVMelody::correctPitchesToScale(GNList* notes, float amount, float alignRate)
{
    if (!notes || notes->getCount() == 0)
        return;
    RKToneScale* scale = getToneScale();
    // Notes of other melodies are left out, also of the invalidations.
    GNList* own = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (_notes->containsObjectIdenticalTo(notes->getObjectAtIndex(i)))
            own->addObject(notes->getObjectAtIndex(i));
    if (own->getCount() == 0)
        return;
    // From here on the filtered list replaces the caller's, which itself is left unaltered.
    notes = own;
    pullPitchesTowardScaleSteps(notes, amount, alignRate, scale);
    notesDidChange(notes, NoteChangePitch, InvalidatePlayData | UpdateDisplay);
    // Play data is invalidated for more than the changed notes: also for those they enclose and
    // for the one before, which is added to this list.
    GNList* enclosed = getAllNotesEnclosedByNotes(notes);
    prependPreviousNote(enclosed);
    invalidateMidiData(NoteChangePitchCentre);
    invalidatePlayDataOfRuns(enclosed, NoteChangeNoteCurveAlign);
    // Suppressing the refresh skips only the display work of single notes; the play data above has
    // been invalidated either way.
    if (!_suppressDisplayRefresh) {
        for (int32_t i = notes->getCount() - 1; i >= 0; --i)
            noteIn(notes, i)->invalidateRepresentationsAndChildren(2);
        dropNoteCurveCaches(enclosed);
    }
    invalidateRepresentationsWithoutChildren();
}

void SVMelody::setTransformationFilter(SVTransformationFilter* filter)
{
    for (int32_t i = _allWaveSegments->getCount() - 1; i >= 0; --i) {
        auto* segment = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        // Segments that already hold this filter are left alone, so setting the same filter again
        // does nothing.
        if (segment->getTransformationFilter() != filter)
            segment->setTransformationFilter(filter);
    }
}

void SVMelody::takeDetectionParametersFromSourceWave()
{
    SVMelodyNote* first = getFirstNote();
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    if (!wave || !wave->getDetectParameters())
        return;
    // The melody gets a copy, so that setting values on its own parameters does not alter those of
    // the source wave. If there is no note, segment, wave or parameter set to copy from, the
    // present ones stay.
    SVDetectSoundfileParameters* copy = SVDetectSoundfileParameters::create();
    copy->copyValuesFrom(wave->getDetectParameters());
    setDetectionParameters(copy);
}

void SVMelody::setPreviewFrequencyFromScaleStep(int32_t step)
{
    _previewFrequency = SVCentsToHertz(getToneScale()->getCentsForKeyStepIndex(step));
}

// Called by updatePitchRange when the centre octave moves; it drops just these two types of
// representation and keeps the notes' others.
void SVMelody::invalidateNoteScaleReps()
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        noteIn(_notes, i)->invalidateRepresentationsOfTypes24And25();
}

namespace {

// The semitone a note sounds on: its pitch rounded to whole semitones.
int32_t semitoneOf(SVMelodyNote* note)
{
    // Halves round away from zero: 6049 cents give semitone 60, 6050 give 61.
    return static_cast<int32_t>(std::lround(note->getPitch() / 100.0f));
}

// The sounding notes whose semitone the test accepts, in melody order.
GNList* notesOnSemitones(GNList* notes, const std::function<bool(int32_t)>& accepts)
{
    GNList* found = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (!note->isSilentOrNoise() && accepts(semitoneOf(note)))
            found->addObject(note);
    }
    return found;
}

} // namespace

// Needs exactly one selected note, and a tonal one; otherwise the result is null, not an empty
// list. The search covers the whole melody, so the selected note is normally part of the result.
GNList* SVMelody::getSameNotes()
{
    GNList* selected = getSelectedNotes();
    if (!selected || selected->getCount() != 1 || noteIn(selected, 0)->isSilentOrNoise())
        return nullptr;
    const int32_t semitone = semitoneOf(noteIn(selected, 0));
    return notesOnSemitones(_notes, [semitone](int32_t s) { return s == semitone; });
}

// Unlike getSameNotes it accepts several selected notes, but only the first sets the pitch class.
// Notes in any octave match: semitones 48, 60 and 72 all give class 0.
GNList* SVMelody::getEqualNotes()
{
    GNList* selected = getSelectedNotes();
    if (!selected || selected->getCount() == 0 || noteIn(selected, 0)->isSilentOrNoise())
        return nullptr;
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: semitone -1 gives 11.
    const int32_t pitchClass = ((semitoneOf(noteIn(selected, 0)) % 12) + 12) % 12;
    return notesOnSemitones(_notes, [pitchClass](int32_t s) { return ((s % 12) + 12) % 12 == pitchClass; });
}
