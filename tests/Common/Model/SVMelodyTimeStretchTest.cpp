// The melody's time stretches: runs stretched from either edge, the
// stretch bent around an anchor note, and the score actions that scale every
// note's distance from the first; a refused stretch restores every note.
#include "tests/support/TimedMelodyFixtures.h"

#include <cmath>

namespace {

using TimeStretch = TimedMelodyTest;

// Four notes of 0.5 s from 1.0 s in one segment.
const std::vector<TimedNote> kFourNotes = { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } };

} // namespace

// Every run here lies in one segment of touching notes. The edge not named stays put and the notes
// inside the run scale with it: for notes 1 and 2 with the start 0.2 s later, 1.5 .. 2.5 becomes
// 1.7 .. 2.5, a factor of 0.8, so the joint at 2.0 goes to 2.5 - 0.5 * 0.8 = 2.1.
TEST_F(TimeStretch, ARunStretchesFromOneEdgeAndKeepsTheOther)
{
    struct Case {
        const char* name;
        std::vector<int32_t> run;
        // True moves the start of each run and keeps its end, false the reverse. A positive amount
        // means later for both edges, so it shortens a run at its start but lengthens it at its
        // end.
        bool startEdge;
        double seconds;
        std::vector<double> starts;  // of the four notes
        double lastEnd;
    } const cases[] = {
        { "start later: the next note's start stays", { 1, 2 }, true, 0.2, { 1.0, 1.7, 2.1, 2.5 }, 3.0 },
        { "start earlier into the note before", { 1, 2 }, true, -0.2, { 1.0, 1.3, 1.9, 2.5 }, 3.0 },
        { "end later: the next note of the segment gives way", { 1, 2 }, false, 0.2, { 1.0, 1.5, 2.1, 2.7 },
            3.0 },
        { "end earlier: the next note follows", { 1, 2 }, false, -0.2, { 1.0, 1.5, 1.9, 2.3 }, 3.0 },
        { "end later at the segment's end: the end itself moves", { 2, 3 }, false, 0.5, { 1.0, 1.5, 2.0, 2.75 },
            3.5 },
        { "start later at the melody's start", { 0, 1 }, true, 0.3, { 1.3, 1.65, 2.0, 2.5 }, 3.0 },
        // Notes apart in the melody are runs of their own, each stretched
        // towards its own next note; as one run the second would move.
        { "two runs: each end later on its own", { 0, 2 }, false, 0.2, { 1.0, 1.7, 2.0, 2.7 }, 3.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The indices 0 to 3 and the expected times hold only for a melody with this one segment,
        // so each case builds its own.
        startAfresh();
        addSegment(1.0, kFourNotes);
        const NoteTimingSnapshot before = snapshot();
        bool stretched = false;
        inUndoStep([&] { stretched = melody->stretchNoteTimes(notes(c.run), c.startEdge, 0, c.seconds); });
        // A failed assertion leaves the whole test, so the remaining cases do not run either.
        ASSERT_TRUE(stretched);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(start(i), c.starts[static_cast<size_t>(i)], 1e-9) << "start of " << i;
        // The last note has no follower whose start would show where it ends, so its end is
        // checked by itself.
        EXPECT_NEAR(end(3), c.lastEnd, 1e-9);
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeStretch, ARefusedStretchRestoresEveryNoteAndPostsNothing)
{
    addSegment(1.0, kFourNotes);
    const NoteTimingSnapshot before = snapshot();
    // Drops what the setup posted, so that the check at the end sees the refused stretch alone.
    posted();
    // The first note cannot give 0.7 s of its 0.5 s.
    EXPECT_FALSE(melody->stretchNoteTimes(notes({ 1, 2 }), true, 0, -0.7));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(posted().empty());
}

// The first note's start and the anchor note's end stay, the anchor's start takes the whole 0.2 s,
// and the notes between take a share by their distance. The second note lies at (1.25 - 1.0) /
// (2.0 - 1.0) = 0.25 of the way. Positive curvature raises the exponent and holds early notes
// back: 0.25 ^ 1.414 is about 0.141, a shift of 0.028 s. Negative curvature carries them further
// along.
TEST_F(TimeStretch, TheAnchorStretchBendsWithItsCurvature)
{
    // Four short notes, then the anchor note to 2.5 s.
    const std::vector<TimedNote> shortNotes
        = { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 }, { 2.0, 2.5 } };
    struct Case {
        float curvature;
        double secondShift;  // of the second note, a quarter of the way to the anchor
    } const cases[] = {
        { 0.0f, 0.05 },       // linear: a quarter of 0.2 s
        { 1.0f, 0.0281567 },  // 0.25 ^ sqrt(2) of it
        { -1.0f, 0.0750428 }, // 0.25 ^ (1 / sqrt(2)) of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curvature);
        startAfresh();
        addSegment(1.0, shortNotes);
        const NoteTimingSnapshot before = snapshot();
        bool stretched = false;
        inUndoStep([&] {
            stretched = melody->stretchNotesAroundNote(notes({ 0, 1, 2, 3, 4 }), note(4), c.curvature, 0, 0.2);
        });
        ASSERT_TRUE(stretched);
        // The curved shifts in the table are rounded decimals, so they are compared less strictly
        // than the edges below.
        EXPECT_NEAR(start(1) - 1.25, c.secondShift, 1e-5);
        EXPECT_NEAR(start(4), 2.2, 1e-9);   // the anchor by the whole amount
        EXPECT_NEAR(start(0), 1.0, 1e-6);  // the kept edges
        EXPECT_NEAR(end(4), 2.5, 1e-9);
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

// The first note of the list is refused as anchor, while the last one is accepted, as the
// curvature test shows with note 4 of 0 to 4. A null list or a null anchor must also return false.
TEST_F(TimeStretch, TheAnchorMustLieInsideTheNotes)
{
    addSegment(1.0, kFourNotes);
    SVMelodyNote* stranger = noteSpanning(0.0, 1.0);
    const NoteTimingSnapshot before = snapshot();
    // The cases share one melody and one snapshot, which works only as long as each refusal leaves
    // every note unchanged.
    struct Case {
        const char* name;
        GNList* list;
        SVMelodyNote* anchor;
    } const cases[] = {
        { "the anchor is the first note", notes({ 1, 2, 3 }), note(1) },
        { "the anchor lies after the notes", notes({ 0, 1 }), note(3) },
        { "the anchor lies before them", notes({ 2, 3 }), note(0) },
        { "a note of another melody", GNList::createWithObjects(note(0), stranger), note(1) },
        { "no anchor", notes({ 0, 1, 2 }), nullptr },
        { "no notes", nullptr, note(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(melody->stretchNotesAroundNote(c.list, c.anchor, 0.0f, 0, 0.1));
        EXPECT_EQ(snapshot(), before);
    }
}

// The first note's position is the fixed origin, and only the distance from it is scaled, in whole
// quanta with the remainder dropped. For 12291 after 6144 the distance 6147 halves to 3073, giving
// 9217. An unknown action name changes nothing.
TEST_F(TimeStretch, ScoreActionsScaleTheDistancesFromTheFirstNote)
{
    struct Case {
        const char* action;
        std::vector<int32_t> positions;
        std::vector<int32_t> scaled;
    } const cases[] = {
        { "SVReduceByTwoAction", { 0, 3, 7 }, { 0, 1, 3 } },
        { "SVReduceByThreeAction", { 0, 3, 7 }, { 0, 1, 2 } },
        { "SVStretchByThreeAction", { 0, 3, 7 }, { 0, 9, 21 } },
        { "SVStretchByTwoAction", { 6144, 9216, 12288 }, { 6144, 12288, 18432 } },
        { "SVReduceByTwoAction", { 6144, 9216, 12291 }, { 6144, 7680, 9217 } },
        { "SVNoSuchAction", { 0, 3, 7 }, { 0, 3, 7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        startAfresh();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        for (int32_t i = 0; i < 3; ++i)
            note(i)->setCurrentScorePosition(c.positions[static_cast<size_t>(i)], true);
        // Clears the steps left by the setup, so the undo below cannot reach back to the positions
        // set above.
        manager->removeAllActions();
        const NoteTimingSnapshot before = snapshot();
        inUndoStep([&] { melody->stretchOrReduceNotes(GNString::createWithCString(c.action)); });
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), c.scaled[static_cast<size_t>(i)]) << i;
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

// The starts are 3072 quanta apart, 0.5 s at 120 bpm, and doubling makes that 6144 quanta or 1 s.
// The last note has no follower to set its end, so its own length must double too: 3.0 + 1.0 =
// 4.0.
TEST_F(TimeStretch, StretchingByTwoDoublesTheTimesAndTheLastNote)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    placeNotesOnTheScore();
    melody->stretchOrReduceNotes(GNString::createWithCString("SVStretchByTwoAction"));
    const double starts[] = { 1.0, 2.0, 3.0 };
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(start(i), starts[i], 1e-6) << i;
    EXPECT_NEAR(end(2), 4.0, 1e-6);
    // Halves the already stretched melody. The doubled distances divide without remainder, so the
    // first timing comes back.
    melody->stretchOrReduceNotes(GNString::createWithCString("SVReduceByTwoAction"));
    EXPECT_NEAR(start(1), 1.5, 1e-6);
    EXPECT_NEAR(end(2), 2.5, 1e-6);
}

// In the first case the run 1.0 .. 2.0 grows to 2.2 and the silence shrinks from 0.6 s to 0.4 s.
// In the second the run starts 0.3 s earlier, the silence's entire length, so the tonal note
// before it must give up time as well for the silence to keep any.
TEST_F(TimeStretch, SilencesOfTheSegmentGiveWayToAStretch)
{
    using S = SVMelodyNote;
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        std::vector<int32_t> run;
        bool startEdge;
        double seconds;
        // A negative value marks a start that is not pinned to a number: how the first note and
        // the silence share the loss is left open.
        std::vector<double> starts;
        double lastEnd;
    } const cases[] = {
        { "end later: the silence after the run shrinks, the note after it stays",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6, S::TypeSilence }, { 2.6, 3.0 } }, { 0, 1 }, false, 0.2,
            { 1.0, 1.6, 2.2, 2.6 }, 3.0 },
        { "start earlier: the silence before takes what the first note cannot",
            { { 1.0, 1.5 }, { 1.5, 1.8, S::TypeSilence }, { 1.8, 2.3 }, { 2.3, 2.8 } }, { 2, 3 }, true, -0.3,
            { 1.0, -1.0, 1.5, 2.15 }, 2.8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addSegment(1.0, c.segment);
        const NoteTimingSnapshot before = snapshot();
        bool stretched = false;
        inUndoStep([&] { stretched = melody->stretchNoteTimes(notes(c.run), c.startEdge, 0, c.seconds); });
        ASSERT_TRUE(stretched);
        for (int32_t i = 0; i < 4; ++i) {
            if (c.starts[static_cast<size_t>(i)] >= 0.0)
                EXPECT_NEAR(start(i), c.starts[static_cast<size_t>(i)], 1e-6) << "start of " << i;
            // Each note must end where the next one starts, so a stretch may leave neither gap nor
            // overlap. This also bounds the start left open in the table.
            EXPECT_NEAR(end(i), i < 3 ? start(i + 1) : c.lastEnd, 1e-6) << "end of " << i;
            EXPECT_GT(end(i) - start(i), 0.0) << i;
        }
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}
