// One drag step in the "Formant Mapping" window, wide (1200 x 600, both
// plots): the joint at 2500 Hz moved with Alt (the later points follow, the
// joints smoothed), the 512-bin table computed anew and the view repainted,
// next to a peer doing the same evaluations of the same curve through
// RKBezierCurve::getYForX (the table's 508 bins and the plot's columns) and
// Cairo replaying the drawings of our repaint. Timed in turns on the
// processor clock: the median of our times stays within 16 ms, the median
// of the turns' ratios within 1.5.
#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"
#include "Common/UserInterface/SVFormantMappingController.h"
#include "Common/UserInterface/SVFormantMappingView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/FocusedSurface.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kWidth = 1200;
constexpr int32_t kHeight = 600;
constexpr int32_t kAlt = 8;
constexpr double kRatioLimit = 1.5;
constexpr double kTimeLimitSeconds = 0.016;

// The peer's evaluations: every bin's pitch and every plot column's pitch
// through the curve.
double evaluateCurve(RKBezierCurve* curve, SVFormantMappingView* view, float binWidth)
{
    double sum = 0;
    for (int32_t i = 4; i < SVFormantMappingController::kMappingCount; ++i)
        sum += curve->getYForX(SVFormantMappingView::centsOfFrequency(binWidth * i), 0.01);
    for (int32_t n = 1; n < 530; ++n) {
        double x = 0, y = 0;
        view->centsOfPlotPoint(50.0f + n, 550, &x, &y);
        sum += curve->getYForX(x, 1);
    }
    return sum;
}

void dragStepInTurnsWithCairo(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<SVFormantMappingController> controller = SVFormantMappingController::allocAndInit();
    GNOwned<SVFormantMappingView> view = SVFormantMappingView::allocAndInit();
    view->setController(controller.get());
    view->setFrame(0, 0, kWidth, kHeight);
    const GNRect bounds { { 0, 0 }, { kWidth, kHeight } };
    RKBezierSegment* first = view->getCurve()->getSegmentAtIndex(0);
    const GNPoint joint = view->plotPointOfCents(first->getEndPoint().x, first->getEndPoint().y);

    float step = 1;
    bool grabbed = true;
    const auto ours = [&] {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        // Up and down by turns, so that the curve stays where it was.
        step = -step;
        FocusedSurface surface(kWidth, kHeight);
        view->mouseDown(joint.x, joint.y, kAlt, 1);
        view->mouseDragged(joint.x, joint.y + step, joint.x, joint.y, kAlt);
        view->drawRect(bounds);
        benchmark::DoNotOptimize(surface.surface->getPixel(kWidth / 2, kHeight / 2));
        grabbed = grabbed && view->getHitSegment() == first;
    };
    // What a repaint after a step draws, for the peer to replay.
    ours();
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(bounds);
    recorder->unlockFocus();
    const auto peer = [&] {
        benchmark::DoNotOptimize(evaluateCurve(view->getCurve(), view.get(), controller->getBinWidth()));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        replayWithCairo(cr, recorder->drawings);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    };
    compareCallsInTurns(state, ours, peer, 1, kRatioLimit, TurnClock::Processor);
    const double oursMilliseconds = state.counters["ours_ns_per_buffer"] / 1e6;
    const double peerMilliseconds = state.counters["peer_ns_per_buffer"] / 1e6;
    state.counters["ours_ms"] = oursMilliseconds;
    state.counters["peer_ms"] = peerMilliseconds;
    state.SetLabel("Alt drag of a joint, 1200 x 600");
    // Also when a limit fails, which hides the counters.
    std::fprintf(stderr, "formant drag step (processor time, medians): ours %.3f ms, peer %.3f ms\n",
        oursMilliseconds, peerMilliseconds);
    if (!grabbed)
        failBenchmark(state, "the drag did not grab the joint");
    else if (!state.error_occurred())
        checkTimeLimit(state, oursMilliseconds / 1e3, kTimeLimitSeconds);
    view->setController(nullptr);
}

} // namespace

BENCHMARK(dragStepInTurnsWithCairo)->Iterations(31)->Unit(benchmark::kMillisecond);
