#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// For benchmarks that time our code and its peer in turns, so that both see
// the same load of the machine.

// The median of the samples, which it reorders.
inline double medianOf(std::vector<double>& samples)
{
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// Reports ours / theirs under the name and fails the benchmark with the
// message when it passes the limit.
inline void reportRatio(benchmark::State& state, const char* name, double ours, double theirs, double limit,
    const char* message)
{
    const double ratio = ours / theirs;
    state.counters[name] = ratio;
    if (ratio > limit)
        state.SkipWithError(message);
}
