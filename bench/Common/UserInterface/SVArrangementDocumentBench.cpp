// File > Open... of a 60-second phrase in the editor: the editor's
// application, started as the program starts, opens the WAVE file, which
// has no melody definition beside it, as a new arrangement document: the
// file is read, its notes detected and built, the melody definition
// written beside it and the melody put on the arrangement's first track;
// the time runs until the document holds the notes. Next to it, in turns on
// the same file, the peer: aubionotes of aubio-tools at its default
// settings, started as a child process (its start-up included), which reads
// the file and finds its notes. Ours must take at most as long.
//
// Between our turns, untimed, the document closes, its wave leaves the
// pool and the melody definition goes, so that every opening detects anew
// as a user's first opening of the file does. Both sides are timed by the
// processor time they take, which leaves out the time slices other
// programs take on a busy machine: ours by the processor time of this
// process (every thread of it), the peer by that of its process, read from
// the system once it has ended; the wall-clock medians are reported beside.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformProcess.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/SungPhraseFile.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kPhraseSeconds = 60.0;

// The notes of every melody of the arrangement.
int32_t noteCountOf(SVArrangement* arrangement)
{
    int32_t count = 0;
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    for (int32_t m = 0; melodies && m < melodies->getCount(); ++m)
        count += static_cast<SVMelody*>(melodies->getObjectAtIndex(m))->getNotes()->getCount();
    return count;
}

// The processor time, user and system, of the ended children of this
// process, in milliseconds.
double childrenProcessorMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto milliseconds = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// Runs a program to its end; true when it ended with 0 and printed
// something.
bool runToTheEnd(const char* program, const std::vector<std::string>& arguments)
{
    const PlatformProcess::CapturedRun run = PlatformProcess::runCapturing(program, arguments, 600.0, 0.05,
        1 << 20, [](double) { return true; });
    return run.started && run.status == 0 && !run.output.empty();
}

void BM_OpenPhraseUntilTheDocumentHoldsNotes_Editor_vs_aubionotes(benchmark::State& state)
{
    const fs::path root = fs::temp_directory_path() / ("gn-open-phrase-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    BenchEditorApplication* application = startEditorApplication(state, root / "user");
    if (!application) {
        fs::remove_all(root);
        return;
    }
    const std::string path = sungPhraseFile(root, kPhraseSeconds);
    GNFilePath* filePath = GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
    const fs::path definition = path + ".svd";
    SVSourceWavePool* waves = SVSourceWavePool::getSharedInstance();

    int32_t notes = 0;
    bool definitionWritten = true;
    bool opened = true;
    std::vector<double> oursWall;
    std::vector<double> peerWall;
    // The processor time the opening took; the closing after it is not timed.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const int32_t before = application->getDocuments()->getCount();
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorMilliseconds();
        const bool done = application->openDocumentAtPath(filePath);
        auto* document = done && application->getDocuments()->getCount() == before + 1
            ? dynamic_cast<SVArrangementDocument*>(application->getDocuments()->getLastObject())
            : nullptr;
        notes = document ? noteCountOf(document->getArrangement()) : 0;
        const double processor = processorMilliseconds() - processorStart;
        oursWall.push_back(millisecondsSince(start));
        opened = opened && document && notes > 0;
        definitionWritten = definitionWritten && fs::exists(definition);
        if (document) {
            GNRef<GNDocument> keep(document);
            document->closeAllWindows();
            document->close();
        }
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        while (waves->getSourceWaves()->getCount() > 0)
            waves->removeSourceWave(static_cast<SVSourceWave*>(waves->getSourceWaves()->getLastObject()));
        fs::remove(definition);
        return processor;
    };
    bool peerRead = true;
    const auto peer = [&] {
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = childrenProcessorMilliseconds();
        peerRead = runToTheEnd("/usr/bin/aubionotes", { "aubionotes", "-i", path }) && peerRead;
        const double processor = childrenProcessorMilliseconds() - processorStart;
        peerWall.push_back(millisecondsSince(start));
        return processor;
    };

    if (!runToTheEnd("/usr/bin/aubionotes", { "aubionotes", "-i", path })) {
        failBenchmark(state, "aubionotes (aubio-tools) must be installed and read the phrase");
    } else {
        AlternatingTurns inTurns(ours, peer);
        const TurnRatios& turns = inTurns.run(state);
        while (turns.count() < kMinimumTurns)
            inTurns.takeTurn();
        state.counters["notes"] = notes;
        state.counters["ours_ms"] = turns.oursMedian();
        state.counters["aubionotes_ms"] = turns.peerMedian();
        state.counters["ours_wall_ms"] = medianOf(oursWall);
        state.counters["aubionotes_wall_ms"] = medianOf(peerWall);
        if (!opened)
            failBenchmark(state, "an opening of the phrase gave no document holding notes");
        else if (!definitionWritten)
            failBenchmark(state, "an opening wrote no melody definition beside the phrase");
        else if (!peerRead)
            failBenchmark(state, "aubionotes failed on the phrase");
        else
            reportTurnRatios(state, "ratio", turns, 1.0,
                "opening the phrase took longer than aubionotes finding its notes");
    }
    application->release();
    fs::remove_all(root);
}
BENCHMARK(BM_OpenPhraseUntilTheDocumentHoldsNotes_Editor_vs_aubionotes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
