#pragma once

#include "bench/support/BenchLimits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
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
// message when it passes the limit; the program then ends with exit code 1.
inline void reportRatio(benchmark::State& state, const char* name, double ours, double theirs, double limit,
    const char* message)
{
    const double ratio = ours / theirs;
    state.counters[name] = ratio;
    if (ratio > limit) {
        // The counters are not shown for a failed benchmark: the figures go
        // with the message.
        static thread_local std::string text;
        text = std::string(message) + " (" + name + " " + std::to_string(ratio) + ": " + std::to_string(ours)
            + " against " + std::to_string(theirs) + ")";
        state.SkipWithError(text.c_str());
        noteRatioLimitExceeded();
    }
}
