// The Melody Manager's listing of a folder of 10,000 files (short WAVE
// files, mono pairs among them, text files and dot-files), uncached: every
// turn forgets the listing and the sound-file recognition, so that each
// WAVE header is read again. Its peer does the same work with the standard
// library: it lists the folder, examines each entry, leaves out dot-files,
// sorts by name with case ignored and reads each WAVE header. Timed in
// turns; "ratio" is our shortest time over the peer's, at most 2, and ours
// stays within 300 ms; the cached listing within 5 ms.
#include "Common/UserInterface/SVFileBrowserController.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/TemporaryFolder.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFiles = 10000;
constexpr double kRatioLimit = 2.0;
constexpr double kTimeLimitSeconds = 0.300;
constexpr double kCachedLimitSeconds = 0.005;

// 10,000 entries: of each 20, 12 WAVE files (2 of them a mono pair), 6 text
// files, one dot-file and one WAVE file named ".WAV".
const fs::path& benchFolder()
{
    static TemporaryFolder folder("sv-file-browser-bench");
    static bool written = false;
    if (!written) {
        const std::vector<uint8_t> wave = MelodyManagerFiles::silentWaveBytes(64, 44100);
        auto write = [&](const fs::path& path, const void* bytes, size_t size) {
            std::ofstream out(path, std::ios::binary);
            out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        };
        for (int32_t i = 0; i < kFiles; ++i) {
            char name[64];
            const int32_t kind = i % 20;
            if (kind < 10)
                std::snprintf(name, sizeof name, "take %05d.wav", i);
            else if (kind == 10)
                std::snprintf(name, sizeof name, "pair %05d.L.wav", i);
            else if (kind == 11)
                std::snprintf(name, sizeof name, "pair %05d.R.wav", i - 1);
            else if (kind < 18)
                std::snprintf(name, sizeof name, "notes %05d.txt", i);
            else if (kind == 18)
                std::snprintf(name, sizeof name, ".hidden %05d.wav", i);
            else
                std::snprintf(name, sizeof name, "Take %05d.WAV", i);
            const fs::path path = folder.path() / name;
            if (std::strstr(name, ".txt"))
                write(path, "text", 4);
            else
                write(path, wave.data(), wave.size());
        }
        written = true;
    }
    return folder.path();
}

bool readsAsWave(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char header[44];
    const size_t read = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    return read == sizeof header && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

// The peer: list, examine, leave dot-files out, sort with case ignored,
// read each WAVE header.
size_t listWithTheStandardLibrary(const fs::path& folder)
{
    struct Entry {
        std::string name;
        std::string lowered;
        bool isWave;
    };
    std::vector<Entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        struct stat info;
        if (name.empty() || name[0] == '.' || ::stat(entry.path().c_str(), &info) != 0)
            continue;
        std::string lowered = name;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        entries.push_back({ name, lowered, false });
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.lowered < b.lowered; });
    size_t waves = 0;
    for (Entry& entry : entries) {
        // The sound-file types' extensions as the system writes them.
        const std::string& n = entry.name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wav") == 0)
            entry.isWave = readsAsWave((folder / entry.name).string());
        waves += entry.isWave;
    }
    benchmark::DoNotOptimize(entries.data());
    return waves;
}

void listFolderInTurnsWithTheStandardLibrary(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const fs::path& folder = benchFolder();
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(folder.c_str()));
    // The controller reads its stored settings: a store of the run's own.
    static TemporaryFolder settings("sv-file-browser-bench-settings");
    GNPreferences::setPreferencesFilePath(
        GNFilePath::createWithPosixPath(GNString::createWithCString((settings.path() / "Preferences.plist").c_str())));
    GNRef<SVFileBrowserController> controller = SVFileBrowserController::allocAndInit();
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> cached;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        SVFileBrowserController::forgetAllListings();
        GNSoundFile::resetFileRecognitionForTesting();
        const auto start = Clock::now();
        GNList* rows = controller->browserGetChildren(nullptr, path);
        const auto middle = Clock::now();
        GNList* again = controller->browserGetChildren(nullptr, path);
        const auto cachedEnd = Clock::now();
        const size_t waves = listWithTheStandardLibrary(folder);
        const auto end = Clock::now();
        // Of each 20 entries 12 read as WAVE (".WAV" is no sound-file
        // extension); the right file of the pair shares its left's row.
        if (!rows || rows->getCount() != 5500 || !again || again->getCount() != 5500 || waves != 6000) {
            std::fprintf(stderr, "rows %d, cached %d, WAVE files %zu\n", rows ? rows->getCount() : -1,
                again ? again->getCount() : -1, waves);
            failBenchmark(state, "the listing or its peer found other entries");
            return;
        }
        ours.push_back(std::chrono::duration<double>(middle - start).count());
        cached.push_back(std::chrono::duration<double>(cachedEnd - middle).count());
        theirs.push_back(std::chrono::duration<double>(end - cachedEnd).count());
    }
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double cachedBest = *std::min_element(cached.begin(), cached.end());
    const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_ms"] = oursBest * 1e3;
    state.counters["cached_ms"] = cachedBest * 1e3;
    state.counters["peer_ms"] = theirsBest * 1e3;
    state.SetLabel("10,000 entries: WAVE files, pairs, text files, dot-files");
    // A failed limit hides the counters: the figures are printed as well.
    std::fprintf(stderr, "uncached %.1f ms, cached %.2f ms, peer %.1f ms, ratio %.2f\n", oursBest * 1e3,
        cachedBest * 1e3, theirsBest * 1e3, oursBest / theirsBest);
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkTimeLimit(state, cachedBest, kCachedLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
}

} // namespace

BENCHMARK(listFolderInTurnsWithTheStandardLibrary)->Iterations(7)->Unit(benchmark::kMillisecond);
