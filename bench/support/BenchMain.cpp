// The entry of every benchmark program: the runtime is set up as the
// application's entry sets it up (the thread slot, the log's writer, an
// outermost pool), so that each benchmark measures a program that has
// threads, as the instrument always does.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNThread.h"

#include "bench/support/BenchLimits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
bool gLimitExceeded = false;
}

void checkRatioLimit(benchmark::State& state, double ratio, double limit)
{
    state.counters["ratio"] = ratio;
    state.counters["limit"] = limit;
    if (ratio > limit) {
        gLimitExceeded = true;
        // The counters are not shown for a failed benchmark: the figures go
        // with the message.
        static thread_local std::string text;
        text = "the ratio to the peer is above its limit (" + std::to_string(ratio) + " > " + std::to_string(limit)
            + ")";
        // The two medians, where the comparison recorded them.
        const auto ours = state.counters.find("ours_ns_per_buffer");
        const auto peer = state.counters.find("peer_ns_per_buffer");
        if (ours != state.counters.end() && peer != state.counters.end())
            text += ": " + std::to_string(double(ours->second)) + " ns against " + std::to_string(double(peer->second))
                + " ns";
        // The spread of the turns' ratios, where the ratio is their median.
        const auto q1 = state.counters.find("ratio_q1");
        const auto q3 = state.counters.find("ratio_q3");
        if (q1 != state.counters.end() && q3 != state.counters.end())
            text += "; the turns' ratios " + std::to_string(double(q1->second)) + " to "
                + std::to_string(double(q3->second)) + " between the quartiles";
        state.SkipWithError(text.c_str());
    }
}

void checkTimeLimit(benchmark::State& state, double seconds, double limitSeconds)
{
    state.counters["us"] = seconds * 1e6;
    state.counters["limit_us"] = limitSeconds * 1e6;
    if (seconds > limitSeconds) {
        gLimitExceeded = true;
        state.SkipWithError("the time is above its limit");
    }
}

void failBenchmark(benchmark::State& state, const char* message)
{
    gLimitExceeded = true;
    state.SkipWithError(message);
}

void noteRatioLimitExceeded()
{
    gLimitExceeded = true;
}

bool anyRatioLimitExceeded()
{
    return gLimitExceeded;
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GNThreadAllocateSlot();
    GNLogStartWriter();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyRatioLimitExceeded() ? 1 : 0;
}

std::vector<double> reportFastestTimes(benchmark::State& state, const char* label,
    std::initializer_list<std::pair<const char*, const std::vector<double>*>> series)
{
    std::vector<double> fastest;
    std::string line = label;
    for (const auto& [name, times] : series) {
        const double best = times->empty() ? 0.0 : *std::min_element(times->begin(), times->end());
        fastest.push_back(best);
        state.counters[name] = best * 1e3;
        line += std::string(fastest.size() == 1 ? ": " : ", ") + name + " " + std::to_string(best * 1e3);
    }
    state.SetLabel(label);
    std::fprintf(stderr, "%s\n", line.c_str());
    return fastest;
}
