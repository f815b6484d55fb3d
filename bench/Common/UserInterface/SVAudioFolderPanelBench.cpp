// The "Audio Files" lists of an arrangement's audio folder of 1,000 files
// (short WAVE files and text files), 40 of them used by the arrangement's
// melodies and 10 used files outside the folder, uncached: every turn
// forgets the sound-file recognition, so that each WAVE header is read
// again. Its peer does the same work with the standard library: it lists
// the folder, leaves out what is no regular file, sorts by name, reads each
// WAVE header and finds the used files outside the folder. Timed in turns;
// "ratio" is our shortest time over the peer's, at most 2, and ours stays
// within 300 ms.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVAudioFolderPanel.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/TemporaryFolder.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/Common/UserInterface/WaveViewMelody.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fourth of every four files is text, so a multiple of 4 keeps the expected count exact: 1000
// * 3 / 4 gives 750 WAVE files.
constexpr int32_t kFiles = 1000;
// Used takes are picked at every fourth index, so the last is 39 * 4 = 156. With 1000 files this
// can grow to 250 before the names run past the files written.
constexpr int32_t kUsedInside = 40;
constexpr int32_t kUsedOutside = 10;
constexpr double kRatioLimit = 2.0;
constexpr double kTimeLimitSeconds = 0.300;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Opening truncates what is there, so writing the same name again leaves the same content. The
// stream closes on return, which puts the bytes in the file before anything reads it.
void writeBytes(const fs::path& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Reads the first 44 bytes and looks for "RIFF" at offset 0 and "WAVE" at offset 8. A file that is
// shorter or cannot be opened counts as no wave.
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

// The peer: the folder's WAVE files by name, and the used files outside.
size_t listWithTheStandardLibrary(const fs::path& folder, const std::vector<std::string>& used, size_t* outside)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order, so the sort by name is part of the
    // peer's work.
    std::sort(names.begin(), names.end());
    std::set<std::string> waves;
    for (const std::string& name : names)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0 && readsAsWave((folder / name).string()))
            waves.insert((folder / name).string());
    *outside = 0;
    // Paths are matched as whole strings, so the used paths must be spelled as folder / name gives
    // them. Each one not among the waves adds 1: with 40 inside and 10 elsewhere the result is 10.
    for (const std::string& path : used)
        *outside += waves.count(path) == 0;
    return waves.size();
}

// Builds the song, its audio folder and the melodies once, then times the panel and the peer back
// to back in each turn. A turn counts only when both found the expected files.
void listAudioFolderInTurnsWithTheStandardLibrary(benchmark::State& state)
{
    // Being static, the folder outlives this call and is shared by every run of the function in
    // the process.
    static TemporaryFolder root("sv-audio-folder-bench");
    BenchEditorApplication* application = startEditorApplication(state, root.path() / "editor");
    if (!application)
        return;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // A new song, as File > "New" makes it.
    if (!application->getCurrentDocument())
        application->newDocument();
    GNDocument* document = application->getCurrentDocument();
    SVArrangement* arrangement = application->getCurrentArrangement();
    if (!document || !arrangement) {
        failBenchmark(state, "the editor made no new song");
        application->release();
        return;
    }
    // The panel is never handed the audio folder. The song's path, "Song.svarr" beside "Song
    // Audio", is what ties the two together here.
    document->setFilePath(GNFilePath::createWithPosixPath(gn((root.path() / "Song.svarr").string())));
    const fs::path folder = root.path() / "Song Audio";
    const fs::path outsideFolder = root.path() / "Takes";
    fs::create_directories(folder);
    fs::create_directories(outsideFolder);
    const std::vector<uint8_t> wave = MelodyManagerFiles::silentWaveBytes(4410, 44100);
    std::vector<std::string> used;
    for (int32_t i = 0; i < kFiles; ++i) {
        char name[64];
        // Index 3 gives "notes 0003.txt", index 4 gives "take 0004.wav".
        const bool text = i % 4 == 3;
        std::snprintf(name, sizeof name, text ? "notes %04d.txt" : "take %04d.wav", i);
        if (text)
            writeBytes(folder / name, "text", 4);
        else
            writeBytes(folder / name, wave.data(), wave.size());
    }
    std::vector<fs::path> usedPaths;
    for (int32_t i = 0; i < kUsedInside; ++i) {
        char name[64];
        // Multiples of 4 never have remainder 3, so each of these names is a WAVE file written
        // above and not a text file.
        std::snprintf(name, sizeof name, "take %04d.wav", i * 4);
        usedPaths.push_back(folder / name);
    }
    for (int32_t i = 0; i < kUsedOutside; ++i) {
        const fs::path path = outsideFolder / ("outside " + std::to_string(i) + ".wav");
        writeBytes(path, wave.data(), wave.size());
        usedPaths.push_back(path);
    }
    for (const fs::path& path : usedPaths) {
        GNFilePath* file = GNFilePath::createWithPosixPath(gn(path.string()));
        SVSourceWave* source = SVSourceWave::create();
        if (!source->initWithSoundFilePath(file)) {
            failBenchmark(state, "a used take cannot be opened");
            application->release();
            return;
        }
        SVSourceWavePool::getSharedInstance()->addSourceWave(source, file);
        addMelodyPlayingWave(arrangement, source, 0.05, 1.0 / 220.0);
        used.push_back(path.string());
    }
    GNOwned<SVAudioFolderPanel> panel = SVAudioFolderPanel::allocAndInit();
    panel->createWindow();
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        // Made before the clock starts and drained after the last reading, so freeing a turn's
        // objects is in neither time.
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        // Done ahead of the first clock reading, so that the reset itself is not charged to the
        // panel.
        GNSoundFile::resetFileRecognitionForTesting();
        const auto start = Clock::now();
        panel->updateFileLists();
        // One reading ends our time and starts the peer's.
        const auto middle = Clock::now();
        size_t outside = 0;
        const size_t waves = listWithTheStandardLibrary(folder, used, &outside);
        const auto end = Clock::now();
        const int32_t listed = panel->getAudioFolderDisplayGroup()->getDisplayedObjects()->getCount();
        const int32_t external = panel->getExternalFilesDisplayGroup()->getDisplayedObjects()->getCount();
        // Comparing with the constants as well as with the peer catches the case where both sides
        // miss the same files. The first test also rules out a negative count before the cast to
        // size_t.
        if (listed != kFiles * 3 / 4 || static_cast<size_t>(listed) != waves || external != kUsedOutside
            || outside != static_cast<size_t>(kUsedOutside)) {
            std::fprintf(stderr, "listed %d (peer %zu), outside %d (peer %zu)\n", listed, waves, external, outside);
            // The failure is reported before the break because Google Benchmark accepts leaving
            // its loop early only once an error is set. The times of this turn are not kept.
            failBenchmark(state, "the lists or their peer found other files");
            break;
        }
        ours.push_back(std::chrono::duration<double>(middle - start).count());
        theirs.push_back(std::chrono::duration<double>(end - middle).count());
    }
    panel->close();
    // Empty when the very first turn failed; min_element would then return the end iterator, which
    // must not be dereferenced.
    if (!ours.empty()) {
        // Disturbance from other programs only adds time, so the shortest turn is the steadiest
        // measure. The two minima may come from different turns.
        const double oursBest = *std::min_element(ours.begin(), ours.end());
        const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
        state.counters["ours_ms"] = oursBest * 1e3;
        state.counters["peer_ms"] = theirsBest * 1e3;
        state.SetLabel("1,000 files, 750 WAVE, 40 used inside, 10 outside");
        std::fprintf(stderr, "audio folder lists %.1f ms, peer %.1f ms, ratio %.2f\n", oursBest * 1e3,
            theirsBest * 1e3, oursBest / theirsBest);
        // Both limits apply by themselves: 200 ms against a peer of 80 ms keeps within 300 ms but
        // has a ratio of 2.5. Times are in seconds here, while the counters are in milliseconds.
        checkTimeLimit(state, oursBest, kTimeLimitSeconds);
        checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
    }
    application->release();
}

} // namespace

// The count is fixed, so one set-up serves seven turns. The library's own time column spans the
// whole loop body, both sides together; the counters hold the separate times.
BENCHMARK(listAudioFolderInTurnsWithTheStandardLibrary)->Iterations(7)->Unit(benchmark::kMillisecond);
