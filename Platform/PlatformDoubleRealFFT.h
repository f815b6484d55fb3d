#pragma once

#include <cstdint>

// The forward real discrete Fourier transform of one power-of-two size in
// double precision, backed by FFTW3. For n samples x[0 .. n-1]:
//
//   X[k] = sum over j of x[j] * exp(-2 pi i j k / n),  k = 0 .. n/2,
//
// stored as n/2 + 1 interleaved (real, imaginary) pairs (n + 2 doubles);
// unscaled. X[0] and X[n/2] are real.
//
// The analyses that use it run now and then, away from the audio thread, on
// sizes they meet as they go: plans are made without timing runs
// (FFTW_ESTIMATE), so that a first use never waits for them, once per size,
// process-wide, under the planner's lock, and kept for the rest of the
// process. The transform allocates nothing, takes no lock, may run on several
// threads at once, each on its own arrays, and takes arrays of any alignment.
class PlatformDoubleRealFFT {
public:
    static constexpr int32_t kMaximumLog2Size = 24;

    // The plans for n, made on first use; null when n is not a power of two
    // from 2 to 2^24 or FFTW cannot plan it. May wait and allocate.
    static const PlatformDoubleRealFFT* getForSize(int32_t n);

    int32_t getSize() const { return _size; }

    // samples: n doubles, left unchanged; spectrum: n + 2 doubles.
    // Any thread; allocates nothing.
    void forward(const double* samples, double* spectrum) const noexcept;

private:
    PlatformDoubleRealFFT() = default;
    PlatformDoubleRealFFT(const PlatformDoubleRealFFT&) = delete;
    PlatformDoubleRealFFT& operator=(const PlatformDoubleRealFFT&) = delete;

    int32_t _size = 0;
    // For arrays aligned as FFTW's vector code wants them, and for any other.
    void* _alignedPlan = nullptr;
    void* _unalignedPlan = nullptr;
};
