// The melody's time stretches: runs of notes stretched linearly from one
// edge, a stretch bent around an anchor note, and the score actions that
// double, halve, triple or divide by three every note's distance from the
// first. They share the frame of the time edits: edit start values, the
// restore when the time curve refuses, and the time-range notification.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace SVTimeEditSupport;

namespace {

// One movable time of a run: a note's handle start, or the end of a note
// that is the last of its segment.
struct RunTime {
    SVMelodyNote* note;
    bool isEnd;
    double time;
};

// Adds the times of one note, its own end (when it has one) first or last.
void addTimesOf(SVMelodyNote* note, bool endFirst, std::vector<RunTime>& times)
{
    const bool ownsEnd = !nextInSegment(note);
    if (ownsEnd && endFirst)
        times.push_back({ note, true, note->getEndTime() });
    times.push_back({ note, false, note->getTimeAnchor() });
    if (ownsEnd && !endFirst)
        times.push_back({ note, true, note->getEndTime() });
}

// Moves every time by the shift of where it was before the move began, the
// notes from the first or from the last on; false at the first refusal,
// which stops the rest.
template <typename Shift>
bool moveTimes(GNList* notes, bool fromLast, bool endFirst, Shift shiftOf)
{
    // The room of the last call's list is taken over: between edits the
    // play-data recalculation leaves the heap fragmented, and a new list per
    // run cost a search of them and fresh pages. A call from within the
    // moves would find none and make its own.
    thread_local std::vector<RunTime> spare;
    std::vector<RunTime> times = std::exchange(spare, {});
    times.clear();
    const int32_t count = notes->getCount();
    times.reserve(2 * static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        addTimesOf(noteIn(notes, fromLast ? count - 1 - k : k), endFirst, times);
    bool moved = true;
    for (const RunTime& t : times) {
        const double shift = shiftOf(t.time);
        if (!(t.isEnd ? moveEnd(t.note, shift) : moveStart(t.note, shift))) {
            moved = false;
            break;
        }
    }
    spare = std::move(times);
    return moved;
}

// The handle start of the note after the run when it lies in the run's last
// note's segment, else the run's end: the far point of a stretch.
double farPointOf(SVMelodyNote* last)
{
    SVMelodyNote* next = nextInSegment(last);
    return next ? next->getTimeAnchor() : last->getEndTime();
}

} // namespace

bool SVMelody::finishStretch(bool ok, GNList* changed, int32_t grid, double start, double end)
{
    return finishStretch(ok, changed, grid, start, end, _notes);
}

bool SVMelody::finishStretch(bool ok, GNList* changed, int32_t grid, double start, double end, GNList* reach)
{
    if (!ok) {
        restoreEditStartValuesOfNotesInReach(reach);
        return false;
    }
    timeEditDidChangeNotes(changed, false);
    // Segments stretched over each other give way; the notes shortened join
    // the scan.
    GNList* scanned = trimOverlapsAfterTimeEdit(collectNotesChangedSinceEditStart(reach));
    if (SVTimeTrack* timeTrack = getTimeTrack(); timeTrack && scanned->getCount() > 0)
        SVSourceWave::findScoreNotePositions(_notes, scanned, timeTrack, grid, false, true);
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
    return true;
}

bool SVMelody::stretchNoteTimes(GNList* given, bool startEdge, int32_t grid, double seconds)
{
    HandlePointUndo handlePointUndo(this);
    double start = 0.0;
    double end = 0.0;
    GNList* reach = nullptr;
    GNList* notes = beginTimeEditOfNotesInReach(given, &start, &end, &reach);
    if (!notes)
        return false;
    GNList* changed = GNList::createWithList(notes);
    const double d = seconds;

    const bool ok = forEachRun(notes, this, [&](GNList* run) {
        SVMelodyNote* first = noteIn(run, 0);
        SVMelodyNote* last = lastNoteIn(run);
        SVMelodyNote* before = previousInMelody(first);
        SVMelodyNote* after = nextInMelody(last);
        const double far = farPointOf(last);
        const double near = first->getTimeAnchor();
        if (!(far > near))
            return false;
        const double scale = 1.0 / (far - near);
        const double gapBefore = before ? first->getStartTime() - before->getEndTime() : 0.0;
        const double gapAfter = after ? after->getStartTime() - last->getEndTime() : 0.0;

        if (startEdge) {
            // The start moves by d, the far point stays.
            auto shiftOf = [&](double x) { return d * scale * (far - x); };
            if (d > 0.0) {
                if (!moveTimes(run, true, true, shiftOf))
                    return false;
                if (before && !inSameSegment(before, first) && isCompressed(before, before->getWaveSegment())
                    && gapBefore < kCloseGap) {
                    moveEnd(before, d);
                    changed->addObjectIfAbsent(before);
                }
                SVMelodyNote* earlier = before ? previousInMelody(before) : nullptr;
                if (isSilentOrNoise(before) && inSameSegment(before, first) && earlier
                    && isCompressed(earlier, before->getWaveSegment())) {
                    moveStart(before, d);
                    changed->addObjectIfAbsent(before);
                }
                return true;
            }
            if (before && !inSameSegment(before, first)) {
                const double overlap = first->getStartTime() + d - before->getEndTime();
                if (overlap < 0.0)
                    moveEnd(before, overlap);
                changed->addObjectIfAbsent(before);
            } else if (before) {
                // The first note's start makes its way into the note before;
                // a silence there takes what is left.
                const double endShift = nextInSegment(first) ? 0.0 : shiftOf(first->getEndTime());
                const double moved = first->moveTimeAnchorByInSteps(d);
                bool made = true;
                if (std::fabs(moved - d) >= kShortfall) {
                    if (!isSilentOrNoise(before) || !moveStart(before, d - moved))
                        return false;
                    made = moveStart(first, d - moved);
                }
                if (made && !nextInSegment(first))
                    made = moveEnd(first, endShift);
                if (made)
                    run->removeObjectIdenticalTo(first);
                else if (isSilentOrNoise(before))
                    moveStart(before, d);
                changed->addObjectIfAbsent(before);
            }
            return run->getCount() == 0 || moveTimes(run, false, true, shiftOf);
        }

        // The end moves by d, the run's start stays.
        auto shiftOf = [&](double x) { return d * scale * (x - near); };
        if (d > 0.0) {
            if (after && !inSameSegment(after, last)) {
                const double overlap = last->getEndTime() + d - after->getStartTime();
                if (overlap > 0.0) {
                    if (!moveStart(after, overlap))
                        return false;
                    changed->addObjectIfAbsent(after);
                }
            } else if (after) {
                SVMelodyNote* following = nextInSegment(after);
                if (isSilentOrNoise(after) && !following) {
                    double amount = d;
                    SVMelodyNote* beyond = nextInMelody(after);
                    if (beyond && after->getEndTime() + d > beyond->getStartTime())
                        amount = beyond->getStartTime() - after->getEndTime();
                    if (!moveEnd(after, amount))
                        return false;
                    // The silence keeps what is left of it after the run.
                    after->moveTimeAnchorByInSteps(d);
                } else if (isSilentOrNoise(after)) {
                    const double moved = after->moveTimeAnchorByInSteps(d);
                    if (std::fabs(moved - d) >= kShortfall
                        && (!moveStart(following, d - moved) || !moveStart(after, d - moved)))
                        return false;
                    changed->addObjectIfAbsent(following);
                } else if (!moveStart(after, d)) {
                    return false;
                }
                changed->addObjectIfAbsent(after);
            }
            return moveTimes(run, true, true, shiftOf);
        }
        if (!moveTimes(run, false, false, shiftOf))
            return false;
        if (after && inSameSegment(after, last)) {
            moveStart(after, d);
            if (isSilentOrNoise(after) && !nextInSegment(after))
                moveEnd(after, d);
            changed->addObjectIfAbsent(after);
        } else if (after && isCompressed(after, after->getWaveSegment()) && gapAfter < kCloseGap) {
            moveStart(after, d);
            changed->addObjectIfAbsent(after);
        }
        if (SVMelodyNote* following = isSilentOrNoise(after) ? nextInMelody(after) : nullptr;
            following && isCompressed(following, following->getWaveSegment())) {
            moveStart(following, d);
            changed->addObjectIfAbsent(following);
        }
        return true;
    });
    return finishStretch(ok, changed, grid, start, end, reach);
}

bool SVMelody::stretchNotesAroundNote(GNList* notes, SVMelodyNote* anchor, float curvature, int32_t grid,
    double seconds)
{
    HandlePointUndo handlePointUndo(this);
    if (!notes || notes->getCount() == 0 || !anchor)
        return false;
    int32_t lowest = _notes->getCount();
    int32_t highest = -1;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        const int32_t index = _notes->getIndexOfObjectIdenticalTo(noteIn(notes, i));
        if (index < 0)
            return false;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    const int32_t anchorIndex = _notes->getIndexOfObjectIdenticalTo(anchor);
    if (!(lowest < anchorIndex && anchorIndex <= highest))
        return false;

    GNList* before = GNList::create();
    GNList* after = GNList::create();
    for (int32_t i = lowest; i <= highest; ++i)
        (i < anchorIndex ? before : after)->addObject(noteIn(_notes, i));
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    GNList* moved = GNList::createWithList(before);
    moved->addObjectsFromList(after);
    GNList* reach = getNotesInReachOfTimeEdit(moved);
    saveEditStartValuesOfNotes(reach);

    const double a = anchor->getTimeAnchor();
    const double k = std::pow(2.0, static_cast<double>(curvature));
    // F is 0 at a kept edge and 1 at the anchor; the curvature bends the
    // shift towards one end.
    auto shiftAt = [&](double f) { return std::pow(f, std::pow(k, 1.0 - 2.0 * f)) * seconds; };
    const double q = farPointOf(lastNoteIn(after));
    const double p = noteIn(before, 0)->getTimeAnchor();
    auto afterShift = [&](double x) { return shiftAt((q - x) / (q - a)); };
    auto beforeShift = [&](double x) { return shiftAt((x - p) / (a - p)); };

    bool ok = q > a && a > p;
    if (ok && seconds > 0.0)
        ok = moveTimes(after, true, true, afterShift) && moveTimes(before, true, true, beforeShift);
    else if (ok)
        ok = moveTimes(before, false, true, beforeShift) && moveTimes(after, false, true, afterShift);
    return finishStretch(ok, moved, grid, start, end, reach);
}

void SVMelody::stretchOrReduceNotes(GNString* actionName)
{
    HandlePointUndo handlePointUndo(this);
    if (_notes->getCount() == 0 || !actionName)
        return;
    struct Action {
        const char* name;
        int32_t multiple;  // the distance times this
        int32_t divisor;   // and divided by this
        double stretch;
    };
    static constexpr Action kActions[] = {
        { "SVStretchByTwoAction", 2, 1, 2.0 },
        { "SVReduceByTwoAction", 1, 2, 0.5 },
        { "SVStretchByThreeAction", 3, 1, 3.0 },
        { "SVReduceByThreeAction", 1, 3, 0.3333333333 },
    };
    const Action* action = nullptr;
    for (const Action& candidate : kActions)
        if (std::strcmp(actionName->getCString(), candidate.name) == 0)
            action = &candidate;
    if (!action)
        return;

    const int64_t origin = noteIn(_notes, 0)->getCurrentScorePositionQuanta();
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    saveEditStartValuesOfNotes(_notes);
    // Stretching moves the notes later: from the last note on, so that no
    // note is pushed over the one after it before that one moved; reducing
    // from the first.
    const bool later = action->multiple > 1;
    const int32_t count = _notes->getCount();
    for (int32_t k = 0; k < count; ++k) {
        SVMelodyNote* note = noteIn(_notes, later ? count - 1 - k : k);
        // Divisions truncate toward zero.
        const int64_t distance = (note->getCurrentScorePositionQuanta() - origin) * action->multiple / action->divisor;
        note->moveToScorePosition(static_cast<int32_t>(origin + distance), action->stretch);
    }
    bool valid = true;
    for (int32_t i = 0; i < count && valid; ++i)
        valid = noteIn(_notes, i)->getTimeHandle()->getBezierSegment()->isMonotonicWithNeighbours();
    if (!valid) {
        restoreEditStartValuesOfNotes(_notes);
        return;
    }
    timeEditDidChangeNotes(_notes, true);
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
}
