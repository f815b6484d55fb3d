#include "Platform/PlatformDoubleRealFFT.h"

#include "Platform/PlatformRealFFT.h"

#include <atomic>
#include <fftw3.h>
#include <mutex>

namespace {

// FFTW's double-precision planner is not thread-safe; every plan is made
// under this lock.
std::mutex& plannerMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Indexed by log2 of the size. Written once under the planner's lock, then
// only read, so lookups after the first need no lock.
std::atomic<const PlatformDoubleRealFFT*> gPlans[PlatformDoubleRealFFT::kMaximumLog2Size + 1];

} // namespace

const PlatformDoubleRealFFT* PlatformDoubleRealFFT::getForSize(int32_t n)
{
    const int32_t log2 = PlatformRealFFT::getLog2OfSize(n);
    if (log2 < 1 || log2 > kMaximumLog2Size)
        return nullptr;
    if (const PlatformDoubleRealFFT* plans = gPlans[log2].load(std::memory_order_acquire))
        return plans;

    std::lock_guard<std::mutex> guard(plannerMutex());
    if (const PlatformDoubleRealFFT* plans = gPlans[log2].load(std::memory_order_acquire))
        return plans;
    // Planned on aligned scratch arrays: the aligned plan then runs on any
    // arrays of that alignment, the other on arrays of any alignment.
    double* samples = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* spectrum = fftw_alloc_complex(static_cast<size_t>(n) / 2 + 1);
    fftw_plan aligned = nullptr;
    fftw_plan unaligned = nullptr;
    if (samples && spectrum) {
        aligned = fftw_plan_dft_r2c_1d(n, samples, spectrum, FFTW_ESTIMATE);
        unaligned = fftw_plan_dft_r2c_1d(n, samples, spectrum, FFTW_ESTIMATE | FFTW_UNALIGNED);
    }
    fftw_free(samples);
    fftw_free(spectrum);
    if (!aligned || !unaligned) {
        if (aligned)
            fftw_destroy_plan(aligned);
        if (unaligned)
            fftw_destroy_plan(unaligned);
        return nullptr;
    }
    auto* plans = new PlatformDoubleRealFFT();
    plans->_size = n;
    plans->_alignedPlan = aligned;
    plans->_unalignedPlan = unaligned;
    gPlans[log2].store(plans, std::memory_order_release);
    return plans;
}

void PlatformDoubleRealFFT::forward(const double* samples, double* spectrum) const noexcept
{
    auto* input = const_cast<double*>(samples);
    const bool aligned = fftw_alignment_of(input) == 0 && fftw_alignment_of(spectrum) == 0;
    // An out-of-place real-to-complex plan leaves its input untouched.
    fftw_execute_dft_r2c(static_cast<fftw_plan>(aligned ? _alignedPlan : _unalignedPlan), input,
        reinterpret_cast<fftw_complex*>(spectrum));
}
