// The edits' seeded pseudo-random values: the same on every run for a seed,
// spread over 0 .. 32767, and the scatter sizes both edits draw.
#include "Common/Model/SVRandomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The generator's state is static, so seeding first makes a sequence independent of what was drawn
// before.
std::vector<int32_t> drawsAfterSeed(uint32_t seed, int32_t count)
{
    SVRandomGenerator::seed(seed);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(SVRandomGenerator::nextValue());
    return values;
}

} // namespace

TEST(SVRandomGenerator, ASeedGivesTheSameValuesAndOtherSeedsOthers)
{
    for (uint32_t seed : { 0u, 1u, 42u, 4294967295u }) {
        SCOPED_TRACE(seed);
        const std::vector<int32_t> first = drawsAfterSeed(seed, 50);
        EXPECT_EQ(drawsAfterSeed(seed, 50), first);
        // For the largest seed the unsigned sum wraps to 0, so that case compares the two ends of
        // the seed range.
        EXPECT_NE(drawsAfterSeed(seed + 1, 50), first);
    }
}

TEST(SVRandomGenerator, ValuesSpreadOverTheWholeRange)
{
    const std::vector<int32_t> values = drawsAfterSeed(7, 20000);
    int32_t lowest = 32767;
    int32_t highest = 0;
    double sum = 0.0;
    int32_t lowerHalf = 0;
    for (int32_t value : values) {
        ASSERT_GE(value, 0);
        ASSERT_LE(value, SVRandomGenerator::kLargestValue);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        sum += value;
        lowerHalf += value < 16384 ? 1 : 0;
    }
    // Of 20000 even draws about 61 fall below 100, and as many lie near the top, so missing both
    // ends would mean a skewed range.
    EXPECT_LT(lowest, 100);
    EXPECT_GT(highest, 32667);
    // The mean of 0 .. 32767. With even draws the average strays by about 67, so 300 leaves ample
    // room.
    EXPECT_NEAR(sum / values.size(), 16383.5, 300.0);
    EXPECT_NEAR(lowerHalf, 10000, 400);
}

TEST(SVRandomGenerator, ScatterSizesLieBetweenHalfAndAllOfTheAmountEitherWay)
{
    struct Case {
        float amount;
    } const cases[] = { { 0.01f }, { 0.3f }, { 2.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        SVRandomGenerator::seed(11);
        int32_t negative = 0;
        for (int32_t i = 0; i < 1000; ++i) {
            const float value = SVRandomGenerator::nextScatter(c.amount);
            // An amount of 2 allows sizes from 1 to 2. The factors beside 1 absorb float rounding
            // at the limits.
            EXPECT_GE(std::fabs(value), c.amount * 0.5f * 0.9999f);
            EXPECT_LE(std::fabs(value), c.amount * 1.0001f);
            negative += value < 0.0f ? 1 : 0;
        }
        EXPECT_NEAR(negative, 500, 80);
    }
}
