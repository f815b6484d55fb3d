// The melody's removal of notes from their wave segments and its insertion
// of wave segments with their notes, and the repair of wave segments that
// overlap after an insertion.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace SVTimeEditSupport;

namespace {

// A note that still sounds at this fraction of its length where the next
// wave segment starts is in the way of it.
constexpr double kOverlapFraction = 0.3;

// Takes the note into the run at the front or back and out of the notes
// still to remove.
void takeIntoRun(GNList* run, GNList* remaining, SVMelodyNote* note, bool atFront)
{
    // The walks back and forward in removeNotes hand over one neighbour at a time, so putting it
    // at the matching end keeps the run in melody order.
    if (atFront)
        run->insertObjectAtIndex(note, 0);
    else
        run->addObject(note);
    // Silent neighbours join a run without having been asked for, so the note need not be in the
    // list.
    if (remaining->containsObjectIdenticalTo(note))
        remaining->removeObjectIdenticalTo(note);
}

} // namespace

// Removes the notes in runs of direct melody neighbours. A run also swallows the silent or noise
// notes that touch it inside the wave segments at its two ends, and is then handed to its segments
// part by part. Null or empty input does nothing.
void SVMelody::removeNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    // Holds the melody until the end, even if letting go of notes and segments drops other
    // references to it.
    GNRef<SVMelody> keepAlive(this);
    // The notes to remove, alive until every segment has let go of them.
    GNRef<GNList> remaining = GNList::create();
    // Notes of other melodies are passed over and a note listed twice counts once.
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteIn(notes, i)->getMelody() == this)
            remaining->addObjectIfAbsent(noteIn(notes, i));
    // A second list, because the first one shrinks as the runs form and could not keep the notes
    // alive.
    GNRef<GNList> held = GNList::createWithList(remaining);
    while (remaining->getCount() > 0) {
        GNRef<GNList> run = GNList::create();
        takeIntoRun(run, remaining, noteIn(remaining, 0), false);
        // Only the head of the list is compared, so its order decides the runs: neighbours 5, 6, 7
        // and a distant 9 give the runs 5 to 7 and 9, while 6 before 5 starts two runs.
        while (remaining->getCount() > 0 && noteIn(remaining, 0) == nextInMelody(lastNoteIn(run)))
            takeIntoRun(run, remaining, noteIn(remaining, 0), false);
        // Nothing has been unlinked yet, so the walk can go on from a note that is already in the
        // run.
        for (SVMelodyNote* p = previousInSegment(noteIn(run, 0)); p && p->isSilentOrNoise(); p = previousInSegment(p)) {
            held->addObject(p);
            takeIntoRun(run, remaining, p, true);
        }
        for (SVMelodyNote* n = nextInSegment(lastNoteIn(run)); n && n->isSilentOrNoise(); n = nextInSegment(n)) {
            held->addObject(n);
            takeIntoRun(run, remaining, n, false);
        }
        // Each segment drops its part of the run.
        while (run->getCount() > 0) {
            // Neighbours in the melody may belong to different segments, so a run is cut wherever
            // the segment changes.
            SVWaveSegment* segment = noteIn(run, 0)->getWaveSegment();
            GNRef<GNList> part = GNList::create();
            while (run->getCount() > 0 && noteIn(run, 0)->getWaveSegment() == segment) {
                part->addObject(noteIn(run, 0));
                run->removeObjectAtIndex(0);
            }
            if (segment) {
                // The reference lasts until splitAtNotes has returned, whatever the split does to
                // the lists that hold the segment.
                GNRef<SVWaveSegment> keepSegment(segment);
                segment->splitAtNotes(part, true);
            } else {
                // Without a segment there is nothing to split, so the notes detach themselves.
                for (int32_t i = 0; i < part->getCount(); ++i)
                    noteIn(part, i)->removeFromMelodyAndRhythmNote();
            }
        }
    }
}

void SVMelody::deleteAllNotes(SVMelody* melody)
{
    if (!melody)
        return;
    // Passes a copy, since the melody's own list changes during the removal. The updates below
    // follow once, after the last note is gone.
    melody->removeNotes(GNList::createWithList(melody->getNotes()));
    melody->refreshRepresentations();
    melody->invalidateMidiData(NoteChangePitchCentre);
    melody->timeRangeDidChange();
}

namespace {

// Inserts the segments in order, each after the last note of the one
// before (the first after `previous`), through `place` (segment, its notes,
// the note before it, whether it is the first); the notes around them are
// not grouped with them.
template <typename Place>
void insertSegmentsInOrder(SVMelodyNote* previous, GNList* segments, Place place)
{
    // A copy keeps the loop steady if placing a segment changes the list passed in.
    GNRef<GNList> kept = GNList::createWithList(segments);
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
    for (int32_t i = 0; i < kept->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(kept, i);
        // An empty segment leaves `previous` as it is, so the next one follows the same note.
        if (segment->getNotes()->getCount() == 0)
            continue;
        // Copied before placing, so that the last note is still known whatever the insertion does
        // to the segment's list.
        GNRef<GNList> inserted = GNList::createWithList(segment->getNotes());
        place(segment, inserted.get(), previous, i == 0);
        previous = lastNoteIn(inserted);
    }
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
}

// The first note of the first segment is the reference for all distances. If that segment is empty
// nothing is inserted, even when later ones have notes.
bool hasFirstNote(SVMelody* melody, GNList* segments)
{
    return melody && segments && segments->getCount() > 0 && segmentIn(segments, 0)->getNotes()->getCount() > 0;
}

} // namespace

void SVMelody::insertWaveSegmentsAtTime(SVMelodyNote* previous, SVMelody* melody, GNList* segments, int32_t grid,
    double time)
{
    if (!hasFirstNote(melody, segments))
        return;
    // Read before the loop, because the insertion gives this note a new anchor.
    const double firstStart = noteIn(segmentIn(segments, 0)->getNotes(), 0)->getTimeAnchor();
    insertSegmentsInOrder(previous, segments, [&](SVWaveSegment* segment, GNList* inserted, SVMelodyNote* after, bool) {
        segment->insertIntoMelodyAtTime(melody, after, noteIn(inserted, 0)->getTimeAnchor() + time - firstStart);
        // Runs after each insertion, so a later segment's notes are matched against a melody that
        // already holds the earlier ones.
        if (SVTimeTrack* timeTrack = melody->getTimeTrack(); timeTrack && melody->getNotes()->getCount() > 0)
            SVSourceWave::findScoreNotePositions(melody->getNotes(), inserted, timeTrack, grid, false, true);
    });
}

// The counterpart in score positions: first notes at 3072 and 9216 with quanta 6144 go to 6144 and
// 12288. Time distances may change with the tempo, hence the check for overlaps.
void SVMelody::insertWaveSegmentsAtQuanta(SVMelodyNote* previous, SVMelody* melody, GNList* segments, int32_t quanta,
    int32_t grid)
{
    if (!hasFirstNote(melody, segments))
        return;
    const int32_t firstPosition = noteIn(segmentIn(segments, 0)->getNotes(), 0)->getCurrentScorePositionQuanta();
    insertSegmentsInOrder(previous, segments,
        [&](SVWaveSegment* segment, GNList* inserted, SVMelodyNote* after, bool isFirst) {
            SVMelodyNote* first = noteIn(inserted, 0);
            segment->insertIntoMelodyAtScorePosition(melody,
                first->getCurrentScorePositionQuanta() + quanta - firstPosition, after);
            // The segments keep their score distances: one that now starts
            // before the previous one's last note ends cuts that note short.
            if (!isFirst && after) {
                // A start at 5.2 after an end at 5.5 gives -0.3, and the earlier note's end moves
                // back by that much. The first segment is exempt, so the note in front of the
                // insertion is not cut here.
                const double overlap = first->getStartTime() - after->getEndTime();
                if (overlap < 0.0)
                    after->moveNoteEndTimeBy(overlap);
            }
        });
    // Waits for the last segment, so that the order is repaired over the complete melody.
    melody->repairScoreOrder(grid);
}

// Clears the silent notes between the neighbours of the range and returns the note before it, or
// null when there is none.
SVMelodyNote* SVMelody::removeSilencesAroundTimeRange(double start, double end)
{
    SVMelodyNote* next = getFirstNoteStartingAfter(end);
    // Silent notes that start after the range become the new limit and so stay in the melody; the
    // loop after this does the same for those that end before it.
    for (auto* before = next ? static_cast<SVMelodyNote*>(next->getPreviousNote()) : nullptr;
         before && before->isSilentOrNoise() && before->getStartTime() > end;
         before = static_cast<SVMelodyNote*>(before->getPreviousNote()))
        next = before;
    SVMelodyNote* previous = getLastNoteEndingBefore(start, kOverlapFraction);
    for (auto* after = previous ? nextInMelody(previous) : nullptr;
         after && after->isSilentOrNoise() && after->getEndTime() < start; after = nextInMelody(after))
        previous = after;
    // A missing neighbour leaves its side of the range open.
    const double from = previous ? previous->getEndTime() : -std::numeric_limits<double>::max();
    const double to = next ? next->getStartTime() : std::numeric_limits<double>::max();
    GNList* silences = getSilentNotesInTimeRange(from, to);
    if (silences->getCount() > 0)
        removeNotes(silences);
    return previous;
}

// Lets the earlier of two segments adjacent in start order give way to the later one: notes mostly
// covered are removed, and a last note that still reaches over is shortened. Returns the shortened
// notes only. A null `reached` checks each pair, otherwise one of the two must hold a reached
// note.
GNList* SVMelody::trimOverlappingWaveSegments(SVMelody* melody, GNList* reached)
{
    GNList* shortened = GNList::create();
    if (!melody || melody->getAllWaveSegments()->getCount() < 2)
        return shortened;
    std::vector<SVWaveSegment*> reachedSegments;
    if (reached) {
        for (int32_t i = 0; i < reached->getCount(); ++i)
            if (SVWaveSegment* segment = noteIn(reached, i)->getWaveSegment();
                segment && (reachedSegments.empty() || reachedSegments.back() != segment))
                reachedSegments.push_back(segment);
        // Sorted by address for the binary search; a segment entered twice does no harm there.
        std::sort(reachedSegments.begin(), reachedSegments.end());
        // A list that leads to no segment trims nothing, unlike a null list.
        if (reachedSegments.empty())
            return shortened;
    }
    auto wasReached = [&](SVWaveSegment* segment) {
        return !reached || std::binary_search(reachedSegments.begin(), reachedSegments.end(), segment);
    };
    // The segments with notes, the earliest start first (equal starts in
    // their list order).
    std::vector<std::pair<double, GNRef<SVWaveSegment>>> order;
    GNList* segments = melody->getAllWaveSegments();
    // Empty segments have no start to sort by. The references keep the others valid while
    // removeNotes changes the melody.
    for (int32_t i = 0; i < segments->getCount(); ++i)
        if (segmentIn(segments, i)->getNotes()->getCount() > 0)
            order.emplace_back(noteIn(segmentIn(segments, i)->getNotes(), 0)->getStartTime(),
                GNRef<SVWaveSegment>(segmentIn(segments, i)));
    std::stable_sort(order.begin(), order.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> starts;
    std::vector<double> ends;
    // Adding to k instead of subtracting from the size keeps an empty order from wrapping around.
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        SVWaveSegment* earlier = order[k].second.get();
        SVWaveSegment* later = order[k + 1].second.get();
        if (!wasReached(earlier) && !wasReached(later))
            continue;
        // The order dates from before the removals, so the counts are tested again before first
        // and last notes are read.
        if (earlier->getNotes()->getCount() == 0 || later->getNotes()->getCount() == 0)
            continue;
        const double laterStart = noteIn(later->getNotes(), 0)->getStartTime();
        // A segment's notes follow each other: when its last note ends by
        // the time the later segment starts, nothing gives way. Otherwise
        // its note times are read in one pass.
        if (lastNoteIn(earlier->getNotes())->getEndTime() <= laterStart)
            continue;
        earlier->getTimesOfNotes(starts, ends);
        GNList* inTheWay = GNList::create();
        for (int32_t i = 0; i < earlier->getNotes()->getCount(); ++i) {
            // A note from 2.0 to 4.0 has its mark at 2.6: a later start of 2.5 removes it, one of
            // 3.0 leaves it to be shortened.
            const double start = starts[static_cast<size_t>(i)];
            if (start + kOverlapFraction * (ends[static_cast<size_t>(i)] - start) > laterStart)
                inTheWay->addObject(earlier->getNotes()->getObjectAtIndex(i));
        }
        // Removed only after the loop, as the times are matched to the notes by index.
        if (inTheWay->getCount() > 0)
            melody->removeNotes(inTheWay);
        if (earlier->getNotes()->getCount() == 0)
            continue;
        // Fetched anew, because the former last note may just have been removed.
        SVMelodyNote* last = lastNoteIn(earlier->getNotes());
        const double end = last->getEndTime();
        if (end <= laterStart)
            continue;
        const double overlap = laterStart - end;
        bool moved = false;
        // On a detected wave the end is first moved in play time; only if that is refused does the
        // note lose part of its source range.
        if (SVSourceWave* wave = earlier->getSourceWave(); wave && wave->isDetected()) {
            moved = last->moveNoteEndTimeBy(overlap);
            if (!moved) {
                // The overlap is in play seconds, so both ends are mapped to source time and their
                // difference is used.
                last->moveEndInSourceWaveBy(earlier->getSourceTimeForTime(laterStart)
                    - earlier->getSourceTimeForTime(end));
                earlier->setTimeRangeForNotes(earlier->getLeadIn(), SVWaveSegment::kDefaultLead, earlier->getNotes());
                earlier->updatePlayData();
                last->analyzeDetectedNote();
            }
        } else {
            // Here the play-time overlap is applied to the source end without conversion.
            last->moveEndInSourceWaveBy(overlap);
            earlier->setTimeRangeForNotes(earlier->getLeadIn(), SVWaveSegment::kDefaultLead, earlier->getNotes());
            earlier->updatePlayData();
        }
        shortened->addObject(last);
    }
    return shortened;
}

// Trims around the moved notes, or around `notes` when none are given, and returns those still in
// the melody plus the shortened ones. With null `notes` the trimming still happens but the result
// is null.
GNList* SVMelody::trimOverlapsAfterTimeEdit(GNList* notes, GNList* moved)
{
    GNList* shortened = trimOverlappingWaveSegments(this, moved ? moved : notes);
    if (shortened->getCount() > 0)
        timeEditDidChangeNotes(shortened, false);
    if (!notes)
        return nullptr;
    GNList* kept = GNList::create();
    // Membership is tested after the trimming, which may have removed some of the notes.
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteIn(notes, i)->getMelody() == this)
            kept->addObject(noteIn(notes, i));
    kept->addObjectsFromListIfAbsent(shortened);
    return kept;
}
