/*
 * Checks the pitch matrix against signals whose answers are known: its lag and index tables, full
 * analysis runs, the periodicity score of a single period, resampling and progress posts. The
 * fixture's analyse turns a signal into a list of steps 0.02 s apart, where a step is itself a
 * list of peaks with the strongest at rank 0; peak and countAt read that nested list. Expected
 * pitches come from SVDetectionPitchIndexOfFrequency, so the table test ties that conversion to
 * fixed numbers. The lower-level functions are also called directly, with buffers that the test
 * supplies.
 */
#include "Common/Model/SVPitchMatrix.h"

#include "Common/Model/SVPitchMatrixPeak.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ProgressObserver.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <vector>

namespace {

class SVPitchMatrixTest : public PoolTest {
protected:
    // The step lists of a whole signal, analysed with the driver's values.
    GNList* analyse(const SyntheticSignal& signal, bool limitsOn = false, float upperLimit = 0.0f,
        float lowerLimit = 0.0f, std::vector<float>* store = nullptr)
    {
        // The level curve has its own rate, 441 values per second, apart from the sample rate.
        // 22050 samples at 44100 Hz last 0.5 s and give 220 + 1 = 221 values; the extra one covers
        // the fraction that the cast cuts off.
        const double frameRate = 441.0;
        const auto frameCount = static_cast<int32_t>(signal.count() / signal.sampleRate * frameRate) + 1;
        // A level of 1 throughout stays above the 0.001 threshold, so the level never skips a step
        // here and a silent signal has to be caught by its energy.
        std::vector<float> level(static_cast<size_t>(frameCount), 1.0f);
        const auto stepCount = static_cast<int32_t>(signal.count() / signal.sampleRate / 0.02);
        // The store is filled with -1 so that a test can tell a column written as zeros from one
        // left alone. It needs SVPitchMatrixColumnSize floats per step.
        if (store)
            store->assign(static_cast<size_t>(stepCount) * SVPitchMatrixColumnSize, -1.0f);
        GNList* steps = GNList::create();
        std::vector<float> scratch(SVPitchMatrixScratchCount);
        SVDetection_computePitchMatrix(signal.samples.data(), signal.count(), level.data(), frameCount, 0.001f, steps,
            stepCount, store ? store->data() : nullptr, 0.9f, 0.2f, 172.0f, 2.0f, 6.0f, scratch.data(), 1.05f,
            limitsOn, upperLimit, lowerLimit, signal.sampleRate, frameRate);
        return steps;
    }

    static SVPitchMatrixPeak* peak(GNList* steps, int32_t step, int32_t rank)
    {
        // The outer index is time and the inner one is strength. The rank must be below countAt
        // for that step, so the tone tests assert a count before they read a peak.
        return static_cast<SVPitchMatrixPeak*>(static_cast<GNList*>(steps->getObjectAtIndex(step))->getObjectAtIndex(rank));
    }

    static int32_t countAt(GNList* steps, int32_t step)
    {
        return static_cast<GNList*>(steps->getObjectAtIndex(step))->getCount();
    }
};

} // namespace

TEST(SVPitchMatrixTables, LagsAndConversions)
{
    // The scale has 60 indexes per octave, so the lag halves from 128 at 0 to 64 at 60. Index 119
    // is one short of two octaves: 128 / 2^(119/60) is about 32.4, stored as 32.
    const int32_t* lags = SVDetection_getPitchMatrixLagTable();
    EXPECT_EQ(lags[0], 128);
    EXPECT_EQ(lags[60], 64);
    EXPECT_EQ(lags[119], 32);
    // Equal neighbours must be allowed: 120 entries share the 97 whole numbers from 32 to 128, so
    // some lags repeat.
    for (int32_t i = 1; i < 120; ++i)
        EXPECT_LE(lags[i], lags[i - 1]) << i;

    struct Case {
        double frequency;
        int32_t index;
        const char* why;
    };
    // The positive cases fit 60 x log2(frequency / 21.533203125), rounded to the nearest index.
    // For 100 Hz the ratio is 4.644 and the product 132.9, so cutting off the fraction would give
    // 132 instead of 133. Zero and negative frequencies have no logarithm and get a fixed low
    // value.
    const Case cases[] = {
        { 21.533203125, 0, "the base frequency" },
        { 440.0, 261, "A4" },
        { 100.0, 133, "the lower limit of the edge case" },
        { 43.06640625, 60, "one octave up" },
        { 0.0, -1000000, "no frequency compares below every index" },
        { -5.0, -1000000, "a negative frequency too" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(SVDetectionPitchIndexOfFrequency(c.frequency), c.index);
    }
    // Index 479 is one below eight full octaves, so the result is 5512.5 / 2^(1/60).
    EXPECT_NEAR(SVDetectionFrequencyOfPitchIndex(479), 5449.18, 0.01);
}

// Pure and harmonic tones of known frequency give their strongest candidate
// at the frequency's index, at 44.1 and 48 kHz.
TEST_F(SVPitchMatrixTest, ToneGivesItsIndexFirst)
{
    struct Case {
        double frequency;
        double sampleRate;
        std::vector<double> harmonics;
        const char* why;
    };
    // The weak-fundamental case guards against octave errors: the harmonic at 220 Hz is twice as
    // strong as the 110 Hz fundamental, yet the first peak must lie near index 141, not 201.
    const Case cases[] = {
        { 440.0, 44100.0, { 1.0 }, "pure A4" },
        { 220.0, 44100.0, { 1.0, 0.8, 0.6, 0.4, 0.3 }, "harmonic A3" },
        { 110.0, 44100.0, { 0.5, 1.0, 0.7, 0.5 }, "harmonic A2 with a weak fundamental" },
        { 523.25, 48000.0, { 1.0, 0.5 }, "C5 at 48 kHz" },
        { 82.41, 44100.0, { 1.0, 0.7, 0.5 }, "low E2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const SyntheticSignal signal = synthesizeTone(
            c.sampleRate, 0.5, [&](double) { return c.frequency; }, [](double) { return 0.5; }, c.harmonics);
        GNList* steps = analyse(signal);
        const int32_t expected = SVDetectionPitchIndexOfFrequency(c.frequency);
        // The 0.5 s signal has 25 steps. Checking 5 to 19 keeps away from both ends, where a
        // window may reach past the samples.
        for (int32_t s = 5; s < 20; ++s) {
            ASSERT_GT(countAt(steps, s), 0) << s;
            // Five indexes make a semitone, so the tolerance of 1 is a fifth of a semitone.
            EXPECT_NEAR(peak(steps, s, 0)->getPitchIndex(), expected, 1) << s;
            EXPECT_GT(peak(steps, s, 0)->getRawValue(), 0.8f) << s;
            EXPECT_EQ(peak(steps, s, 0)->getStep(), s);
            EXPECT_LE(countAt(steps, s), 20);
        }
    }
}

// Silence below the level threshold and below the energy threshold keeps
// empty lists; the matrix store gets zero columns there.
TEST_F(SVPitchMatrixTest, SilenceAndQuietStepsKeepEmptyLists)
{
    SyntheticSignal silence;
    silence.samples.assign(22050, 0.0f);
    std::vector<float> store;
    GNList* steps = analyse(silence, false, 0, 0, &store);
    ASSERT_EQ(steps->getCount(), 25);
    for (int32_t s = 0; s < 25; ++s)
        EXPECT_EQ(countAt(steps, s), 0);
    // The store began at -1, so a skipped column that was not overwritten with zeros fails here.
    for (float value : store)
        ASSERT_EQ(value, 0.0f);

    // A level curve below the threshold skips the column even for a tone.
    const SyntheticSignal tone = synthesizeTone(44100.0, 0.2, [](double) { return 440.0; }, [](double) { return 0.5; });
    // This call goes round analyse because it needs the opposite setup: a loud tone under a level
    // of 0, below the threshold of 0.01. The 100 level values cover 100 / 441 = 0.227 s, more than
    // the 0.2 s spanned by the 10 steps.
    std::vector<float> level(100, 0.0f);
    GNList* quiet = GNList::create();
    std::vector<float> scratch(SVPitchMatrixScratchCount);
    SVDetection_computePitchMatrix(tone.samples.data(), tone.count(), level.data(), 100, 0.01f, quiet, 10, nullptr,
        0.9f, 0.2f, 172.0f, 2.0f, 6.0f, scratch.data(), 1.05f, false, 0, 0, 44100.0, 441.0);
    for (int32_t s = 0; s < 10; ++s)
        EXPECT_EQ(countAt(quiet, s), 0);
}

// With limits on, candidates outside the limits go: a lower limit of 100 Hz
// removes every index below 133.
TEST_F(SVPitchMatrixTest, LimitsRemoveCandidatesOutside)
{
    // The tone's index is 141, just inside the lower limit. A candidate an octave down, at 55 Hz,
    // would have index 81 and must not appear.
    const SyntheticSignal signal = synthesizeTone(
        44100.0, 0.3, [](double) { return 110.0; }, [](double) { return 0.5; }, { 1.0, 0.8, 0.6, 0.5, 0.4 });
    GNList* steps = analyse(signal, true, 1000.0f, 100.0f);
    const int32_t lowest = SVDetectionPitchIndexOfFrequency(100.0);
    const int32_t highest = SVDetectionPitchIndexOfFrequency(1000.0);
    for (int32_t s = 3; s < 12; ++s) {
        // Without this check, limits that emptied the lists would pass, as the loop below would
        // have nothing to compare.
        ASSERT_GT(countAt(steps, s), 0);
        for (int32_t r = 0; r < countAt(steps, s); ++r) {
            // Both bounds are inclusive, here 133 to 332.
            EXPECT_GE(peak(steps, s, r)->getPitchIndex(), lowest);
            EXPECT_LE(peak(steps, s, r)->getPitchIndex(), highest);
        }
    }
}

TEST(SVDetectionMeasurePeriodicity, ScoresRepetition)
{
    const double rate = 44100.0;
    // A 200 Hz sine at this rate repeats after 220.5 samples, so the first case also tests a
    // period that is not a whole number.
    std::vector<float> sine(8192);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 200.0 * static_cast<double>(i) / rate));
    std::vector<float> noise(8192);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> distribution(-1, 1);
    for (float& value : noise)
        value = distribution(generator);
    std::vector<float> constant(8192, 0.25f);
    std::vector<float> scratch(SVPitchMatrixScratchCount);

    struct Case {
        const std::vector<float>* samples;
        double period;
        float resolution;
        float low;
        float high;
        const char* why;
    };
    // Bounds are inclusive, so equal ones demand an exact value: 0.3333f for a constant, 0 where
    // no period can be measured. The wrong period, 44100 / 300 = 147 samples, is two thirds of the
    // sine's real one.
    const Case cases[] = {
        { &sine, rate / 200.0, 172.0f, 0.95f, 1.0f, "a sine at its period" },
        { &sine, rate / 300.0, 172.0f, -10.0f, 0.6f, "a sine at a wrong period" },
        { &noise, 100.0, 172.0f, -10.0f, 0.4f, "noise: about 1/3, the score of unrelated values" },
        { &constant, 100.0, 172.0f, 0.3333f, 0.3333f, "no deviation" },
        { &sine, 1.5, 172.0f, 0.0f, 0.0f, "a period below 2" },
        { &sine, 100.0, 1.0f, 0.0f, 0.0f, "a resolution below 2" },
        { &sine, std::nan(""), 172.0f, 0.0f, 0.0f, "no period" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The start value lies below all the lower bounds, so a call that returned without writing
        // a score would fail.
        float score = -100.0f;
        SVDetection_measurePeriodicity(c.period, c.resolution, 4.0f, 4096.0, c.samples->data(),
            static_cast<int32_t>(c.samples->size()), scratch.data(), &score);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
    // Windows that reach past either end, and inputs shorter than a period,
    // stay inside the samples (ASan checks) and give a finite score.
    for (double position : { 0.0, 8191.0, 1e9, -1e9 }) {
        float score = -100.0f;
        SVDetection_measurePeriodicity(400.0, 172.0f, 6.0f, position, sine.data(), 8192, scratch.data(), &score);
        EXPECT_TRUE(std::isfinite(score));
    }
    // Position 10 is past the end for counts 0 to 3, and even 50 samples are far short of one
    // period of 400.
    for (int32_t count : { 0, 1, 2, 3, 50 }) {
        float score = -100.0f;
        SVDetection_measurePeriodicity(400.0, 172.0f, 6.0f, 10.0, sine.data(), count, scratch.data(), &score);
        EXPECT_TRUE(std::isfinite(score)) << count;
    }
}

TEST(SVDetectionResampleValues, CopiesInterpolatesAndSums)
{
    const std::vector<float> source { 0, 2, 4, 6, 8, 10, 12, 14, 16 };
    struct Case {
        int32_t count;
        double factor;
        std::vector<float> expected;
        const char* why;
    };
    // The count is the number of values written. Factor 3 with count 3 sums 0+2+4, 6+8+10 and
    // 12+14+16, which uses up all nine source values, so the source must hold count x factor of
    // them. At factor 1/2, output 1 falls at position 0.5, midway between 0 and 2. Where nothing
    // is written, the destination keeps its -1.
    const Case cases[] = {
        { 4, 1.0, { 0, 2, 4, 6 }, "factor 1 copies" },
        { 5, 0.5, { 0, 1, 2, 3, 4 }, "factor 1/2: two values per interval" },
        { 3, 2.0, { 2, 10, 18 }, "factor 2: sums of pairs" },
        { 3, 3.0, { 6, 24, 42 }, "factor 3: sums of triples" },
        { 2, 3.0, { -1, -1 }, "groups larger than the count: nothing" },
        { 2, 0.0, { -1, -1 }, "factor 0: nothing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> destination(c.expected.size(), -1.0f);
        SVDetection_resampleValues(c.count, source.data(), destination.data(), c.factor);
        EXPECT_EQ(destination, c.expected);
    }
    // The shift by one pairs neighbours that differ by 2, and five pairs make 10.
    EXPECT_EQ(SVDetection_sumAbsoluteDifferences(5, source.data(), source.data() + 1), 10.0f);
}

// The matrix posts its progress at once, from 0.1 towards 0.3 in steps of
// more than 0.01, with the notification center as the object.
TEST_F(SVPitchMatrixTest, PostsProgressAsItGoes)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNOwned<ProgressObserver> observer = ProgressObserver::allocAndInit();
    center->addObserver(observer.get(), GNString::createWithCString("GNCodingProgressNotification"), nullptr);
    SyntheticSignal silence;
    // One second gives 50 steps. Spread evenly, the range of 0.2 would be 0.004 a step, so a post
    // would need three steps, for about 16 posts in all.
    silence.samples.assign(44100, 0.0f);
    analyse(silence);
    // The default center is shared, so the observer is removed before the first ASSERT, which
    // would leave the test early on failure and keep it registered.
    center->removeObserver(observer.get(), nullptr, nullptr);
    const std::vector<float>& values = observer->progress;
    ASSERT_GT(values.size(), 10u);
    EXPECT_GT(values.front(), 0.11f);
    EXPECT_LT(values.back(), 0.3f);
    EXPECT_GT(values.back(), 0.28f);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GT(values[i] - values[i - 1], 0.01f) << i;
    for (GNObject* sender : observer->senders)
        EXPECT_EQ(sender, center);
}
