/*
 * Checks a real Fourier transform first on signals with answers known by hand, then against the
 * defining sum, and last on sizes it must refuse. The output holds n + 2 doubles for n inputs:
 * bins 0 to n/2 as pairs, the real part of bin k at 2k and the imaginary part at 2k + 1, scaled by
 * 2/n with a positive exponent. Both comparisons rest on that layout and scale.
 */
#include "Common/Model/SVRealFourierTransform.h"

#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> transform(const std::vector<double>& input)
{
    // Filled with a value no case expects, so an entry the transform leaves unwritten shows up as
    // a wrong result.
    std::vector<double> output(input.size() + 2, 12345.0);
    SVRealFourierTransform(output.data(), static_cast<int32_t>(input.size()), input.data());
    return output;
}

} // namespace

TEST(SVRealFourierTransform, KnownAnswers)
{
    struct Case {
        const char* name;
        int32_t n;
        double (*signal)(int32_t j, int32_t n);
        // An index into the paired output, not a bin: the sine of bin 3 lands at 2 x 3 + 1 = 7.
        int32_t nonZeroIndex;  // -1: all zero
        double value;
    };
    // The constant sums to 8, and 8 x 2/8 = 2. The cosine's squares sum to 4, which gives 1. The
    // alternating signal has its whole sum in bin n/2, hence 2 again.
    const Case cases[] = {
        { "constant 1", 8, [](int32_t, int32_t) { return 1.0; }, 0, 2.0 },
        { "cosine of bin 1", 8, [](int32_t j, int32_t n) { return std::cos(2 * kPi * j / n); }, 2, 1.0 },
        { "sine of bin 1: positive exponent", 8, [](int32_t j, int32_t n) { return std::sin(2 * kPi * j / n); }, 3,
            1.0 },
        { "sine of bin 3", 16, [](int32_t j, int32_t n) { return std::sin(2 * kPi * 3 * j / n); }, 7, 1.0 },
        { "alternating: bin n/2 lands at out[n]", 8, [](int32_t j, int32_t) { return j % 2 ? -1.0 : 1.0; }, 8, 2.0 },
        { "two points", 2, [](int32_t j, int32_t) { return j ? 3.0 : 1.0; }, 0, 4.0 },
        { "silence", 32, [](int32_t, int32_t) { return 0.0; }, -1, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> input(c.n);
        for (int32_t j = 0; j < c.n; ++j)
            input[j] = c.signal(j, c.n);
        std::vector<double> output = transform(input);
        for (int32_t k = 0; k < c.n + 2; ++k) {
            double expected = k == c.nonZeroIndex ? c.value : 0.0;
            if (c.n == 2 && k == 2)
                expected = -2.0;  // bin 1 of two points: (1 - 3) x 2/2
            EXPECT_NEAR(output[k], expected, 1e-12) << "out[" << k << "]";
        }
        // Compared exactly, unlike the rest: the imaginary parts of the first and last bin are set
        // to zero, not left as rounding residue.
        EXPECT_EQ(output[1], 0.0);
        EXPECT_EQ(output[c.n + 1], 0.0);
    }
}

// Against the definition, summed directly in long double, with arrays
// aligned for vector instructions and arrays one double off.
TEST(SVRealFourierTransform, AgreesWithTheDefinition)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (int32_t n : { 4, 16, 64, 512 }) {
        // Each of the four ways to place the two arrays.
        for (size_t shifts = 0; shifts < 4; ++shifts) {
            // The two bits of the counter choose the placement: 2 shifts the output alone, 3
            // shifts both.
            const size_t inputShift = shifts & 1;
            const size_t outputShift = shifts >> 1;
            SCOPED_TRACE(testing::Message() << n << " points, input shifted by " << inputShift << ", output by "
                                            << outputShift);
            // One element more than n, so the shifted input still fits; the output block has one
            // beyond its n + 2 for the same reason.
            std::vector<double> inputBlock(n + 1);
            const double* start = inputBlock.data() + inputShift;
            std::vector<double> input(n);
            for (double& x : input)
                x = sample(random);
            std::copy(input.begin(), input.end(), inputBlock.begin() + static_cast<long>(inputShift));
            std::vector<double> outputBlock(n + 3, 12345.0);
            SVRealFourierTransform(outputBlock.data() + outputShift, n, start);
            // Copied from the shifted start, so that index 2k means bin k in all four placements.
            const std::vector<double> output(outputBlock.begin() + static_cast<long>(outputShift), outputBlock.end());
            EXPECT_TRUE(std::equal(input.begin(), input.end(), start)) << "the input is left as it was";
            for (int32_t k = 0; k <= n / 2; ++k) {
                long double re = 0.0L;
                long double im = 0.0L;
                for (int32_t j = 0; j < n; ++j) {
                    long double angle = 2.0L * std::numbers::pi_v<long double> * j * k / n;
                    re += input[j] * std::cos(angle);
                    im += input[j] * std::sin(angle);
                }
                // The same 2/n scale as the transform, applied to the outer bins too.
                re *= 2.0L / n;
                im *= 2.0L / n;
                if (k == 0 || k == n / 2)
                    im = 0.0L;  // the helper clears them
                ASSERT_NEAR(output[2 * k], static_cast<double>(re), 1e-12) << k;
                ASSERT_NEAR(output[2 * k + 1], static_cast<double>(im), 1e-12) << k;
            }
        }
    }
}

TEST(SVRealFourierTransform, RefusesSizesThatAreNotPowersOfTwo)
{
    std::vector<double> input(12, 1.0);
    std::vector<double> output(14, 0.0);
    // 1 is a power of two but is refused as well; the smallest size accepted above is 2. The
    // buffers are large enough for 12, the largest size tried.
    for (int32_t n : { 0, 1, 3, 6, 12, -8 }) {
        SCOPED_TRACE(n);
        EXPECT_EQ(raisedBy([&] { SVRealFourierTransform(output.data(), n, input.data()); }).name,
            "GNAssertionException");
    }
}
