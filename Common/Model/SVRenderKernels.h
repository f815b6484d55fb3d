#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

struct GNAudioRingBuffer;
struct SVArrangementPlaySettings;
struct SVMelodyPlayValues;
class GNFastFourierTransformer;
class GNSoundFileClient;

// The small routines every render mode of the play engine shares: reading
// interpolated samples out of a segment's ring buffers, copying frames out of
// them with decimation or doubling, filling and transforming analysis frames,
// a segment's edge fades, magnitude pairs, the pitch and formant factors of a
// note and their glide, and complex division.
//
// A ring buffer is read through its sample array and its mask (size - 1):
// position i means samples[i & mask], positions counted in samples of the
// sound file. The interpolating readers take positions before 0 as silence;
// the channel readers work on plain arrays without wrap.
//
// Every routine runs on the audio thread and allocates nothing.
class SVRenderKernels {
public:
    // While it lives, results too small for a normal float become 0 and such
    // inputs count as 0: a fading window or decaying tone would otherwise
    // slow the processor down by orders of magnitude. Sets and restores the
    // processor's own control register: no system call. The engine holds one
    // while each buffer renders. Audio thread; allocates nothing.
    class FlushDenormals {
    public:
#if defined(__x86_64__) || defined(__i386__)
        FlushDenormals() noexcept
            : _saved(_mm_getcsr())
        {
            _mm_setcsr(_saved | kFlushToZero | kDenormalsAreZero);
        }
        ~FlushDenormals() { _mm_setcsr(_saved); }
#else
        FlushDenormals() noexcept = default;
#endif
        FlushDenormals(const FlushDenormals&) = delete;
        FlushDenormals& operator=(const FlushDenormals&) = delete;

    private:
#if defined(__x86_64__) || defined(__i386__)
        static constexpr unsigned kFlushToZero = 0x8000;
        static constexpr unsigned kDenormalsAreZero = 0x0040;
        unsigned _saved;
#endif
    };

    // The linear reader: the sample at x between floor(x) and floor(x) + 1.
    // With a right array and mixDown the single result (left) is the mean of
    // both channels. A position whose floor lies before 0 reads silence.
    // Audio thread; allocates nothing.
    static void readRingLinear(double x, const float* left, const float* right, int32_t mask, bool mixDown,
        float* outLeft, float* outRight) noexcept;
    // Third-order Lagrange interpolation through the samples at floor(x) - 1
    // .. floor(x) + 2; samples before position 0 count as 0. With `clamp`
    // the result is limited to -limit .. limit (interpolation overshoots a
    // full-scale source). Mix-down as readRingLinear. Audio thread; allocates
    // nothing.
    static void readRingLagrange(double x, const float* left, const float* right, int32_t mask, bool mixDown,
        bool clamp, float limit, float* outLeft, float* outRight) noexcept;
    // Per channel, the linear or Lagrange value at x of a plain array; the
    // caller keeps x - 1 .. x + 2 inside the arrays. Audio thread; allocates
    // nothing.
    static void readChannelsLinear(double x, const float* const* channels, int32_t channelCount,
        float* out) noexcept;
    static void readChannelsLagrange(double x, const float* const* channels, int32_t channelCount,
        float* out) noexcept;

    // Copies `count` output samples from the ring starting at `first`:
    // step 1 copies, step 0 doubles (out[2i] = x[i], out[2i + 1] the mean of
    // x[i] and x[i + 1], the last two outputs the last input), a step above 1
    // sums `step` consecutive samples into each output (a sum, not a mean:
    // the caller scales). Audio thread; allocates nothing.
    static void copyRingFrames(const GNAudioRingBuffer* ring, float* destination, int32_t count, int64_t first,
        int32_t step) noexcept;
    // The same on the mean of two rings (for a step above 1 the sum of
    // (L + R) over the step, times 0.5). Audio thread; allocates nothing.
    static void copyRingFramesMixed(const GNAudioRingBuffer* left, const GNAudioRingBuffer* right,
        float* destination, int32_t count, int64_t first, int32_t step) noexcept;
    // Source samples an analysis frame of `count` outputs with `step` spans.
    static int32_t getFrameSpan(int32_t count, int32_t step) noexcept;

    // Fills an analysis frame per channel: refills each ring from the client
    // for the frame's span (false when the client cannot deliver), copies
    // each channel, or the mixed signal into the first destination with
    // mixDown; with midSide and two channels turns L/R into M = L + R,
    // S = L - R; multiplies by the window when there is one. Audio thread;
    // allocates nothing (the client reads from its cache only).
    static bool fetchAnalysisFrame(int64_t first, int32_t count, int32_t step, const float* window,
        float* const* destinations, GNAudioRingBuffer* const* rings, int32_t channelCount, bool mixDown,
        bool midSide, GNSoundFileClient* client, double secondsBefore, double secondsAfter) noexcept;
    // Per channel: forward transform of the frame into `spectra` (n floats,
    // n/2 bins), then per bin the unit phasor (two floats) and, when asked
    // for, the magnitude. Bin 0 takes the phasor (1, 0) and its real part as
    // magnitude; a bin of magnitude 0 the phasor (1, 0). Audio thread;
    // allocates nothing.
    static void analyzeSpectra(GNFastFourierTransformer* transformer, int32_t channelCount,
        const float* const* frames, float* const* spectra, int32_t binCount, float* const* phasors,
        float* const* magnitudes) noexcept;

    // The gain of a segment's fades at song time t: rising from 0 at the
    // start to 1 at the fade-in end, falling from 1 at the fade-out start to
    // 0 at the end (the fade-out wins where the zones overlap); a zone
    // without length gives 0 inside it. Audio thread; allocates nothing.
    static float edgeGain(double t, double start, double fadeInEnd, double fadeOutStart, double end) noexcept;
    // |a| + (|b| - |a|) w; the sign is -1 when a or b is negative (an
    // unvoiced frame of a voicing curve), else 1. `sign` may be null. Audio
    // thread; allocates nothing.
    static float interpolateMagnitudes(const float* pair, float w, float* sign) noexcept;
    // The pitch factor of a note: the melody's key pitch over the note's
    // frequency while one is set, times the global pitch ratio when the
    // melody takes global offsets, times its own ratio; the formant factor
    // is 1 / pitch^formantExponent over the same formant ratios. Either
    // record may be null (no melody, no arrangement). Audio thread;
    // allocates nothing.
    static void noteFactors(const SVMelodyPlayValues* melody, const SVArrangementPlaySettings* settings,
        float noteFrequency, float formantExponent, float* pitch, float* formant) noexcept;

    // A pitch and formant factor gliding towards their targets.
    struct Glide {
        float pitch = 1.0f;
        float targetPitch = 1.0f;
        float pitchStep = 0.0f;
        float formant = 1.0f;
        float targetFormant = 1.0f;
        float formantStep = 0.0f;
    };
    // One control block: a new value more than 0.05 % away from its target
    // becomes the target, reached over the portamento time; then each
    // current value moves one step, stopping at its target. Audio thread;
    // allocates nothing.
    static void glideFactors(Glide* glide, float newPitch, float newFormant, float sampleRate, float blockFrames,
        float portamentoTime) noexcept;
    // A per-frame curve (play data or a source-wave curve) at fractional
    // frame f, linear between its neighbours, f clamped to the frames there
    // are; 0 without frames. Audio thread; allocates nothing.
    template <typename Value>
    static double curveAt(const Value* curve, int32_t frames, double f) noexcept
    {
        if (frames <= 0)
            return 0.0;
        f = std::clamp(f, 0.0, static_cast<double>(frames - 1));
        const auto i = static_cast<int32_t>(f);
        const int32_t j = std::min(i + 1, frames - 1);
        const double w = f - static_cast<double>(i);
        return static_cast<double>(curve[i]) + (static_cast<double>(curve[j]) - static_cast<double>(curve[i])) * w;
    }

    // (a + bi) / (c + di) by Smith's method, which neither overflows nor
    // loses precision for divisors of very different parts. Audio thread;
    // allocates nothing.
    static void divideComplex(float a, float b, float c, float d, float* re, float* im) noexcept;
};
