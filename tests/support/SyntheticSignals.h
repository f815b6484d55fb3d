#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// Test signals with a known pitch at every instant: the phase is accumulated
// from the frequency sample by sample, so vibrato, glides and legato steps
// have an exact instantaneous frequency. A frequency of 0 or below is
// silence.
struct SyntheticSignal {
    double sampleRate = 44100.0;
    std::vector<float> samples;

    int32_t count() const { return static_cast<int32_t>(samples.size()); }
};

// frequencyAt(t) in Hz and amplitudeAt(t) for t in seconds; harmonics[h] is
// the amplitude of partial h + 1 relative to the fundamental.
template <typename FrequencyAt, typename AmplitudeAt>
SyntheticSignal synthesizeTone(double sampleRate, double duration, FrequencyAt frequencyAt, AmplitudeAt amplitudeAt,
    const std::vector<double>& harmonics = { 1.0 })
{
    SyntheticSignal signal;
    signal.sampleRate = sampleRate;
    const auto count = static_cast<size_t>(duration * sampleRate);
    signal.samples.resize(count);
    double phase = 0.0;
    double norm = 0.0;
    for (double h : harmonics)
        norm += std::fabs(h);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double frequency = frequencyAt(t);
        double value = 0.0;
        if (frequency > 0.0) {
            for (size_t h = 0; h < harmonics.size(); ++h) {
                if (frequency * static_cast<double>(h + 1) < sampleRate / 2.0)
                    value += harmonics[h] * std::sin(phase * static_cast<double>(h + 1));
            }
            phase += 2.0 * std::numbers::pi * frequency / sampleRate;
            if (phase > 2.0 * std::numbers::pi)
                phase -= 2.0 * std::numbers::pi;
        }
        signal.samples[i] = static_cast<float>(amplitudeAt(t) * value / norm);
    }
    return signal;
}

// Adds white noise of the given RMS to samples [from, to), with a fixed seed.
inline void addNoise(SyntheticSignal& signal, double rms, size_t from, size_t to, uint32_t seed = 1)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> distribution(0.0, rms);
    for (size_t i = from; i < to && i < signal.samples.size(); ++i)
        signal.samples[i] += static_cast<float>(distribution(generator));
}

inline double rmsOf(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double centsBetween(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}
