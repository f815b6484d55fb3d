#include "Common/Model/SVDetectionNumericRoutines.h"

#include "Common/Model/RKPosValue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// A grow-only block of elements: a larger request frees the old block and
// takes one of exactly the requested count; the contents do not survive.
template <typename T>
struct ScratchBuffer {
    T* data = nullptr;
    int32_t capacity = 0;

    T* grow(int32_t count)
    {
        if (count > capacity) {
            GNFree(data);
            data = static_cast<T*>(GNMalloc(static_cast<size_t>(count) * sizeof(T)));
            capacity = count;
        }
        return data;
    }

    void free()
    {
        GNFree(data);
        data = nullptr;
        capacity = 0;
    }
};

ScratchBuffer<float> gKernelScratch;
ScratchBuffer<float> gSignalScratch;
ScratchBuffer<double> gDoubleKernelScratch;
ScratchBuffer<double> gDoubleSignalScratch;

// Far more border than any caller asks for (lengths of a few hundred
// values); it bounds the scratch a coefficient just below 1 would ask for.
constexpr int32_t kMaximumBorder = 1 << 16;

int32_t clampIndex(int32_t index, int32_t count)
{
    return std::clamp(index, 0, count - 1);
}

// The value of the k-th border cell (k = 1 nearest the data) before the first
// value (after == false) or after the last.
template <typename T>
T borderValue(const T* values, int32_t count, int32_t k, bool after, int32_t borderMode, T valueBefore, T valueAfter)
{
    const int32_t end = after ? count - 1 : 0;
    const int32_t mirrored = clampIndex(after ? end - k : end + k, count);
    switch (borderMode) {
    case 1: return values[end];
    case 2: return values[mirrored];
    case 3: return T(2) * values[end] - values[mirrored];
    case 4: return after ? valueAfter : valueBefore;
    default: return T(0);
    }
}

// Half width of the raised-cosine kernel, or -1 when nothing is to be done.
int32_t raisedCosineHalfWidth(double width)
{
    if (!(width >= 1.0) || !std::isfinite(width))
        return -1;
    return static_cast<int32_t>(std::min(width - 0.001, static_cast<double>(kMaximumBorder)));
}

// kernel[0 .. 2h]: weight 1 in the middle, cos(i (pi/2) / width) at distance
// i, the step held as a float; divided by the sum when normalised.
template <typename T>
void fillRaisedCosineKernel(T* kernel, int32_t halfWidth, double width, bool normalised)
{
    const float step = static_cast<float>((std::numbers::pi / 2.0) / width);
    kernel[halfWidth] = T(1);
    double sum = 1.0;
    for (int32_t i = 1; i <= halfWidth; ++i) {
        T weight = static_cast<T>(std::sin(static_cast<double>(i) * static_cast<double>(step) + std::numbers::pi / 2.0));
        kernel[halfWidth - i] = weight;
        kernel[halfWidth + i] = weight;
        sum += 2.0 * static_cast<double>(weight);
    }
    if (!normalised)
        return;
    const T scale = static_cast<T>(1.0 / sum);
    for (int32_t i = 0; i <= 2 * halfWidth; ++i)
        kernel[i] *= scale;
}

template <typename T>
void smoothWithRaisedCosine(int32_t count, T* values, double width, int32_t borderMode, ScratchBuffer<T>& kernelScratch,
    ScratchBuffer<T>& signalScratch)
{
    if (count < 1)
        return;
    const int32_t h = raisedCosineHalfWidth(width);
    if (h < 0)
        return;
    const int32_t n = 2 * h + 1;
    T* kernel = kernelScratch.grow(n);
    fillRaisedCosineKernel(kernel, h, width, true);
    T* extended = signalScratch.grow(count + n + 1);
    std::memcpy(extended + h, values, static_cast<size_t>(count) * sizeof(T));
    for (int32_t k = 1; k <= h; ++k) {
        extended[h - k] = borderValue<T>(values, count, k, false, borderMode, T(0), T(0));
        extended[h + count - 1 + k] = borderValue<T>(values, count, k, true, borderMode, T(0), T(0));
    }
    for (int32_t k = 0; k < count; ++k) {
        const T* window = extended + k;
        T sum = T(0);
        for (int32_t j = 0; j < n; ++j)
            sum += kernel[j] * window[j];
        values[k] = sum;
    }
}

// Zero and denormal results are stored as 0, so that the recursion never
// slows down on denormal numbers.
inline float flushDenormal(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : value;
}

struct Biquad {
    float b0, b1, b2, a1, a2;

    // Direct form with all states starting at 0, from `input` into `output`
    // (which may be the same array), forward or backward.
    void run(const float* input, float* output, int32_t count, bool backward) const
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = backward ? count - 1 - k : k;
            const float x = input[i];
            const float y = flushDenormal(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            output[i] = y;
        }
    }
};

Biquad shelvingCoefficients(bool lowShelf, double gainDecibels, double frequency, double quality, double sampleRate)
{
    const double A = std::pow(10.0, gainDecibels / 40.0);
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double s = std::sqrt(A) / quality * std::sin(w);
    const double c = std::cos(w);
    double b0, b1, b2, a0, a1, a2;
    if (lowShelf) {
        b0 = A * ((A + 1) - (A - 1) * c + s);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - s);
        a0 = (A + 1) + (A - 1) * c + s;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - s;
    } else {
        b0 = A * ((A + 1) + (A - 1) * c + s);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - s);
        a0 = (A + 1) - (A - 1) * c + s;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - s;
    }
    return { static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
        static_cast<float>(a1 / a0), static_cast<float>(a2 / a0) };
}

} // namespace

float* SVGetFloatScratchBuffer(int32_t count)
{
    return gKernelScratch.grow(count);
}

double* SVGetDoubleScratchBuffer(int32_t count)
{
    return gDoubleKernelScratch.grow(count);
}

void SVFreeScratchBuffers()
{
    gKernelScratch.free();
    gSignalScratch.free();
    gDoubleKernelScratch.free();
    gDoubleSignalScratch.free();
}

void SVSmoothWithRaisedCosine(int32_t count, float* values, float width, int32_t borderMode)
{
    smoothWithRaisedCosine<float>(count, values, width, borderMode, gKernelScratch, gSignalScratch);
}

void SVSmoothDoublesWithRaisedCosine(int32_t count, double* values, double width)
{
    smoothWithRaisedCosine<double>(count, values, width, 3, gDoubleKernelScratch, gDoubleSignalScratch);
}

void SVSmoothValuesInPlace(int32_t count, float* values, float coefficient, int32_t borderMode, float valueBefore,
    float valueAfter, bool twoSided)
{
    if (count < 1 || !(coefficient > 0.0f && coefficient < 1.0f))
        return;
    const float logarithm = static_cast<float>(std::log(static_cast<double>(coefficient)));
    const double length = -2.5 / logarithm;
    const int32_t border = length >= kMaximumBorder ? kMaximumBorder : std::max(1, static_cast<int32_t>(length));
    const float c = coefficient;

    // The border cells come from the values as they were, before the forward
    // pass overwrites them: cells 0 .. n-1 before the data (cell n-1 the
    // outermost), cells n .. 2n-1 after it (cell 2n-1 the outermost).
    float* cells = gSignalScratch.grow(2 * border + 1);
    float* before = cells;
    float* after = cells + border;
    for (int32_t k = 1; k <= border; ++k) {
        before[k - 1] = borderValue(values, count, k, false, borderMode, valueBefore, valueAfter);
        after[k - 1] = borderValue(values, count, k, true, borderMode, valueBefore, valueAfter);
    }

    float y = before[border - 1];
    for (int32_t k = border; k >= 1; --k) {
        float x = before[k - 1];
        y = x + c * (y - x);
    }
    for (int32_t i = 0; i < count; ++i) {
        float x = values[i];
        y = x + c * (y - x);
        values[i] = y;
    }
    for (int32_t k = 1; k <= border; ++k) {
        float x = after[k - 1];
        y = x + c * (y - x);
        after[k - 1] = y;
    }
    if (!twoSided)
        return;
    for (int32_t k = border; k >= 1; --k) {
        float x = after[k - 1];
        y = x + c * (y - x);
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        float x = values[i];
        y = x + c * (y - x);
        values[i] = y;
    }
}

void SVSmoothValues(int32_t count, float* values, float length, int32_t borderMode)
{
    if (!(length >= 1.0f))
        return;
    SVSmoothValuesInPlace(count, values, static_cast<float>(std::exp(-2.5 / length)), borderMode, 0.0f, 0.0f, true);
}

void SVSmoothValuesBetweenLevels(int32_t count, float* values, float length, float valueBefore, float valueAfter)
{
    if (!(length >= 1.0f))
        return;
    SVSmoothValuesInPlace(count, values, static_cast<float>(std::exp(-2.5 / length)), 4, valueBefore, valueAfter,
        true);
}

void SVSpreadPeaks(float* values, int32_t count, float width, GNList* peaks)
{
    const int32_t h = raisedCosineHalfWidth(width);
    if (h < 0)
        return;
    float* kernel = gKernelScratch.grow(2 * h + 1);
    fillRaisedCosineKernel(kernel, h, width, false);
    for (int32_t i = 0; i < count; ++i)
        values[i] = 0.0f;
    const int32_t peakCount = peaks ? peaks->getCount() : 0;
    for (int32_t p = 0; p < peakCount; ++p) {
        auto* peak = static_cast<RKPosValue*>(peaks->getObjectAtIndex(p));
        const double centre = std::trunc(peak->getPosition() + 0.5);
        // A centre whose bump misses the array (or is no number) adds nothing.
        if (!(centre + h >= 0.0 && centre - h < count))
            continue;
        const auto c = static_cast<int32_t>(centre);
        const auto value = static_cast<float>(peak->getValue());
        for (int32_t j = std::max(-h, -c); j <= h && c + j < count; ++j)
            values[c + j] += value * kernel[h + j];
    }
    float maximum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        maximum = std::max(maximum, values[i]);
    if (maximum > 0.0f) {
        const float scale = 1.0f / maximum;
        for (int32_t i = 0; i < count; ++i)
            values[i] *= scale;
    }
}

float SVGetMedian(const float* values, int32_t count)
{
    if (count < 1)
        return 0.0f;
    float* sorted = gSignalScratch.grow(count);
    std::memcpy(sorted, values, static_cast<size_t>(count) * sizeof(float));
    // A strict order even with not-a-number values, which go last.
    std::sort(sorted, sorted + count, [](float a, float b) {
        if (std::isnan(a))
            return false;
        return std::isnan(b) || a < b;
    });
    return sorted[count / 2];
}

void SVApproximateRatio(int32_t* numerator, int32_t* denominator, double value)
{
    int32_t bestNumerator = 1;
    int32_t bestDenominator = 1;
    // The convergents p/q of the partial quotients a_k of value, by the
    // forward recurrence p_k = a_k p_k-1 + p_k-2 (the same fractions as the
    // backward evaluation of the quotients). A quotient above 8 makes the
    // numerator (k = 0) or the denominator (k >= 1) of its convergent exceed
    // 8, so it ends the search before any product can grow.
    int64_t p1 = 1, q1 = 0, p2 = 0, q2 = 1;
    double y = value;
    for (int32_t k = 0; k < 64 && std::isfinite(y); ++k) {
        const double a = std::trunc(y);
        if (std::fabs(a) > 8.0)
            break;
        const int64_t p = static_cast<int64_t>(a) * p1 + p2;
        const int64_t q = static_cast<int64_t>(a) * q1 + q2;
        if ((k >= 1 && std::llabs(q) > 8) || std::llabs(p) > 8 || q == 0)
            break;
        bestNumerator = static_cast<int32_t>(p);
        bestDenominator = static_cast<int32_t>(q);
        if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - value) < 1e-8)
            break;
        const double fraction = y - a;
        if (fraction == 0.0)
            break;
        y = 1.0 / fraction;
        p2 = p1;
        q2 = q1;
        p1 = p;
        q1 = q;
    }
    *numerator = bestNumerator;
    *denominator = bestDenominator;
}

void SVShelvingFilter(int32_t count, const float* input, float* lowOutput, float* highOutput, float gainDecibels,
    float frequency, float quality, float sampleRate)
{
    if (!input || (!lowOutput && !highOutput) || count < 1)
        return;
    const double corner = std::min(static_cast<double>(frequency), static_cast<double>(sampleRate) / 2.0);
    const bool lowShelf = lowOutput != nullptr;
    const Biquad filter = shelvingCoefficients(lowShelf, gainDecibels, corner, quality, sampleRate);
    float* output = lowShelf ? lowOutput : highOutput;
    filter.run(input, output, count, false);
    filter.run(output, output, count, true);
    if (lowShelf && highOutput) {
        for (int32_t i = 0; i < count; ++i)
            highOutput[i] = input[i] - lowOutput[i];
    }
}
