// The melody's time edits and the frame every time edit shares: the notes'
// edit start values, the restore when the time curve refuses a move, the
// invalidation of what moved, and the time-range notification after the
// arrangement's sound-range check.
//
// The notes of one wave segment are contiguous: a note ends where the next
// note of its segment starts, so moving a note's start moves the end of the
// note before it in the segment, and only the last note of a segment has an
// end of its own.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVRandomGenerator.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// How a run of notes moves: by seconds, or by quanta on the time track.
struct SVMelody::RunMove {
    bool byQuanta = false;
    double seconds = 0.0;
    int32_t quanta = 0;
    SVTimeTrack* timeTrack = nullptr;

    // The seconds a note moves by: by quanta, the time between its score
    // position and the moved one (tempo changes make it differ per note).
    double shiftOf(SVMelodyNote* note) const
    {
        if (!byQuanta)
            return seconds;
        const int64_t position = note->getCurrentScorePositionQuanta();
        return timeTrack->getTimeForQuanta(static_cast<int32_t>(position + quanta))
            - timeTrack->getTimeForQuanta(static_cast<int32_t>(position));
    }
};

using namespace SVTimeEditSupport;

namespace {

// A following note must keep this share of its source length.
constexpr double kShortestRemainder = 0.3;
constexpr int32_t kAllAspects = -1;
constexpr int32_t kPositionAspect = 2;

void putInFront(GNList* list, SVMelodyNote* note)
{
    if (list->containsObjectIdenticalTo(note))
        list->removeObjectIdenticalTo(note);
    list->insertObjectAtIndex(note, 0);
}

// Half up, also below zero: truncating x + 0.5 would round -2.7 to -2.
int32_t roundedQuanta(double value)
{
    return static_cast<int32_t>(std::floor(value + 0.5));
}

} // namespace

GNString* SVMelody::getTimeRangeDidChangeNotificationName()
{
    static GNString* name = static_cast<GNString*>(
        GNString::createWithCString("SVMelodyTimeRangeDidChangeNotification")->retain());
    return name;
}

// --- The frame ----------------------------------------------------------------------------

void SVMelody::saveEditStartValuesOfAllNotes()
{
    saveEditStartValuesOfNotes(_notes);
}

void SVMelody::saveEditStartValuesOfNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    if (SVMelodyNote* previous = previousInMelody(noteIn(notes, 0)))
        previous->saveEditStartValues();
    // Each segment's times read at once.
    const NoteTimes times(notes);
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->saveEditStartValues(times.startAt(i), times.endAt(i));
}

namespace {

// Puts back what saveEditStartValuesOfNotes kept for the notes: the note
// before the first (answered, or null) and every note from the last on.
SVMelodyNote* restoreSavedValues(GNList* notes)
{
    SVMelodyNote* previous = previousInMelody(noteIn(notes, 0));
    if (previous)
        previous->restoreEditStartValues();
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->restoreEditStartValues();
    return previous;
}

} // namespace

void SVMelody::restoreEditStartValuesOfNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    // A copy: the caller may pass the melody's own list.
    GNList* restored = GNList::createWithList(notes);
    if (SVMelodyNote* previous = restoreSavedValues(notes))
        restored->insertObjectAtIndex(previous, 0);
    timeEditDidChangeNotes(restored, true);
}

void SVMelody::restoreEditStartValuesOfNotesInReach(GNList* reach)
{
    if (reach && reach->getCount() > 0)
        restoreSavedValues(reach);
    if (_notes->getCount() > 0)
        timeEditDidChangeNotes(GNList::createWithList(_notes), true);
}

GNList* SVMelody::getNotesInReachOfTimeEdit(GNList* notes)
{
    GNList* reach = GNList::create();
    const int32_t total = _notes->getCount();
    if (!notes || notes->getCount() == 0 || total == 0)
        return reach;
    // The melody's index of a note, trying the place after a known one
    // first: the notes of a run, and of a segment, mostly follow each other.
    auto indexOf = [&](GNObject* note, int32_t after) {
        if (after >= 0 && after + 1 < total && _notes->getObjectAtIndex(after + 1) == note)
            return after + 1;
        return _notes->getIndexOfObjectIdenticalTo(note);
    };
    int32_t lowest = total;
    int32_t highest = -1;
    auto widenTo = [&](int32_t index) {
        if (index < 0)
            return;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    };
    std::vector<SVWaveSegment*> segments;
    auto take = [&](int32_t index) {
        if (index < 0 || index >= total)
            return;
        SVMelodyNote* note = noteIn(_notes, index);
        SVWaveSegment* segment = note->getWaveSegment();
        if (!segment) {
            widenTo(index);
            return;
        }
        if (std::find(segments.begin(), segments.end(), segment) != segments.end())
            return;
        segments.push_back(segment);
        GNList* ofSegment = segment->getNotes();
        for (int32_t i = 0, at = -1; i < ofSegment->getCount(); ++i) {
            at = indexOf(ofSegment->getObjectAtIndex(i), at);
            widenTo(at);
        }
    };
    // Each note, and at the edges of each run the two notes beyond it:
    // the neighbour that gives way and the one after it that may follow.
    std::vector<int32_t> indexes;
    for (int32_t i = 0, at = -1; i < notes->getCount(); ++i)
        indexes.push_back(at = indexOf(noteIn(notes, i), at));
    for (size_t i = 0; i < indexes.size(); ++i) {
        const int32_t index = indexes[i];
        if (index < 0)
            continue;
        take(index);
        if (i == 0 || indexes[i - 1] != index - 1) {
            take(index - 1);
            take(index - 2);
        }
        if (i + 1 == indexes.size() || indexes[i + 1] != index + 1) {
            take(index + 1);
            take(index + 2);
        }
    }
    for (int32_t i = lowest; i <= highest; ++i)
        reach->addObject(_notes->getObjectAtIndex(i));
    return reach;
}

GNList* SVMelody::beginTimeEditOfNotes(GNList* notes, double* start, double* end)
{
    GNList* edited = withoutTrailingSilences(notes);
    if (edited->getCount() == 0)
        return nullptr;
    getTimeRange(start, end);
    saveEditStartValuesOfNotes(_notes);
    return edited;
}

GNList* SVMelody::beginTimeEditOfNotesInReach(GNList* notes, double* start, double* end, GNList** reach)
{
    GNList* edited = withoutTrailingSilences(notes);
    if (edited->getCount() == 0)
        return nullptr;
    getTimeRange(start, end);
    *reach = getNotesInReachOfTimeEdit(edited);
    saveEditStartValuesOfNotes(*reach);
    return edited;
}

void SVMelody::_restoreHandlePoints(GNList* segments, GNData* points)
{
    RKBezierPointBatch::restorePointsOfSegments(this, "_restoreHandlePoints", segments, points);
}

void SVMelody::timeRangeDidChange()
{
    if (SVArrangement* arrangement = getArrangement())
        arrangement->checkSoundRangeAgainstNotes();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getTimeRangeDidChangeNotificationName(), this);
}

void SVMelody::timeEditDidChangeNotes(GNList* notes, bool withDisplay)
{
    notesDidChange(notes, NoteChangeTime, InvalidatePlayData | (withDisplay ? UpdateDisplay : 0));
}

GNList* SVMelody::collectNotesChangedSinceEditStart()
{
    return collectNotesChangedSinceEditStart(_notes);
}

GNList* SVMelody::collectNotesChangedSinceEditStart(GNList* reach)
{
    GNList* changed = GNList::create();
    const NoteTimes times(reach);
    for (int32_t i = 0; reach && i < reach->getCount(); ++i) {
        SVMelodyNote* note = noteIn(reach, i);
        const double startTime = times.startAt(i);
        if (note->hasDurationChangedSinceEditStart(startTime, times.endAt(i))) {
            note->invalidateRepresentationsAndChildren(kAllAspects);
            changed->addObject(note);
        } else if (std::fabs(startTime - note->getEditStartTime()) > kChangeTolerance) {
            note->invalidateRepresentationsAndChildren(kPositionAspect);
            changed->addObject(note);
        }
    }
    return changed;
}

// --- Moving runs of notes -------------------------------------------------------------------

void SVMelody::moveNotesByTime(GNList* notes, double seconds)
{
    if (!notes)
        return;
    // Later: from the last note on, each end before its start; earlier: from
    // the first on, each start before its end. Every step keeps the handles
    // rising.
    const int32_t count = notes->getCount();
    for (int32_t k = 0; k < count; ++k) {
        SVMelodyNote* note = noteIn(notes, seconds > 0.0 ? count - 1 - k : k);
        const bool ownsEnd = !nextInSegment(note);
        if (seconds > 0.0 && ownsEnd)
            moveEnd(note, seconds);
        moveStart(note, seconds);
        if (seconds <= 0.0 && ownsEnd)
            moveEnd(note, seconds);
    }
}

void SVMelody::moveNotesToScorePositionsByQuanta(GNList* notes, int32_t quanta)
{
    if (!notes)
        return;
    // In the direction of the move, as moveNotesByTime: a move earlier that
    // started at the last note would push its start over the note before it,
    // which the curve refuses.
    const int32_t count = notes->getCount();
    for (int32_t k = 0; k < count; ++k) {
        SVMelodyNote* note = noteIn(notes, quanta >= 0 ? count - 1 - k : k);
        note->moveToScorePosition(note->getCurrentScorePositionQuanta() + quanta, 1.0);
    }
    for (int32_t i = count - 1; i >= 0; --i)
        noteIn(notes, i)->checkMovedProperly(true);
}

bool SVMelody::moveNotesToEditInTime(int32_t grid, double seconds)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() > 1 && isSilentOrNoise(lastNoteIn(notes)) && nextInSegment(lastNoteIn(notes)))
        notes->removeLastObject();
    return moveNotesInTime(notes, grid, seconds);
}

bool SVMelody::moveNotesToEditByQuanta(int32_t quanta, int32_t grid)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() > 1 && isSilentOrNoise(lastNoteIn(notes)) && nextInSegment(lastNoteIn(notes)))
        notes->removeLastObject();
    return moveNotesByQuanta(notes, quanta, grid);
}

bool SVMelody::moveNotesInTime(GNList* notes, int32_t grid, double seconds)
{
    RunMove move;
    move.seconds = seconds;
    return moveRunsOfNotes(notes, grid, move);
}

bool SVMelody::moveNotesByQuanta(GNList* notes, int32_t quanta, int32_t grid)
{
    RunMove move;
    move.byQuanta = true;
    move.quanta = quanta;
    move.timeTrack = getTimeTrack();
    if (!move.timeTrack)
        return false;
    return moveRunsOfNotes(notes, grid, move);
}

bool SVMelody::moveRunsOfNotes(GNList* given, int32_t grid, const RunMove& move)
{
    HandlePointUndo handlePointUndo(this);
    double start = 0.0;
    double end = 0.0;
    // By quanta, the score search after each run may place notes anywhere
    // after it: every note is saved, and restored on a refusal.
    GNList* reach = move.byQuanta ? _notes.get() : nullptr;
    GNList* notes = move.byQuanta ? beginTimeEditOfNotes(given, &start, &end)
                                  : beginTimeEditOfNotesInReach(given, &start, &end, &reach);
    if (!notes)
        return false;
    GNList* changed = GNList::createWithList(notes);
    const bool later = move.byQuanta ? move.quanta >= 1 : move.seconds > 0.0;

    const bool ok = forEachRun(notes, [&](GNList* run) {
        SVMelodyNote* before = previousInMelody(noteIn(run, 0));
        SVMelodyNote* after = nextInMelody(lastNoteIn(run));
        if (!(later ? moveRunLater(move, run, changed) : moveRunEarlier(move, run, changed)))
            return false;
        if (move.byQuanta) {
            if (before)
                findScorePositionsOfNotes(GNList::createWithObjects(before), grid);
            if (later && after)
                findScorePositionsOfNotes(GNList::createWithObjects(after), grid);
        }
        return true;
    });
    if (!ok) {
        restoreEditStartValuesOfNotesInReach(reach);
        return false;
    }

    timeEditDidChangeNotes(changed, false);
    // FIXME: wave segments that overlap after the move are trimmed
    // (trimOverlappingWaveSegments) once notes can be removed from a melody;
    // the notes it shortens join the scan.
    GNList* scanned = collectNotesChangedSinceEditStart(reach);
    if (move.byQuanta) {
        if (scanned->getCount() > 0)
            SVSourceWave::setSilentNoteQuanta(_notes, scanned, move.timeTrack, false, true);
        repairScoreOrder(grid);
    } else if (scanned->getCount() > 0) {
        findScorePositionsOfNotes(scanned, grid);
    }
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
    return true;
}

bool SVMelody::moveRunLater(const RunMove& move, GNList* run, GNList* changed)
{
    SVMelodyNote* first = noteIn(run, 0);
    SVMelodyNote* last = lastNoteIn(run);
    SVMelodyNote* before = previousInMelody(first);
    SVMelodyNote* after = nextInMelody(last);
    const double shift = move.shiftOf(last);
    const double gapBefore = before ? first->getStartTime() - before->getEndTime() : 0.0;

    // A following note of the same segment: a silence gives way as far as it
    // can, a tonal note keeps its start and the run's last note is shortened.
    if (after && inSameSegment(after, last)) {
        if (isSilentOrNoise(after) && !nextInSegment(after)) {
            double amount = shift;
            SVMelodyNote* beyond = nextInMelody(after);
            if (beyond && after->getEndTime() + shift > beyond->getStartTime())
                amount = beyond->getStartTime() - after->getEndTime();
            moveEnd(after, amount);
            changed->addObjectIfAbsent(after);
        }
        if (isSilentOrNoise(after)) {
            after->moveTimeAnchorByInSteps(shift);
            changed->addObjectIfAbsent(after);
        }
        const bool moved = move.byQuanta
            ? last->moveToScorePosition(last->getCurrentScorePositionQuanta() + move.quanta, 1.0)
            : moveStart(last, shift);
        if (!moved)
            return false;
        run->removeObjectIdenticalTo(last);
    }

    if (move.byQuanta)
        moveNotesToScorePositionsByQuanta(run, move.quanta);
    else
        moveNotesByTime(run, shift);

    // A following note of another segment is never overlapped.
    if (after && !inSameSegment(after, last)) {
        const double overlap = after->getStartTime() - last->getEndTime();
        if (overlap < 0.0 && !moveEnd(last, overlap))
            return false;
    }
    // A compressed note just before the run follows it; so does a silence
    // after a compressed note.
    if (before && !inSameSegment(before, first) && isCompressed(before, before->getWaveSegment())
        && gapBefore < kCloseGap) {
        moveEnd(before, shift);
        changed->addObjectIfAbsent(before);
    }
    if (before && isSilentOrNoise(before) && inSameSegment(before, first)) {
        SVMelodyNote* earlier = previousInMelody(before);
        if (earlier && isCompressed(earlier, before->getWaveSegment())) {
            moveStart(before, shift);
            changed->addObjectIfAbsent(before);
        }
    }
    return true;
}

bool SVMelody::moveRunEarlier(const RunMove& move, GNList* run, GNList* changed)
{
    SVMelodyNote* first = noteIn(run, 0);
    SVMelodyNote* last = lastNoteIn(run);
    SVMelodyNote* before = previousInMelody(first);
    SVMelodyNote* after = nextInMelody(last);
    const double shift = move.shiftOf(first);
    const double gapAfter = after ? after->getStartTime() - last->getEndTime() : 0.0;

    bool ok = true;
    if (before && !inSameSegment(before, first)) {
        // The note before, of another segment, is shortened to make room.
        const double overlap = first->getStartTime() + shift - before->getEndTime();
        if (overlap < 0.0) {
            ok = moveEnd(before, overlap);
            putInFront(changed, before);
        }
    } else if (before) {
        // The note before, of the same segment: a silence absorbs what the
        // run's first note cannot take from it; a tonal note must give way.
        if (move.byQuanta) {
            if (isSilentOrNoise(before)) {
                const double moved = first->moveTimeAnchorByInSteps(shift);
                if (moveStart(before, shift - moved))
                    changed->addObjectIfAbsent(before);
            }
            ok = first->moveToScorePosition(first->getCurrentScorePositionQuanta() + move.quanta, 1.0);
        } else {
            const double moved = first->moveTimeAnchorByInSteps(shift);
            if (std::fabs(moved - shift) >= kShortfall) {
                ok = isSilentOrNoise(before) && moveStart(before, shift - moved);
                if (ok) {
                    changed->addObjectIfAbsent(before);
                    ok = moveStart(first, shift - moved);
                }
            }
            if (ok && !nextInSegment(first))
                moveEnd(first, shift);
        }
        run->removeObjectIdenticalTo(first);
    }

    if (ok) {
        if (move.byQuanta)
            moveNotesToScorePositionsByQuanta(run, move.quanta);
        else
            moveNotesByTime(run, shift);
    }
    if (ok && isSilentOrNoise(after) && !nextInSegment(after)) {
        const double amount = move.shiftOf(after);
        moveStart(after, amount);
        moveEnd(after, amount);
        changed->addObjectIfAbsent(after);
    }
    if (!ok)
        return false;
    // A compressed last note stays at a close note of another segment; a
    // silence after a stretched note goes with the run.
    if (after && !inSameSegment(after, last) && isCompressed(last, last->getWaveSegment()) && gapAfter < kCloseGap)
        moveEnd(last, -shift);
    if (isSilentOrNoise(after) && nextInSegment(after) && isStretched(last, after->getWaveSegment())) {
        if (!moveStart(after, shift))
            return false;
        changed->addObjectIfAbsent(after);
    }
    return true;
}

// --- Moving the whole melody ---------------------------------------------------------------

void SVMelody::moveByTime(int32_t grid, double seconds)
{
    for (int32_t i = _allWaveSegments->getCount() - 1; i >= 0; --i)
        static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->shiftNotesInTime(seconds, grid);
    notesDidChange(_notes, NoteChangeSegmentTiming, InvalidatePlayData | UpdateDisplay);
    timeRangeDidChange();
}

void SVMelody::moveByQuanta(int32_t quanta)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return;
    // Keep this sign: the arrangement view passes 1 for one bar earlier and
    // -1 for one bar later, measured at the first note. It reads backwards
    // but is what the callers mean; only other amounts are plain quanta.
    if (quanta == 1 || quanta == -1) {
        const double at = _notes->getCount() > 0 ? noteIn(_notes, 0)->getStartTime() : 0.0;
        const int32_t bar = timeTrack->getQuantaPerBarAtTime(at);
        quanta = quanta == 1 ? -bar : bar;
    }
    moveNotesToScorePositionsByQuanta(_notes, quanta);
    timeEditDidChangeNotes(_notes, true);
    timeRangeDidChange();
}

void SVMelody::shiftAllNotesByQuanta(int32_t quanta)
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        noteIn(_notes, i)->setCurrentScorePosition(noteIn(_notes, i)->getCurrentScorePositionQuanta() + quanta, true);
    timeEditDidChangeNotes(_notes, true);
    timeRangeDidChange();
}

// --- Score positions of one note -------------------------------------------------------------

namespace {

// One side of a score-position move: the neighbours, the note's time and
// position, and the move itself, in melody order (current positions) or in
// segment order (original positions).
struct ScoreSide {
    std::function<SVMelodyNote*(SVMelodyNote*)> previous;
    std::function<SVMelodyNote*(SVMelodyNote*)> next;
    std::function<double(SVMelodyNote*)> time;
    std::function<int32_t(SVMelodyNote*)> position;
    std::function<bool(SVMelodyNote*, int32_t)> move;
};

// Moves the note by the quanta and places a silence or noise neighbour
// between the note and its other neighbour in proportion to their times.
// Answers the notes to invalidate; nothing moves when the first move fails.
GNList* moveNoteWithSilentNeighbours(SVMelodyNote* note, int32_t quanta, const ScoreSide& side)
{
    GNList* touched = GNList::create();
    const int64_t target = static_cast<int64_t>(side.position(note)) + quanta;
    SVMelodyNote* previous = side.previous(note);
    SVMelodyNote* previousOfPrevious = nullptr;
    const bool previousSilent = isSilentOrNoise(previous);
    int32_t previousAmount = quanta;
    if (previousSilent && (previousOfPrevious = side.previous(previous))) {
        const double span = side.time(note) - side.time(previousOfPrevious);
        const double share = span != 0.0 ? (side.time(previous) - side.time(previousOfPrevious)) / span : 0.0;
        previousAmount = static_cast<int32_t>(side.position(previousOfPrevious)
            + roundedQuanta(share * static_cast<double>(target - side.position(previousOfPrevious)))
            - side.position(previous));
    }
    SVMelodyNote* next = side.next(note);
    const bool nextSilent = isSilentOrNoise(next);
    int32_t nextAmount = quanta;
    if (nextSilent) {
        if (SVMelodyNote* nextOfNext = side.next(next)) {
            const double span = side.time(nextOfNext) - side.time(note);
            const double share = span != 0.0 ? (side.time(next) - side.time(note)) / span : 0.0;
            nextAmount = static_cast<int32_t>(
                roundedQuanta(share * static_cast<double>(side.position(nextOfNext) - target)) + target
                - side.position(next));
        }
    }
    // The neighbour on the side the note moves to goes first to make room.
    // When the note itself cannot move, that neighbour goes back: it was
    // placed for a position the note never reached.
    SVMelodyNote* ahead = quanta < 0 ? (previousSilent ? previous : nullptr) : (nextSilent ? next : nullptr);
    SVMelodyNote* behind = quanta < 0 ? (nextSilent ? next : nullptr) : (previousSilent ? previous : nullptr);
    const int32_t aheadAmount = quanta < 0 ? previousAmount : nextAmount;
    const int32_t behindAmount = quanta < 0 ? nextAmount : previousAmount;
    if (ahead && !side.move(ahead, aheadAmount))
        return touched;
    if (!side.move(note, quanta)) {
        if (ahead)
            side.move(ahead, -aheadAmount);
        return touched;
    }
    if (behind)
        side.move(behind, behindAmount);
    if (previousSilent && previousOfPrevious)
        touched->addObject(previousOfPrevious);
    if (previous)
        touched->addObject(previous);
    touched->addObject(note);
    if (nextSilent)
        touched->addObject(next);
    return touched;
}

} // namespace

void SVMelody::moveNoteScorePosition(SVMelodyNote* note, int32_t quanta)
{
    if (!note || !_notes->containsObjectIdenticalTo(note))
        return;
    const ScoreSide side {
        previousInMelody,
        nextInMelody,
        [](SVMelodyNote* n) { return n->getTimeAnchor(); },
        [](SVMelodyNote* n) { return n->getCurrentScorePositionQuanta(); },
        [](SVMelodyNote* n, int32_t q) { return n->moveCurrentScorePositionBy(q); },
    };
    timeEditDidChangeNotes(moveNoteWithSilentNeighbours(note, quanta, side), true);
}

void SVMelody::moveNoteOriginalScorePosition(SVMelodyNote* note, int32_t quanta, SVTimeTrack* timeTrack)
{
    if (!note || !_notes->containsObjectIdenticalTo(note))
        return;
    const ScoreSide side {
        previousInSegment,
        nextInSegment,
        [](SVMelodyNote* n) { return n->getTimeAnchorInSourceWave(); },
        [](SVMelodyNote* n) { return n->getOrigScorePositionQuanta(); },
        [timeTrack](SVMelodyNote* n, int32_t q) { return n->moveOrigScorePositionBy(q, timeTrack); },
    };
    timeEditDidChangeNotes(moveNoteWithSilentNeighbours(note, quanta, side), true);
}

void SVMelody::correctNoteBeat(SVMelodyNote* note, double sourceTime)
{
    if (!note || !_notes->containsObjectIdenticalTo(note))
        return;
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    note->moveTimeAnchorInSourceWaveBy(sourceTime - note->getTimeAnchorInSourceWave());
    note->moveToScorePosition(note->getCurrentScorePositionQuanta(), 1.0);
    GNList* touched = GNList::createWithObjects(note);
    if (SVMelodyNote* previous = previousInMelody(note))
        touched->insertObjectAtIndex(previous, 0);
    timeEditDidChangeNotes(touched, true);
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
}

// --- Scattering and resetting ----------------------------------------------------------------

void SVMelody::randomizeTimeCourse(GNList* notes, float amount)
{
    if (!notes || notes->getCount() == 0)
        return;
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        moveStart(noteIn(notes, i), SVRandomGenerator::nextScatter(amount));
    timeEditDidChangeNotes(notes, true);
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
}

int32_t SVMelody::resetNotesTimeCurveKeepingLength(int32_t grid)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() == 0)
        return ResetDone;
    GNList* segments = getWaveSegmentsOfNotes(notes);
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
        segment->retimeNotesProportionally(segment->getNotesOfSegmentInList(notes));
    }
    finishTimeCurveReset(notes, grid);
    return ResetDone;
}

int32_t SVMelody::resetNotesTimeCurveToOriginal(int32_t grid)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() > 1 && isSilentOrNoise(lastNoteIn(notes)) && nextInSegment(lastNoteIn(notes)))
        notes->removeLastObject();
    if (notes->getCount() == 0)
        return ResetDone;
    GNList* segments = getWaveSegmentsOfNotes(notes);
    // Every segment is checked before any changes.
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        GNList* run = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->getNotesOfSegmentInList(notes);
        SVMelodyNote* first = noteIn(run, 0);
        SVMelodyNote* last = lastNoteIn(run);
        // Where the last note ends when the run plays at its source's speed.
        const double target
            = first->getTimeAnchor() - first->getTimeAnchorInSourceWave() + last->getTimeHandleEndInSourceWave();
        SVMelodyNote* following = nextInMelody(last);
        if (!following)
            continue;
        const bool squeezed = nextInSegment(last)
            ? kShortestRemainder * following->getTimeHandleSourceDuration() > following->getTimeHandleEnd() - target
            : following->getStartTime() < target;
        if (squeezed)
            return ResetNotEnoughSpace;
    }
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
        segment->restoreSourceTimingOfNotes(segment->getNotesOfSegmentInList(notes));
    }
    finishTimeCurveReset(notes, grid);
    return ResetDone;
}

void SVMelody::finishTimeCurveReset(GNList* notes, int32_t grid)
{
    SVMelodyNote* first = noteIn(notes, 0);
    SVMelodyNote* last = lastNoteIn(notes);
    // The tonal neighbours on either side hear the change of the run's edges.
    bool tonalBefore = false;
    for (SVMelodyNote* note = previousInMelody(first); note && !tonalBefore; note = previousInMelody(note))
        tonalBefore = !note->isSilentOrNoise();
    if (tonalBefore)
        notes->insertObjectAtIndex(previousInMelody(first), 0);
    for (SVMelodyNote* note = nextInMelody(last); note; note = nextInMelody(note)) {
        if (!note->isSilentOrNoise()) {
            notes->addObject(note);
            break;
        }
    }
    timeEditDidChangeNotes(notes, true);
    if (SVTimeTrack* timeTrack = getTimeTrack(); timeTrack && _notes->getCount() > 0)
        SVSourceWave::findScoreNotePositions(_notes, notes, timeTrack, grid, false, true);
}

// --- Score position search -------------------------------------------------------------------

void SVMelody::findScorePositionsOfNotes(GNList* notes, int32_t grid)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack || _notes->getCount() == 0)
        return;
    SVSourceWave::findScoreNotePositions(_notes, notes && notes->getCount() > 0 ? notes : _notes.get(), timeTrack,
        grid, false, true);
}

void SVMelody::repairScoreOrder(int32_t grid)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return;
    for (int32_t i = 1; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        SVMelodyNote* previous = noteIn(_notes, i - 1);
        if (previous->getCurrentScorePositionQuanta() < note->getCurrentScorePositionQuanta())
            continue;
        GNList* group = GNList::createWithObjects(previous, note);
        if (i >= 2)
            group->insertObjectAtIndex(noteIn(_notes, i - 2), 0);
        SVSourceWave::findScoreNotePositions(_notes, group, timeTrack, grid, false, true);
    }
}
