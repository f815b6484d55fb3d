// The recomputation of a wave segment's play data, timed in turns with its
// peers in the same program so that both see the same load:
// - a full recompute of a 20-note segment of 10 s (4410 frames): at most 2 %
//   of the segment's duration; next to it, the same per-frame passes written
//   as plain loops of the standard library (three two-sided exponential
//   smoothings, a power and a running sum per frame, a conversion to hertz
//   and a formant power per frame), whose ratio is reported;
// - the pitch of one note of the 20 edited against the full recompute: at
//   most 10 %;
// - the same 20 notes over twice the frames against the 10 s segment: at
//   most 2.2 times the time;
// - the period analysis of the transformation filters, a real transform of
//   128 .. 4096 points and the magnitudes of its bins, against FFTW's real
//   transform of the same points with the same magnitudes: at most 3 times.
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVRealFourierTransform.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/SungSegment.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kNotes = 20;

SVWaveSegment* sungSegment(double duration)
{
    SVWaveSegment* segment = sungSegmentOfNotes(duration, kNotes, 0.0, 36);
    segment->updatePlayData();
    return segment;
}

double timeFullRecompute(SVWaveSegment* segment)
{
    // As after a re-analysis of every note: all arrays, the time handles taken anew.
    segment->invalidatePlayDataForChangeKind(0, segment->getNotes());
    const auto start = Clock::now();
    segment->updatePlayData();
    return seconds(start, Clock::now());
}

// The per-frame passes of the builders as plain loops over the same frames.
double timePlainPasses(int32_t frames, std::vector<float>& a, std::vector<float>& b)
{
    const auto start = Clock::now();
    const auto n = static_cast<size_t>(frames) + 1;
    a.assign(n, 0.5f);
    b.assign(n, 0.0f);
    for (double reach : { 30.0, 10.0, 10.0, 100.0 }) {
        const auto c = static_cast<float>(std::exp(-2.5 / reach));
        float y = 0.0f;
        for (size_t k = 0; k < n; ++k)
            a[k] = y = a[k] + c * (y - a[k]);
        y = 0.0f;
        for (size_t k = n; k-- > 0;)
            a[k] = y = a[k] + c * (y - a[k]);
    }
    std::transform(a.begin(), a.end(), b.begin(), [](float w) { return std::pow(w, 1.3f); });
    std::partial_sum(b.begin(), b.end(), b.begin());
    std::transform(b.begin(), b.end(), a.begin(), [](float c) { return SVCentsToHertz(c); });
    std::transform(a.begin(), a.end(), b.begin(), [](float r) { return std::pow(r, 0.5f); });
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    return seconds(start, Clock::now());
}

void fullRecomputeAgainstPlainPasses(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVWaveSegment* segment = sungSegment(10.0);
    std::vector<float> a;
    std::vector<float> b;
    std::vector<double> ours;
    std::vector<double> peer;
    for (auto _ : state) {
        ours.push_back(timeFullRecompute(segment));
        peer.push_back(timePlainPasses(segment->getFrameCount(), a, b));
    }
    const double oursMedian = medianOf(ours);
    state.counters["ours_ms"] = oursMedian * 1e3;
    state.counters["share_of_duration"] = oursMedian / segment->getDuration();
    state.counters["plain_passes_ms"] = medianOf(peer) * 1e3;
    state.counters["ratio_to_plain_passes"] = oursMedian / medianOf(peer);
    checkTimeLimit(state, oursMedian, 0.02 * segment->getDuration());
}

void oneNoteEditAgainstFullRecompute(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVWaveSegment* segment = sungSegment(10.0);
    SVMelodyNote* note = static_cast<SVMelodyNote*>(segment->getNotes()->getObjectAtIndex(kNotes / 2));
    GNList* edited = GNList::create();
    edited->addObject(note);
    std::vector<double> ours;
    std::vector<double> peer;
    float offset = 0.0f;
    for (auto _ : state) {
        offset = offset == 0.0f ? 100.0f : 0.0f;
        note->_setPitchOffset(offset);
        segment->invalidatePlayDataForChangeKind(5, edited);
        const auto start = Clock::now();
        segment->updatePlayData();
        ours.push_back(seconds(start, Clock::now()));
        peer.push_back(timeFullRecompute(segment));
    }
    const double ratio = medianOf(ours) / medianOf(peer);
    state.counters["one_note_ms"] = medianOf(ours) * 1e3;
    state.counters["full_ms"] = medianOf(peer) * 1e3;
    checkRatioLimit(state, ratio, 0.1);
}

void twiceTheFramesAgainstOnce(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVWaveSegment* longer = sungSegment(20.0);
    SVWaveSegment* shorter = sungSegment(10.0);
    std::vector<double> ours;
    std::vector<double> peer;
    for (auto _ : state) {
        ours.push_back(timeFullRecompute(longer));
        peer.push_back(timeFullRecompute(shorter));
    }
    state.counters["20s_ms"] = medianOf(ours) * 1e3;
    state.counters["10s_ms"] = medianOf(peer) * 1e3;
    checkRatioLimit(state, medianOf(ours) / medianOf(peer), 2.2);
}

void periodAnalysisAgainstFftw(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<double> input(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        input[static_cast<size_t>(i)] = std::sin(2 * std::numbers::pi * 3 * i / n) + 0.3 * std::sin(2 * std::numbers::pi * 17 * i / n);
    std::vector<double> ourBins(static_cast<size_t>(n) + 2);
    std::vector<float> ourMagnitudes(static_cast<size_t>(n) / 2);
    double* fftwIn = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* fftwOut = fftw_alloc_complex(static_cast<size_t>(n) / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, fftwIn, fftwOut, FFTW_MEASURE);
    std::copy(input.begin(), input.end(), fftwIn);
    std::vector<float> peerMagnitudes(static_cast<size_t>(n) / 2);
    // Our transform plans a size on its first use, as the peer's plan was
    // made above: neither planning is timed.
    SVRealFourierTransform(ourBins.data(), n, input.data());
    constexpr int kCalls = 64;
    std::vector<double> ours;
    std::vector<double> peer;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int c = 0; c < kCalls; ++c) {
            SVRealFourierTransform(ourBins.data(), n, input.data());
            for (int32_t k = 1; k < n / 2; ++k)
                ourMagnitudes[static_cast<size_t>(k)] = SVComplexMagnitude(static_cast<float>(ourBins[2 * static_cast<size_t>(k)]),
                    static_cast<float>(ourBins[2 * static_cast<size_t>(k) + 1]));
            benchmark::DoNotOptimize(ourMagnitudes.data());
        }
        const auto between = Clock::now();
        for (int c = 0; c < kCalls; ++c) {
            fftw_execute(plan);
            for (int32_t k = 1; k < n / 2; ++k)
                peerMagnitudes[static_cast<size_t>(k)] = SVComplexMagnitude(static_cast<float>(fftwOut[k][0]),
                    static_cast<float>(fftwOut[k][1]));
            benchmark::DoNotOptimize(peerMagnitudes.data());
        }
        const auto end = Clock::now();
        ours.push_back(seconds(start, between) / kCalls);
        peer.push_back(seconds(between, end) / kCalls);
    }
    fftw_destroy_plan(plan);
    fftw_free(fftwIn);
    fftw_free(fftwOut);
    // Both find the same spectrum (ours is scaled by 2 / n).
    const float scale = 2.0f / static_cast<float>(n);
    if (std::fabs(ourMagnitudes[3] - peerMagnitudes[3] * scale) > 1e-3f)
        state.SkipWithError("the two transforms disagree: the peer did other work");
    state.counters["ours_us"] = medianOf(ours) * 1e6;
    state.counters["fftw_us"] = medianOf(peer) * 1e6;
    checkRatioLimit(state, medianOf(ours) / medianOf(peer), 3.0);
}

} // namespace

// A fixed number of rounds: the medians come from all of them, never from
// the single round with which the library first sizes a run.
BENCHMARK(fullRecomputeAgainstPlainPasses)->Iterations(301)->Unit(benchmark::kMillisecond);
BENCHMARK(oneNoteEditAgainstFullRecompute)->Iterations(301)->Unit(benchmark::kMillisecond);
BENCHMARK(twiceTheFramesAgainstOnce)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(periodAnalysisAgainstFftw)->RangeMultiplier(2)->Range(128, 4096)->Iterations(201)->Unit(benchmark::kMicrosecond);
