// A full repaint of the "Controls" window's content at 1024 x 768 in the
// native look: the view's background and captions, then every control,
// each at its place, through the graphics context onto a surface of that
// size. Held to one 60 Hz frame (16 ms), and to at most 2x Cairo replaying
// the same primitives (written down once by the tests' recording graphics
// context, view by view at the views' places) onto a surface of the same
// size, timed in turns.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNFoundation/GNFilePath.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsView.h"
#include "Orvo/OVControlsWindowController.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The view's own drawing, then its subviews'; the context is the current one.
void repaint(OVControlsView* view)
{
    GNRect bounds = view->getBounds();
    view->drawRect(bounds);
    view->drawSubviewsInRect(bounds);
}

// The window's content as its definition makes it, grown to the size.
OVControlsView* loadControlsView()
{
    GNWindow::setCreatesNativeWindowsOnDecode(false);
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_DEFINITIONS)));
    static GNRef<OVControlsWindowController> controller = OVControlsWindowController::create();
    controller->loadWindow(GNString::createWithCString("Controls"));
    GNWindow::setCreatesNativeWindowsOnDecode(true);
    OVControlsView* view = controller->getControlsView();
    if (view)
        view->setFrame(0, 0, kWidth, kHeight);
    return view;
}

// What one view draws, at its place in the window.
struct RecordedView {
    float x;
    float y;
    std::vector<RecordingGraphicsContext::Drawing> drawings;
};

RecordedView recordView(GNView* view, float x, float y)
{
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(view->getBounds());
    recorder->unlockFocus();
    return RecordedView { x, y, recorder->drawings };
}

void BM_ControlsWindowRepaintAgainstCairo(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!look || !look->getIdentifier()->isEqualToCString("WindowsAppearance")) {
        state.SkipWithError("the native look is not the current one");
        return;
    }
    OVControlsView* view = loadControlsView();
    if (!view) {
        state.SkipWithError("the definition \"Controls\" does not load");
        return;
    }

    std::vector<RecordedView> recorded { recordView(view, 0, 0) };
    GNList* subviews = view->getSubviews();
    for (int32_t i = 0; i < subviews->getCount(); ++i) {
        auto* subview = static_cast<GNView*>(subviews->getObjectAtIndex(i));
        GNRect frame = subview->getFrame();
        recorded.push_back(recordView(subview, frame.origin.x, frame.origin.y));
    }
    size_t drawingCount = 0;
    for (const RecordedView& part : recorded)
        drawingCount += part.drawings.size();

    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(kWidth, kHeight, false);
    std::shared_ptr<PlatformSurface> ourSurface = record->surface;
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    std::shared_ptr<PlatformSurface> peerSurface = PlatformSurface::create(kWidth, kHeight, false);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(peerSurface->getNativeSurface()));
    const double fontSize = look->getSystemFont() ? look->getSystemFont()->getHeight() : 11;

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const auto start = Clock::now();
        context->lockFocus();
        repaint(view);
        context->unlockFocus();
        const auto between = Clock::now();
        for (const RecordedView& part : recorded) {
            cairo_save(peer);
            cairo_translate(peer, part.x, part.y);
            replayWithCairo(peer, part.drawings, "Tahoma", fontSize);
            cairo_restore(peer);
        }
        cairo_surface_flush(cairo_get_target(peer));
        const auto end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(between - start).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(end - between).count());
    }
    cairo_destroy(peer);
    const double oursMedian = median(ours);
    const double peerMedian = median(theirs);
    state.counters["ours_ms"] = oursMedian;
    state.counters["cairo_ms"] = peerMedian;
    state.counters["drawings"] = static_cast<double>(drawingCount);
    std::fprintf(stderr, "Controls window repaint: ours %.3f ms, Cairo %.3f ms, ratio %.2f, %zu drawings\n", oursMedian,
        peerMedian, oursMedian / peerMedian, drawingCount);
    checkTimeLimit(state, oursMedian / 1000, 0.016);
    checkRatioLimit(state, oursMedian / peerMedian, 2.0);
}
BENCHMARK(BM_ControlsWindowRepaintAgainstCairo);

} // namespace
