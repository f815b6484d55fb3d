// The Melody Manager's listing of a folder of 10,000 files (short WAVE
// files, mono pairs among them, text files and dot-files), uncached: every
// turn forgets the listing and the sound-file recognition, so that each
// WAVE header is read again. Its peer does the same work with the standard
// library: it lists the folder, examines each entry, leaves out dot-files,
// sorts by name with case ignored and reads each WAVE header. The two take
// alternating turns, so that the machine's load falls on both alike, and
// are judged by medians: the median of the turns' ratios at most 2, our
// median within 300 ms, the cached listing's within 5 ms.
//
// A repaint of the window's last column showing 40 phrases with their
// overviews (their images rendered already, as after the first showing),
// next to Cairo replaying the drawings of the same repaint and painting the
// same 40 images onto a surface of the same size, in alternating turns: the
// median of the turns' ratios at most 1.5 and our median within 16 ms. One
// step of the animation that grows the rows by the overview's height stays
// within 16 ms.
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/FocusedSurface.h"
#include "bench/support/InTurns.h"
#include "bench/support/SwellingToneFile.h"
#include "bench/support/TemporaryFolder.h"
#include "bench/support/WindowReplay.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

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
    std::vector<double> cached;
    bool sameEntries = true;
    // Our turn: the uncached listing, forgotten before the clock starts;
    // the cached listing that follows is timed apart.
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        SVFileBrowserController::forgetAllListings();
        GNSoundFile::resetFileRecognitionForTesting();
        const auto start = Clock::now();
        GNList* rows = controller->browserGetChildren(nullptr, path);
        const auto middle = Clock::now();
        GNList* again = controller->browserGetChildren(nullptr, path);
        cached.push_back(std::chrono::duration<double, std::milli>(Clock::now() - middle).count());
        // Of each 20 entries 12 read as WAVE (".WAV" is no sound-file
        // extension); the right file of the pair shares its left's row.
        if (!rows || rows->getCount() != 5500 || !again || again->getCount() != 5500) {
            std::fprintf(stderr, "rows %d, cached %d\n", rows ? rows->getCount() : -1, again ? again->getCount() : -1);
            sameEntries = false;
        }
        return std::chrono::duration<double, std::milli>(middle - start).count();
    };
    const auto peer = [&] {
        const auto start = Clock::now();
        const size_t waves = listWithTheStandardLibrary(folder);
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (waves != 6000) {
            std::fprintf(stderr, "WAVE files %zu\n", waves);
            sameEntries = false;
        }
        return milliseconds;
    };
    AlternatingTurns taking(ours, peer);
    const TurnRatios& turns = taking.run(state);
    if (!sameEntries) {
        failBenchmark(state, "the listing or its peer found other entries");
        return;
    }
    const double cachedMedian = percentileOf(cached, 0.5);
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["cached_ms"] = cachedMedian;
    state.counters["peer_ms"] = turns.peerMedian();
    state.SetLabel("10,000 entries: WAVE files, pairs, text files, dot-files");
    // A failed limit hides the counters: the figures are printed as well.
    std::fprintf(stderr, "uncached %.1f ms, cached %.2f ms, peer %.1f ms (medians), median ratio %.2f (limit %.1f)\n",
        turns.oursMedian(), cachedMedian, turns.peerMedian(), turns.medianRatio(), kRatioLimit);
    checkTimeLimit(state, turns.oursMedian() / 1e3, kTimeLimitSeconds);
    checkTimeLimit(state, cachedMedian / 1e3, kCachedLimitSeconds);
    reportTurnRatios(state, "ratio", turns, kRatioLimit,
        "the uncached listing takes more than twice the standard library's");
}

constexpr int32_t kOverviewRows = 40;
constexpr double kRepaintRatioLimit = 1.5;
constexpr double kFrameSeconds = 0.016;

std::string phraseName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "phrase %02d.wav", index);
    return name;
}

// 40 phrases of 8 seconds, a tone swelling and falling twice a second:
// their overviews are 400 pixels wide.
const fs::path& overviewFolder()
{
    static TemporaryFolder folder("sv-file-browser-overviews");
    static bool written = false;
    if (!written) {
        const std::string tone = writeSwellingToneFile("sv-file-browser-overview", 8, 22050, GNAudioSampleFormatInt16);
        for (int32_t file = 0; file < kOverviewRows; ++file)
            fs::copy_file(tone, folder.path() / phraseName(file));
        std::remove(tone.c_str());
        written = true;
    }
    return folder.path();
}

// The Melody Manager's window showing the overview folder's phrases with
// their overviews in its last column, each image rendered once: what both
// benchmarks stand on. `column` is null, the benchmark failed with the
// reason, when the window or its rows cannot be had.
struct ShownOverviews {
    explicit ShownOverviews(benchmark::State& state)
        : stage(state)
    {
        if (!stage.ready)
            return;
        GNUIDLoader::addSearchPath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(GN_RESOURCES_FOLDER)));
        const fs::path& folder = overviewFolder();
        controller = SVFileBrowserController::allocAndInit();
        controller->createWindow();
        if (!controller->getWindow()) {
            failBenchmark(state, "the Melody Manager's window cannot be made");
            return;
        }
        controller->getWindow()->makeKeyAndOrderFront();
        controller->setShowsOverview(true);
        GNFilePath* first
            = GNFilePath::createWithPosixPath(GNString::createWithCString((folder / phraseName(0)).c_str()));
        if (!controller->showPath(first)) {
            failBenchmark(state, "the Melody Manager does not show the phrases");
            return;
        }
        GNBrowserColumn* last = controller->getBrowser()->getLastColumn();
        GNTableView* table = last ? last->getTableView() : nullptr;
        if (!table || table->getNumberOfRows() != kOverviewRows
            || table->getRowHeight() != controller->getDefaultRowHeight() + SVFileBrowserController::kOverviewHeight) {
            failBenchmark(state, "the last column does not show 40 rows with overviews");
            return;
        }
        // The rows copy the prototype, whose overview renders its images
        // on the first drawing; they stay in the process-wide cache.
        auto* cell = dynamic_cast<SVFileBrowserDataField*>(table->getColumnAtIndex(0)->getDataPrototype());
        SVFileBrowserOverView* overView = cell ? cell->getOverView() : nullptr;
        if (!overView) {
            failBenchmark(state, "the rows have no overview");
            return;
        }
        overView->setLoadsImagesAsynchronously(false);
        bounds = table->getBounds();
        {
            FocusedSurface surface(static_cast<int32_t>(bounds.size.width), static_cast<int32_t>(bounds.size.height));
            table->drawRect(bounds);
            table->drawSubviewsInRect(bounds);
        }
        // Where each row's image lies and how large it is, for the peer.
        for (int32_t row = 0; row < kOverviewRows; ++row) {
            GNFilePath* path
                = GNFilePath::createWithPosixPath(GNString::createWithCString((folder / phraseName(row)).c_str()));
            overView->setFilePath(path);
            if (!overView->hasCachedImage(overView->getBounds().size.height, overView->getPixelsPerSecond())) {
                failBenchmark(state, "the repaint did not render every overview image");
                return;
            }
            GNImage* image = overView->getImage(overView->getBounds().size.height, overView->getPixelsPerSecond());
            const GNRect strip = overView->getFrame();
            const GNRect rowRect = table->getRectOfRow(row);
            images.push_back({ rowRect.origin.x + strip.origin.x, rowRect.origin.y + strip.origin.y,
                std::min(image->getSize().width, strip.size.width), std::min(image->getSize().height, strip.size.height) });
        }
        column = last;
    }

    struct ImagePlace {
        float x, y, width, height;
    };

    HeadlessPageStage stage;
    GNRef<SVFileBrowserController> controller;
    GNBrowserColumn* column = nullptr;
    GNRect bounds {};
    std::vector<ImagePlace> images;
};

void repaintLastColumnInTurnsWithCairo(benchmark::State& state)
{
    ShownOverviews shown(state);
    if (!shown.column)
        return;
    GNTableView* table = shown.column->getTableView();
    const GNRect bounds = shown.bounds;
    const auto width = static_cast<int32_t>(bounds.size.width);
    const auto height = static_cast<int32_t>(bounds.size.height);

    // What the repaint draws, for the peer to replay; the images go past
    // the recording (it has no pixels), so the peer paints them itself, from
    // surfaces of their sizes with alpha as our images have.
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    table->drawRect(bounds);
    table->drawSubviewsInRect(bounds);
    recorder->unlockFocus();
    if (recorder->drawingsOf("drawString").size() < static_cast<size_t>(kOverviewRows)) {
        failBenchmark(state, "the repaint did not draw every row's title");
        return;
    }
    std::vector<cairo_surface_t*> peerImages;
    for (const ShownOverviews::ImagePlace& place : shown.images) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(place.width),
            static_cast<int>(place.height));
        cairo_t* cr = cairo_create(image);
        cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 0.8);
        cairo_paint(cr);
        cairo_destroy(cr);
        peerImages.push_back(image);
    }

    size_t skipped = 0;
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const auto start = Clock::now();
        {
            FocusedSurface surface(width, height);
            table->drawRect(bounds);
            table->drawSubviewsInRect(bounds);
            benchmark::DoNotOptimize(surface.surface->getPixel(width / 2, height / 2));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const auto peer = [&] {
        const auto start = Clock::now();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        skipped += replayWithCairo(cr, recorder->drawings, shown.stage.peerFace, shown.stage.font->getSize(),
            shown.stage.font->getAscent());
        for (size_t i = 0; i < peerImages.size(); ++i) {
            cairo_set_source_surface(cr, peerImages[i], shown.images[i].x, shown.images[i].y);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    AlternatingTurns taking(ours, peer);
    const TurnRatios& turns = taking.run(state);
    for (cairo_surface_t* image : peerImages)
        cairo_surface_destroy(image);
    if (skipped != 0) {
        failBenchmark(state, "the peer could not replay every drawing");
        return;
    }
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["peer_ms"] = turns.peerMedian();
    state.SetLabel("40 rows with overviews");
    std::fprintf(stderr,
        "last column, 40 overview rows (%d x %d): ours %.3f ms, peer %.3f ms (medians), median ratio %.2f (limit %.1f)\n",
        width, height, turns.oursMedian(), turns.peerMedian(), turns.medianRatio(), kRepaintRatioLimit);
    checkTimeLimit(state, turns.oursMedian() / 1e3, kFrameSeconds);
    reportTurnRatios(state, "ratio", turns, kRepaintRatioLimit,
        "repainting the last column takes more than 1.5 times Cairo replaying it");
}

// Each turn grows the rows by the overview's height and shrinks them
// back, ten steps each way; a step's time is the animation's over its
// steps.
void animationStep(benchmark::State& state)
{
    ShownOverviews shown(state);
    if (!shown.column)
        return;
    SVSoundFileBrowser* browser = shown.controller->getBrowser();
    const float plain = shown.controller->getDefaultRowHeight();
    const float grown = plain + SVFileBrowserController::kOverviewHeight;
    constexpr int32_t kSteps = 10;
    std::vector<double> steps;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const int32_t animations = browser->getAnimationCount();
        for (float height : { plain, grown }) {
            SVSoundFileBrowser::setAnimationSteps(kSteps);
            const auto start = Clock::now();
            browser->animateRowHeight(browser->getLastColumn(), height);
            steps.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kSteps);
        }
        if (browser->getAnimationCount() != animations + 2) {
            failBenchmark(state, "the rows did not animate");
            return;
        }
    }
    const double best = *std::min_element(steps.begin(), steps.end());
    state.counters["step_ms"] = best * 1e3;
    state.SetLabel("40 rows, 20 to 54 pixels and back");
    std::fprintf(stderr, "animation step: %.3f ms\n", best * 1e3);
    checkTimeLimit(state, best, kFrameSeconds);
}

} // namespace

BENCHMARK(listFolderInTurnsWithTheStandardLibrary)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(repaintLastColumnInTurnsWithCairo)->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(animationStep)->Iterations(10)->Unit(benchmark::kMillisecond);
