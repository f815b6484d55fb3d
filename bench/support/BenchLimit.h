#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

// A benchmark whose figure breaks the limit its feature promises fails its
// program: the run reports the error and the program ends with 1.
inline bool& gnBenchLimitExceeded()
{
    static bool exceeded = false;
    return exceeded;
}

inline void gnBenchCheckLimit(benchmark::State& state, double measuredSeconds, double limitSeconds, const char* what)
{
    if (measuredSeconds <= limitSeconds)
        return;
    char message[256];
    std::snprintf(message, sizeof message, "%s took %.1f us, over the limit of %.1f us", what, measuredSeconds * 1e6,
        limitSeconds * 1e6);
    gnBenchLimitExceeded() = true;
    state.SkipWithError(message);
}
