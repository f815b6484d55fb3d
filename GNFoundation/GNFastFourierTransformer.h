#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class PlatformRealFFT;

// Turns blocks of n float samples into spectra and back, for one fixed
// power-of-two size n from 8 to 8192. The analysis and the FFT render mode
// rely on this convention:
//
//   forward:  X[k] = (2/n) * sum over j of x[j] * exp(-2 pi i j k / n),
//             for k = 0 .. n/2-1, as n/2 (real, imaginary) pairs. A cosine
//             A cos(2 pi k j / n + phi) with 0 < k < n/2 lands in bin k as
//             A exp(i phi): magnitude A, phase phi (a sine A sin(...) has
//             phase -pi/2). A constant c gives X[0] = 2c. The bin n/2 is not
//             returned.
//   inverse:  x[j] = X[0]/2 + sum over k = 1 .. n/2-1 of Re(X[k] exp(+2 pi i j k / n)),
//             the exact inverse of forward for every block without a
//             component at n/2 (the imaginary part of X[0] is ignored).
//
// The plans are made once per size under a lock (initWithTableSize, never on
// the audio thread) and the work block is allocated once per size, so the
// transforms allocate nothing. One transformer serves one thread at a time:
// its work block is shared by its calls.
class GNFastFourierTransformer : public GNObject {
    GN_DECLARE_CLASS(GNFastFourierTransformer)
public:
    static constexpr int32_t kMinimumTableSize = 8;
    static constexpr int32_t kMaximumTableSize = 8192;

    GNFastFourierTransformer();
    ~GNFastFourierTransformer() override;

    // Raises "GNMathException" for a size that is not a power of two from 8
    // to 8192. Calling it again for another size replaces the work block.
    // Allocates and may wait for the planner: never on the audio thread.
    virtual void initWithTableSize(int32_t n);

    int32_t getTableSize() const { return _tableSize; }
    int32_t getHalfSize() const { return _halfSize; }
    int32_t getLog2TableSize() const { return _log2TableSize; }

    // output: n floats (n/2 bins); input: n samples, left unchanged. Does
    // nothing before initWithTableSize. Audio thread; allocates nothing.
    void computeForwardTransform(float* output, const float* input) noexcept;
    // input: n floats (n/2 bins), left unchanged; output: n samples. Does
    // nothing before initWithTableSize. Audio thread; allocates nothing.
    void computeInverseTransform(const float* input, float* output) noexcept;

private:
    int32_t _tableSize = 0;
    int32_t _halfSize = 0;
    int32_t _log2TableSize = 0;
    const PlatformRealFFT* _plans = nullptr;  // process-wide, never freed
    float* _spectrum = nullptr;               // n + 2 floats: the bins 0 .. n/2
    float* _samples = nullptr;                // n floats: samples the caller's array cannot take
};

// Transforms array[1 .. n] in place (the caller passes a pointer one element
// before its data), n a power of two from 2 to 2^24, in the classic packed
// layout of one-based real FFTs: array[1] holds the term at frequency 0,
// array[2] the term at n/2 (both real), array[2k+1] and array[2k+2] the real
// and imaginary part of frequency k, k = 1 .. n/2-1.
//   direction >= 0: X[k] = sum over j of x[j] exp(-2 pi i j k / n), unscaled;
//                   the same sign as GNFastFourierTransformer.
//   direction < 0:  the inverse, answering n/2 times the sequence whose
//                   forward transform the array holds.
// Shares one process-wide work block, grown when a larger n comes and never
// freed, and makes the plans of a new size: not on the audio thread, and
// never on two threads at once. Raises "GNMathException" for any other n.
void GNTransformRealInPlace(float* array, int32_t n, int32_t direction);
