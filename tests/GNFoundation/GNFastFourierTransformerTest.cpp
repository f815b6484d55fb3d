/*
 * Checks the power-of-two Fourier transforms of real samples, both the transformer object and the
 * in-place function, against values worked out in double precision. The helpers supply sizes,
 * reproducible random blocks and a slow direct sum that serves as the reference. The object's
 * tests feed pure tones and random blocks through the forward transform, then through the inverse,
 * and compare within fixed tolerances. The last group does the same for the in-place function,
 * whose array is one-based and whose results are unscaled, and ties the two together by comparing
 * their spectra.
 */
#include "GNFoundation/GNFastFourierTransformer.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using FastFourierTransformerTest = PoolTest;

constexpr double kPi = 3.14159265358979323846;

// Every size the transformer takes.
std::vector<int32_t> supportedSizes()
{
    // Doubling steps through the powers of two between the two class constants, with the upper one
    // included by the <= in the loop.
    std::vector<int32_t> sizes;
    for (int32_t n = GNFastFourierTransformer::kMinimumTableSize; n <= GNFastFourierTransformer::kMaximumTableSize;
         n *= 2)
        sizes.push_back(n);
    return sizes;
}

// Callers never release the result. The one plain TEST that calls this sets up an autorelease pool
// first; the others run on the PoolTest fixture.
GNFastFourierTransformer* transformerOfSize(int32_t n)
{
    GNFastFourierTransformer* transformer = GNFastFourierTransformer::create();
    transformer->initWithTableSize(n);
    return transformer;
}

// The generator is seeded by the caller, so a failing block comes back on the next run. Samples
// lie between -1 and 1, which the absolute tolerances in the tests count on.
std::vector<float> randomBlock(int32_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> block(static_cast<size_t>(n));
    for (float& value : block)
        value = uniform(generator);
    return block;
}

// The block without its component at n/2, which the transformer drops.
void removeHalfRateComponent(std::vector<float>& block)
{
    // Averaging the samples against +1, -1, +1, ... gives the amplitude of the n/2 component,
    // which is then subtracted with the same signs. For the block 3, 1 the average is (3 - 1) / 2
    // = 1, and the block becomes 2, 2.
    double alternating = 0;
    for (size_t j = 0; j < block.size(); ++j)
        alternating += (j % 2 ? -1.0 : 1.0) * block[j];
    alternating /= static_cast<double>(block.size());
    for (size_t j = 0; j < block.size(); ++j)
        block[j] = static_cast<float>(block[j] - (j % 2 ? -1.0 : 1.0) * alternating);
}

// The unscaled transform with the forward sign, computed directly in double.
std::vector<std::complex<double>> directTransform(const float* samples, int32_t n)
{
    // For real samples the bins above n/2 are the conjugates of those below, so bins 0 to n/2 say
    // everything: 5 bins for n = 8.
    std::vector<std::complex<double>> bins(static_cast<size_t>(n / 2 + 1));
    for (int32_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (int32_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle within one turn, where cosine and sine lose
            // no precision, and the 64-bit product can't overflow first. For n = 8, j = 3, k = 3
            // the product 9 becomes 1, so the angle is -pi/4 and not -9pi/4, which is the same
            // direction.
            double angle = -2.0 * kPi * static_cast<double>((int64_t(j) * k) % n) / n;
            sum += static_cast<double>(samples[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        bins[static_cast<size_t>(k)] = sum;
    }
    return bins;
}

// Takes raw pointers so that the alignment test can compare from an offset of one float into a
// vector.
float maxDifference(const float* a, const float* b, int32_t count)
{
    float worst = 0;
    for (int32_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace

TEST_F(FastFourierTransformerTest, TakesPowersOfTwoFromEightTo8192Only)
{
    // For n = 8 the half size is 4 and the logarithm 3. The shift in the third check ties the
    // logarithm to the size exactly.
    for (int32_t n : supportedSizes()) {
        SCOPED_TRACE(n);
        GNFastFourierTransformer* transformer = transformerOfSize(n);
        EXPECT_EQ(transformer->getTableSize(), n);
        EXPECT_EQ(transformer->getHalfSize(), n / 2);
        EXPECT_EQ(1 << transformer->getLog2TableSize(), n);
    }
    const int32_t refused[] = {
        4,      // a power of two below 8
        16384,  // a power of two above 8192
        1000,   // not a power of two
        0,      // nothing
        -8,     // negative
        12,     // even, not a power of two
    };
    for (int32_t n : refused) {
        SCOPED_TRACE(n);
        // A new object for each refused size, so the table size of 0 checked below shows that the
        // refused call stored nothing.
        GNFastFourierTransformer* transformer = GNFastFourierTransformer::create();
        Raised raised = raisedBy([&] { transformer->initWithTableSize(n); });
        EXPECT_EQ(raised.name, "GNMathException");
        EXPECT_EQ(raised.reason, "GNFastFourierTransformer initialized with inappropriate table size");
        EXPECT_EQ(transformer->getTableSize(), 0);
    }
}

// A pure tone lands in its bin with its amplitude and phase; every other bin
// stays empty. Tolerance: 2e-5 absolute per bin, for every size.
TEST_F(FastFourierTransformerTest, PureTonesLandInTheirBinsWithAmplitudeAndPhase)
{
    struct Tone {
        const char* what;
        // The bin depends on n because the quarter-rate and highest-bin tones move with the size:
        // for n = 8 they sit in bins 2 and 3, for n = 16 in bins 4 and 7.
        int32_t (*bin)(int32_t n);
        double amplitude;
        double phase;  // of the cosine
    };
    const Tone tones[] = {
        { "cosine in bin 1", [](int32_t) { return 1; }, 1.0, 0.0 },
        { "sine in bin 2: phase -pi/2", [](int32_t) { return 2; }, 0.5, -kPi / 2 },
        { "quarter rate at phase pi/3", [](int32_t n) { return n / 4; }, 0.75, kPi / 3 },
        { "highest returned bin, phase -3pi/4", [](int32_t n) { return n / 2 - 1; }, 0.25, -3 * kPi / 4 },
        { "constant: bin 0 holds twice its value", [](int32_t) { return 0; }, 0.3, 0.0 },
    };
    for (int32_t n : supportedSizes()) {
        GNFastFourierTransformer* transformer = transformerOfSize(n);
        for (const Tone& tone : tones) {
            SCOPED_TRACE(testing::Message() << "n " << n << ": " << tone.what);
            int32_t bin = tone.bin(n);
            std::vector<float> samples(static_cast<size_t>(n));
            for (int32_t j = 0; j < n; ++j)
                samples[static_cast<size_t>(j)] = static_cast<float>(
                    tone.amplitude * std::cos(2 * kPi * static_cast<double>((int64_t(bin) * j) % n) / n + tone.phase));
            // Prefilled with -1, so an element the transform fails to write can't pass for an
            // empty bin.
            std::vector<float> spectrum(static_cast<size_t>(n), -1.0f);
            transformer->computeForwardTransform(spectrum.data(), samples.data());

            // The forward sum of A cos(wj + phase) in its own bin is n/2 times A at that phase,
            // and the 2/n scale leaves A cos(phase) and A sin(phase). The sine tone, amplitude 0.5
            // at phase -pi/2, therefore gives real 0 and imaginary -0.5.
            double expectedReal = tone.amplitude * std::cos(tone.phase);
            double expectedImaginary = tone.amplitude * std::sin(tone.phase);
            // A constant has no mirrored partner to share its sum with: n samples of 0.3 add up to
            // 0.3n, and the 2/n scale turns that into 0.6.
            if (bin == 0) {
                expectedReal = 2 * tone.amplitude;
                expectedImaginary = 0;
            }
            // The n floats hold n/2 complex bins, real part at 2k and imaginary part at 2k + 1.
            for (int32_t k = 0; k < n / 2; ++k) {
                double re = spectrum[static_cast<size_t>(2 * k)];
                double im = spectrum[static_cast<size_t>(2 * k + 1)];
                if (k == bin) {
                    EXPECT_NEAR(re, expectedReal, 2e-5) << "bin " << k;
                    EXPECT_NEAR(im, expectedImaginary, 2e-5) << "bin " << k;
                } else {
                    // ASSERT ends the test at the first stray bin, so a broken transform of 8192
                    // samples doesn't report thousands of them.
                    ASSERT_NEAR(re, 0.0, 2e-5) << "bin " << k;
                    ASSERT_NEAR(im, 0.0, 2e-5) << "bin " << k;
                }
            }
        }
    }
}

// Against a transform computed directly in double: (2/n) times the unscaled
// forward transform, bins 0 .. n/2-1. Tolerance 2e-5 per bin.
TEST_F(FastFourierTransformerTest, SpectraMatchTheDirectTransformForEverySize)
{
    for (int32_t n : supportedSizes()) {
        SCOPED_TRACE(n);
        GNFastFourierTransformer* transformer = transformerOfSize(n);
        // The seed changes with n, so each size gets a block of its own and not a longer run of
        // the same numbers.
        std::vector<float> samples = randomBlock(n, 7u + static_cast<uint32_t>(n));
        std::vector<float> spectrum(static_cast<size_t>(n));
        transformer->computeForwardTransform(spectrum.data(), samples.data());
        std::vector<std::complex<double>> direct = directTransform(samples.data(), n);
        double scale = 2.0 / n;
        double worst = 0;
        // The direct result has one bin more, at n/2. The loop stops before it because the
        // spectrum has no place for it.
        for (int32_t k = 0; k < n / 2; ++k) {
            worst = std::max(worst, std::fabs(spectrum[size_t(2 * k)] - scale * direct[size_t(k)].real()));
            worst = std::max(worst, std::fabs(spectrum[size_t(2 * k + 1)] - scale * direct[size_t(k)].imag()));
        }
        EXPECT_LT(worst, 2e-5);
    }
}

// Forward then inverse returns the block within 1e-5 (samples within -1 .. 1)
// for every size, once its component at n/2 is taken out; neither transform
// changes its input.
TEST_F(FastFourierTransformerTest, InverseOfForwardReturnsTheBlockForEverySize)
{
    for (int32_t n : supportedSizes()) {
        SCOPED_TRACE(n);
        GNFastFourierTransformer* transformer = transformerOfSize(n);
        std::vector<float> samples = randomBlock(n, 100u + static_cast<uint32_t>(n));
        removeHalfRateComponent(samples);
        // Copied after the n/2 component is gone, since this is both the expected result of the
        // round trip and the proof that the forward transform left its input alone.
        const std::vector<float> original = samples;
        std::vector<float> spectrum(static_cast<size_t>(n));
        std::vector<float> restored(static_cast<size_t>(n));
        transformer->computeForwardTransform(spectrum.data(), samples.data());
        const std::vector<float> spectrumCopy = spectrum;
        transformer->computeInverseTransform(spectrum.data(), restored.data());
        EXPECT_EQ(samples, original);
        EXPECT_EQ(spectrum, spectrumCopy);
        EXPECT_LT(maxDifference(restored.data(), original.data(), n), 1e-5f);
    }
}

// The two limits work as a pair. The first shows that the round trip returns the block without its
// n/2 component; the second shows that this block had a noticeable one to lose, without which the
// first would prove nothing.
TEST_F(FastFourierTransformerTest, TheComponentAtHalfTheRateIsDropped)
{
    const int32_t n = 64;
    GNFastFourierTransformer* transformer = transformerOfSize(n);
    std::vector<float> block = randomBlock(n, 3);
    std::vector<float> withoutHalfRate = block;
    removeHalfRateComponent(withoutHalfRate);
    std::vector<float> spectrum(static_cast<size_t>(n));
    std::vector<float> restored(static_cast<size_t>(n));
    transformer->computeForwardTransform(spectrum.data(), block.data());
    transformer->computeInverseTransform(spectrum.data(), restored.data());
    EXPECT_LT(maxDifference(restored.data(), withoutHalfRate.data(), n), 1e-5f);
    EXPECT_GT(maxDifference(restored.data(), block.data(), n), 1e-3f);
}

// The transforms read and write arrays of any alignment with the same results.
TEST_F(FastFourierTransformerTest, UnalignedArraysGiveTheSameResults)
{
    const int32_t n = 256;
    GNFastFourierTransformer* transformer = transformerOfSize(n);
    std::vector<float> block = randomBlock(n, 11);
    std::vector<float> aligned(static_cast<size_t>(n));
    transformer->computeForwardTransform(aligned.data(), block.data());
    std::vector<float> inverseAligned(static_cast<size_t>(n));
    transformer->computeInverseTransform(aligned.data(), inverseAligned.data());

    // One float more than needed, so that starting at element 1 leaves room for n values and puts
    // the array 4 bytes away from where the vector's storage begins.
    std::vector<float> shiftedInput(static_cast<size_t>(n) + 1);
    std::copy(block.begin(), block.end(), shiftedInput.begin() + 1);
    std::vector<float> shiftedOutput(static_cast<size_t>(n) + 1);
    transformer->computeForwardTransform(shiftedOutput.data() + 1, shiftedInput.data() + 1);
    // The difference must be exactly zero, with no tolerance: alignment may not change even the
    // rounding.
    EXPECT_EQ(maxDifference(shiftedOutput.data() + 1, aligned.data(), n), 0.0f);
    transformer->computeInverseTransform(aligned.data(), shiftedOutput.data() + 1);
    EXPECT_EQ(maxDifference(shiftedOutput.data() + 1, inverseAligned.data(), n), 0.0f);
}

TEST_F(FastFourierTransformerTest, TransformsAllocateNothing)
{
    for (int32_t n : { 8, 1024, 4096, 8192 }) {
        SCOPED_TRACE(n);
        GNFastFourierTransformer* transformer = transformerOfSize(n);
        // The transformer and its vectors are built ahead of the inner block, because they
        // allocate. Only the transforms themselves run while the tripwire is alive.
        std::vector<float> block = randomBlock(n, 5);
        std::vector<float> shifted(static_cast<size_t>(n) + 1);
        std::vector<float> spectrum(static_cast<size_t>(n));
        std::vector<float> restored(static_cast<size_t>(n) + 1);
        {
            GNNoAllocationScope tripwire;
            for (int round = 0; round < 3; ++round) {
                transformer->computeForwardTransform(spectrum.data(), block.data());
                transformer->computeInverseTransform(spectrum.data(), restored.data());
                // Unaligned arrays go through the transformer's own block.
                transformer->computeForwardTransform(spectrum.data(), shifted.data() + 1);
                transformer->computeInverseTransform(spectrum.data(), restored.data() + 1);
            }
        }
    }
}

TEST_F(FastFourierTransformerTest, ASecondInitialisationChangesTheSize)
{
    GNFastFourierTransformer* transformer = transformerOfSize(16);
    transformer->initWithTableSize(2048);
    EXPECT_EQ(transformer->getTableSize(), 2048);
    std::vector<float> samples(2048);
    // A cosine of amplitude 1 in bin 700, a bin that the first size of 16, with bins 0 to 7,
    // doesn't have.
    for (int32_t j = 0; j < 2048; ++j)
        samples[size_t(j)] = static_cast<float>(std::cos(2 * kPi * 700 * j / 2048));
    std::vector<float> spectrum(2048);
    transformer->computeForwardTransform(spectrum.data(), samples.data());
    // The real part of bin 700 is at 2 * 700 = 1400.
    EXPECT_NEAR(spectrum[1400], 1.0, 2e-5);
}

// --- In place, classic layout ------------------------------------------------

namespace {

// array[1 .. n] in place, with guards at array[0] and array[n + 1].
struct InPlaceBlock {
    // Two samples take four floats: guard, first sample, second sample, guard.
    explicit InPlaceBlock(const std::vector<float>& samples)
        : values(samples.size() + 2, kGuard)
    {
        std::copy(samples.begin(), samples.end(), values.begin() + 1);
    }
    // Points at the front guard and not at the first sample, because the in-place function counts
    // its elements from 1.
    float* array() { return values.data(); }
    float at(int32_t oneBased) const { return values[static_cast<size_t>(oneBased)]; }
    // The exact comparison is right here: the guards are stored and never calculated with, so a
    // difference means something wrote outside elements 1 to n.
    bool guardsIntact() const { return values.front() == kGuard && values.back() == kGuard; }

    static constexpr float kGuard = 12345.0f;
    std::vector<float> values;
};

} // namespace

TEST(GNTransformRealInPlace, ForwardGivesThePackedUnscaledTransform)
{
    // Starts at 2, where the packed result is just the sum and the difference of the two samples
    // and the loop over k has nothing to do.
    for (int32_t n = 2; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<float> samples = randomBlock(n, 50u + static_cast<uint32_t>(n));
        std::vector<std::complex<double>> direct = directTransform(samples.data(), n);
        InPlaceBlock block(samples);
        GNTransformRealInPlace(block.array(), n, 1);
        EXPECT_TRUE(block.guardsIntact());
        // The results are unscaled sums of n terms, so their rounding error grows with n: the
        // limit is 4e-6 for n = 2 and about 8e-3 for n = 4096.
        double tolerance = 2e-6 * n;
        EXPECT_NEAR(block.at(1), direct[0].real(), tolerance);
        // Bins 0 and n/2 of real samples have no imaginary part, so the packed layout keeps the
        // real part of n/2 in the second element, where the imaginary part of bin 0 would go. The
        // other bins follow in pairs: for n = 8, bin 3 is in elements 7 and 8.
        EXPECT_NEAR(block.at(2), direct[size_t(n / 2)].real(), tolerance);
        for (int32_t k = 1; k < n / 2; ++k) {
            ASSERT_NEAR(block.at(2 * k + 1), direct[size_t(k)].real(), tolerance) << "frequency " << k;
            ASSERT_NEAR(block.at(2 * k + 2), direct[size_t(k)].imag(), tolerance) << "frequency " << k;
        }
    }
}

// The inverse answers n/2 times the sequence, the term at n/2 included.
TEST(GNTransformRealInPlace, InverseOfForwardGivesHalfSizeTimesTheSequence)
{
    for (int32_t n : { 2, 4, 8, 256, 8192, 65536 }) {
        SCOPED_TRACE(n);
        std::vector<float> samples = randomBlock(n, 90u + static_cast<uint32_t>(n));
        InPlaceBlock block(samples);
        GNTransformRealInPlace(block.array(), n, 1);
        GNTransformRealInPlace(block.array(), n, -1);
        EXPECT_TRUE(block.guardsIntact());
        float worst = 0;
        // Dividing by n/2 undoes the gain of the round trip: a factor of 1 for n = 2, and 4 for n
        // = 8.
        for (int32_t j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(block.at(j + 1) / (n / 2.0f) - samples[size_t(j)]));
        EXPECT_LT(worst, 1e-5f);
    }
}

TEST(GNTransformRealInPlace, SharesTheTransformersSign)
{
    const int32_t n = 32;
    std::vector<float> samples = randomBlock(n, 77);
    InPlaceBlock block(samples);
    GNTransformRealInPlace(block.array(), n, 0);  // 0 is forward too
    // A plain TEST has no PoolTest fixture, so the pool has to exist before the transformer is
    // created.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFastFourierTransformer* transformer = transformerOfSize(n);
    std::vector<float> spectrum(static_cast<size_t>(n));
    transformer->computeForwardTransform(spectrum.data(), samples.data());
    // Starts at 2 because the first pair differs: the packed array has bin n/2 in its second
    // element, the spectrum the imaginary part of bin 0. From there on, element i + 1 of the
    // one-based array matches spectrum[i] once it is scaled by 2/n, here 1/16.
    for (int32_t i = 2; i < n; ++i)
        EXPECT_NEAR(spectrum[size_t(i)], block.at(i + 1) * 2.0f / n, 1e-5f) << i;
}

TEST(GNTransformRealInPlace, RefusesSizesThatAreNotPowersOfTwo)
{
    // 1 is refused as well, though it is a power of two: 2 is the smallest size that the tests
    // above transform.
    for (int32_t n : { 0, 1, 3, 12, -4 }) {
        SCOPED_TRACE(n);
        // Comparing the whole array afterwards shows that the size is refused before an element is
        // touched.
        std::vector<float> values(16, 1.0f);
        Raised raised = raisedBy([&] { GNTransformRealInPlace(values.data(), n, 1); });
        EXPECT_EQ(raised.name, "GNMathException");
        EXPECT_EQ(values, std::vector<float>(16, 1.0f));
    }
}
