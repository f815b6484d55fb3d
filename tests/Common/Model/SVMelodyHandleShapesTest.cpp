// The time-handle shape edits: attack and decay drags, speed angles set,
// scattered and reset; a drag changes no play data until it ends while the
// transport stands.
#include "Common/Model/SVData.h"
#include "Common/Model/SVRandomGenerator.h"

#include "GNAudio/GNAudioTimeManager.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <cmath>
#include <numbers>

namespace {

using HandleShapes = TimedMelodyTest;

// The angle of a handle before an edit and after a reset. The amounts given to the scattering and
// to setSpeedAngleOfNotes are shares of it: 0.2 turns a neutral handle to 1.2 times this angle.
constexpr double kQuarterPi = std::numbers::pi / 4.0;

double speedAngle(SVMelodyNote* note)
{
    return note->getTimeHandle()->getManualEditedSpeedAngle();
}

} // namespace

// With an amount of 0.3 a turn must measure between 0.15 and 0.3 of pi/4, in either direction for
// handles near neutral. Handles 0.7 away from neutral have one direction left, back towards the
// middle, and that must hold for all four seeds.
TEST_F(HandleShapes, ScatteredAnglesTurnByHalfToAllOfTheAmountAwayFromTheLimits)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 }, { 3.0, 3.5 } });
    struct Start {
        const char* name;
        double deviation;  // from pi/4, in shares of pi/4
        int32_t sign;      // of every turn; 0 either way
    } const starts[] = {
        { "neutral", 0.0, 0 },
        { "neutral too", 0.0, 0 },
        { "near the steep limit: turned back", 0.7, -1 },
        { "near the flat limit: turned back", -0.7, 1 },
        { "slightly steep", 0.3, 0 },
    };
    int32_t up = 0;
    int32_t down = 0;
    for (uint32_t seed : { 3u, 17u, 2024u, 65535u }) {
        SCOPED_TRACE(seed);
        // The angles are set anew for each seed; otherwise the turns of earlier rounds would add
        // up and the start values below would no longer fit.
        for (int32_t i = 0; i < 5; ++i)
            note(i)->getTimeHandle()->_setManualEditedSpeedAngle(kQuarterPi * (1.0 + starts[i].deviation));
        // A fixed seed makes the scattering repeatable, so a failure comes back with the same
        // turns.
        SVRandomGenerator::seed(seed);
        melody->randomizeSpeedAngles(notes({ 0, 1, 2, 3, 4 }), 0.3f);
        for (int32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(starts[i].name);
            // Gives the turn as a signed share of pi/4: from 1.3 to 1.1 times pi/4 is -0.2, which
            // is in range. The small tolerance below is needed because the amount is passed as a
            // float, and 0.3f is slightly more than 0.3.
            const double turn = (speedAngle(note(i)) - kQuarterPi * (1.0 + starts[i].deviation)) / kQuarterPi;
            EXPECT_GE(std::fabs(turn), 0.15 - 1e-6);
            EXPECT_LE(std::fabs(turn), 0.3 + 1e-6);
            if (starts[i].sign != 0)
                EXPECT_EQ(turn > 0.0 ? 1 : -1, starts[i].sign);
            (turn > 0.0 ? up : down) += 1;
        }
    }
    // Of the twenty turns, four must go up and four down whatever the seed, from the two handles
    // near the limits. More than four each way therefore proves that the free handles turned in
    // both directions too.
    EXPECT_GT(up, 4);
    EXPECT_GT(down, 4);
}

// The second case builds on the first, without a fresh melody. Decaying note 0 turns the angle of
// note 1 by 0.1 and leaves its own angle alone; decaying note 1, which has no successor, moves the
// end arm of its curve and no angle at all.
TEST_F(HandleShapes, TheDecayOfANoteWithASuccessorIsTheSuccessorsIncomingArm)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    RKBezierSegment* firstCurve = note(0)->getTimeHandle()->getBezierSegment();
    RKBezierSegment* lastCurve = note(1)->getTimeHandle()->getBezierSegment();
    const RKBezierPoint firstEndArm = firstCurve->getEndControlPoint();
    const RKBezierPoint lastEndArm = lastCurve->getEndControlPoint();
    struct Case {
        const char* name;
        int32_t decayed;
        double firstAngle;
        double secondAngle;
        bool firstArrivalMoves;  // the end arm of the first note's curve
        bool lastArrivalMoves;   // the end arm of the last note's curve
    } const cases[] = {
        { "with a successor: the successor's incoming arm", 0, kQuarterPi, kQuarterPi + 0.1, true, false },
        { "the last note of the segment: its own end arm", 1, kQuarterPi, kQuarterPi + 0.1, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inUndoStep([&] { EXPECT_TRUE(melody->changeDecayOfNote(note(c.decayed), 1.0, 0.1)); });
        EXPECT_NEAR(speedAngle(note(0)), c.firstAngle, 1e-12);
        EXPECT_NEAR(speedAngle(note(1)), c.secondAngle, 1e-12);
        // Both arms are compared with those from before the first case, not with the previous
        // step, so the first curve still counts as moved in the second case.
        EXPECT_EQ(!(firstCurve->getEndControlPoint() == firstEndArm), c.firstArrivalMoves);
        EXPECT_EQ(!(lastCurve->getEndControlPoint() == lastEndArm), c.lastArrivalMoves);
    }
    // Two undos, one for each case. The values must then match exactly, without a tolerance, so an
    // undo has to bring back the stored angle rather than turn the handle back by 0.1.
    manager->undo();
    manager->undo();
    EXPECT_EQ(firstCurve->getEndControlPoint(), firstEndArm);
    EXPECT_EQ(lastCurve->getEndControlPoint(), lastEndArm);
    EXPECT_EQ(speedAngle(note(1)), kQuarterPi);
}

TEST_F(HandleShapes, ADragIsHeardAtOnceOnlyWhilePlayingAndCompletedWhenItEnds)
{
    struct Case {
        const char* name;
        bool playing;
        bool stepInvalidates;    // each drag step the play data
        bool finishInvalidates;  // the end of the drag
    } const cases[] = {
        { "standing: the play data change once, at the end", false, false, true },
        { "playing: each step is heard, the end adds nothing", true, true, false },
    };
    // The transport is shared by the whole process, so the playing case has to stop it again, or
    // later tests would start with it running.
    GNAudioTimeManager* transport = GNAudioTimeManager::getSharedTimeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        SVWaveSegment* segment = addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        select({ 1 });
        if (c.playing) {
            transport->play(GNAudioTimeManager::PlayModeAsynchronous);
            transport->finishStarting();
        }
        ASSERT_EQ(transport->isPlaying(), c.playing);
        // Tells whether play data became invalid since the last call. It ends by updating them, so
        // a second call without an edit in between answers false; the waiting list and the invalid
        // range, whose location is negative when there is none, must agree.
        auto invalidated = [&] {
            const bool waiting = SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment);
            const GNRange invalid = segment->getPlayData(SVWaveSegment::TimeTable)->getInvalidRange();
            EXPECT_EQ(waiting, invalid.location >= 0);
            // Over the dragged note and the note before it, whose curve ends there.
            if (invalid.location >= 0) {
                const GNRange frames = segment->getFrameRangeOfNotes(notes({ 0, 1 }));
                EXPECT_EQ(invalid.location, frames.location);
                EXPECT_EQ(invalid.length, frames.length);
            }
            segment->updatePlayData();
            return waiting;
        };
        // Clears what building the segment left invalid, so the first drag step is judged by
        // itself.
        segment->updatePlayData();
        // Three steps of 0.05 add up to a turn of 0.15, also while standing: the angle follows the
        // drag at once and just the play data wait for its end.
        for (int32_t step = 0; step < 3; ++step) {
            ASSERT_TRUE(melody->changeAttackOfNotesToEdit(true, 1.1, 0.05));
            EXPECT_EQ(invalidated(), c.stepInvalidates) << step;
        }
        EXPECT_NEAR(speedAngle(note(1)), kQuarterPi + 0.15, 1e-9);
        melody->finishTimeHandleEdit();
        EXPECT_EQ(invalidated(), c.finishInvalidates);
        if (c.playing)
            transport->stopPlaying();
    }
    EXPECT_FALSE(transport->isPlaying());
}

// Notes left out of the list keep their angle, as note 1 does. The edits are undone in reverse
// order: the first undo takes back the reset and shows 1.2 times pi/4 again, the second takes back
// the setting.
TEST_F(HandleShapes, SpeedAnglesAreSetAndResetAsOneStepEach)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    select({});
    EXPECT_FALSE(melody->changeAttackOfNotesToEdit(true, 1.0, 0.1));  // nothing to edit

    inUndoStep([&] { melody->setSpeedAngleOfNotes(notes({ 0, 2 }), 0.2); });
    const double expected[] = { kQuarterPi * 1.2, kQuarterPi, kQuarterPi * 1.2 };
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(speedAngle(note(i)), expected[i], 1e-12) << i;

    select({ 0, 1, 2 });
    inUndoStep([&] { melody->resetSpeedAnglesOfNotesToEdit(); });
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(speedAngle(note(i)), kQuarterPi) << i;
    manager->undo();
    EXPECT_NEAR(speedAngle(note(0)), kQuarterPi * 1.2, 1e-12);
    manager->undo();
    EXPECT_EQ(speedAngle(note(0)), kQuarterPi);
}
