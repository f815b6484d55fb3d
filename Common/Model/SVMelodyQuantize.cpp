// The melody's notes pulled towards their score positions (the quantize
// ratio and the offsets a quantize master lends), snapped to a grid, aligned
// to the bar grid or put back on their source timing, and the searches that
// find their score positions again after edits.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"

#include "GNFoundation/GNList.h"

#include <algorithm>

using SVTimeEditSupport::noteIn;

namespace {

constexpr int32_t kAllAspects = -1;
// Quanta of a 4/4 bar: the reach of a note's timing offset and the bar the
// grid subdivisions divide.
constexpr int32_t kQuantaPerWholeBar = 12288;
constexpr int32_t kQuantaPerQuarter = 3072;

bool isEmpty(GNList* notes)
{
    // A null list counts as empty, so callers may pass either.
    return !notes || notes->getCount() == 0;
}

// Whether the note's handle segment still rises with its neighbours.
bool handleValidates(SVMelodyNote* note)
{
    // A note without a handle segment fails too, which makes quantizeNotes undo the whole edit.
    RKBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
    return segment && segment->isMonotonicWithNeighbours();
}

void invalidateEachRep(RKDisplayedItem* item, int32_t options)
{
    GNList* reps = item->getDisplayReps();
    for (int32_t k = 0; reps && k < reps->getCount(); ++k)
        static_cast<RKDisplayRep*>(reps->getObjectAtIndex(k))->invalidate(kAllAspects, options);
}

} // namespace

void SVMelody::invalidateEachRepOfNotes(GNList* notes, int32_t options)
{
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        invalidateEachRep(noteIn(notes, i), options);
}

// --- Timing offsets and quantizing --------------------------------------------------------------

double SVMelody::getTimingOffsetAtQuanta(int32_t position)
{
    // Each sounding note has an offset in seconds: its anchor time minus the time of its score
    // position. The result is interpolated linearly between the note at the position and the next
    // non-silent one. Without a note or a time track there is no offset.
    SVTimeTrack* track = getTimeTrack();
    SVMelodyNote* q = getNoteAtQuanta(position);
    if (!q || !track)
        return 0.0;
    SVMelodyNote* r = q->getNextNonSilentNote();
    const double a = position;
    double b = q->getCurrentScorePositionQuanta();
    double g = q->getTimeAnchor() - track->getTimeForQuanta(q->getCurrentScorePositionQuanta());
    // With no next note the offset fades to zero over one bar: 3072 quanta after the note, three
    // quarters of it remain.
    const double f = b + kQuantaPerWholeBar;
    double h = f;
    double l = 0.0;
    if (r) {
        h = r->getCurrentScorePositionQuanta();
        l = r->getTimeAnchor() - track->getTimeForQuanta(r->getCurrentScorePositionQuanta());
        // For notes at 0 and 30000, the first offset fades out by 12288 and the second fades in
        // from 17712. Position 6144 gets half of the first, 15000 gets 0, and 23856 gets half of
        // the second.
        if (f < h) {
            // More than a bar lies between the two notes: the offset fades
            // out after the first and in before the second.
            if (a > f) {
                b = h - kQuantaPerWholeBar;
                g = 0.0;
                if (a < b)
                    return 0.0;
            } else {
                h = f;
                l = 0.0;
            }
        }
    } else if (a > f) {
        return 0.0;
    }
    // Two notes on the same score position would divide by zero, so the first note's offset is
    // taken as it is.
    const double seconds = h != b ? g + (a - b) / (h - b) * (l - g) : g;
    const double time = track->getTimeForQuanta(position);
    // Seconds become beats at the tempo of this position: 0.1 s at tempo 120 is 0.1 / 0.5 = 0.2.
    return seconds / (60.0 / track->getTempoAtTime(time));
}

// The edit is all or nothing: offsets and ratios are stored, the notes move, and if a single
// handle no longer validates, the melody goes back to its saved values. A value added or set is a
// fraction, where 1.0 is the full ratio.
void SVMelody::quantizeNotes(GNList* notes, SVMelody* master, double value, bool addsToRatio)
{
    SVTimeEditSupport::HandlePointUndo handlePointUndo(this);
    if (isEmpty(notes))
        return;
    // Read before any note moves, so that the comparison at the end can tell whether the melody's
    // range changed.
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    // All notes are saved, not just the given ones, because the rollback below restores the whole
    // melody.
    saveEditStartValuesOfAllNotes();
    if (!master) {
        for (int32_t i = notes->getCount() - 1; i >= 0; --i)
            noteIn(notes, i)->_setOffsetSetByQuantizeMaster(0.0);
    } else {
        // The master is sampled in a pass of its own, before any note moves, so moved notes cannot
        // influence the offsets read here.
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            SVMelodyNote* note = noteIn(notes, i);
            note->_setOffsetSetByQuantizeMaster(master->getTimingOffsetAtQuanta(note->getCurrentScorePositionQuanta()));
        }
    }
    for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(notes, i);
        // The sum is clamped: a note at 0.8 with 0.5 added ends at 1.0, and one at 0.2 with -0.5
        // added ends at 0.
        const double ratio = addsToRatio ? note->getQuantizeRatio() + value : value;
        note->_setQuantizeRatio(std::clamp(ratio, 0.0, 1.0));
        note->moveToScorePosition(note->getCurrentScorePositionQuanta(), 1.0);
    }
    // Checked only after every note has moved, since a handle is judged against neighbours that
    // may have moved as well.
    bool valid = true;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (!handleValidates(noteIn(notes, i)))
            valid = false;
    if (!valid) {
        // Returning here skips the change announcement, the overlap trimming and the redraw below.
        restoreEditStartValuesOfNotes(_notes);
        return;
    }
    timeEditDidChangeNotes(notes, false);
    // Segments quantized over each other give way; the notes shortened join
    // the changed ones.
    notes = trimOverlapsAfterTimeEdit(notes);
    // From here on the list is the one returned by the trimming, not the caller's.
    if (!_suppressDisplayRefresh && notes->getCount() > 0) {
        invalidateEachRep(this, 1);
        invalidateEachRepOfNotes(getAllNotesEnclosedByNotes(notes), 3);
    }
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
}

void SVMelody::quantizeNoteTimes(GNList* notes, SVMelody* master, double ratio)
{
    quantizeNotes(notes, master, ratio, false);
}

void SVMelody::changeQuantizeRatioOfNotesToEdit(SVMelody* master, double percent)
{
    // The scratch list of the notes to edit changes with the next query.
    GNList* notes = GNList::createWithList(getNotesToEdit(false));
    // The percentage is a change, not a target: 25 adds 0.25 to each note's own ratio. A melody
    // named as its own master counts as having none.
    quantizeNotes(notes, master == this ? nullptr : master, percent / 100.0, true);
}

void SVMelody::quantizeNotesToEditWithMaster(SVMelody* master)
{
    GNList* notes = GNList::createWithList(getNotesToEdit(false));
    quantizeNoteTimes(notes, master, 1.0);
    for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(notes, i);
        note->setCurrentScorePosition(note->getCurrentScorePositionQuanta(), true);
    }
}

void SVMelody::quantizeNotesToGrid(GNList* notes, float ratio, int32_t subdivision)
{
    if (isEmpty(notes))
        return;
    // Rebuilt in the melody's order, which also drops duplicates and notes that belong to another
    // melody.
    GNList* ordered = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (notes->containsObjectIdenticalTo(noteIn(_notes, i)))
            ordered->addObject(noteIn(_notes, i));
    if (ordered->getCount() == 0)
        return;
    // The grid is a whole number of quanta: subdivision 16 gives 12288 / 16 = 768. Subdivision 0
    // skips the search and keeps the current score positions.
    if (SVTimeTrack* track = getTimeTrack(); subdivision != 0 && track)
        SVSourceWave::findScoreNotePositionsInQuantizeMode(_notes, ordered, track, kQuantaPerWholeBar / subdivision,
            false, true);
    // The arrangement's quantize master (another melody) lends its timing;
    // without one the offsets are cleared.
    SVArrangement* arrangement = getArrangement();
    SVTrack* master = arrangement ? arrangement->getQuantizeMasterTrack() : nullptr;
    SVMelody* masterMelody = master && master->getMelody() != this ? master->getMelody() : nullptr;
    quantizeNoteTimes(ordered, masterMelody, ratio);
    for (int32_t i = ordered->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(ordered, i);
        note->setCurrentScorePosition(note->getCurrentScorePositionQuanta(), true);
    }
}

void SVMelody::alignNotesToBarGrid()
{
    SVTimeTrack* track = getTimeTrack();
    // Only a melody whose notes all come from exactly one wave segment is aligned.
    if (_notes->getCount() == 0 || !track || collectWaveSegmentsOfNotes()->getCount() != 1)
        return;
    SVMelodyNote* first = noteIn(_notes, 0);
    const int32_t p0 = first->getOrigScorePositionQuanta();
    const int32_t g = first->getOrigQuantaPositionInBar();
    const int32_t denominator = first->getOrigSignatureDenom();
    // The bar's length in quanta: 3/4 gives 3 * 12288 / 4 = 9216. A denominator of 0 falls back to
    // a 4/4 bar.
    const int32_t e = denominator != 0 ? first->getOrigSignatureNum() * kQuantaPerWholeBar / denominator
                                       : kQuantaPerWholeBar;
    double start = 0.0;
    double end = 0.0;
    getTimeRange(&start, &end);
    const double barStart = track->getNearestBarStartTime(first->getTimeAnchor());
    const int32_t o = track->getQuantaForTime(barStart, kQuantaPerQuarter);
    // A first note past the middle of its bar goes into the bar before.
    const int32_t shift = e / 2 < g ? e : 0;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        // The original distances between notes are kept. In 4/4 with the bar start at 24576 and
        // the first note 9216 into its bar, the shift is 12288, so that note lands on 21504 and
        // one originally 3072 later lands on the bar start.
        note->resetCurrentToOrigTempoAndAnchor(o + g + note->getOrigScorePositionQuanta() - p0 - shift);
    }
    // A separate pass, so that no note is checked while others still wait to be moved.
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i)
        noteIn(_notes, i)->checkMovedProperly(true);
    timeEditDidChangeNotes(_notes, true);
    if (timeRangeDiffers(start, end))
        timeRangeDidChange();
}

void SVMelody::resetAllNotesToSourceTiming()
{
    for (int32_t i = _notes->getCount() - 1; i >= 0; --i) {
        SVMelodyNote* note = noteIn(_notes, i);
        note->moveToSourceTimeAnchor();
        note->checkMovedProperly(true);
    }
    timeEditDidChangeNotes(_notes, false);
    if (!_suppressDisplayRefresh) {
        invalidateRepresentations(kAllAspects);
        invalidateEachRepOfNotes(_notes, 3);
    }
}

// --- Score position searches ----------------------------------------------------------------------

void SVMelody::reassignScoreNotes(GNList* notes, int32_t grid)
{
    if (_notes->getCount() == 0)
        return;
    // No selection means all notes. The melody is known to have notes here, so reading the first
    // chosen one below is valid.
    GNList* chosen = isEmpty(notes) ? _notes.get() : notes;
    SVTimeTrack* track = getTimeTrack();
    if (!track)
        if (SVSourceWave* wave = noteIn(chosen, 0)->getSourceWave())
            track = wave->getTimeTrack();
    // The melody's own time track comes first, then that of the first chosen note's source wave;
    // with neither, the positions stay as they are.
    if (track)
        SVSourceWave::findScoreNotePositions(_notes, chosen, track, grid, true, true);
}

void SVMelody::updateScorePositionsOfNotes(GNList* notes, int32_t grid)
{
    if (isEmpty(notes))
        return;
    // The first note's source wave stands for the whole list.
    SVSourceWave* wave = noteIn(notes, 0)->getSourceWave();
    if (SVTimeTrack* sourceTrack = wave ? wave->getTimeTrack() : nullptr)
        SVSourceWave::findScoreNotePositions(_notes, notes, sourceTrack, grid, true, false);
    // This second search runs even when the source wave has no time track and the first was
    // skipped.
    findScorePositionsOfNotes(notes, grid);
}
