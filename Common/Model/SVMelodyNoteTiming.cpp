// Timing edits of melody notes: moving start, end and anchor within the
// limits of the time handle, snapping to zero crossings, the edit start
// values, and the musical positions on the source wave's and the melody's
// time tracks.
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A note's start stays this far before its end.
constexpr double kShortestNote = 0.03;
// Moves of the handle's start along the curve find y to this tolerance.
constexpr double kCurveTolerance = 0.00002;
// The anchor may lie at most this share of the note's duration after its start.
constexpr double kLatestAnchorShare = 0.7;
// Arm limits are ratios of the chord: its diagonal at 45 degrees.
constexpr double kDiagonal = 1.4142;
// A split stays this far from the anchor and the end.
constexpr double kSplitMargin = 0.015;
// Three times 1024, so it can be halved ten times, down to 3.
constexpr int32_t kQuantaPerQuarter = 3072;

// Truncated toward zero into the int range; 0 for not-a-number.
int32_t truncatedQuanta(double value)
{
    // Not-a-number is the only value unequal to itself, and converting it to an int would be
    // undefined.
    if (!(value == value))
        return 0;
    // Clamping comes before the cast, since an out-of-range cast is undefined too. 3.9 becomes 3
    // and -3.9 becomes -3.
    constexpr double kLimit = 2147483647.0;
    return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

// A distance between positions read from files may not fit an int: held to
// the int range.
int32_t clampedQuanta(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()));
}

// Whether a score position lies after the previous note's and before the
// next note's (on the source side or the current side); a missing neighbour
// sets no limit.
bool liesStrictlyBetween(int64_t position, SVMelodyNote* previous, SVMelodyNote* next, bool source)
{
    // Equal positions are refused as well: between 3072 and 6144, only 3073 to 6143 pass.
    if (previous && position <= previous->getScorePositionForTimeBase(source))
        return false;
    return !next || position < next->getScorePositionForTimeBase(source);
}

} // namespace

// --- Time track conversions -------------------------------------------------------------

double SVMelodyNote::getTimeForQuanta(SVTimeTrack* track, int32_t quanta) const
{
    return track->getTimeForQuanta(quanta);
}

double SVMelodyNote::getSecondsPerQuarterAtTime(SVTimeTrack* track, double time) const
{
    // The tempo counts quarters per minute: 120 gives 0.5 seconds.
    return 60.0 / track->getTempoAtTime(time);
}

// Looks up bar, signature and tempo for a position and stores them on the current or the original
// side. Callers that need the old tempo must read it before this call.
void SVMelodyNote::setBarPositionSignatureAndTempo(SVTimeTrack* track, int32_t quanta, bool current)
{
    // Goes in as the position and comes back as the bar start.
    int32_t barStart = quanta;
    track->getBarStartForQuanta(&barStart);
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool triplets = false;
    double tempo = 60.0;
    track->getSignatureAndTempoAtQuanta(quanta, &numerator, &denominator, &triplets, &tempo);
    // A position of 15360 in a bar that starts at 12288 gives 3072.
    const int32_t positionInBar = clampedQuanta(static_cast<int64_t>(quanta) - barStart);
    if (current) {
        _setCurrentQuantaPositionInBar(positionInBar);
        _setCurrentSignatureNum(numerator);
        _setCurrentSignatureDenom(denominator);
        _setCurrentTempo(tempo);
    } else {
        _setOrigQuantaPositionInBar(positionInBar);
        _setOrigSignatureNum(numerator);
        _setOrigSignatureDenom(denominator);
        _setOrigTempo(tempo);
    }
}

// --- Moving start, end and anchor ----------------------------------------------------------

bool SVMelodyNote::moveHandleStartToSourceTime(double time)
{
    // The curve's y is source time. Sliding the start along the containing curve is tried first;
    // without such a curve, or if the slide fails, the point is shifted by the remaining
    // difference.
    RKBezierSegment* segment = _timeHandle->getBezierSegment();
    if (segment->getContainingBezierCurve() && segment->moveStartAlongCurveToY(time, kCurveTolerance))
        return true;
    return _timeHandle->moveStartPointByTime(time - segment->getStartPoint().y);
}

// Moves the note's start in source time, held back by the previous segment, the note's own end and
// the wave's beginning. The handle follows only when it has to.
bool SVMelodyNote::moveStartInSourceWaveBy(double seconds)
{
    double start = _startInSourceWave + seconds;
    auto* previous = dynamic_cast<SVMelodyNote*>(getPreviousNote());
    SVWaveSegment* previousSegment = previous ? previous->getWaveSegment() : nullptr;
    if (_waveSegment && previousSegment && previousSegment != _waveSegment.get()) {
        // The previous segment's lead-out does not count as occupied, so the start may reach into
        // it.
        const double boundary = previousSegment->getPlayEndTime() - previousSegment->getLeadOut();
        // The limit is tested in play time and then mapped to source time: with a boundary of 8.0,
        // a start of 8.2 moved by -0.5 would reach 7.7 and is set to the source time at 8.0.
        if (getStartTime() + seconds < boundary)
            start = _waveSegment->getSourceTimeForTime(boundary);
    }
    // The lower limit is applied last, so zero wins for a note that ends within 0.03 seconds of
    // the wave's beginning.
    start = std::max(std::min(start, getEndInSourceWave() - kShortestNote), 0.0);
    start = snappedToZeroCrossing(start);
    _setStartInSourceWave(start);
    // A start moved earlier takes the anchor with it. Moved later, it leaves the anchor alone
    // until it passes it: with start 1.0 and anchor 1.1, a new start of 1.05 changes no handle,
    // one of 1.2 does.
    if (seconds < 0.0 || (seconds > 0.0 && getTimeAnchorInSourceWave() < start)) {
        const bool moved = moveHandleStartToSourceTime(start);
        limitTimeHandles(true);
        return moved;
    }
    return true;
}

// Takes play seconds and changes only the source start; the time handle stays as it is.
void SVMelodyNote::moveStartByPlayTime(double seconds)
{
    if (!_waveSegment)
        return;
    const double playStart = getStartTime();
    // Uses the difference of two mapped times: if 4.0 and 4.5 in play time map to 2.0 and 2.25,
    // the start moves by 0.25.
    double start = _waveSegment->getSourceTimeForTime(playStart + seconds)
        - _waveSegment->getSourceTimeForTime(playStart) + _startInSourceWave;
    start = std::max(std::min(start, getEndInSourceWave() - kShortestNote), 0.0);
    _setStartInSourceWave(snappedToZeroCrossing(start));
}

// The mirror of moving the start, except that the handle's end follows each time.
bool SVMelodyNote::moveEndInSourceWaveBy(double seconds)
{
    const double end = getEndInSourceWave();
    double newEnd = end + seconds;
    auto* next = dynamic_cast<SVMelodyNote*>(getNextNote());
    SVWaveSegment* nextSegment = next ? next->getWaveSegment() : nullptr;
    if (_waveSegment && nextSegment && nextSegment != _waveSegment.get()) {
        // The next segment's lead-in may be overlapped; the limit is where its notes begin.
        const double boundary = nextSegment->getPlayStartTime() + nextSegment->getLeadIn();
        if (boundary < getEndTime() + seconds)
            newEnd = _waveSegment->getSourceTimeForTime(boundary);
    }
    if (SVSourceWave* wave = getSourceWave())
        newEnd = std::min(newEnd, wave->getDuration());
    // Comes after the limit by the wave's duration, so the shortest length has the last word.
    newEnd = std::max(newEnd, _startInSourceWave + kShortestNote);
    _setEndInSourceWave(newEnd);
    // The handle gets the change that was left after the limits: an end at 5.0 moved by 2.0 in a
    // wave of 6.0 seconds passes on 1.0.
    const bool moved = _timeHandle->moveEndBy(newEnd - end);
    limitTimeHandles(true);
    return moved;
}

// Sets an absolute end without applying limits. The stored end is changed even when the handle
// refuses and false is returned.
bool SVMelodyNote::setEndInSourceWave(bool moveHandle, double time)
{
    // Must be taken before the setter replaces the old end.
    const double change = time - _endInSourceWave;
    _setEndInSourceWave(time);
    if (!moveHandle)
        return true;
    const bool moved = _timeHandle->moveEndBy(change);
    if (!moved)
        GNLog("SVMelodyNote::setEndInSourceWave  Bezier Point not moved!  %f", change);
    return moved;
}

bool SVMelodyNote::moveTimeAnchorInSourceWaveBy(double seconds)
{
    const double anchor = getTimeAnchorInSourceWave() + seconds;
    // With a start of 2.0 and a duration of 1.0, the anchor may lie from 2.0 to 2.7. Outside that
    // nothing changes.
    if (anchor < _startInSourceWave || anchor > _startInSourceWave + kLatestAnchorShare * getDurationInSourceWave())
        return false;
    const bool moved = _timeHandle->moveStartPointByTime(seconds);
    // The distance from the original score position, in quarters: 0.1 seconds at tempo 120 is 0.2.
    // The anchor is read again, so the value fits what the handle really did.
    _setUnquantizedDistToQuantizedPosInQuarters(
        (getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor) / (60.0 / _origTempo));
    limitTimeHandles(true);
    return moved;
}

bool SVMelodyNote::moveTimeAnchorBy(double seconds)
{
    // Only x, the play time, changes; the zero keeps the source time of the point.
    return _timeHandle->getBezierSegment()->movePointByDelta(seconds, 0.0, RKBezierSegment::StartPoint);
}

// Returns the distance really moved, which is 0 if even the first step is refused.
double SVMelodyNote::moveTimeAnchorByInSteps(double seconds)
{
    if (moveTimeAnchorBy(seconds))
        return seconds;
    // Steps of a twentieth: of 0.4 seconds each step is 0.02, and 13 accepted steps return 0.26.
    const double step = 0.05 * seconds;
    int32_t done = 0;
    while (done < 20 && moveTimeAnchorBy(step))
        ++done;
    return done * step;
}

// Inside a segment a note ends where the next one's anchor lies, so that anchor is moved; only the
// last note has an end of its own to set.
bool SVMelodyNote::setNoteEndTime(double playTime)
{
    if (SVNote* next = getNextNoteInWaveSegment())
        return next->setTimeAnchor(playTime);
    return _timeHandle->moveEndTimeBy(playTime - getTimeHandleEnd());
}

bool SVMelodyNote::moveNoteEndTimeBy(double seconds)
{
    // The same rule for a relative move, done directly on the start point of the next note's
    // handle.
    if (auto* next = dynamic_cast<SVMelodyNote*>(getNextNoteInWaveSegment()))
        return next->getTimeHandle()->getBezierSegment()->movePointByDelta(seconds, 0.0, RKBezierSegment::StartPoint);
    return _timeHandle->moveEndTimeBy(seconds);
}

void SVMelodyNote::snapStartToZeroCrossingIfNeeded()
{
    // Without a wave to look in, the flag stays set and a later call can still snap the start.
    if (!_needsZeroCrossingSnap || (!_sourceWave.get() && !_waveSegment))
        return;
    _startInSourceWave = snappedToZeroCrossing(_startInSourceWave);
    // The snap may carry the start past the anchor, which then has to follow.
    if (_startInSourceWave > getTimeAnchorInSourceWave())
        moveHandleStartToSourceTime(_startInSourceWave);
    _needsZeroCrossingSnap = false;
}

// Shortens arms that are too long for the handle and never lengthens them. Call it after the
// anchor or end has moved, as both limits depend on them.
void SVMelodyNote::limitTimeHandles(bool withPrevious)
{
    // With a ratio of 0.5 and one second from anchor to end the limit is 0.7071, unless the fixed
    // maximum is smaller.
    const double startLimit = std::min<double>(_maxStartHandleLength,
        _startHandleRatio * (getEndInSourceWave() - getTimeAnchorInSourceWave()) * kDiagonal);
    if (_timeHandle->getStartArmLength() > startLimit)
        _timeHandle->changeStartArmLength(startLimit);
    const double endLimit
        = std::min<double>(_maxEndHandleLength, _endHandleRatio * getTimeHandleSourceDuration() * kDiagonal);
    if (_timeHandle->getEndArmLength() > endLimit)
        _timeHandle->changeEndArmLength(endLimit);
    if (!withPrevious)
        return;
    // A changed anchor also changes the span of the note before. Passing false stops the chain
    // after that one note.
    if (auto* previous = dynamic_cast<SVMelodyNote*>(getPreviousNoteInWaveSegment()))
        previous->limitTimeHandles(false);
}

// Returns what the handle's monotony check reports; `log` decides only whether a failure is
// written out.
bool SVMelodyNote::checkMovedProperly(bool log)
{
    const bool valid = _timeHandle->ensureMonotony();
    if (valid || !log)
        return valid;
    const bool silent = isSilentOrNoise();
    if (SVMelody* melody = _melody.get()) {
        GNString* name = melody->getName();
        const char* text = name ? name->getCString() : "";
        GNLog(silent ? "%s: Silent note %d did not move properly!" : "%s: Note %d did not move properly!", text,
            getIndexInMelody());
    } else {
        // Both texts expect an index, and without a melody -1 takes its place.
        GNLog(silent ? "Silent note %d did not move properly!" : "Note %d did not move properly!", -1);
    }
    return valid;
}

void SVMelodyNote::saveEditStartValues()
{
    saveEditStartValues(getStartTime(), getEndTime());
}

// Keeps one set of values, which a further call overwrites. The two times serve the duration
// comparison; restoring does not set them.
void SVMelodyNote::saveEditStartValues(double startTime, double endTime)
{
    _timeHandle->getBezierSegment()->savePoints();
    _editStart.startInSourceWave = _startInSourceWave;
    _editStart.endInSourceWave = _endInSourceWave;
    _editStart.currentScorePositionQuanta = _currentScorePositionQuanta;
    _editStart.currentScoreQuantaSourceWaveAnchor = _currentScoreQuantaSourceWaveAnchor;
    _editStart.currentQuantaPositionInBar = _currentQuantaPositionInBar;
    _editStart.currentSignatureNum = _currentSignatureNum;
    _editStart.currentSignatureDenom = _currentSignatureDenom;
    _editStart.currentTempo = _currentTempo;
    _editStart.quantizeRatio = _quantizeRatio;
    _editStart.offsetSetByQuantizeMaster = _offsetSetByQuantizeMaster;
    _editStart.unquantizedDistToQuantizedPosInQuarters = _unquantizedDistToQuantizedPosInQuarters;
    _editStart.startTime = startTime;
    _editStart.endTime = endTime;
}

// Needs an earlier save. The curve points come back from the bezier segment, the other values from
// the saved set.
void SVMelodyNote::restoreEditStartValues()
{
    _timeHandle->getBezierSegment()->restorePoints();
    _setStartInSourceWave(_editStart.startInSourceWave);
    _setEndInSourceWave(_editStart.endInSourceWave);
    _setCurrentScorePositionQuanta(_editStart.currentScorePositionQuanta);
    _setCurrentScoreQuantaSourceWaveAnchor(_editStart.currentScoreQuantaSourceWaveAnchor);
    _setCurrentQuantaPositionInBar(_editStart.currentQuantaPositionInBar);
    _setCurrentSignatureNum(_editStart.currentSignatureNum);
    _setCurrentSignatureDenom(_editStart.currentSignatureDenom);
    _setCurrentTempo(_editStart.currentTempo);
    _setQuantizeRatio(_editStart.quantizeRatio);
    _setOffsetSetByQuantizeMaster(_editStart.offsetSetByQuantizeMaster);
    _setUnquantizedDistToQuantizedPosInQuarters(_editStart.unquantizedDistToQuantizedPosInQuarters);
}

bool SVMelodyNote::hasDurationChangedSinceEditStart()
{
    return hasDurationChangedSinceEditStart(getStartTime(), getEndTime());
}

// Compares lengths, not places: a note moved from 1.0 to 2.0 over to 3.0 to 4.0 counts as
// unchanged.
bool SVMelodyNote::hasDurationChangedSinceEditStart(double startTime, double endTime) const
{
    const double duration = endTime - startTime;
    return std::fabs(duration - (_editStart.endTime - _editStart.startTime)) > 0.00001;
}

// Takes a play time and returns a source time, or -1.0 when no split is possible. A negative width
// ignores the play time and searches around the middle of the note.
double SVMelodyNote::findSeparationTimeForSplit(double playTime, double width)
{
    if (!_waveSegment)
        return -1.0;
    const double anchor = getTimeAnchorInSourceWave();
    const double end = getEndInSourceWave();
    const double first = anchor + kSplitMargin;
    const double last = end - kSplitMargin;
    double centre = (anchor + end) / 2.0;
    // For an anchor at 1.0 and an end at 2.0 this gives 0.485 around 1.5, so the search covers
    // 1.015 to 1.985.
    double halfWidth = (end - anchor) / 2.0 - kSplitMargin;
    if (width >= 0.0) {
        centre = _waveSegment->getSourceTimeForTime(playTime);
        halfWidth = width;
    }
    // Also refuses notes with less than 0.03 seconds between anchor and end, where the two limits
    // cross.
    if (centre < first || centre > last)
        return -1.0;
    // Without a width there is nothing to weigh: the centre itself.
    if (!(halfWidth > 0.0))
        return centre;
    // The window is cut to the allowed range, so a record near its edge cannot bring the split too
    // close to anchor or end.
    GNList* records = _waveSegment->getSeparationValuesByEndInTimeRange(
        std::max(first, centre - halfWidth), std::min(last, centre + halfWidth));
    double best = 0.0;
    double result = centre;
    for (int32_t i = 0; i < records->getCount(); ++i) {
        auto* record = static_cast<RKPosValue*>(records->getObjectAtIndex(i));
        // The value fades linearly with the distance: 0.8 halfway to the edge weighs 0.4 and loses
        // to 0.5 at the centre.
        const double weight = (1.0 - std::fabs(record->getPosition() - centre) / halfWidth) * record->getValue();
        if (weight > best) {
            best = weight;
            result = record->getPosition();
        }
    }
    return result;
}

// --- Score positions ---------------------------------------------------------------------

void SVMelodyNote::setCurrentScorePosition(int32_t quanta, bool resetQuantize)
{
    // Gives the note another score position without moving it: the anchor stays, and its distance
    // from the new position is stored instead.
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        return;
    _setCurrentScorePositionQuanta(quanta);
    const double time = getTimeForQuanta(track, quanta);
    // Without a segment there is no mapping, and the track's time is stored as it is.
    _setCurrentScoreQuantaSourceWaveAnchor(_waveSegment ? _waveSegment->getSourceTimeForTime(time) : time);
    const double unquantized = getTimeAnchor() - time;
    // Has to come before the division below, which needs the tempo at the new position.
    setBarPositionSignatureAndTempo(track, quanta, true);
    _setUnquantizedDistToQuantizedPosInQuarters(unquantized / (60.0 / _currentTempo));
    if (resetQuantize) {
        _setOffsetSetByQuantizeMaster(0.0);
        _setQuantizeRatio(0.0);
    }
}

// Sets the original position by the given track, or by the note's own when none is given. With
// `copyToCurrent` the current side takes over the same values.
void SVMelodyNote::setOrigScorePosition(SVTimeTrack* timeTrack, int32_t quanta, bool copyToCurrent)
{
    SVTimeTrack* track = timeTrack ? timeTrack : getTimeTrack();
    if (!track)
        return;
    _setOrigScorePositionQuanta(quanta);
    // The track's time is used directly as source time, with no mapping through the segment.
    _setOrigScoreQuantaSourceWaveAnchor(getTimeForQuanta(track, quanta));
    setBarPositionSignatureAndTempo(track, quanta, false);
    if (copyToCurrent) {
        _setCurrentScorePositionQuanta(_origScorePositionQuanta);
        _setCurrentScoreQuantaSourceWaveAnchor(_origScoreQuantaSourceWaveAnchor);
        _setCurrentTempo(_origTempo);
        _setCurrentQuantaPositionInBar(_origQuantaPositionInBar);
        _setCurrentSignatureNum(_origSignatureNum);
        _setCurrentSignatureDenom(_origSignatureDenom);
        _setUnquantizedDistToQuantizedPosInQuarters(
            (getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor) / (60.0 / _origTempo));
    }
    // Cleared on each call, so a caller that wants the mark must set it afterwards.
    _setBeatAssignmentWasEditedManually(false);
}

// Assigns the note to another original position between its sounding neighbours in the segment and
// moves it there. If the move fails, the old position is set again.
bool SVMelodyNote::moveOrigScorePositionBy(int32_t quanta, SVTimeTrack* timeTrack)
{
    const int32_t old = _origScorePositionQuanta;
    // Added in 64 bits, so that the range check sees the true sum.
    const int64_t position = static_cast<int64_t>(old) + quanta;
    if (position < std::numeric_limits<int32_t>::min() || position > std::numeric_limits<int32_t>::max()
        || !liesStrictlyBetween(position, getPreviousNonSilentNoteInWaveSegment(), getNextNonSilentNoteInWaveSegment(),
            true))
        return false;
    // Remembered because setOrigScorePosition clears it, in the undo as well.
    const bool wasManual = _beatAssignmentWasEditedManually;
    setOrigScorePosition(timeTrack, static_cast<int32_t>(position), true);
    // The copy above has already made the new position the current one.
    if (moveToScorePosition(_currentScorePositionQuanta, 1.0)) {
        _setBeatAssignmentWasEditedManually(true);
        return true;
    }
    setOrigScorePosition(timeTrack, old, true);
    moveToScorePosition(_currentScorePositionQuanta, 1.0);
    _setBeatAssignmentWasEditedManually(wasManual);
    return false;
}

bool SVMelodyNote::moveCurrentScorePositionBy(int32_t quanta)
{
    const int64_t position = static_cast<int64_t>(_currentScorePositionQuanta) + quanta;
    if (position < std::numeric_limits<int32_t>::min() || position > std::numeric_limits<int32_t>::max()
        || !liesStrictlyBetween(position, getPreviousNonSilentNote(), getNextNonSilentNote(), false))
        return false;
    // The neighbours in the segment are saved too, because they share handle points with this
    // note: its anchor is the end of the note before.
    GNList* saved = GNList::create();
    if (SVNote* previous = getPreviousNoteInWaveSegment())
        saved->addObject(previous);
    saved->addObject(this);
    if (SVNote* next = getNextNoteInWaveSegment())
        saved->addObject(next);
    // Done before the ratio is set to zero, so that restoring also brings back the ratio.
    for (int32_t i = 0; i < saved->getCount(); ++i)
        static_cast<SVMelodyNote*>(saved->getObjectAtIndex(i))->saveEditStartValues();

    const double ratio = _quantizeRatio;
    // With a ratio of zero the move lands on the unquantized place, which is the base for the new
    // distance.
    _setQuantizeRatio(0.0);
    moveToScorePosition(_currentScorePositionQuanta, 1.0);
    // The segment is asked for source times in the next step and must not answer from times before
    // the move.
    if (_waveSegment)
        _waveSegment->invalidateTimeData(saved);
    // The anchor still stands at the old place. If it is at 2.0 and the new position at 2.5, the
    // stored distance is worth -0.5 seconds; the move below then reaches 2.5 with a ratio of 1 and
    // no offset.
    setCurrentScorePosition(static_cast<int32_t>(position), false);
    _setQuantizeRatio(ratio);
    const bool moved = moveToScorePosition(static_cast<int32_t>(position), 1.0);
    if (_waveSegment)
        _waveSegment->invalidateTimeData(saved);
    if (moved)
        return true;
    for (int32_t i = 0; i < saved->getCount(); ++i)
        static_cast<SVMelodyNote*>(saved->getObjectAtIndex(i))->restoreEditStartValues();
    return false;
}

bool SVMelodyNote::moveToScorePosition(int32_t quanta, double stretch)
{
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        return false;
    // Set first, because getQuantizedTime reads the position from this field.
    _setCurrentScorePositionQuanta(quanta);
    const double time = getTimeForQuanta(track, quanta);
    const double unquantized
        = time + _unquantizedDistToQuantizedPosInQuarters * getSecondsPerQuarterAtTime(track, time);
    const double quantized = getQuantizedTime();
    // The ratio blends the two places: unquantized 2.1 and quantized 2.0 with a ratio of 0.5 give
    // 2.05.
    const double target = unquantized + (quantized - unquantized) * _quantizeRatio;
    // Keeps the length in quarters: one second at tempo 120 becomes two at 60. The current tempo
    // must still be the old one here, so it is replaced only after the move.
    const double length = getTimeHandleDuration() * (_currentTempo / track->getTempoAtQuanta(quanta));
    const bool moved = moveAnchorAndEndTo(target, target + length * stretch);
    setBarPositionSignatureAndTempo(track, quanta, true);
    return moved;
}

bool SVMelodyNote::moveAnchorAndEndTo(double anchor, double end)
{
    // The end belongs to the next note's anchor in this case, so `end` is not used.
    if (getNextNoteInWaveSegment())
        return setTimeAnchor(anchor);
    // An anchor that moves past the old end would fold the handle back: the
    // end goes first then, and last otherwise.
    if (anchor >= getTimeHandleEnd()) {
        // The results are joined so that the second move runs even when the first one fails.
        const bool endMoved = _timeHandle->setEndTime(end);
        return setTimeAnchor(anchor) && endMoved;
    }
    const bool anchorMoved = setTimeAnchor(anchor);
    return _timeHandle->setEndTime(end) && anchorMoved;
}

bool SVMelodyNote::moveToSourceTimeAnchor()
{
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        return false;
    // Hands source times over as play times, so the note takes up the same seconds as in its
    // source wave.
    moveAnchorAndEndTo(getTimeAnchorInSourceWave(), getTimeHandleEndInSourceWave());
    setBarPositionSignatureAndTempo(track, _currentScorePositionQuanta, true);
    return true;
}

bool SVMelodyNote::resetCurrentToOrigTempoAndAnchor(int32_t quanta)
{
    _setCurrentTempo(_origTempo);
    _setCurrentScoreQuantaSourceWaveAnchor(_origScoreQuantaSourceWaveAnchor);
    // The distance is kept in quarters and so follows the tempo: 0.1 seconds at an original tempo
    // of 120 become 0.2 at 60.
    _setUnquantizedDistToQuantizedPosInQuarters(
        (getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor) / (60.0 / _origTempo));
    return moveToScorePosition(quanta, 1.0);
}

double SVMelodyNote::getQuantizedTime()
{
    SVTimeTrack* track = getTimeTrack();
    // The note's own anchor serves as the quantized time, so nothing pulls it elsewhere.
    if (!track)
        return getTimeAnchor();
    double time = getTimeForQuanta(track, _currentScorePositionQuanta);
    // The offset counts in quarters: 0.25 at tempo 120 adds 0.125 seconds. Tiny remainders are
    // ignored.
    if (std::fabs(_offsetSetByQuantizeMaster) > 0.0001)
        time += _offsetSetByQuantizeMaster * getSecondsPerQuarterAtTime(track, time);
    return time;
}

double SVMelodyNote::getTimeWithMelodyDeviation(SVMelody* melody)
{
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        return getTimeAnchor();
    double time = getTimeForQuanta(track, _currentScorePositionQuanta);
    // The deviation is scaled from quarters to seconds by the tempo at the position; without a
    // melody the plain position remains.
    if (melody)
        time += melody->getTimingDeviationAtQuanta(_currentScorePositionQuanta)
            * getSecondsPerQuarterAtTime(track, time);
    return time;
}

int32_t SVMelodyNote::getScoreGridQuanta() const
{
    // The halvings of a quarter note (3072) for positions on a triplet grid,
    // of 2048 otherwise; the largest that divides the position.
    const int32_t position = _origScorePositionQuanta;
    // Position 1536 is divisible by 3 and gives 1536, 1024 gives 1024, and 0 gives the full 3072.
    for (int32_t grid = position % 3 == 0 ? kQuantaPerQuarter : 2048;; grid /= 2) {
        if (position % grid == 0)
            return grid;
        // An odd grid cannot be halved further. The triplet row stops at 3, which divides its
        // positions anyway, the other row at 1.
        if (grid % 2 != 0)
            return 1;
    }
}

// Measures between current score positions; the last note has no successor and answers with its
// own length in whole quarters, at least one.
int32_t SVMelodyNote::getQuantaToNextNote(bool nonSilentOnly)
{
    SVMelodyNote* next = nonSilentOnly ? getNextNonSilentNote() : dynamic_cast<SVMelodyNote*>(getNextNote());
    if (next)
        return clampedQuanta(static_cast<int64_t>(next->_currentScorePositionQuanta) - _currentScorePositionQuanta);
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        return kQuantaPerQuarter;
    const double tempo = track->getTempoAtTime(getTimeAnchor());
    // 0.8 seconds at tempo 120 are 4915 quanta, which the next step rounds to two quarters, 6144.
    const int32_t quanta = truncatedQuanta(getTimeHandleDuration() * kQuantaPerQuarter * tempo / 60.0 + 0.5);
    const int64_t quarters = (static_cast<int64_t>(quanta) + kQuantaPerQuarter / 2) / kQuantaPerQuarter;
    // 0.2 seconds round to no quarter at all and are raised to one.
    return quarters == 0 ? kQuantaPerQuarter : clampedQuanta(quarters * kQuantaPerQuarter);
}

int32_t SVMelodyNote::getGroupScorePosition(bool useGroup)
{
    // All notes of a group answer with the position of its first note.
    if (useGroup && isInNoteGroup())
        return static_cast<SVMelodyNote*>(getNotesOfGroup()->getFirstObject())->_currentScorePositionQuanta;
    return _currentScorePositionQuanta;
}

int32_t SVMelodyNote::getQuantaToNextNoteOfGroup(bool useGroup)
{
    SVMelodyNote* reference = this;
    // The distance is taken to the note after the whole group, so the search starts at the group's
    // last note.
    if (useGroup && _isGroupedWithNextNote)
        reference = static_cast<SVMelodyNote*>(getNotesOfGroup()->getLastObject());
    // Measured from the group's first note: a group that starts at 3072 with the next note at 9216
    // gives 6144.
    if (SVMelodyNote* next = reference->getNextNonSilentNote())
        return clampedQuanta(static_cast<int64_t>(next->_currentScorePositionQuanta) - getGroupScorePosition(useGroup));
    return reference->getQuantaToNextNote(true);
}

// --- Accessors by time base ------------------------------------------------------------------

SVMelodyNote* SVMelodyNote::getPreviousNoteForTimeBase(bool source)
{
    // The source side stays within the wave segment, while the current side runs across segments
    // through the melody. The two accessors below follow the same rule.
    return dynamic_cast<SVMelodyNote*>(source ? getPreviousNoteInWaveSegment() : getPreviousNote());
}

SVMelodyNote* SVMelodyNote::getNextNonSilentNoteForTimeBase(bool source)
{
    return source ? getNextNonSilentNoteInWaveSegment() : getNextNonSilentNote();
}

SVMelodyNote* SVMelodyNote::getPreviousNonSilentNoteForTimeBase(bool source)
{
    return source ? getPreviousNonSilentNoteInWaveSegment() : getPreviousNonSilentNote();
}

double SVMelodyNote::getTimeAnchorForTimeBase(bool source)
{
    return source ? getTimeAnchorInSourceWave() : getTimeAnchor();
}

double SVMelodyNote::getTimeHandleDurationForTimeBase(bool source)
{
    return source ? getTimeHandleSourceDuration() : getTimeHandleDuration();
}

double SVMelodyNote::getSourceDistanceToNextNonSilentNote()
{
    // The last sounding note of a segment measures to its own end in the source wave.
    if (SVMelodyNote* next = getNextNonSilentNoteInWaveSegment())
        return next->getTimeAnchorInSourceWave() - getTimeAnchorInSourceWave();
    return getEndInSourceWave() - getTimeAnchorInSourceWave();
}

double SVMelodyNote::getDistanceToNextNonSilentNote()
{
    // In play time the search crosses segment borders, and the handle's end stands in when no
    // sounding note follows.
    if (SVMelodyNote* next = getNextNonSilentNote())
        return next->getTimeAnchor() - getTimeAnchor();
    return getTimeHandleEnd() - getTimeAnchor();
}

double SVMelodyNote::getDistanceToNextNonSilentNoteForTimeBase(bool source)
{
    return source ? getSourceDistanceToNextNonSilentNote() : getDistanceToNextNonSilentNote();
}

int32_t SVMelodyNote::getScorePositionForTimeBase(bool source) const
{
    return source ? _origScorePositionQuanta : _currentScorePositionQuanta;
}

// The track and the copy flag matter only on the source side; the current side uses the note's own
// track and resets its quantization.
void SVMelodyNote::setScorePositionForTimeBase(bool source, int32_t quanta, SVTimeTrack* timeTrack, bool copy)
{
    if (source)
        setOrigScorePosition(timeTrack, quanta, copy);
    else
        setCurrentScorePosition(quanta, true);
}

int32_t SVMelodyNote::getIndexForTimeBase(bool source) const
{
    return source ? getIndexInWaveSegment() : getIndexInMelody();
}
