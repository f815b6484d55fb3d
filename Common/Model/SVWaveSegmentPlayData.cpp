/*
 * Keeps the segment's derived arrays in step with its notes and gives the play engine copies of
 * them. An edit marks frames invalid and queues the segment; updatePlayData then recalculates what
 * is invalid and calls handOverPlayData. The update methods call the ones they depend on, blend
 * before transition before pitch before formant, so each can be called by itself. The conversions
 * between play and source time read the time table and its inverse, bringing both up to date
 * first. Per-frame arrays have N + 1 entries for N frames.
 */
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegmentCurveReader.h"
#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNTruncateSaturating.h"

#include <algorithm>
#include <vector>
#include <cmath>
#include <limits>

namespace {

// What an edit of notes makes out of date, by change kind.
enum Invalidates : uint32_t {
    BlendDrift = 1u << 0,
    WeightsDeviation = 1u << 1,
    PitchPair = 1u << 2,
    PitchBend = 1u << 3,
    FormantPair = 1u << 4,
    Amplitude = 1u << 5,
    Envelope = 1u << 6,
    TimePair = 1u << 7,
    // The event table is laid out by note and not by frame, so it is invalidated as a whole.
    EventsWhole = 1u << 8,
    // This bit and the next reset a flag of the segment and touch no array.
    ClearsTimeModifier = 1u << 9,
    ClearsPlayTimes = 1u << 10,
};

constexpr uint32_t kStructural
    = BlendDrift | WeightsDeviation | PitchPair | PitchBend | FormantPair | Amplitude | Envelope | TimePair | EventsWhole;

// Indexed by the change kind, so the rows have to stay in the order of the kind numbers. A kind
// added without a row would be zero and make nothing out of date.
constexpr uint32_t kChangeKinds[SVWaveSegment::kLastPlayDataChangeKind + 1] = {
    kStructural | ClearsTimeModifier,                                                  // 0 re-analysis, insertion
    BlendDrift | WeightsDeviation | PitchPair | PitchBend | FormantPair | TimePair | EventsWhole, // 1 pitch detection
    kStructural | ClearsTimeModifier,                                                  // 2 join, split, group
    kStructural,                                                                       // 3 split where possible
    PitchPair | PitchBend | FormantPair,                                               // 4 rhythm separation
    PitchPair | PitchBend | FormantPair | TimePair | EventsWhole,                       // 5 pitch edits
    Amplitude | Envelope,                                                              // 6 amplitude
    Amplitude | Envelope,                                                              // 7 mute
    FormantPair,                                                                       // 8 formant
    WeightsDeviation | PitchPair | PitchBend | FormantPair,                            // 9 pitch transition
    WeightsDeviation | PitchPair | PitchBend | FormantPair,                            // 10 curve align rates
    WeightsDeviation | PitchPair | PitchBend | FormantPair,                            // 11 pitch centre
    TimePair | EventsWhole,                                                            // 12 time edits
    EventsWhole | ClearsPlayTimes,                                                     // 13 time range
};

// Element size and swap encoding of each array, in allocation order.
struct ArrayShape {
    int32_t unitSize;
    int32_t swapEncoding;
    // True gives one unit per frame and one more. False gives eight units to start with, which
    // calcNoteEvents replaces by an array of the size it needs.
    bool perFrame;
};

// Indexed by PlayData, so the rows have to follow the order of that enumeration.
constexpr ArrayShape kShapes[SVWaveSegment::PlayDataCount] = {
    { 4, 2, true },  // pitch
    { 8, 4, true },  // time table
    { 4, 2, true },  // amplitude
    { 4, 2, true },  // formant period
    { 4, 2, true },  // formant factor
    { 8, 4, false }, // note-event table: 8 doubles
    { 1, 0, false }, // transient map: 8 bytes
    { 4, 2, true },  // pitch in cents
    { 4, 2, true },  // deviation
    { 4, 2, true },  // drift
    { 8, 4, true },  // inverse time table
    { 4, 2, true },  // transition weights
    { 4, 2, true },  // blend table
    { 4, 1, true },  // pitch bend
    { 1, 0, true },  // envelope
    { 4, 2, true },  // scale pitch
};

// The arrays the play engine reads, by their play-segment slots.
constexpr std::pair<SVWaveSegment::PlayData, SVPlaySegStruct::PlayArray> kEngineArrays[] = {
    { SVWaveSegment::TimeTable, SVPlaySegStruct::TimeTableArray },
    { SVWaveSegment::PitchCurve, SVPlaySegStruct::PitchArray },
    { SVWaveSegment::AmplitudeCurve, SVPlaySegStruct::AmplitudeArray },
    { SVWaveSegment::FormantPeriodCurve, SVPlaySegStruct::FormantPeriodArray },
    { SVWaveSegment::FormantPeriodFactorCurve, SVPlaySegStruct::FormantFactorArray },
    { SVWaveSegment::NoteEventTable, SVPlaySegStruct::NoteEventArray },
    { SVWaveSegment::TransientMap, SVPlaySegStruct::TransientMapArray },
};

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

// The list is made on first use and kept until the program ends. It does not retain its segments,
// so one that is destroyed must have left it before.
GNList* SVWaveSegment::getSegmentsWaitingForUpdate()
{
    static GNList* waiting = [] {
        GNList* list = GNList::allocAndInit().detach();
        list->disableRetaining();
        return list;
    }();
    return waiting;
}

void SVWaveSegment::updateWaitingSegments()
{
    GNList* waiting = getSegmentsWaitingForUpdate();
    while (waiting->getCount() > 0) {
        // The reference keeps the segment alive during its update, as the list holds none. Working
        // from the end lets segments queued meanwhile be taken in the same pass.
        GNRef<SVWaveSegment> segment(static_cast<SVWaveSegment*>(waiting->getLastObject()));
        segment->updatePlayData();
        // A segment that could not leave the list must not stall the pass.
        segment->leaveWaitingList();
    }
}

// A segment is in the list at most once, so many edits in a row lead to one recalculation.
void SVWaveSegment::queueForUpdate()
{
    GNList* waiting = getSegmentsWaitingForUpdate();
    if (!waiting->containsObjectIdenticalTo(this))
        waiting->addObject(this);
}

void SVWaveSegment::leaveWaitingList()
{
    GNList* waiting = getSegmentsWaitingForUpdate();
    if (waiting->containsObjectIdenticalTo(this))
        waiting->removeObjectIdenticalTo(this);
}

// Null for an index outside the enumeration and for an array that has not been made.
SVData* SVWaveSegment::getPlayData(PlayData which) const
{
    if (which < 0 || which >= PlayDataCount)
        return nullptr;
    return _playData[static_cast<size_t>(which)].get();
}

void SVWaveSegment::releasePlayData()
{
    for (GNRef<SVData>& array : _playData)
        array.reset();
    _playDataAllocated = false;
}

// Replaces all arrays by new, wholly invalid ones, so pointers into the old ones must not be used
// any longer. The play segment is given the frame and sample ranges at the same time, to match the
// arrays that follow.
void SVWaveSegment::allocatePlayData()
{
    // Pitch bend and envelope exist only after they have been asked for. This is noted before the
    // release, so that they are made again only in that case.
    const bool hadPitchBend = _playData[PitchBendCurve];
    const bool hadEnvelope = _playData[EnvelopeCurve];
    releasePlayData();
    const int64_t units = static_cast<int64_t>(_frameCount) + 1;
    for (int32_t i = 0; i < PlayDataCount; ++i) {
        // The scale-step curve is dropped here, and updatePlayData makes it again if it is being
        // played.
        if (i == ScalePitchCurve || (i == PitchBendCurve && !hadPitchBend) || (i == EnvelopeCurve && !hadEnvelope))
            continue;
        const ArrayShape& shape = kShapes[i];
        GNRef<SVData> array = SVData::allocAndInit();
        // For 100 frames the time table gets 101 entries of 8 bytes, 808 in all.
        array->setLength(shape.perFrame ? units * shape.unitSize : 8 * shape.unitSize);
        array->setSwapEncoding(shape.swapEncoding);
        // The unit count is N although there is room for N + 1, so code that fills an invalid
        // range has to add entry N itself.
        array->setUnitSize(shape.unitSize, shape.perFrame ? _frameCount : 8);
        array->invalidateAll();
        _playData[static_cast<size_t>(i)] = array;
    }
    _playDataAllocated = true;
    _handedOver.fill(false);

    _playSegment->setFrameRange(_frameOffset, _frameCount);
    const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
    // A damaged record's offset or duration may be anything, not a number
    // included: the sample range saturates instead.
    _playSegment->setSampleRange(GNTruncateSaturating<int64_t>(sampleRate * _timeOffsetToSourceWave),
        GNTruncateSaturating<int64_t>(sampleRate * _duration));
    _playSegment->setSampleRate(sampleRate);
    _playSegment->setFrameRate(_frameRate);
    _playSegment->setTransformationFilter(_transformationFilter);
    connectPlaySegmentToSource();
}

// --- Invalidation -------------------------------------------------------------------------

void SVWaveSegment::invalidateArrays(std::initializer_list<PlayData> arrays, GNRange range)
{
    // Queued even when there are no arrays yet, since the update is what allocates them.
    queueForUpdate();
    // A negative location is what getFrameRangeOfNotes returns for no notes, and then no frame
    // becomes invalid.
    if (!_playDataAllocated || range.location < 0)
        return;
    for (PlayData which : arrays) {
        if (SVData* array = getPlayData(which)) {
            array->invalidateRange(range);
            // An array is handed over only when it is valid and this flag is off, so the engine
            // keeps its old copy until the recalculation is done.
            _handedOver[static_cast<size_t>(which)] = false;
        }
    }
}

void SVWaveSegment::invalidateWhole(PlayData which)
{
    queueForUpdate();
    if (SVData* array = _playDataAllocated ? getPlayData(which) : nullptr) {
        array->invalidateAll();
        _handedOver[static_cast<size_t>(which)] = false;
    }
}

// Looks up what the kind makes out of date and marks it over the frames of the given notes. Kind
// 8, for example, marks just the two formant curves. A kind outside the table is ignored and does
// not queue the segment.
void SVWaveSegment::invalidatePlayDataForChangeKind(int32_t kind, GNList* notes)
{
    if (kind < 0 || kind > kLastPlayDataChangeKind)
        return;
    const uint32_t what = kChangeKinds[kind];
    const GNRange range = getFrameRangeOfNotes(notes);
    if (what & BlendDrift)
        invalidateArrays({ RawNoteBlendTable, PitchDriftCurve }, range);
    if (what & WeightsDeviation)
        invalidateArrays({ TransitionWeightCurve, PitchDeviationCurve }, range);
    if (what & PitchPair)
        invalidateArrays({ PitchCurve, PitchCentsCurve }, range);
    if (what & PitchBend)
        invalidateArrays({ PitchBendCurve }, range);
    if (what & FormantPair)
        invalidateArrays({ FormantPeriodFactorCurve, FormantPeriodCurve }, range);
    if (what & Amplitude)
        invalidateArrays({ AmplitudeCurve }, range);
    if (what & Envelope)
        invalidateArrays({ EnvelopeCurve }, range);
    if (what & TimePair)
        invalidateArrays({ TimeTable, InverseTimeTable }, range);
    if (what & EventsWhole)
        invalidateWhole(NoteEventTable);
    // Makes the next calcTimeTable take the time handles from the notes again.
    if (what & ClearsTimeModifier)
        _timeModifierPrepared = false;
    if (what & ClearsPlayTimes)
        _playTimesValid = false;
    queueForUpdate();
}

// The table and its inverse are filled and validated as a pair, so they are also marked as one.
// The same goes for the pairs in the methods below.
void SVWaveSegment::invalidateTimeData(GNList* notes)
{
    invalidateArrays({ TimeTable, InverseTimeTable }, getFrameRangeOfNotes(notes));
}

void SVWaveSegment::invalidatePitchData(GNList* notes)
{
    invalidateArrays({ PitchCurve, PitchCentsCurve }, getFrameRangeOfNotes(notes));
}

void SVWaveSegment::invalidateFormantData(GNList* notes)
{
    invalidateArrays({ FormantPeriodFactorCurve, FormantPeriodCurve }, getFrameRangeOfNotes(notes));
}

void SVWaveSegment::invalidateAmplitudeData(GNList* notes)
{
    invalidateArrays({ AmplitudeCurve }, getFrameRangeOfNotes(notes));
}

void SVWaveSegment::invalidateBlendData(GNList* notes)
{
    invalidateArrays({ RawNoteBlendTable, PitchDriftCurve }, getFrameRangeOfNotes(notes));
}

void SVWaveSegment::invalidateTransitionData(GNList* notes)
{
    invalidateArrays({ TransitionWeightCurve, PitchDeviationCurve }, getFrameRangeOfNotes(notes));
}

// Here, and for the envelope, no notes means all notes, whereas the methods above then mark
// nothing.
void SVWaveSegment::invalidatePitchBendData(GNList* notes)
{
    invalidateArrays({ PitchBendCurve }, getFrameRangeOfNotes(notes && notes->getCount() > 0 ? notes : _notes.get()));
}

void SVWaveSegment::invalidateEnvelopeData(GNList* notes)
{
    invalidateArrays({ EnvelopeCurve }, getFrameRangeOfNotes(notes && notes->getCount() > 0 ? notes : _notes.get()));
}

void SVWaveSegment::invalidateNoteEvents()
{
    invalidateWhole(NoteEventTable);
}

// --- Frames of notes ----------------------------------------------------------------------

GNRange SVWaveSegment::getFrameRangeOfNotes(GNList* notes) const
{
    if (!notes || notes->getCount() == 0)
        return { -1, 0 };
    const int32_t count = _notes->getCount();
    GNObject* first = count > 0 ? _notes->getObjectAtIndex(0) : nullptr;
    GNObject* last = count > 0 ? _notes->getObjectAtIndex(count - 1) : nullptr;
    const bool hasFirst = first && notes->containsObjectIdenticalTo(first);
    const bool hasLast = last && notes->containsObjectIdenticalTo(last);
    // Entry N belongs to the last note: the engine interpolates up to it.
    if (hasFirst && hasLast)
        return { 0, _frameCount + 1 };
    double start = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        GN_ASSERT_TEXT(_notes->containsObjectIdenticalTo(note), "_notes->containsObject(note)");
        start = std::min(start, note->getStartInSourceWave());
        end = std::max(end, note->getEndInSourceWave());
    }
    // The first and last note reach to the ends of the arrays whatever their own times are, so no
    // entry at the edges is left out.
    const int32_t firstFrame = hasFirst ? 0 : getFrameForTime(start);
    const int32_t lastFrame = hasLast ? _frameCount : getFrameForTime(end);
    // A range always has at least one frame, even if the end falls before the start.
    if (lastFrame < firstFrame)
        return { firstFrame, 1 };
    // Both ends are included: frames 10 to 20 give a location of 10 and a length of 11.
    return { firstFrame, lastFrame - firstFrame + 1 };
}

// The reverse of getFrameRangeOfNotes: the notes that have frames inside the range, in the order
// of the segment. Null for a negative location.
GNList* SVWaveSegment::getNotesInFrameRange(GNRange range) const
{
    if (range.location < 0)
        return nullptr;
    if (range.location == 0 && range.length >= _frameCount)
        return GNList::createWithList(_notes);
    GNList* result = GNList::create();
    const int32_t end = range.location + range.length - 1;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(_notes, i);
        // Both comparisons are strict, so neighbours that only touch the range are left out. For
        // frames 10 to 20, a note ending at 10 or starting at 20 is not returned.
        if (getFrameForTime(note->getStartInSourceWave()) < end
            && getFrameForTime(note->getEndInSourceWave()) > range.location)
            result->addObject(note);
    }
    return result;
}

// --- Recalculation ------------------------------------------------------------------------

bool SVWaveSegment::needsUpdate(PlayData which)
{
    // Allocating here lets any of the update methods be the first one called.
    if (!_playDataAllocated)
        allocatePlayData();
    SVData* array = getPlayData(which);
    return array && !array->isValid();
}

void SVWaveSegment::validatePair(PlayData first, PlayData second)
{
    for (PlayData which : { first, second })
        if (SVData* array = getPlayData(which))
            array->validate();
}

// Recalculates whatever is invalid, in the order in which the arrays depend on each other, and
// gives the result to the engine. A segment without notes or frames just leaves the waiting list.
void SVWaveSegment::updatePlayData()
{
    if (_notes->getCount() > 0 && _frameCount > 0) {
        if (!_playDataAllocated)
            allocatePlayData();
        if (_sourceWave && _sourceWave->isDetected()) {
            updatePitchData();
            updateFormantData();
            updateAmplitudeData();
            updateTimeData();
        } else {
            bool stale = false;
            // One array of each pair is enough to ask, as the pairs are marked and validated
            // together.
            for (PlayData which : { TimeTable, AmplitudeCurve, PitchCurve, FormantPeriodFactorCurve })
                stale = stale || !getPlayData(which)->isValid();
            if (stale)
                fillIdentityData();
        }
        updateNoteEvents();
        if (!_playTimesValid)
            computePlayTimes();
        updatePitchBendData();
        updateEnvelopeData();
        if (_playsScalePitches && !getPlayData(ScalePitchCurve))
            calcScalePitchCurve();
        handOverPlayData();
        // Set after the arrays are in place, so that the play segment does not count as ready
        // before it has them.
        _playSegment->setDataReady(true);
    }
    leaveWaitingList();
}

void SVWaveSegment::handOverPlayData()
{
    for (const auto& [which, slot] : kEngineArrays) {
        const auto index = static_cast<size_t>(which);
        SVData* array = _playData[index].get();
        // The preview of the scale-step pitches plays in place of the pitch.
        if (which == PitchCurve && _playsScalePitches && _playData[ScalePitchCurve])
            array = _playData[ScalePitchCurve].get();
        // The flag is that of the slot, so the scale-step curve replacing the pitch goes by the
        // flag of PitchCurve. Invalid arrays wait for the next update.
        if (_handedOver[index] || !array || !array->isValid())
            continue;
        // The engine gets a finished copy: the segment rewrites its own
        // arrays in place while a buffer may be reading the copy. A copy
        // handed over before and left by every buffer takes the bytes,
        // rather than memory the system has to provide anew.
        GNRef<GNData> copy = _playSegment->takeSpareArray(slot, array->getLength());
        if (!copy)
            copy = GNData::allocAndInit();
        {
            // The block ends the lock on the segment's array before the copy is passed on.
            SVLockedValues<const uint8_t> bytes(array);
            copy->setBytes(bytes.get(), array->getLength());
        }
        copy->setSwapEncoding(array->getSwapEncoding());
        _playSegment->setPlayArray(slot, copy);
        _handedOver[index] = true;
    }
}

// The source wave's own values over a run of frames, read at frame
// k + offset of its curves: the pitch its periods give, the formant at its
// period, unchanged amplitude. Frames past the curves repeat the last value.
void SVWaveSegment::fillFromSourceAnalysis(PlayData which, GNRange frames)
{
    SVData* array = getPlayData(which);
    if (!array || frames.location < 0)
        return;
    SVLockedValues<float> out(array);
    const SVWaveSegmentSourceCurves source(this);
    const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
    // A range that reaches frame N - 1 (a completely invalid array counts N
    // units) includes entry N: the engine interpolates up to it.
    int32_t end = std::min(frames.location + frames.length, _frameCount + 1);
    // With 100 frames, a range ending at 100 is widened to 101, so that entry 100 is written too.
    if (end >= _frameCount)
        end = _frameCount + 1;
    for (int32_t k = std::max(frames.location, 0); k < end; ++k) {
        switch (which) {
        case PitchCurve: {
            const float period = source.period(k);
            // The period is in samples: 100 samples at 48000 Hz give 480 Hz. A period of zero or
            // less gives 0 instead of a division.
            out[k] = period > 0.0f ? static_cast<float>(sampleRate / period) : 0.0f;
            break;
        }
        case PitchCentsCurve:
            out[k] = source.cents(k);
            break;
        case FormantPeriodCurve:
            out[k] = source.period(k);
            break;
        case AmplitudeCurve:
        case FormantPeriodFactorCurve:
            out[k] = 1.0f;
            break;
        default:
            // Blend, drift, transition weights and deviation: zero, as no note changes anything.
            out[k] = 0.0f;
            break;
        }
    }
}

// Fills the arrays so that the source plays unchanged, for a wave whose analysis is not done.
// Everything is written and validated in one go, so one call serves all the update methods.
void SVWaveSegment::fillIdentityData()
{
    const GNRange all { 0, _frameCount + 1 };
    {
        SVLockedValues<double> times(getPlayData(TimeTable));
        SVLockedValues<double> inverse(getPlayData(InverseTimeTable));
        // Both tables are the same straight line: entry 25 of 100 is 0.25 in each.
        for (int32_t k = 0; k <= _frameCount; ++k)
            times[k] = inverse[k] = static_cast<double>(k) / _frameCount;
    }
    for (PlayData which : { AmplitudeCurve, FormantPeriodFactorCurve, PitchCurve, FormantPeriodCurve, PitchCentsCurve,
             RawNoteBlendTable, PitchDriftCurve, TransitionWeightCurve, PitchDeviationCurve })
        fillFromSourceAnalysis(which, all);
    validatePair(TimeTable, InverseTimeTable);
    validatePair(AmplitudeCurve, AmplitudeCurve);
    validatePair(PitchCurve, PitchCentsCurve);
    validatePair(FormantPeriodFactorCurve, FormantPeriodCurve);
    validatePair(RawNoteBlendTable, PitchDriftCurve);
    validatePair(TransitionWeightCurve, PitchDeviationCurve);
    // The event table and the transient map are not filled here, so their flags stay as they are.
    for (const auto& engineArray : kEngineArrays)
        if (engineArray.first != NoteEventTable && engineArray.first != TransientMap)
            _handedOver[static_cast<size_t>(engineArray.first)] = false;
    // The start and end of playing are worked out from the inverse table, which has just been
    // rewritten.
    _playTimesValid = false;
}

namespace {

// The notes whose frames an array has invalid: all of them when the array is
// completely invalid or invalid over every frame. The calculations only read
// the list, so all of them is the segment's own list, not a copy.
GNRef<GNList> notesToRecompute(const SVWaveSegment* segment, SVData* array)
{
    const GNRange invalid = array->getInvalidRange();
    if (array->isCompletelyInvalid() || (invalid.location == 0 && invalid.length >= segment->getFrameCount()))
        return GNRef<GNList>(segment->getNotes());
    return GNRef<GNList>(segment->getNotesInFrameRange(invalid));
}

// The whole frame at or below a position in the table, kept to -1 .. n: a
// damaged handle can put a position far outside the table (or make it not a
// number), which no whole number type holds.
int64_t wholeStepBelow(double position, int32_t n)
{
    if (position >= static_cast<double>(n))
        return n;
    // Written as a negation so that it also catches what is not a number, for which every
    // comparison is false.
    if (!(position > -1.0))
        return -1;
    return static_cast<int64_t>(position);
}

} // namespace

// Does the filling as well as answering. True tells the caller that its arrays are done and it
// must not calculate. It is asked after needsUpdate, so valid arrays are not filled again.
bool SVWaveSegment::fillsIdentityData()
{
    if (_sourceWave && _sourceWave->isDetected())
        return false;
    fillIdentityData();
    return true;
}

// The transition weights come first, and through them the blend table, so both are valid when the
// pitch is worked out. The notes to redo follow from the invalid frames of PitchCurve alone, which
// also stands for the curve in cents.
void SVWaveSegment::updatePitchData()
{
    if (!needsUpdate(PitchCurve) || fillsIdentityData())
        return;
    updateTransitionData();
    calcPitchCurve(notesToRecompute(this, getPlayData(PitchCurve)));
    validatePair(PitchCurve, PitchCentsCurve);
}

void SVWaveSegment::updateFormantData()
{
    if (!needsUpdate(FormantPeriodFactorCurve) || fillsIdentityData())
        return;
    // Brings the pitch up to date first, so the formants are not worked out beside an old pitch
    // curve.
    updatePitchData();
    calcFormantCurves(notesToRecompute(this, getPlayData(FormantPeriodFactorCurve)));
    validatePair(FormantPeriodFactorCurve, FormantPeriodCurve);
}

void SVWaveSegment::updateAmplitudeData()
{
    if (!needsUpdate(AmplitudeCurve) || fillsIdentityData())
        return;
    calcAmplitudeCurve(notesToRecompute(this, getPlayData(AmplitudeCurve)));
    validatePair(AmplitudeCurve, AmplitudeCurve);
}

void SVWaveSegment::updateBlendData()
{
    if (!needsUpdate(RawNoteBlendTable) || fillsIdentityData())
        return;
    calcRawNoteBlendTable(notesToRecompute(this, getPlayData(RawNoteBlendTable)));
    validatePair(RawNoteBlendTable, PitchDriftCurve);
}

void SVWaveSegment::updateTransitionData()
{
    if (!needsUpdate(TransitionWeightCurve) || fillsIdentityData())
        return;
    updateBlendData();
    calcTransitionWeights(notesToRecompute(this, getPlayData(TransitionWeightCurve)));
    validatePair(TransitionWeightCurve, PitchDeviationCurve);
}

void SVWaveSegment::updateNoteEvents()
{
    // The order matters: needsUpdate allocates missing arrays, so the transient map exists when it
    // is asked.
    if (!needsUpdate(NoteEventTable) && getPlayData(TransientMap)->isValid())
        return;
    calcNoteEvents();
    // calcNoteEvents may leave either array as it was, without notes or in another render mode.
    // Validating both here keeps it from being repeated at every update.
    getPlayData(NoteEventTable)->validate();
    getPlayData(TransientMap)->validate();
}

void SVWaveSegment::updatePitchBendData()
{
    // The array is not allocated here: without an earlier getPitchBendData there is none, and the
    // work is saved. The envelope below is treated in the same way.
    SVData* curve = getPlayData(PitchBendCurve);
    if (!curve || curve->isValid())
        return;
    updatePitchData();
    calcPitchBendCurve(notesToRecompute(this, curve));
    curve->validate();
}

void SVWaveSegment::updateEnvelopeData()
{
    SVData* curve = getPlayData(EnvelopeCurve);
    if (!curve || curve->isValid())
        return;
    updateAmplitudeData();
    calcEnvelopeCurve(notesToRecompute(this, curve));
    curve->validate();
}

void SVWaveSegment::updateTimeData()
{
    if (_notes->getCount() == 0 || _frameCount <= 0 || !needsUpdate(TimeTable))
        return;
    GNRef<GNList> notes = notesToRecompute(this, getPlayData(TimeTable));
    if (_sourceWave && _sourceWave->isDetected())
        calcTimeTable(notes);
    else
        fillIdentityData();
    validatePair(TimeTable, InverseTimeTable);
}

// The time modifier fills the inverse table, which gives the play position of each source frame,
// and reports the frames it has changed. The time table is then made by turning that one around:
// for each even step of play time, the place in the source.
void SVWaveSegment::calcTimeTable(GNList* notes)
{
    if (!notes || notes->getCount() == 0) {
        GNLog("SVWaveSegment::calcTimeTable: hier stimmt was nicht!!");
        return;
    }
    // The handles are taken from all notes of the segment, not just the given ones, and kept until
    // an edit clears the flag.
    if (!_timeModifierPrepared) {
        _timeModifier->takeTimeHandlesOfNotes(_notes);
        _timeModifierPrepared = true;
    }
    int32_t first = 0;
    int32_t last = 0;
    _timeModifier->fillInverseTimeTable(notes, &first, &last);

    const int32_t n = _frameCount;
    SVLockedValues<const double> inverse(getPlayData(InverseTimeTable));
    SVLockedValues<double> times(getPlayData(TimeTable));
    const double t0 = inverse[0];
    const double span = inverse[n] - t0;
    first = std::clamp(first, 0, n);
    last = std::clamp(last, first, n);
    times[0] = 0.0;
    // The negation also catches a span that is not a number.
    if (!(span > 0.0)) {
        // A table that does not rise cannot be inverted: play straight on.
        for (int32_t j = 1; j < n; ++j)
            times[j] = static_cast<double>(j) / n;
    } else {
        // Scales play positions to steps of the time table. With n = 4 and an inverse table of 0,
        // 0.5, 0.7, 0.9, 1, source frame 1 lies at step 2, so steps 1 and 2 become 0.125 and 0.25.
        const double m = n / span;
        double p = 0.0;
        double v = 0.0;
        int64_t j = 0;
        // Takes up at the frame before the changed ones, so that the new entries join those
        // already there.
        if (first > 0) {
            p = m * (inverse[first - 1] - t0);
            v = static_cast<double>(first - 1) / n;
            j = wholeStepBelow(p, n);
        }
        for (int32_t k = first; k <= last; ++k) {
            const double q = m * (inverse[k] - t0);
            const double w = static_cast<double>(k) / n;
            const int64_t reached = wholeStepBelow(q, n);
            // Fills the whole steps passed since the frame before, on a straight line between the
            // two. A stretch that does not rise passes none and writes nothing.
            for (int64_t jj = j + 1; jj <= reached; ++jj)
                if (jj > 0 && jj < n)
                    times[jj] = v + (w - v) * (static_cast<double>(jj) - p) / (q - p);
            j = reached;
            p = q;
            v = w;
        }
        if (last == n && j >= 0 && j < n - 1) {
            const double from = times[j];
            // Steps the last frame did not reach rise evenly to 1: from 0.7 at entry n - 3, the
            // next two become 0.8 and 0.9.
            for (int64_t c = 1; j + c < n; ++c)
                times[j + c] = from + static_cast<double>(c) * (1.0 - from) / static_cast<double>(n - j);
        }
    }
    times[n] = 1.0;
    _playTimesValid = false;
    // The play times depend on the inverse table, so they are renewed together with it.
    computePlayTimes();
}

// Places the segment in play time so that the first note's anchor falls where that note wants it,
// and derives the end and the speed from the inverse table. Without notes, frames or a table it
// starts at 0 and runs for its own duration.
void SVWaveSegment::computePlayTimes()
{
    if (_notes->getCount() == 0 || _frameCount <= 0 || !getPlayData(InverseTimeTable)) {
        _playStartTime = 0.0;
        _playEndTime = _duration;
        _timeRatio = 1.0;
    } else {
        SVMelodyNote* note = noteAt(_notes, 0);
        SVLockedValues<const double> inverse(getPlayData(InverseTimeTable));
        const int32_t n = _frameCount;
        // The anchor as a frame position in the segment: at 100 frames per second, a lead-in of
        // 0.2 s and an anchor 0.1 s into the note give about frame 30.
        const double p = _frameRate * (note->getTimeAnchorInSourceWave() - note->getStartInSourceWave() + _leadIn);
        // A damaged note can put its anchor far outside the wave, beyond any int.
        const int32_t i = std::clamp(GNTruncateSaturating<int32_t>(p), 0, n - 1);
        const double x = inverse[i] + (p - i) * (inverse[i + 1] - inverse[i]);
        // Placed in play time only once the notes play in a melody.
        const double anchor = note->getMelody() ? note->getTimeAnchor() : note->getTimeAnchorInSourceWave();
        const double span = inverse[n] - inverse[0];
        // With an anchor at 10 s, a duration of 4 s and x = 0.25, playing starts at 9 s. If the
        // inverse table ends at 1.5, it lasts 6 s and stops at 15 s.
        _playStartTime = anchor - _duration * x;
        _playEndTime = _playStartTime + _duration * inverse[n];
        // Source time per play time: a segment stretched to twice its length has a span of 2 and a
        // ratio of 0.5.
        _timeRatio = span > 0.0 ? 1.0 / span : 1.0;
    }
    _playSegment->setPlayTimes(_timeRatio, _playStartTime, _playEndTime, _playStartTime + 2.0 * _leadIn,
        _playEndTime - 2.0 * _leadOut);
    _playTimesValid = true;
}

// --- Time conversions through the tables ---------------------------------------------------

namespace {

// Position 2.25 gives entry 2 plus a quarter of the step to entry 3. Both indices are kept inside
// the table, so any position from n upwards gives the last entry.
double interpolate(const SVLockedValues<const double>& table, int32_t n, double position)
{
    position = std::clamp(position, -1.0, static_cast<double>(n) + 1.0);
    const auto i = static_cast<int32_t>(position);
    const int32_t a = std::clamp(i, 0, n);
    const int32_t b = std::clamp(i + 1, 0, n);
    return table[a] + (position - i) * (table[b] - table[a]);
}

} // namespace

// Updates the tables and play times and returns the one asked for, or null if there is none to
// read. Callers then convert by shifting between the two start times alone.
SVData* SVWaveSegment::getReadyTimeTable(PlayData which)
{
    updateTimeData();
    // Fetched after the update, which may have allocated new arrays.
    SVData* data = getPlayData(which);
    if (!data || _frameCount <= 0 || !data->isValid())
        return nullptr;
    if (!_playTimesValid)
        computePlayTimes();
    return data;
}

double SVWaveSegment::getSourceTimeForTimeInTable(double playTime)
{
    SVData* data = getReadyTimeTable(TimeTable);
    if (!data)
        return playTime - _playStartTime + _timeOffsetToSourceWave;
    SVLockedValues<const double> table(data);
    const int32_t n = _frameCount;
    // The position in the time table: 2 s after the start, with a ratio of 0.5 and 100 frames per
    // second, is entry 100.
    const double a = (playTime - _playStartTime) * _timeRatio * _frameRate;
    double value = 0.0;
    // Before the start the table is read mirrored, so the source time runs backwards from the
    // segment's start at the speeds found after it.
    if (a < 0.0)
        value = -interpolate(table, n, -a);
    else if (a <= n)
        value = interpolate(table, n, a);
    else
        // Beyond the end the source runs on at the speed of the last step.
        value = table[n] + (a - n) * (table[n] - table[n - 1]);
    return value * _duration + _timeOffsetToSourceWave;
}

double SVWaveSegment::getTimeForSourceTimeInTable(double sourceTime)
{
    SVData* data = getReadyTimeTable(InverseTimeTable);
    if (!data)
        return sourceTime - _timeOffsetToSourceWave + _playStartTime;
    SVLockedValues<const double> inverse(data);
    const double b = (sourceTime - _timeOffsetToSourceWave) * _frameRate;
    return _playStartTime + _duration * interpolate(inverse, _frameCount, b);
}

// Takes the entry of the nearest frame without interpolating: a position of 12.6 reads entry 13.
double SVWaveSegment::getTimeForSourceTimeRounded(double sourceTime)
{
    SVData* data = getReadyTimeTable(InverseTimeTable);
    if (!data)
        return sourceTime - _timeOffsetToSourceWave + _playStartTime;
    SVLockedValues<const double> inverse(data);
    const double b = (sourceTime - _timeOffsetToSourceWave) * _frameRate + 0.5;
    // Limited to 2.0e9 before the conversion, since a larger value would not fit the integer.
    // Times before the segment read entry 0.
    const int32_t i = b > 0.0 ? std::min(static_cast<int32_t>(std::min(b, 2.0e9)), _frameCount) : 0;
    return _playStartTime + _duration * inverse[i];
}

int32_t SVWaveSegment::getSourceFrameForTime(double playTime)
{
    int32_t frame = 0;
    getSourceFramesForTimes(playTime, 0, &frame, 1);
    return frame;
}

void SVWaveSegment::getSourceFramesForTimes(double startTime, double step, int32_t* frames, size_t count)
{
    // The table is made ready and locked once for all the times, not once for each.
    SVData* data = count > 0 ? getReadyTimeTable(TimeTable) : nullptr;
    if (!data) {
        // Without a table every frame is 0, so the caller has defined values in any case.
        std::fill(frames, frames + count, 0);
        return;
    }
    SVLockedValues<const double> table(data);
    for (size_t i = 0; i < count; ++i)
        frames[i] = SVWaveSegmentCurveReader::getSourceFrameInTable(
            this, table.get(), i == 0 ? startTime : startTime + double(i) * step);
}

// --- Curve reading for the editor views ------------------------------------------------------

namespace {

// Where the last call of the maximum reading ended, shared by every segment.
int32_t gLastMaximumEndFrame = 0;

} // namespace

float SVWaveSegment::getAverageSourceCurveValue(bool continueFromLast, bool weighted, double startTime,
    double endTime)
{
    return SVWaveSegmentCurveReader(this).getAverageSourceCurveValue(continueFromLast, weighted, startTime, endTime);
}

void SVWaveSegment::getAverageSourceCurveValues(bool weighted, double startTime, double step, float* values,
    size_t count)
{
    // The first step starts at the time; each later one continues where the
    // one before ended.
    SVWaveSegmentCurveReader reader(this);
    // Each end is worked out from the first time and not by adding to the one before, so rounding
    // errors do not build up over a long row.
    for (size_t i = 0; i < count; ++i)
        values[i] = reader.getAverageSourceCurveValue(i > 0, weighted, startTime, startTime + double(i + 1) * step);
}

float SVWaveSegment::getMaximumSourceEnergy(double startTime, double endTime, bool continueFromLast)
{
    if (_frameCount <= 0)
        return 0.0f;
    const double rate = getSourceFrameRate();
    auto frameOf = [&](double time) {
        const double position = (time - _timeOffsetToSourceWave) * rate;
        return position > 0.0 ? static_cast<int32_t>(std::min(position, static_cast<double>(_frameCount))) : 0;
    };
    // Continuing at the frame where the last call ended leaves no gap between neighbouring spans.
    // As that frame is shared, a row of continued calls must not be mixed with calls for another
    // segment.
    const int32_t start = continueFromLast ? std::clamp(gLastMaximumEndFrame, 0, _frameCount) : frameOf(startTime);
    const int32_t end = frameOf(endTime);
    gLastMaximumEndFrame = end;
    const SVWaveSegmentSourceCurves source(this);
    // The start frame counts even when the span is empty; the end frame does not. A span from 10
    // to 13 reads 10, 11 and 12.
    float largest = source.energy(start);
    for (int32_t k = start + 1; k < end; ++k)
        largest = std::max(largest, source.energy(k));
    return largest;
}

// Returns the source curve from the segment's first frame on, so that index 0 is frame 0 of the
// segment. Null if the curve is missing or ends before that frame.
const float* SVWaveSegment::lockSourceCurve(int32_t curve)
{
    GNData* data = _sourceWave ? _sourceWave->getCurve(static_cast<SVSourceWave::Curve>(curve)) : nullptr;
    // The length is in bytes and a value takes four. The test comes before the lock, so a null
    // result leaves nothing to unlock.
    if (!data || data->getLength() / 4 <= _frameOffset)
        return nullptr;
    // The lock is still held on return, so every pointer that is not null has to be matched by an
    // unlock of the source wave's curve.
    data->lock();
    return static_cast<const float*>(data->bytes()) + _frameOffset;
}

const float* SVWaveSegment::getSourcePitchPeriodPointer()
{
    return lockSourceCurve(SVSourceWave::PitchPeriodCurve);
}

const float* SVWaveSegment::getSourcePitchCentsPointer()
{
    return lockSourceCurve(SVSourceWave::PitchCentsCurve);
}

const float* SVWaveSegment::getSourceEnergyPointer()
{
    return lockSourceCurve(SVSourceWave::EnergyCurve);
}

const float* SVWaveSegment::getSourceVoicingPointer()
{
    // Voicing is read from the pitch quality curve of the source wave.
    return lockSourceCurve(SVSourceWave::PitchQualityCurve);
}

const float* SVWaveSegment::getSourceLevelPointer()
{
    return lockSourceCurve(SVSourceWave::LevelCurve);
}
