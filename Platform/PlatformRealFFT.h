#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Real discrete Fourier transforms of one power-of-two size, in single
// precision, backed by FFTW3. For n samples x[0 .. n-1]:
//
//   forward:  X[k] = sum over j of x[j] * exp(-2 pi i j k / n),  k = 0 .. n/2,
//             stored as n/2 + 1 interleaved (real, imaginary) pairs (n + 2
//             floats); unscaled. X[0] and X[n/2] are real.
//   inverse:  x[j] = X[0] + (-1)^j X[n/2] + 2 Re(sum over k = 1 .. n/2-1 of
//             X[k] * exp(+2 pi i j k / n)): the inverse of forward times n.
//             The imaginary parts of X[0] and X[n/2] are ignored.
//
// Plans are made once per size, process-wide, under the planner's lock, and
// kept for the rest of the process: getForSize may wait and allocate the first
// time it meets a size, so it never runs on the audio thread. The transforms
// allocate nothing, take no lock and may run on several threads at once, each
// on its own arrays. Every array handed to a transform must be aligned for
// FFTW: one from allocateFloats, or one for which isAligned answers true.
class PlatformRealFFT {
public:
    static constexpr int32_t kMaximumLog2Size = 24;

    // The plans for n, made on first use; null when n is not a power of two
    // from 2 to 2^24 or FFTW cannot plan it.
    static const PlatformRealFFT* getForSize(int32_t n);

    // Up to kLargestMeasuredSize, FFTW times candidate plans and keeps the
    // fastest, for as long as that takes (up to half a second per direction
    // for 1024 to 8192 points on a heavily loaded machine, less on a quiet
    // one): the plan kept is FFTW's fully measured plan, the one any other
    // FFTW_MEASURE planning of the size in the process gets. Under a time
    // limit, a loaded machine kept other plans: with 0.1 s the estimated
    // one, with 1 s at times one that ran two to ten times slower than the
    // measured plan. Larger sizes, used once in a while, are planned
    // without timing runs.
    static constexpr int32_t kLargestMeasuredSize = 8192;
    // Test programs plan every size anew in many short processes: their
    // main sets 0, which keeps FFTW's plans made without timing runs (the
    // same in every run, whatever the machine's load; any plan's spectra
    // agree with another's to rounding). A positive value limits the timing
    // to that many seconds per plan. The program never calls it. Plans made
    // before the call keep theirs. A test that starts a program gives it
    // the value in the environment variable GN_FFT_PLANNING_SECONDS.
    static void setPlanningSecondsForTesting(double seconds);

    // Measured plans are kept as FFTW wisdom in this file of the program's
    // cache folder (empty when there is none): the first plan of a process
    // reads it, so that a later start times no candidates for the sizes an
    // earlier one measured, and every plan that had to be measured without
    // a time limit saves it again (atomically, mode 0600). A damaged file is
    // logged on standard error, ignored and replaced. Planning without
    // timing runs neither reads nor writes it.
    static constexpr const char* kWisdomFileName = "fftw-wisdom";
    static std::string getWisdomFilePath();

    int32_t getSize() const { return _size; }
    // log2 of n when n is a power of two from 1 to 2^30, else -1.
    static int32_t getLog2OfSize(int32_t n);

    // samples: n floats, left unchanged; spectrum: n + 2 floats.
    // Any thread, the audio thread included; allocates nothing.
    void forward(const float* samples, float* spectrum) const noexcept;
    // spectrum: n + 2 floats, overwritten (used as scratch); samples: n floats.
    // Any thread, the audio thread included; allocates nothing.
    void inverse(float* spectrum, float* samples) const noexcept;

    // destination[i] = factor * source[i] for count floats, with vector
    // instructions of up to 32 bytes (FFTW's alignment); the arrays may be
    // the same.
    // Any thread, the audio thread included; allocates nothing.
    static void scaleFloats(const float* source, float* destination, size_t count, float factor) noexcept;

    // Aligned blocks for the transforms; freeFloats takes null.
    static float* allocateFloats(size_t count);
    static void freeFloats(float* block);
    static bool isAligned(const float* block);

private:
    PlatformRealFFT() = default;
    PlatformRealFFT(const PlatformRealFFT&) = delete;
    PlatformRealFFT& operator=(const PlatformRealFFT&) = delete;

    int32_t _size = 0;
    void* _forwardPlan = nullptr;
    void* _inversePlan = nullptr;
};
