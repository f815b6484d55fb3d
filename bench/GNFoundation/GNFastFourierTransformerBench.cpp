// The transformer's real transforms of 1024 and 4096 points next to the same
// transform called on FFTW directly and a naive transform.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> randomBlock(int32_t n)
{
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> block(static_cast<size_t>(n));
    for (float& value : block)
        value = uniform(generator);
    return block;
}

// FFTW's arrays, aligned as its plans want them.
struct FFTWArrays {
    explicit FFTWArrays(int32_t n)
        : samples(fftwf_alloc_real(static_cast<size_t>(n)))
        , spectrum(fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1)))
    {
        std::vector<float> block = randomBlock(n);
        std::copy(block.begin(), block.end(), samples);
    }
    ~FFTWArrays()
    {
        fftwf_free(samples);
        fftwf_free(spectrum);
    }
    float* samples;
    fftwf_complex* spectrum;
};

void transformerForward(benchmark::State& state)
{
    auto n = static_cast<int32_t>(state.range(0));
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
    transformer->initWithTableSize(n);
    FFTWArrays arrays(n);  // aligned input, as the engine's buffers are
    std::vector<float> output(static_cast<size_t>(n));
    for (auto _ : state) {
        transformer->computeForwardTransform(output.data(), arrays.samples);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

void transformerInverse(benchmark::State& state)
{
    auto n = static_cast<int32_t>(state.range(0));
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
    transformer->initWithTableSize(n);
    FFTWArrays arrays(n);
    std::vector<float> bins(static_cast<size_t>(n));
    transformer->computeForwardTransform(bins.data(), arrays.samples);
    for (auto _ : state) {
        transformer->computeInverseTransform(bins.data(), arrays.samples);
        benchmark::DoNotOptimize(arrays.samples);
        benchmark::ClobberMemory();
    }
}

// The same plan kind the transformer makes (FFTW_ESTIMATE), executed directly.
void fftwForward(benchmark::State& state, unsigned flags)
{
    auto n = static_cast<int32_t>(state.range(0));
    FFTWArrays arrays(n);
    std::vector<float> keep(arrays.samples, arrays.samples + n);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, arrays.samples, arrays.spectrum, flags);
    std::copy(keep.begin(), keep.end(), arrays.samples);  // FFTW_MEASURE overwrites while planning
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(arrays.spectrum);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void fftwInverse(benchmark::State& state, unsigned flags)
{
    auto n = static_cast<int32_t>(state.range(0));
    FFTWArrays arrays(n);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, arrays.spectrum, arrays.samples, flags | FFTW_DESTROY_INPUT);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(arrays.samples);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

// The transform as its definition reads, with a table of the n roots of unity.
void naiveForward(benchmark::State& state)
{
    auto n = static_cast<int32_t>(state.range(0));
    std::vector<float> samples = randomBlock(n);
    std::vector<float> cosines(static_cast<size_t>(n));
    std::vector<float> sines(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        cosines[size_t(i)] = static_cast<float>(std::cos(2 * M_PI * i / n));
        sines[size_t(i)] = static_cast<float>(-std::sin(2 * M_PI * i / n));
    }
    std::vector<float> output(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int32_t k = 0; k < n / 2; ++k) {
            float re = 0;
            float im = 0;
            int32_t index = 0;
            for (int32_t j = 0; j < n; ++j) {
                re += samples[size_t(j)] * cosines[size_t(index)];
                im += samples[size_t(j)] * sines[size_t(index)];
                index = (index + k) & (n - 1);
            }
            output[size_t(2 * k)] = re;
            output[size_t(2 * k + 1)] = im;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

// Ours and FFTW's forward transform with the plans FFTW picks without timing
// (FFTW_ESTIMATE) and by timing (FFTW_MEASURE), in turns, so that all see the
// same load of the machine; reports each one's median time and our ratios.
// Fails when ours takes more than 1.10 times the measured plan.
void forwardInTurns(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr double kLimit = 1.10;
    auto n = static_cast<int32_t>(state.range(0));
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
    transformer->initWithTableSize(n);
    FFTWArrays arrays(n);
    FFTWArrays outputArrays(n);  // an aligned output, as the engine's buffers are
    float* output = outputArrays.samples;
    fftwf_plan estimated = fftwf_plan_dft_r2c_1d(n, arrays.samples, arrays.spectrum, FFTW_ESTIMATE);
    std::vector<float> keep(arrays.samples, arrays.samples + n);
    fftwf_plan measured = fftwf_plan_dft_r2c_1d(n, arrays.samples, arrays.spectrum, FFTW_MEASURE);
    std::copy(keep.begin(), keep.end(), arrays.samples);  // FFTW_MEASURE overwrites while planning
    constexpr int kCalls = 64;
    std::vector<double> ours, direct, best;
    auto nanosecondsPerCall = [](auto start, auto end) {
        return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
    };
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            transformer->computeForwardTransform(output, arrays.samples);
            benchmark::ClobberMemory();
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            fftwf_execute(estimated);
            benchmark::ClobberMemory();
        }
        auto t2 = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            fftwf_execute(measured);
            benchmark::ClobberMemory();
        }
        auto t3 = Clock::now();
        ours.push_back(nanosecondsPerCall(t0, t1));
        direct.push_back(nanosecondsPerCall(t1, t2));
        best.push_back(nanosecondsPerCall(t2, t3));
    }
    fftwf_destroy_plan(estimated);
    fftwf_destroy_plan(measured);
    double oursMedian = medianOf(ours);
    double estimatedMedian = medianOf(direct);
    double measuredMedian = medianOf(best);
    state.counters["ours_ns"] = oursMedian;
    state.counters["fftw_estimate_ns"] = estimatedMedian;
    state.counters["fftw_measure_ns"] = measuredMedian;
    state.counters["ratio_estimate"] = oursMedian / estimatedMedian;
    reportRatio(state, "ratio_measure", oursMedian, measuredMedian, kLimit,
        "the forward transform takes more than 1.10 times FFTW's measured plan");
}

} // namespace

BENCHMARK(forwardInTurns)->Arg(1024)->Arg(4096);
BENCHMARK(transformerForward)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwForward, estimate, FFTW_ESTIMATE)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwForward, measure, FFTW_MEASURE)->Arg(1024)->Arg(4096);
BENCHMARK(naiveForward)->Arg(1024)->Arg(4096);
BENCHMARK(transformerInverse)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwInverse, estimate, FFTW_ESTIMATE)->Arg(1024)->Arg(4096);
