// The entry of every benchmark program: the runtime is set up as the
// application's entry sets it up (the thread slot, the log's writer, an
// outermost pool), so that each benchmark measures a program that has
// threads, as the instrument always does. A benchmark whose limit was
// missed (GNBenchRequire) makes the program fail.
#include "bench/support/BenchRequire.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
std::vector<std::string> gMissedLimits;
} // namespace

void GNBenchRequire(bool holds, const std::string& message)
{
    if (!holds)
        gMissedLimits.push_back(message);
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
    for (const std::string& message : gMissedLimits)
        std::fprintf(stderr, "Limit missed: %s\n", message.c_str());
    return gMissedLimits.empty() ? 0 : 1;
}
