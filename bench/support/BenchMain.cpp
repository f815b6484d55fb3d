// The entry of every benchmark program: the runtime is set up as the
// application's entry sets it up (the thread slot, the log's writer, an
// outermost pool), so that each benchmark measures a program that has
// threads, as the instrument always does. A benchmark that reports an error
// (a peer that disagrees, a limit exceeded) makes the program end with 1, so
// that `make bench` fails.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNThread.h"

#include <benchmark/benchmark.h>

namespace {

class ErrorCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (run.error_occurred)
                ++errors;
        benchmark::ConsoleReporter::ReportRuns(reports);
    }
    int errors = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GNThreadAllocateSlot();
    GNLogStartWriter();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.errors > 0 ? 1 : 0;
}
