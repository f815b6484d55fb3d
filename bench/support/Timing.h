#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// What the benchmarks time with.

// The median of the samples, which it reorders.
inline double medianOf(std::vector<double>& samples)
{
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

// The sample below which the fraction of the samples lies (0.99: the 99th
// percentile; 1: the largest), which it reorders. The samples are not empty.
inline double percentileOf(std::vector<double>& samples, double fraction)
{
    const auto rank = static_cast<long>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + rank, samples.end());
    return samples[static_cast<size_t>(rank)];
}

// Milliseconds from a moment of the steady clock until now.
inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
