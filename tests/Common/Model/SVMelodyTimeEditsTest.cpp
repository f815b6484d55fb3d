// The melody's time edits: runs of notes moved in time and on the score
// against their neighbours, the restore of every note when the time curve
// refuses, the whole melody moved, scattering, resetting to the source
// timing, the time-range notification and the sound-range check; each edit
// one undo step.
#include "Common/Model/SVRandomGenerator.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <cmath>
#include <functional>

namespace {

using TimeEdits = TimedMelodyTest;

constexpr const char* kTimeRangeDidChange = "SVMelodyTimeRangeDidChangeNotification";
constexpr const char* kLockApplied = "SVArrangementSoundRangeLockAppliedNotification";
constexpr const char* kRangeUpdated = "SVArrangementSoundRangeWasUpdatedNotification";
// At 120 bpm in 4/4: a bar is 2 s, a quantum 1/6144 s.
constexpr double kSecondsPerQuantum = 0.5 / 3072.0;

bool contains(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST_F(TimeEdits, RunsMoveAgainstTheNotesOfTheirSegment)
{
    using S = SVMelodyNote;
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        int32_t moved;
        double seconds;
        bool succeeds;
        std::vector<double> starts;  // empty: as before
        std::vector<double> ends;
    } const cases[] = {
        { "later towards a tonal note: the run's last note is shortened",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, 0, 0.2, true, { 1.2, 1.5, 2.0 }, { 1.5, 2.0, 2.5 } },
        { "later towards a silence: the silence gives way",
            { { 1.0, 1.5 }, { 1.5, 2.0, S::TypeSilence }, { 2.0, 2.5 } }, 0, 0.2, true, { 1.2, 1.7, 2.0 },
            { 1.7, 2.0, 2.5 } },
        { "later, the last note of the segment: its end goes along", { { 1.0, 1.5 }, { 1.5, 2.0 } }, 1, 0.2, true,
            { 1.0, 1.7 }, { 1.7, 2.2 } },
        { "earlier against a tonal note with room: it is shortened",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, 1, -0.2, true, { 1.0, 1.3, 2.0 }, { 1.3, 2.0, 2.5 } },
        { "earlier against a tonal note without room: refused, nothing moves",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, 1, -0.6, false, {}, {} },
        { "earlier, the first note of the melody: it is lengthened", { { 1.0, 1.5 }, { 1.5, 2.0 } }, 0, -0.3, true,
            { 0.7, 1.5 }, { 1.5, 2.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addSegment(1.0, c.segment);
        const NoteTimingSnapshot before = snapshot();
        posted();
        bool moved = false;
        inUndoStep([&] { moved = melody->moveNotesInTime(notes({ c.moved }), 0, c.seconds); });
        EXPECT_EQ(moved, c.succeeds);
        if (c.succeeds) {
            for (size_t i = 0; i < c.starts.size(); ++i) {
                EXPECT_NEAR(start(static_cast<int32_t>(i)), c.starts[i], 1e-9) << "start of " << i;
                EXPECT_NEAR(end(static_cast<int32_t>(i)), c.ends[i], 1e-9) << "end of " << i;
            }
        } else {
            EXPECT_EQ(snapshot(), before);
            EXPECT_TRUE(posted().empty());
        }
        // One undo step gives back every value.
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeEdits, ASilenceBeforeTheRunAbsorbsWhatItsFirstNoteCannotTake)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 1.8, SVMelodyNote::TypeSilence }, { 1.8, 2.3 } });
    ASSERT_TRUE(melody->moveNotesInTime(notes({ 2 }), 0, -0.4));
    // The run moved by the whole amount, the silence went before it and the
    // tonal note before the silence was shortened.
    EXPECT_NEAR(start(2), 1.4, 1e-9);
    EXPECT_NEAR(end(2), 1.9, 1e-9);
    EXPECT_NEAR(end(1), 1.4, 1e-9);
    EXPECT_LT(start(1), 1.4);
    EXPECT_LT(end(0), 1.5);
    EXPECT_NEAR(start(0), 1.0, 1e-6);
}

TEST_F(TimeEdits, ANoteOfTheNextSegmentIsNeverOverlapped)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(2.3, { { 5.0, 5.5 } });
    ASSERT_TRUE(melody->moveNotesInTime(notes({ 1 }), 0, 0.5));
    EXPECT_NEAR(start(1), 2.0, 1e-9);
    EXPECT_NEAR(end(1), 2.3, 1e-9);  // stopped at the next segment's note
    EXPECT_NEAR(start(2), 2.3, 1e-9);
}

TEST_F(TimeEdits, TrailingSilencesAreNotMovedAndAnEmptyListIsRefused)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0, SVMelodyNote::TypeSilence } });
    EXPECT_FALSE(melody->moveNotesInTime(notes({ 1 }), 0, 0.1));
    EXPECT_FALSE(melody->moveNotesInTime(GNList::create(), 0, 0.1));
    EXPECT_TRUE(posted().empty());
}

TEST_F(TimeEdits, TheWholeMelodyMovesByBarsOrQuanta)
{
    struct Case {
        int32_t quanta;
        double seconds;
    } const cases[] = {
        { 1, -2.0 },                      // one bar earlier
        { -1, 2.0 },                      // one bar later
        { 2, 2.0 * kSecondsPerQuantum },  // two quanta later
        { -3072, -0.5 },                  // a quarter earlier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quanta);
        startAfresh();
        addSegment(3.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        placeNotesOnTheScore();
        const NoteTimingSnapshot before = snapshot();
        const int32_t position = note(0)->getCurrentScorePositionQuanta();
        posted();
        inUndoStep([&] { melody->moveByQuanta(c.quanta); });
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(start(i), 3.0 + 0.5 * i + c.seconds, 1e-6) << i;
            EXPECT_NEAR(end(i), 3.5 + 0.5 * i + c.seconds, 1e-6) << i;
        }
        EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), position + std::lround(c.seconds / kSecondsPerQuantum));
        EXPECT_TRUE(contains(posted(), kTimeRangeDidChange));
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeEdits, RunsMoveOnTheScore)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    placeNotesOnTheScore();
    const int32_t position = note(1)->getCurrentScorePositionQuanta();
    // An eighth later: the note after it in the segment keeps its start.
    ASSERT_TRUE(melody->moveNotesByQuanta(notes({ 1 }), 1536, 0));
    EXPECT_NEAR(start(1), 1.75, 1e-6);
    EXPECT_NEAR(end(1), 2.0, 1e-6);
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), position + 1536);
    // And back, then an eighth earlier than at first.
    ASSERT_TRUE(melody->moveNotesByQuanta(notes({ 1 }), -3072, 0));
    EXPECT_NEAR(start(1), 1.25, 1e-6);
    EXPECT_NEAR(end(0), 1.25, 1e-6);
    // A second earlier is more than the note before it has: refused, nothing
    // moves and nothing is announced.
    const NoteTimingSnapshot before = snapshot();
    posted();
    EXPECT_FALSE(melody->moveNotesByQuanta(notes({ 1 }), -6144, 0));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(posted().empty());
}

TEST_F(TimeEdits, TinyMovesOfTheMelodyStillAnnounceTheTimeRange)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    arrangement->setSoundRange(0.0, 10.0);
    const NoteTimingSnapshot before = snapshot();
    posted();
    melody->moveByTime(0, 0.000005);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(contains(posted(), kTimeRangeDidChange));
    melody->moveByTime(0, 0.25);
    EXPECT_NEAR(start(0), 1.25, 1e-9);
    EXPECT_NEAR(end(1), 2.25, 1e-9);
    EXPECT_TRUE(contains(posted(), kTimeRangeDidChange));
}

TEST_F(TimeEdits, TheSoundRangeGrowsToTheNotesUnlessLocked)
{
    struct Case {
        bool locked;
        double rangeStart;
        const char* notice;
    } const cases[] = {
        { true, 0.9, kLockApplied },
        { false, 0.6, kRangeUpdated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locked);
        startAfresh();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        arrangement->setSoundRange(0.9, 10.0);
        arrangement->setSoundRangeLock(c.locked);
        manager->removeAllActions();
        posted();
        inUndoStep([&] { ASSERT_TRUE(melody->moveNotesInTime(notes({ 0 }), 0, -0.4)); });
        EXPECT_NEAR(arrangement->getSoundStartTime(), c.rangeStart, 1e-9);
        EXPECT_EQ(arrangement->getSoundEndTime(), 10.0);
        const std::vector<std::string> names = posted();
        EXPECT_TRUE(contains(names, c.notice));
        EXPECT_TRUE(contains(names, kTimeRangeDidChange));
        // The grown range undoes with the move.
        manager->undo();
        EXPECT_EQ(arrangement->getSoundStartTime(), 0.9);
    }
}

TEST_F(TimeEdits, ScatteringMovesEveryStartByHalfToAllOfTheAmount)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    int32_t earlier = 0;
    int32_t later = 0;
    for (uint32_t seed : { 1u, 7u, 1234u, 99999u, 31337u }) {
        SCOPED_TRACE(seed);
        std::vector<double> anchors;
        for (int32_t i = 0; i < 4; ++i)
            anchors.push_back(note(i)->getTimeAnchor());
        SVRandomGenerator::seed(seed);
        inUndoStep([&] { melody->randomizeTimeCourse(notes({ 0, 1, 2, 3 }), 0.01f); });
        std::vector<double> moves;
        for (int32_t i = 0; i < 4; ++i) {
            const double move = note(i)->getTimeAnchor() - anchors[static_cast<size_t>(i)];
            EXPECT_GE(std::fabs(move), 0.005 - 1e-7) << i;
            EXPECT_LE(std::fabs(move), 0.010 + 1e-7) << i;
            (move < 0.0 ? earlier : later) += 1;
            moves.push_back(move);
        }
        // The same seed scatters the same way.
        manager->undo();
        SVRandomGenerator::seed(seed);
        melody->randomizeTimeCourse(notes({ 0, 1, 2, 3 }), 0.01f);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(note(i)->getTimeAnchor() - anchors[static_cast<size_t>(i)], moves[static_cast<size_t>(i)]);
    }
    // Both ways, not every draw to one side.
    EXPECT_GT(earlier, 3);
    EXPECT_GT(later, 3);
}

TEST_F(TimeEdits, AResetToTheSourceTimingNeedsRoomForTheNextNote)
{
    struct Case {
        const char* name;
        double nextEnd;  // where the second note's handle ends
        int32_t result;
        double firstEnd;
    } const cases[] = {
        { "the next note would keep less than 0.3 of its source length", 1.64, 4, 1.2 },
        { "just enough room", 1.66, 0, 1.5 },
        { "plenty of room", 1.95, 0, 1.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        // The first note plays 0.5 s of its source in 0.2 s.
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        note(2)->getTimeHandle()->getBezierSegment()->setLine(c.nextEnd, 2.0, c.nextEnd + 0.5, 2.5);
        note(1)->getTimeHandle()->getBezierSegment()->setLine(1.2, 1.5, c.nextEnd, 2.0);
        note(0)->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, 1.2, 1.5);
        manager->removeAllActions();
        select({ 0 });
        const NoteTimingSnapshot before = snapshot();
        int32_t result = -1;
        inUndoStep([&] { result = melody->resetNotesTimeCurveToOriginal(0); });
        EXPECT_EQ(result, c.result);
        EXPECT_NEAR(end(0), c.firstEnd, 1e-6);
        if (result == 4)
            EXPECT_EQ(snapshot(), before);
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeEdits, AResetKeepingTheLengthSpreadsTheNotesByTheirSource)
{
    // The middle note was squeezed: 1.5 .. 1.6 s plays 0.5 s of its source.
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    note(2)->getTimeHandle()->getBezierSegment()->movePointByDelta(-0.4, 0.0, RKBezierSegment::StartPoint);
    manager->removeAllActions();
    select({ 1, 2 });
    EXPECT_EQ(melody->resetNotesTimeCurveKeepingLength(0), 0);
    // Between the notes around the run, by their source anchors.
    EXPECT_NEAR(start(2), 2.0, 1e-6);
    EXPECT_NEAR(start(1), 1.5, 1e-6);
    EXPECT_NEAR(end(3), 3.0, 1e-6);
}

TEST_F(TimeEdits, ABeatCorrectionMovesTheAnchorInTheSource)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    placeNotesOnTheScore();
    note(1)->_setQuantizeRatio(1.0);
    melody->correctNoteBeat(note(1), 1.6);
    EXPECT_NEAR(note(1)->getTimeAnchorInSourceWave(), 1.6, 1e-9);
    // The quantized note stays on its score position: the new beat plays there.
    EXPECT_NEAR(note(1)->getTimeAnchor(), 1.5, 1e-6);
    // Beyond 0.7 of the note the anchor does not go.
    melody->correctNoteBeat(note(1), 1.9);
    EXPECT_NEAR(note(1)->getTimeAnchorInSourceWave(), 1.6, 1e-9);
}

TEST_F(TimeEdits, SilentNeighboursFollowAScorePositionMove)
{
    struct Variant {
        const char* name;
        std::function<void(SVMelody*, SVMelodyNote*, int32_t, SVTimeTrack*)> move;
        std::function<int32_t(SVMelodyNote*)> position;
    } const variants[] = {
        { "current positions",
            [](SVMelody* m, SVMelodyNote* n, int32_t q, SVTimeTrack*) { m->moveNoteScorePosition(n, q); },
            [](SVMelodyNote* n) { return n->getCurrentScorePositionQuanta(); } },
        { "original positions",
            [](SVMelody* m, SVMelodyNote* n, int32_t q, SVTimeTrack* t) { m->moveNoteOriginalScorePosition(n, q, t); },
            [](SVMelodyNote* n) { return n->getOrigScorePositionQuanta(); } },
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        startAfresh();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0, SVMelodyNote::TypeSilence }, { 2.0, 2.5 }, { 2.5, 3.0 } });
        placeNotesOnTheScore();
        SVTimeTrack* track = arrangement->getTimeTrack();
        // Positions 6144, 9216, 12288, 15360: the silence halfway.
        v.move(melody, note(2), -1024, track);
        EXPECT_EQ(v.position(note(2)), 11264);
        // Still at its share (1/2) of the way from the note before to the moved note.
        EXPECT_EQ(v.position(note(1)), 6144 + (11264 - 6144) / 2);
        // A move past the note after it is refused, and the silence stays too.
        v.move(melody, note(2), 5000, track);
        EXPECT_EQ(v.position(note(2)), 11264);
        EXPECT_EQ(v.position(note(1)), 8704);
        // The first note has no note before it: its silent follower keeps its share.
        v.move(melody, note(0), 1024, track);
        EXPECT_EQ(v.position(note(0)), 7168);
        EXPECT_EQ(v.position(note(1)), 7168 + (11264 - 7168) / 2);
    }
}

TEST_F(TimeEdits, NotesOfOtherSegmentsMakeRoomOrFollow)
{
    struct Case {
        const char* name;
        double firstNoteEnd;  // where the first segment's note ends playing 1.0 .. 1.5 s of its source
        double secondStart;   // where the second segment's note starts
        double seconds;       // the move of the second segment's note
        double firstEndAfter;
        double secondStartAfter;
    } const cases[] = {
        { "earlier: the note before is shortened", 1.5, 1.5, -0.3, 1.2, 1.2 },
        { "earlier with room: the note before stays", 1.5, 2.0, -0.3, 1.5, 1.7 },
        { "later: a compressed note just before follows", 1.3, 1.35, 0.2, 1.5, 1.55 },
        { "later: a compressed note further away stays", 1.3, 1.45, 0.2, 1.3, 1.65 },
        { "later: a note at its source speed stays", 1.5, 1.55, 0.2, 1.5, 1.75 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addSegment(1.0, { { 1.0, 1.5 } });
        note(0)->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, c.firstNoteEnd, 1.5);
        addSegment(c.secondStart, { { 5.0, 5.5 } });
        const NoteTimingSnapshot before = snapshot();
        inUndoStep([&] { ASSERT_TRUE(melody->moveNotesInTime(notes({ 1 }), 0, c.seconds)); });
        EXPECT_NEAR(end(0), c.firstEndAfter, 1e-9);
        EXPECT_NEAR(start(1), c.secondStartAfter, 1e-9);
        EXPECT_NEAR(end(1) - start(1), 0.5, 1e-6);
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeEdits, TheNotesToEditLeaveATrailingSilenceThatLeadsIntoANote)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0, SVMelodyNote::TypeSilence }, { 2.0, 2.5 } });
    placeNotesOnTheScore();
    select({ 0, 1 });
    // The silence is not moved with the note: it gives way to it.
    ASSERT_TRUE(melody->moveNotesToEditInTime(0, 0.2));
    EXPECT_NEAR(start(0), 1.2, 1e-9);
    EXPECT_NEAR(start(1), 1.7, 1e-9);
    EXPECT_NEAR(start(2), 2.0, 1e-9);
    ASSERT_TRUE(melody->moveNotesToEditByQuanta(-1536, 0));
    EXPECT_NEAR(start(0), 0.95, 1e-6);
    EXPECT_NEAR(start(2), 2.0, 1e-9);
}

TEST_F(TimeEdits, ShiftingAllScorePositionsKeepsTheTimes)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    placeNotesOnTheScore();
    const int32_t positions[] = { note(0)->getCurrentScorePositionQuanta(), note(1)->getCurrentScorePositionQuanta() };
    posted();
    inUndoStep([&] { melody->shiftAllNotesByQuanta(12288); });
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), positions[i] + 12288) << i;
    EXPECT_NEAR(start(0), 1.0, 1e-6);
    EXPECT_NEAR(end(1), 2.0, 1e-6);
    EXPECT_TRUE(contains(posted(), kTimeRangeDidChange));
    manager->undo();
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), positions[1]);
}

namespace {

class TimeEditReach : public TimedMelodyTest {
protected:
    // Four segments: the first's last note compressed and 0.05 s before the
    // second; the second's notes edited; the third 0.15 s after the second;
    // the fourth far away. Notes 0-1, 2-4, 5-6 and 7-8.
    void addFourSegments()
    {
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        note(1)->moveNoteEndTimeBy(-0.2);
        addSegment(1.85, { { 5.0, 5.5 }, { 5.5, 6.0 }, { 6.0, 6.5 } });
        addSegment(3.5, { { 8.0, 8.5 }, { 8.5, 9.0 } });
        addSegment(6.0, { { 12.0, 12.5 }, { 12.5, 13.0 } });
    }
};

} // namespace

// A time edit saves, scans and restores only the notes within its reach: the
// wave segments of its notes and of their neighbours. Every note it changes
// must lie there, or its change would go unnoticed and unrestored.
TEST_F(TimeEditReach, AnEditChangesNoNoteBeyondItsReach)
{
    struct Case {
        const char* name;
        std::vector<int32_t> notes;
        std::function<bool(SVMelody*, GNList*)> edit;
        int32_t neighbourChanged;  // a note of another segment the edit changes
    } const cases[] = {
        { "start edge later: the compressed note before follows", { 2, 3 },
            [](SVMelody* m, GNList* n) { return m->stretchNoteTimes(n, true, 0, 0.1); }, 1 },
        { "start edge earlier: the note before is shortened", { 2, 3 },
            [](SVMelody* m, GNList* n) { return m->stretchNoteTimes(n, true, 0, -0.1); }, 1 },
        { "end edge later at the segment's end: the next segment's note gives way", { 3, 4 },
            [](SVMelody* m, GNList* n) { return m->stretchNoteTimes(n, false, 0, 0.3); }, 5 },
        { "moved later: the compressed note before follows", { 2, 3 },
            [](SVMelody* m, GNList* n) { return m->moveNotesInTime(n, 0, 0.1); }, 1 },
        { "moved earlier: the note before is shortened", { 2, 3 },
            [](SVMelody* m, GNList* n) { return m->moveNotesInTime(n, 0, -0.1); }, 1 },
        { "moved later at the segment's end: its end stops at the next segment", { 3, 4 },
            [](SVMelody* m, GNList* n) { return m->moveNotesInTime(n, 0, 0.3); }, -1 },
        { "around an anchor", { 2, 3, 4 },
            [](SVMelody* m, GNList* n) {
                return m->stretchNotesAroundNote(n, static_cast<SVMelodyNote*>(n->getObjectAtIndex(1)), 0.0f, 0, 0.1);
            },
            -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addFourSegments();
        const NoteTimingSnapshot before = snapshot();
        GNList* reach = melody->getNotesInReachOfTimeEdit(notes(c.notes));
        std::vector<std::vector<double>> pointsBefore;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            pointsBefore.push_back(handlePoints(i));
        // Every note's values from before the edit, to find all it changed.
        melody->saveEditStartValuesOfAllNotes();
        bool done = false;
        inUndoStep([&] { done = c.edit(melody, notes(c.notes)); });
        ASSERT_TRUE(done);
        GNList* changed = melody->collectNotesChangedSinceEditStart();
        EXPECT_GT(changed->getCount(), 0);
        for (int32_t i = 0; i < changed->getCount(); ++i)
            EXPECT_TRUE(reach->containsObjectIdenticalTo(changed->getObjectAtIndex(i)))
                << "note " << melody->getNotes()->getIndexOfObjectIdenticalTo(changed->getObjectAtIndex(i));
        if (c.neighbourChanged >= 0)
            EXPECT_TRUE(changed->containsObjectIdenticalTo(note(c.neighbourChanged)));
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            if (!reach->containsObjectIdenticalTo(note(i)))
                EXPECT_EQ(handlePoints(i), pointsBefore[static_cast<size_t>(i)]) << "note " << i;
        manager->undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TimeEditReach, TheReachOfAnEditIsTheSegmentsOfItsNotesAndTheirNeighbours)
{
    struct Case {
        const char* name;
        std::vector<int32_t> notes;
        int32_t first;
        int32_t last;
    } const cases[] = {
        { "a run inside a segment: two notes on either side reach both neighbours", { 2, 3 }, 0, 6 },
        { "a run at the segment's end", { 3, 4 }, 0, 6 },
        { "one note inside the first segment", { 0 }, 0, 4 },
        { "two runs", { 0, 7 }, 0, 8 },
        { "the last segment", { 8 }, 5, 8 },
    };
    addFourSegments();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNList* reach = melody->getNotesInReachOfTimeEdit(notes(c.notes));
        ASSERT_EQ(reach->getCount(), c.last - c.first + 1);
        for (int32_t i = c.first; i <= c.last; ++i)
            EXPECT_EQ(reach->getObjectAtIndex(i - c.first), note(i)) << "note " << i;
    }
    EXPECT_EQ(melody->getNotesInReachOfTimeEdit(GNList::create())->getCount(), 0);
}

TEST_F(TimeEditReach, ARefusedEditRestoresItsReachAndInvalidatesEveryNote)
{
    addFourSegments();
    const NoteTimingSnapshot before = snapshot();
    SVWaveSegment::updateWaitingSegments();
    posted();
    // The tonal note before cannot give 0.7 s of its 0.5 s.
    EXPECT_FALSE(melody->stretchNoteTimes(notes({ 3, 4 }), true, 0, -0.7));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(posted().empty());
    // As restoring every note: each segment's play data waits, also the
    // segments beyond the edit's reach.
    GNList* waiting = SVWaveSegment::getSegmentsWaitingForUpdate();
    for (int32_t i = 0; i < melody->getAllWaveSegments()->getCount(); ++i)
        EXPECT_TRUE(waiting->containsObjectIdenticalTo(melody->getAllWaveSegments()->getObjectAtIndex(i)))
            << "segment " << i;
}
