// Loading a generated interface definition of 200 objects (a window of 92
// sliders with their containment records and outlets): held to 50 ms, and
// to at most 3x reading the same file with the property-list reader alone,
// which is the part of the load a definition cannot do without. Both are
// timed in turns on the same file, every other turn the reader first; the
// median of the turns' ratios is held to the limit, the median load to the
// time limit. The ratio compares the processor time each side uses: a
// turn takes a millisecond or two, less than one time slice another program
// takes on a busy machine, which would otherwise decide the turn it lands
// in.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BM_LoadDefinitionAgainstPropertyListReader(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* file = GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_LOADER_DEFINITION));
    // Views only: the benchmark measures the load, not the window system.
    GNWindow::setCreatesNativeWindowsOnDecode(false);
    TurnRatios turns;
    std::vector<double> loadWallTimes;
    bool oursFirst = true;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        GNViewController* owner = GNViewController::create();
        GNDictionary* table = GNDictionary::createWithObjectsAndKeys(owner, GNString::createWithCString("Files Owner"));
        bool loaded = false;
        double loadTime = 0;
        double loadWallTime = 0;
        const auto load = [&] {
            const double processorStart = processorMilliseconds();
            const auto start = Clock::now();
            GNOwned<GNUIDLoader> loader = GNUIDLoader::allocAndInit();
            loaded = loader->loadFromResource(file, table);
            loadWallTime = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            loadTime = processorMilliseconds() - processorStart;
        };
        // The reader's dictionary goes within the peer's time, as the load
        // lets go of its parse within ours.
        bool parsed = false;
        double readTime = 0;
        const auto read = [&] {
            const double processorStart = processorMilliseconds();
            {
                GNOwned<GNAutoreleasePool> reading = GNAutoreleasePool::allocAndInit();
                parsed = GNDictionary::createWithContentsOfFile(file) != nullptr;
            }
            readTime = processorMilliseconds() - processorStart;
        };
        if (oursFirst) {
            load();
            read();
        } else {
            read();
            load();
        }
        oursFirst = !oursFirst;
        if (!loaded || !parsed || !owner->getWindow()) {
            state.SkipWithError("the definition does not load");
            break;
        }
        turns.add(loadTime, readTime);
        loadWallTimes.push_back(loadWallTime);
        // What the load queued for the idle pass goes out, as the program's
        // idle pass sends it: the queue does not grow from turn to turn.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    GNWindow::setCreatesNativeWindowsOnDecode(true);
    if (turns.count() == 0)
        return;
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["plist_ms"] = turns.peerMedian();
    const double loadWallMedian = medianOf(loadWallTimes);
    state.counters["ours_wall_ms"] = loadWallMedian;
    std::fprintf(stderr,
        "Definition of 200 objects: load %.3f ms, property-list reading %.3f ms of processor time, ratio %.2f "
        "(median of the turns' ratios; quartiles %.2f to %.2f); load %.3f ms waited\n",
        turns.oursMedian(), turns.peerMedian(), turns.medianRatio(), turns.lowerQuartileRatio(),
        turns.upperQuartileRatio(), loadWallMedian);
    checkTimeLimit(state, loadWallMedian / 1000, 0.050);
    reportTurnRatios(state, "ratio", turns, 3.0, "the load is slow next to reading the list");
}
BENCHMARK(BM_LoadDefinitionAgainstPropertyListReader)->Iterations(61);

} // namespace
