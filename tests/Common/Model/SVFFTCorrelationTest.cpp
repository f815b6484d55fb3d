/*
 * Checks the correlation and cosine transform routines against sums worked out directly in double
 * precision, and against signals whose answer is known beforehand. The routines take one-based
 * pointers while the tests index their vectors from zero, so lag or bin k is read at index k,
 * which is element k + 1 to the routine. Random input comes from fixed seeds, so a failure repeats
 * on the next run. The correlations write to a separate buffer of 2n floats; the cosine transform
 * overwrites its input.
 */
#include "Common/Model/SVFFTCorrelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<float> randomValues(int32_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values)
        value = distribution(generator);
    return values;
}

// One-based view: element 1 is values[0].
float* oneBased(std::vector<float>& values)
{
    return values.data() - 1;
}

} // namespace

// Against the direct sums, for the sizes the analysis uses and the smallest.
TEST(SVAutoCorrelate, LinearAutocorrelationOfEveryLag)
{
    for (int32_t n : { 2, 8, 256, 1024 }) {
        SCOPED_TRACE(n);
        std::vector<float> x = randomValues(n, 7u + static_cast<uint32_t>(n));
        std::vector<float> out(2 * static_cast<size_t>(n));
        SVAutoCorrelate(oneBased(x), oneBased(out), n);
        // Lag n is included: no pair of samples overlaps there, so the sum is empty and the output
        // must be close to 0.
        for (int32_t m = 0; m <= n; ++m) {
            double sum = 0.0;
            for (int32_t i = 0; i + m < n; ++i)
                sum += static_cast<double>(x[i]) * x[i + m];
            // The tolerance grows with the number of terms summed: 0.0002 for n = 2, about 0.1 for
            // n = 1024.
            EXPECT_NEAR(out[m], sum, 1e-4 * n) << "lag " << m;
        }
    }
}

TEST(SVAutoCorrelate, ImpulseAndPeriodicSignal)
{
    const int32_t n = 256;
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> out(2 * n);
    SVAutoCorrelate(oneBased(impulse), oneBased(out), n);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    for (int32_t m = 1; m <= n; ++m)
        EXPECT_NEAR(out[m], 0.0f, 1e-6f) << m;

    // A sine of period 32 correlates best at lag 32 among the lags past its
    // first trough (16 .. 48).
    std::vector<float> sine(n);
    for (int32_t i = 0; i < n; ++i)
        sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / 32.0));
    SVAutoCorrelate(oneBased(sine), oneBased(out), n);
    // Starting at the trough keeps out lag 0, where the sum is 128 and would beat the 112 that the
    // 224 overlapping samples give at lag 32.
    int32_t best = 16;
    for (int32_t m = 17; m <= 48; ++m) {
        if (out[m] > out[best])
            best = m;
    }
    EXPECT_EQ(best, 32);
}

TEST(SVCorrelate, CircularCorrelationWithNegativeLagsAtTheEnd)
{
    for (int32_t n : { 4, 16, 512 }) {
        SCOPED_TRACE(n);
        std::vector<float> a = randomValues(n, 11u);
        std::vector<float> b = randomValues(n, 13u);
        std::vector<float> out(2 * static_cast<size_t>(n));
        SVCorrelate(oneBased(a), oneBased(out), n, oneBased(b));
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i)
                sum += static_cast<double>(a[(i + j) % n]) * b[i];
            EXPECT_NEAR(out[j], sum, 1e-4 * n) << "lag " << j;
        }
    }
    // A sequence against itself shifted by 3: the correlation peaks at lag 3;
    // against itself, at lag 0.
    const int32_t n = 64;
    std::vector<float> a = randomValues(n, 17u);
    std::vector<float> shifted(n);
    // Adding n keeps the index from going negative: i = 0 reads a[61], and i = 3 reads a[0].
    for (int32_t i = 0; i < n; ++i)
        shifted[i] = a[(i + n - 3) % n];
    std::vector<float> out(2 * n);
    SVCorrelate(oneBased(shifted), oneBased(out), n, oneBased(a));
    EXPECT_EQ(std::max_element(out.begin(), out.begin() + n) - out.begin(), 3);
    SVCorrelate(oneBased(a), oneBased(out), n, oneBased(a));
    EXPECT_EQ(std::max_element(out.begin(), out.begin() + n) - out.begin(), 0);
    // Lag -3 lands at the end.
    SVCorrelate(oneBased(a), oneBased(out), n, oneBased(shifted));
    // Swapping the arguments negates the lag, and -3 wraps round to 64 - 3 = 61.
    EXPECT_EQ(std::max_element(out.begin(), out.begin() + n) - out.begin(), n - 3);
}

TEST(SVCosineTransform, MatchesTheDirectSum)
{
    {
        const int32_t n = 8;
        std::vector<float> ones(n + 1, 1.0f);
        SVCosineTransform(oneBased(ones), n);
        EXPECT_NEAR(ones[0], static_cast<float>(n), 1e-5f);
        for (int32_t k = 1; k <= n; ++k)
            EXPECT_NEAR(ones[k], 0.0f, 1e-5f) << k;
    }
    for (int32_t n : { 2, 16, 256 }) {
        SCOPED_TRACE(n);
        std::vector<float> y = randomValues(n + 1, 23u);
        // The transform works in place, so the direct sum needs a copy of the input.
        const std::vector<float> original = y;
        SVCosineTransform(oneBased(y), n);
        for (int32_t k = 0; k <= n; ++k) {
            // The two end values count half, the last with alternating sign; for nine ones and k =
            // 0 this gives 1 + 7 = 8, the n expected above.
            double sum = 0.5 * (original[0] + (k % 2 == 0 ? 1.0 : -1.0) * original[n]);
            for (int32_t j = 1; j < n; ++j)
                sum += original[j] * std::cos(std::numbers::pi * j * k / n);
            EXPECT_NEAR(y[k], sum, 1e-4 * n) << k;
        }
    }
}
