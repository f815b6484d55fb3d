/*
 * Checks the numeric kernels used in rendering against values worked out by hand or against slower
 * reference formulas. They cover reading and copying samples from rings, fetching and analysing
 * frames, edge gains, magnitude and complex arithmetic, and the pitch and formant factors of
 * notes. The kernels write through output pointers, so several tests fill those with values no
 * right answer has. The fetch test runs the longest path, from a wave file through a client and
 * rings into frames; the glide test alone carries kernel state from call to call.
 */
#include "Common/Model/SVRenderKernels.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/support/StreamingSegment.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A ring of 8 samples: small enough that reads across the wrap are easy to
// place (position i reads samples[i & 7]).
struct Ring8 {
    std::vector<float> samples = std::vector<float>(8, 0.0f);
    // One less than the size, which works as a wrap only because 8 is a power of two: position 9
    // reads samples[9 & 7], the second one.
    int32_t mask = 7;
};

// The Lagrange weights written out term by term, the reference the factored
// kernel must agree with.
float lagrangeByWeights(float ym1, float y0, float y1, float y2, double d)
{
    // The four samples lie at -1, 0, 1 and 2, and d is the distance from y0. A weight is 1 at its
    // own sample and 0 at the other three. Halfway, at d = 0.5, they are -0.0625, 0.5625, 0.5625
    // and -0.0625.
    const double w0 = -d * (d - 1) * (d - 2) / 6;
    const double w1 = (d + 1) * (d - 1) * (d - 2) / 2;
    const double w2 = -(d + 1) * d * (d - 2) / 2;
    const double w3 = (d + 1) * d * (d - 1) / 6;
    return static_cast<float>(w0 * ym1 + w1 * y0 + w2 * y1 + w3 * y2);
}

struct LagrangeCase {
    const char* what;
    std::vector<float> samples;  // positions 0 .. 7
    double x;
    bool clamp;
    float expected;
};

TEST(SVRenderKernels, LagrangeReaderHitsKnownValues)
{
    // The overshoot comes from the negative outer weights: 0.5625 x (1 + 1) - 0.0625 x (0.76 +
    // 0.76) = 1.125 - 0.095 = 1.03. Inputs within 1 can therefore give a result beyond it, which
    // is what the clamp is for.
    const std::vector<LagrangeCase> cases = {
        { "an integer position gives its sample exactly", { 0.1f, -0.7f, 0.3f, 0.9f, -0.2f, 0.4f, 0.6f, -0.8f }, 3.0,
            false, 0.9f },
        { "an integer position across the wrap", { 0.1f, -0.7f, 0.3f, 0.9f, -0.2f, 0.4f, 0.6f, -0.8f }, 9.0, false,
            -0.7f },
        { "halfway with zero neighbours is 0.5625 of the pair", { 0.0f, 0.0f, 0.4f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f },
            2.5, false, 0.5625f * 1.2f },
        { "an overshoot of 1.03 passes without clamping", { 0.0f, 0.76f, 1.0f, 1.0f, 0.76f, 0.0f, 0.0f, 0.0f }, 2.5,
            false, 1.03f },
        { "an overshoot of 1.03 clamps to 1.0", { 0.0f, 0.76f, 1.0f, 1.0f, 0.76f, 0.0f, 0.0f, 0.0f }, 2.5, true,
            1.0f },
        { "a negative overshoot clamps to -1.0", { 0.0f, -0.76f, -1.0f, -1.0f, -0.76f, 0.0f, 0.0f, 0.0f }, 2.5, true,
            -1.0f },
        { "within range the clamp changes nothing", { 0.0f, 0.0f, 0.4f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f }, 2.5, true,
            0.675f },
        // Positions before 0 are silence, not the ring's wrapped end.
        { "samples before the file start count as 0", { 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f }, 0.5, false,
            0.5625f * 1.0f - 0.0625f * 0.0f },
        { "a position before the start reads silence", { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, -3.5,
            false, 0.0f },
    };
    // In the case at 0.5, position -1 would fall on the 9 at the ring's end if it were just
    // masked. Its share of -0.0625 x 9 would cancel the 0.5625 entirely, so the case tells the two
    // behaviours apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float left = 0.0f;
        SVRenderKernels::readRingLagrange(c.x, c.samples.data(), nullptr, 7, false, c.clamp, 1.0f, &left, nullptr);
        EXPECT_NEAR(left, c.expected, 1e-6f);
    }
}

TEST(SVRenderKernels, LagrangeReaderAgreesWithItsWeightsAndReproducesCubics)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> samples(64);
    for (float& s : samples)
        s = value(generator);
    // Starts at 1 and stops below 60 so that the neighbours i - 1 to i + 2 stay within the 64
    // samples and the reference needs no wrapping. The odd step varies the fraction.
    for (double x = 1.0; x < 60.0; x += 0.37) {
        SCOPED_TRACE(x);
        const auto i = static_cast<size_t>(x);
        float left = 0.0f;
        float right = 0.0f;
        // The right channel carries the samples reversed, so that a reader
        // that mixes the two channels up fails.
        std::vector<float> reversed(samples.rbegin(), samples.rend());
        SVRenderKernels::readRingLagrange(x, samples.data(), reversed.data(), 63, false, false, 1.0f, &left, &right);
        const double d = x - static_cast<double>(i);
        EXPECT_NEAR(left, lagrangeByWeights(samples[i - 1], samples[i], samples[i + 1], samples[i + 2], d), 1e-5f);
        EXPECT_NEAR(right, lagrangeByWeights(reversed[i - 1], reversed[i], reversed[i + 1], reversed[i + 2], d), 1e-5f);
        float mixed = 0.0f;
        // With mix-down one output carries the mean of both channels, and the right output may be
        // null.
        SVRenderKernels::readRingLagrange(x, samples.data(), reversed.data(), 63, true, false, 1.0f, &mixed, nullptr);
        EXPECT_NEAR(mixed, (left + right) * 0.5f, 1e-5f);
    }
    // A third-order kernel follows a cubic exactly between its samples.
    auto cubic = [](double t) { return 0.001 * t * t * t - 0.02 * t * t + 0.05 * t - 0.3; };
    std::vector<float> curve(32);
    for (size_t k = 0; k < curve.size(); ++k)
        curve[k] = static_cast<float>(cubic(static_cast<double>(k)));
    std::vector<float> channels[] = { curve };
    const float* channelPointers[] = { channels[0].data() };
    // The plain reader is given neither a mask nor a length, so the range has to keep its four
    // samples inside the 32. The last position lies below 28 and reads up to index 29 at most.
    for (double x = 2.0; x < 28.0; x += 0.61) {
        float ring = 0.0f;
        float plain = 0.0f;
        SVRenderKernels::readRingLagrange(x, curve.data(), nullptr, 31, false, false, 1.0f, &ring, nullptr);
        SVRenderKernels::readChannelsLagrange(x, channelPointers, 1, &plain);
        EXPECT_NEAR(ring, cubic(x), 2e-5) << x;
        EXPECT_NEAR(plain, cubic(x), 2e-5) << x;
    }
}

struct LinearCase {
    const char* what;
    double x;
    bool mixDown;
    float left;
    float right;  // unused with mix-down
};

TEST(SVRenderKernels, LinearReaderInterpolatesMixesAndSilencesBeforeTheStart)
{
    Ring8 l;
    Ring8 r;
    l.samples = { 0.0f, 1.0f, 0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 0.8f };
    r.samples = { 0.2f, -1.0f, 0.1f, 0.3f, 0.0f, 0.0f, 0.0f, -0.4f };
    // A quarter of the way from 1 to 0.5 is 0.875. At 7.5 the left ring blends its last sample
    // with its first: (0.8 + 0) / 2 = 0.4. At -0.5 the right ring's 0.2 at position 0 would add
    // 0.1 if it counted, but the whole read is silent.
    const LinearCase cases[] = {
        { "an integer position", 2.0, false, 0.5f, 0.1f },
        { "a quarter of the way", 1.25, false, 0.875f, -0.725f },
        { "between the ring's last and first sample", 7.5, false, 0.4f, -0.1f },
        { "mix-down gives the mean of both channels", 1.5, true, (0.75f + -0.45f) * 0.5f, 0.0f },
        { "a floor before 0 reads silence", -0.5, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Not 0, because silence is an expected answer: a reader that returned without writing
        // would otherwise pass that case.
        float left = 99.0f;
        float right = 99.0f;
        SVRenderKernels::readRingLinear(c.x, l.samples.data(), r.samples.data(), l.mask, c.mixDown, &left, &right);
        EXPECT_NEAR(left, c.left, 1e-6f);
        if (!c.mixDown)
            EXPECT_NEAR(right, c.right, 1e-6f);
    }
    const float* channels[] = { l.samples.data(), r.samples.data() };
    float out[2] = {};
    SVRenderKernels::readChannelsLinear(1.25, channels, 2, out);
    EXPECT_NEAR(out[0], 0.875f, 1e-6f);
    EXPECT_NEAR(out[1], -0.725f, 1e-6f);
}

struct CopyCase {
    const char* what;
    std::vector<float> left;
    std::vector<float> right;  // empty: one ring
    int64_t first;
    // Input frames per output frame. 0 stands for doubling, with two outputs for one input.
    int32_t step;
    std::vector<float> expected;
};

TEST(SVRenderKernels, FrameCopiesDecimateSumAndDouble)
{
    // Step 4 adds 1 + 2 + 3 + 4 = 10 and 5 + 6 + 7 + 8 = 26 without dividing. Doubling puts the
    // mean between neighbours: 2, 3, 4, 6, 8, and then 8 again, since the last input has no
    // successor in the request. With two rings the mean is taken first: 1 and 4 give 1, 2.5, 4, 4.
    const std::vector<CopyCase> cases = {
        { "step 1 copies", { 1, 2, 3, 4, 5, 6, 7, 8 }, {}, 2, 1, { 3, 4, 5 } },
        { "step 1 wraps around the ring", { 1, 2, 3, 4, 5, 6, 7, 8 }, {}, 6, 1, { 7, 8, 1, 2 } },
        { "step 2 sums pairs (not their mean)", { 1, 1, 1, 1, 0, 0, 0, 0 }, {}, 0, 2, { 2, 2 } },
        { "step 4 sums fours", { 1, 2, 3, 4, 5, 6, 7, 8 }, {}, 0, 4, { 10, 26 } },
        { "step 0 doubles, the last input filling the last two", { 2, 4, 8, 0, 0, 0, 0, 0 }, {}, 0, 0,
            { 2, 3, 4, 6, 8, 8 } },
        { "mixed: the mean of both rings", { 1, 2, 3, 4, 0, 0, 0, 0 }, { 3, 2, 1, 0, 0, 0, 0, 0 }, 0, 1, { 2, 2, 2 } },
        { "mixed step 2: half the sum of both rings", { 1, 1, 1, 1, 0, 0, 0, 0 }, { 3, 3, 3, 3, 0, 0, 0, 0 }, 0, 2,
            { 4, 4 } },
        { "mixed doubling", { 2, 6, 0, 0, 0, 0, 0, 0 }, { 0, 2, 0, 0, 0, 0, 0, 0 }, 0, 0, { 1, 2.5f, 4, 4 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ring borrows the case's own samples. The cast is needed because the table is const
        // while the ring's pointer is not.
        GNAudioRingBuffer left { 0, 8, 7, const_cast<float*>(c.left.data()) };
        std::vector<float> out(c.expected.size(), -99.0f);
        // The expected list sets how many frames are asked for, so a doubling case with six values
        // takes three inputs.
        const auto count = static_cast<int32_t>(out.size());
        if (c.right.empty()) {
            SVRenderKernels::copyRingFrames(&left, out.data(), count, c.first, c.step);
        } else {
            GNAudioRingBuffer right { 0, 8, 7, const_cast<float*>(c.right.data()) };
            SVRenderKernels::copyRingFramesMixed(&left, &right, out.data(), count, c.first, c.step);
        }
        // Exact comparison works because whole numbers and halves of this size have no rounding
        // error in float.
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SVRenderKernels, AnalysisFrameNeedsASoundFileClient)
{
    std::vector<float> samples(8, 0.5f);
    GNAudioRingBuffer ring { 0, 8, 7, samples.data() };
    GNAudioRingBuffer* rings[] = { &ring };
    std::vector<float> frame(4, -1.0f);
    float* destinations[] = { frame.data() };
    // The null after the rings' flags is the client. Without one the fetch must return false
    // before writing, even though a ring with samples is at hand.
    EXPECT_FALSE(SVRenderKernels::fetchAnalysisFrame(0, 4, 1, nullptr, destinations, rings, 1, false, false, nullptr,
        0.0, 0.0));
    EXPECT_EQ(frame, std::vector<float>(4, -1.0f)) << "a refused fetch leaves the frame alone";
}

struct FetchCase {
    const char* what;
    bool mixDown;
    bool midSide;
    bool windowed;
    int32_t step;
};

TEST(SVRenderKernels, AnalysisFramesComeFromTheSoundFileThroughTheRings)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    TemporaryFolder folder;
    constexpr int32_t kSamples = 4000;
    std::vector<float> left(kSamples);
    std::vector<float> right(kSamples);
    for (int32_t i = 0; i < kSamples; ++i) {
        // The channels differ in level and frequency, so swapped channels or a wrong sign in the
        // side signal cannot go unnoticed.
        left[static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
        right[static_cast<size_t>(i)] = 0.3f * std::cos(0.023f * static_cast<float>(i));
    }
    StreamingSegment::writeWave(folder / "frame.wav", { left, right }, 44100.0);
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(
        GNFilePath::createWithPosixPath(GNString::createWithCString((folder / "frame.wav").c_str())));
    ASSERT_NE(file, nullptr);
    GNSoundFileClient* client = file->createClient();
    // The whole file is asked for up front, before the fetches that must not allocate.
    client->loadRange(0, kSamples, 0.0, 0.0);
    // 1024 frames hold more than the widest case needs, 64 outputs of 2 frames each. The first
    // position, 1500, lies beyond the ring's length, so file positions and ring indices differ.
    GNAudioRingBuffer* rings[] = { GNAudioNewRingBuffer(1024), GNAudioNewRingBuffer(1024) };

    constexpr int32_t kCount = 64;
    constexpr int64_t kFirst = 1500;
    std::vector<float> window(kCount);
    // Cycles through 0.5, 0.75 and 1, so a window applied one frame off gives wrong values.
    for (int32_t i = 0; i < kCount; ++i)
        window[static_cast<size_t>(i)] = 0.5f + 0.25f * static_cast<float>(i % 3);
    const FetchCase cases[] = {
        { "two channels as they are", false, false, false, 1 },
        { "two channels windowed", false, false, true, 1 },
        { "mid and side", false, true, false, 1 },
        { "mixed down and windowed", true, false, true, 1 },
        { "pairs summed", false, false, false, 2 },
        { "doubled", false, false, false, 0 },
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> frames[2] = { std::vector<float>(kCount, -9.0f), std::vector<float>(kCount, -9.0f) };
        float* destinations[] = { frames[0].data(), frames[1].data() };
        bool fetched = false;
        {
            // Its block encloses the fetch alone. The vectors before it and the checks after it
            // allocate memory themselves and have to stay outside.
            GNNoAllocationScope tripwire;
            fetched = SVRenderKernels::fetchAnalysisFrame(kFirst, kCount, c.step, c.windowed ? window.data() : nullptr,
                destinations, rings, 2, c.mixDown, c.midSide, client, 0.0, 0.0);
        }
        ASSERT_TRUE(fetched);
        // The source sample of output i, per channel, before mixing.
        auto sourceAt = [&](const std::vector<float>& channel, int32_t i) {
            const auto at = [&](int64_t p) { return channel[static_cast<size_t>(p)]; };
            if (c.step == 0) {
                const int64_t p = kFirst + i / 2;
                // Doubling 64 outputs uses 32 inputs, 1500 to 1531. Output 61 is the mean of 1530
                // and 1531, while output 63 repeats 1531 because the next input lies outside the
                // request.
                const int64_t last = kFirst + (kCount + 1) / 2 - 1;
                return i % 2 == 0 || p == last ? at(p) : (at(p) + at(p + 1)) * 0.5f;
            }
            float sum = 0.0f;
            for (int32_t k = 0; k < c.step; ++k)
                sum += at(kFirst + static_cast<int64_t>(i) * c.step + k);
            return sum;
        };
        for (int32_t i = 0; i < kCount; ++i) {
            const float w = c.windowed ? window[static_cast<size_t>(i)] : 1.0f;
            const float l = sourceAt(left, i);
            const float r = sourceAt(right, i);
            if (c.mixDown) {
                // Mix-down halves the sum, whereas the mid signal below is the full sum. Code that
                // takes one for the other would be wrong by a factor of 2.
                EXPECT_NEAR(frames[0][static_cast<size_t>(i)], (l + r) * 0.5f * w, 1e-6f) << i;
                EXPECT_EQ(frames[1][static_cast<size_t>(i)], -9.0f) << "the second frame stays untouched";
            } else if (c.midSide) {
                EXPECT_NEAR(frames[0][static_cast<size_t>(i)], (l + r) * w, 1e-6f) << i;
                EXPECT_NEAR(frames[1][static_cast<size_t>(i)], (l - r) * w, 1e-6f) << i;
            } else {
                EXPECT_NEAR(frames[0][static_cast<size_t>(i)], l * w, 1e-6f) << i;
                EXPECT_NEAR(frames[1][static_cast<size_t>(i)], r * w, 1e-6f) << i;
            }
        }
    }
    GNAudioDeleteRingBuffer(rings[0]);
    GNAudioDeleteRingBuffer(rings[1]);
    // The client is taken off its file before the file is closed.
    file->removeClient(client);
    file->close();
}

TEST(SVRenderKernels, SpectraGiveUnitPhasorsAndMagnitudes)
{
    constexpr int32_t n = 64;
    GNOwned<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
    // The table size is set once, before the scope that forbids allocation, and equals the frame
    // length.
    transformer->initWithTableSize(n);
    // Bin 5 at amplitude 0.5 and phase 1.0, plus a constant; bin 9 is
    // absent and must give the phasor (1, 0).
    std::vector<float> frame(n);
    for (int32_t j = 0; j < n; ++j)
        frame[j] = 0.25f + 0.5f * static_cast<float>(std::cos(2 * std::numbers::pi * 5 * j / n + 1.0));
    std::vector<float> spectrum(n);
    std::vector<float> phasors(n);
    // One magnitude per bin, two phasor values per bin: bins 0 to 31 for 64 samples, with no place
    // for bin n/2.
    std::vector<float> magnitudes(n / 2);
    const float* frames[] = { frame.data() };
    float* spectra[] = { spectrum.data() };
    float* phasorOut[] = { phasors.data() };
    float* magnitudeOut[] = { magnitudes.data() };
    {
        GNNoAllocationScope tripwire;
        SVRenderKernels::analyzeSpectra(transformer.get(), 1, frames, spectra, n / 2, phasorOut, magnitudeOut);
    }
    // The constant 0.25 appears doubled because bin 0 takes the same 2/n scale as the others,
    // under which a cosine shows its amplitude.
    EXPECT_NEAR(magnitudes[0], 0.5f, 1e-5f) << "bin 0 keeps its real part";
    EXPECT_EQ(phasors[0], 1.0f);
    EXPECT_EQ(phasors[1], 0.0f);
    EXPECT_NEAR(magnitudes[5], 0.5f, 1e-5f);
    // Bin 5 has its phasor at 10 and 11. The phase of 1.0 comes back with its own sign, so the
    // second value is +sin(1).
    EXPECT_NEAR(phasors[10], std::cos(1.0f), 1e-4f);
    EXPECT_NEAR(phasors[11], std::sin(1.0f), 1e-4f);
    EXPECT_NEAR(magnitudes[9], 0.0f, 1e-5f);
    // Includes the bins without signal. Dividing such a bin by its own length of zero would give
    // NaN, so they need the fixed phasor instead.
    for (int32_t k = 1; k < n / 2; ++k)
        EXPECT_NEAR(std::hypot(phasors[2 * k], phasors[2 * k + 1]), 1.0f, 1e-4f) << k;
}

struct EdgeCase {
    const char* what;
    double t;
    double start, fadeInEnd, fadeOutStart, end;
    float expected;
};

TEST(SVRenderKernels, EdgeGainFadesInAndOut)
{
    // A quarter into the fade-out is (10 - 8.5) / 2 = 0.75. In the overlap at 1.8 the fade-in
    // alone would give 0.8 and the fade-out (2 - 1.8) / 0.5 = 0.4; the result is the latter, not
    // the product 0.32. The zones without length must not lead to a division by zero.
    const EdgeCase cases[] = {
        { "halfway through the fade-in", 1.5, 1.0, 2.0, 8.0, 10.0, 0.5f },
        { "at the start", 1.0, 1.0, 2.0, 8.0, 10.0, 0.0f },
        { "before the start stays at 0", 0.5, 1.0, 2.0, 8.0, 10.0, 0.0f },
        { "between the zones", 5.0, 1.0, 2.0, 8.0, 10.0, 1.0f },
        { "a quarter into the fade-out", 8.5, 1.0, 2.0, 8.0, 10.0, 0.75f },
        { "exactly at the end", 10.0, 1.0, 2.0, 8.0, 10.0, 0.0f },
        { "overlapping zones: the fade-out wins", 1.8, 1.0, 2.0, 1.5, 2.0, 0.4f },
        { "a fade-in zone without length gives 0 inside", 0.5, 1.0, 1.0, 8.0, 10.0, 0.0f },
        { "a fade-out zone without length gives 0 beyond", 10.5, 1.0, 2.0, 10.0, 10.0, 0.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(SVRenderKernels::edgeGain(c.t, c.start, c.fadeInEnd, c.fadeOutStart, c.end), c.expected, 1e-6f);
    }
}

struct MagnitudeCase {
    const char* what;
    float a, b, w;
    float expected;
    // -1 when either value of the pair is negative, otherwise 1.
    float sign;
};

TEST(SVRenderKernels, MagnitudePairsInterpolateTheirSizesAndKeepUnvoicedSigns)
{
    // Sizes are interpolated without their signs: -0.5 and 1 halfway give (0.5 + 1) / 2 = 0.75,
    // where signed values would give 0.25. The sign is reported separately, so one unvoiced value
    // marks the whole result.
    const MagnitudeCase cases[] = {
        { "an unvoiced first value", -0.5f, 1.0f, 0.5f, 0.75f, -1.0f },
        { "an unvoiced second value", 0.5f, -1.0f, 0.25f, 0.625f, -1.0f },
        { "both voiced", 0.2f, 0.6f, 0.75f, 0.5f, 1.0f },
        { "at w = 0 the first value", 0.3f, 0.9f, 0.0f, 0.3f, 1.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float pair[] = { c.a, c.b };
        float sign = 0.0f;
        EXPECT_NEAR(SVRenderKernels::interpolateMagnitudes(pair, c.w, &sign), c.expected, 1e-6f);
        EXPECT_EQ(sign, c.sign);
    }
}

struct DivisionCase {
    const char* what;
    std::complex<float> numerator;
    std::complex<float> divisor;
};

TEST(SVRenderKernels, ComplexDivisionMatchesTheStandardLibrary)
{
    // 2e30 squared is 4e60, far above the float limit of about 3.4e38, and 2e-30 squared falls to
    // 0. Both quotients are nevertheless the ordinary 0.5 - 0.5i, so the division has to scale its
    // parts before multiplying.
    const DivisionCase cases[] = {
        { "1 by i is -i", { 1, 0 }, { 0, 1 } },
        { "a real part larger than the imaginary", { 0.3f, -0.7f }, { 2.0f, 0.5f } },
        { "an imaginary part larger than the real", { 0.3f, -0.7f }, { 0.5f, -2.0f } },
        { "equal parts", { 1, 1 }, { 1, 1 } },
        // The naive form squares the divisor's parts and overflows here.
        { "huge parts do not overflow", { 3e30f, 1e30f }, { 2e30f, 4e30f } },
        { "tiny parts do not underflow", { 3e-30f, 1e-30f }, { 2e-30f, 4e-30f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float re = 0.0f;
        float im = 0.0f;
        SVRenderKernels::divideComplex(c.numerator.real(), c.numerator.imag(), c.divisor.real(), c.divisor.imag(), &re,
            &im);
        // Worked out in double, whose range holds even the squares of the huge and tiny parts.
        const std::complex<double> expected
            = std::complex<double>(c.numerator) / std::complex<double>(c.divisor);
        // The first term scales with the quotient; the second keeps the limit usable for a part
        // that is 0.
        EXPECT_NEAR(re, expected.real(), 1e-6 * std::abs(expected) + 1e-7);
        EXPECT_NEAR(im, expected.imag(), 1e-6 * std::abs(expected) + 1e-7);
    }
    float re = 1.0f;
    float im = 1.0f;
    SVRenderKernels::divideComplex(1, 0, 0, 1, &re, &im);
    // Exact this time: scaling by the larger part must not leave a residue for 1 by i.
    EXPECT_EQ(re, 0.0f);
    EXPECT_EQ(im, -1.0f);
}

struct FactorCase {
    const char* what;
    bool hasMelody;
    // -1 stands for no key pitch; otherwise it is set against the note's frequency.
    float keyPitch;
    bool takesGlobalOffsets;
    float melodyPitch, melodyFormant;
    float globalPitch, globalFormant;
    float noteFrequency;
    float exponent;
    float pitch, formant;
};

TEST(SVRenderKernels, NoteFactorsCombineKeyMelodyAndGlobalRatios)
{
    // A key pitch of 440 over a note of 220 gives the pitch factor 2. The exponent says how far
    // the formant factor offsets that: 1 / 2^1 = 0.5, or 1 / 2^0 = 1. Global ratios multiply the
    // pitch, 1.5 x 2 = 3, and divide the formant, 1 / 4 = 0.25. Without a melody even the global
    // ratios are passed over. The last case would divide by a frequency of 0.
    const FactorCase cases[] = {
        { "no melody: unchanged", false, -1, true, 1, 1, 2, 2, 220, 1, 1, 1 },
        { "plain melody: unchanged", true, -1, true, 1, 1, 1, 1, 220, 1, 1, 1 },
        { "a key pitch an octave above the note", true, 440, false, 1, 1, 1, 1, 220, 0, 2, 1 },
        { "with exponent 1 the formants stay put", true, 440, false, 1, 1, 1, 1, 220, 1, 2, 0.5f },
        { "global ratios count when the melody takes them", true, -1, true, 1.5f, 1, 2, 4, 220, 0, 3, 0.25f },
        { "global ratios ignored otherwise", true, -1, false, 1.5f, 1, 2, 4, 220, 0, 1.5f, 1 },
        { "the melody's formant ratio divides", true, -1, false, 1, 2, 1, 1, 220, 0, 1, 0.5f },
        { "no key pitch for a note without frequency", true, 440, false, 1, 1, 1, 1, 0, 0, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVMelodyPlayValues melody;
        melody.keyPitch = c.keyPitch;
        melody.takesGlobalOffsets = c.takesGlobalOffsets;
        melody.pitchRatio = c.melodyPitch;
        melody.formantRatio = c.melodyFormant;
        SVArrangementPlaySettings settings;
        settings.setValue(SVArrangementPlaySettings::kGlobalPitch, c.globalPitch);
        settings.setValue(SVArrangementPlaySettings::kGlobalFormant, c.globalFormant);
        float pitch = 0.0f;
        float formant = 0.0f;
        // A null melody is a valid input and stands for a note without one.
        SVRenderKernels::noteFactors(c.hasMelody ? &melody : nullptr, &settings, c.noteFrequency, c.exponent, &pitch,
            &formant);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
        EXPECT_NEAR(formant, c.formant, 1e-6f);
    }
}

TEST(SVRenderKernels, GlideReachesItsTargetOverThePortamentoTime)
{
    // 0.1 s of portamento at 1000 Hz with blocks of 10 frames: ten blocks.
    SVRenderKernels::Glide glide;
    // 0.1 s x 1000 / 10 gives ten blocks, so the pitch rises by (2 - 1) / 10 = 0.1 and the formant
    // falls by 0.05 in each.
    for (int block = 1; block <= 9; ++block) {
        SVRenderKernels::glideFactors(&glide, 2.0f, 0.5f, 1000.0f, 10.0f, 0.1f);
        EXPECT_NEAR(glide.pitch, 1.0f + 0.1f * block, 1e-5f) << block;
        EXPECT_NEAR(glide.formant, 1.0f - 0.05f * block, 1e-5f) << block;
    }
    for (int block = 10; block <= 12; ++block) {
        SVRenderKernels::glideFactors(&glide, 2.0f, 0.5f, 1000.0f, 10.0f, 0.1f);
        // Exact, although ten added steps of 0.1 carry rounding errors: the last step has to land
        // on the target itself and later blocks must stay there.
        EXPECT_EQ(glide.pitch, 2.0f) << "never past the target";
        EXPECT_EQ(glide.formant, 0.5f);
    }
    // The step is cleared on arrival, or the next block would move on past the target.
    EXPECT_EQ(glide.pitchStep, 0.0f);
    // A change within 0.05 % keeps the old target; a larger one retargets.
    SVRenderKernels::glideFactors(&glide, 2.0008f, 0.5f, 1000.0f, 10.0f, 0.1f);
    EXPECT_EQ(glide.targetPitch, 2.0f);
    // A time of 0 gives no blocks to spread the change over, so the way from 2 to 1 is taken in
    // one call.
    SVRenderKernels::glideFactors(&glide, 1.0f, 0.5f, 1000.0f, 10.0f, 0.0f);
    EXPECT_EQ(glide.pitch, 1.0f) << "without portamento time a change lands at once";
}

}  // namespace
