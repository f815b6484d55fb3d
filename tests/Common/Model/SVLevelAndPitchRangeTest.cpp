#include "Common/Model/SVLevelAndPitchRange.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "GNFoundation/GNList.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/PitchPeakSteps.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

class SVLevelAndPitchRangeTest : public PoolTest {
protected:
    static GNList* stepsWith(const std::vector<std::vector<std::pair<int32_t, float>>>& steps)
    {
        return pitchPeakSteps(steps);
    }
    static SVPitchMatrixPeak* peak(GNList* steps, int32_t step, int32_t rank) { return pitchPeakAt(steps, step, rank); }

    static int32_t countAt(GNList* steps, int32_t step)
    {
        return static_cast<GNList*>(steps->getObjectAtIndex(step))->getCount();
    }

    struct Range {
        float main, upperPeak, lowEdge, upperEdge, lowerEdge, coreTop, coreBottom;
    };

    static Range rangeOf(GNList* steps)
    {
        Range r {};
        SVDetection_findPitchRange(steps, steps->getCount(), 0.25f, &r.main, &r.upperPeak, &r.lowEdge, &r.upperEdge,
            &r.lowerEdge, &r.coreTop, &r.coreBottom);
        return r;
    }
};

float binFrequency(int32_t bin)
{
    return static_cast<float>(21.533203125 * std::exp2(bin / 12.0));
}

} // namespace

TEST(SVDetectionComputeLevelCurve, RootMeanSquarePerFrame)
{
    // Amplitude 0.5 constant: every full frame 0.5, frame 0 half a hop over a
    // full hop, sqrt(0.125).
    std::vector<float> samples(4410, 0.5f);
    std::vector<float> level(50, -1.0f);
    SVDetection_computeLevelCurve(samples.data(), 4410, level.data(), 50, 0.0f, 44100.0, 441.0);
    EXPECT_NEAR(level[0], std::sqrt(0.125f), 1e-6f);
    for (int32_t i = 1; i < 44; ++i)
        EXPECT_NEAR(level[i], 0.5f, 1e-6f) << i;
    // Frames the samples do not reach repeat the last value.
    EXPECT_EQ(level[49], level[43]);

    // A sine of amplitude 1 has an RMS of 1/sqrt(2) once smoothed.
    const SyntheticSignal tone = synthesizeTone(44100.0, 0.5, [](double) { return 441.0; }, [](double) { return 1.0; });
    std::vector<float> smoothed(220);
    SVDetection_computeLevelCurve(tone.samples.data(), tone.count(), smoothed.data(), 220, 10.0f, 44100.0, 441.0);
    EXPECT_NEAR(smoothed[110], std::sqrt(0.5f), 1e-3f);

    // Fewer samples than half a hop reach no frame: zeros, not garbage.
    std::vector<float> shortLevel(4, -1.0f);
    SVDetection_computeLevelCurve(samples.data(), 10, shortLevel.data(), 4, 5.0f, 44100.0, 441.0);
    for (float value : shortLevel)
        EXPECT_EQ(value, 0.0f);
}

TEST_F(SVLevelAndPitchRangeTest, LevelPeaksInTwoPasses)
{
    struct Case {
        std::vector<float> curve;
        float mean;
        int32_t peaks;
        const char* why;
    };
    const Case cases[] = {
        { { 0, 1, 0 }, 1.0f, 1, "a single peak keeps itself" },
        { { 0, 1, 0, 0.1f, 0, 0.9f, 0 }, 0.95f, 2, "a peak below 0.2 x the first mean is dropped" },
        { { 0, 1, 1, 0 }, 1.0f, 1, "a plateau counts at its last index" },
        { { 1, 2, 3 }, 0.0f, 0, "no peak" },
        { {}, 0.0f, 0, "empty" },
        { { 0, 0, 0, 0 }, 0.0f, 0, "silence" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* peaks = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(9, 9));
        const float mean = SVDetection_findLevelPeaks(static_cast<int32_t>(c.curve.size()), peaks, 100.0, c.curve.data());
        EXPECT_NEAR(mean, c.mean, 1e-6f);
        EXPECT_EQ(peaks->getCount(), c.peaks);
    }
    std::vector<float> curve { 0, 1, 0, 0.1f, 0, 0.9f, 0 };
    GNList* peaks = GNList::create();
    SVDetection_findLevelPeaks(7, peaks, 100.0, curve.data());
    ASSERT_EQ(peaks->getCount(), 2);
    EXPECT_DOUBLE_EQ(static_cast<RKPosValue*>(peaks->getObjectAtIndex(1))->getPosition(), 0.05);
    EXPECT_FLOAT_EQ(static_cast<RKPosValue*>(peaks->getObjectAtIndex(1))->getValue(), 0.9f);
}

TEST_F(SVLevelAndPitchRangeTest, SpectralMedianOfTones)
{
    struct Case {
        double frequency;
        double sampleRate;
        const char* why;
    };
    const Case cases[] = {
        { 1000.0, 44100.0, "1 kHz" },
        { 3000.0, 44100.0, "3 kHz" },
        { 1000.0, 96000.0, "1 kHz at 96 kHz, resampled by summing pairs" },
        { 1000.0, 22050.0, "1 kHz at 22.05 kHz, interpolated" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const SyntheticSignal tone
            = synthesizeTone(c.sampleRate, 0.5, [&](double) { return c.frequency; }, [](double) { return 0.5; });
        GNList* peaks = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.1, 1.0),
            RKPosValue::createWithPositionAndValue(0.3, 1.0), RKPosValue::createWithPositionAndValue(10.0, 1.0));
        const float median = SVDetection_findSpectralMedianFrequency(tone.samples.data(), tone.count(), peaks,
            c.sampleRate);
        // Bins of about 43 Hz whatever the rate.
        EXPECT_NEAR(median, c.frequency, 1.5 * 44100.0 / 1024.0);
    }
    std::vector<float> few(100, 0.1f);
    EXPECT_EQ(SVDetection_findSpectralMedianFrequency(few.data(), 100, GNList::create(), 44100.0), 0.0f);
    // Fewer samples than one spectrum: padded with silence, a finite answer.
    GNList* peaks = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.0, 1.0));
    EXPECT_TRUE(std::isfinite(SVDetection_findSpectralMedianFrequency(few.data(), 100, peaks, 44100.0)));
    std::vector<float> silence(4096, 0.0f);
    EXPECT_EQ(SVDetection_findSpectralMedianFrequency(silence.data(), 4096, peaks, 44100.0), 0.0f);
}

TEST_F(SVLevelAndPitchRangeTest, PitchRangeFromTheHistogram)
{
    // 30 steps at bin 40 (index 200) with a clear periodicity: main pitch bin 40.
    std::vector<std::vector<std::pair<int32_t, float>>> steps(30, { { 200, 0.9f } });
    Range r = rangeOf(stepsWith(steps));
    EXPECT_FLOAT_EQ(r.main, binFrequency(40));
    EXPECT_FLOAT_EQ(r.upperPeak, binFrequency(40));
    EXPECT_LT(r.lowerEdge, r.main);
    EXPECT_GT(r.upperEdge, r.main);
    EXPECT_LE(r.lowEdge, r.main);
    EXPECT_LE(r.coreBottom, r.main);
    EXPECT_GE(r.coreTop, r.main);
    // The core spans 12 to 13 semitones around a single bin.
    const double coreSemitones = 12.0 * std::log2(r.coreTop / r.coreBottom);
    EXPECT_GE(coreSemitones, 11.5);
    EXPECT_LE(coreSemitones, 13.5);

    // Two peaks an octave and a half apart: the stronger is the main pitch,
    // the lower and upper peaks are the two, and the edges enclose both.
    std::vector<std::vector<std::pair<int32_t, float>>> two;
    for (int i = 0; i < 20; ++i)
        two.push_back({ { 150, 0.9f } });
    for (int i = 0; i < 25; ++i)
        two.push_back({ { 300, 0.9f } });
    r = rangeOf(stepsWith(two));
    EXPECT_FLOAT_EQ(r.main, binFrequency(60));
    EXPECT_FLOAT_EQ(r.upperPeak, binFrequency(60));
    EXPECT_LT(r.lowerEdge, binFrequency(30));
    EXPECT_GT(r.upperEdge, binFrequency(60));

    // Values at or below 0.5 and empty steps count nothing: M is 0, and all
    // answers are finite frequencies.
    std::vector<std::vector<std::pair<int32_t, float>>> weak(10, { { 200, 0.5f } });
    weak.push_back({});
    r = rangeOf(stepsWith(weak));
    EXPECT_FLOAT_EQ(r.main, binFrequency((0 + 95) / 2));
    for (float value : { r.main, r.upperPeak, r.lowEdge, r.upperEdge, r.lowerEdge, r.coreTop, r.coreBottom })
        EXPECT_TRUE(std::isfinite(value) && value > 0.0f);
    r = rangeOf(GNList::create());
    EXPECT_TRUE(std::isfinite(r.main));
}

TEST_F(SVLevelAndPitchRangeTest, WeightingByRangeBelowTheLimit)
{
    // Main pitch 100 Hz: 1.15 per octave. Candidates inside the edges.
    GNList* steps = stepsWith({ { { 130, 0.5f }, { 190, 0.45f }, { 250, 0.4f }, { 60, 0.4f }, { 70, 0.1f } } });
    SVDetection_weightPitchPeaksByRange(steps, 1, 100.0f, 1.05f, 0.1f, 200.0f, 1000.0f, 50.0f);
    ASSERT_EQ(countAt(steps, 0), 5);
    // The fifth candidate was set aside and follows unchanged.
    EXPECT_EQ(peak(steps, 0, 4)->getPitchIndex(), 70);
    EXPECT_FLOAT_EQ(peak(steps, 0, 4)->getWeightedValue(), 0.1f);
    for (int32_t r = 0; r < 4; ++r) {
        SVPitchMatrixPeak* p = peak(steps, 0, r);
        EXPECT_NEAR(p->getWeightedValue(), p->getRawValue() * std::pow(1.15, p->getPitchIndex() / 60.0), 1e-5);
        if (r > 0) {
            EXPECT_GE(peak(steps, 0, r - 1)->getWeightedValue(), p->getWeightedValue());
        }
    }
    // Above the octave of the upper edge the octave count is mirrored.
    GNList* high = stepsWith({ { { 130, 0.5f }, { 300, 0.5f } } });
    const float upperEdge = 21.533203125f * 16.0f;  // octave 4, index 240
    SVDetection_weightPitchPeaksByRange(high, 1, 100.0f, 1.05f, 0.1f, 200.0f, upperEdge, 50.0f);
    SVPitchMatrixPeak* mirrored = peak(high, 0, 0)->getPitchIndex() == 300 ? peak(high, 0, 0) : peak(high, 0, 1);
    EXPECT_NEAR(mirrored->getWeightedValue(), 0.5 * std::pow(1.15, 8.0 - 5.0), 1e-4);

    // A main pitch above 200 Hz, or none, changes nothing.
    for (float main : { 250.0f, 0.0f, -1.0f }) {
        GNList* untouched = stepsWith({ { { 130, 0.5f }, { 190, 0.6f } } });
        SVDetection_weightPitchPeaksByRange(untouched, 1, main, 1.05f, 0.1f, 200.0f, 1000.0f, 50.0f);
        EXPECT_EQ(peak(untouched, 0, 0)->getWeightedValue(), 0.5f);
        EXPECT_EQ(peak(untouched, 0, 1)->getWeightedValue(), 0.6f);
    }
}

TEST_F(SVLevelAndPitchRangeTest, CompletingKeepsAtMostFourWithOneInRange)
{
    // A 220 Hz tone; step 10's four best lie outside 150..300 Hz, a later one
    // (the tone's own index) inside it.
    const SyntheticSignal tone = synthesizeTone(44100.0, 0.5, [](double) { return 220.0; }, [](double) { return 0.5; });
    const int32_t own = SVDetectionPitchIndexOfFrequency(220.0);
    std::vector<std::vector<std::pair<int32_t, float>>> table(12, { { own, 0.9f } });
    table[10] = { { 50, 0.9f }, { 60, 0.8f }, { 400, 0.7f }, { 410, 0.6f }, { 420, 0.5f }, { own, 0.1f } };
    table[11] = { { own, 0.9f }, { 50, 0.2f }, { 60, 0.2f }, { 70, 0.2f }, { 80, 0.2f }, { 90, 0.2f } };
    GNList* steps = stepsWith(table);
    std::vector<float> scratch(SVPitchMatrixScratchCount);
    SVDetection_completePitchPeaks(steps, 12, 220.0f, 300.0f, 150.0f, tone.samples.data(), tone.count(), 172.0f, 2.0f,
        6.0f, scratch.data(), 44100.0);
    for (int32_t s = 0; s < 12; ++s)
        EXPECT_LE(countAt(steps, s), 4) << s;
    ASSERT_EQ(countAt(steps, 10), 4);
    SVPitchMatrixPeak* completed = peak(steps, 10, 3);
    EXPECT_EQ(completed->getPitchIndex(), own);
    // Measured again in the samples (a clear tone) at distance 0 from the main pitch.
    EXPECT_GT(completed->getRawValue(), 0.9f);
    EXPECT_NEAR(completed->getWeightedValue(), completed->getRawValue(), 1e-6f);
    // Step 11 had its own in range: only cut.
    EXPECT_EQ(peak(steps, 11, 0)->getPitchIndex(), own);
    EXPECT_EQ(peak(steps, 11, 3)->getPitchIndex(), 70);
}
