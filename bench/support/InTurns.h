#pragma once

#include "bench/support/BenchLimits.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// For benchmarks that time our code and its peer in turns, so that both see
// the same load of the machine.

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

// The fewest turns a comparison judges by.
constexpr size_t kMinimumTurns = 31;

// Times `calls` calls of `ours` and as many of `peer` in every iteration,
// and holds the ratio of the medians per call to the limit; both medians go
// into the counters as nanoseconds per buffer. Both sides are warmed up
// first and take turns at going first: the framework's first trial run has
// a single iteration, and the side timed first on cold caches would
// otherwise decide it (a limit passed there ends the benchmark).
// `calls` is at least 1.
inline void compareCallsInTurns(benchmark::State& state, const std::function<void()>& ours,
    const std::function<void()>& peer, int calls, double limit)
{
    using Clock = std::chrono::steady_clock;
    const auto timePerCall = [calls](const std::function<void()>& work) {
        const auto start = Clock::now();
        for (int b = 0; b < calls; ++b)
            work();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    };
    timePerCall(ours);
    timePerCall(peer);
    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    bool oursFirst = true;
    const auto takeTurn = [&] {
        if (oursFirst) {
            oursTimes.push_back(timePerCall(ours));
            peerTimes.push_back(timePerCall(peer));
        } else {
            peerTimes.push_back(timePerCall(peer));
            oursTimes.push_back(timePerCall(ours));
        }
        oursFirst = !oursFirst;
    };
    for (auto _ : state)
        takeTurn();
    // A median of a handful of samples is one interrupted sample away from
    // a wrong verdict: short trials take more turns outside the framework's
    // count.
    while (!oursTimes.empty() && oursTimes.size() < kMinimumTurns)
        takeTurn();
    if (oursTimes.empty())
        return;
    const double oursMedian = medianOf(oursTimes);
    const double peerMedian = medianOf(peerTimes);
    state.counters["ours_ns_per_buffer"] = oursMedian;
    state.counters["peer_ns_per_buffer"] = peerMedian;
    checkRatioLimit(state, oursMedian / peerMedian, limit);
}
