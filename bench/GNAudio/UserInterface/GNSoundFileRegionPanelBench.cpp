// The region panel's destructive copy of a 60 s stereo region (16-bit,
// 44.1 kHz) out of a 70 s WAVE file, against sox cutting the same frames
// out of the same file ("trim"): held to at most 1.5x sox, wall time of
// each whole run (sox's start included, as a user waits for both). The two
// take turns; every copy is removed before the next turn.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNSoundFileRegionPanel.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformProcess.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In frames the region runs from 220,500 up to 2,866,500 of the file's 3,087,000, so five seconds
// of sound lie on either side of it and the copy has to cut at both ends.
constexpr double kRate = 44100.0;
constexpr int64_t kFileFrames = 70 * 44100;
constexpr int64_t kRegionStart = 5 * 44100;
constexpr int64_t kRegionFrames = 60 * 44100;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// The panel's choice and copy need no window on screen.
class HeadlessRegionPanel : public GNSoundFileRegionPanel {
public:
    // The scope object must stay alive until createWindowWithStyle returns, since the window is
    // made inside that call.
    void createWindow() override
    {
        GNWindow::NoNativeWindowsScope scope;
        createWindowWithStyle(0);
    }
};

// Writes the 70 s source with its region list in the file's metadata. Returns false when the file
// cannot be created.
bool writeSource(const fs::path& path)
{
    GNDictionary* region = GNDictionary::create();
    region->setObjectForKey(GNNumber::createWithLongLong(kRegionStart), gn("startFrame"));
    // The stop frame is start plus length, the first frame after the region, whereas sox is given
    // the length itself.
    region->setObjectForKey(GNNumber::createWithLongLong(kRegionStart + kRegionFrames), gn("stopFrame"));
    region->setObjectForKey(gn("Take"), gn("name"));
    // The empty dictionary takes index 0, which puts the "Take" region at index 1, the number the
    // timed turn passes to chooseRegion. Reordering this list means changing that call too.
    GNList* regions = GNList::createWithObjects(GNDictionary::create(), region);
    // Each call takes the object before its key, so the nesting reads inside out: chunks holds
    // regionList, which holds regions, which holds the list.
    GNDictionary* all = GNDictionary::createWithObjectsAndKeys(
        GNDictionary::createWithObjectsAndKeys(GNDictionary::createWithObjectsAndKeys(regions, gn("regions")),
            gn("regionList")),
        gn("chunks"));
    GNSoundFile* file = GNSoundFile::createForWritingAtPath(GNFilePath::createWithPosixPath(gn(path.string())),
        GNSoundFileFormatWAVE, GNAudioStereo, kRate, GNAudioSampleFormatInt16, 0, all);
    if (!file)
        return false;
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    for (int64_t done = 0; done < kFileFrames;) {
        // The last block is short: 753 full blocks cover 3,084,288 frames and leave 2,712.
        const auto count = static_cast<int32_t>(std::min<int64_t>(4096, kFileFrames - done));
        for (int32_t i = 0; i < count; ++i) {
            // Time comes from the frame's position in the whole file, not in the block, so the
            // sine waves run on without a jump where blocks meet.
            const double t = static_cast<double>(done + i) / kRate;
            left[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * t));
            right[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(2 * M_PI * 330 * t));
        }
        const float* buffers[] = { left.data(), right.data() };
        file->appendSamples(buffers, count);
        done += count;
    }
    file->close();
    return true;
}

void BM_ARegionCopyAgainstSoxTrim(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    GNAudioStartUp();
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("gn-region-copy-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const fs::path source = folder / "Song.wav";
    if (!writeSource(source)) {
        fs::remove_all(folder);
        failBenchmark(state, "the source file cannot be written");
        return;
    }
    GNOwned<HeadlessRegionPanel> panel = GNAllocAndInit<HeadlessRegionPanel>();
    panel->setDestructiveMode(true);
    GNSoundFile* sound = GNSoundFile::createForReadingAtPath(GNFilePath::createWithPosixPath(gn(source.string())));
    bool failed = false;
    auto ours = [&] {
        // Opened before the clock starts and released after the elapsed time is taken, so emptying
        // the turn's pool is not measured.
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        const auto start = std::chrono::steady_clock::now();
        panel->prepareForSoundFile(sound);
        panel->chooseRegion(true, 1);
        panel->confirm();
        const double milliseconds = millisecondsSince(start);
        // A failure only sets the flag, and the turns go on; it is judged once after the cleanup.
        if (!panel->isNewFileCreated())
            failed = true;
        else
            fs::remove(panel->getNewFilePath()->getPosixPath()->getUTF8String());
        return milliseconds;
    };
    const std::string trimmed = (folder / "trimmed.wav").string();
    auto peer = [&] {
        const auto start = std::chrono::steady_clock::now();
        // The "s" suffix makes sox count samples instead of seconds: "220500s" is the start and
        // "2646000s" the length from there.
        const PlatformProcess::CapturedRun run = PlatformProcess::runCapturing("/usr/bin/sox",
            { "sox", source.string(), trimmed, "trim", std::to_string(kRegionStart) + "s",
                std::to_string(kRegionFrames) + "s" },
            600.0, 0.001, 1 << 16, [](double) { return true; });
        const double milliseconds = millisecondsSince(start);
        if (!run.started || run.status != 0)
            failed = true;
        // Outside the measured time, like the removal on the other side. Removing a file that a
        // failed run never made is no error.
        fs::remove(trimmed);
        return milliseconds;
    };
    AlternatingTurns turns(ours, peer);
    // The result is a reference, so turns has to stay in scope until the last counter is reported.
    const TurnRatios& ratios = turns.run(state);
    panel->releaseSoundFile();
    fs::remove_all(folder);
    // Checked after the folder is gone, so a failed run leaves no files behind and reports no
    // ratio.
    if (failed) {
        failBenchmark(state, "a copy or a sox run failed");
        return;
    }
    state.counters["ours_ms"] = ratios.oursMedian();
    state.counters["sox_ms"] = ratios.peerMedian();
    reportTurnRatios(state, "ours_vs_sox", ratios, 1.5, "the region copy takes more than 1.5x sox trim");
}
BENCHMARK(BM_ARegionCopyAgainstSoxTrim)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
