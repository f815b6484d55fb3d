// The entry of every benchmark program: the runtime is set up as the
// application's entry sets it up (the thread slot, the log's writer, an
// outermost pool), so that each benchmark measures a program that has
// threads, as the instrument always does.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNThread.h"
#include "bench/support/BenchLimit.h"

#include <benchmark/benchmark.h>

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
    return gnBenchLimitExceeded() ? 1 : 0;
}
