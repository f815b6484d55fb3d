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

// Milliseconds from a moment of the steady clock until now.
inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
