// The transformer's real transforms of 1024 and 4096 points next to the same
// transform called on FFTW directly and a naive transform.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "Platform/PlatformRealFFT.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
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

// Ours and FFTW's forward transform in turns, so that all see the same load
// of the machine, each round in another order; reports each one's median
// time and our ratios, each the median of the rounds' ratios (a round's four
// turns follow each other within a millisecond: a time slice taken or a
// change of the processor's clock moves one round, not one side). The
// peers: FFTW's plans picked without timing (FFTW_ESTIMATE) and by timing
// (FFTW_MEASURE, with no limit on planning time), and FFTW running the very
// plan the transformer uses, whose ratio is the cost of our side alone (the
// scaling pass and the call), apart from the plan FFTW picked for us. The
// first rounds warm up and are left out. Fails when ours takes more than
// 1.10 times FFTW's measured plan.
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
    std::vector<float> keep(arrays.samples, arrays.samples + n);
    fftwf_plan estimated = fftwf_plan_dft_r2c_1d(n, arrays.samples, arrays.spectrum, FFTW_ESTIMATE);
    fftwf_plan measured = fftwf_plan_dft_r2c_1d(n, arrays.samples, arrays.spectrum, FFTW_MEASURE);
    std::copy(keep.begin(), keep.end(), arrays.samples);  // FFTW_MEASURE overwrites while planning
    // About 10 microseconds a turn for either size: the shorter the turns,
    // the likelier a round's four see the machine in the same state.
    const int calls = std::max(2, 10 * 1024 / n);
    constexpr size_t kContenders = 4;
    const fftwf_plan peers[kContenders] = { nullptr, estimated, nullptr, measured };
    const PlatformRealFFT* ourPlan = PlatformRealFFT::getForSize(n);
    auto* spectrum = reinterpret_cast<float*>(arrays.spectrum);
    TurnRatios toEstimated;
    TurnRatios toSamePlan;
    TurnRatios toMeasured;
    size_t round = 0;
    const auto takeRound = [&] {
        double times[kContenders] = {};
        for (size_t turn = 0; turn < kContenders; ++turn) {
            const size_t contender = (round + turn) % kContenders;
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) {
                if (contender == 0)
                    transformer->computeForwardTransform(output, arrays.samples);
                else if (contender == 2)
                    ourPlan->forward(arrays.samples, spectrum);
                else
                    fftwf_execute(peers[contender]);
                benchmark::ClobberMemory();
            }
            const auto end = Clock::now();
            times[contender] = std::chrono::duration<double, std::nano>(end - start).count() / calls;
        }
        toEstimated.add(times[0], times[1]);
        toSamePlan.add(times[0], times[2]);
        toMeasured.add(times[0], times[3]);
        ++round;
    };
    for (size_t warmUp = 0; warmUp < kWarmUpTurns; ++warmUp)
        takeRound();
    for (auto _ : state)
        takeRound();
    for (fftwf_plan plan : peers)
        if (plan)
            fftwf_destroy_plan(plan);
    state.counters["ours_ns"] = toMeasured.oursMedian();
    state.counters["fftw_estimate_ns"] = toEstimated.peerMedian();
    state.counters["fftw_measure_ns"] = toMeasured.peerMedian();
    state.counters["fftw_same_plan_ns"] = toSamePlan.peerMedian();
    state.counters["ratio_estimate"] = toEstimated.medianRatio();
    state.counters["ratio_same_plan"] = toSamePlan.medianRatio();
    // The counters are not shown for a failed benchmark: the message
    // carries the ratio to FFTW running our plan.
    const std::string message = "the forward transform takes more than 1.10 times FFTW's measured plan (ratio to "
        "our plan run by FFTW " + std::to_string(toSamePlan.medianRatio()) + ", to the estimated plan "
        + std::to_string(toEstimated.medianRatio()) + ")";
    reportTurnRatios(state, "ratio_measure", toMeasured, kLimit, message.c_str());
}

} // namespace

// A fixed number of rounds: the medians come from all of them, never from
// the single round with which the library first sizes a run.
BENCHMARK(forwardInTurns)->Arg(1024)->Arg(4096)->Iterations(2001);
BENCHMARK(transformerForward)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwForward, estimate, FFTW_ESTIMATE)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwForward, measure, FFTW_MEASURE)->Arg(1024)->Arg(4096);
BENCHMARK(naiveForward)->Arg(1024)->Arg(4096);
BENCHMARK(transformerInverse)->Arg(1024)->Arg(4096);
BENCHMARK_CAPTURE(fftwInverse, estimate, FFTW_ESTIMATE)->Arg(1024)->Arg(4096);
