// The time ruler's repaint over 1200 pixels (three bars at 200 pixels a
// second, with their numbers, signatures and tempi), next to Cairo
// replaying the same drawings onto a surface of the same size; and the same
// repaint in the middle of a map of 10,000 tempo changes, one a bar, next to
// a map of 10. Our shortest repaint stays within 16 ms and twice the
// peer's, and the long map's within 1.2 times the short one's.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNScrollView.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/FocusedSurface.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kWidth = 1200;
constexpr float kPixelsPerSecond = 200;
constexpr double kBarSeconds = 2.0;  // 4/4 at 120 bpm
constexpr double kTimeLimitSeconds = 0.016;
constexpr double kPeerRatioLimit = 2.0;
constexpr double kLongMapRatioLimit = 1.2;

// A melody view that measures the arrangement it is given.
class RulerClient : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    SVArrangement* arrangement = nullptr;
};

// An arrangement whose map changes tempo at every bar, the ruler over a
// melody view showing its middle.
struct RulerStage {
    explicit RulerStage(int32_t bars)
    {
        arrangement = SVArrangement::allocAndInit();
        arrangement->createUndoManager();
        GNList* definitions = GNList::create();
        for (int32_t bar = 0; bar < bars; ++bar) {
            SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
            // 120 and 120.5 bpm by turns: each bar a definition of its own.
            definition->setSignatureTempoAndTime(4, 4, bar % 2 ? 120.5 : 120.0, bar * kBarSeconds);
            definitions->addObject(definition);
        }
        arrangement->getTimeTrack()->_setBarPositions(definitions);
        arrangement->getTimeTrack()->updateClickTable();
        client = GNAllocAndInit<RulerClient>();
        client->arrangement = arrangement.get();
        client->setPixelsPerSecond(kPixelsPerSecond);
        client->setFrame(0, 0, float(bars * kBarSeconds * kPixelsPerSecond) + 2000, 300);
        scrollView = GNScrollView::allocAndInit();
        scrollView->setFrame(0, 0, kWidth, 300);
        scrollView->setDocumentView(client.get());
        ruler = SVEditorHorizRulerView::allocAndInit();
        scrollView->setHorizontalRulerView(ruler.get());
        ruler->setArrangement(arrangement.get());
        left = client->getXForTime(bars / 2 * kBarSeconds + 0.3);
        rect = GNRect { { left, 0 }, { kWidth, ruler->getRulerThickness() } };
    }
    ~RulerStage()
    {
        ruler->setArrangement(nullptr);
        arrangement->dismantle();
    }

    // One repaint of the rect, into a surface of its size.
    void repaint()
    {
        FocusedSurface surface(int32_t(kWidth), int32_t(rect.size.height));
        surface.context->translateBy(-left, 0);
        ruler->drawRect(rect);
        benchmark::DoNotOptimize(surface.surface->getPixel(int32_t(kWidth / 2), 10));
    }

    GNOwned<SVArrangement> arrangement;
    GNOwned<RulerClient> client;
    GNOwned<GNScrollView> scrollView;
    GNOwned<SVEditorHorizRulerView> ruler;
    float left = 0;
    GNRect rect {};
};

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void repaintInTurnsWithCairo(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    useTestPreferences();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    RulerStage shortMap(10);
    RulerStage longMap(10000);
    // The peer replays what the short map's repaint draws.
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    shortMap.ruler->drawRect(shortMap.rect);
    recorder->unlockFocus();
    if (recorder->drawings.size() < 10 || !shortMap.ruler->getDazuView()) {
        std::fprintf(stderr, "the ruler drew %zu things, client %p\n", recorder->drawings.size(),
            static_cast<void*>(shortMap.ruler->getDazuView()));
        failBenchmark(state, "the ruler drew next to nothing");
        return;
    }
    // The peer's two pictures, as large as the ruler's cached ones.
    const GNRect cached = shortMap.ruler->getCachedImageRect();
    const float beatWidth = float(kBarSeconds / 4 * kPixelsPerSecond);
    const float beatStart = shortMap.client->getXForTime(std::floor(shortMap.left / beatWidth) * beatWidth / kPixelsPerSecond);
    cairo_surface_t* barPicture
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cached.size.width), int(cached.size.height));
    cairo_surface_t* beatPicture
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cached.size.width), int(cached.size.height));
    for (cairo_surface_t* picture : { barPicture, beatPicture }) {
        cairo_t* paint = cairo_create(picture);
        cairo_set_source_rgb(paint, 0.8, 0.8, 0.8);
        cairo_paint(paint);
        cairo_destroy(paint);
    }
    std::vector<double> ours, longs, theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const auto start = Clock::now();
        shortMap.repaint();
        const auto middle = Clock::now();
        longMap.repaint();
        const auto peerStart = Clock::now();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWidth), int(shortMap.rect.size.height));
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, -shortMap.left, 0);
        // The bar and beat pictures, one per beat across the rect, as the
        // ruler composites its cached images; then its lines and labels.
        for (float x = beatStart; x < shortMap.left + kWidth; x += beatWidth) {
            cairo_set_source_surface(cr, x == beatStart ? barPicture : beatPicture, x, 0);
            cairo_rectangle(cr, x, 0, beatWidth, shortMap.rect.size.height);
            cairo_fill(cr);
        }
        replayWithCairo(cr, recorder->drawings);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        const auto end = Clock::now();
        ours.push_back(seconds(start, middle));
        longs.push_back(seconds(middle, peerStart));
        theirs.push_back(seconds(peerStart, end));
    }
    cairo_surface_destroy(barPicture);
    cairo_surface_destroy(beatPicture);
    const std::vector<double> best = reportFastestTimes(state, "time ruler, 1200 px",
        { { "ours_ms", &ours }, { "long_map_ms", &longs }, { "peer_ms", &theirs } });
    const double oursBest = best[0];
    const double longBest = best[1];
    const double theirsBest = best[2];
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kPeerRatioLimit);
    checkRatioLimit(state, longBest / oursBest, kLongMapRatioLimit);
}

} // namespace

BENCHMARK(repaintInTurnsWithCairo)->Iterations(40)->Unit(benchmark::kMillisecond);
