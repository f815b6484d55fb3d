// The melody's structural edits: joining a run of notes into one, splitting
// a note in two, moving the boundary between two notes of a segment or the
// outer edges of a segment, and combining or splitting the wave segments
// under the selection. A refused split or move leaves the notes as they
// were (a split only moves where the note's handle starts), so the caller
// names no undo step for it.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVParameters.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

using namespace SVTimeEditSupport;

namespace {

// A split keeps at least this much of the note on either side, seconds.
constexpr double kShortestPart = 0.015;

void setTempoCompensationToOne(SVMelodyNote* note)
{
    if (note)
        note->getTimeHandle()->setTempoCompensationKeepingSpeed(1.0);
}

void updateTempoCompensation(SVMelodyNote* note)
{
    if (note)
        note->updateTimeHandleTempoCompensation();
}

// A handle that starts there already is left as it is: its arms are not
// limited anew, so that a refused split changes nothing.
void moveHandleStartToNoteStart(SVMelodyNote* note)
{
    const double distance = note->getStartInSourceWave() - note->getTimeAnchorInSourceWave();
    if (distance == 0.0)
        return;
    note->getTimeHandle()->moveStartPointByTime(distance);
    note->limitTimeHandles(true);
}

void reanalyze(SVMelodyNote* note)
{
    note->detectSilentNoteType();
    note->analyzeDetectedNote();
}

} // namespace

SVMelodyNote* SVMelody::insertPartOfNote(SVMelodyNote* note, double sourceStart, double segmentEnd,
    bool clearsRhythmSeparation)
{
    // Set up before it joins the melody, so that its own setters register
    // nothing: undoing the insertion takes it out whole.
    GNRef<SVMelodyNote> part = GNRef<SVMelodyNote>::adopt(static_cast<SVMelodyNote*>(note->copy()));
    SVSourceWave* wave = note->getSourceWave();
    part->_setStartInSourceWave(wave ? wave->getNearestZeroCrossingTime(sourceStart) : sourceStart);
    if (clearsRhythmSeparation)
        part->_setRhythmSeparationState(0);
    // A copy of a main note would give the group a second one.
    part->_setIsNoteGroupMainNote(false);
    _insertMelodyNoteAtIndex(part, getIndexOfNote(note) + 1);
    part->insertIntoWaveSegmentAfterNote(note, note->getWaveSegment());
    if (!nextInSegment(part))
        part->_setEndInSourceWave(segmentEnd);
    return part;
}

void SVMelody::prepareNoteForCutting(SVMelodyNote* note)
{
    moveHandleStartToNoteStart(note);
    setTempoCompensationToOne(note);
    setTempoCompensationToOne(nextInMelody(note));
}

SVMelodyNote* SVMelody::joinNotes(GNList* given, int32_t grid)
{
    if (!given || given->getCount() == 0)
        return nullptr;
    // Retained: the notes taken out may have had their last reference in
    // the melody.
    GNRef<GNList> notes = GNList::createWithList(given);
    SVMelodyNote* first = noteIn(notes, 0);
    // Only a run of one segment's notes has consecutive handles to merge.
    if (!first->getWaveSegment())
        return nullptr;
    for (int32_t i = 1; i < notes->getCount(); ++i)
        if (nextInSegment(noteIn(notes, i - 1)) != noteIn(notes, i))
            return nullptr;
    const int32_t separationState = first->getRhythmSeparationState();
    const double lastEnd = lastNoteIn(notes)->getEndInSourceWave();
    const double firstStart = first->getStartInSourceWave();

    SVMelodyNote* kept = first;
    double best = first->getPitchQuality() * first->getDurationInSourceWave();
    bool allGrouped = true;
    bool anyMain = false;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        const double weight = note->getPitchQuality() * note->getDurationInSourceWave();
        if (weight > best) {
            best = weight;
            kept = note;
        }
        allGrouped = allGrouped && note->getIsGroupedWithNextNote();
        anyMain = anyMain || note->getIsNoteGroupMainNote();
    }

    kept->joinTimeHandlesOfNotes(notes);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (note == kept)
            continue;
        note->removeFromMelodyAndRhythmNote();
        note->removeFromWaveSegment();
    }
    kept->setStartInSourceWave(firstStart);
    if (!nextInSegment(kept))
        kept->_setEndInSourceWave(lastEnd);
    kept->analyzeDetectedNote();
    kept->detectSilentNoteType();
    kept->_setRhythmSeparationState(separationState);
    kept->_setIsGroupedWithNextNote(allGrouped);
    kept->_setIsNoteGroupMainNote(allGrouped && anyMain);

    _pitchRangeIsFixed = false;
    GNList* changed = GNList::createWithObjects(kept);
    notesDidChange(changed, NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
    updateScorePositionsOfNotes(GNList::createWithObjects(kept), grid);
    return kept;
}

GNList* SVMelody::splitNoteAt(SVMelodyNote* note, double time, double width, int32_t grid, bool post)
{
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment)
        return nullptr;
    SVParameters::getSharedInstance();
    const double oldEnd = note->getEndInSourceWave();
    // The handle starts where the note does, so that the new note's handle
    // takes the curve from the split on.
    moveHandleStartToNoteStart(note);

    const double split = note->findSeparationTimeForSplit(time, width);
    if (split < 0.0 || split - note->getStartInSourceWave() < kShortestPart || oldEnd - split < kShortestPart)
        return nullptr;

    SVMelodyNote* following = nextInMelody(note);
    setTempoCompensationToOne(note);
    setTempoCompensationToOne(following);
    const bool wasGrouped = note->isInNoteGroup();
    const bool wasGroupedWithNext = note->getIsGroupedWithNextNote();

    SVMelodyNote* part = insertPartOfNote(note, split, oldEnd, true);
    reanalyze(note);
    reanalyze(part);
    updateTempoCompensation(note);
    updateTempoCompensation(part);
    updateTempoCompensation(following);

    note->_setIsGroupedWithNextNote(wasGrouped);
    part->_setIsGroupedWithNextNote(wasGrouped && wasGroupedWithNext);

    _pitchRangeIsFixed = false;
    GNList* halves = GNList::createWithObjects(note, part);
    if (post) {
        notesDidChange(GNList::createWithList(halves), NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
        updateScorePositionsOfNotes(GNList::createWithObjects(part), grid);
    }
    return halves;
}

GNList* SVMelody::splitNoteAtDefault(SVMelodyNote* note, double time, double width, int32_t grid)
{
    return splitNoteAt(note, time, width, grid, true);
}

GNList* SVMelody::splitFirstSelectedNoteAt(int32_t grid, double time, double width)
{
    GNList* selected = getSelectedNotes();
    if (selected->getCount() == 0)
        return nullptr;
    return splitNoteAtDefault(noteIn(selected, 0), time, width, grid);
}

bool SVMelody::canSplitNoteAt(SVMelodyNote* note, double delta)
{
    SVParameters::getSharedInstance();
    SVMelodyNote* previous = note ? previousInSegment(note) : nullptr;
    if (!previous)
        return false;
    const double boundary = note->getStartTime() + delta;
    return previous->getStartTime() + kShortestPart < boundary && boundary < note->getEndTime() - kShortestPart;
}

GNList* SVMelody::splitNoteIfPossible(SVMelodyNote* note, double delta, int32_t grid)
{
    if (!canSplitNoteAt(note, delta))
        return nullptr;
    SVMelodyNote* previous = previousInSegment(note);
    SVMelodyNote* following = nextInMelody(note);
    setTempoCompensationToOne(previousInMelody(note));
    setTempoCompensationToOne(note);
    setTempoCompensationToOne(following);
    SVWaveSegment* segment = note->getWaveSegment();
    const double start = note->getStartTime();
    note->moveStartInSourceWaveBy(segment->getSourceTimeForTime(start + delta) - segment->getSourceTimeForTime(start));
    for (SVMelodyNote* changed : { previous, note }) {
        reanalyze(changed);
        changed->updateTimeHandleTempoCompensation();
    }
    updateTempoCompensation(following);
    GNList* pair = GNList::createWithObjects(previous, note);
    notesDidChange(GNList::createWithList(pair), NoteChangeSeparation, InvalidatePlayData | UpdateDisplay);
    updateScorePositionsOfNotes(GNList::createWithObjects(note), grid);
    return pair;
}

namespace {

// Moves the start (atStart) or the end of a segment's outer note by source
// seconds; a refused move puts the note and the one before it back. The
// start's move plays the segment at tempo compensation 1 and places the
// note on the score again.
bool moveSegmentEdge(SVMelody* melody, SVMelodyNote* note, bool atStart, double delta, int32_t grid)
{
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment)
        return false;
    double start = 0.0;
    double end = 0.0;
    melody->getTimeRange(&start, &end);
    GNList* segmentNotes = GNList::createWithList(atStart ? segment->getNotes() : GNList::create());
    for (int32_t i = 0; i < segmentNotes->getCount(); ++i)
        setTempoCompensationToOne(noteIn(segmentNotes, i));
    if (SVMelodyNote* previous = previousInMelody(note))
        previous->saveEditStartValues();
    note->saveEditStartValues();
    const bool moved = atStart ? note->moveStartInSourceWaveBy(delta) : note->moveEndInSourceWaveBy(delta);
    if (moved) {
        segment->setTimeRangeForNotes(segment->getLeadIn(), segment->getLeadOut(), segment->getNotes());
        segment->updatePlayData();
        note->analyzeDetectedNote();
    } else {
        melody->restoreEditStartValuesOfNotes(GNList::createWithObjects(note));
    }
    for (int32_t i = 0; i < segmentNotes->getCount(); ++i)
        noteIn(segmentNotes, i)->updateTimeHandleTempoCompensation();
    if (!moved)
        return false;
    // The segment's data were just made anew: the display and the MIDI
    // events only.
    melody->notesDidChange(GNList::createWithObjects(note), SVMelody::NoteChangeTime, SVMelody::UpdateDisplay);
    if (atStart)
        melody->updateScorePositionsOfNotes(GNList::createWithObjects(note), grid);
    if (melody->timeRangeDiffers(start, end))
        melody->timeRangeDidChange();
    return true;
}

} // namespace

bool SVMelody::moveNoteSeparation(SVMelodyNote* note, double delta, int32_t grid)
{
    return moveSegmentEdge(this, note, true, delta, grid);
}

bool SVMelody::setTimeOfNote(SVMelodyNote* note, double delta)
{
    return moveSegmentEdge(this, note, false, delta, 0);
}

bool SVMelody::moveSegmentStartOfSelectedNote(int32_t grid, double delta)
{
    GNList* selected = getSelectedNotes();
    if (selected->getCount() == 0 || previousInSegment(noteIn(selected, 0)))
        return false;
    return moveNoteSeparation(noteIn(selected, 0), delta, grid);
}

bool SVMelody::moveSegmentEndOfSelectedNote(double delta)
{
    GNList* selected = getSelectedNotes();
    if (selected->getCount() == 0 || nextInSegment(noteIn(selected, 0)))
        return false;
    return setTimeOfNote(noteIn(selected, 0), delta);
}

int32_t SVMelody::combineWaveSegmentsOfSelectedNotes()
{
    GNRef<GNList> notes = GNList::createWithList(getSelectedNotes());
    if (notes->getCount() < 2)
        return CombineNothing;
    for (int32_t i = 1; i < notes->getCount(); ++i)
        if (nextInMelody(noteIn(notes, i - 1)) != noteIn(notes, i))
            return CombineNothing;
    int32_t combined = 0;
    bool refused = false;
    for (int32_t i = 1; i < notes->getCount() && !refused; ++i) {
        SVWaveSegment* first = noteIn(notes, i - 1)->getWaveSegment();
        SVWaveSegment* second = noteIn(notes, i)->getWaveSegment();
        if (!first || !second || first == second)
            continue;
        refused = !first->joinWithSegment(second);
        combined += refused ? 0 : 1;
    }
    if (combined > 0) {
        refreshRepresentations();
        notesDidChange(GNList::createWithList(noteIn(notes, 0)->getWaveSegment()->getNotes()), NoteChangeAll,
            InvalidatePlayData | UpdateDisplay);
    }
    if (refused)
        return combined > 0 ? CombineStoppedAfterSome : CombineRefused;
    return combined > 0 ? CombineDone : CombineNothing;
}

bool SVMelody::splitWaveSegmentAtSelectedNote()
{
    GNList* selected = getSelectedNotes();
    if (selected->getCount() == 0)
        return false;
    SVMelodyNote* split = noteIn(selected, 0);
    SVWaveSegment* segment = split->getWaveSegment();
    if (!segment || !previousInSegment(split))
        return false;
    while (previousInSegment(split) && isSilentOrNoise(previousInSegment(split)))
        split = previousInSegment(split);
    SVMelodyNote* neighbour = previousInSegment(split);
    GNList* splitNotes = GNList::createWithObjects(split);
    const bool removesSilences = split->isSilentOrNoise();
    if (removesSilences)
        for (SVMelodyNote* next = nextInSegment(split); next && next->isSilentOrNoise(); next = nextInSegment(next))
            splitNotes->addObject(next);
    GNRef<SVWaveSegment> keepAlive(segment);
    segment->splitAtNotes(splitNotes, removesSilences);
    refreshRepresentations();
    if (neighbour)
        if (SVMelodyNote* after = nextInMelody(neighbour))
            notesDidChange(GNList::createWithObjects(neighbour, after), NoteChangeTime,
                InvalidatePlayData | UpdateDisplay);
    return true;
}
