// Images and looks next to Cairo in the same program, timed in turns so that
// both see the same load:
// - drawing a 256 x 256 image with a colour key, and one at half alpha,
//   onto a 512 x 512 surface through the graphics context, against Cairo
//   painting the same pixels onto the same surface directly: at most 2x;
// - a second lookup of a cached image by name, against a standard hash map
//   finding the same name: it allocates nothing;
// - the Simple look painting a panel of controls through the graphics
//   context, against Cairo drawing the rectangles, lines, circles and
//   paths that the look makes (written down once by the recording graphics
//   context of the tests): at most 3x.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/FocusedSurface.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/Timing.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Every allocation of the program is counted.
namespace {
std::atomic<int64_t> gAllocations { 0 };
}

void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

namespace {

using Clock = std::chrono::steady_clock;

// A 256 x 256 image of stripes, a quarter of them in the key colour green.
GNImage* stripedImage()
{
    GNImage* image = GNImage::create();
    image->initOpaqueWithSize(GNSize { 256, 256 });
    std::vector<uint32_t> row(256);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x)
            row[static_cast<size_t>(x)] = (x / 8) % 4 == 0 ? 0xFF00FF00u : 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8;
        image->getSurface()->setPixelRow(y, row.data());
    }
    return image;
}

// Our compositing against Cairo painting the pixels our image draws (its
// keyed copy for a keyed image) at the same place, 32 draws a turn.
void drawImageAgainstCairo(benchmark::State& state, bool keyed)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    FocusedSurface target(512, 512);
    GNImage* image = stripedImage();
    if (keyed)
        image->setColorKey(GNColor::getColorWithRGB(0, 1, 0));
    int32_t operation = keyed ? GNCompositeSourceOver : GNCompositeSourceOverHalfAlpha;
    image->compositeToPoint(GNPoint { 100, 120 }, operation);  // makes the keyed copy once
    cairo_surface_t* pixels = static_cast<cairo_surface_t*>(image->getDrawingSurface()->getNativeSurface());
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(target.surface->getNativeSurface()));
    constexpr int kDraws = 32;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kDraws; ++i)
            image->compositeToPoint(GNPoint { 100, 120 }, operation);
        const auto between = Clock::now();
        for (int i = 0; i < kDraws; ++i) {
            cairo_set_source_surface(peer, pixels, 100, 120);
            if (keyed)
                cairo_paint(peer);
            else
                cairo_paint_with_alpha(peer, 0.5);
        }
        cairo_surface_flush(cairo_get_target(peer));
        const auto end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(between - start).count() / kDraws);
        theirs.push_back(std::chrono::duration<double, std::micro>(end - between).count() / kDraws);
    }
    cairo_destroy(peer);
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_us"] = oursMedian;
    state.counters["cairo_us"] = peerMedian;
    checkRatioLimit(state, oursMedian / peerMedian, 2.0);
}

void BM_KeyedImageAgainstCairo(benchmark::State& state)
{
    drawImageAgainstCairo(state, true);
}
BENCHMARK(BM_KeyedImageAgainstCairo);

void BM_HalfAlphaImageAgainstCairo(benchmark::State& state)
{
    drawImageAgainstCairo(state, false);
}
BENCHMARK(BM_HalfAlphaImageAgainstCairo);

// An application whose resources are a folder of the benchmark's.
class BenchApplication : public GNApplication {
    GN_DECLARE_CLASS(BenchApplication)
public:
    GNFilePath* getResourceFilePath() override { return resources; }
    GNRef<GNFilePath> resources;
};

GN_DEFINE_CLASS(BenchApplication, GNApplication) { }

void BM_CachedImageLookupAgainstHashMap(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "gn-image-lookup-bench";
    std::filesystem::create_directories(folder);
    std::shared_ptr<PlatformSurface> dot = PlatformSurface::create(4, 4, true);
    dot->writePNG((folder / "ToolbarButton.png").c_str());
    GNOwned<BenchApplication> application = BenchApplication::allocAndInit();
    application->resources = GNFilePath::createWithPosixPath(GNString::createWithCString(folder.c_str()));
    GNString* name = GNString::createWithCString("ToolbarButton");
    GNImage* first = GNImage::getImageWithResourceName(name);
    if (!first) {
        state.SkipWithError("the image did not load");
        return;
    }
    std::unordered_map<std::string, void*> peerMap { { "ToolbarButton", first }, { "Other", nullptr } };
    const std::string peerName = "ToolbarButton";
    constexpr int kLookups = 256;
    std::vector<double> ours;
    std::vector<double> theirs;
    int64_t allocations = 0;
    bool same = true;
    for (auto _ : state) {
        const int64_t before = gAllocations.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            same &= GNImage::getImageWithResourceName(name) == first;
        const auto between = Clock::now();
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(peerMap.find(peerName));
        const auto end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::nano>(between - start).count() / kLookups);
        theirs.push_back(std::chrono::duration<double, std::nano>(end - between).count() / kLookups);
    }
    GNImage::releaseImageCaches();
    std::filesystem::remove_all(folder);
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_ns"] = oursMedian;
    state.counters["unordered_map_ns"] = peerMedian;
    state.counters["ratio"] = oursMedian / peerMedian;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (!same)
        state.SkipWithError("a lookup answered another image");
    // The limit: no allocation at all (reported through the ratio check,
    // whose counters then give way to the timing's).
    checkRatioLimit(state, static_cast<double>(allocations), 0.0);
    state.counters.erase("limit");
    state.counters["ratio"] = oursMedian / peerMedian;
}
BENCHMARK(BM_CachedImageLookupAgainstHashMap);

// A panel of controls as a window shows them.
void paintPanel(GNAppearance* look, GNGraphicsContext* context)
{
    for (int32_t i = 0; i < 12; ++i) {
        float y = 4 + 24 * static_cast<float>(i % 6);
        float x = i < 6 ? 4 : 164;
        look->drawControlBezel(context, 1, GNRect { { x, y }, { 120, 20 } }, 4, 0, true, i == 3, i == 0);
        look->drawControlBezel(context, 2, GNRect { { x + 124, y }, { 20, 20 } }, 4, 1, true, 0, false);
    }
    look->drawControlBezel(context, 35, GNRect { { 4, 150 }, { 300, 16 } }, 4, 0, true, 0, false);
    look->drawControlKnob(context, 35, GNRect { { 4, 150 }, { 300, 16 } }, 0.3f, 0.2f, true, 0, false);
    look->drawControlBezel(context, 3, GNRect { { 4, 170 }, { 80, 16 } }, 4, 1, true, 0, false);
    look->drawControlBezel(context, 8, GNRect { { 90, 170 }, { 200, 12 } }, 4, 0, true, 0, false);
    look->drawControlKnob(context, 8, GNRect { { 90, 170 }, { 200, 12 } }, 0.7f, 0, true, 0, false);
}

void BM_SimpleLookPanelAgainstCairo(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAppearance* look = GNAppearance::create();
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    paintPanel(look, recorder);
    const std::vector<RecordingGraphicsContext::Drawing> drawings = recorder->drawings;
    FocusedSurface target(340, 200);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(target.surface->getNativeSurface()));
    // Both paint once untimed: the first pass loads the font and makes the
    // look's mixed colours, and the first run of a benchmark has a single
    // iteration, whose turns would otherwise all be cold.
    paintPanel(look, target.context);
    if (replayWithCairo(peer, drawings) != 0) {
        cairo_destroy(peer);
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the look");
        return;
    }
    constexpr int kTurns = 8;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        for (int i = 0; i < kTurns; ++i) {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            const auto start = Clock::now();
            paintPanel(look, target.context);
            const auto between = Clock::now();
            replayWithCairo(peer, drawings);
            cairo_surface_flush(cairo_get_target(peer));
            const auto end = Clock::now();
            ours.push_back(std::chrono::duration<double, std::micro>(between - start).count());
            theirs.push_back(std::chrono::duration<double, std::micro>(end - between).count());
        }
    }
    cairo_destroy(peer);
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_us"] = oursMedian;
    state.counters["cairo_us"] = peerMedian;
    state.counters["drawings"] = static_cast<double>(drawings.size());
    checkRatioLimit(state, oursMedian / peerMedian, 3.0);
}
BENCHMARK(BM_SimpleLookPanelAgainstCairo);

} // namespace
