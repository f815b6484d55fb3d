// The editing operations of SVTimeTrack on its tempo map, kept apart from
// the track's lookups and storage.

#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVSubBeatEntry.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Keeps the click table from being rebuilt by nested operations; the outer
// operation rebuilds it once.
class UpdatesSuspended {
public:
    // The earlier setting is kept and restored, so a guard inside another one leaves updates
    // suspended until the outer guard ends.
    explicit UpdatesSuspended(SVTimeTrack* track)
        : _track(track)
        , _saved(track->areUpdatesSuspended())
    {
        track->setUpdatesSuspended(true);
    }
    ~UpdatesSuspended() { _track->setUpdatesSuspended(_saved); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    SVTimeTrack* _track;
    bool _saved;
};

// A start and anchor moved together, with their previous values.
void moveStartAndAnchorTo(SVBarTimeDefinition* definition, double start, double anchor)
{
    definition->_setExternalTime(start);
    // The previous values receive the new time too, so current and previous agree after the move.
    definition->_setPrevExternalTime(start);
    definition->_setExternalTimeAnchor(anchor);
    definition->_setPrevExternalTimeAnchor(anchor);
}

// Start and anchor move by the same amount, so the distance between them stays as it was.
void moveStartAndAnchorBy(SVBarTimeDefinition* definition, double offset)
{
    moveStartAndAnchorTo(definition, definition->getExternalTime() + offset,
        definition->getExternalTimeAnchor() + offset);
}

// Null is skipped, which lets callers pass the result of getPreviousBarTimeDefinition without a
// test of their own.
void listOnce(GNList* list, SVBarTimeDefinition* definition)
{
    if (definition)
        list->addObjectIfAbsent(definition);
}

// Both offsets on the same side of 0, neither 0.
bool onTheSameSide(double x, double y)
{
    // Callers divide one offset by the other to scale a tempo; this condition rules out a zero
    // divisor and a negative tempo.
    return (x > 0.0 && y > 0.0) || (x < 0.0 && y < 0.0);
}

// The beat nearest to where a drag in the ruler starts, the definition in
// force there and its reference time: the anchor of a lone definition, else
// its start. A beat within half a beat of the reference is its bar position.
struct GrabbedBeat {
    SVBarTimeDefinition* definition;
    double reference;
    bool isBarPosition;
};

// The time is first moved to the nearest beat, and the definition is looked up from that beat, not
// from the raw position.
GrabbedBeat grabBeat(SVTimeTrack* track, double from)
{
    const double grabbed = track->getNearestBeatTime(from);
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(grabbed);
    const double reference
        = definition->isOnlyBarTimeDefinition() ? definition->getExternalTimeAnchor() : definition->getExternalTime();
    // At 0.5 s per beat, a grabbed beat less than 0.25 s from the reference counts as the bar
    // position.
    return { definition, reference, std::fabs(reference - grabbed) < 0.5 * definition->getSecondsPerBeat() };
}

// An even numerator halved; an odd one kept with the denominator doubled.
void halvedSignature(SVBarTimeDefinition* definition, int32_t* numerator, int32_t* denominator)
{
    *numerator = definition->getSignatureNum();
    *denominator = definition->getSignatureDenom();
    // 4/4 becomes 2/4 and 3/4 becomes 3/8; either way the bar holds half as many quarters.
    if (*numerator % 2 == 0)
        *numerator /= 2;
    else
        *denominator *= 2;
}

} // namespace

SVBarTimeDefinition* SVTimeTrack::getBarPositionAtIndex(int32_t index) const
{
    return static_cast<SVBarTimeDefinition*>(_barPositions->getObjectAtIndex(index));
}

// --- Moving the map --------------------------------------------------------------------------------------

void SVTimeTrack::setStartTime(double seconds)
{
    // The whole map moves by the difference: with the first start at 0.5 s, a new start of 2.0 s
    // shifts every definition by 1.5 s.
    shiftByTime(seconds - getFirstBarTimeDefinition()->getExternalTime());
}

// All starts and anchors move by one offset, so the distances between definitions and their tempi
// stay the same.
void SVTimeTrack::shiftByTime(double seconds)
{
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        moveStartAndAnchorBy(getBarPositionAtIndex(i), seconds);
        // Invalidated after each move, so that nothing derived from the old start is used for the
        // next definition.
        invalidateBarPositions();
    }
    updateClickTable();
}

GNList* SVTimeTrack::shiftByQuanta(int32_t quanta)
{
    GNList* changed = GNList::create();
    SVBarTimeDefinition* first = getFirstBarTimeDefinition();
    // The values -1 and 1 do not mean single quanta but a whole bar of the first definition: -1
    // moves the map one bar later, 1 one bar earlier.
    if (quanta == -1)
        quanta = first->getQuantaPerBar();
    else if (quanta == 1)
        quanta = -first->getQuantaPerBar();
    // Quanta become seconds at the first definition's tempo, for later definitions too. With 0.5 s
    // per beat and 3072 quanta per beat, 1536 quanta are 0.25 s.
    const double offset = first->getSecondsPerBeat() / first->getQuantaPerBeat() * quanta;
    _setDetectionState(DetectionStateEdited);
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        moveStartAndAnchorBy(getBarPositionAtIndex(i), offset);
        invalidateBarPositions();
        listOnce(changed, getBarPositionAtIndex(i));
    }
    updateClickTable();
    return changed;
}

// --- Tempo and signature of one definition --------------------------------------------------------------

GNList* SVTimeTrack::setTempoOfBarTimeDefinition(SVBarTimeDefinition* definition, double tempo, bool shiftFollowers)
{
    GNList* changed = GNList::create();
    // A definition that is not in this track's list gives an empty result and leaves the map and
    // its detection state alone.
    if (!_barPositions->containsObjectIdenticalTo(definition))
        return changed;
    _setDetectionState(DetectionStateEdited);
    listOnce(changed, definition);
    // The last definition has no following start to keep in line, so setting its tempo is enough.
    if (!definition->hasNextBarTimeDefinition()) {
        definition->setTempoAroundAnchor(tempo);
    } else if (shiftFollowers) {
        // Bar count and bar length are read before the tempo changes, because both describe the
        // old stretch that the followers' shift is computed from.
        const int32_t bars = definition->getBarCount();
        const double oldBar = definition->getSecondsPerBar();
        definition->setTempoAroundAnchor(tempo);
        // The stretch keeps its number of bars, and its change in length is passed on: 4 bars
        // going from 2.0 s to 2.5 s move each follower 2.0 s later.
        const double delta = bars * definition->getSecondsPerBar() - bars * oldBar;
        for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition(); next;
             next = next->getNextBarTimeDefinition()) {
            const double start = next->getExternalTime() + delta;
            // The follower's anchor is set onto its new start, not kept at its earlier distance.
            moveStartAndAnchorTo(next, start, start);
            invalidateBarPositions();
            listOnce(changed, next);
        }
    } else {
        // Without shifting, just the next start moves, to where the same number of bars ends at
        // the new tempo. The definition after that keeps its place, and the tempo between the two
        // is fitted.
        const int32_t bars = definition->getBarCount();
        definition->setTempoAroundAnchor(tempo);
        const double start = definition->getExternalTime() + bars * definition->getSecondsPerBar();
        SVBarTimeDefinition* next = definition->getNextBarTimeDefinition();
        moveStartAndAnchorTo(next, start, start);
        // A definition left shorter than one beat gives way to the one after.
        for (SVBarTimeDefinition* after = next->getNextBarTimeDefinition();
             after && after->getExternalTime() - next->getExternalTime() < definition->getSecondsPerBeat();
             after = next->getNextBarTimeDefinition()) {
            // The follower takes over the removed definition's start, then the loop compares it
            // with its own next one. With a start at 20.0 and 0.5 s per beat, a follower at 20.3
            // replaces the definition there.
            _removeBarPosition(next);
            moveStartAndAnchorTo(after, start, start);
            next = after;
        }
        // A count of 0 asks for the nearest whole number of bars up to the next start.
        next->fitTempoToNextBarTimeDefinition(0);
        listOnce(changed, next);
    }
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::setSignatureOfBarTimeDefinition(SVBarTimeDefinition* definition, int32_t numerator,
    int32_t denominator)
{
    GNList* changed = GNList::create();
    if (!_barPositions->containsObjectIdenticalTo(definition))
        return changed;
    _setDetectionState(DetectionStateEdited);
    // Starts and tempi are left as they are; just the two signature numbers are written.
    definition->_setSignatureNum(numerator);
    definition->_setSignatureDenom(denominator);
    listOnce(changed, definition);
    updateClickTable();
    return changed;
}

// --- Dragging in the ruler -------------------------------------------------------------------------------

GNList* SVTimeTrack::dragBeatToTime(bool shiftFollowers, double from, double to)
{
    GNList* changed = GNList::create();
    const GrabbedBeat grab = grabBeat(this, from);
    SVBarTimeDefinition* definition = grab.definition;
    const double reference = grab.reference;
    _setDetectionState(DetectionStateEdited);
    const double offset = to - from;
    if (grab.isBarPosition) {
        // Start, anchor and both bar counts are taken before the drag, since the way back below
        // depends on the values of the unchanged map.
        const double oldStart = definition->getExternalTime();
        const double oldAnchor = definition->getExternalTimeAnchor();
        SVBarTimeDefinition* previous = definition->getPreviousBarTimeDefinition();
        const int32_t previousBars = previous ? previous->getBarCount() : 0;
        const int32_t ownBars = definition->getBarCount();
        definition->shiftExternalTimeBy(true, offset);
        listOnce(changed, definition);
        // With followers shifted, everything from the dragged bar line on moves by the same
        // offset, so the one stretch that changes length is the previous definition's and just its
        // tempo is fitted.
        if (shiftFollowers) {
            invalidateBarPositions();
            if (previous) {
                previous->fitTempoToNextBarTimeDefinition(0);
                listOnce(changed, previous);
            }
            for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition(); next;
                 next = next->getNextBarTimeDefinition()) {
                moveStartAndAnchorBy(next, offset);
                listOnce(changed, next);
            }
        } else if (fitTempiAroundBarTimeDefinition(definition)) {
            // The fit has already changed the previous definition's tempo, so it belongs in the
            // list; for the first definition it is null and is skipped.
            listOnce(changed, previous);
        } else {
            // A fit had to clamp its tempo: the drag is taken back. Fitting
            // again by the nearest bar count would count the bars of the
            // clamped tempo and keep it; the bar counts from before the drag
            // bring the tempi back.
            moveStartAndAnchorTo(definition, oldStart, oldAnchor);
            invalidateBarPositions();
            if (previous)
                previous->fitTempoToNextBarTimeDefinition(previousBars);
            definition->fitTempoToNextBarTimeDefinition(ownBars);
            // An empty list tells the caller that nothing changed.
            changed->removeAllObjects();
        }
    } else if (shiftFollowers || !definition->hasNextBarTimeDefinition()) {
        // A beat inside the stretch is dragged by changing the tempo, with the reference fixed. At
        // 120 bpm, a beat 2.0 s after the reference dragged to 2.5 s gives 120 * 2.0 / 2.5 = 96
        // bpm. If the beat crosses the reference, the tempo stays.
        const double x = from - reference;
        const double y = to - reference;
        if (onTheSameSide(x, y)) {
            // The nested call would rebuild the click table on its own; the rebuild at the end of
            // this method covers it.
            UpdatesSuspended suspended(this);
            changed = setTempoOfBarTimeDefinition(definition, definition->getTempo() * x / y, shiftFollowers);
        }
    }
    invalidateBarPositions();
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::dragBeatKeepingBarCounts(bool shiftFollowers, double from, double to)
{
    GNList* changed = GNList::create();
    const GrabbedBeat grab = grabBeat(this, from);
    SVBarTimeDefinition* definition = grab.definition;
    const bool grabsBarPosition = grab.isBarPosition;
    SVBarTimeDefinition* previous = definition->getPreviousBarTimeDefinition();
    // The first bar line has nothing before it to give or take the time.
    if (grabsBarPosition && !previous)
        return changed;
    if (!definition->hasNextBarTimeDefinition() || shiftFollowers) {
        // A dragged bar line is the end of the previous stretch, so that definition's tempo
        // changes and its start is the fixed point; a beat inside changes its own definition's
        // tempo.
        SVBarTimeDefinition* target = grabsBarPosition ? previous : definition;
        const double x = from - target->getExternalTime();
        const double y = to - target->getExternalTime();
        if (onTheSameSide(x, y)) {
            UpdatesSuspended suspended(this);
            changed = setTempoOfBarTimeDefinition(target, target->getTempo() * x / y, shiftFollowers);
        }
    } else if (grabsBarPosition) {
        // Both counts are taken before the bar line moves and are given to the fits, so the
        // stretches on its two sides keep their bars and just their tempi change.
        const int32_t ownBars = definition->getBarCount();
        const int32_t previousBars = previous->getBarCount();
        const double oldStart = definition->getExternalTime();
        definition->shiftExternalTimeBy(true, to - from);
        listOnce(changed, previous);
        listOnce(changed, definition);
        invalidateBarPositions();
        bool fits = previous->fitTempoToNextBarTimeDefinition(previousBars);
        // The call stands before && so that it runs even when the first fit failed.
        fits = definition->fitTempoToNextBarTimeDefinition(ownBars) && fits;
        if (!fits) {
            // Putting the start back and fitting again with the same bar counts returns both tempi
            // to the old stretches.
            definition->moveToTime(oldStart);
            previous->fitTempoToNextBarTimeDefinition(previousBars);
            definition->fitTempoToNextBarTimeDefinition(ownBars);
            changed->removeAllObjects();
        }
    }
    invalidateBarPositions();
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::toggleBarPositionAtTime(bool shiftFollowers, double seconds)
{
    GNList* changed = GNList::create();
    // The position is moved to the nearest bar line; one farther than half a beat from it changes
    // nothing.
    const double barLine = getNearestBarStartTime(seconds);
    SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(barLine);
    if (std::fabs(barLine - seconds) > 0.5 * definition->getSecondsPerBeat())
        return changed;
    _setDetectionState(DetectionStateEdited);
    // A bar line at least one beat after the definition's start lies inside the stretch and
    // becomes a new definition. One closer than that is the definition's own start, and the
    // definition is removed.
    if (barLine >= definition->getExternalTime() + definition->getSecondsPerBeat()) {
        if (SVBarTimeDefinition* split = definition->splitAtTime(barLine)) {
            // The new definition must be in the list, right after the one it came from, before the
            // fit, which works through the neighbours.
            _insertBarPositionAtIndex(split, _barPositions->getIndexOfObjectIdenticalTo(definition) + 1);
            fitTempiAroundBarTimeDefinition(split);
        }
        updateClickTable();
        return changed;
    }
    SVBarTimeDefinition* previous = definition->getPreviousBarTimeDefinition();
    // The first definition has no previous one to take over its stretch, so it stays.
    if (!previous)
        return changed;
    int32_t previousBars = 0;
    if (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition()) {
        // The previous definition can take over the stretch only if it fills it with whole bars of
        // its own. With 12288 quanta per bar, a span of 36864 gives 3 bars, while 21504 leaves
        // 9216 over and nothing is removed.
        const int32_t span = next->getStartQuanta() - previous->getStartQuanta();
        if (span % previous->getQuantaPerBar() != 0)
            return changed;
        previousBars = span / previous->getQuantaPerBar();
    }
    previous->removeIndividualBeats();
    if (shiftFollowers) {
        // The definition first takes the previous tempo and its followers move along, so the
        // joined stretch already runs at one tempo before the definition is removed.
        UpdatesSuspended suspended(this);
        setTempoOfBarTimeDefinition(definition, previous->getTempo(), true);
    }
    _removeBarPosition(definition);
    invalidateBarPositions();
    // Fits to the count worked out above; it is still 0 when the removed definition was the last.
    previous->fitTempoToNextBarTimeDefinition(previousBars);
    listOnce(changed, previous);
    if (shiftFollowers)
        for (SVBarTimeDefinition* next = previous->getNextBarTimeDefinition(); next;
             next = next->getNextBarTimeDefinition())
            listOnce(changed, next);
    updateClickTable();
    return changed;
}

// --- Whole-map tempo changes -----------------------------------------------------------------------------

double SVTimeTrack::makeBarPositionAt(double barLine)
{
    // An existing start from the bar line up to, but not including, 0.01 s after it is reused, so
    // no second definition is made beside it.
    double start = barLine;
    if (findBarPositionStartNear(&start, barLine + 0.01))
        return start;
    SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(barLine);
    if (SVBarTimeDefinition* split = definition->splitAtTime(barLine)) {
        _insertBarPositionAtIndex(split, _barPositions->getIndexOfObjectIdenticalTo(definition) + 1);
        fitTempiAroundBarTimeDefinition(split);
        // Reads the start after the fits, since the caller looks the definition up again by this
        // time.
        return split->getExternalTime();
    }
    return barLine;
}

void SVTimeTrack::scaleTempoInTimeRange(double ratio, double start, double end)
{
    // A range shorter than 0.1 s, such as one with equal ends, means the whole map.
    const bool ranged = end - start >= 0.1;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    if (ranged) {
        // A range shorter than half a bar at its start changes nothing.
        if (0.5 * getBarTimeDefinitionAtTime(start)->getSecondsPerBar() > end - start)
            return;
        const double first = getFirstBarTimeDefinition()->getExternalTime();
        // Both ends of the range are moved to bar lines and made into definitions, so that the
        // scaling begins and ends exactly at a definition's start. The end is kept at least one
        // bar after the start.
        const double startLine = makeBarPositionAt(getNearestBarStartTime(std::fmax(start, first)));
        const double minimumEnd = startLine + getBarTimeDefinitionAtTime(startLine)->getSecondsPerBar();
        const double endLine = makeBarPositionAt(getNearestBarStartTime(std::fmax(end, minimumEnd)));
        // The range is remembered in quanta because the times move while the tempi are scaled,
        // whereas positions in bars stay.
        rangeStart = getBarTimeDefinitionAtTime(startLine)->getStartQuanta();
        rangeEnd = getBarTimeDefinitionAtTime(endLine)->getStartQuanta();
    }
    {
        UpdatesSuspended suspended(this);
        auto isScaled = [&](SVBarTimeDefinition* definition) {
            const int32_t quanta = definition->getStartQuanta();
            return !ranged || (quanta >= rangeStart && quanta < rangeEnd);
        };
        SVBarTimeDefinition* first = getFirstBarTimeDefinition();
        // A scaled first definition has its start divided by the ratio as well: a ratio of 2 moves
        // a start at 1.0 s to 0.5 s. The ratio must not be 0.
        const double newStart = isScaled(first) ? first->getExternalTime() / ratio : first->getExternalTime();
        // The loop runs over a copy of the list, so edits to the track's own list cannot disturb
        // it.
        GNList* definitions = GNList::createWithList(_barPositions);
        for (int32_t i = 0; i < definitions->getCount(); ++i) {
            auto* definition = static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i));
            invalidateBarPositions();
            const double tempo = isScaled(definition) ? definition->getTempo() * ratio : definition->getTempo();
            // Shifting the followers keeps the bar counts, so scaled stretches shrink or grow and
            // later definitions move along. Definitions outside the range are given their own
            // tempo again.
            setTempoOfBarTimeDefinition(definition, tempo, true);
        }
        // Moves the whole map so that the first definition lands on newStart, wherever the tempo
        // changes left it.
        shiftByTime(newStart - getFirstBarTimeDefinition()->getExternalTime());
    }
    updateClickTable();
}

// The other definitions are not moved to follow the new tempi, so each stretch holds twice the
// bars: 8 s of 4/4 at 60 bpm go from 2 bars to 4.
bool SVTimeTrack::doubleTempo()
{
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        SVBarTimeDefinition* definition = getBarPositionAtIndex(i);
        definition->removeIndividualBeats();
        definition->setTempoAroundAnchor(2.0 * definition->getTempo());
    }
    invalidateBarPositions();
    updateClickTable();
    return true;
}

void SVTimeTrack::halveTempoOfBarTimeDefinition(SVBarTimeDefinition* definition)
{
    // The old count, bar length and tempo are read first, since the changes below alter what these
    // getters answer.
    const int32_t bars = definition->getBarCount();
    const double barLength = definition->getSecondsPerBar();
    const double tempo = 0.5 * definition->getTempo();
    definition->removeIndividualBeats();
    int32_t numerator = 0;
    int32_t denominator = 0;
    halvedSignature(definition, &numerator, &denominator);
    if (bars == 1) {
        // The one bar keeps its length with half the beats.
        definition->_setSignatureNum(numerator);
        definition->_setSignatureDenom(denominator);
    } else if (bars > 1 && bars % 2 == 1) {
        // The odd last bar becomes a definition of its own with half the beats.
        SVBarTimeDefinition* last = SVBarTimeDefinition::create();
        // With 5 bars of 2 s starting at 10 s, the new definition starts at 18 s. Half the beats
        // at half the tempo keep its bar at 2 s, and the four bars before it become two of 4 s.
        last->setSignatureTempoAndTime(numerator, denominator, tempo,
            definition->getExternalTime() + (bars - 1) * barLength);
        _insertBarPositionAtIndex(last, _barPositions->getIndexOfObjectIdenticalTo(definition) + 1);
    }
    definition->setTempoAroundAnchor(tempo);
}

bool SVTimeTrack::halveTempo()
{
    // Halving can insert definitions into the track's list; running over a copy keeps those from
    // being halved again.
    GNList* definitions = GNList::createWithList(_barPositions);
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        halveTempoOfBarTimeDefinition(static_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i)));
        invalidateBarPositions();
    }
    updateClickTable();
    return true;
}

bool SVTimeTrack::makeConstantTempo()
{
    const int32_t count = _barPositions->getCount();
    // A single definition already has one tempo, so there is nothing to do.
    if (count == 1)
        return false;
    const double firstStart = getFirstBarTimeDefinition()->getExternalTime();
    SVBarTimeDefinition* last = getLastBarTimeDefinition();
    const double quarters = last->getStartQuanta() / static_cast<double>(SVBarTimeValues::kQuantaPerQuarter);
    // Definitions that hold no whole bar give no length to spread: the map
    // would get no tempo and positions of no number.
    if (!(quarters > 0.0))
        return false;
    // The average runs from the first start to the last one: 30 s over 50 quarters give 0.6 s per
    // quarter, or 100 bpm.
    const double secondsPerQuarter = (last->getExternalTime() - firstStart) / quarters;
    // The positions before anything moves: moving starts changes bar counts.
    std::vector<int32_t> startQuanta;
    for (int32_t i = 0; i < count; ++i)
        startQuanta.push_back(getBarPositionAtIndex(i)->getStartQuanta());
    for (int32_t i = 0; i < count; ++i) {
        SVBarTimeDefinition* definition = getBarPositionAtIndex(i);
        // Each definition goes to the time its old position has at the average tempo: at 0.6 s per
        // quarter, a start 4 quarters into the map lies 2.4 s after the first.
        const double start = firstStart + secondsPerQuarter / SVBarTimeValues::kQuantaPerQuarter * startQuanta[i];
        moveStartAndAnchorTo(definition, start, start);
        definition->setTempoAroundAnchor(60.0 / secondsPerQuarter);
        invalidateBarPositions();
    }
    SVBarTimeDefinition* current = getFirstBarTimeDefinition();
    for (SVBarTimeDefinition* next = current->getNextBarTimeDefinition(); next;) {
        // The following definition is fetched before the removal, which would take next out of the
        // list. Definitions that repeat the signature of the last one kept are dropped: 4/4, 4/4,
        // 3/4, 4/4 leaves 4/4, 3/4, 4/4.
        SVBarTimeDefinition* after = next->getNextBarTimeDefinition();
        if (next->getSignatureNum() == current->getSignatureNum()
            && next->getSignatureDenom() == current->getSignatureDenom())
            _removeBarPosition(next);
        else
            current = next;
        next = after;
    }
    for (int32_t i = 0; i < _barPositions->getCount(); ++i)
        getBarPositionAtIndex(i)->_setIndividualBeats(nullptr);
    updateClickTable();
    return true;
}

bool SVTimeTrack::setSingleTempo(double start, double barLength)
{
    SVBarTimeDefinition* first = getFirstBarTimeDefinition();
    // The bar length is turned into seconds per quarter through the first definition's signature.
    // A 4/4 bar of 2.0 s gives 0.5 s and 120 bpm, and so does a 6/8 bar of 1.5 s.
    const double tempo = barLength > 0.0
        ? 60.0 / (barLength / first->getSignatureNum() * first->getSignatureDenom() * 0.25)
        : 0.0;
    // Tested before anything changes, so a refused tempo leaves the map as it was. The negated
    // form also refuses a value that is not a number.
    if (!(tempo >= SVBarTimeDefinition::kMinimumTempo && tempo <= SVBarTimeDefinition::kMaximumTempo))
        return false;
    first->removeIndividualBeats();
    first->setTempoAroundAnchor(tempo);
    // Comes after the tempo call, which works around the old anchor; in this order start and
    // anchor end exactly at the given time.
    moveStartAndAnchorTo(first, start, start);
    while (_barPositions->getCount() > 1)
        _removeBarPosition(getLastBarTimeDefinition());
    updateClickTable();
    return true;
}

bool SVTimeTrack::setSingleTempoFromBarLength(double start, double barLength, double referenceTime)
{
    // The start moves by whole bars to within half a bar after the reference.
    if (barLength > 0.0 && start - referenceTime > 0.5 * barLength)
        start -= std::ceil((start - referenceTime - 0.5 * barLength) / barLength) * barLength;
    // With a start of 10 s, a reference of 0 and bars of 4 s, the step above takes off two bars
    // and passes on 2 s. A start closer to the reference, or before it, is passed on as it is.
    return setSingleTempo(start, barLength);
}

bool SVTimeTrack::fitSingleTempoToLength(double start, double length)
{
    const double bar = getFirstBarTimeDefinition()->getSecondsPerBar();
    double barLength = length;
    if (length > bar && bar > 0.0) {
        // Tries the two bar counts whose bars lie on either side of the present length. A length
        // of 9 s with bars of 2 s gives k = 5, so 1.8 s or 2.25 s, and 1.8 is nearer. A length of
        // at most one bar skips this and becomes one bar itself.
        const int32_t k = static_cast<int32_t>(std::ceil(length / bar));
        const double shorter = length / k;
        const double longer = length / (k - 1);
        // Equal distances choose the shorter bars.
        barLength = std::fabs(shorter - bar) <= std::fabs(longer - bar) ? shorter : longer;
    }
    return setSingleTempo(start, barLength);
}

// --- Straightening -----------------------------------------------------------------------------------------

GNList* SVTimeTrack::straightenBarTimeDefinition(SVBarTimeDefinition* definition)
{
    GNList* changed = GNList::create();
    if (!_barPositions->containsObjectIdenticalTo(definition))
        return changed;
    definition->removeIndividualBeats();
    listOnce(changed, definition);
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::straightenFromBarTimeDefinition(SVBarTimeDefinition* definition)
{
    GNList* changed = GNList::create();
    if (!_barPositions->containsObjectIdenticalTo(definition))
        return changed;
    // Individual beats are dropped from this definition and each one after it; starts and tempi
    // are not written.
    for (SVBarTimeDefinition* next = definition; next; next = next->getNextBarTimeDefinition()) {
        next->_setIndividualBeats(nullptr);
        listOnce(changed, next);
    }
    updateClickTable();
    return changed;
}

// --- Cutting -----------------------------------------------------------------------------------------------

int32_t SVTimeTrack::removeBarPositionsBeforeQuanta(int32_t* quanta)
{
    // The call takes the position by pointer, and the value it leaves there picks the definition
    // to keep and is returned.
    const double time = getBarStartForQuanta(quanta);
    SVBarTimeDefinition* first = getBarTimeDefinitionAtQuarters(*quanta * SVBarTimeValues::kQuartersPerQuantum);
    // Undoable like every other edit of an operation.
    while (getFirstBarTimeDefinition() != first)
        _removeBarPosition(getFirstBarTimeDefinition());
    first->_setIsNewDefinitionSequenceStart(true);
    // The kept definition may have begun earlier, so its start is moved to the bar where the map
    // now begins.
    moveStartAndAnchorTo(first, time, time);
    updateClickTable();
    return *quanta;
}

void SVTimeTrack::removeBarPositionsAfterTime(double seconds)
{
    // The definition in force at the time stays whole; those after it are removed from the back.
    SVBarTimeDefinition* kept = getBarTimeDefinitionAtTime(seconds);
    while (getLastBarTimeDefinition() != kept)
        _removeBarPosition(getLastBarTimeDefinition());
    updateClickTable();
}

// --- Support -----------------------------------------------------------------------------------------------

bool SVTimeTrack::findBarPositionStartNear(double* lower, double upper)
{
    // Relies on the definitions lying in time order: the first start beyond the upper bound ends
    // the search. *lower is written only when a start is found.
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        const double start = getBarPositionAtIndex(i)->getExternalTime();
        if (start > upper)
            return false;
        if (start >= *lower && start < upper) {
            *lower = start;
            return true;
        }
    }
    return false;
}

bool SVTimeTrack::fitTempiAroundBarTimeDefinition(SVBarTimeDefinition* definition)
{
    // Each fit changes data that the next one reads, so the positions are invalidated before,
    // between and after. Both fits run even if the first fails, and a clamped tempo in either one
    // makes the answer false.
    invalidateBarPositions();
    bool fits = true;
    if (SVBarTimeDefinition* previous = definition->getPreviousBarTimeDefinition())
        fits = previous->fitTempoToNextBarTimeDefinition(0);
    invalidateBarPositions();
    fits = definition->fitTempoToNextBarTimeDefinition(0) && fits;
    invalidateBarPositions();
    return fits;
}

// --- Rebuilding from sixteenths ------------------------------------------------------------------------------

GNList* SVTimeTrack::createListOfBarPositionsFrom(double seconds, bool withFollowers)
{
    GNList* changed = GNList::create();
    // The small addition finds a definition whose start came out slightly later than the given
    // time after a rebuild.
    SVBarTimeDefinition* definition = getBarTimeDefinitionAtTime(seconds + 0.01);
    listOnce(changed, definition);
    if (withFollowers)
        for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition(); next;
             next = next->getNextBarTimeDefinition())
            listOnce(changed, next);
    return changed;
}

GNList* SVTimeTrack::setNumeratorOfBarTimeDefinition(SVBarTimeDefinition* definition, int32_t numerator)
{
    // A numerator below 1 is refused before the remainder below is taken by it.
    if (!_barPositions->containsObjectIdenticalTo(definition) || numerator < 1)
        return GNList::create();
    _setDetectionState(DetectionStateEdited);
    GNList* changed = nullptr;
    if (definition->hasNextBarTimeDefinition()) {
        // The beats left over, rounded to the nearest whole bar.
        int32_t leftOver = (definition->getSignatureNum() * definition->getBarCount()) % numerator;
        // Seven bars of 4 are 28 beats; in 3 one is left over, and the followers move one beat
        // earlier to leave 9 bars. Five bars are 20 beats with 2 left over, which becomes -1, so
        // the followers move one beat later and make 7 bars.
        if (leftOver > numerator / 2)
            leftOver -= numerator;
        const double oldStart = definition->getExternalTime();
        // Records the sixteenths with their old times before the signature and the followers
        // change.
        GNStorage* before = makeSubBeatEntries(0.0);
        definition->_setSignatureNum(numerator);
        if (leftOver != 0) {
            const double offset = -leftOver * definition->getSecondsPerBeat();
            for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition(); next;
                 next = next->getNextBarTimeDefinition())
                moveStartAndAnchorBy(next, offset);
        }
        GNStorage* after = makeSubBeatEntries(0.0);
        // The old entries take the new signatures and the map is rebuilt from them, so the new
        // bars are laid over the timing from before the edit.
        copySubBeatSignatures(after, before);
        {
            UpdatesSuspended suspended(this);
            makeNewBarPositionsFromSubBeatEntries(before, 1.0, 1.0);
        }
        // The followers are listed only when beats were left over, since otherwise they were not
        // moved. The search goes by time because the rebuild can replace the definitions.
        changed = createListOfBarPositionsFrom(oldStart, leftOver != 0);
    } else {
        // The last definition has no end to meet, so the signature changes in place without a
        // rebuild.
        definition->removeIndividualBeats();
        definition->_setSignatureNum(numerator);
        changed = GNList::create();
        listOnce(changed, definition);
    }
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::simplifyFromBarTimeDefinition(SVBarTimeDefinition* definition, bool keepTiming)
{
    if (!_barPositions->containsObjectIdenticalTo(definition))
        return GNList::create();
    const double start = definition->getExternalTime();
    // Taken before the later definitions are removed, as it is the one record of their timing and
    // signatures.
    GNStorage* before = makeSubBeatEntries(0.0);
    while (getLastBarTimeDefinition() != definition)
        _removeBarPosition(getLastBarTimeDefinition());
    definition->removeIndividualBeats();
    const int32_t count = before->getCount();
    // The map is sampled again up to the last old position, so both sets of entries cover the same
    // length.
    const double lastPosition = count > 0 ? SVGetSubBeatEntry(before, count - 1)->position : 0.0;
    GNStorage* simplified = makeSubBeatEntries(lastPosition);
    {
        UpdatesSuspended suspended(this);
        // Two maps are at hand: the old one, and one in which this definition runs on to the end.
        // Keeping the timing rebuilds the old times with this definition's signature; otherwise
        // its steady times get the old signatures.
        if (keepTiming) {
            copySubBeatSignatures(simplified, before);
            makeNewBarPositionsFromSubBeatEntries(before, 1.0, 1.0);
        } else {
            copySubBeatSignatures(before, simplified);
            makeNewBarPositionsFromSubBeatEntries(simplified, 1.0, 1.0);
        }
    }
    GNList* changed = createListOfBarPositionsFrom(start, true);
    updateClickTable();
    return changed;
}

GNList* SVTimeTrack::makeTempoConstantFromBarTimeDefinition(SVBarTimeDefinition* definition)
{
    return simplifyFromBarTimeDefinition(definition, false);
}

GNList* SVTimeTrack::applySignatureFromBarTimeDefinition(SVBarTimeDefinition* definition)
{
    return simplifyFromBarTimeDefinition(definition, true);
}

void SVTimeTrack::smoothTempoMap()
{
    if (_barPositions->getCount() <= 1)
        return;
    SVBarTimeDefinition* first = getFirstBarTimeDefinition();
    SVBarTimeDefinition* last = getLastBarTimeDefinition();
    const double span = last->getExternalTime() - first->getExternalTime();
    const double quarters = last->getStartQuanta() / static_cast<double>(SVBarTimeValues::kQuantaPerQuarter);
    // A span under 0.1 s or less than one quarter is too little for an average, so 0.5 s per
    // quarter is used.
    const double secondsPerQuarter = (span < 0.1 || quarters < 1.0) ? 0.5 : span / quarters;
    GNStorage* entries = makeSubBeatEntries(last->getStartQuarters() + 8.0);
    const int32_t count = entries->getCount();
    if (count == 0)
        return;
    // Straight sixteenths of the first definition lead into the map, so that
    // the smoothing window finds a steady run before its first entry.
    const int32_t lead = std::max(0, static_cast<int32_t>(1.5 / secondsPerQuarter * 4.0 + 0.5));
    const double step = first->getSecondsPerQuarter() * 0.25;
    std::vector<double> times(static_cast<size_t>(lead) + count);
    const double firstTime = SVGetSubBeatEntry(entries, 0)->time;
    // Counts back from the first entry, so the last lead value lies exactly one sixteenth before
    // it.
    for (int32_t i = 0; i < lead; ++i)
        times[i] = firstTime - (lead - i) * step;
    for (int32_t i = 0; i < count; ++i)
        times[lead + i] = SVGetSubBeatEntry(entries, i)->time;
    SVSmoothDoublesWithRaisedCosine(static_cast<int32_t>(times.size()), times.data(), lead + 0.5);
    // The lead values served just the smoothing; only the real entries get their times back, with
    // positions and signatures left as they were.
    for (int32_t i = 0; i < count; ++i)
        SVGetSubBeatEntry(entries, i)->time = times[lead + i];
    {
        UpdatesSuspended suspended(this);
        makeNewBarPositionsFromSubBeatEntries(entries, 1.0, 1.0);
    }
    updateClickTable();
}
