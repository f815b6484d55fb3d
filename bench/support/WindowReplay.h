#pragma once

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/InTurns.h"
#include "bench/support/PendingMessages.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the benchmarks of a shown page stand on: the headless display, the
// tests' preferences, the views' font with a Cairo face of its file for the
// peer, and an application with its 800 x 600 frame. `ready` is false, the
// benchmark failed with the reason, when any of them cannot be had.
struct HeadlessPageStage {
    explicit HeadlessPageStage(benchmark::State& state)
    {
        GNThread::getCurrentThread()->setMainThread(true);
        if (!PlatformDisplay::useBackend("headless")) {
            failBenchmark(state, "the headless display does not start");
            return;
        }
        preferences = useTestPreferences();
        if (!preferences) {
            failBenchmark(state, "the preferences cannot be made");
            return;
        }
        font = userFontAndItsCairoFace(state, &peerFace);
        if (!font)
            return;
        pool = GNAutoreleasePool::allocAndInit();
        application = GNApplication::allocAndInit();
        GNApplicationInitialize(application, 1);
        application->createFrameWindow(0, 0, 800, 600, 1);
        ready = true;
    }
    ~HeadlessPageStage()
    {
        if (peerFace)
            cairo_font_face_destroy(peerFace);
    }
    HeadlessPageStage(const HeadlessPageStage&) = delete;
    HeadlessPageStage& operator=(const HeadlessPageStage&) = delete;

    bool ready = false;
    GNPreferences* preferences = nullptr;
    PlatformFont* font = nullptr;
    cairo_font_face_t* peerFace = nullptr;
    GNOwned<GNAutoreleasePool> pool;
    GNOwned<GNApplication> application;
};

// The peer of a shown window's repaint: what the window (or one view of it
// with its subviews) draws, written down once by the tests' recording
// graphics context, replayed by Cairo onto a white surface of its size, the
// text in the views' font file at the same size.
class CairoWindowPeer {
public:
    CairoWindowPeer(GNView* root, cairo_font_face_t* face, PlatformFont* font)
        : _face(face)
        , _font(font)
    {
        const GNRect bounds = root->getBounds();
        RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
        recorder->lockFocus();
        root->drawRect(bounds);
        root->drawSubviewsInRect(bounds);
        recorder->unlockFocus();
        _drawings = recorder->drawings;
        _surface = PlatformSurface::create(static_cast<int32_t>(bounds.size.width),
            static_cast<int32_t>(bounds.size.height), false);
        _cairo = cairo_create(static_cast<cairo_surface_t*>(_surface->getNativeSurface()));
    }
    ~CairoWindowPeer() { cairo_destroy(_cairo); }
    CairoWindowPeer(const CairoWindowPeer&) = delete;
    CairoWindowPeer& operator=(const CairoWindowPeer&) = delete;

    void paint()
    {
        cairo_save(_cairo);
        cairo_set_source_rgb(_cairo, 1, 1, 1);
        cairo_paint(_cairo);
        _unknown += replayWithCairo(_cairo, _drawings, _face, _font->getSize(), _font->getAscent());
        cairo_restore(_cairo);
        cairo_surface_flush(cairo_get_target(_cairo));
    }
    // The replay as a new window's first paint: onto a surface of its own,
    // made for the paint, as the window's is.
    void paintOnNewSurface()
    {
        std::shared_ptr<PlatformSurface> surface
            = PlatformSurface::create(_surface->getWidth(), _surface->getHeight(), false);
        cairo_t* cairo = cairo_create(static_cast<cairo_surface_t*>(surface->getNativeSurface()));
        cairo_set_source_rgb(cairo, 1, 1, 1);
        cairo_paint(cairo);
        _unknown += replayWithCairo(cairo, _drawings, _face, _font->getSize(), _font->getAscent());
        cairo_surface_flush(cairo_get_target(cairo));
        cairo_destroy(cairo);
    }
    // Whether every drawing was replayed so far: a peer that skips drawings
    // does less work than the code it is timed against.
    bool replaysEverything() const { return _unknown == 0 && !_drawings.empty(); }
    size_t getDrawingCount() const { return _drawings.size(); }

private:
    cairo_font_face_t* _face;
    PlatformFont* _font;
    std::vector<RecordingGraphicsContext::Drawing> _drawings;
    std::shared_ptr<PlatformSurface> _surface;
    cairo_t* _cairo = nullptr;
    size_t _unknown = 0;
};

// Ours against the peer in turns on the processor clock (`calls` a turn),
// the median ratio held to `ratioLimit` and ours to one 60 Hz frame (16 ms);
// the figures go into the counters and, with `what`, to the error stream.
inline void compareWithWindowPeer(benchmark::State& state, const std::function<void()>& ours,
    const std::function<void()>& peer, int calls, double ratioLimit, const std::string& what, size_t drawings)
{
    compareCallsInTurns(state, ours, peer, calls, ratioLimit, TurnClock::Processor);
    const double oursNanoseconds = state.counters["ours_ns_per_buffer"];
    const double oursWallNanoseconds = state.counters["ours_wall_ns_per_buffer"];
    const double peerNanoseconds = state.counters["peer_ns_per_buffer"];
    state.counters["ours_ms"] = oursNanoseconds / 1e6;
    state.counters["peer_ms"] = peerNanoseconds / 1e6;
    state.counters["drawings"] = static_cast<double>(drawings);
    std::fprintf(stderr, "%s (processor time): ours %.3f ms (wall %.3f ms), peer %.3f ms, %zu drawings\n",
        what.c_str(), oursNanoseconds / 1e6, oursWallNanoseconds / 1e6, peerNanoseconds / 1e6, drawings);
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
}

// A window's opening or first paint, `ours` (the milliseconds of one, a new
// window each turn; it clears `opened` and answers anything when the window
// does not open, which ends the turns), against the replay's paint onto a
// new surface in turns on the calling thread's processor clock (both run on
// it alone; see threadProcessorMilliseconds): the median of the turns' ratios held to
// `ratioLimit` under `ratioName` with `message`, ours to `timeLimitSeconds`;
// the figures in the counters and, with `what`, on the error stream.
inline void compareWindowWithReplayInTurns(benchmark::State& state, const std::function<double()>& ours,
    CairoWindowPeer& replay, const bool& opened, double ratioLimit, double timeLimitSeconds, const char* what,
    const char* ratioName, const char* message)
{
    // Our window's first paint makes its surface: so does the peer's.
    const auto peer = [&] {
        const double start = threadProcessorMilliseconds();
        replay.paintOnNewSurface();
        return threadProcessorMilliseconds() - start;
    };
    peer();
    if (!replay.replaysEverything()) {
        failBenchmark(state, "the Cairo peer cannot replay every drawing of the window");
        return;
    }
    AlternatingTurns inTurns(ours, peer);
    const TurnRatios& turns = inTurns.run(state);
    while (opened && turns.count() < kMinimumTurns)
        inTurns.takeTurn();
    if (!opened)
        return;
    state.counters["ours_ms"] = turns.oursMedian();
    state.counters["peer_ms"] = turns.peerMedian();
    state.counters["drawings"] = static_cast<double>(replay.getDrawingCount());
    std::fprintf(stderr,
        "%s (the thread's processor time): ours %.3f ms, peer %.3f ms, ratio %.2f (limit %.1f, %.0f ms), %zu drawings\n",
        what, turns.oursMedian(), turns.peerMedian(), turns.medianRatio(), ratioLimit, timeLimitSeconds * 1e3,
        replay.getDrawingCount());
    reportTurnRatios(state, ratioName, turns, ratioLimit, message);
    if (!anyRatioLimitExceeded())
        checkTimeLimit(state, turns.oursMedian() / 1e3, timeLimitSeconds);
}
