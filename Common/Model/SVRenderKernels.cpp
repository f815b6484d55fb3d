/*
 * Turns positions in a sound file into samples, spectra and per-note factors for the render modes.
 * The interpolating readers split a position into a whole index and a fraction and feed both to a
 * shared polynomial or a straight line. Analysis runs in stages: fetchAnalysisFrame has the client
 * fill the rings, copies them through copyFrames and applies the window, and analyzeSpectra then
 * takes such frames to phasors and magnitudes. noteFactors computes the pitch and formant values
 * that glideFactors can then approach block by block. Nothing is kept between calls here; rings,
 * frames and the Glide record belong to the caller.
 */
#include "Common/Model/SVRenderKernels.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNFastFourierTransformer.h"

#include <algorithm>
#include <cmath>

namespace {

// The sample at a ring position; silence before the file's first sample.
inline float ringSample(const float* samples, int32_t mask, int64_t position) noexcept
{
    // The mask takes the place of a modulo, which holds only while the ring size is a power of
    // two.
    return position < 0 ? 0.0f : samples[position & mask];
}

// Third-order Lagrange through y[-1] .. y[2] at d in [0, 1), in the factored
// form with the coefficients 1/6, 1/3, 1/2 and 3.
inline float lagrange(float ym1, float y0, float y1, float y2, float d) noexcept
{
    // The curve gives y0 at d = 0 and y1 at d = 1, so neighbouring intervals join without a jump.
    // Between them it can leave the range of its inputs: 0, 1, 1, 0 at d = 0.5 gives c0 = 1, c1 =
    // 0.5, c2 = -0.5, c3 = 0 and a result of 1.125, which is what the clamp of readRingLagrange is
    // for.
    const float c0 = y0;
    const float c1 = y1 - (1.0f / 3.0f) * ym1 - 0.5f * y0 - (1.0f / 6.0f) * y2;
    const float c2 = 0.5f * (ym1 + y1) - y0;
    const float c3 = (1.0f / 6.0f) * (y2 - ym1) + 0.5f * (y0 - y1);
    return ((c3 * d + c2) * d + c1) * d + c0;
}

inline float lagrangeAt(const float* samples, int32_t mask, int64_t i, float d) noexcept
{
    return lagrange(ringSample(samples, mask, i - 1), ringSample(samples, mask, i), ringSample(samples, mask, i + 1),
        ringSample(samples, mask, i + 2), d);
}

inline float mixedLagrangeAt(const float* left, const float* right, int32_t mask, int64_t i, float d) noexcept
{
    // Interpolation is linear in the samples, so adding the channels first and halving the result
    // gives the mean of both at the cost of one polynomial.
    auto both = [&](int64_t p) { return ringSample(left, mask, p) + ringSample(right, mask, p); };
    return lagrange(both(i - 1), both(i), both(i + 1), both(i + 2), d) * 0.5f;
}

inline float clampTo(float value, bool clamp, float limit) noexcept
{
    return clamp ? std::clamp(value, -limit, limit) : value;
}

}  // namespace

void SVRenderKernels::readRingLinear(double x, const float* left, const float* right, int32_t mask, bool mixDown,
    float* outLeft, float* outRight) noexcept
{
    // floor, not a cast, which would round towards 0: x = -0.25 must give i = -1 and d = 0.75, so
    // that d stays in [0, 1).
    const double floorX = std::floor(x);
    const auto i = static_cast<int64_t>(floorX);
    // This reader is silent until position 0 is reached, while readRingLagrange already blends
    // towards sample 0 between -1 and 0, because it silences single samples and not the whole
    // result.
    if (i < 0) {
        *outLeft = 0.0f;
        if (outRight)
            *outRight = 0.0f;
        return;
    }
    const auto d = static_cast<float>(x - floorX);
    // Each index is wrapped by itself, as the pair may straddle the ring's end: with a mask of 7
    // and i = 7, a is 7 and b is 0.
    const int64_t a = i & mask;
    const int64_t b = (i + 1) & mask;
    if (right && mixDown) {
        const float s0 = left[a] + right[a];
        const float s1 = left[b] + right[b];
        *outLeft = (s0 + (s1 - s0) * d) * 0.5f;
        return;
    }
    *outLeft = left[a] + (left[b] - left[a]) * d;
    if (right && outRight)
        *outRight = right[a] + (right[b] - right[a]) * d;
}

void SVRenderKernels::readRingLagrange(double x, const float* left, const float* right, int32_t mask, bool mixDown,
    bool clamp, float limit, float* outLeft, float* outRight) noexcept
{
    const double floorX = std::floor(x);
    const auto i = static_cast<int64_t>(floorX);
    const auto d = static_cast<float>(x - floorX);
    if (right && mixDown) {
        *outLeft = clampTo(mixedLagrangeAt(left, right, mask, i, d), clamp, limit);
        return;
    }
    *outLeft = clampTo(lagrangeAt(left, mask, i, d), clamp, limit);
    if (right && outRight)
        *outRight = clampTo(lagrangeAt(right, mask, i, d), clamp, limit);
}

namespace {

// Per channel, `interpolate(y, i, d)` at x = i + d of a plain array.
template <typename Interpolate>
void readChannels(double x, const float* const* channels, int32_t channelCount, float* out,
    Interpolate interpolate) noexcept
{
    // The split is done in double and only the fraction is narrowed. A float position would lose
    // its fraction far into a long file.
    const double floorX = std::floor(x);
    const auto i = static_cast<int64_t>(floorX);
    const auto d = static_cast<float>(x - floorX);
    for (int32_t c = 0; c < channelCount; ++c)
        out[c] = interpolate(channels[c], i, d);
}

}  // namespace

void SVRenderKernels::readChannelsLinear(double x, const float* const* channels, int32_t channelCount,
    float* out) noexcept
{
    readChannels(x, channels, channelCount, out,
        [](const float* y, int64_t i, float d) { return y[i] + (y[i + 1] - y[i]) * d; });
}

void SVRenderKernels::readChannelsLagrange(double x, const float* const* channels, int32_t channelCount,
    float* out) noexcept
{
    readChannels(x, channels, channelCount, out,
        [](const float* y, int64_t i, float d) { return lagrange(y[i - 1], y[i], y[i + 1], y[i + 2], d); });
}

int32_t SVRenderKernels::getFrameSpan(int32_t count, int32_t step) noexcept
{
    // Doubling needs one input for two outputs, rounded up: 8 outputs span 4 samples, and so do 7.
    // The rounding must match `inputs` in copyFrames, or the copy would read beyond what was
    // fetched.
    if (step == 0)
        return (count + 1) / 2;
    return count * step;
}

namespace {

// The copy of copyRingFrames over any sample source: `at(position)` gives
// the sample, `scale` the factor of a sum over a step.
template <typename Sample>
void copyFrames(Sample at, float* destination, int32_t count, int64_t first, int32_t step, float scale) noexcept
{
    // With a count of 0 the doubling branch would still read an input, at first - 1.
    if (count <= 0)
        return;
    if (step == 1) {
        for (int32_t i = 0; i < count; ++i)
            destination[i] = at(first + i);
        return;
    }
    if (step == 0) {
        const int32_t inputs = (count + 1) / 2;
        // Stops before the last input, so no sample past the span is read. For count = 4 there are
        // 2 inputs: the loop writes outputs 0 and 1, the tail 2 and 3. For an odd count the tail
        // writes a single output.
        for (int32_t i = 0; i + 1 < inputs; ++i) {
            const float a = at(first + i);
            const float b = at(first + i + 1);
            destination[2 * i] = a;
            destination[2 * i + 1] = (a + b) * 0.5f;
        }
        // The last input has no successor: it fills the last two outputs.
        const float last = at(first + inputs - 1);
        for (int32_t o = 2 * (inputs - 1); o < count; ++o)
            destination[o] = last;
        return;
    }
    // The position runs on across outputs, so the blocks touch without overlap and count * step
    // samples are consumed. `scale` is applied in this branch alone.
    int64_t position = first;
    for (int32_t i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int32_t k = 0; k < step; ++k)
            sum += at(position++);
        destination[i] = sum * scale;
    }
}

}  // namespace

void SVRenderKernels::copyRingFrames(const GNAudioRingBuffer* ring, float* destination, int32_t count, int64_t first,
    int32_t step) noexcept
{
    const float* samples = ring->samples;
    const int32_t mask = ring->mask;
    // A negative position goes through the mask like any other, unlike in ringSample: -1 reads the
    // last slot.
    copyFrames([=](int64_t p) { return samples[p & mask]; }, destination, count, first, step, 1.0f);
}

void SVRenderKernels::copyRingFramesMixed(const GNAudioRingBuffer* left, const GNAudioRingBuffer* right,
    float* destination, int32_t count, int64_t first, int32_t step) noexcept
{
    const float* l = left->samples;
    const float* r = right->samples;
    // One mask serves both rings, so they must have the same size.
    const int32_t mask = left->mask;
    // Sums over a step are halved once per output through `scale`. For steps 0 and 1 copyFrames
    // ignores `scale`, so there the sample source itself has to halve.
    if (step > 1) {
        copyFrames([=](int64_t p) { return l[p & mask] + r[p & mask]; }, destination, count, first, step, 0.5f);
        return;
    }
    copyFrames([=](int64_t p) { return (l[p & mask] + r[p & mask]) * 0.5f; }, destination, count, first, step, 1.0f);
}

bool SVRenderKernels::fetchAnalysisFrame(int64_t first, int32_t count, int32_t step, const float* window,
    float* const* destinations, GNAudioRingBuffer* const* rings, int32_t channelCount, bool mixDown, bool midSide,
    GNSoundFileClient* client, double secondsBefore, double secondsAfter) noexcept
{
    const int32_t span = getFrameSpan(count, step);
    // All rings are filled before anything is copied, so a failure leaves the destinations
    // untouched.
    for (int32_t c = 0; c < channelCount; ++c) {
        if (!client || !client->getSamplesOfChannel(rings[c], c, first, span, secondsBefore, secondsAfter))
            return false;
    }
    auto applyWindow = [&](float* frame) {
        if (!window)
            return;
        for (int32_t i = 0; i < count; ++i)
            frame[i] *= window[i];
    };
    // Only the first destination is written here. A mix-down with any other channel count falls
    // through to the plain copy per channel.
    if (mixDown && channelCount == 2) {
        copyRingFramesMixed(rings[0], rings[1], destinations[0], count, first, step);
        applyWindow(destinations[0]);
        return true;
    }
    for (int32_t c = 0; c < channelCount; ++c)
        copyRingFrames(rings[c], destinations[c], count, first, step);
    if (midSide && channelCount == 2) {
        float* l = destinations[0];
        float* r = destinations[1];
        // Both values are computed before either is stored, since the frame is converted in place.
        // There is no halving: equal channels of 0.5 give M = 1 and S = 0.
        for (int32_t i = 0; i < count; ++i) {
            const float m = l[i] + r[i];
            const float s = l[i] - r[i];
            l[i] = m;
            r[i] = s;
        }
    }
    for (int32_t c = 0; c < channelCount; ++c)
        applyWindow(destinations[c]);
    return true;
}

void SVRenderKernels::analyzeSpectra(GNFastFourierTransformer* transformer, int32_t channelCount,
    const float* const* frames, float* const* spectra, int32_t binCount, float* const* phasors,
    float* const* magnitudes) noexcept
{
    for (int32_t c = 0; c < channelCount; ++c) {
        float* spectrum = spectra[c];
        transformer->computeForwardTransform(spectrum, frames[c]);
        float* phasor = phasors[c];
        float* magnitude = magnitudes ? magnitudes[c] : nullptr;
        // Bin 0 is set apart from the loop. Its magnitude keeps the sign of the real part, unlike
        // those of the other bins, and spectrum[1] is not used.
        phasor[0] = 1.0f;
        phasor[1] = 0.0f;
        if (magnitude)
            magnitude[0] = spectrum[0];
        for (int32_t k = 1; k < binCount; ++k) {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            const float ar = std::fabs(re);
            const float ai = std::fabs(im);
            // The larger part is factored out so that no square of a raw value can overflow or
            // vanish. For 3 and 4, q is 0.75, the root 1.25 and m = 5, giving the phasor (0.6,
            // 0.8). The test on `larger` keeps 0 / 0 out.
            const float larger = std::max(ar, ai);
            float m = 0.0f;
            if (larger > 0.0f) {
                const float q = std::min(ar, ai) / larger;
                m = larger * std::sqrt(1.0f + q * q);
            }
            if (m > 0.0f) {
                phasor[2 * k] = re / m;
                phasor[2 * k + 1] = im / m;
            } else {
                phasor[2 * k] = 1.0f;
                phasor[2 * k + 1] = 0.0f;
            }
            if (magnitude)
                magnitude[k] = m;
        }
    }
}

float SVRenderKernels::edgeGain(double t, double start, double fadeInEnd, double fadeOutStart, double end) noexcept
{
    // The second test replaces the gain and does not multiply it. With start 0, fade-in end 3,
    // fade-out start 2 and end 4, t = 2.5 gives 2.5 / 3 first and then 1.5 / 2 = 0.75. Times
    // outside the segment are held at 0 by std::max.
    double gain = 1.0;
    if (t < fadeInEnd) {
        const double zone = fadeInEnd - start;
        gain = zone > 0.0 ? std::max(0.0, (t - start) / zone) : 0.0;
    }
    if (t > fadeOutStart) {
        const double zone = end - fadeOutStart;
        gain = zone > 0.0 ? std::max(0.0, (end - t) / zone) : 0.0;
    }
    return static_cast<float>(gain);
}

float SVRenderKernels::interpolateMagnitudes(const float* pair, float w, float* sign) noexcept
{
    // The signs are dropped before interpolating, as they are flags: -200 and 200 at w = 0.5 give
    // 200, not 0.
    const float a = std::fabs(pair[0]);
    const float b = std::fabs(pair[1]);
    if (sign)
        *sign = pair[0] < 0.0f || pair[1] < 0.0f ? -1.0f : 1.0f;
    return a + (b - a) * w;
}

void SVRenderKernels::noteFactors(const SVMelodyPlayValues* melody, const SVArrangementPlaySettings* settings,
    float noteFrequency, float formantExponent, float* pitch, float* formant) noexcept
{
    float p = 1.0f;
    float globalFormant = 1.0f;
    float melodyFormant = 1.0f;
    if (melody) {
        // Relaxed loads make each value whole by itself but set no order among them, so a block
        // may see one new value beside an old one.
        const float key = melody->keyPitch.load(std::memory_order_relaxed);
        if (key > 0.0f && noteFrequency > 0.0f)
            p = key / noteFrequency;
        if (settings && melody->takesGlobalOffsets.load(std::memory_order_relaxed)) {
            p *= settings->getValue(SVArrangementPlaySettings::kGlobalPitch);
            globalFormant = settings->getValue(SVArrangementPlaySettings::kGlobalFormant);
        }
        p *= melody->pitchRatio.load(std::memory_order_relaxed);
        melodyFormant = melody->formantRatio.load(std::memory_order_relaxed);
    }
    // Uses the complete pitch factor, global and melody ratios included. A key of 440 over a note
    // of 220 gives p = 2; an exponent of 1 then gives f = 0.5, an exponent of 0 leaves 1. Formant
    // ratios of 0 are skipped so as not to divide by 0.
    float f = 1.0f / std::pow(p, formantExponent);
    if (globalFormant != 0.0f)
        f /= globalFormant;
    if (melodyFormant != 0.0f)
        f /= melodyFormant;
    *pitch = p;
    *formant = f;
}

namespace {

void glideOne(float* current, float* target, float* step, float value, float perBlock) noexcept
{
    // Compared with the target, not the current value, so repeating a value during a glide does
    // not restart it. Both directions are tested, and the negated form makes a 0 on either side
    // count as a change, even 0 / 0.
    const float ratio = value / *target;
    if (!(ratio <= 1.0005f && 1.0f / ratio <= 1.0005f)) {
        *target = value;
        *step = (value - *current) * perBlock;
    }
    *current += *step;
    // The sign of the step tells which side the target lies on. Landing exactly on it removes
    // overshoot and rounding error, and clearing the step ends the glide.
    if ((*step > 0.0f && *current >= *target) || (*step < 0.0f && *current <= *target)) {
        *current = *target;
        *step = 0.0f;
    }
}

}  // namespace

void SVRenderKernels::glideFactors(Glide* glide, float newPitch, float newFormant, float sampleRate,
    float blockFrames, float portamentoTime) noexcept
{
    // With no portamento time a change lands in one block.
    const float perBlock
        = portamentoTime > 0.0f && sampleRate > 0.0f ? blockFrames / sampleRate / portamentoTime : 1.0f;
    glideOne(&glide->pitch, &glide->targetPitch, &glide->pitchStep, newPitch, perBlock);
    glideOne(&glide->formant, &glide->targetFormant, &glide->formantStep, newFormant, perBlock);
}

void SVRenderKernels::divideComplex(float a, float b, float c, float d, float* re, float* im) noexcept
{
    // Dividing by the larger part keeps |r| at most 1. For (1 + 2i) / (3 + 4i) the second branch
    // has r = 0.75 and a denominator of 6.25, giving 0.44 + 0.08i. The divisor must not be 0, as r
    // would be 0 / 0.
    if (std::fabs(d) <= std::fabs(c)) {
        const float r = d / c;
        const float denominator = c + d * r;
        *re = (a + b * r) / denominator;
        *im = (b - a * r) / denominator;
    } else {
        const float r = c / d;
        const float denominator = c * r + d;
        *re = (a * r + b) / denominator;
        *im = (b * r - a) / denominator;
    }
}
