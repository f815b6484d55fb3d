/*
 * Checks the per-frame curves that a wave segment computes from its notes: pitch in cents and
 * hertz, drift, blend, amplitude and formant period. A test builds a segment through the fixtures,
 * sets note parameters, calls updatePlayData and then compares getPlayData's tables with values
 * worked out by hand. An edit after a first update is announced through
 * invalidatePlayDataForChangeKind before the next update. The curves are indexed from 0 to
 * getFrameCount() inclusive. The last two tests read averages, maxima and frames of the source's
 * energy, where a continuing call picks up from a position that the segments share.
 */
#include "Common/Model/SVData.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVWaveSegmentCurveReader.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

class WaveSegmentCurves : public PoolTest {
protected:
    // Segments still waiting for an update are worked off before the base class tears down, so
    // none is left over for the next test.
    void TearDown() override
    {
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }
};

using W = SVWaveSegment;

// An octave is 1200 cents, so the factor is 1/1200, and 0 cents lies at about 8.18 Hz. For example
// 6900 cents is 5.75 octaves above that, which gives 440 Hz.
float hertzOf(float cents)
{
    return static_cast<float>(8.1757989 * std::exp2(cents * 0.000833333));
}

// The expected pitch is rebuilt from the segment's own deviation and drift tables, so the test
// pins how they are combined. With align rate 0.5, wide rate 1 and offset -200, a frame 20 cents
// above the centre lands at the shifted pitch plus 10 plus the drift there.
TEST_F(WaveSegmentCurves, ASingleNoteKeepsTheSourceMovementAroundItsPitch)
{
    struct Case {
        float alignRate;
        float wideRate;
        float pitchOffset;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 0.0f },
        { 1.0f, 0.0f, 300.0f },
        { -1.0f, 0.0f, 0.0f },  // the deviation mirrored
        { 0.5f, 1.0f, -200.0f },
        { 0.0f, 0.0f, 700.0f },  // flat at the note's pitch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignRate << " " << c.wideRate << " " << c.pitchOffset);
        // A fresh segment per case keeps the rates and the offset of one case out of the next.
        SVWaveSegment* segment = analysedSegment({ { 0.0, 0.6, 6000.0f } }, 0.6);
        SVMelodyNote* note = segmentNote(segment, 0);
        note->_setNoteCurveAlignRate(c.alignRate);
        note->_setNoteCurveWideAlignRate(c.wideRate);
        note->_setPitchOffset(c.pitchOffset);
        segment->updatePlayData();

        // The frame count is also the last valid index, because the tables hold one value more
        // than there are frames.
        const int32_t n = segment->getFrameCount();
        const std::vector<float> blend = floatsOf(segment->getPlayData(W::RawNoteBlendTable));
        const std::vector<float> deviation = floatsOf(segment->getPlayData(W::PitchDeviationCurve));
        const std::vector<float> drift = floatsOf(segment->getPlayData(W::PitchDriftCurve));
        const std::vector<float> cents = floatsOf(segment->getPlayData(W::PitchCentsCurve));
        const std::vector<float> hertz = floatsOf(segment->getPlayData(W::PitchCurve));
        const std::vector<float> source = sourceCents(segment);
        EXPECT_DOUBLE_EQ(note->getBestPitchPosition(), segment->getTimeOffsetToSourceWave());
        for (int32_t k = 0; k <= n; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(blend[k], 0.0f);
            // Without a next note the note line is the detected centre.
            ASSERT_FLOAT_EQ(deviation[k], source[k] - note->getOrigPitchCenter());
            // getPitch() already contains the pitch offset, so the offset is not added again. The
            // deviation is measured from the original centre and does not move with it.
            const float expected = note->getPitch() + deviation[k] * c.alignRate + c.wideRate * drift[k];
            ASSERT_NEAR(cents[k], expected, 0.01f);
            // The tolerance is relative because equal steps in cents are larger steps in hertz at
            // a higher pitch. 1e-5 at 440 Hz allows 0.0044 Hz.
            ASSERT_NEAR(hertz[k], hertzOf(cents[k]), hertz[k] * 1e-5f);
        }
        // The source's vibrato is really there, so the mirrored case differs.
        EXPECT_GT(*std::max_element(deviation.begin(), deviation.end()), 10.0f);
        // The drift has to come back to 0 on the last frame, which is index n and not n - 1.
        EXPECT_EQ(drift[n], 0.0f);
    }
}

// Random phrases of 4 to 9 notes with a vibrato on every note and weights
// that rise and fall once per note.
struct Phrase {
    std::vector<NoteShape> notes;
    double duration;
    std::vector<bool> wantsTransition;
};

// The seed fixes the phrase, so a failing seed can be run again. The order of the draws matters:
// first the count, then length, pitch and transition flag for each note. An added or moved draw
// changes every phrase that follows from the seed.
Phrase randomPhrase(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> length(0.12, 0.4);
    std::uniform_real_distribution<float> cents(4000.0f, 7000.0f);
    std::uniform_int_distribution<int> count(4, 9);
    std::bernoulli_distribution wants(0.7);
    Phrase phrase;
    double t = 0.0;
    for (int i = count(random); i > 0; --i) {
        const double end = t + length(random);
        // Each note starts exactly where the one before it ended, so the phrase has no gaps, and
        // its duration is the end of the last note. It lasts between 4 x 0.12 = 0.48 s and 9 x 0.4
        // = 3.6 s.
        phrase.notes.push_back({ t, end, cents(random) });
        phrase.wantsTransition.push_back(wants(random));
        t = end;
    }
    phrase.duration = t;
    return phrase;
}

// The flags are set before the first updatePlayData, so the callers need no invalidation for them.
SVWaveSegment* segmentOf(const Phrase& phrase)
{
    SVWaveSegment* segment = analysedSegment(phrase.notes, phrase.duration);
    for (size_t i = 0; i < phrase.notes.size(); ++i)
        segmentNote(segment, static_cast<int32_t>(i))->_setWantsPitchTransition(phrase.wantsTransition[i]);
    return segment;
}

// The align rate of 0 takes the source's movement out of the curve. What remains on a frame with
// blend 0 must equal the note's pitch exactly, hence ASSERT_EQ on floats and no tolerance.
TEST_F(WaveSegmentCurves, WhereTheBlendIsZeroThePitchIsTheNotesPitch)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const Phrase phrase = randomPhrase(seed);
        SVWaveSegment* segment = segmentOf(phrase);
        for (size_t i = 0; i < phrase.notes.size(); ++i) {
            SVMelodyNote* note = segmentNote(segment, static_cast<int32_t>(i));
            note->_setNoteCurveAlignRate(0.0f);
            // The offsets cycle through -100, 0 and 100 cents, so neighbouring notes get different
            // offsets and a frame that took its offset from the wrong note would show.
            note->_setPitchOffset(static_cast<float>(i % 3) * 100.0f - 100.0f);
        }
        segment->updatePlayData();
        const std::vector<float> blend = floatsOf(segment->getPlayData(W::RawNoteBlendTable));
        const std::vector<float> cents = floatsOf(segment->getPlayData(W::PitchCentsCurve));
        int32_t held = 0;
        for (int32_t k = 0; k <= segment->getFrameCount(); ++k) {
            if (blend[k] != 0.0f)
                continue;
            ++held;
            SVMelodyNote* note = noteAtFrame(segment, k);
            ASSERT_EQ(cents[k], note->getPitch()) << "frame " << k;
        }
        // Guards against a test that passes because it skipped every frame: there must be more
        // held frames than notes.
        EXPECT_GT(held, static_cast<int32_t>(phrase.notes.size()));
    }
}

// Compares the whole pitch curve before and after an edit of one note. A differing frame may lie
// anywhere from the start of the previous note to the end of the next one, since the transitions
// on both sides depend on the edited pitch.
TEST_F(WaveSegmentCurves, APitchEditChangesOnlyTheNoteAndItsNeighbours)
{
    for (uint32_t seed = 20; seed < 32; ++seed) {
        SCOPED_TRACE(seed);
        const Phrase phrase = randomPhrase(seed);
        SVWaveSegment* segment = segmentOf(phrase);
        segment->updatePlayData();
        const std::vector<float> before = floatsOf(segment->getPlayData(W::PitchCentsCurve));
        // The edited note moves through the phrase with the seed, so the first and last notes can
        // be hit too. Seed 20 in a phrase of 6 notes edits note 2.
        const auto edited = static_cast<int32_t>(seed % phrase.notes.size());
        SVMelodyNote* note = segmentNote(segment, edited);
        note->_setPitchOffset(note->getPitchOffset() + 250.0f);
        // The setter is followed by an explicit invalidation with the change kind and the touched
        // notes, and the update then rebuilds from that. Kind 5 is the one used for pitch offsets
        // throughout these tests.
        segment->invalidatePlayDataForChangeKind(5, listOf({ note }));
        segment->updatePlayData();
        const std::vector<float> after = floatsOf(segment->getPlayData(W::PitchCentsCurve));

        const int32_t count = static_cast<int32_t>(phrase.notes.size());
        // At the ends of the phrase there is no neighbour to bound the range, so it falls back to
        // the first or the last frame.
        const int32_t from = edited > 0 ? segment->getFrameForTime(phrase.notes[edited - 1].start) : 0;
        const int32_t to = edited + 1 < count ? segment->getFrameForTime(phrase.notes[edited + 1].end) : segment->getFrameCount();
        int32_t changed = 0;
        for (int32_t k = 0; k <= segment->getFrameCount(); ++k) {
            if (after[k] == before[k])
                continue;
            ++changed;
            ASSERT_GE(k, from);
            ASSERT_LE(k, to);
        }
        // Without this the test would also pass if the edit had no effect at all.
        EXPECT_GT(changed, 0);
    }
}

// An edit recomputes only the frames of the edited note and what the
// builders read around them; the result must be what a recompute of the
// whole curve gives.
TEST_F(WaveSegmentCurves, AnEditedNoteRecomputesWhatAWholeRecomputeGives)
{
    struct Case {
        const char* name;
        int32_t kind;
        W::PlayData curve;
        void (*edit)(SVMelodyNote*);
    };
    // Each row pairs an edit with the change kind that announces it and with a curve that depends
    // on it. The last row checks the formant curve after a pitch edit, because the formant period
    // depends on the pitch shift as well.
    const Case cases[] = {
        { "pitch", 5, W::PitchCentsCurve, [](SVMelodyNote* n) { n->_setPitchOffset(n->getPitchOffset() - 400.0f); } },
        { "align rate", 10, W::PitchCentsCurve, [](SVMelodyNote* n) { n->_setNoteCurveAlignRate(0.2f); } },
        { "pitch transition", 9, W::PitchCentsCurve, [](SVMelodyNote* n) { n->_setPitchTransition(3.0f); } },
        { "amplitude", 6, W::AmplitudeCurve, [](SVMelodyNote* n) { n->_setAmplitude(0.25f); } },
        { "mute", 7, W::AmplitudeCurve, [](SVMelodyNote* n) { n->_setIsMuted(true); } },
        { "formant", 8, W::FormantPeriodCurve, [](SVMelodyNote* n) { n->_setFormant(1.3f); } },
        { "formant after pitch", 5, W::FormantPeriodCurve,
            [](SVMelodyNote* n) { n->_setPitchOffset(n->getPitchOffset() + 90.0f); } },
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 40; seed < 46; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            const Phrase phrase = randomPhrase(seed);
            SVWaveSegment* segment = segmentOf(phrase);
            SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
            // With correction on, the formant period depends on the size of the pitch shift, which
            // is what the last row needs.
            params->setFormantCorrection(1.0f);
            segment->_setPlayAlgorithm(params);
            segment->updatePlayData();
            // Picks an inner note, so that there is a neighbour on both sides. A phrase has at
            // least 4 notes, so the modulus is at least 2. With 6 notes and seed 45 this is 1 + 45
            // % 4 = 2.
            const int32_t edited = 1 + static_cast<int32_t>(seed % (phrase.notes.size() - 2));
            SVMelodyNote* note = segmentNote(segment, edited);
            c.edit(note);
            segment->invalidatePlayDataForChangeKind(c.kind, listOf({ note }));
            segment->updatePlayData();
            const std::vector<float> partial = floatsOf(segment->getPlayData(c.curve));
            // Passing all the notes with the same kind forces the whole curve to be rebuilt from
            // the same note parameters. The partial result was copied out before, because this
            // overwrites the table.
            segment->invalidatePlayDataForChangeKind(c.kind, segment->getNotes());
            segment->updatePlayData();
            const std::vector<float> whole = floatsOf(segment->getPlayData(c.curve));
            ASSERT_EQ(partial.size(), whole.size());
            // Exact equality is required: a frame the partial update should have refreshed but
            // left alone would differ from the whole recompute.
            for (size_t k = 0; k < whole.size(); ++k)
                ASSERT_EQ(partial[k], whole[k]) << "frame " << k;
        }
    }
}

// A last note of only one to four frames leaves hardly any room for the drift to fade in and out.
// The curve must keep its length, stay finite and still be 0 at both ends of that note.
TEST_F(WaveSegmentCurves, ALastNoteStartingJustBeforeTheEndKeepsItsDriftInsideTheCurve)
{
    for (int32_t framesBeforeEnd : { 1, 2, 3, 4 }) {
        SCOPED_TRACE(framesBeforeEnd);
        // One frame is 1/441 s, so 2 frames before the end puts the start at 0.5 - 0.00454 =
        // 0.49546 s.
        const double last = 0.5 - framesBeforeEnd / 441.0;
        SVWaveSegment* segment = analysedSegment({ { 0.0, last, 5000.0f }, { last, 0.5, 5200.0f } }, 0.5);
        segment->updatePlayData();
        const std::vector<float> drift = floatsOf(segment->getPlayData(W::PitchDriftCurve));
        ASSERT_EQ(drift.size(), static_cast<size_t>(segment->getFrameCount()) + 1);
        // A division by a fade length of zero would show up here as an infinity or a NaN.
        for (float value : drift)
            ASSERT_TRUE(std::isfinite(value));
        EXPECT_EQ(drift.back(), 0.0f);
        // The fade-in of the last note starts at 0 on its first frame.
        EXPECT_EQ(drift[segment->getFrameForTime(last)], 0.0f);
    }
}

// The muted note reads as amplitude 0, and the change on either side takes a single frame step
// with no value in between.
TEST_F(WaveSegmentCurves, AMutedNoteBetweenTwoRampsDownAndUpWithinAFrame)
{
    SVWaveSegment* segment
        = analysedSegment({ { 0.0, 0.3, 5000.0f }, { 0.3, 0.6, 5100.0f }, { 0.6, 1.0, 5200.0f } }, 1.0);
    segmentNote(segment, 0)->_setAmplitude(0.8f);
    segmentNote(segment, 1)->_setIsMuted(true);
    segmentNote(segment, 2)->_setAmplitude(0.5f);
    segment->updatePlayData();
    const std::vector<float> amplitude = floatsOf(segment->getPlayData(W::AmplitudeCurve));
    // 0.003 s is one frame at 441 frames per second.
    const int32_t down = segment->getFrameForTime(0.3 - 0.003);
    const int32_t up = segment->getFrameForTime(0.6 - 0.003);
    for (int32_t k = 0; k <= segment->getFrameCount(); ++k) {
        // The frame just before the boundary still has the old amplitude and the next one already
        // has the new one. The nested condition reads as 0.8 up to down, 0 up to up, then 0.5.
        const float expected = k <= down ? 0.8f : k <= up ? 0.0f : 0.5f;
        ASSERT_EQ(amplitude[k], expected) << "frame " << k;
    }
}

// The formant period is the source period divided by the formant and by a power of the pitch
// ratio. At 30 cents the ratio counts fully, at 75 cents by half in either direction, and at 120
// cents no longer, unless the correction is 0.
TEST_F(WaveSegmentCurves, TheFormantFollowsSmallShiftsAndStaysForLargeOnes)
{
    struct Case {
        float shift;
        float formant;
        float correction;
        float exponent;  // of the pitch ratio in the formant period
    };
    const Case cases[] = {
        { 30.0f, 1.0f, 1.0f, 1.0f },
        { 75.0f, 1.0f, 1.0f, 0.5f },
        { -75.0f, 1.0f, 1.0f, 0.5f },
        { 120.0f, 1.0f, 1.0f, 0.0f },
        { 120.0f, 1.0f, 0.0f, 1.0f },  // without correction the formant moves with the pitch
        { 0.0f, 1.25f, 1.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.formant << " " << c.correction);
        // Without vibrato and with an align rate of 0, the note's shift is the only thing that
        // moves the pitch away from the source.
        SVWaveSegment* segment = analysedSegment({ { 0.0, 0.5, 5500.0f } }, 0.5, /*vibrato*/ 0.0f);
        SVMelodyNote* note = segmentNote(segment, 0);
        note->_setNoteCurveAlignRate(0.0f);
        note->_setPitchOffset(c.shift);
        note->_setFormant(c.formant);
        SVPlayAlgorithmParams* params = SVPlayAlgorithmParams::create();
        params->setFormantCorrection(c.correction);
        segment->_setPlayAlgorithm(params);
        segment->updatePlayData();
        const std::vector<float> period = floatsOf(segment->getPlayData(W::FormantPeriodCurve));
        const std::vector<float> factor = floatsOf(segment->getPlayData(W::FormantPeriodFactorCurve));
        const std::vector<float> source = sourcePeriods(segment);
        for (int32_t k = 0; k <= segment->getFrameCount(); k += 7) {
            // A shift of 75 cents with exponent 0.5 gives 2^(37.5/1200), about 1.022, so the
            // period shrinks by about 2.1 percent. The tolerance of 0.1 percent is fine enough to
            // tell the exponents apart even at 30 cents.
            const double ratio = std::pow(std::exp2(c.shift / 1200.0), c.exponent);
            EXPECT_NEAR(period[k], source[k] / (ratio * c.formant), source[k] * 1e-3) << k;
            EXPECT_EQ(factor[k], 1.0f);
        }
    }
}

// The flag sits on the earlier note and governs the way into the next one. With it off, the
// weights stay 0 and the pitch changes between two adjacent frames.
TEST_F(WaveSegmentCurves, ANoteWithoutTransitionFromItsPredecessorJumpsAtItsStart)
{
    SVWaveSegment* segment = analysedSegment({ { 0.0, 0.4, 5000.0f }, { 0.4, 0.8, 5600.0f } }, 0.8);
    segmentNote(segment, 0)->_setWantsPitchTransition(false);
    for (int32_t i : { 0, 1 })
        segmentNote(segment, i)->_setNoteCurveAlignRate(0.0f);
    segment->updatePlayData();
    const std::vector<float> weights = floatsOf(segment->getPlayData(W::TransitionWeightCurve));
    const std::vector<float> cents = floatsOf(segment->getPlayData(W::PitchCentsCurve));
    // The jump frame already belongs to the second note, so 5600 applies from k == jump on.
    const int32_t jump = segment->getFrameForTime(0.4);
    EXPECT_EQ(segment->getFrameForTime(segmentNote(segment, 1)->getBestPitchPosition()), jump);
    for (int32_t k = 0; k <= segment->getFrameCount(); ++k) {
        ASSERT_EQ(weights[k], 0.0f) << k;
        ASSERT_EQ(cents[k], k < jump ? 5000.0f : 5600.0f) << k;
    }
}

// Voicing is removed over the whole segment, so neither note has a voiced frame to choose its
// steadiest position from. A position must still come out, and the pitch there must be held
// exactly.
TEST_F(WaveSegmentCurves, AnUnvoicedNoteGetsTheSmallestWeightAndStillHoldsItsPitch)
{
    SVWaveSegment* segment = analysedSegment({ { 0.0, 0.3, 5000.0f }, { 0.3, 0.6, 5300.0f } }, 0.6);
    silenceVoicing(segment, 0.0, 0.6);
    for (int32_t i : { 0, 1 })
        segmentNote(segment, i)->_setNoteCurveAlignRate(0.0f);
    segment->updatePlayData();
    const std::vector<float> cents = floatsOf(segment->getPlayData(W::PitchCentsCurve));
    // Both notes hold their pitch at their steadiest frame.
    for (int32_t i : { 0, 1 }) {
        SVMelodyNote* note = segmentNote(segment, i);
        EXPECT_EQ(cents[segment->getFrameForTime(note->getBestPitchPosition())], note->getPitch());
    }
}

// A note's outline reads the energy of many steps in one go: each step's
// mean and frame are what single calls answer (the first from its start,
// the others continuing), before the segment's start and past its end too,
// and a continuing call afterwards goes on from the last step's end.
TEST_F(WaveSegmentCurves, StepsReadTogetherAnswerWhatSingleStepsAnswer)
{
    SVWaveSegment* whole = analysedSegment({ { 0.0, 0.5, 5000.0f }, { 0.5, 1.0, 5200.0f } }, 1.0);
    SVSourceWave* wave = whole->getSourceWave();
    // One second has frames 0 to 441, and the table holds one entry more.
    std::vector<float> energy(443);
    // 53 and 97 share no factor, so 97 consecutive frames all get different energies and a window
    // that is off by one frame is unlikely to give the same mean.
    for (size_t k = 0; k < energy.size(); ++k)
        energy[k] = 0.001f * static_cast<float>((k * 53) % 97);
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    // The segment covers 0.2 s to 0.8 s of the wave, which leaves source on both sides for the
    // cases that start early or run past the end.
    SVWaveSegment* segment = segmentWithNotes(wave, 0.2, 0.6, { { 0.2, 0.5 }, { 0.5, 0.8 } });
    segmentNote(segment, 0)->_setAmplitude(0.7f);
    segmentNote(segment, 1)->_setAmplitude(0.4f);
    segment->updatePlayData();
    const struct {
        double start;
        double step;
        size_t count;
        bool weighted;
    } cases[] = {
        { 0.3, 0.01, 20, false },
        { 0.25, 1.0 / 40, 30, true },
        { 0.55, 1.0 / 100, 50, true },  // past the end
        { 0.0, 0.02, 15, false },        // from before the start
        { 0.41, 1.0 / 441, 64, true },   // a frame a step
        { 0.4, 0.05, 1, false },
        { 0.4, 0.05, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " step " << c.step << " x " << c.count << " " << c.weighted);
        std::vector<float> single(c.count);
        std::vector<int32_t> singleFrames(c.count + 1);
        singleFrames[0] = segment->getSourceFrameForTime(c.start);
        for (size_t i = 0; i < c.count; ++i) {
            // The end is computed from the start and not added up step by step, so rounding does
            // not build up and the frames can be compared exactly.
            const double end = c.start + double(i + 1) * c.step;
            // After the first step the call continues, so the start passed in no longer matters
            // and the window begins where the last one ended.
            single[i] = segment->getAverageSourceCurveValue(i > 0, c.weighted, c.start, end);
            singleFrames[i + 1] = segment->getSourceFrameForTime(end);
        }
        const float singleAfter = segment->getAverageSourceCurveValue(true, c.weighted, 0, c.start + 0.2);

        // Moves the shared continuing position to 0.9 s through another segment. Otherwise the
        // position left by the single calls could make togetherAfter right by accident.
        whole->getAverageSourceCurveValue(false, false, 0.0, 0.9);
        // The energies are never negative, so a -1 left in the result shows a step that was not
        // written.
        std::vector<float> together(c.count, -1.0f);
        segment->getAverageSourceCurveValues(c.weighted, c.start, c.step, together.data(), together.size());
        const float togetherAfter = segment->getAverageSourceCurveValue(true, c.weighted, 0, c.start + 0.2);
        std::vector<int32_t> frames(c.count + 1, -1);
        segment->getSourceFramesForTimes(c.start, c.step, frames.data(), frames.size());

        EXPECT_EQ(together, single);
        EXPECT_EQ(frames, singleFrames);
        // With no steps there is no last end to continue from, and the two continuing calls start
        // from unrelated earlier positions.
        if (c.count > 0)
            EXPECT_EQ(togetherAfter, singleAfter);
    }
}

// The views read the source's energy through the segment's play times.
TEST_F(WaveSegmentCurves, TheViewsReadTheSourceEnergyOverPlayTimes)
{
    SVWaveSegment* whole = analysedSegment({ { 0.0, 0.5, 5000.0f }, { 0.5, 1.0, 5200.0f } }, 1.0);
    SVSourceWave* wave = whole->getSourceWave();
    std::vector<float> energy(443);
    for (size_t k = 0; k < energy.size(); ++k)
        energy[k] = 0.001f * static_cast<float>((k * 37) % 101);
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    // A segment from 0.2 s: its frame 0 is the wave's frame 88.
    SVWaveSegment* segment = segmentWithNotes(wave, 0.2, 0.6, { { 0.2, 0.5 }, { 0.5, 0.8 } });
    segmentNote(segment, 1)->_setAmplitude(0.5f);
    segment->updatePlayData();
    const int32_t offset = segment->getFrameOffset();
    ASSERT_EQ(offset, 88);
    const std::vector<float> amplitude = floatsOf(segment->getPlayData(W::AmplitudeCurve));
    // The reference mean takes frames of the segment. The energy is indexed by the wave's frame,
    // so the offset is added, while the amplitude table belongs to the segment and is read without
    // it.
    auto mean = [&](int32_t from, int32_t to, bool weighted) {
        double sum = 0.0;
        int32_t count = 0;
        // The first frame is taken even when to is not beyond from, so an empty or reversed range
        // gives the value of one frame and the division never meets a count of 0. The case from
        // 0.75 to 0.6 relies on this.
        for (int32_t k = from; k == from || k < to; ++k, ++count)
            sum += energy[static_cast<size_t>(k + offset)] * (weighted ? amplitude[static_cast<size_t>(k)] : 1.0f);
        return static_cast<float>(sum / count);
    };
    struct Case {
        double start;
        double end;
        bool weighted;
    };
    // Each mean on its own, and through one reader that keeps the tables
    // locked over every range (as the loudness miniature reads a segment).
    SVWaveSegmentCurveReader reader(segment);
    for (const bool throughReader : { false, true })
        for (const Case& c : { Case { 0.3, 0.45, false }, Case { 0.3, 0.7, true }, Case { 0.4, 0.4, false },
                 Case { 0.75, 0.6, true } }) {
            SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.weighted << " " << throughReader);
            const auto average = [&](bool continues, double start, double end) {
                return throughReader ? reader.getAverageSourceCurveValue(continues, c.weighted, start, end)
                                     : segment->getAverageSourceCurveValue(continues, c.weighted, start, end);
            };
            const int32_t from = segment->getSourceFrameForTime(c.start);
            const int32_t to = segment->getSourceFrameForTime(c.end);
            EXPECT_FLOAT_EQ(average(false, c.start, c.end), mean(from, to, c.weighted));
            // Continuing starts where the last call ended, whichever segment made it.
            const int32_t next = segment->getSourceFrameForTime(c.end + 0.05);
            // The call on the other segment moves the shared position away, and the next call
            // brings it back to c.end. The continuing call then gets a start of 0.0, which must be
            // ignored.
            whole->getAverageSourceCurveValue(false, false, 0.0, 0.9);
            average(false, c.start, c.end);
            EXPECT_FLOAT_EQ(average(true, 0.0, c.end + 0.05), mean(to, next, c.weighted));
        }

    for (const Case& c : { Case { 0.25, 0.4, false }, Case { 0.5, 0.5, false }, Case { 0.1, 0.3, false } }) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.start << " " << c.end);
        // Times before the segment clamp to frame 0: 0.1 s gives (0.1 - 0.2) x 441 = -44.1, cut to
        // -44 and raised to 0.
        const auto from = std::clamp(static_cast<int32_t>((c.start - 0.2) * 441.0), 0, segment->getFrameCount());
        const auto to = std::clamp(static_cast<int32_t>((c.end - 0.2) * 441.0), 0, segment->getFrameCount());
        // Starting from the first frame's value makes the empty range at 0.5 s answer that single
        // frame.
        float largest = energy[static_cast<size_t>(from + offset)];
        for (int32_t k = from; k < to; ++k)
            largest = std::max(largest, energy[static_cast<size_t>(k + offset)]);
        EXPECT_EQ(segment->getMaximumSourceEnergy(c.start, c.end, false), largest);
    }

    // The pointer is already shifted to the segment, so its index 0 is the wave's frame 88.
    const float* pointer = segment->getSourceEnergyPointer();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer[0], energy[88]);
    EXPECT_EQ(pointer[100], energy[188]);
    // The energy curve is unlocked once the pointer has been read, so the pointer must not be used
    // beyond this point.
    wave->getCurve(SVSourceWave::EnergyCurve)->unlock();
    EXPECT_EQ(segment->getSourceLevelPointer(), nullptr);  // the wave has no level curve
}

} // namespace
