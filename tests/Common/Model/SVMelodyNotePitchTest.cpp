/*
 * Checks how a melody note's pitch, in cents, follows from moves, assignments, transpositions and
 * direct setting. The expected values share one sum: pitch is the original centre plus the offset
 * plus the correction, kept between 0 and 13200. Each test builds notes from a source wave that
 * carries the tone scale, acts on the note and reads the parts of that sum back. Assignment is
 * checked apart from it, since it shifts the step a note is shown on through a separate assign
 * correction. Expected values are mostly whole cents, which a float holds exactly, so they are
 * compared with plain equality.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNString.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <cmath>

// The default tone scale is equal temperament in C major: step i sounds at
// 100 x i cents, and the key holds C D E F G A B.

namespace {

class NotePitch : public PoolTest { };

// An unedited note at the centre, with a tonal source wave whose tone scale
// is the given one (the default when null), so that the note's own scale and
// the scale that decides whether its step is in the key are the same.
SVMelodyNote* noteWithCentre(float centre, RKToneScale* scale = nullptr)
{
    // The scale is set on the wave, not on the note. Calls that pass a null scale, as most here
    // do, therefore still see the scale chosen for the test.
    SVSourceWave* wave = sourceWaveWithFrames(1.0, 100.0);
    wave->getDetectParameters()->setNotesHaveTonalMeaning(true);
    wave->setToneScale(scale ? scale : RKToneScale::getDefaultToneScale());
    SVMelodyNote* note = SVMelodyNote::create();
    note->setSourceWave(wave);
    note->_setOrigPitchCenter(centre);
    return note;
}

// The twelve flags stand for the semitones from C upwards, a 1 marking a key step: positions 0, 2,
// 4, 7 and 9. F, at position 5, is a scale step but no key step.
RKToneScale* pentatonicScale()
{
    // C D E G A
    return RKToneScale::createWithNameAndScaleSteps(GNString::createWithCString("Pentatonic"),
        GNString::createWithCString("101010010100"));
}

} // namespace

TEST_F(NotePitch, MovesByCentsStayWithinTheRangeAndReportAChange)
{
    // Modes 1 and 2 keep the requested cents in the offset and put the snap in the correction:
    // 6020 + 160 = 6180, and 20 more reach 6200. Mode 2 skips steps outside the key, so 6020 + 120
    // = 6140 goes to D at 6200 with a correction of 60, although C sharp at 6100 is nearer. Mode 0
    // leaves no correction behind.
    struct Case {
        const char* name;
        float centre;
        float correction;
        float cents;
        int32_t mode;
        float pitch;
        // At the limits the offset holds what was really moved, not what was asked: from 13000, a
        // move of 500 stores 200.
        float offset;
        float newCorrection;
        // Tells whether the sounding pitch changed, not whether the stored parts did. From 6000, a
        // move of 10 in mode 1 leaves offset 10 and correction -10, which cancel out, so the
        // result is false.
        bool changed;
    } const cases[] = {
        { "free, up to the top", 13000.0f, 0.0f, 500.0f, 0, 13200.0f, 200.0f, 0.0f, true },
        { "free, down to the bottom", 300.0f, 0.0f, -20000.0f, 0, 0.0f, -300.0f, 0.0f, true },
        { "free: the correction folds into the offset", 6000.0f, 30.0f, 0.0f, 0, 6030.0f, 30.0f, 0.0f, false },
        { "nearest step: exactly on it", 6020.0f, 0.0f, 160.0f, 1, 6200.0f, 160.0f, 20.0f, true },
        { "nearest key step skips C sharp", 6020.0f, 0.0f, 120.0f, 2, 6200.0f, 120.0f, 60.0f, true },
        { "nearest step: too little to leave it", 6000.0f, 0.0f, 10.0f, 1, 6000.0f, 10.0f, -10.0f, false },
        { "whole steps: five of them", 6100.0f, 0.0f, 500.0f, 3, 6600.0f, 500.0f, 0.0f, true },
        { "whole steps down, 20 cents left over", 6100.0f, 0.0f, -320.0f, 3, 5800.0f, -320.0f, 20.0f, true },
        { "whole key steps: E up three semitones to G", 6400.0f, 0.0f, 300.0f, 4, 6700.0f, 300.0f, 0.0f, true },
        { "whole steps up to the top", 13000.0f, 0.0f, 500.0f, 3, 13200.0f, 200.0f, 0.0f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteWithCentre(c.centre);
        note->_setPitchCorrection(c.correction);
        EXPECT_EQ(note->movePitchBy(c.cents, c.mode, false, nullptr), c.changed);
        EXPECT_EQ(note->getPitch(), c.pitch);
        EXPECT_EQ(note->getPitchOffset(), c.offset);
        EXPECT_EQ(note->getPitchCorrection(), c.newCorrection);
    }
}

TEST_F(NotePitch, WholeStepMovesKeepTheDeviationFromTheStep)
{
    SVMelodyNote* note = noteWithCentre(6120.0f);
    // Stores the 20 cents between the centre 6120 and step 61 before the move, because the
    // whole-step modes carry the stored value on.
    note->updateCurrentPitchDiffToAssignedPitch(nullptr);
    // Stops the test here if the starting deviation is wrong, as the later check for an unchanged
    // 20 would then prove nothing.
    ASSERT_EQ(note->getCurrentPitchDiffToAssignedPitch(), 20.0f);
    EXPECT_TRUE(note->movePitchBy(200.0f, 3, false, nullptr));
    EXPECT_EQ(note->getPitch(), 6320.0f);
    // The deviation is kept, not measured again, in modes 3 and 4.
    EXPECT_EQ(note->getCurrentPitchDiffToAssignedPitch(), 20.0f);
}

TEST_F(NotePitch, OutsideTheKeyKeyStepsFallBackToScaleSteps)
{
    // F is no step of the pentatonic key; from it the next key step up is G,
    // the next scale step F sharp.
    struct Case {
        const char* name;
        float centre;
        float cents;
        // Matters only when the note starts outside the key. From F, 6500 + 150 = 6650 lands on
        // 6600 by scale steps but on G at 6700 by key steps. E is in the key, so it takes key
        // steps even with the flag set.
        bool fallBack;
        float pitch;
    } const cases[] = {
        { "outside the key, falling back: scale steps", 6500.0f, 150.0f, true, 6600.0f },
        { "outside the key, not falling back: key steps", 6500.0f, 150.0f, false, 6700.0f },
        { "in the key, falling back: key steps", 6400.0f, 250.0f, true, 6700.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteWithCentre(c.centre, pentatonicScale());
        EXPECT_TRUE(note->movePitchBy(c.cents, 4, c.fallBack, nullptr));
        EXPECT_EQ(note->getPitch(), c.pitch);
    }
}

TEST_F(NotePitch, MovesRetuneTheTimeHandle)
{
    SVMelodyNote* note = noteWithCentre(6000.0f);
    EXPECT_TRUE(note->movePitchBy(1200.0f, 0, false, nullptr));
    // 1200 cents are an octave, a frequency ratio of 2. The tolerance leaves room for rounding
    // when cents are turned into a ratio.
    EXPECT_NEAR(note->getTimeHandle()->getTempoCompensation(), 2.0, 2e-6);

    // The melody's pitch ratio joins in; a segment that plays plainly takes
    // nothing of it (its attack blend is 0).
    SVMelody* melody = SVMelody::create();
    melody->_setPitchRatio(1.5f);
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(2.0, 100.0), 0.0, 2.0, { { 0.0, 1.0 } });
    SVMelodyNote* inSegment = noteAt(segment->getNotes(), 0);
    melody->_insertMelodyNoteAtIndex(inSegment, 0);
    // The handle is refreshed by an explicit call after the melody's ratio or the play algorithm
    // has been changed, so that the value read next reflects them.
    inSegment->updateTimeHandleTempoCompensation();
    EXPECT_EQ(inSegment->getTimeHandle()->getTempoCompensation(), 1.0);
    segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    // With melodic playing the wanted compensation and the melody's ratio multiply: 2.0 x 1.5 =
    // 3.0.
    inSegment->_setWantedTempoCompensation(2.0);
    inSegment->updateTimeHandleTempoCompensation();
    EXPECT_DOUBLE_EQ(inSegment->getTimeHandle()->getTempoCompensation(), 3.0);
}

TEST_F(NotePitch, AssigningAStepPullsTheCentreOverTheBoundary)
{
    struct Case {
        const char* name;
        int32_t index;
        // The correction moves the centre just far enough to be nearest to the chosen step. For
        // step 59 the midpoint is 5950, the goal 5940, and 5940 - 6030 = -90. For step 61 the goal
        // is 6060, hence 30. A centre already nearest to its step needs none.
        float correction;
        int32_t shownIndex;
    } const cases[] = {
        // Z + A lies 10 cents beyond the midpoint between the two steps.
        { "the step below", 59, -90.0f, 59 },
        { "the step above", 61, 30.0f, 61 },
        { "its own step", 60, 0.0f, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteWithCentre(6030.0f);
        note->assignToScaleStep(nullptr, c.index, true);
        EXPECT_EQ(note->getAssignCorrection(), c.correction);
        EXPECT_TRUE(note->isNoteAssignedManually());
        EXPECT_EQ(note->getScaleStepIndex(0, nullptr), c.shownIndex);
        // The deviation is measured from the uncorrected centre: for step 59 it is 6030 - 5900 =
        // 130, not the 40 left after the pull.
        EXPECT_EQ(note->getCurrentPitchDiffToAssignedPitch(), 6030.0f - 100.0f * c.shownIndex);
    }
}

TEST_F(NotePitch, TheNearestKeyStepIsAssignedWithinTheThreshold)
{
    // 6130 cents: the nearest step is C sharp (outside C major), the nearest
    // key step D; their midpoint lies 20 cents above the centre.
    struct Case {
        // The distance in cents by which the centre may miss the midpoint and still be drawn to
        // the key step. The miss is 20, so 25 reaches D with a correction of 20 + 10 = 30, while
        // 15 leaves the note on C sharp, outside the key.
        float threshold;
        int32_t shownIndex;
        float correction;
    } const cases[] = {
        { 25.0f, 62, 30.0f },
        { 15.0f, 61, 0.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        SVMelodyNote* note = noteWithCentre(6130.0f);
        note->assignToNearestScaleStep(nullptr, nullptr, false, c.threshold);
        EXPECT_EQ(note->getAssignCorrection(), c.correction);
        EXPECT_FALSE(note->isNoteAssignedManually());
        EXPECT_EQ(note->getScaleStepIndex(0, nullptr), c.shownIndex);
        EXPECT_EQ(note->isAssignedStepInKey(), c.shownIndex == 62);
    }

    // A manual assignment keeps its step, carried over to the target scale.
    SVMelodyNote* manual = noteWithCentre(6030.0f);
    manual->assignToScaleStep(nullptr, 59, true);
    // The wide threshold of 100 would allow a new choice, yet the manual flag holds the note on
    // step 59.
    manual->assignToNearestScaleStep(nullptr, nullptr, false, 100.0f);
    EXPECT_EQ(manual->getAssignCorrection(), -90.0f);
    manual->assignToNearestScaleStep(nullptr, RKToneScale::getDefaultToneScale(), false, 100.0f);
    EXPECT_EQ(manual->getScaleStepIndex(0, nullptr), 59);
    EXPECT_TRUE(manual->isNoteAssignedManually());
}

TEST_F(NotePitch, ScaleFitWeights)
{
    struct Case {
        const char* name;
        float centre;
        float assign;
        int32_t type;
        bool manual;
        // The values fit 1 - distance / 50, never below 0, with the distance taken from the
        // uncorrected centre to the assigned step. An assign correction of 90 shows a centre of
        // 6000 on step 61, 100 cents away, so the weight is 0. Manual assignment gives 1 whatever
        // the distance; silence and noise give 0.
        float weight;
    } const cases[] = {
        { "on its step", 6000.0f, 0.0f, 0, false, 1.0f },
        { "25 cents off", 6025.0f, 0.0f, 0, false, 0.5f },
        { "assigned a step away", 6000.0f, 90.0f, 0, false, 0.0f },
        { "assigned by hand", 6025.0f, 0.0f, 0, true, 1.0f },
        { "silent", 6000.0f, 0.0f, SVMelodyNote::TypeSilence, false, 0.0f },
        { "noise", 6000.0f, 0.0f, SVMelodyNote::TypeNoise, false, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteWithCentre(c.centre);
        note->_setAssignCorrection(c.assign);
        note->_setNoteType(c.type);
        note->_setNoteAssignedManually(c.manual);
        EXPECT_EQ(note->getScaleFitWeight(nullptr), c.weight);
    }
}

TEST_F(NotePitch, TranspositionsBySteps)
{
    struct Case {
        const char* name;
        float centre;
        int32_t steps;
        int32_t mode;
        // Mode 0 moves by 100 cents a step and then snaps: 6030 + 200 = 6230 becomes 6200. Mode 3
        // does not snap, so 6020 becomes 6320.
        float pitch;
    } const cases[] = {
        { "free: the step nearest to two semitones up", 6030.0f, 2, 0, 6200.0f },
        { "key: the key step above", 6000.0f, 1, 2, 6200.0f },
        { "key: the key step below", 6000.0f, -1, 2, 5900.0f },
        { "scale steps keep the deviation", 6020.0f, 3, 3, 6320.0f },
        { "key steps: E up to F", 6400.0f, 1, 4, 6500.0f },
        { "key steps: F up to G", 6500.0f, 1, 4, 6700.0f },
        { "key steps: G down to F", 6700.0f, -1, 4, 6500.0f },
        { "beyond the top", 13100.0f, 3, 0, 13200.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVMelodyNote* note = noteWithCentre(c.centre);
        note->updateCurrentPitchDiffToAssignedPitch(nullptr);
        note->transposeBySteps(c.steps, c.mode, false, nullptr);
        EXPECT_EQ(note->getPitch(), c.pitch);
        // Unlike a move by cents in modes 1 and 2, a transposition puts the snap into the offset
        // and leaves no correction.
        EXPECT_EQ(note->getPitchCorrection(), 0.0f);
    }

    // No steps change nothing, not even the correction.
    SVMelodyNote* note = noteWithCentre(6000.0f);
    note->_setPitchCorrection(30.0f);
    // Zero steps differ from a move by zero cents, which would fold the correction of 30 into the
    // offset.
    note->transposeBySteps(0, 0, false, nullptr);
    EXPECT_EQ(note->getPitchCorrection(), 30.0f);
    EXPECT_EQ(note->getPitchOffset(), 0.0f);

    // Outside the pentatonic key, falling back: key modes take scale steps.
    SVMelodyNote* outside = noteWithCentre(6500.0f, pentatonicScale());
    outside->transposeBySteps(1, 4, true, nullptr);
    EXPECT_EQ(outside->getPitch(), 6600.0f);
}

TEST_F(NotePitch, SettingAPitchClampsAndClearsTheCorrection)
{
    struct Case {
        float target;
        float pitch;
    } const cases[] = { { 7050.0f, 7050.0f }, { -50.0f, 0.0f }, { 20000.0f, 13200.0f } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        SVMelodyNote* note = noteWithCentre(6000.0f);
        note->_setPitchCorrection(40.0f);
        // The target is not snapped to a step, as 7050 shows, and the old correction of 40 must
        // not be added to it. The offset is reckoned from the centre after clamping: a target of
        // 20000 gives 13200 - 6000 = 7200.
        note->setPitchTo(c.target, true, nullptr);
        EXPECT_EQ(note->getPitch(), c.pitch);
        EXPECT_EQ(note->getPitchCorrection(), 0.0f);
        EXPECT_EQ(note->getPitchOffset(), c.pitch - 6000.0f);
    }
}
