// The numeric core of the note detection on a 60-second mono phrase: the
// pitch matrix, the range passes and the pitch tracking with the stable
// regions, then the onset curves and the choice of separations. Next to it,
// in the same program, the common peer of open-source pitch trackers: the
// FFT autocorrelation of a 2048-sample window every 20 ms on FFTW, with the
// best lag taken by parabolic interpolation. The counter "realtime" is the
// seconds of audio analysed per second: a multiple of real time.
#include "GNFoundation/GNAutoreleasePool.h"
#include "tests/support/DetectionPipeline.h"
#include "tests/support/SyntheticSignals.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kDuration = 60.0;

// A sung-like phrase: notes of 0.5 s on a scale, legato or after a short
// rest, with vibrato, a glide into every note, harmonics and a little noise.
const SyntheticSignal& phrase()
{
    static const SyntheticSignal signal = [] {
        const int semitones[] = { 0, 2, 4, 5, 7, 9, 7, 5, 4, 2, 0, -3, -5, -3, 0, 4 };
        auto noteAt = [&](double t, double* start) {
            const auto index = static_cast<int>(t / 0.5);
            *start = index * 0.5;
            return semitones[index % 16];
        };
        auto frequency = [&](double t) {
            double start = 0.0;
            const int note = noteAt(t, &start);
            const double local = t - start;
            if (static_cast<int>(t / 0.5) % 5 == 4 && local > 0.4)
                return 0.0;  // a rest before every fifth note
            double f = 220.0 * std::exp2(note / 12.0);
            if (local < 0.05)
                f *= std::exp2(-(0.05 - local) / 0.05 / 12.0);  // a glide into the note
            return f * std::exp2(0.2 / 12.0 * std::sin(2 * std::numbers::pi * 5.5 * t));
        };
        SyntheticSignal s = synthesizeTone(kSampleRate, kDuration, frequency, [](double) { return 0.4; },
            { 1.0, 0.6, 0.4, 0.3, 0.2, 0.1 });
        addNoise(s, 0.004, 0, s.samples.size(), 7);
        return s;
    }();
    return signal;
}

void BM_DetectionCore_Orvo(benchmark::State& state)
{
    const SyntheticSignal& signal = phrase();
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        DetectionPipelineResult result = runDetectionPipeline(signal.samples.data(), signal.count(), kSampleRate);
        runSegmentation(result, signal.samples.data(), signal.count(), kSampleRate);
        benchmark::DoNotOptimize(result.separations->getCount());
        SVFreeScratchBuffers();
    }
    state.counters["realtime"] = benchmark::Counter(kDuration, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DetectionCore_Orvo)->Unit(benchmark::kMillisecond);

// The peer: per 20 ms step, a Hann-windowed 2048-sample frame zero-padded to
// 4096 points, power spectrum, inverse transform, and the highest
// autocorrelation peak between 50 Hz and 2 kHz, refined by a parabola.
void BM_FFTAutocorrelationTracker_FFTW(benchmark::State& state)
{
    const SyntheticSignal& signal = phrase();
    constexpr int window = 2048;
    constexpr int size = 2 * window;
    float* frame = fftwf_alloc_real(size);
    fftwf_complex* spectrum = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, frame, spectrum, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(size, spectrum, frame, FFTW_MEASURE);
    std::vector<float> hann(window);
    for (int i = 0; i < window; ++i)
        hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / window));
    const auto hop = static_cast<int64_t>(0.02 * kSampleRate);
    const auto minimumLag = static_cast<int>(kSampleRate / 2000.0);
    const auto maximumLag = static_cast<int>(kSampleRate / 50.0);
    std::vector<float> pitches;
    for (auto _ : state) {
        pitches.clear();
        for (int64_t centre = 0; centre < signal.count(); centre += hop) {
            const int64_t start = centre - window / 2;
            for (int i = 0; i < window; ++i) {
                const int64_t j = start + i;
                frame[i] = (j >= 0 && j < signal.count()) ? signal.samples[j] * hann[i] : 0.0f;
            }
            std::fill(frame + window, frame + size, 0.0f);
            fftwf_execute(forward);
            for (int k = 0; k <= size / 2; ++k) {
                spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
                spectrum[k][1] = 0.0f;
            }
            fftwf_execute(backward);
            int best = minimumLag;
            for (int lag = minimumLag + 1; lag <= maximumLag; ++lag) {
                if (frame[lag] > frame[best])
                    best = lag;
            }
            const float a = frame[best - 1], b = frame[best], c = frame[best + 1];
            const float denominator = a - 2 * b + c;
            const float shift = denominator != 0.0f ? 0.5f * (a - c) / denominator : 0.0f;
            pitches.push_back(frame[0] > 0.0f ? static_cast<float>(kSampleRate / (best + shift)) : 0.0f);
        }
        benchmark::DoNotOptimize(pitches.data());
    }
    state.counters["realtime"] = benchmark::Counter(kDuration, benchmark::Counter::kIsIterationInvariantRate);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(frame);
    fftwf_free(spectrum);
}
BENCHMARK(BM_FFTAutocorrelationTracker_FFTW)->Unit(benchmark::kMillisecond);

} // namespace
