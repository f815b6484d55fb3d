#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

// A benchmark that holds our code to a limit against its peer reports the
// ratio and, past the limit, an error; the program then ends with exit code
// 1, so that `make bench` fails.
void checkRatioLimit(benchmark::State& state, double ratio, double limit);
// The same for a time our code must stay under whatever its peer takes.
void checkTimeLimit(benchmark::State& state, double seconds, double limitSeconds);
// Ends the benchmark with the message and marks the run as failed: for a
// comparison that cannot be made as it must (a peer that would do other work).
void failBenchmark(benchmark::State& state, const char* message);
// Marks the run as failed, for limits checked elsewhere (reportRatio).
void noteRatioLimitExceeded();
bool anyRatioLimitExceeded();
// The fastest turn of each named series of times (seconds), set as the
// benchmark's counter under its name in milliseconds and printed after the
// label; the fastest times in seconds, in the series' order.
std::vector<double> reportFastestTimes(benchmark::State& state, const char* label,
    std::initializer_list<std::pair<const char*, const std::vector<double>*>> series);
