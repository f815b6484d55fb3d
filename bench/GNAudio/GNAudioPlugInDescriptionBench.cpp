// A second start of the program finds its plug-in list warm: the list
// "GNAudioKnownPlugIns2" its first start stored in the preferences holds
// every plug-in of the folder, unchanged since, so the start tests none
// again, starts no test program and loads no plug-in library. Each start is
// a process of its own (gnknownplugins), on a folder of four copies of the
// gain plug-in: the first, on empty preferences, must test all four and
// pass them; the second must count no test, no test-program start and no
// load, and still know the four as passed. A third start after one library
// was replaced (a newer modification time) must test that one alone: the
// counts see a rescan where there is one. The starts' times are reported
// beside the counts.
#include "Platform/PlatformProcess.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/TemporaryFolder.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPlugIns = 4;

// What one start counted.
struct StartCounts {
    bool ran = false;
    long long tests = -1;
    long long starts = -1;
    int loads = -1;
    int passed = -1;
    double milliseconds = 0;
};

StartCounts startOnce(const fs::path& preferences, const fs::path& folder)
{
    StartCounts counts;
    const auto start = std::chrono::steady_clock::now();
    const PlatformProcess::CapturedRun run = PlatformProcess::runCapturing(GN_BENCH_KNOWN_PLUGINS_PROGRAM,
        { "gnknownplugins", preferences.string(), folder.string(), GN_BENCH_PLUGIN_TEST_PROGRAM }, 300.0, 0.01,
        1 << 16, [](double) { return true; });
    counts.milliseconds = millisecondsSince(start);
    counts.ran = run.started && run.status == 0
        && std::sscanf(run.output.c_str(), "tests %lld starts %lld loads %d passed %d", &counts.tests, &counts.starts,
               &counts.loads, &counts.passed)
            == 4;
    return counts;
}

void BM_SecondStartRescansNoPlugIn(benchmark::State& state)
{
    TemporaryFolder root("plugin-list-bench");
    if (root.path().empty()) {
        failBenchmark(state, "no temporary folder");
        return;
    }
    const fs::path folder = root.path() / "PlugIns";
    const fs::path preferences = root.path() / "Sonavire.xml";
    fs::create_directories(folder);
    std::vector<fs::path> libraries;
    for (int i = 0; i < kPlugIns; ++i) {
        libraries.push_back(folder / ("BenchGain" + std::to_string(i + 1) + ".so"));
        std::error_code error;
        fs::copy_file(GN_BENCH_PLUGIN, libraries.back(), error);
        if (error) {
            failBenchmark(state, "the gain plug-in cannot be copied");
            return;
        }
    }
    StartCounts first;
    StartCounts second;
    StartCounts third;
    for (auto _ : state) {
        first = startOnce(preferences, folder);
        second = startOnce(preferences, folder);
        // One library replaced by a newer one: its time changes.
        fs::last_write_time(libraries[1], fs::last_write_time(libraries[1]) + std::chrono::seconds(5));
        third = startOnce(preferences, folder);
    }
    state.counters["first_start_ms"] = first.milliseconds;
    state.counters["second_start_ms"] = second.milliseconds;
    state.counters["second_start_tests"] = static_cast<double>(second.tests);
    state.counters["second_start_program_starts"] = static_cast<double>(second.starts);
    state.counters["second_start_loads"] = second.loads;
    state.counters["changed_start_tests"] = static_cast<double>(third.tests);
    std::fprintf(stderr,
        "plug-in list: first start %lld tests, %.1f ms; second start %lld tests, %lld test-program starts, %d loads, "
        "%d passed, %.1f ms; after one library changed %lld tests\n",
        first.tests, first.milliseconds, second.tests, second.starts, second.loads, second.passed,
        second.milliseconds, third.tests);
    if (!first.ran || !second.ran || !third.ran)
        failBenchmark(state, "gnknownplugins did not run to its end");
    else if (first.tests != kPlugIns || first.passed != kPlugIns)
        failBenchmark(state, "the first start did not test and pass every plug-in");
    else if (second.tests != 0 || second.starts != 0 || second.loads != 0)
        failBenchmark(state, "the second start scanned plug-ins its warm list already knew");
    else if (second.passed != kPlugIns)
        failBenchmark(state, "the second start lost plug-ins its warm list knew");
    else if (third.tests != 1 || third.passed != kPlugIns)
        failBenchmark(state, "a changed library was not tested again, alone");
}
BENCHMARK(BM_SecondStartRescansNoPlugIn)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
