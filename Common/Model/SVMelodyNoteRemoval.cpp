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
#include <vector>

using namespace SVTimeEditSupport;

namespace {

// A note that still sounds at this fraction of its length where the next
// wave segment starts is in the way of it.
constexpr double kOverlapFraction = 0.3;

SVWaveSegment* segmentIn(GNList* segments, int32_t index)
{
    return static_cast<SVWaveSegment*>(segments->getObjectAtIndex(index));
}

// Takes the note into the run at the front or back and out of the notes
// still to remove.
void takeIntoRun(GNList* run, GNList* remaining, SVMelodyNote* note, bool atFront)
{
    if (atFront)
        run->insertObjectAtIndex(note, 0);
    else
        run->addObject(note);
    if (remaining->containsObjectIdenticalTo(note))
        remaining->removeObjectIdenticalTo(note);
}

} // namespace

void SVMelody::removeNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    GNRef<SVMelody> keepAlive(this);
    // The notes to remove, alive until every segment has let go of them.
    GNRef<GNList> remaining = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteIn(notes, i)->getMelody() == this)
            remaining->addObjectIfAbsent(noteIn(notes, i));
    GNRef<GNList> held = GNList::createWithList(remaining);
    while (remaining->getCount() > 0) {
        GNRef<GNList> run = GNList::create();
        takeIntoRun(run, remaining, noteIn(remaining, 0), false);
        while (remaining->getCount() > 0 && noteIn(remaining, 0) == nextInMelody(lastNoteIn(run)))
            takeIntoRun(run, remaining, noteIn(remaining, 0), false);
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
            SVWaveSegment* segment = noteIn(run, 0)->getWaveSegment();
            GNRef<GNList> part = GNList::create();
            while (run->getCount() > 0 && noteIn(run, 0)->getWaveSegment() == segment) {
                part->addObject(noteIn(run, 0));
                run->removeObjectAtIndex(0);
            }
            if (segment) {
                GNRef<SVWaveSegment> keepSegment(segment);
                segment->splitAtNotes(part, true);
            } else {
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
    melody->removeNotes(GNList::createWithList(melody->getNotes()));
    melody->refreshRepresentations();
    melody->invalidateMidiData(NoteChangePitchCentre);
    melody->timeRangeDidChange();
}

void SVMelody::insertWaveSegmentsAtTime(SVMelodyNote* previous, SVMelody* melody, GNList* segments, int32_t grid,
    double time)
{
    if (!melody || !segments || segments->getCount() == 0 || segmentIn(segments, 0)->getNotes()->getCount() == 0)
        return;
    GNRef<GNList> kept = GNList::createWithList(segments);
    const double firstStart = noteIn(segmentIn(kept, 0)->getNotes(), 0)->getTimeAnchor();
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
    for (int32_t i = 0; i < kept->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(kept, i);
        if (segment->getNotes()->getCount() == 0)
            continue;
        GNRef<GNList> inserted = GNList::createWithList(segment->getNotes());
        segment->insertIntoMelodyAtTime(melody, previous,
            noteIn(inserted, 0)->getTimeAnchor() + time - firstStart);
        if (SVTimeTrack* timeTrack = melody->getTimeTrack(); timeTrack && melody->getNotes()->getCount() > 0)
            SVSourceWave::findScoreNotePositions(melody->getNotes(), inserted, timeTrack, grid, false, true);
        previous = lastNoteIn(inserted);
    }
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
}

void SVMelody::insertWaveSegmentsAtQuanta(SVMelodyNote* previous, SVMelody* melody, GNList* segments, int32_t quanta,
    int32_t grid)
{
    if (!melody || !segments || segments->getCount() == 0 || segmentIn(segments, 0)->getNotes()->getCount() == 0)
        return;
    GNRef<GNList> kept = GNList::createWithList(segments);
    const int32_t firstPosition = noteIn(segmentIn(kept, 0)->getNotes(), 0)->getCurrentScorePositionQuanta();
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
    for (int32_t i = 0; i < kept->getCount(); ++i) {
        SVWaveSegment* segment = segmentIn(kept, i);
        if (segment->getNotes()->getCount() == 0)
            continue;
        GNRef<GNList> inserted = GNList::createWithList(segment->getNotes());
        SVMelodyNote* first = noteIn(inserted, 0);
        segment->insertIntoMelodyAtScorePosition(melody,
            first->getCurrentScorePositionQuanta() + quanta - firstPosition, previous);
        // The segments keep their score distances: one that now starts
        // before the previous one's last note ends cuts that note short.
        if (i > 0 && previous) {
            const double overlap = first->getStartTime() - previous->getEndTime();
            if (overlap < 0.0)
                previous->moveNoteEndTimeBy(overlap);
        }
        previous = lastNoteIn(inserted);
    }
    if (previous)
        previous->_setIsGroupedWithNextNote(false);
    melody->repairScoreOrder(grid);
}

GNList* SVMelody::trimOverlappingWaveSegments(SVMelody* melody)
{
    GNList* shortened = GNList::create();
    if (!melody || melody->getAllWaveSegments()->getCount() < 2)
        return shortened;
    // The segments with notes, the earliest start first (equal starts in
    // their list order).
    std::vector<std::pair<double, GNRef<SVWaveSegment>>> order;
    GNList* segments = melody->getAllWaveSegments();
    for (int32_t i = 0; i < segments->getCount(); ++i)
        if (segmentIn(segments, i)->getNotes()->getCount() > 0)
            order.emplace_back(noteIn(segmentIn(segments, i)->getNotes(), 0)->getStartTime(),
                GNRef<SVWaveSegment>(segmentIn(segments, i)));
    std::stable_sort(order.begin(), order.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        SVWaveSegment* earlier = order[k].second.get();
        SVWaveSegment* later = order[k + 1].second.get();
        if (earlier->getNotes()->getCount() == 0 || later->getNotes()->getCount() == 0)
            continue;
        const double laterStart = noteIn(later->getNotes(), 0)->getStartTime();
        GNList* inTheWay = GNList::create();
        for (int32_t i = 0; i < earlier->getNotes()->getCount(); ++i) {
            SVMelodyNote* note = noteIn(earlier->getNotes(), i);
            const double start = note->getStartTime();
            if (start + kOverlapFraction * (note->getEndTime() - start) > laterStart)
                inTheWay->addObject(note);
        }
        if (inTheWay->getCount() > 0)
            melody->removeNotes(inTheWay);
        if (earlier->getNotes()->getCount() == 0)
            continue;
        SVMelodyNote* last = lastNoteIn(earlier->getNotes());
        const double end = last->getEndTime();
        if (end <= laterStart)
            continue;
        const double overlap = laterStart - end;
        bool moved = false;
        if (SVSourceWave* wave = earlier->getSourceWave(); wave && wave->isDetected()) {
            moved = last->moveNoteEndTimeBy(overlap);
            if (!moved) {
                last->moveEndInSourceWaveBy(earlier->getSourceTimeForTime(laterStart)
                    - earlier->getSourceTimeForTime(end));
                earlier->setTimeRangeForNotes(earlier->getLeadIn(), SVWaveSegment::kDefaultLead, earlier->getNotes());
                earlier->updatePlayData();
                last->analyzeDetectedNote();
            }
        } else {
            last->moveEndInSourceWaveBy(overlap);
            earlier->setTimeRangeForNotes(earlier->getLeadIn(), SVWaveSegment::kDefaultLead, earlier->getNotes());
            earlier->updatePlayData();
        }
        shortened->addObject(last);
    }
    return shortened;
}
