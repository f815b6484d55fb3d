/*
 * Checks how a melody note's start, end, anchor, time handle and score positions react to edits
 * and where their limits lie. A note's time handle is a Bezier segment whose x is play time and
 * whose y is time in the source wave, so many tests shape the handle first, make an edit and then
 * read one or both sides. Score positions count 3072 quanta to a quarter note, and the time track
 * reached through the note's melody and arrangement turns them into seconds: 6144 quanta at 120
 * bpm are 1 s. Tests build their own notes, but steps inside one test often build on each other,
 * so their order matters.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"

#include <cmath>
#include <functional>

namespace {

using P = RKBezierPoint;

// Holds no state of its own: the helpers build a new melody on each call, so the rows of a table
// cannot influence each other.
class NoteTiming : public PoolTest {
protected:
    // A melody whose arrangement's time track holds one definition from 0 s.
    SVMelody* melodyWithTrack(int32_t numerator, double tempo)
    {
        SVTimeTrack* track = SVTimeTrack::create();
        // The beat unit is fixed at 4, so the tempo counts quarter notes: at 120 bpm a quarter
        // lasts 0.5 s, at 90 bpm 2/3 s.
        track->_setBarPositions(GNList::createWithObjects(definitionWith(numerator, 4, tempo, 0.0)));
        SVArrangement* arrangement = SVArrangement::create();
        arrangement->setTimeTrack(track);
        SVMelody* melody = SVMelody::create();
        melody->setArrangement(arrangement);
        return melody;
    }

    // The notes of a segment of a 10 s source wave (100 frames a second),
    // in a melody at the tempo.
    GNList* notesInMelody(const std::vector<std::pair<double, double>>& spans, double tempo = 120.0)
    {
        // The segment covers the wave from 0 s to its end, and the notes start out with play time
        // equal to source time. A span { 1.0, 2.0 } therefore gives a handle from (1, 1) to (2,
        // 2).
        SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(10.0, 100.0), 0.0, 10.0, spans);
        addNotesToMelody(melodyWithTrack(4, tempo), segment->getNotes());
        // The list is the segment's, in the order of the spans, so an index into it is also the
        // index of the span.
        return segment->getNotes();
    }
};

RKBezierSegment* handleSegment(SVMelodyNote* note)
{
    return note->getTimeHandle()->getBezierSegment();
}

// The handle from (anchor, anchor) to (end, end) with arms of 5 ms, short
// enough that moving either end point far keeps the handle rising.
void setShortArms(SVMelodyNote* note, double anchor, double end)
{
    // Both coordinates of a point are equal, so the handle plays the source at its own speed. For
    // an anchor of 1.0 and an end of 2.0 the control points are 1.005 and 1.995 on both axes.
    handleSegment(note)->setPoints({ anchor, anchor }, { anchor + 0.005, anchor + 0.005 }, { end - 0.005, end - 0.005 },
        { end, end });
}

} // namespace

// The note spans 1 to 2 s. A move of 5.0 asks for 6.0 and is cut to 2.0 - 0.03 = 1.97; a move of
// -5.0 asks for -4.0 and is cut to 0. A limited move still counts as a success.
TEST_F(NoteTiming, TheStartMovesWithinTheNoteAndTheAnchorFollowsOnlyWhenPassed)
{
    struct Case {
        const char* name;
        double anchor;
        double move;
        double start;
        // An anchor at the old start goes along with an earlier start, as in 1.0 to 0.75. An
        // anchor further inside stays until the start passes it: 1.25 leaves 1.5 alone, 1.75 takes
        // it along.
        double anchorAfter;
    } const cases[] = {
        { "later, never within 0.03 s of the end", 1.0, 5.0, 1.97, 1.97 },
        { "earlier, never below 0", 1.0, -5.0, 0.0, 0.0 },
        { "earlier: the anchor moves to the new start", 1.0, -0.25, 0.75, 0.75 },
        { "later, before the anchor: it stays", 1.5, 0.25, 1.25, 1.5 },
        { "later, past the anchor: it follows", 1.5, 0.75, 1.75, 1.75 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNList* notes = notesInMelody({ { 1.0, 2.0 } });
        SVMelodyNote* note = noteAt(notes, 0);
        // The anchor is the y of the handle's start point, so shaping the handle is what puts it
        // at the case's value, apart from the note's start.
        setShortArms(note, c.anchor, 2.0);
        EXPECT_TRUE(note->moveStartInSourceWaveBy(c.move));
        EXPECT_NEAR(note->getStartInSourceWave(), c.start, 1e-12);
        EXPECT_NEAR(note->getTimeAnchorInSourceWave(), c.anchorAfter, 1e-9);
    }
}

TEST_F(NoteTiming, TheStartStopsAtThePreviousSegmentsEnd)
{
    // The melody plays a note of one segment up to 1 s, then a note of
    // another segment recorded at 2 .. 3 s from 1.5 s of play time on.
    SVSourceWave* wave = sourceWaveWithFrames(10.0, 100.0);
    // Ends at 1 s of play time, which is the barrier the later note runs into.
    SVWaveSegment* first = segmentWithNotes(wave, 0.0, 1.0, { { 0.0, 1.0 } });
    SVWaveSegment* second = segmentWithNotes(wave, 2.0, 1.0, { { 2.0, 3.0 } });
    SVMelodyNote* later = noteAt(second->getNotes(), 0);
    // Play time lags the source by 0.5 s here, so a limit given in play time has to be converted
    // before it can apply to the start in the source.
    handleSegment(later)->setLine(1.5, 2.0, 2.5, 3.0);
    SVMelody* melody = melodyWithTrack(4, 120.0);
    addNotesToMelody(melody, first->getNotes());
    addNotesToMelody(melody, second->getNotes());

    // Unlimited, this would put the start at 1.0 s of the source, or 0.5 s of play time, in the
    // middle of the first note.
    later->moveStartInSourceWaveBy(-1.0);
    // At most back to the other segment's end less its lead-out (0.998 s of
    // play time), which this segment plays from 1.498 s of its source.
    EXPECT_NEAR(later->getStartInSourceWave(), 1.498, 1e-9);
}

TEST_F(NoteTiming, TheStartMovesByTheSourceTimeAPlayTimeCovers)
{
    // Played at half speed: 2 .. 4 s of play time read 1 .. 2 s of the source.
    SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
    // The slope is 0.5 s of source for each second of play time, so a play time move counts half
    // in the source.
    handleSegment(note)->setLine(2.0, 1.0, 4.0, 2.0);
    note->moveStartByPlayTime(0.5);
    // 0.5 s of play time x 0.5 = 0.25 s, added to the start at 1.0 s.
    EXPECT_NEAR(note->getStartInSourceWave(), 1.25, 1e-6);
    EXPECT_EQ(handleSegment(note)->getStartPoint(), (P { 2.0, 1.0 }));  // the handle stays
    note->moveStartByPlayTime(10.0);
    // 10 s of play time are 5 s of source, far past the end at 2.0 s, so the same 0.03 s margin as
    // for source time moves applies.
    EXPECT_NEAR(note->getStartInSourceWave(), 1.97, 1e-12);
    note->moveStartByPlayTime(-10.0);
    EXPECT_EQ(note->getStartInSourceWave(), 0.0);
}

TEST_F(NoteTiming, TheEndMovesWithinTheSourceWaveAndTakesTheHandleAlong)
{
    // The end starts at 2.0 s. Adding 20 s asks for 22 s and stops at the wave's length of 10 s;
    // taking away 5 s asks for -3 s and stops 0.03 s after the start.
    struct Case {
        const char* name;
        double move;
        double end;
    } const cases[] = {
        { "later", 0.5, 2.5 },
        { "never past the source wave", 20.0, 10.0 },
        { "never within 0.03 s of the start", -5.0, 1.03 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
        // At the shortest length the handle runs from 1.0 to 1.03. Arms of 5 ms put the control
        // points at 1.005 and 1.025, still in rising order, so the move is not refused for
        // folding.
        setShortArms(note, 1.0, 2.0);
        EXPECT_TRUE(note->moveEndInSourceWaveBy(c.move));
        EXPECT_NEAR(note->getEndInSourceWave(), c.end, 1e-12);
        EXPECT_NEAR(note->getTimeHandleEndInSourceWave(), c.end, 1e-12);
        // The play time end shifts by the same distance as the source end, so the handle keeps its
        // slope of 1.
        EXPECT_NEAR(note->getTimeHandleEnd(), c.end, 1e-12);
    }

    SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
    // With true the handle's end point goes along with the note's end, on both axes.
    EXPECT_TRUE(note->setEndInSourceWave(true, 2.25));
    EXPECT_EQ(note->getEndInSourceWave(), 2.25);
    EXPECT_EQ(handleSegment(note)->getEndPoint(), (P { 2.25, 2.25 }));
    // A move that would fold the handle back is refused and logged.
    LogCapture log;
    EXPECT_FALSE(note->setEndInSourceWave(true, 0.0));
    // The number is the requested distance: 0.0 - 2.25. Unlike a move by a distance, which is cut
    // to the limit, this call fails and leaves the handle's end point in place.
    EXPECT_TRUE(log.contains("SVMelodyNote::setEndInSourceWave  Bezier Point not moved!  -2.250000"));
    EXPECT_EQ(handleSegment(note)->getEndPoint(), (P { 2.25, 2.25 }));
}

// The note is 1 s long and starts at 1.0, so the anchor may lie from 1.0 to 1.7, the upper limit
// included. A move beyond that is refused whole, not shortened: 0.71 leaves the anchor at 1.0.
TEST_F(NoteTiming, TheAnchorStaysInTheFirstSeventyPerCentOfTheNote)
{
    struct Case {
        const char* name;
        double move;
        bool moved;
        double anchor;
    } const cases[] = {
        { "to 60 %", 0.6, true, 1.6 },
        { "to exactly 70 %", 0.7, true, 1.7 },
        { "past 70 %", 0.71, false, 1.0 },
        { "before the start", -0.01, false, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
        setShortArms(note, 1.0, 2.0);
        // The source position is put exactly under the anchor, so the distance starts at 0 and
        // afterwards equals the move itself.
        note->_setOrigScoreQuantaSourceWaveAnchor(1.0);
        note->_setOrigTempo(120.0);
        EXPECT_EQ(note->moveTimeAnchorInSourceWaveBy(c.move), c.moved);
        EXPECT_NEAR(note->getTimeAnchorInSourceWave(), c.anchor, 1e-9);
        // The distance from the source position in quarter notes (0.5 s each).
        EXPECT_NEAR(note->getUnquantizedDistToQuantizedPosInQuarters(), c.moved ? c.move / 0.5 : 0.0, 1e-9);
    }
}

TEST_F(NoteTiming, AnchorMovesByPlayTime)
{
    SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
    EXPECT_TRUE(note->moveTimeAnchorBy(0.25));
    EXPECT_EQ(note->getTimeAnchor(), 1.25);
    // Only the x of the handle's start point changes: the note sounds later but still reads the
    // source from the same place.
    EXPECT_EQ(note->getTimeAnchorInSourceWave(), 1.0);
    EXPECT_TRUE(note->setTimeAnchor(0.5));
    EXPECT_EQ(note->getTimeAnchor(), 0.5);

    // A move past the end is refused whole; in steps of a twentieth the
    // anchor gets as far as the handle allows.
    const double whole = 3.0;
    const double before = note->getTimeAnchor();
    // The return value is the distance really covered, not the one asked for. A step is 0.05 x 3.0
    // = 0.15 s, and from 0.5 to the handle end at 2.0 there are only 1.5 s, so the full 3.0 s
    // cannot be reached.
    const double moved = note->moveTimeAnchorByInSteps(whole);
    const double step = 0.05 * whole;
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, whole);
    // Checks that the distance is a whole number of steps, so the last step is either taken in
    // full or not at all.
    EXPECT_NEAR(moved / step, std::round(moved / step), 1e-9);
    EXPECT_NEAR(note->getTimeAnchor() - before, moved, 1e-9);
    EXPECT_LT(note->getTimeAnchor(), note->getTimeHandleEnd());
}

// For a note with a successor in the melody the end is the successor's anchor, so setting it edits
// the other note and leaves the first handle's end at 2.0. The last note has no successor, and its
// own handle end moves instead.
TEST_F(NoteTiming, TheNoteEndIsTheNextAnchorOrTheHandleEnd)
{
    GNList* notes = notesInMelody({ { 1.0, 2.0 }, { 2.0, 3.0 } });
    SVMelodyNote* first = noteAt(notes, 0);
    SVMelodyNote* last = noteAt(notes, 1);
    EXPECT_TRUE(first->setNoteEndTime(2.25));
    EXPECT_EQ(last->getTimeAnchor(), 2.25);
    EXPECT_EQ(first->getTimeHandleEnd(), 2.0);
    EXPECT_TRUE(first->moveNoteEndTimeBy(-0.5));
    EXPECT_EQ(last->getTimeAnchor(), 1.75);
    EXPECT_TRUE(last->setNoteEndTime(3.5));
    EXPECT_EQ(last->getTimeHandleEnd(), 3.5);
    EXPECT_TRUE(last->moveNoteEndTimeBy(0.25));
    EXPECT_EQ(last->getTimeHandleEnd(), 3.75);
}

TEST_F(NoteTiming, HandleArmsAreLimited)
{
    struct Case {
        const char* name;
        P startControl;
        P endControl;
        double startArm;
        double endArm;
    } const cases[] = {
        { "within the limits", { 1.09, 1.09 }, { 1.91, 1.91 }, std::hypot(0.09, 0.09), std::hypot(0.09, 0.09) },
        { "too long: to the maximum lengths", { 1.4, 1.4 }, { 1.8, 1.8 }, 0.28284, 0.14142 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
        // Arm lengths are measured along the diagonal: a control point at 1.4 is 0.4 away on both
        // axes, or about 0.566 long, and is cut to 0.28284. One at 1.09 is about 0.127 long and
        // stays as it is.
        handleSegment(note)->setPoints({ 1.0, 1.0 }, c.startControl, c.endControl, { 2.0, 2.0 });
        note->limitTimeHandles(false);
        // The limits are floats.
        EXPECT_NEAR(note->getTimeHandle()->getStartArmLength(), c.startArm, 1e-7);
        EXPECT_NEAR(note->getTimeHandle()->getEndArmLength(), c.endArm, 1e-7);
    }

    // A short note limits by its ratios: 0.3 x 0.5 s x 1.4142 at the start.
    SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 1.5 } }), 0);
    handleSegment(note)->setPoints({ 1.0, 1.0 }, { 1.2, 1.2 }, { 1.3, 1.3 }, { 1.5, 1.5 });
    note->limitTimeHandles(false);
    EXPECT_NEAR(note->getTimeHandle()->getStartArmLength(), 0.3 * 0.5 * 1.4142, 1e-7);
    // At 0.5 s the end ratio gives 0.14142, the same value as the fixed maximum, so this line
    // cannot tell the two limits apart. The start can: 0.21213 is below its maximum of 0.28284.
    EXPECT_NEAR(note->getTimeHandle()->getEndArmLength(), 0.2 * 0.5 * 1.4142, 1e-7);
}

TEST_F(NoteTiming, AHandleThatStaysFoldedIsLogged)
{
    // The wording depends on type and owner: noise is reported as silent, the melody's name comes
    // first if there is a melody, and a note without one has the index -1.
    struct Case {
        const char* name;
        bool inMelody;
        int32_t type;
        const char* line;
    } const cases[] = {
        { "in a melody", true, SVMelodyNote::TypeTonal, "Lead: Note 0 did not move properly!" },
        { "silent, in a melody", true, SVMelodyNote::TypeSilence, "Lead: Silent note 0 did not move properly!" },
        { "noise, alone", false, SVMelodyNote::TypeNoise, "Silent note -1 did not move properly!" },
        { "alone", false, SVMelodyNote::TypeTonal, "Note -1 did not move properly!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteSpanning(1.0, 2.0);
        if (c.inMelody) {
            SVMelody* melody = melodyWithTrack(4, 120.0);
            melody->setName(GNString::createWithCString("Lead"));
            melody->_insertMelodyNoteAtIndex(note, 0);
        }
        note->_setNoteType(c.type);
        // Arms crossed so far that six shrinks cannot untangle them.
        note->getTimeHandle()->getBezierSegment()->setPoints({ 1.0, 1.0 }, { 4.0, 1.2 }, { -2.0, 1.8 }, { 2.0, 2.0 });
        LogCapture log;
        EXPECT_FALSE(note->checkMovedProperly(true));
        EXPECT_TRUE(log.contains(c.line));
        // The check may try several times to shorten the arms but must report the failure once,
        // not once for each try.
        EXPECT_EQ(log.count("did not move properly"), 1);
    }
    // The counterpart: a handle that already rises passes the check and logs nothing.
    SVMelodyNote* straight = noteSpanning(1.0, 2.0);
    LogCapture log;
    EXPECT_TRUE(straight->checkMovedProperly(true));
    EXPECT_FALSE(log.contains("did not move properly"));
}

TEST_F(NoteTiming, EditStartValuesComeBack)
{
    GNList* notes = notesInMelody({ { 1.0, 2.0 } });
    SVMelodyNote* note = noteAt(notes, 0);
    // Must come before the edits, because the saved values are both what restoring returns to and
    // what the duration is compared with.
    note->saveEditStartValues();
    EXPECT_FALSE(note->hasDurationChangedSinceEditStart());
    // Together the two moves stretch the note from 1 s to 2 s. Moving both ends the same way would
    // keep the duration and prove nothing about the comparison.
    note->moveStartInSourceWaveBy(-0.5);
    note->moveEndInSourceWaveBy(0.5);
    note->_setCurrentTempo(90.0);
    note->_setQuantizeRatio(0.5);
    EXPECT_TRUE(note->hasDurationChangedSinceEditStart());
    note->restoreEditStartValues();
    EXPECT_EQ(note->getStartInSourceWave(), 1.0);
    EXPECT_EQ(note->getEndInSourceWave(), 2.0);
    // 60 bpm is the tempo these notes carry before a score position is set. Being in a melody at
    // 120 bpm does not change it.
    EXPECT_EQ(note->getCurrentTempo(), 60.0);
    EXPECT_EQ(note->getQuantizeRatio(), 0.0);
    // Moving the start and the end also moved the handle's points, so restoring has to bring back
    // the handle along with the plain values.
    EXPECT_EQ(handleSegment(note)->getStartPoint(), (P { 1.0, 1.0 }));
    EXPECT_EQ(handleSegment(note)->getEndPoint(), (P { 2.0, 2.0 }));
    EXPECT_FALSE(note->hasDurationChangedSinceEditStart());
}

TEST_F(NoteTiming, SplitsFindTheStrongestSeparationNearTheTime)
{
    SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 2.0 } }), 0);
    // Each record is a time in the source and a strength. The handle still maps play time to equal
    // source time, so the times in the table compare directly with the records.
    note->getWaveSegment()->getSourceWave()->setSeparations(0,
        separations({ { 1.3, 1.0f }, { 1.45, 0.6f }, { 1.9, 5.0f } }));
    struct Case {
        const char* name;
        double time;
        double width;
        // A result of -1 means that no split is possible there, as at 1.01, which is only 0.01 s
        // from the anchor. With a negative width the record at 1.9 is found although the time 0.0
        // lies before the note.
        double found;
    } const cases[] = {
        { "closer than 0.015 s to the anchor", 1.01, 0.2, -1.0 },
        { "closer than 0.015 s to the end", 1.99, 0.2, -1.0 },
        { "the nearer, weaker record outweighs the far one", 1.5, 0.2, 1.45 },
        { "a strong record within reach", 1.35, 0.2, 1.3 },
        { "nothing in reach: the time itself", 1.65, 0.1, 1.65 },
        { "without a width: the strong record late in the note", 0.0, -1.0, 1.9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Play time maps to source time through the handle, to 2^-21 of it.
        EXPECT_NEAR(note->findSeparationTimeForSplit(c.time, c.width), c.found, 1e-6);
    }
}

// The grid is the coarsest of a fixed series that divides the position, with a quarter as the
// upper limit. So 6144 gives 3072, 9 gives 3 and not 9, and 0, which every grid divides, gives a
// quarter.
TEST_F(NoteTiming, ScoreGrids)
{
    const struct {
        int32_t position;
        int32_t grid;
    } cases[] = {
        { 4608, 1536 },  // a dotted quarter: on the eighth grid
        { 3072, 3072 },
        { 2048, 2048 },
        { 1024, 1024 },
        { 6144, 3072 },
        { 9, 3 },
        { 1, 1 },
        { 0, 3072 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        SVMelodyNote* note = SVMelodyNote::create();
        note->_setOrigScorePositionQuanta(c.position);
        EXPECT_EQ(note->getScoreGridQuanta(), c.grid);
    }
}

// Between notes the distance is the difference of their score positions. A last note has no next
// position, so its handle length is rounded to whole quarters, with one quarter as the minimum.
TEST_F(NoteTiming, QuantaToTheNextNote)
{
    const struct {
        double handle;
        int32_t quanta;
    } lastNotes[] = {
        { 0.7, 3072 },  // 1.4 quarters at 120 bpm round to 1
        { 0.9, 6144 },  // 1.8 round to 2
        { 0.1, 3072 },  // 0.2 round to none: one quarter
    };
    for (const auto& c : lastNotes) {
        SCOPED_TRACE(c.handle);
        SVMelodyNote* note = noteAt(notesInMelody({ { 1.0, 1.0 + c.handle } }), 0);
        EXPECT_EQ(note->getQuantaToNextNote(true), c.quanta);
    }
    EXPECT_EQ(noteSpanning(1.0, 3.0)->getQuantaToNextNote(false), 3072);  // no time track

    GNList* notes = notesInMelody({ { 1.0, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    noteAt(notes, 0)->_setCurrentScorePositionQuanta(3072);
    noteAt(notes, 1)->_setCurrentScorePositionQuanta(4608);
    noteAt(notes, 2)->_setCurrentScorePositionQuanta(9216);
    // Makes the flag visible: false stops at the silent note, 4608 - 3072 = 1536, while true skips
    // it and measures to the third note, 9216 - 3072 = 6144.
    noteAt(notes, 1)->_setNoteType(SVMelodyNote::TypeSilence);
    EXPECT_EQ(noteAt(notes, 0)->getQuantaToNextNote(false), 1536);
    EXPECT_EQ(noteAt(notes, 0)->getQuantaToNextNote(true), 6144);
    // Grouped with its (silent) next note, the group reaches the third note.
    noteAt(notes, 0)->_setIsGroupedWithNextNote(true);
    // Asked through its second note, the group with true still starts at the first note's 3072.
    // With false the second note gives its own 4608.
    EXPECT_EQ(noteAt(notes, 1)->getGroupScorePosition(true), 3072);
    EXPECT_EQ(noteAt(notes, 1)->getGroupScorePosition(false), 4608);
    // Counts from the start of the group, not from the note that is asked: 9216 - 3072.
    EXPECT_EQ(noteAt(notes, 1)->getQuantaToNextNoteOfGroup(true), 6144);
}

TEST_F(NoteTiming, ScorePositionsTakeBarSignatureAndTempoFromTheTrack)
{
    // 3/4 at 90 bpm: a quarter lasts 2/3 s, a bar 9216 quanta.
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(10.0, 100.0), 0.0, 10.0, { { 2.0, 3.0 } });
    SVMelodyNote* note = noteAt(segment->getNotes(), 0);
    SVMelody* melody = melodyWithTrack(3, 90.0);
    melody->_insertMelodyNoteAtIndex(note, 0);
    // The ratio and the offset get values other than 0 so that the reset by the next call can be
    // seen.
    note->_setQuantizeRatio(0.5);
    note->_setOffsetSetByQuantizeMaster(0.25);

    // 10752 is one bar of 9216 quanta plus 1536, and 10752 / 3072 = 3.5 quarters.
    note->setCurrentScorePosition(10752, true);  // bar 2, half a quarter after its start: 3.5 quarters
    EXPECT_EQ(note->getCurrentScorePositionQuanta(), 10752);
    EXPECT_EQ(note->getCurrentQuantaPositionInBar(), 1536);
    EXPECT_EQ(note->getCurrentSignatureNum(), 3);
    EXPECT_EQ(note->getCurrentSignatureDenom(), 4);
    EXPECT_EQ(note->getCurrentTempo(), 90.0);
    // 3.5 quarters of 2/3 s each are about 2.333 s.
    EXPECT_NEAR(note->getCurrentScoreQuantaSourceWaveAnchor(), 3.5 * 2.0 / 3.0, 1e-6);
    // The anchor plays at 2 s, 1/3 s (half a quarter) early.
    EXPECT_NEAR(note->getUnquantizedDistToQuantizedPosInQuarters(), -0.5, 1e-9);
    EXPECT_EQ(note->getQuantizeRatio(), 0.0);
    EXPECT_EQ(note->getOffsetSetByQuantizeMaster(), 0.0);

    // Without a track passed in, signature and tempo still come from the melody's own track. The
    // true makes the current position follow the source position.
    note->setOrigScorePosition(nullptr, 3072, true);
    EXPECT_EQ(note->getOrigScorePositionQuanta(), 3072);
    EXPECT_NEAR(note->getOrigScoreQuantaSourceWaveAnchor(), 2.0 / 3.0, 1e-9);
    EXPECT_EQ(note->getOrigQuantaPositionInBar(), 3072);
    EXPECT_EQ(note->getOrigSignatureNum(), 3);
    EXPECT_EQ(note->getOrigTempo(), 90.0);
    EXPECT_EQ(note->getCurrentScorePositionQuanta(), 3072);
    // The anchor at 2 s is 4/3 s after the position, and at 90 bpm a second holds 1.5 quarters,
    // which makes 2 quarters late.
    EXPECT_NEAR(note->getUnquantizedDistToQuantizedPosInQuarters(), (2.0 - 2.0 / 3.0) * 1.5, 1e-9);
    // Assigning a position does not count as a manual edit; moving the source position by a
    // distance does.
    EXPECT_FALSE(note->wasBeatAssignmentEditedManually());
}

TEST_F(NoteTiming, MovingToAScorePositionPlacesTheAnchorBetweenPlayedAndQuantized)
{
    struct Case {
        const char* name;
        double ratio;
        double masterOffset;
        double anchor;
    } const cases[] = {
        // Position 6144 plays at 1 s (120 bpm); the note was played a
        // tenth of a quarter (0.05 s) late.
        { "as played", 0.0, 0.0, 1.05 },
        { "quantized", 1.0, 0.0, 1.0 },
        { "half way", 0.5, 0.0, 1.025 },
        { "quantized with a master offset of a quarter", 1.0, 0.25, 1.125 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteAt(notesInMelody({ { 2.0, 3.0 } }), 0);
        // Matches the track's tempo. Left at the notes' initial 60 bpm, the move would also halve
        // the handle's length.
        note->_setCurrentTempo(120.0);
        note->_setUnquantizedDistToQuantizedPosInQuarters(0.1);
        note->_setQuantizeRatio(c.ratio);
        note->_setOffsetSetByQuantizeMaster(c.masterOffset);
        EXPECT_TRUE(note->moveToScorePosition(6144, 1.0));
        EXPECT_NEAR(note->getTimeAnchor(), c.anchor, 1e-9);
        // The last note of its segment keeps its length at an unchanged tempo.
        EXPECT_NEAR(note->getTimeHandleDuration(), 1.0, 1e-9);
        EXPECT_EQ(note->getCurrentScorePositionQuanta(), 6144);
        EXPECT_EQ(note->getCurrentQuantaPositionInBar(), 6144);
    }

    // A note recorded at 60 bpm that moves to a track at 120 bpm keeps its
    // length in beats: half the seconds.
    SVMelodyNote* note = noteAt(notesInMelody({ { 2.0, 3.0 } }), 0);
    // One second at 60 bpm is one beat, and one beat at 120 bpm lasts 0.5 s.
    EXPECT_TRUE(note->moveToScorePosition(3072, 1.0));
    EXPECT_NEAR(note->getTimeHandleDuration(), 0.5, 1e-9);
    EXPECT_EQ(note->getCurrentTempo(), 120.0);
    EXPECT_FALSE(noteSpanning(1.0, 2.0)->moveToScorePosition(3072, 1.0));  // no time track

    // Back to the source timing, though the anchor passes the current end:
    // the end moves out of its way first.
    EXPECT_TRUE(note->moveToSourceTimeAnchor());
    EXPECT_NEAR(note->getTimeAnchor(), 2.0, 1e-12);
    EXPECT_NEAR(note->getTimeHandleEnd(), 3.0, 1e-12);
    // The move to the score position and the way back changed play time only; the source side of
    // the anchor stayed at 2.0.
    EXPECT_EQ(handleSegment(note)->getStartPoint().y, 2.0);
}

TEST_F(NoteTiming, CurrentPositionsCannotPassTheNeighbours)
{
    GNList* notes = notesInMelody({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    for (int32_t i = 0; i < 3; ++i) {
        // The positions 6144, 9216 and 12288 play at 1.0, 1.5 and 2.0 s, exactly at the notes'
        // anchors, so the notes start with no deviation.
        noteAt(notes, i)->setCurrentScorePosition(3072 * (i + 2), true);
        noteAt(notes, i)->moveToScorePosition(3072 * (i + 2), 1.0);
    }
    SVMelodyNote* middle = noteAt(notes, 1);
    // Has to follow the loop, since setting the current score position there with true resets the
    // ratio to 0.
    middle->_setQuantizeRatio(1.0);
    const double anchor = middle->getTimeAnchor();
    const struct {
        const char* name;
        int32_t move;
        bool moved;
    } cases[] = {
        { "onto the next note", 3072, false },
        { "past the next note", 4000, false },
        { "onto the previous note", -3072, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From 9216 the moves lead to 12288, 13216 and 6144. Landing exactly on a neighbour's
        // position is refused just like passing it, and a refusal changes neither position nor
        // anchor.
        EXPECT_EQ(middle->moveCurrentScorePositionBy(c.move), c.moved);
        EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 9216);
        EXPECT_EQ(middle->getTimeAnchor(), anchor);
    }
    // Quantized, the note moves onto its new position.
    EXPECT_TRUE(middle->moveCurrentScorePositionBy(1536));
    EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 10752);
    // 10752 quanta are 3.5 quarters, or 1.75 s at 120 bpm. With a ratio of 1.0 the anchor lands
    // there exactly.
    EXPECT_NEAR(middle->getTimeAnchor(), 1.75, 1e-9);
    EXPECT_EQ(middle->getQuantizeRatio(), 1.0);
    // A silent neighbour does not stop a note; the next sounding one does.
    middle->_setNoteType(SVMelodyNote::TypeSilence);
    // The target 12288 is the third note's position. The next move to 11000 succeeds although it
    // passes the silent middle note at 10752.
    EXPECT_FALSE(noteAt(notes, 0)->moveCurrentScorePositionBy(12288 - 6144));
    EXPECT_TRUE(noteAt(notes, 0)->moveCurrentScorePositionBy(11000 - 6144));
    EXPECT_EQ(noteAt(notes, 0)->getCurrentScorePositionQuanta(), 11000);
}

TEST_F(NoteTiming, SourcePositionsCannotPassTheNeighbours)
{
    GNList* notes = notesInMelody({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    for (int32_t i = 0; i < 3; ++i)
        noteAt(notes, i)->setOrigScorePosition(nullptr, 3072 * (i + 2), true);
    SVMelodyNote* middle = noteAt(notes, 1);
    // Would land on the third note's 12288. A refused move must not mark the beat assignment as
    // edited either.
    EXPECT_FALSE(middle->moveOrigScorePositionBy(3072, nullptr));
    EXPECT_EQ(middle->getOrigScorePositionQuanta(), 9216);
    EXPECT_FALSE(middle->wasBeatAssignmentEditedManually());
    EXPECT_TRUE(middle->moveOrigScorePositionBy(-1536, nullptr));
    EXPECT_EQ(middle->getOrigScorePositionQuanta(), 7680);
    // The current position follows the source position, as when both are set together.
    EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 7680);
    EXPECT_TRUE(middle->wasBeatAssignmentEditedManually());

    // Back to the source tempo and anchor: played 0.1 s after the source
    // position, which is two tenths of a quarter at 120 bpm.
    middle->_setCurrentTempo(90.0);
    middle->_setOrigScoreQuantaSourceWaveAnchor(middle->getTimeAnchorInSourceWave() - 0.1);
    EXPECT_TRUE(middle->resetCurrentToOrigTempoAndAnchor(7680));
    EXPECT_EQ(middle->getCurrentTempo(), 120.0);
    EXPECT_NEAR(middle->getUnquantizedDistToQuantizedPosInQuarters(), 0.2, 1e-9);
}

TEST_F(NoteTiming, QuantizedTimesAndTheMelodysDeviation)
{
    GNList* notes = notesInMelody({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    SVMelody* melody = noteAt(notes, 0)->getMelody();
    ASSERT_NE(melody, nullptr);
    const int32_t positions[] = { 0, 6144, 12288 };
    const double deviations[] = { 0.2, 0.0, -0.4 };
    for (int32_t i = 0; i < 3; ++i) {
        noteAt(notes, i)->_setCurrentScorePositionQuanta(positions[i]);
        noteAt(notes, i)->_setUnquantizedDistToQuantizedPosInQuarters(deviations[i]);
    }
    SVMelodyNote* middle = noteAt(notes, 1);
    // 6144 quanta play at 1.0 s, whatever the anchor says, which is still at 1.5 s.
    EXPECT_EQ(middle->getQuantizedTime(), 1.0);
    middle->_setOffsetSetByQuantizeMaster(-0.5);
    // The master offset counts in quarters: -0.5 x 0.5 s = -0.25 s.
    EXPECT_EQ(middle->getQuantizedTime(), 0.75);
    // Here the offset does not count, although it is still -0.5.
    EXPECT_EQ(middle->getTimeWithMelodyDeviation(nullptr), 1.0);
    // Half way between notes played 0.2 quarters late and 0.4 early: 0.1
    // quarters (0.05 s) early.
    EXPECT_NEAR(middle->getTimeWithMelodyDeviation(melody), 1.0, 1e-12);  // its own deviation there
    SVMelody* other = SVMelody::create();
    addNotesToMelody(other, GNList::createWithObjects(noteSpanning(0.0, 1.0), noteSpanning(1.0, 2.0)));
    noteAt(other->getNotes(), 0)->_setCurrentScorePositionQuanta(6144);
    noteAt(other->getNotes(), 0)->_setUnquantizedDistToQuantizedPosInQuarters(0.2);
    noteAt(other->getNotes(), 1)->_setCurrentScorePositionQuanta(12288);
    noteAt(other->getNotes(), 1)->_setUnquantizedDistToQuantizedPosInQuarters(-0.4);
    middle->_setOffsetSetByQuantizeMaster(0.0);
    // 9216 lies midway between the other melody's notes at 6144 and 12288, so their deviations are
    // averaged: (0.2 - 0.4) / 2 = -0.1 quarters.
    middle->_setCurrentScorePositionQuanta(9216);
    EXPECT_NEAR(middle->getTimeWithMelodyDeviation(other), 1.5 - 0.05, 1e-9);
    EXPECT_EQ(noteSpanning(1.0, 2.0)->getQuantizedTime(), 1.0);  // no time track: the anchor
}

// The time base flag is true for the source side and false for the current side. The values are
// chosen to differ between the sides, so that mixing them up would show.
TEST_F(NoteTiming, AccessorsByTimeBase)
{
    GNList* notes = notesInMelody({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    SVMelodyNote* middle = noteAt(notes, 1);
    // Played twice as slow from 3 s on: the current side differs from the source side.
    handleSegment(middle)->setLine(3.0, 1.5, 4.0, 2.0);
    middle->_setOrigScorePositionQuanta(100);
    middle->_setCurrentScorePositionQuanta(200);
    // Noise counts as silent in these searches, so the middle note is left without a next sounding
    // note.
    noteAt(notes, 2)->_setNoteType(SVMelodyNote::TypeNoise);
    const struct {
        const char* name;
        std::function<double(bool)> value;
        double source, current;
    } cases[] = {
        { "anchor", [&](bool s) { return middle->getTimeAnchorForTimeBase(s); }, 1.5, 3.0 },
        { "handle duration", [&](bool s) { return middle->getTimeHandleDurationForTimeBase(s); }, 0.5, 1.0 },
        { "score position", [&](bool s) { return middle->getScorePositionForTimeBase(s); }, 100, 200 },
        { "index", [&](bool s) { return middle->getIndexForTimeBase(s); }, 1, 1 },
        // The next note is noise: to the end of the note, in each time base.
        { "distance to the next sounding note",
            [&](bool s) { return middle->getDistanceToNextNonSilentNoteForTimeBase(s); }, 0.5, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value(true), c.source, 1e-12);
        EXPECT_NEAR(c.value(false), c.current, 1e-12);
    }
    EXPECT_EQ(middle->getPreviousNoteForTimeBase(true), noteAt(notes, 0));
    EXPECT_EQ(middle->getPreviousNonSilentNoteForTimeBase(false), noteAt(notes, 0));
    EXPECT_EQ(middle->getNextNonSilentNoteForTimeBase(true), nullptr);
    // The last argument decides whether the current position follows a source position. With false
    // the two stay independent, so the later 3072 on the source side leaves the current 6144
    // alone.
    middle->setScorePositionForTimeBase(false, 6144, nullptr, false);
    EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 6144);
    middle->setScorePositionForTimeBase(true, 3072, nullptr, false);
    EXPECT_EQ(middle->getOrigScorePositionQuanta(), 3072);
    EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 6144);
}
