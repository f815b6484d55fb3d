#include "Platform/PlatformRealFFT.h"

#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformSanitizer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <mutex>
#include <string>

namespace {

// FFTW's planner is not thread-safe; every plan is made under this lock.
std::mutex& plannerMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// The time each plan up to kLargestMeasuredSize may take, negative for no
// limit; written under the planner's lock. A program a test starts finds it
// in GN_FFT_PLANNING_SECONDS.
double planningSecondsFromEnvironment()
{
    const char* value = std::getenv("GN_FFT_PLANNING_SECONDS");
    char* end = nullptr;
    const double seconds = value ? std::strtod(value, &end) : FFTW_NO_TIMELIMIT;
    return value && end && *end == 0 ? seconds : FFTW_NO_TIMELIMIT;
}
double gPlanningSeconds = planningSecondsFromEnvironment();

// Wisdom: FFTW's record of the plans it measured, kept in the program's
// cache folder so that a later process takes them instead of timing
// candidates again. Read once, at the first plan of a process that plans with
// timing runs; written after every plan that had to be measured. Both under
// the planner's lock.
constexpr int64_t kLargestWisdomFile = 4 << 20;
bool gWisdomRead = false;
bool gWisdomUnsaveable = false;

void logWisdomProblem(const char* what, const std::string& path, int error)
{
    std::fprintf(stderr, "PlatformRealFFT: %s %s%s%s\n", what, path.c_str(), error ? ": " : "",
        error ? std::strerror(error) : "");
}

// Takes the wisdom file's plans, once per process. A damaged file (one FFTW
// cannot read, or one too large to be wisdom) is logged and ignored; the
// next measured plan replaces it.
void readWisdomOnce()
{
    if (gWisdomRead)
        return;
    gWisdomRead = true;
    const std::string path = PlatformRealFFT::getWisdomFilePath();
    if (path.empty())
        return;
    int error = 0;
    int64_t size = 0;
    const int fd = PlatformFileSystem::openToRead(path, &size, &error);
    if (fd < 0) {
        if (!PlatformFileSystem::isMissingError(error))
            logWisdomProblem("cannot read the FFT wisdom file", path, error);
        return;
    }
    std::string text;
    bool readWhole = false;
    if (size >= 0 && size <= kLargestWisdomFile) {
        text.resize(static_cast<size_t>(size));
        readWhole = PlatformFileSystem::read(fd, text.data(), size, &error) == size;
    }
    PlatformFileSystem::close(fd);
    if (!readWhole || text.find('\0') != std::string::npos || !fftwf_import_wisdom_from_string(text.c_str()))
        logWisdomProblem("ignoring the damaged FFT wisdom file", path, error);
}

void appendWisdomCharacter(char c, void* text)
{
    static_cast<std::string*>(text)->push_back(c);
}

// Saves all the process's wisdom (what it read and what it measured since)
// over the file, atomically, private to the user. A failure is logged: the
// plans stay good for this process, and the next one measures again; this
// one tries no more.
void writeWisdom()
{
    const std::string path = PlatformRealFFT::getWisdomFilePath();
    if (path.empty() || gWisdomUnsaveable)
        return;
    std::string text;
    fftwf_export_wisdom(&appendWisdomCharacter, &text);
    int error = 0;
    if (!PlatformFileSystem::writeFileAtomically(path, text.data(), static_cast<int64_t>(text.size()), &error, 0600)
        || !PlatformFileSystem::setMode(path, 0600, &error)) {
        logWisdomProblem("cannot save the FFT wisdom file", path, error);
        gWisdomUnsaveable = true;
    }
}

// Indexed by log2 of the size. Written once under the planner's lock, then
// only read, so lookups after the first need no lock.
std::atomic<const PlatformRealFFT*> gPlans[PlatformRealFFT::kMaximumLog2Size + 1];

} // namespace

void PlatformRealFFT::setPlanningSecondsForTesting(double seconds)
{
    std::lock_guard<std::mutex> guard(plannerMutex());
    gPlanningSeconds = seconds;
}

std::string PlatformRealFFT::getWisdomFilePath()
{
    const std::string folder = PlatformFileSystem::getApplicationCacheDirectory();
    return folder.empty() ? std::string() : folder + "/" + kWisdomFileName;
}

int32_t PlatformRealFFT::getLog2OfSize(int32_t n)
{
    if (n < 1 || (n & (n - 1)) != 0)
        return -1;
    int32_t log2 = 0;
    while ((int32_t(1) << log2) < n)
        ++log2;
    return log2;
}

const PlatformRealFFT* PlatformRealFFT::getForSize(int32_t n)
{
    int32_t log2 = getLog2OfSize(n);
    if (log2 < 1 || log2 > kMaximumLog2Size)
        return nullptr;
    if (const PlatformRealFFT* plans = gPlans[log2].load(std::memory_order_acquire))
        return plans;

    std::lock_guard<std::mutex> guard(plannerMutex());
    if (const PlatformRealFFT* plans = gPlans[log2].load(std::memory_order_acquire))
        return plans;
    // Plans are made on aligned scratch arrays; the transforms then run on
    // the caller's arrays of the same alignment. Up to the analysis sizes,
    // FFTW_MEASURE times candidate plans and keeps the fastest: its spectra
    // agree with any other plan's to rounding, but two processes may pick
    // different plans. Larger sizes, used once in a while, are planned
    // without timing runs.
    float* samples = allocateFloats(static_cast<size_t>(n));
    float* spectrum = allocateFloats(static_cast<size_t>(n) + 2);
    if (!samples || !spectrum) {
        freeFloats(samples);
        freeFloats(spectrum);
        return nullptr;
    }
    auto* complexSpectrum = reinterpret_cast<fftwf_complex*>(spectrum);
    // Planning without timing runs neither reads nor writes wisdom: a
    // measured plan from the file would make those plans depend on the
    // machine's past.
    const bool timed = gPlanningSeconds != 0;
    if (timed)
        readWisdomOnce();
    const unsigned planning = n <= kLargestMeasuredSize && timed ? FFTW_MEASURE : FFTW_ESTIMATE;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
    if (planning == FFTW_MEASURE) {
        forwardPlan = fftwf_plan_dft_r2c_1d(n, samples, complexSpectrum, planning | FFTW_WISDOM_ONLY);
        inversePlan
            = fftwf_plan_dft_c2r_1d(n, complexSpectrum, samples, planning | FFTW_DESTROY_INPUT | FFTW_WISDOM_ONLY);
    }
    const bool measured = planning == FFTW_MEASURE && (!forwardPlan || !inversePlan);
    fftwf_set_timelimit(gPlanningSeconds);
    if (!forwardPlan)
        forwardPlan = fftwf_plan_dft_r2c_1d(n, samples, complexSpectrum, planning);
    if (!inversePlan)
        inversePlan = fftwf_plan_dft_c2r_1d(n, complexSpectrum, samples, planning | FFTW_DESTROY_INPUT);
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    // Plans cut short by a time limit are not the measured ones: only
    // unlimited planning is kept for later processes.
    if (measured && forwardPlan && inversePlan && gPlanningSeconds < 0)
        writeWisdom();
    freeFloats(samples);
    freeFloats(spectrum);
    if (!forwardPlan || !inversePlan) {
        if (forwardPlan)
            fftwf_destroy_plan(forwardPlan);
        if (inversePlan)
            fftwf_destroy_plan(inversePlan);
        return nullptr;
    }
    auto* plans = new PlatformRealFFT();
    plans->_size = n;
    plans->_forwardPlan = forwardPlan;
    plans->_inversePlan = inversePlan;
    gPlans[log2].store(plans, std::memory_order_release);
    return plans;
}

void PlatformRealFFT::forward(const float* samples, float* spectrum) const noexcept
{
    // An out-of-place real-to-complex plan leaves its input untouched.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(_forwardPlan), const_cast<float*>(samples),
        reinterpret_cast<fftwf_complex*>(spectrum));
}

void PlatformRealFFT::inverse(float* spectrum, float* samples) const noexcept
{
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(_inversePlan), reinterpret_cast<fftwf_complex*>(spectrum),
        samples);
}

// Scaling is the one pass the transforms add to FFTW's own work: it runs with
// 32-byte vector instructions where the processor has them, chosen once when
// the program loads, as FFTW chooses its kernels. Each loop is vectorised by
// the compiler for its target. Not 64-byte ones where the processor has
// those too: FFTW aligns its blocks to 32 bytes, so that every other 64-byte
// load or store of the pass crosses a cache line: with them, the 4096-point
// forward transform took about 4 % longer than with 32-byte vectors.
namespace {

using ScaleFunction = void (*)(const float*, float*, size_t, float);

void scaleWithBaseInstructions(const float* source, float* destination, size_t count, float factor)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = factor * source[i];
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void scaleWithAVX2(const float* source, float* destination, size_t count, float factor)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = factor * source[i];
}
#endif

ScaleFunction chooseScaleFunction()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return &scaleWithAVX2;
#endif
    return &scaleWithBaseInstructions;
}

const ScaleFunction gScale = chooseScaleFunction();

} // namespace

void PlatformRealFFT::scaleFloats(const float* source, float* destination, size_t count, float factor) noexcept
{
    gScale(source, destination, count, factor);
}

float* PlatformRealFFT::allocateFloats(size_t count)
{
    return fftwf_alloc_real(count ? count : 1);
}

void PlatformRealFFT::freeFloats(float* block)
{
    if (block)
        fftwf_free(block);
}

bool PlatformRealFFT::isAligned(const float* block)
{
    return fftwf_alignment_of(const_cast<float*>(block)) == 0;
}
