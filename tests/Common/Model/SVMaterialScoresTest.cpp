/*
 * Feeds hand-built note separations, level curves and pitch chains to three score functions and
 * checks what they return. The rhythm and percussiveness tests turn plain times into separations
 * through one helper and accept a score anywhere within a closed band. The region test goes
 * further: it lays out pitch candidates per step, links them into chains, and only then asks for
 * six statistics whose expected values can be worked out by hand.
 */
#include "Common/Model/SVMaterialScores.h"

#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVPitchTracking.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNList.h"
#include "tests/support/PitchPeakSteps.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Frames per second of the level curves, so a separation at 10.0 / kFrameRate seconds falls on
// frame 10.
constexpr double kFrameRate = 441.0;

// Every separation gets the same value and kind, so within a table of cases only the times, and
// the curves where there are any, make a difference.
GNList* separationsAt(const std::vector<double>& times)
{
    GNList* list = GNList::create();
    for (double time : times)
        list->addObject(SVRawNoteSeparation::createWithTimeValueAndKind(time, 1.0f, 1));
    return list;
}

using SVMaterialScoresTest = PoolTest;

} // namespace

TEST_F(SVMaterialScoresTest, RhythmicRegularity)
{
    struct Case {
        std::vector<double> times;
        float low;
        float high;
        const char* why;
    };
    // Both bounds are inclusive, so 0.5 to 0.5 demands exactly 0.5. In the long-short row the gaps
    // alternate between 0.25 and 0.75 s, and each pair adds up to a steady 1 s.
    const Case cases[] = {
        { { 0.1, 0.6, 1.1, 1.6, 2.1 }, 0.5f, 0.5f, "five separations: undecided" },
        { {}, 0.5f, 0.5f, "none: undecided" },
        { { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0 }, 0.95f, 1.0f, "a steady beat" },
        { { 0.0, 0.25, 1.0, 1.25, 2.0, 2.25, 3.0, 3.25, 4.0 }, 0.9f, 1.0f, "long-short pairs join into the beat" },
        { { 0.0, 0.13, 0.9, 1.17, 2.6, 2.71, 3.95, 4.6, 5.9 }, 0.0f, 0.6f, "no common interval" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const float score = SVEstimateRhythmicRegularity(separationsAt(c.times), kFrameRate);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
}

TEST_F(SVMaterialScoresTest, PercussivenessFromRiseAndDecay)
{
    // One separation at frame 10 of 200 frames; the measured curve after it
    // is a struck shape (instant peak, fast decay) or a bowed one (slow rise,
    // held).
    const int32_t count = 200;
    std::vector<float> struck(count, 0.001f), bowed(count, 0.001f), zeros(count, 0.0f);
    for (int32_t j = 0; j < 150; ++j) {
        // Both shapes start one frame after the separation and end at frame 160. The struck one is
        // 1 at frame 11 and down to 1/e at frame 19 (j = 8); the bowed one is 0 at frame 11 and
        // reaches 1 only at frame 61 (j = 50).
        struck[11 + j] = static_cast<float>(std::exp(-j / 8.0));
        bowed[11 + j] = std::min(1.0f, static_cast<float>(j) / 50.0f);
    }
    struct Case {
        const std::vector<float>* curve;
        std::vector<double> times;
        float low;
        float high;
        const char* why;
    };
    const Case cases[] = {
        { &struck, {}, 0.0f, 0.0f, "no separations: not percussive" },
        { &struck, { 10.0 / kFrameRate }, 0.7f, 1.0f, "struck" },
        { &bowed, { 10.0 / kFrameRate }, 0.0f, 0.2f, "bowed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const float score = SVEstimatePercussiveness(separationsAt(c.times), zeros.data(), c.curve->data(), count,
            1.0f, kFrameRate);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
}

TEST_F(SVMaterialScoresTest, RegionStatistics)
{
    // 30 steps; a steady chain at bin 200 (strength 0.8) over steps 5..13
    // and, in the second table row, a chain gliding one bin per step.
    struct Case {
        // Bins the chain climbs per step: with 1 it runs from 200 at step 5 to 208 at step 13.
        int32_t glide;
        float movement;
        float spread;
        const char* why;
    };
    const Case cases[] = {
        { 0, 0.0f, 0.0f, "steady pitch" },
        { 1, 1.0f, 20.0f * 4.0f, "one bin per step: 20 cents per 20 ms; the middle five of nine span 4 bins" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::vector<std::pair<int32_t, float>>> steps(30);
        for (int32_t s = 5; s < 14; ++s)
            steps[s] = { { 200 + c.glide * (s - 5), 0.8f } };
        GNList* stepLists = pitchPeakSteps(steps);
        // Has to come before the statistics: movement and spread are expected along linked chains,
        // not single candidates.
        SVDetection_linkPitchPeaks(stepLists, 30);
        // Steps are 20 ms apart, so 0.1 s is step 5 and 0.28 s is step 14, the first one outside.
        SVDetectionRegion* region = SVDetectionRegion::createWithTimes(0.1, 0.28, SVDetectionRegion::kLevelJump);
        SVDetectionRegion* next = SVDetectionRegion::createWithTimes(0.4, 0.5, SVDetectionRegion::kLevelJump);
        GNList* regions = GNList::createWithObjects(region, next);
        SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(0.1, 0.9f, 2);
        separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kLevelRise);
        GNList* separations = GNList::createWithObjects(separation);
        // No expected value is negative, so an output left unwritten fails its check.
        float out[6] = { -1, -1, -1, -1, -1, -1 };
        SVComputeRegionStatistics(regions, stepLists, 30, separations, 0.5f, &out[0], &out[1], &out[2], &out[3],
            &out[4], &out[5], 1.0);
        // The first region covers steps 5..13 (0.8 each), the second 20..24
        // without candidates (0.3 each).
        EXPECT_NEAR(out[0], (9 * 0.8f + 5 * 0.3f) / 14.0f, 1e-4f);
        // The second region has no candidates and must not pull movement or spread towards 0.
        EXPECT_NEAR(out[1], c.movement, 1e-4f);
        EXPECT_NEAR(out[2], c.spread, 1e-3f);
        // Length of the first region over the distance between the two starts: 0.18 s / (0.4 -
        // 0.1) s = 0.6.
        EXPECT_NEAR(out[3], 0.18f / 0.3f, 1e-4f) << "duty cycle of the first region towards the second";
        // With two values the upper one is expected, not their mean.
        EXPECT_NEAR(out[4], 0.9f, 1e-6f) << "median of 0.9 and 0.01";
        EXPECT_NEAR(out[5], 0.5f, 1e-6f);
    }

    // Six different values, so that a write to any one of them shows.
    float out[6] = { -1, -2, -3, -4, -5, -6 };
    SVComputeRegionStatistics(GNList::create(), pitchPeakSteps({}), 0, GNList::create(), 0.5f, &out[0], &out[1],
        &out[2], &out[3], &out[4], &out[5], 1.0);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float> { -1, -2, -3, -4, -5, -6 }))
        << "an empty region list writes nothing";
}
