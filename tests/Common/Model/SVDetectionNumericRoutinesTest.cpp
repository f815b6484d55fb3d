#include "Common/Model/SVDetectionNumericRoutines.h"

#include "Common/Model/RKPosValue.h"
#include "GNFoundation/GNList.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

float coefficientForLength(float length)
{
    return static_cast<float>(std::exp(-2.5 / length));
}

} // namespace

TEST(SVSmoothValuesInPlace, TwoSidedSmoothingIsSymmetric)
{
    std::vector<float> values(41, 0.0f);
    values[20] = 1.0f;
    SVSmoothValuesInPlace(41, values.data(), coefficientForLength(5), 0, 0, 0, true);
    for (int i = 1; i <= 20; ++i)
        EXPECT_NEAR(values[20 - i], values[20 + i], 1e-6f) << i;
    for (int i = 1; i <= 20; ++i)
        EXPECT_LT(values[20 + i], values[20 + i - 1]) << i;

    // One-sided: the spike only spreads forward.
    std::vector<float> forward(41, 0.0f);
    forward[20] = 1.0f;
    SVSmoothValuesInPlace(41, forward.data(), coefficientForLength(5), 0, 0, 0, false);
    EXPECT_EQ(forward[19], 0.0f);
    EXPECT_GT(forward[21], 0.0f);
    EXPECT_NEAR(forward[21], forward[20] * coefficientForLength(5), 1e-6f);
}

TEST(SVSmoothValuesInPlace, BorderModes)
{
    struct Case {
        int32_t mode;
        float before;
        float after;
        float first;
        float last;
        const char* why;
    };
    // A constant 1 with borders of 1 (end values, mirror, point reflection,
    // given levels of 1) stays 1; zeros pull both ends down equally.
    const Case cases[] = {
        { 1, 0, 0, 1.0f, 1.0f, "end values" },
        { 2, 0, 0, 1.0f, 1.0f, "mirror" },
        { 3, 0, 0, 1.0f, 1.0f, "point reflection" },
        { 4, 1, 1, 1.0f, 1.0f, "given levels" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> values(10, 1.0f);
        SVSmoothValuesInPlace(10, values.data(), coefficientForLength(4), c.mode, c.before, c.after, true);
        for (float value : values)
            EXPECT_NEAR(value, 1.0f, 1e-6f);
    }
    std::vector<float> zeros(10, 1.0f);
    SVSmoothValuesInPlace(10, zeros.data(), coefficientForLength(4), 0, 0, 0, true);
    EXPECT_LT(zeros[0], 0.9f);
    EXPECT_LT(zeros[9], 0.9f);
    EXPECT_GT(zeros[5], zeros[0]);
    std::vector<float> levels(10, 0.5f);
    SVSmoothValuesInPlace(10, levels.data(), coefficientForLength(4), 4, 0.0f, 1.0f, true);
    EXPECT_LT(levels[0], 0.5f);
    EXPECT_GT(levels[9], 0.5f);
    // A rising line is bent less by the point reflection than by end values.
    std::vector<float> line { 0, 1, 2, 3, 4, 5, 6, 7 };
    std::vector<float> held = line;
    SVSmoothValuesInPlace(8, line.data(), coefficientForLength(3), 3, 0, 0, true);
    SVSmoothValuesInPlace(8, held.data(), coefficientForLength(3), 1, 0, 0, true);
    EXPECT_LT(std::fabs(line[0]), 0.1f);
    EXPECT_GT(held[0], 0.2f);

    float untouched = 3.0f;
    SVSmoothValuesInPlace(0, &untouched, 0.5f, 0, 0, 0, true);
    EXPECT_EQ(untouched, 3.0f);
}

// The border length is trunc(-2.5 / ln c) with the logarithm held as a float:
// a length of 20 gives 19 border cells. With one value, zero borders and both
// passes, the result depends on how many cells the backward pass crosses.
TEST(SVSmoothValuesInPlace, BorderLengthFollowsTheFloatLogarithm)
{
    const float c = coefficientForLength(20);
    auto expectedWithBorder = [c](int border) {
        float y = 0.0f;
        y = 1.0f + c * (y - 1.0f);  // the value, forward
        const float value = y;
        std::vector<float> after(border);
        for (int k = 0; k < border; ++k) {
            y = 0.0f + c * (y - 0.0f);
            after[k] = y;
        }
        for (int k = border - 1; k >= 0; --k)
            y = after[k] + c * (y - after[k]);
        return value + c * (y - value);
    };
    float value = 1.0f;
    SVSmoothValuesInPlace(1, &value, c, 0, 0, 0, true);
    EXPECT_EQ(value, expectedWithBorder(19));
    EXPECT_NE(value, expectedWithBorder(20));
}

TEST(SVGetMedian, UpperMiddleOfTheSortedValues)
{
    struct Case {
        std::vector<float> values;
        float median;
        const char* why;
    };
    const Case cases[] = {
        { { 3, 1, 2, 4 }, 3.0f, "even count: the upper middle value" },
        { { 5, 1, 3 }, 3.0f, "odd count" },
        { { 7 }, 7.0f, "one value" },
        { { 2, 2, 2, 2 }, 2.0f, "constant" },
        { { -1, -5, 0 }, -1.0f, "negative values" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> values = c.values;
        EXPECT_EQ(SVGetMedian(values.data(), static_cast<int32_t>(values.size())), c.median);
        EXPECT_EQ(values, c.values);
    }
    EXPECT_EQ(SVGetMedian(nullptr, 0), 0.0f);
}

TEST(SVApproximateRatio, LastConvergentWithinEight)
{
    struct Case {
        double value;
        int32_t numerator;
        int32_t denominator;
        const char* why;
    };
    const Case cases[] = {
        { 0.75, 3, 4, "exact small fraction" },
        { 1.5, 3, 2, "above 1" },
        { 2.7, 8, 3, "27/10 is too large" },
        { 3.1416, 3, 1, "22/7 has a numerator above 8" },
        { 0.1, 0, 1, "1/10 has a denominator above 8" },
        { 12.0, 1, 1, "even the first convergent is too large" },
        { 2.0, 2, 1, "whole number" },
        { 0.0, 0, 1, "zero" },
        { std::nan(""), 1, 1, "no number" },
        { INFINITY, 1, 1, "infinite" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t numerator = -99;
        int32_t denominator = -99;
        SVApproximateRatio(&numerator, &denominator, c.value);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
    }
}

TEST(SVSmoothWithRaisedCosine, PreservesConstantsAndLinesByBorderMode)
{
    struct Case {
        int32_t mode;
        bool line;
        bool exactAtEnds;
        const char* why;
    };
    const Case cases[] = {
        { 1, false, true, "end values keep a constant" },
        { 2, false, true, "mirror keeps a constant" },
        { 3, false, true, "point reflection keeps a constant" },
        { 3, true, true, "point reflection keeps a line, ends included" },
        { 1, true, false, "end values bend a line at its ends" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> values(20);
        for (int i = 0; i < 20; ++i)
            values[i] = c.line ? static_cast<float>(i) : 2.0f;
        const std::vector<float> original = values;
        SVSmoothWithRaisedCosine(20, values.data(), 4.0f, c.mode);
        for (int i = 4; i < 16; ++i)
            EXPECT_NEAR(values[i], original[i], 1e-4f) << i;
        if (c.exactAtEnds) {
            EXPECT_NEAR(values[0], original[0], 1e-4f);
            EXPECT_NEAR(values[19], original[19], 1e-4f);
        } else {
            EXPECT_GT(values[0], original[0] + 0.1f);
        }
    }
    // Zeros beyond the ends pull a constant down there only.
    std::vector<float> constant(20, 1.0f);
    SVSmoothWithRaisedCosine(20, constant.data(), 4.0f, 0);
    EXPECT_LT(constant[0], 0.8f);
    EXPECT_NEAR(constant[10], 1.0f, 1e-5f);

    // Width below 1 and empty arrays change nothing.
    std::vector<float> spike { 0, 0, 1, 0, 0 };
    SVSmoothWithRaisedCosine(5, spike.data(), 0.9f, 1);
    EXPECT_EQ(spike, (std::vector<float> { 0, 0, 1, 0, 0 }));
}

// A spike spreads into the normalised kernel itself: weight 1 in the middle,
// cos(i pi / (2 width)) beside it, divided by the sum.
TEST(SVSmoothWithRaisedCosine, SpikeGivesTheNormalisedKernel)
{
    const float width = 3.0f;
    std::vector<float> values(11, 0.0f);
    values[5] = 1.0f;
    SVSmoothWithRaisedCosine(11, values.data(), width, 0);
    const double w1 = std::cos(1 * std::numbers::pi / 2 / width);
    const double w2 = std::cos(2 * std::numbers::pi / 2 / width);
    const double sum = 1 + 2 * (w1 + w2);
    EXPECT_NEAR(values[5], 1 / sum, 1e-6);
    EXPECT_NEAR(values[4], w1 / sum, 1e-6);
    EXPECT_NEAR(values[7], w2 / sum, 1e-6);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[8], 0.0f);

    std::vector<double> doubles(11, 0.0);
    doubles[5] = 1.0;
    SVSmoothDoublesWithRaisedCosine(11, doubles.data(), width);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(doubles[i], values[i], 1e-6) << i;
}

TEST(SVSmoothValues, WrappersUseTheLengthAndNothingBelowOne)
{
    std::vector<float> direct(30, 0.0f);
    direct[15] = 1.0f;
    std::vector<float> wrapped = direct;
    SVSmoothValuesInPlace(30, direct.data(), coefficientForLength(6), 1, 0, 0, true);
    SVSmoothValues(30, wrapped.data(), 6.0f, 1);
    EXPECT_EQ(wrapped, direct);

    std::vector<float> levels(30, 0.5f);
    SVSmoothValuesBetweenLevels(30, levels.data(), 6.0f, 0.0f, 1.0f);
    EXPECT_LT(levels[0], 0.5f);
    EXPECT_GT(levels[29], 0.5f);

    std::vector<float> untouched { 0, 1, 0 };
    SVSmoothValues(3, untouched.data(), 0.5f, 1);
    SVSmoothValuesBetweenLevels(3, untouched.data(), 0.0f, 5, 5);
    EXPECT_EQ(untouched, (std::vector<float> { 0, 1, 0 }));
}

// Coefficients at or beyond the ends of (0, 1) would never forget the border
// or divide by a zero logarithm: they leave the values finite and as they were.
TEST(SVSmoothValuesInPlace, DegenerateCoefficientsLeaveTheValues)
{
    for (float coefficient : { 0.0f, 1.0f, 1.5f, -0.5f, std::nanf("") }) {
        SCOPED_TRACE(coefficient);
        std::vector<float> values { 1, 2, 3 };
        SVSmoothValuesInPlace(3, values.data(), coefficient, 1, 0, 0, true);
        EXPECT_EQ(values, (std::vector<float> { 1, 2, 3 }));
    }
    // A coefficient just below 1 asks for an enormous border; the values stay
    // finite.
    std::vector<float> values { 1, 2, 3 };
    SVSmoothValuesInPlace(3, values.data(), 0.9999999f, 1, 0, 0, true);
    for (float value : values)
        EXPECT_TRUE(std::isfinite(value));
}

class SVSpreadPeaksTest : public PoolTest { };

TEST_F(SVSpreadPeaksTest, BumpsAtRoundedPositionsNormalisedToOne)
{
    std::vector<float> values(20, 7.0f);
    GNList* peaks = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(10.6, 0.5));
    SVSpreadPeaks(values.data(), 20, 3.0f, peaks);
    EXPECT_EQ(values[11], 1.0f);
    EXPECT_NEAR(values[10], std::cos(std::numbers::pi / 6), 1e-6);
    EXPECT_NEAR(values[12], values[10], 1e-6f);
    EXPECT_EQ(values[8], 0.0f);
    EXPECT_EQ(values[14], 0.0f);

    // Peaks at and beyond the ends add only what lies inside.
    std::vector<float> edges(5, 0.0f);
    GNList* outside = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.0, 1.0),
        RKPosValue::createWithPositionAndValue(-100.0, 5.0), RKPosValue::createWithPositionAndValue(1e12, 5.0),
        RKPosValue::createWithPositionAndValue(std::nan(""), 5.0));
    SVSpreadPeaks(edges.data(), 5, 3.0f, outside);
    EXPECT_EQ(edges[0], 1.0f);
    EXPECT_EQ(edges[4], 0.0f);

    // No peaks: all zero.
    SVSpreadPeaks(values.data(), 20, 3.0f, GNList::createWithObjects());
    for (float value : values)
        EXPECT_EQ(value, 0.0f);
}

// The zero-phase shelf: the high shelf of a negative gain cuts what lies
// well above the corner by the gain (applied twice, forward and backward) and
// passes what lies well below; the low shelf does the opposite, and with both
// outputs the second is the input minus the first, without phase shift.
TEST(SVShelvingFilter, ZeroPhaseShelvesAndComplement)
{
    const int n = 4000;
    const double rate = 1000.0;
    auto tone = [&](double frequency) {
        std::vector<float> samples(n);
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
        return samples;
    };
    auto middleAmplitude = [&](const std::vector<float>& samples) {
        float largest = 0.0f;
        for (int i = n / 4; i < 3 * n / 4; ++i)
            largest = std::max(largest, std::fabs(samples[i]));
        return largest;
    };
    struct Case {
        double toneFrequency;
        float gainDecibels;
        float expected;
        const char* why;
    };
    const Case cases[] = {
        { 200.0, -30.0f, 0.001f, "far above the corner: -30 dB twice" },
        { 200.0, -6.0f, 0.251f, "a gentle shelf: -6 dB twice" },
        { 1.0, -30.0f, 1.0f, "far below the corner: unchanged" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<float> input = tone(c.toneFrequency);
        std::vector<float> high(n);
        SVShelvingFilter(n, input.data(), nullptr, high.data(), c.gainDecibels, 20.0f, 0.8f,
            static_cast<float>(rate));
        EXPECT_NEAR(middleAmplitude(high), c.expected, 0.1f * c.expected);
    }
    // The low shelf removes the slow tone; its complement is that tone,
    // sample for sample (no phase shift).
    const std::vector<float> slow = tone(1.0);
    std::vector<float> low(n);
    std::vector<float> rest(n);
    SVShelvingFilter(n, slow.data(), low.data(), rest.data(), -30.0f, 20.0f, 0.8f, static_cast<float>(rate));
    EXPECT_LT(middleAmplitude(low), 0.002f);
    for (int i = n / 4; i < 3 * n / 4; i += 50) {
        EXPECT_NEAR(rest[i], slow[i], 0.002f) << i;
        EXPECT_EQ(rest[i], slow[i] - low[i]) << i;
    }

    const std::vector<float> input = tone(200.0);
    // A corner above half the rate filters at half the rate: the same result.
    std::vector<float> clamped(n);
    std::vector<float> atHalf(n);
    SVShelvingFilter(n, input.data(), nullptr, clamped.data(), -10.0f, 5000.0f, 0.8f, 1000.0f);
    SVShelvingFilter(n, input.data(), nullptr, atHalf.data(), -10.0f, 500.0f, 0.8f, 1000.0f);
    EXPECT_EQ(clamped, atHalf);

    // Silence stays exactly zero, without denormals.
    std::vector<float> silence(n, 0.0f);
    SVShelvingFilter(n, silence.data(), nullptr, silence.data(), -30.0f, 20.0f, 0.8f, 1000.0f);
    for (float value : silence)
        EXPECT_EQ(value, 0.0f);

    // Nothing without an output or with no values.
    std::vector<float> untouched { 1, 2 };
    SVShelvingFilter(2, untouched.data(), nullptr, nullptr, -30.0f, 20.0f, 0.8f, 1000.0f);
    SVShelvingFilter(0, untouched.data(), untouched.data(), nullptr, -30.0f, 20.0f, 0.8f, 1000.0f);
    EXPECT_EQ(untouched, (std::vector<float> { 1, 2 }));
}

TEST(SVScratchBuffers, GrowOnlyAndFreedTogether)
{
    SVFreeScratchBuffers();
    float* small = SVGetFloatScratchBuffer(10);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(SVGetFloatScratchBuffer(5), small);
    float* large = SVGetFloatScratchBuffer(1000);
    large[999] = 1.0f;  // the whole count is usable (ASan checks)
    double* doubles = SVGetDoubleScratchBuffer(100);
    doubles[99] = 1.0;
    SVFreeScratchBuffers();
    float* again = SVGetFloatScratchBuffer(3);
    again[2] = 0.0f;
    SVFreeScratchBuffers();
}
