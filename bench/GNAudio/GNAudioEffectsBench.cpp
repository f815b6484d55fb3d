// The built-in effects next to plain C loops doing the same work on the same
// buffers, each checked first to give the same samples: a peaking equalizer
// against a direct-form I biquad loop with the same coefficients (limit
// 1.2), the reverb against a plain loop of the same comb and all-pass
// filters (limit 1.5), and the limiter against a branch-free soft-clip loop
// (limit 1.2). Stereo buffers of 512 frames at 48 kHz; ours and the peer
// are timed in turn in every iteration and the medians compared.
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/GNSimpleLimiter.h"
#include "GNAudio/GNSimpleReverb.h"
#include "GNFoundation/GNRef.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {


// Prepares three audio effects and a hand-written loop for each, then runs both sides on the same
// seeded noise. Each benchmark configures its effect, calls run(), processes the input once or
// more on both sides and reports an error through the benchmark state if the outputs disagree. It
// then passes both sides to compare() as callables that capture the buffers by reference, and
// stops the effect last. The biquad and reverb peers carry filter history from call to call, so
// the timed calls continue from where the check left off; the soft clip keeps no history.
constexpr int32_t kFrames = 512;
constexpr int kBuffersPerTiming = 64;

// Two channels of noise.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(uint32_t seed)
        : left(kFrames)
        , right(kFrames)
    {
        std::mt19937 generator(seed);
        // The range decides which paths run. Left plus right stays within about -1 to 1, so the
        // reverb's clamp at 3 does not engage, while the limiter's gain of 3 lifts peaks to 1.5,
        // well past its knee.
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int32_t i = 0; i < kFrames; ++i) {
            left[static_cast<size_t>(i)] = noise(generator);
            right[static_cast<size_t>(i)] = noise(generator);
        }
    }
};

// Times `ours` and `peer` over the same number of buffers in turn and holds
// the ratio of the medians to the limit.
void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer,
    double limit)
{
    compareCallsInTurns(state, ours, peer, kBuffersPerTiming, limit);
}

bool sameSamples(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    // The negated <= makes a NaN in either buffer count as a difference, which a plain > test
    // would let through. b must be at least as long as a.
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

// --- Biquad -----------------------------------------------------------------------------

struct PlainBiquad {
    double b0, b1, b2, a1, a2;
    // Previous inputs and outputs, indexed by channel. They start at zero and survive between
    // calls, so consecutive buffers join without a break.
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    void process(const float* const* in, float* const* out, int32_t frames)
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i) {
                const float x = in[c][i];
                // The sum is formed in double and rounded to float once, and that rounded value is
                // what feeds back through y1. The exact comparison in the benchmark depends on
                // this rounding.
                const float y = static_cast<float>(b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c]);
                // The older slot is filled first; the other way round, x1 would be overwritten
                // before it moved to x2.
                x2[c] = x1[c];
                x1[c] = x;
                y2[c] = y1[c];
                y1[c] = y;
                out[c][i] = y;
            }
    }
};

void BM_BiquadAgainstDirectFormLoop(benchmark::State& state)
{
    GNOwned<GNPeakingEqualizer> equalizer = GNPeakingEqualizer::allocAndInit();
    equalizer->setSampleRate(48000.0);
    equalizer->setBufferSize(kFrames);
    equalizer->setInputChannelFormat(GNAudioStereo);
    equalizer->setOutputChannelFormat(GNAudioStereo);
    equalizer->setFreq(1200.0f);
    equalizer->setQ(1.5f);
    equalizer->setDbGain(6.0f);
    equalizer->run();
    // Read after the settings and run(), and copied into the peer, which would not follow a later
    // change of frequency, Q or gain.
    const GNBiquadCoefficients k = equalizer->getCoefficients();
    PlainBiquad plain { k.b0, k.b1, k.b2, k.a1, k.a2 };
    const Stereo input(1);
    // Different seeds give the two output buffers different contents beforehand, so a side that
    // wrote nothing could not pass the check.
    Stereo ours(2), theirs(3);
    float* in[2] = { const_cast<float*>(input.left.data()), const_cast<float*>(input.right.data()) };
    float* oursOut[2] = { ours.left.data(), ours.right.data() };
    float* peerOut[2] = { theirs.left.data(), theirs.right.data() };
    equalizer->process(in, oursOut, kFrames);
    plain.process(in, peerOut, kFrames);
    // Compared for exact equality, without the tolerance the reverb check allows.
    if (ours.left != theirs.left || ours.right != theirs.right)
        state.SkipWithError("the equalizer's samples differ from the plain loop's");
    compare(
        state, [&] { equalizer->process(in, oursOut, kFrames); }, [&] { plain.process(in, peerOut, kFrames); }, 1.2);
    equalizer->stop();
}
BENCHMARK(BM_BiquadAgainstDirectFormLoop);

// --- Reverb -----------------------------------------------------------------------------

// The comb and all-pass network of the same lengths, one sample at a time.
struct PlainReverb {
    // A ring as long as its delay: index points at the oldest sample, which is read and then
    // replaced. store is the state of the low-pass filter in the feedback path.
    struct Comb {
        std::vector<float> buffer;
        size_t index = 0;
        float store = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        size_t index = 0;
    };
    Comb combs[2][8];
    AllPass allPasses[2][4];
    float gain, feedback, damping1, damping2, wet1, wet2, dry;

    PlainReverb(float g, float room, float damping, float w1, float w2, float d)
        : gain(g)
        , feedback(room)
        , damping1(damping)
        , damping2(1.0f - damping)
        , wet1(w1)
        , wet2(w2)
        , dry(d)
    {
        for (int c = 0; c < 2; ++c) {
            // The right channel's delays are 23 samples longer than the left's. Both channels get
            // the same mono input, so this offset is what makes their tails differ.
            for (int k = 0; k < 8; ++k)
                combs[c][k].buffer.assign(static_cast<size_t>(GNSimpleReverb::kCombTunings[k] + 23 * c), 0.0f);
            for (int k = 0; k < 4; ++k)
                allPasses[c][k].buffer.assign(static_cast<size_t>(GNSimpleReverb::kAllPassTunings[k] + 23 * c), 0.0f);
        }
    }
    // Advances every delay line of channel c by one sample, so it must be called exactly once per
    // channel and frame. The combs run in parallel on the same input and are summed; the
    // all-passes then run in series.
    float channel(int c, float input)
    {
        float sum = 0.0f;
        for (Comb& comb : combs[c]) {
            const float out = comb.buffer[comb.index];
            // With damping 0.2 the new state is 0.8 of the delayed sample plus 0.2 of the old
            // state. It is updated before the write below, so the fed-back signal is already
            // damped.
            comb.store = out * damping2 + comb.store * damping1;
            comb.buffer[comb.index] = input + comb.store * feedback;
            if (++comb.index == comb.buffer.size())
                comb.index = 0;
            sum += out;
        }
        for (AllPass& allPass : allPasses[c]) {
            const float out = allPass.buffer[allPass.index];
            // The ring must take the incoming sum before sum is replaced. With an empty ring and a
            // sum of 0.2, it stores 0.2 and passes on -0.2.
            allPass.buffer[allPass.index] = sum + out * 0.5f;
            sum = out - sum;
            if (++allPass.index == allPass.buffer.size())
                allPass.index = 0;
        }
        return sum;
    }
    void process(float* const* io, int32_t frames)
    {
        for (int32_t i = 0; i < frames; ++i) {
            const float inLeft = io[0][i];
            const float inRight = io[1][i];
            // The network is fed the sum of both channels, so opposite samples such as 0.3 and
            // -0.3 cancel and feed it nothing. Sums below 0.00001 in size also count as silence.
            float input = std::clamp(inLeft + inRight, -3.0f, 3.0f);
            if (std::fabs(input) < 0.00001f)
                input = 0.0f;
            input *= gain;
            const float left = channel(0, input);
            const float right = channel(1, input);
            // The result is added to what the buffer already holds, so the input remains even with
            // dry at 0. At width 0.6 the wet mixes are 0.8 for the channel's own tail and 0.2 for
            // the other's.
            io[0][i] += left * wet1 + right * wet2 + inLeft * dry;
            io[1][i] += right * wet1 + left * wet2 + inRight * dry;
        }
    }
};

void BM_ReverbAgainstPlainCombAndAllPassLoop(benchmark::State& state)
{
    GNOwned<GNSimpleReverb> reverb = GNSimpleReverb::allocAndInit();
    reverb->setSampleRate(48000.0);
    reverb->setBufferSize(kFrames);
    reverb->setInputChannelFormat(GNAudioStereo);
    reverb->setOutputChannelFormat(GNAudioStereo);
    reverb->setParameterValue(0.6f, 5);  // width: both wet mixes at work
    reverb->run();
    // The reverb's own settings for the peer: gain 0.015, room 0.84,
    // damping 0.2, wet 1, width 0.6, dry 0.
    PlainReverb plain(0.015f, 0.84f, 0.2f, 1.0f * (0.6f * 0.5f + 0.5f), 1.0f * ((1.0f - 0.6f) * 0.5f), 0.0f);
    const Stereo input(4);
    Stereo ours = input, theirs = input;
    float* oursIo[2] = { ours.left.data(), ours.right.data() };
    float* peerIo[2] = { theirs.left.data(), theirs.right.data() };
    // Long enough for the combs to feed back.
    for (int b = 0; b < 16; ++b) {
        // Both sides overwrite their buffers, so the input is restored each round while the delay
        // lines keep their contents. Sixteen rounds push 8192 frames through, and the last buffer
        // is the one compared.
        ours = input;
        theirs = input;
        reverb->process(oursIo, oursIo, kFrames);
        plain.process(peerIo, kFrames);
    }
    if (!sameSamples(ours.left, theirs.left, 1e-6f) || !sameSamples(ours.right, theirs.right, 1e-6f))
        state.SkipWithError("the reverb's samples differ from the plain loop's");
    // Each buffer starts from the input again, for both.
    compare(
        state,
        [&] {
            // Writes into the existing elements, so the pointers in oursIo stay valid. The peer
            // makes the same copies, which puts their cost on both sides of the ratio.
            std::copy(input.left.begin(), input.left.end(), ours.left.begin());
            std::copy(input.right.begin(), input.right.end(), ours.right.begin());
            reverb->process(oursIo, oursIo, kFrames);
        },
        [&] {
            std::copy(input.left.begin(), input.left.end(), theirs.left.begin());
            std::copy(input.right.begin(), input.right.end(), theirs.right.begin());
            plain.process(peerIo, kFrames);
        },
        1.5);
    reverb->stop();
}
BENCHMARK(BM_ReverbAgainstPlainCombAndAllPassLoop);

// --- Limiter ----------------------------------------------------------------------------

void plainSoftClip(const float* const* in, float* const* out, int32_t frames, float gain, float knee)
{
    const double k = knee;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) {
            const float x = in[c][i] * gain;
            const float m = std::fabs(x);
            // Maps levels above the knee into the space between knee and 1, and needs a knee below
            // 1. With knee 0.95, a level of 0.95 stays put, 1.0 becomes 0.975 and 1.5 about 0.996.
            const float curve = static_cast<float>(k + (1.0 - 1.0 / ((m - k) / (1.0 - k) + 1.0)) * (1.0 - k));
            // The curve is worked out for every sample and then chosen or dropped. Its divisor
            // crosses zero near a level of 0.9, but there the plain level is chosen. copysign puts
            // the sign back.
            out[c][i] = std::copysign(m > knee ? curve : m, x);
        }
}

void BM_LimiterAgainstBranchFreeLoop(benchmark::State& state)
{
    GNOwned<GNSimpleLimiter> limiter = GNSimpleLimiter::allocAndInit();
    limiter->setBufferSize(kFrames);
    limiter->setInputChannelFormat(GNAudioStereo);
    limiter->setOutputChannelFormat(GNAudioStereo);
    // Matches the gain of 3 given to the peer. Inputs above about 0.317 in size cross the 0.95
    // knee, so the noise exercises both the straight and the curved part.
    limiter->setParameterValue(3.0f, 0);
    limiter->run();
    const Stereo input(5);
    Stereo ours(6), theirs(7);
    float* in[2] = { const_cast<float*>(input.left.data()), const_cast<float*>(input.right.data()) };
    float* oursOut[2] = { ours.left.data(), ours.right.data() };
    float* peerOut[2] = { theirs.left.data(), theirs.right.data() };
    limiter->process(in, oursOut, kFrames);
    plainSoftClip(in, peerOut, kFrames, 3.0f, 0.95f);
    if (ours.left != theirs.left || ours.right != theirs.right)
        state.SkipWithError("the limiter's samples differ from the plain loop's");
    compare(
        state, [&] { limiter->process(in, oursOut, kFrames); },
        [&] {
            plainSoftClip(in, peerOut, kFrames, 3.0f, 0.95f);
            // Marks the peer's output as used, so the compiler cannot drop the loop as dead work.
            benchmark::DoNotOptimize(peerOut[0][0]);
        },
        1.2);
    limiter->stop();
}
BENCHMARK(BM_LimiterAgainstBranchFreeLoop);

} // namespace
