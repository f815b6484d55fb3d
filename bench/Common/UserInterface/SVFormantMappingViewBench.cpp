// One drag step in the "Formant Mapping" window, wide (1200 x 600, both
// plots): the joint at 2500 Hz moved with Alt (the later points follow, the
// joints smoothed), the 512-bin table computed anew and the view repainted,
// next to a peer doing the same evaluations of the same curve through
// RKBezierCurve::getYForX (the table's 508 bins and the plot's columns) and
// Cairo replaying the drawings of our repaint. Timed in turns; our shortest
// time stays within 16 ms and at most 1.5 times the peer's.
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

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

    std::vector<double> ours, theirs;
    float step = 1;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        // Up and down by turns, so that the curve stays where it was.
        step = -step;
        const auto start = Clock::now();
        {
            FocusedSurface surface(kWidth, kHeight);
            view->mouseDown(joint.x, joint.y, kAlt, 1);
            view->mouseDragged(joint.x, joint.y + step, joint.x, joint.y, kAlt);
            view->drawRect(bounds);
            benchmark::DoNotOptimize(surface.surface->getPixel(kWidth / 2, kHeight / 2));
        }
        const auto middle = Clock::now();
        RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
        recorder->lockFocus();
        view->drawRect(bounds);
        recorder->unlockFocus();
        const auto peerStart = Clock::now();
        benchmark::DoNotOptimize(evaluateCurve(view->getCurve(), view.get(), controller->getBinWidth()));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        replayWithCairo(cr, recorder->drawings);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        const auto end = Clock::now();
        if (view->getHitSegment() != first) {
            failBenchmark(state, "the drag did not grab the joint");
            return;
        }
        ours.push_back(std::chrono::duration<double>(middle - start).count());
        theirs.push_back(std::chrono::duration<double>(end - peerStart).count());
    }
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_ms"] = oursBest * 1e3;
    state.counters["peer_ms"] = theirsBest * 1e3;
    state.SetLabel("Alt drag of a joint, 1200 x 600");
    // Also when a limit fails, which hides the counters.
    std::fprintf(stderr, "formant drag step: ours %.3f ms, peer %.3f ms\n", oursBest * 1e3, theirsBest * 1e3);
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
    view->setController(nullptr);
}

} // namespace

BENCHMARK(dragStepInTurnsWithCairo)->Iterations(30)->Unit(benchmark::kMillisecond);
