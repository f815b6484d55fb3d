#include "Common/Model/SVDetectionNumericRoutines.h"

#include "tests/support/TestHelpers.h"

#include <cmath>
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
