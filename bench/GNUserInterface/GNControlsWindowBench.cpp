// A full repaint of the "Controls" window's content at 1024 x 768 in the
// native look: its root view and every view in it (the controls view's
// background and captions, the band of custom controls along the bottom),
// then every control, each at its place, through the graphics context onto a surface of that
// size. Held to one 60 Hz frame (16 ms), and to at most 2x Cairo replaying
// the same primitives (written down once by the tests' recording graphics
// context, view by view at the views' places, the views inside a clip view
// clipped to it) onto a surface of the same size, its text in the same font
// file at the same size, timed in turns.
//
// A window repaints many times; what it pays once (glyphs rendered into the
// font caches, a new surface's pages touched by the system) is not a
// repaint's cost. So both surfaces are filled when made, as a window's
// backing store is, and both sides draw once before the turns are timed;
// that first repaint is reported beside the medians, without a limit. The
// same window in the test skin and in the metal look is held to the frame.
// The turns are a fixed number, timed in one run: limits checked on a
// first trial of one turn would judge the cold start alone.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNMetalAppearance.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/fixtures/shell/OVControlsView.h"
#include "tests/fixtures/shell/OVControlsWindowController.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/Timing.h"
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
constexpr int kTurns = 200;

// The view's own drawing, then its subviews'; the context is the current one.
void repaint(GNView* view)
{
    GNRect bounds = view->getBounds();
    view->drawRect(bounds);
    view->drawSubviewsInRect(bounds);
}

// The window's content as its definition makes it, grown to the size: its
// root view, which holds every view of the window.
GNView* loadControlsContent()
{
    GNWindow::setCreatesNativeWindowsOnDecode(false);
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_DEFINITIONS)));
    static GNRef<OVControlsWindowController> controller = OVControlsWindowController::create();
    controller->loadWindow(GNString::createWithCString("Controls"));
    GNWindow::setCreatesNativeWindowsOnDecode(true);
    GNWindow* window = controller->getWindow();
    if (!window || !window->getRootView() || !controller->getControlsView())
        return nullptr;
    window->setContentSize(GNSize { kWidth, kHeight });
    return window->getRootView();
}

// What one view draws, at its place in the window, inside the clip an
// enclosing view sets (a clip view keeps its document inside its bounds).
struct RecordedView {
    float x;
    float y;
    std::vector<RecordingGraphicsContext::Drawing> drawings;
    bool clipped = false;
    GNRect clip {};
};

RecordedView recordView(GNView* view, GNRect rect, float x, float y)
{
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(rect);
    recorder->unlockFocus();
    return RecordedView { x, y, recorder->drawings };
}

// Every view below `view` as the paint pass draws it: each subview that
// meets the rectangle gets the part of it that falls on its content, at its
// place (x, y in the window).
void recordSubviews(GNView* view, GNRect rect, float x, float y, const RecordedView* clipping,
    std::vector<RecordedView>& recorded)
{
    GNList* subviews = view->getSubviews();
    bool clips = view->isKindOfClassWithName("GNClipView");
    RecordedView clip { x, y, {}, true, view->getBounds() };
    clip.clip.origin.x += x;
    clip.clip.origin.y += y;
    for (int32_t i = 0; i < subviews->getCount(); ++i) {
        auto* subview = static_cast<GNView*>(subviews->getObjectAtIndex(i));
        GNRect frame = subview->getFrame();
        if (!GNIntersectsRect(subview->getLayoutFrame(), rect))
            continue;
        GNRect inSubview = rect;
        inSubview.origin.x -= frame.origin.x;
        inSubview.origin.y -= frame.origin.y;
        inSubview = GNIntersectionRect(inSubview, subview->getContentBounds());
        if (inSubview.size.width <= 0 || inSubview.size.height <= 0)
            continue;
        float subviewX = x + frame.origin.x;
        float subviewY = y + frame.origin.y;
        const RecordedView* inner = clips ? &clip : clipping;
        recorded.push_back(recordView(subview, inSubview, subviewX, subviewY));
        if (inner) {
            recorded.back().clipped = true;
            recorded.back().clip = inner->clip;
        }
        recordSubviews(subview, inSubview, subviewX, subviewY, inner, recorded);
    }
}

double millisecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_ControlsWindowRepaintAgainstCairo(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!look || !look->getIdentifier()->isEqualToCString("WindowsAppearance")) {
        failBenchmark(state, "the native look is not the current one");
        return;
    }
    GNFont* systemFont = look->getSystemFont();
    PlatformFont* font = systemFont ? systemFont->getPlatformFont() : nullptr;
    if (!font || PlatformFont::getConfigurationFile().empty()) {
        failBenchmark(state, "the program's font configuration is not beside the benchmark");
        return;
    }
    cairo_font_face_t* peerFace = cairoFontFaceOfFile(font->getFilePath());
    if (!peerFace) {
        failBenchmark(state, "Cairo cannot open the system font's file");
        return;
    }
    GNView* view = loadControlsContent();
    if (!view) {
        failBenchmark(state, "the definition \"Controls\" does not load");
        return;
    }

    std::vector<RecordedView> recorded { recordView(view, view->getBounds(), 0, 0) };
    recordSubviews(view, view->getBounds(), 0, 0, nullptr, recorded);
    size_t drawingCount = 0;
    for (const RecordedView& part : recorded)
        drawingCount += part.drawings.size();

    // Both surfaces white, as the display fills a window's backing store
    // when it makes it: their pages are touched before anything is timed.
    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(kWidth, kHeight, false);
    record->surface->fill(0xFFFFFFFFu);
    std::shared_ptr<PlatformSurface> ourSurface = record->surface;
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    std::shared_ptr<PlatformSurface> peerSurface = PlatformSurface::create(kWidth, kHeight, false);
    peerSurface->fill(0xFFFFFFFFu);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(peerSurface->getNativeSurface()));

    auto drawOurs = [&] {
        context->lockFocus();
        repaint(view);
        context->unlockFocus();
    };
    // Answers how many drawings Cairo could not replay.
    auto drawPeer = [&] {
        size_t unknown = 0;
        for (const RecordedView& part : recorded) {
            cairo_save(peer);
            if (part.clipped) {
                cairo_rectangle(peer, part.clip.origin.x, part.clip.origin.y, part.clip.size.width, part.clip.size.height);
                cairo_clip(peer);
            }
            cairo_translate(peer, part.x, part.y);
            unknown += replayWithCairo(peer, part.drawings, peerFace, font->getSize(), font->getAscent());
            cairo_restore(peer);
        }
        cairo_surface_flush(cairo_get_target(peer));
        return unknown;
    };

    // The first repaint of each. The peer draws first: whichever side goes
    // first also pays the first calls into Cairo and pixman (symbol
    // binding, their own set-up), which the program pays once at start.
    Clock::time_point start = Clock::now();
    const size_t unknown = drawPeer();
    Clock::time_point between = Clock::now();
    {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        drawOurs();
    }
    Clock::time_point end = Clock::now();
    const double peerFirst = millisecondsBetween(start, between);
    const double oursFirst = millisecondsBetween(between, end);
    if (unknown != 0) {
        cairo_destroy(peer);
        cairo_font_face_destroy(peerFace);
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the window");
        return;
    }

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        start = Clock::now();
        drawOurs();
        between = Clock::now();
        drawPeer();
        end = Clock::now();
        ours.push_back(millisecondsBetween(start, between));
        theirs.push_back(millisecondsBetween(between, end));
    }
    cairo_destroy(peer);
    cairo_font_face_destroy(peerFace);
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_ms"] = oursMedian;
    state.counters["cairo_ms"] = peerMedian;
    state.counters["first_ours_ms"] = oursFirst;
    state.counters["first_cairo_ms"] = peerFirst;
    state.counters["drawings"] = static_cast<double>(drawingCount);
    std::fprintf(stderr,
        "Controls window repaint (median of %zu turns): ours %.3f ms, Cairo %.3f ms, ratio %.2f, %zu drawings; "
        "first repaint: ours %.3f ms, Cairo %.3f ms (font file %s)\n",
        ours.size(), oursMedian, peerMedian, oursMedian / peerMedian, drawingCount, oursFirst, peerFirst,
        font->getFilePath().c_str());
    checkTimeLimit(state, oursMedian / 1000, 0.016);
    checkRatioLimit(state, oursMedian / peerMedian, 2.0);
}
BENCHMARK(BM_ControlsWindowRepaintAgainstCairo)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

// The same repaint with another look as the current one: held to one 60 Hz
// frame. The skin draws most controls as images and the metal look its
// window background, which the recording context does not write down, so
// no Cairo replay stands beside them; the skin's image drawing is held to
// Cairo's unscaled painting in GNBitmapAppearanceBench.
void repaintInLook(benchmark::State& state, GNAppearance* look, const char* name)
{
    GNAppearance* native = GNAppearance::getCurrentAppearance();
    GNAppearance::addAppearance(look);
    GNAppearance::setCurrentAppearance(look);
    GNView* view = loadControlsContent();
    if (!view) {
        GNAppearance::setCurrentAppearance(native);
        failBenchmark(state, "the definition \"Controls\" does not load");
        return;
    }
    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(kWidth, kHeight, false);
    record->surface->fill(0xFFFFFFFFu);
    std::shared_ptr<PlatformSurface> ourSurface = record->surface;
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    auto drawOurs = [&] {
        context->lockFocus();
        repaint(view);
        context->unlockFocus();
    };
    drawOurs();
    std::vector<double> ours;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        Clock::time_point start = Clock::now();
        drawOurs();
        ours.push_back(millisecondsBetween(start, Clock::now()));
    }
    GNAppearance::setCurrentAppearance(native);
    const double oursMedian = medianOf(ours);
    state.counters["ours_ms"] = oursMedian;
    std::fprintf(stderr, "Controls window repaint in %s (median of %zu turns): %.3f ms\n", name, ours.size(),
        oursMedian);
    checkTimeLimit(state, oursMedian / 1000, 0.016);
}

void BM_ControlsWindowRepaintInTheSlateSkin(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNBitmapAppearance> skin = GNBitmapAppearance::allocAndInit();
    skin->loadFromBundle(
        GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_RESOURCES "/Slate.appearance/Info.plist")));
    repaintInLook(state, skin.get(), "the Slate skin");
}
BENCHMARK(BM_ControlsWindowRepaintInTheSlateSkin)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

void BM_ControlsWindowRepaintInTheMetalLook(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNMetalAppearance> metal = GNMetalAppearance::allocAndInit();
    repaintInLook(state, metal.get(), "the metal look");
}
BENCHMARK(BM_ControlsWindowRepaintInTheMetalLook)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace
