/*
 * Computes real FFTs through per-size plans from PlatformRealFFT and converts their unscaled
 * results into the two conventions callers see. For the class, initWithTableSize must succeed
 * first: it picks the plans and allocates the two work arrays that both compute methods overwrite
 * on each call. GNTransformRealInPlace needs no object and works in one file-wide block instead.
 * Both routes hold a spectrum as n/2 + 1 complex bins in n + 2 floats, while callers exchange only
 * n floats, so each direction has to settle what becomes of bin n/2.
 */
#include "GNFoundation/GNFastFourierTransformer.h"

#include "GNFoundation/GNException.h"
#include "Platform/PlatformRealFFT.h"

#include <cstring>

GN_DEFINE_CLASS(GNFastFourierTransformer, GNObject)
{
    declaration.instanceVariable("_tableSize", &GNFastFourierTransformer::_tableSize)
        .instanceVariable("_halfSize", &GNFastFourierTransformer::_halfSize)
        .instanceVariable("_log2TableSize", &GNFastFourierTransformer::_log2TableSize);
}

GNFastFourierTransformer::GNFastFourierTransformer() = default;

GNFastFourierTransformer::~GNFastFourierTransformer()
{
    PlatformRealFFT::freeFloats(_spectrum);
    PlatformRealFFT::freeFloats(_samples);
}

void GNFastFourierTransformer::initWithTableSize(int32_t n)
{
    int32_t log2 = PlatformRealFFT::getLog2OfSize(n);
    const PlatformRealFFT* plans = nullptr;
    // A size outside the range never reaches getForSize. 4096 passes with a logarithm of 12; 4 is
    // refused here although it is a power of two.
    if (n >= kMinimumTableSize && n <= kMaximumTableSize && log2 >= 0)
        plans = PlatformRealFFT::getForSize(n);
    if (!plans) {
        GNException::raiseWithFormat("GNMathException",
            "GNFastFourierTransformer initialized with inappropriate table size");
        // Reached when no handler frame caught the raise; the object keeps the tables it had.
        return;
    }
    float* spectrum = PlatformRealFFT::allocateFloats(static_cast<size_t>(n) + 2);
    float* samples = PlatformRealFFT::allocateFloats(static_cast<size_t>(n));
    if (!spectrum || !samples) {
        // One of the two may have been allocated, so both are given back.
        PlatformRealFFT::freeFloats(spectrum);
        PlatformRealFFT::freeFloats(samples);
        GNFatalError("GNFastFourierTransformer cannot allocate its work block for size %d", n);
        return;
    }
    memset(spectrum, 0, (static_cast<size_t>(n) + 2) * sizeof(float));
    memset(samples, 0, static_cast<size_t>(n) * sizeof(float));
    // The old arrays go only once both new ones exist, so a failed change of size leaves the
    // previous size usable.
    PlatformRealFFT::freeFloats(_spectrum);
    PlatformRealFFT::freeFloats(_samples);
    _spectrum = spectrum;
    _samples = samples;
    _plans = plans;
    _tableSize = n;
    _halfSize = n / 2;
    _log2TableSize = log2;
}

void GNFastFourierTransformer::computeForwardTransform(float* output, const float* input) noexcept
{
    // _plans is set only after both work arrays exist, so this one test covers them too.
    if (!_plans)
        return;
    const int32_t n = _tableSize;
    // FFTW reads the caller's samples directly when they are aligned as its
    // plans expect; otherwise through the transformer's own copy.
    const float* samples = input;
    if (!PlatformRealFFT::isAligned(input)) {
        memcpy(_samples, input, static_cast<size_t>(n) * sizeof(float));
        samples = _samples;
    }
    // The plan's sums are unscaled: eight samples of 1 give 8 in bin 0, which the factor 2/8 below
    // turns into 2.
    _plans->forward(samples, _spectrum);
    // Bins 0 .. n/2-1 are the first n floats of the spectrum; the bin n/2 is dropped.
    PlatformRealFFT::scaleFloats(_spectrum, output, static_cast<size_t>(n), 2.0f / static_cast<float>(n));
}

void GNFastFourierTransformer::computeInverseTransform(const float* input, float* output) noexcept
{
    if (!_plans)
        return;
    const int32_t n = _tableSize;
    // The forward scaling of 2/n undone: half of each bin through the
    // unscaled inverse.
    float* spectrum = _spectrum;
    // Scaling into the work array also keeps the caller's bins intact. With X[0] = 2 and all else
    // zero, bin 0 becomes 1 and every sample comes out as 1.
    PlatformRealFFT::scaleFloats(input, spectrum, static_cast<size_t>(n), 0.5f);
    // These three floats must be cleared on each call: the imaginary part of bin 0 is to be
    // ignored, and bin n/2 still holds what an earlier transform left there.
    spectrum[1] = 0.0f;
    spectrum[n] = 0.0f;
    spectrum[n + 1] = 0.0f;
    if (PlatformRealFFT::isAligned(output)) {
        _plans->inverse(spectrum, output);
    } else {
        _plans->inverse(spectrum, _samples);
        memcpy(output, _samples, static_cast<size_t>(n) * sizeof(float));
    }
}

// --- In place, classic layout ------------------------------------------------

namespace {

// Grown when a larger size comes, never freed.
struct InPlaceWorkBlock {
    float* spectrum = nullptr;  // capacity + 2 floats
    float* samples = nullptr;   // capacity floats
    // Largest n both arrays can take; 0 makes the first call allocate.
    int32_t capacity = 0;
};

InPlaceWorkBlock gInPlaceWork;

bool ensureInPlaceWork(int32_t n)
{
    // A block made for 1024 serves 256 as well, since the smaller spectrum simply uses its first
    // 258 floats.
    if (gInPlaceWork.capacity >= n)
        return true;
    float* spectrum = PlatformRealFFT::allocateFloats(static_cast<size_t>(n) + 2);
    float* samples = PlatformRealFFT::allocateFloats(static_cast<size_t>(n));
    if (!spectrum || !samples) {
        PlatformRealFFT::freeFloats(spectrum);
        PlatformRealFFT::freeFloats(samples);
        return false;
    }
    PlatformRealFFT::freeFloats(gInPlaceWork.spectrum);
    PlatformRealFFT::freeFloats(gInPlaceWork.samples);
    gInPlaceWork.spectrum = spectrum;
    gInPlaceWork.samples = samples;
    gInPlaceWork.capacity = n;
    return true;
}

} // namespace

void GNTransformRealInPlace(float* array, int32_t n, int32_t direction)
{
    const PlatformRealFFT* plans = PlatformRealFFT::getForSize(n);
    if (!plans) {
        GNException::raiseWithFormat("GNMathException", "GNTransformRealInPlace called with inappropriate size %d",
            n);
        return;
    }
    if (!ensureInPlaceWork(n)) {
        GNFatalError("GNTransformRealInPlace cannot allocate its work block for size %d", n);
        return;
    }
    // Undoes the one-based convention: data[0] is the caller's array[1].
    float* data = array + 1;
    float* spectrum = gInPlaceWork.spectrum;
    float* samples = gInPlaceWork.samples;
    const size_t bytes = static_cast<size_t>(n) * sizeof(float);
    if (direction >= 0) {
        memcpy(samples, data, bytes);
        plans->forward(samples, spectrum);
        // Packed: the real term at n/2 takes the place of the always-zero
        // imaginary part of the term at 0.
        memcpy(data, spectrum, bytes);
        // Has to follow the copy, which has just written the imaginary part of bin 0 into this
        // slot. For n = 8 the value comes from spectrum[8], the real part of bin 4.
        data[1] = spectrum[n];
    } else {
        // Halved through the unscaled inverse: the result is n/2 times the sequence.
        for (int32_t i = 2; i < n; ++i)
            spectrum[i] = 0.5f * data[i];
        spectrum[0] = 0.5f * data[0];
        spectrum[1] = 0.0f;
        // Unpacks the term at n/2, which is why the loop above starts at 2. For n = 2, the samples
        // 3, 1 transform to 4, 2; halved to 2 and 1 they give back 2 + 1 = 3 and 2 - 1 = 1.
        spectrum[n] = 0.5f * data[1];
        spectrum[n + 1] = 0.0f;
        plans->inverse(spectrum, samples);
        memcpy(data, samples, bytes);
    }
}
