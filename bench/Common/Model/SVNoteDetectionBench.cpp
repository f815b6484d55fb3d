// The whole note detection of a 60-second mono phrase from its WAVE file:
// opening and reading the file, SVSourceWave::detectNotes and the notes from
// the separations. Next to it, in turns on the same file, the peer:
// aubionotes of aubio-tools at its default settings, started as a child
// process (its start-up included), which reads the file and finds its notes.
// Ours must take at most as long. A second benchmark detects a 10-minute
// file and holds the peak heap of the detection to three sample-length float
// buffers and 64 MB.
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformProcess.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/SungPhraseFile.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The heap in use and its peak, counted by malloc, calloc, realloc and free
// of this program (operator new comes through malloc).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<int64_t> gHeapInUse { 0 };
std::atomic<int64_t> gHeapPeak { 0 };

void countAllocation(void* pointer)
{
    if (!pointer)
        return;
    const int64_t now = gHeapInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer))) +
        static_cast<int64_t>(malloc_usable_size(pointer));
    int64_t peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

void countRelease(void* pointer)
{
    if (pointer)
        gHeapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)));
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* pointer = __libc_malloc(size);
    countAllocation(pointer);
    return pointer;
}
void* calloc(size_t count, size_t size)
{
    void* pointer = __libc_calloc(count, size);
    countAllocation(pointer);
    return pointer;
}
void* realloc(void* pointer, size_t size)
{
    countRelease(pointer);
    void* moved = __libc_realloc(pointer, size);
    countAllocation(moved ? moved : (size == 0 ? nullptr : pointer));
    return moved;
}
void free(void* pointer)
{
    countRelease(pointer);
    __libc_free(pointer);
}
}

namespace {

constexpr double kSampleRate = kSungPhraseSampleRate;

// The benchmark's own folder.
std::filesystem::path benchFolder()
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("gn-detection-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// The phrase as a mono WAVE file of 32-bit floats in the benchmark's folder.
std::string phraseFile(double seconds)
{
    return sungPhraseFile(benchFolder(), seconds);
}

// Reads the file into a new source wave, detects and builds its notes.
// Answers the note count, or -1 when the detection failed.
int32_t detectFile(const std::string& path)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())))
        || !wave->detectNotes())
        return -1;
    wave->buildNotesFromSeparations();
    const int32_t notes = wave->getNotes()->getCount();
    wave->closeSoundFile();
    return notes;
}

// Runs a program to its end; true when it ended with 0 and printed
// something. `pollSeconds` is how often the run looks for its end.
bool runToTheEnd(const char* program, const std::vector<std::string>& arguments, double pollSeconds)
{
    const PlatformProcess::CapturedRun run = PlatformProcess::runCapturing(program, arguments, 600.0, pollSeconds,
        1 << 20, [](double) { return true; });
    return run.started && run.status == 0 && !run.output.empty();
}

void BM_DetectNotesFromWaveFile_Orvo_vs_aubionotes(benchmark::State& state)
{
    const std::string path = phraseFile(60.0);
    const auto aubio = [&path] { return runToTheEnd("/usr/bin/aubionotes", { "aubionotes", "-i", path }, 0.05); };
    if (!aubio()) {
        failBenchmark(state, "aubionotes (aubio-tools) must be installed and read the phrase");
        return;
    }
    int32_t notes = 0;
    compareCallsInTurns(state, [&] { notes = detectFile(path); }, [&] { benchmark::DoNotOptimize(aubio()); }, 1, 1.0);
    if (notes < 1)
        failBenchmark(state, "the detection found no notes");
    state.counters["notes"] = notes;
}
BENCHMARK(BM_DetectNotesFromWaveFile_Orvo_vs_aubionotes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A fresh process end to end on an 8-second phrase: gndetectnotes starts,
// reads the file, detects and builds its notes and ends; next to it, in
// turns, aubionotes does the same for its notes. The program's cache folder
// is a new one: the first start measures the FFT plans and keeps them as
// wisdom there (its time is "firstStartMs"), and every start after it, as a
// user's every start after the first, takes them from there. Ours must take
// at most as long as aubionotes.
void BM_DetectNotesFreshProcess8Seconds_Orvo_vs_aubionotes(benchmark::State& state)
{
    const std::string path = phraseFile(8.0);
    const std::filesystem::path cache = benchFolder() / "cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    const char* userCache = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = userCache ? userCache : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // A run's end is looked for every millisecond on both sides: the
    // processes take a tenth of a second or so.
    const auto ours = [&path] { return runToTheEnd(GN_DETECT_NOTES_PROGRAM, { "gndetectnotes", path }, 0.001); };
    const auto aubio = [&path] { return runToTheEnd("/usr/bin/aubionotes", { "aubionotes", "-i", path }, 0.001); };
    const auto firstStart = std::chrono::steady_clock::now();
    const bool detected = ours();
    const double firstStartMs = millisecondsSince(firstStart);
    if (!detected)
        failBenchmark(state, "gndetectnotes found no notes in the phrase");
    else if (!aubio())
        failBenchmark(state, "aubionotes (aubio-tools) must be installed and read the phrase");
    else if (!std::filesystem::exists(cache / "orvo" / "fftw-wisdom"))
        failBenchmark(state, "the first start kept no FFT wisdom in the cache folder");
    else
        compareCallsInTurns(state, [&] { benchmark::DoNotOptimize(ours()); }, [&] { benchmark::DoNotOptimize(aubio()); },
            1, 1.0);
    state.counters["firstStartMs"] = firstStartMs;
    if (userCache)
        setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}
BENCHMARK(BM_DetectNotesFreshProcess8Seconds_Orvo_vs_aubionotes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DetectNotesPeakHeap10Minutes_Orvo(benchmark::State& state)
{
    constexpr double kSeconds = 600.0;
    const std::string path = phraseFile(kSeconds);
    const auto sampleCount = static_cast<int64_t>(kSeconds * kSampleRate);
    const double limit = 3.0 * static_cast<double>(sampleCount) * sizeof(float) + 64.0 * 1024 * 1024;
    double peak = 0.0;
    for (auto _ : state) {
        const int64_t before = gHeapInUse.load();
        gHeapPeak.store(before);
        benchmark::DoNotOptimize(detectFile(path));
        peak = static_cast<double>(gHeapPeak.load() - before);
    }
    state.counters["peakMB"] = peak / (1024.0 * 1024.0);
    state.counters["limitMB"] = limit / (1024.0 * 1024.0);
    checkRatioLimit(state, peak / limit, 1.0);
}
BENCHMARK(BM_DetectNotesPeakHeap10Minutes_Orvo)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
