#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include <time.h>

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

// Milliseconds of processor time the process has used, on all its threads:
// work handed to a helper thread counts, the time slices other programs
// take while it waits for a processor do not. For turns of a millisecond
// and more on a busy machine, where a single slice another program takes
// (several milliseconds) would otherwise weigh more than the work timed;
// reading it is a system call, too slow for turns of microseconds.
inline double processorMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Milliseconds of processor time the calling thread has used. For turns
// whose work runs on the calling thread alone, in a program whose other
// threads work by the wall clock: the started editor's audio engine renders
// a buffer every few milliseconds on its own thread, and the process's time
// would count more of those buffers in a turn that another program's load
// stretched, though the work timed stayed the same.
inline double threadProcessorMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}
