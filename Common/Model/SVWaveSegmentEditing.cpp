// The wave segment's operations on its notes: fitting the covered stretch,
// building a segment from copies or from another segment's notes, splitting,
// joining and trimming, moving the notes in play time, and leaving the
// melody.
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "GNFoundation/GNTruncateSaturating.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioTimeStamp.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The cast is unchecked, so the list must hold melody notes and nothing else, and the index must
// lie in 0 .. count - 1.
SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// The list must not be empty: with a count of 0 this would ask for index -1. The callers test the
// count first.
SVMelodyNote* lastNoteIn(GNList* notes)
{
    return noteIn(notes, notes->getCount() - 1);
}

// Shifts smaller than this are no shift.
constexpr double kSmallestShift = 0.00001;
// Seconds: a note that a range leaves shorter than this at its edge is dropped.
constexpr double kShortestEdgeNote = 0.2;

// The list without its silent or noise notes at either end; autoreleased.
GNList* withoutSilentEnds(GNList* notes)
{
    // Two scans run inwards from the ends, so silent notes between sounding ones stay. If every
    // note is silent, first ends up one past last and the result is an empty list, not null.
    int32_t first = 0;
    int32_t last = notes->getCount() - 1;
    while (first <= last && noteIn(notes, first)->isSilentOrNoise())
        ++first;
    while (last >= first && noteIn(notes, last)->isSilentOrNoise())
        --last;
    GNList* kept = GNList::create();
    for (int32_t i = first; i <= last; ++i)
        kept->addObject(noteIn(notes, i));
    return kept;
}

// A copy of the set, owned by the list of autoreleased objects.
SVPlayAlgorithmParams* copyOfSet(SVPlayAlgorithmParams* params)
{
    // params is dereferenced, so callers that take the set from a source wave test it for null
    // first.
    return static_cast<SVPlayAlgorithmParams*>(params->copy()->autorelease());
}

} // namespace

// Fits the segment's stretch of the source wave around the first and last note of the list plus a
// lead on either side. Only those two notes are read, so the list has to be in source order. It
// need not be the segment's own list: initWithNotesOfSegment passes notes that still belong to
// another segment.
void SVWaveSegment::setTimeRangeForNotes(double leadIn, double leadOut, GNList* notes)
{
    if (!notes || notes->getCount() == 0 || !_sourceWave)
        return;
    SVMelodyNote* first = noteIn(notes, 0);
    SVMelodyNote* last = lastNoteIn(notes);
    // Each lead takes at most half of its edge note. A lead of 0.1 s on a note of 0.08 s becomes
    // 0.04 s.
    leadIn = std::min(leadIn, first->getDurationInSourceWave() / 2.0);
    leadOut = std::min(leadOut, last->getDurationInSourceWave() / 2.0);
    double start = first->getStartInSourceWave() - leadIn;
    // When the wave's edge cuts the lead, the lead shrinks with it, so that start + leadIn is
    // still the note's start. A note at 0.03 s with a lead of 0.04 s gives start 0 and leadIn
    // 0.03. The end below works the same way.
    if (start < 0.0) {
        start = 0.0;
        leadIn = first->getStartInSourceWave();
    }
    double end = last->getEndInSourceWave() + leadOut;
    const double waveDuration = _sourceWave->getDuration();
    if (end > waveDuration) {
        end = waveDuration;
        leadOut = waveDuration - last->getEndInSourceWave();
    }
    // Notes of a damaged record may start beyond the end of their wave: the
    // range then stays empty at the wave's end rather than running backwards.
    if (start > end)
        start = end;
    // A damaged note can lie far beyond its wave; the frame counts then
    // saturate instead of overflowing.
    const double rate = getSourceFrameRate();
    // Offset and length are truncated to frames separately, so their sum can be one frame less
    // than the truncated end: a start of 10.6 frames and a length of 5.6 give 10 + 5 = 15, while
    // the end lies at 16.2.
    _setTimeOffsetToSourceWaveAndDuration(start, end - start, GNTruncateSaturating<int32_t>(start * rate),
        GNTruncateSaturating<int32_t>((end - start) * rate), leadIn, leadOut);
}

SVWaveSegment* SVWaveSegment::createWithCopiesOfNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    SVWaveSegment* segment = create();
    segment->initWithCopiesOfNotes(notes);
    return segment;
}

// The first note decides for the whole list: its segment supplies the source wave that all copies
// are bound to, and the play algorithm values. It must therefore belong to a segment with a source
// wave, which the assertion demands.
void SVWaveSegment::initWithCopiesOfNotes(GNList* notes)
{
    SVWaveSegment* old = notes && notes->getCount() > 0 ? noteIn(notes, 0)->getWaveSegment() : nullptr;
    GN_ASSERT_TEXT(old && old->_sourceWave, "waveSeg->_sourceWave");
    _setSourceWave(old->_sourceWave);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        // Autoreleased: the segment's list does not hold its notes; the
        // melody they are pasted into does.
        auto* copy = static_cast<SVMelodyNote*>(noteIn(notes, i)->copy()->autorelease());
        copy->setSourceWave(_sourceWave);
        _addNote(copy);
    }
    setTimeRangeForNotes(kDefaultLead, kDefaultLead, _notes);
    mergePlayAlgorithmValues(copyOfSet(old->_playAlgorithm));
}

// Fills the segment with copies of the wave's detected notes, from the whole wave unless both time
// stamps carry a valid song time. Returns false without a wave or when no detected note overlaps
// the range; in the second case the segment already refers to the wave.
bool SVWaveSegment::initWithSourceWaveInTimeRange(GNAudioTimeStamp* start, GNAudioTimeStamp* end, SVSourceWave* wave)
{
    if (!wave)
        return false;
    const bool ranged = start && end && start->isSongTimeValid() && end->isSongTimeValid();
    const double from = ranged ? start->getSongTime() : 0.0;
    const double to = ranged ? end->getSongTime() : wave->getDuration();
    _setSourceWave(wave);
    GNList* detected = wave->getNotes();
    for (int32_t i = 0; detected && i < detected->getCount(); ++i) {
        SVMelodyNote* note = noteIn(detected, i);
        // Notes that merely touch the range are left out: one that ends exactly at from or starts
        // exactly at to does not overlap it.
        if (note->getEndInSourceWave() <= from || note->getStartInSourceWave() >= to)
            continue;
        // Autoreleased: the melody the segment joins holds its notes.
        auto* copy = static_cast<SVMelodyNote*>(note->copy()->autorelease());
        copy->setSourceWave(wave);
        _addNote(copy);
    }
    if (_notes->getCount() == 0)
        return false;
    if (ranged) {
        if (from > 0.0) {
            // With from = 10 s, a first note ending at 10.15 s lies below 10.2 and is dropped, and
            // the note after it is then started at 10 s so that no gap opens at the front. A
            // single note is kept however short its remainder is.
            const bool shortEdge
                = _notes->getCount() >= 2 && noteIn(_notes, 0)->getEndInSourceWave() < from + kShortestEdgeNote;
            if (shortEdge)
                _removeNote(noteIn(_notes, 0));
            // A note that began before the range starts with it: the segment
            // plays nothing from before the range, and its notes move back
            // by the range start to no time below zero.
            if (shortEdge || noteIn(_notes, 0)->getStartInSourceWave() < from)
                noteIn(_notes, 0)->resetStartInSourceWave(from);
        }
        // The count is tested again because the front may just have lost a note; at least one note
        // is left after both edges. With to = 20 s, a last note that starts at 19.9 s is dropped.
        if (wave->getDuration() > to && _notes->getCount() >= 2
            && lastNoteIn(_notes)->getStartInSourceWave() > to - kShortestEdgeNote)
            _removeNote(lastNoteIn(_notes));
        // Set without a condition, so it lengthens as well as cuts: after a short last note was
        // dropped, the note before it is drawn out to the range's end.
        lastNoteIn(_notes)->_setEndInSourceWave(to);
        shapeTimeHandlesOfNotes(wave);
    }
    setTimeRangeForNotes(kDefaultLead, kDefaultLead, _notes);
    if (wave->getPlayAlgorithm())
        mergePlayAlgorithmValues(copyOfSet(wave->getPlayAlgorithm()));
    updatePlayData();
    if (!ranged)
        return true;
    // The edge notes are the ones whose bounds the range changed, so these are analysed anew. With
    // one note in the segment, both calls reach the same note.
    noteIn(_notes, 0)->analyzeDetectedNote();
    lastNoteIn(_notes)->analyzeDetectedNote();
    if (from > 0.0) {
        // Play times move back by the range's start, so that a note starting at from in the source
        // plays from 0. The time modifier is then reset and marked unprepared, since it described
        // the times before the move.
        moveNotesInPlayTime(-from);
        finishTimingEdit();
        _timeModifier->resetToIdentity(_duration);
        _timeModifierPrepared = false;
    }
    return true;
}

// Replaces the segment's notes by fresh copies of the wave's detected notes that match the stretch
// covered so far. The old range and placement must be read before the old notes are removed; the
// new notes are then clipped to that range, moved in play time and handed to the melody. Nothing
// happens without a melody or without detected notes.
void SVWaveSegment::takeNotesFromDetectedSourceWave(bool useTimeTracks, bool takesDetectedNotes)
{
    SVMelody* melody = _melody.get();
    SVSourceWave* wave = _sourceWave;
    GNList* detected = wave && wave->isDetected() ? wave->getNotes() : nullptr;
    if (!melody || !detected || detected->getCount() == 0)
        return;
    // The notes' references may be the last ones to this segment.
    GNRef<SVWaveSegment> keepAlive(this);
    GNRef<SVSourceWave> keepWave(wave);
    const int32_t count = detected->getCount();
    int32_t first = 0;
    int32_t last = count - 1;
    // Infinite limits stand for the whole wave: first and last then span all detected notes, and
    // neither clipping test further down can hold, as no note starts before minus infinity or ends
    // after infinity.
    double rangeStart = -HUGE_VAL;
    double rangeEnd = HUGE_VAL;
    if (!melody->isDefinitionMelody() && _notes->getCount() > 0) {
        rangeStart = noteIn(_notes, 0)->getStartInSourceWave();
        rangeEnd = lastNoteIn(_notes)->getEndInSourceWave();
        // The stretch does not reach the melody's note after it.
        if (auto* next = dynamic_cast<SVMelodyNote*>(lastNoteIn(_notes)->getNextNote()))
            if (next->getWaveSegment() != this)
                rangeEnd = std::min(rangeEnd, getSourceTimeForTime(next->getStartTime()));
        // Finds the detected note whose chosen edge lies closest to a time; the strict comparison
        // keeps the earlier of two equally close ones. For a time of 2.0 and starts at 1.4, 1.9
        // and 2.5, it returns index 1.
        const auto nearest = [&](double time, double (SVMelodyNote::*edge)()) {
            int32_t best = 0;
            for (int32_t i = 1; i < count; ++i)
                if (std::fabs((noteIn(detected, i)->*edge)() - time)
                    < std::fabs((noteIn(detected, best)->*edge)() - time))
                    best = i;
            return best;
        };
        first = nearest(rangeStart, &SVMelodyNote::getStartInSourceWave);
        last = nearest(rangeEnd, &SVMelodyNote::getEndInSourceWave);
    }
    // The start and end searches are independent and can cross for a short stretch. With detected
    // notes 0 .. 2 and 2 .. 4 and a range of 1.8 .. 2.1, the nearest start is note 1 and the
    // nearest end note 0; note 1 alone is then taken and later cut to end at 2.1.
    if (last < first) {
        GNLog("SVWaveSegment::takeNotesFromDetectedSourceWave inconsistency %d  %d", first, last);
        last = first;
    }
    // Where the stretch played: the play time of its start less its source
    // time.
    const double placedBefore = getPlayStartTime() - _timeOffsetToSourceWave;

    while (_notes->getCount() > 0)
        _removeNote(lastNoteIn(_notes));
    for (int32_t i = first; i <= last; ++i) {
        SVMelodyNote* note = noteIn(detected, i);
        // Autoreleased: the melody takes the notes below.
        auto* copy = static_cast<SVMelodyNote*>(note->copy()->autorelease());
        copy->setSourceWave(wave);
        _addNote(copy);
        copy->_setEndInSourceWave(note->getEndInSourceWave());
    }
    SVMelodyNote* firstNote = noteIn(_notes, 0);
    // Clipping shortens but does not lengthen: if the nearest detected note starts after the old
    // range's start, its detected start stands.
    if (rangeStart > firstNote->getStartInSourceWave() && rangeStart < firstNote->getEndInSourceWave())
        firstNote->resetStartInSourceWave(rangeStart);
    SVMelodyNote* lastNote = lastNoteIn(_notes);
    if (rangeEnd > lastNote->getStartInSourceWave() && rangeEnd < lastNote->getEndInSourceWave())
        lastNote->_setEndInSourceWave(rangeEnd);
    shapeTimeHandlesOfNotes(wave);
    setTimeRangeForNotes(kDefaultLead, kDefaultLead, _notes);
    if (wave->getPlayAlgorithm())
        mergePlayAlgorithmValues(copyOfSet(wave->getPlayAlgorithm()));
    updatePlayData();

    double delta = 0.0;
    if (useTimeTracks) {
        SVTimeTrack* melodyTrack = melody->getTimeTrack();
        SVTimeTrack* waveTrack = wave->getTimeTrack();
        SVBarTimeDefinition* melodyBar = melodyTrack ? melodyTrack->getFirstBarTimeDefinition() : nullptr;
        SVBarTimeDefinition* waveBar = waveTrack ? waveTrack->getFirstBarTimeDefinition() : nullptr;
        // Lines up the first bars of melody and wave: bars at 4.0 s and 1.5 s give a shift of 2.5
        // s. If either track or bar is absent, delta stays 0.
        if (melodyBar && waveBar)
            delta = melodyBar->getExternalTime() - waveBar->getExternalTime();
    } else {
        // Compares play time less source time before and after. A stretch that played at 12 s from
        // source time 2 s gives 10; if the new copies play at their source times they give 0, and
        // the shift is 10 s, even when the new stretch begins at a slightly different source time.
        delta = placedBefore - (getPlayStartTime() - _timeOffsetToSourceWave);
    }
    // The shift comes before the melody takes the notes, so that they are inserted at their final
    // times.
    shiftNotesInTime(delta);
    if (takesDetectedNotes) {
        melody->takeDetectedNotesOfWaveSegment(this);
    } else {
        melody->insertNotesOfWaveSegment(this);
        melody->updateAfterInsertingNotes();
    }
}

// Gives every note the handle limits and ratios of the wave's detection, then applies them; the
// limits have to be set before limitTimeHandles runs. A wave without detection parameters leaves
// the handles as they are.
void SVWaveSegment::shapeTimeHandlesOfNotes(SVSourceWave* wave)
{
    SVDetectSoundfileParameters* values = wave->getDetectParameters();
    if (!values)
        return;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        note->setHandleLimits(values->getForwardHandleLimit(), values->getBackwardHandleLimit(),
            values->getForwardHandleRatio(), values->getBackwardHandleRatio());
        note->limitTimeHandles(false);
    }
}

// Moves notes, rather than copying them, out of their present segment into this new one. The old
// segment is held by a reference throughout, since its notes leave it here. The old lead-out is
// passed on, which suits a run that reaches the old segment's end, as the tail from splitAtNotes
// does.
void SVWaveSegment::initWithNotesOfSegment(GNList* notes)
{
    GNRef<SVWaveSegment> old(notes && notes->getCount() > 0 ? noteIn(notes, 0)->getWaveSegment() : nullptr);
    GN_ASSERT_TEXT(old && old->_sourceWave, "waveSeg->_sourceWave");
    _setSourceWave(old->_sourceWave);
    _setMelody(old->getMelody());
    setTimeRangeForNotes(kDefaultLead, old->_leadOut, notes);
    // A list of its own is walked, because _removeNote changes the old segment's list, which may
    // be the very list passed in.
    GNRef<GNList> moving = GNList::createWithList(notes);
    for (int32_t i = 0; i < moving->getCount(); ++i) {
        // The reference keeps the note alive between leaving one segment and entering the other,
        // as a segment's list does not hold its notes.
        GNRef<SVMelodyNote> note(noteIn(moving, i));
        old->_removeNote(note);
        _insertNoteAtIndex(note, _notes->getCount());
    }
    // Offset + duration - lead-out is the last note's source end as the range was fitted. With a
    // wave of 10 s and a note ending at 9.8 s, the stretch ends at 10 and the lead-out is at most
    // 0.2, which leads back to 9.8.
    lastNoteIn(_notes)->_setEndInSourceWave(_timeOffsetToSourceWave + _duration - _leadOut);
    mergePlayAlgorithmValues(copyOfSet(old->_playAlgorithm));
    updatePlayData();
    renewMelodySegments();
}

// Rebuilds the melody's segment list from the segments its notes refer to, then brings the track's
// play chain in line. It must run after the notes have been entered into the melody, or this
// segment would not be found. Without a track the list is still renewed.
void SVWaveSegment::renewMelodySegments()
{
    SVMelody* melody = _melody.get();
    if (!melody)
        return;
    // The old list is held by a reference because _setAllWaveSegments puts another in its place,
    // while the comparison below still reads the old one.
    GNRef<GNList> before = melody->getAllWaveSegments();
    GNList* now = melody->collectWaveSegmentsOfNotes();
    melody->_setAllWaveSegments(now);
    SVTrack* track = melody->getTrack();
    if (!track)
        return;
    // Segments that lost their last note leave the chain; this one, whole,
    // joins it.
    for (int32_t i = 0; i < before->getCount(); ++i)
        if (!now->containsObjectIdenticalTo(before->getObjectAtIndex(i)))
            track->_removeWaveSegmentFromPlayChain(static_cast<SVWaveSegment*>(before->getObjectAtIndex(i)));
    if (now->containsObjectIdenticalTo(this))
        track->_addWaveSegmentToPlayChain(this);
}

// Cuts the segment in front of the given notes, which must be in segment order, and optionally
// removes them. Returns the segment holding what follows the cut: a new one, or this one when the
// notes stand at its front. Null does not only mean failure: it also comes back when the whole
// segment was given, or when removal leaves nothing behind the cut.
SVWaveSegment* SVWaveSegment::splitAtNotes(GNList* notes, bool removeNotes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    GNRef<SVWaveSegment> keepAlive(this);
    SVMelodyNote* first = noteIn(notes, 0);
    if (auto* previous = dynamic_cast<SVMelodyNote*>(first->getPreviousNote()))
        previous->_setIsGroupedWithNextNote(false);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        if (!_notes->containsObjectIdenticalTo(noteIn(notes, i))) {
            GNLog("SVWaveSegment::splitAtNotes ERROR: note not in this WaveSegment!");
            return nullptr;
        }
    }
    // All given notes were found in this segment, so equal counts mean the whole segment was
    // given. It then leaves the melody even if removeNotes is false.
    if (notes->getCount() == _notes->getCount()) {
        removeFromMelody();
        return nullptr;
    }
    _timeModifier->resetToIdentity(_duration);
    // The note before the cut is made to end where the first given note starts in the source,
    // while the two are still neighbours in one segment.
    if (auto* previous = static_cast<SVMelodyNote*>(first->getPreviousNoteInWaveSegment()))
        previous->setEndInSourceWave(false, first->getStartInSourceWave());

    SVWaveSegment* result = this;
    if (first != noteIn(_notes, 0)) {
        // For notes A B C D and a given run of B C: with removal the tail starts behind C and
        // holds D, and B and C are taken out further down; without removal the tail starts at B
        // and holds B C D.
        const int32_t from = removeNotes ? _notes->getIndexOfObjectIdenticalTo(lastNoteIn(notes)) + 1
                                         : _notes->getIndexOfObjectIdenticalTo(first);
        GNList* tail = GNList::create();
        for (int32_t i = from; i < _notes->getCount(); ++i)
            tail->addObject(noteIn(_notes, i));
        result = nullptr;
        if (tail->getCount() > 0) {
            result = create();
            result->initWithNotesOfSegment(tail);
        }
    }
    if (removeNotes) {
        GNRef<GNList> removed = GNList::createWithList(notes);
        for (int32_t i = 0; i < removed->getCount(); ++i) {
            GNRef<SVMelodyNote> note(noteIn(removed, i));
            if (SVWaveSegment* segment = note->getWaveSegment())
                segment->_removeNote(note);
            note->removeFromMelodyAndRhythmNote();
        }
    }
    // This segment keeps its own lead-in, while its back edge may be a new one and gets the
    // default lead.
    setTimeRangeForNotes(_leadIn, kDefaultLead, _notes);
    return result;
}

// Appends the other segment's notes to this one, provided both use the same source wave and the
// meeting notes fit each other. All refusals come before the first change, so false leaves both
// segments as they were.
bool SVWaveSegment::joinWithSegment(SVWaveSegment* other)
{
    if (!other || other == this || other->_sourceWave.get() != _sourceWave.get() || _notes->getCount() == 0
        || other->_notes->getCount() == 0)
        return false;
    GNRef<SVWaveSegment> keepOther(other);
    GNRef<SVMelodyNote> last(lastNoteIn(_notes));
    GNRef<SVMelodyNote> next(noteIn(other->_notes, 0));
    // The next note has to start well behind the last one's start, as the last is cut there below.
    // A last note at 2.0 s lasting 1.0 s needs a next start of 2.3 s or later.
    if (next->getStartInSourceWave() - last->getStartInSourceWave() < 0.3 * last->getDurationInSourceWave())
        return false;
    const double sourceDistance = next->getTimeAnchorInSourceWave() - last->getTimeAnchorInSourceWave();
    const double playDistance = next->getTimeAnchor() - last->getTimeAnchor();
    // The anchors may be stretched or squeezed to between 0.3 and 3 times their source distance: 2
    // s in the source allows 0.6 to 6 s in play. The negated form also refuses a negative source
    // distance and values that are not numbers.
    if (!(playDistance >= 0.3 * sourceDistance && playDistance <= 3.0 * sourceDistance))
        return false;

    // removeFromMelody below empties the other segment's list, so the order of the notes is saved
    // here first.
    GNRef<GNList> moved = GNList::createWithList(other->_notes);
    // Kept alive while they are out of every list.
    GNRef<GNList> holder = GNList::createWithList(other->_notes);
    if (_playAlgorithm->getPlaybackMode() == SVPlayAlgorithmParams::PlaybackPlain
        && other->_playAlgorithm->getPlaybackMode() == SVPlayAlgorithmParams::PlaybackProcessed)
        mergePlayAlgorithmValues(copyOfSet(other->_playAlgorithm));
    GNRef<SVMelody> melody(_melody.get());
    const double otherLeadOut = other->_leadOut;
    other->removeFromMelody();
    last->setEndInSourceWave(false, next->getStartInSourceWave());
    for (int32_t i = 0; i < moved->getCount(); ++i)
        _insertNoteAtIndex(noteIn(moved, i), _notes->getCount());
    next->getTimeHandle()->adaptPreviousEndPoint(last->getTimeHandle());
    if (melody) {
        // Each note goes in directly behind the one inserted before it, beginning with this
        // segment's former last note, so that the melody keeps the source order.
        SVMelodyNote* previous = last;
        for (int32_t i = 0; i < moved->getCount(); ++i) {
            SVMelodyNote* note = noteIn(moved, i);
            melody->_insertMelodyNoteAtIndex(note, melody->getIndexOfNote(previous) + 1);
            previous = note;
        }
    }
    setTimeRangeForNotes(_leadIn, otherLeadOut, _notes);
    renewMelodySegments();
    return true;
}

// Chooses whole notes by how much of them the range covers; kept notes are not cut at the range's
// edges. If nothing but silence or nothing at all is left, it returns false with the segment
// unchanged.
bool SVWaveSegment::trimToTimeRange(double start, double end)
{
    GNList* kept = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        const double b = note->getStartInSourceWave();
        const double c = note->getEndInSourceWave();
        bool keep = false;
        if (b >= start && c <= end)
            keep = true;                              // inside the range
        else if (start > b && end >= c && start < c)
            keep = c - start > start - b;             // out at the front only
        else if (start > b && end < c)
            keep = end - start > (c - b) / 2.0;       // the range inside the note
        else if (start <= b && end < c && end > b)
            keep = end - b > c - end;                 // out at the back only
        if (keep)
            kept->addObject(note);
    }
    kept = withoutSilentEnds(kept);
    if (kept->getCount() == 0)
        return false;
    GNRef<SVWaveSegment> keepAlive(this);
    // The last kept note's end is settled before any removal, because its successor can be asked
    // for only while it is still in the segment.
    SVMelodyNote* lastKept = lastNoteIn(kept);
    if (auto* next = static_cast<SVMelodyNote*>(lastKept->getNextNoteInWaveSegment()))
        lastKept->setEndInSourceWave(false, next->getStartInSourceWave());
    GNRef<GNList> all = GNList::createWithList(_notes);
    for (int32_t i = 0; i < all->getCount(); ++i)
        if (!kept->containsObjectIdenticalTo(noteIn(all, i)))
            _removeNote(noteIn(all, i));
    setTimeRangeForNotes(kDefaultLead, kDefaultLead, _notes);
    return true;
}

// Every time anchor by delta, and the last note's handle end with them. A
// handle may never run backwards, so a move later starts at the end and a
// move earlier at the front: each step keeps every handle rising.
void SVWaveSegment::moveNotesInPlayTime(double delta)
{
    const int32_t count = _notes->getCount();
    if (count == 0)
        return;
    SVBezierTimeHandle* lastHandle = lastNoteIn(_notes)->getTimeHandle();
    if (delta > 0.0)
        lastHandle->moveEndTimeBy(delta);
    for (int32_t k = 0; k < count; ++k) {
        // Only start points are moved here. The inner handles' ends rely on being chained to the
        // start of the following note, which is why the last handle's end needs its own step.
        const int32_t i = delta > 0.0 ? count - 1 - k : k;
        noteIn(_notes, i)->getTimeHandle()->getBezierSegment()->movePointByDelta(delta, 0.0, RKBezierSegment::StartPoint);
    }
    if (delta < 0.0)
        lastHandle->moveEndTimeBy(delta);
}

namespace {

// Sets each note's time anchor to its target: from the last note back when
// the anchors move later, from the first on when they move earlier, so that
// no handle has to run backwards on the way.
void setAnchorsInOrder(std::vector<std::pair<SVMelodyNote*, double>>& moves)
{
    if (moves.empty())
        return;
    // The last pair decides the direction for all, so the moves must be given in note order. Going
    // from anchors 1 and 2 to 3 and 4, the second note moves to 4 first; otherwise the first would
    // pass it on its way to 3. The caller's vector is reversed in place.
    const bool later = moves.back().second > moves.back().first->getTimeAnchor();
    if (later)
        std::reverse(moves.begin(), moves.end());
    for (auto& [note, anchor] : moves)
        note->setTimeAnchor(anchor);
}

} // namespace

// The common end of the timing edits here: the notes check their new places first, then the time
// data and note events derived from them are invalidated, and the segment is queued for update.
void SVWaveSegment::finishTimingEdit()
{
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        noteIn(_notes, i)->checkMovedProperly(true);
    invalidateTimeData(_notes);
    invalidateNoteEvents();
    queueForUpdate();
}

void SVWaveSegment::shiftNotesInTime(double delta, int32_t grid)
{
    if (!_melody.get() || _notes->getCount() == 0 || std::fabs(delta) < kSmallestShift)
        return;
    moveNotesInPlayTime(delta);
    finishTimingEdit();
    // The moved notes stand elsewhere on the melody's time track now.
    SVMelody* melody = _melody.get();
    if (SVTimeTrack* timeTrack = melody->getTimeTrack(); timeTrack && melody->getNotes()->getCount() > 0)
        SVSourceWave::findScoreNotePositions(melody->getNotes(), melody->getNotes(), timeTrack, grid, false, true);
}

// Sets the melody and inserts the segment's notes in their order behind afterNote, or at the
// melody's front when that is null. Play times are not changed here; the callers move the notes
// once this has returned true.
bool SVWaveSegment::enterNotesIntoMelody(SVMelody* melody, SVMelodyNote* afterNote)
{
    _setMelody(melody);
    if (!melody || _notes->getCount() == 0)
        return false;
    updateStereoFlag();
    _timeModifier->takeTimeHandlesOfNotes(_notes);
    // The notes go in one after another behind `afterNote`: its place is
    // looked up once, since each insertion would make the melody's list
    // index its notes again for the next lookup.
    int32_t index = afterNote ? melody->getIndexOfNote(afterNote) + 1 : 0;
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        melody->_insertMelodyNoteAtIndex(noteIn(_notes, i), index++);
    renewMelodySegments();
    return true;
}

void SVWaveSegment::insertIntoMelodyAtTime(SVMelody* melody, SVMelodyNote* afterNote, double time)
{
    // Measured from the first note's anchor, so the spacing of the notes is kept: with anchors at
    // 2.0 and 3.5 s and a time of 10 s, delta is 8 and they land at 10 and 11.5 s.
    const double delta = _notes->getCount() > 0 ? time - noteIn(_notes, 0)->getTimeAnchor() : 0.0;
    if (!enterNotesIntoMelody(melody, afterNote))
        return;
    moveNotesInPlayTime(delta);
    finishTimingEdit();
    _timeModifier->attachToSegment(this);
    _timeModifierPrepared = false;
    // The notes' handles are chained again at once rather than when the play
    // data are next computed: an edit before that (a move or stretch right
    // after a paste, the re-timing after an import) would otherwise move a
    // note's start without the end of the note before it.
    _timeModifier->takeTimeHandlesOfNotes(_notes);
}

void SVWaveSegment::insertIntoMelodyAtScorePosition(SVMelody* melody, int32_t quanta, SVMelodyNote* afterNote)
{
    if (!enterNotesIntoMelody(melody, afterNote))
        return;
    // One distance for all notes keeps their rhythm: if the first stands at 480 and is wanted at
    // 960, each note moves by 480 quanta.
    const int32_t distance = quanta - noteIn(_notes, 0)->getCurrentScorePositionQuanta();
    // Later from the last note back, earlier from the first on: no handle
    // runs backwards on the way.
    const int32_t count = _notes->getCount();
    for (int32_t k = 0; k < count; ++k) {
        SVMelodyNote* note = noteIn(_notes, distance > 0 ? count - 1 - k : k);
        note->moveToScorePosition(note->getCurrentScorePositionQuanta() + distance, 1.0);
    }
    finishTimingEdit();
}

// Takes the segment out of playback, then its notes out of the melody, and finally releases its
// play data. The notes leave the melody while they still belong to the segment, and the melody
// reference is cleared last because the steps before it need it. The segment ends up without notes
// but able to be filled and entered again.
void SVWaveSegment::removeFromMelody()
{
    GNRef<SVWaveSegment> keepAlive(this);
    _playSegment->setDataReady(false);
    _playSegment->setIsRunning(false);
    GNRef<GNList> notes = GNList::createWithList(_notes);
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->removeFromMelodyAndRhythmNote();
    if (SVMelody* melody = _melody.get()) {
        // Out of the chain before its play data go.
        if (SVTrack* track = melody->getTrack())
            track->_removeWaveSegmentFromPlayChain(this);
        if (melody->getAllWaveSegments()->containsObjectIdenticalTo(this)) {
            GNList* segments = GNList::createWithList(melody->getAllWaveSegments());
            segments->removeObjectIdenticalTo(this);
            melody->_setAllWaveSegments(segments);
        }
    }
    for (int32_t i = 0; i < notes->getCount(); ++i)
        _removeNote(noteIn(notes, i));
    _timeModifier->removeAllSegments();
    releasePlayData();
    _playSegment->setMelodyValues(nullptr);
    _playSegment->stop(true);
    _playDataAllocated = false;
    _timeModifierPrepared = false;
    _timeModifier->attachToSegment(this);
    _setMelody(nullptr);
}

// Gives the notes back their source spacing, with the first note's anchor as the fixed point. With
// that anchor at 10 s in play and 4 s in the source, the offset is 6, and a note at source time
// 5.5 goes to 11.5. Returns false, with nothing moved, if the following note would be left too
// little room.
bool SVWaveSegment::restoreSourceTimingOfNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return false;
    SVMelodyNote* first = noteIn(notes, 0);
    SVMelodyNote* last = lastNoteIn(notes);
    const double offset = first->getTimeAnchor() - first->getTimeAnchorInSourceWave();
    const double end = last->getTimeHandleEndInSourceWave() + offset;
    if (auto* next = dynamic_cast<SVMelodyNote*>(last->getNextNote())) {
        // A following note in the same segment may be squeezed, but must keep 0.3 of its source
        // duration: if its handle ends at 14 s and lasts 2 s in the source, the new end may be
        // 13.4 s at most. A note of another segment must not be overlapped at all.
        const bool refused = last->getNextNoteInWaveSegment()
            ? next->getTimeHandleEnd() - end < 0.3 * next->getTimeHandleSourceDuration()
            : next->getStartTime() < end;
        if (refused)
            return false;
    }
    std::vector<std::pair<SVMelodyNote*, double>> moves;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        moves.emplace_back(noteIn(notes, i), noteIn(notes, i)->getTimeAnchorInSourceWave() + offset);
    // A later end first makes room for later anchors.
    const bool later = end > last->getTimeHandleEnd();
    if (later)
        last->setNoteEndTime(end);
    setAnchorsInOrder(moves);
    // With an earlier end the anchors move first, so that the end does not fall before an anchor
    // that is still to be moved.
    if (!later)
        last->setNoteEndTime(end);
    finishTimingEdit();
    return true;
}

// Spreads the notes evenly between two fixed play times: the anchor of the start note and the
// handle end of the stop note. A sounding neighbour in the segment takes either role, so that the
// edges blend with what surrounds them; otherwise the run's own edge note does.
void SVWaveSegment::retimeNotesProportionally(GNList* notes)
{
    GNList* kept = notes ? withoutSilentEnds(notes) : nullptr;
    if (!kept || kept->getCount() == 0)
        return;
    SVMelodyNote* first = noteIn(kept, 0);
    SVMelodyNote* last = lastNoteIn(kept);
    auto* start = static_cast<SVMelodyNote*>(first->getPreviousNoteInWaveSegment());
    if (!start || start->isSilentOrNoise())
        start = first;
    auto* stop = static_cast<SVMelodyNote*>(last->getNextNoteInWaveSegment());
    if (!stop || stop->isSilentOrNoise())
        stop = last;
    if (start == stop)
        return;
    const double a = start->getTimeAnchor();
    const double b = start->getTimeAnchorInSourceWave();
    const double sourceSpan = stop->getTimeHandleEndInSourceWave() - b;
    if (!(sourceSpan > 0.0))
        return;
    // Play seconds per source second. With a = 10, b = 4, a play end of 16 and a source end of 7,
    // the ratio is 6 / 3 = 2, and a note at source time 5 goes to 10 + 1 * 2 = 12.
    const double ratio = (stop->getTimeHandleEnd() - a) / sourceSpan;
    std::vector<std::pair<SVMelodyNote*, double>> moves;
    for (int32_t i = 0; i < kept->getCount(); ++i) {
        SVMelodyNote* note = noteIn(kept, i);
        moves.emplace_back(note, a + (note->getTimeAnchorInSourceWave() - b) * ratio);
    }
    // A neighbour used as the stop note has its anchor moved as well, while its end stays; a
    // neighbour used as the start note is the fixed point and needs no move.
    if (stop != last)
        moves.emplace_back(stop, a + (stop->getTimeAnchorInSourceWave() - b) * ratio);
    setAnchorsInOrder(moves);
    finishTimingEdit();
}

// The range is in source time, and notes that merely touch it are not included.
GNList* SVWaveSegment::getNotesInTimeRange(double start, double end) const
{
    GNList* found = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        if (start < note->getEndInSourceWave() && end > note->getStartInSourceWave())
            found->addObject(note);
    }
    return found;
}

// The result follows the order of the given list, not the segment's; a null list gives an empty
// one.
GNList* SVWaveSegment::getNotesOfSegmentInList(GNList* notes) const
{
    GNList* found = GNList::create();
    for (int32_t i = 0; notes && i < notes->getCount(); ++i)
        if (_notes->containsObjectIdenticalTo(notes->getObjectAtIndex(i)))
            found->addObject(notes->getObjectAtIndex(i));
    return found;
}

void SVWaveSegment::analyzeNotesInTimeRange(double start, double end)
{
    SVMelody* melody = _melody.get();
    if (!melody || melody->isDefinitionMelody())
        return;
    GNList* notes = getNotesInTimeRange(start, end);
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->analyzeDetectedNote();
    // The melody is told once for all the notes, after the last of them has been analysed.
    melody->notesDidChange(notes, SVMelody::NoteChangeAll, SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay);
}
