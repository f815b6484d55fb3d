// One wheel notch in a clip view of 600 x 400 over a long table-like
// document (rules and a line of text every 20 pixels), in a window of the
// headless display: the copying scroll moves the window's pixels and the
// next paint pass repaints the uncovered strip. Its peer is the same
// notch's scroll without copying (the clip view painting no background of
// its own, so that it marks its whole area): that area painted by the same
// paint pass. Held to:
// - the area the document is asked to repaint per notch at most 1.2x the
//   uncovered strip (600 x 50);
// - copy plus strip at most 0.3x the full repaint, medians of turns timed
//   in alternation.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

// Rows of 20 with a rule and a line of text, columns of 100 with rules;
// adds up the area it is asked to draw.
class TableDocumentView : public GNView {
    GN_DECLARE_CLASS(TableDocumentView)
public:
    void drawRect(GNRect rect) override
    {
        drawnArea += static_cast<double>(rect.size.width) * rect.size.height;
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        context->setColor(GNColor::getColorWithRGB(1, 1, 1));
        context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        context->setColor(GNColor::getColorWithRGB(0.75f, 0.75f, 0.8f));
        float right = rect.origin.x + rect.size.width;
        float bottom = rect.origin.y + rect.size.height;
        for (float x = std::floor(rect.origin.x / 100) * 100; x < right; x += 100)
            context->fillRect(x, rect.origin.y, 1, rect.size.height);
        int32_t first = static_cast<int32_t>(std::floor(rect.origin.y / 20));
        int32_t last = static_cast<int32_t>(std::ceil(bottom / 20));
        context->setFont(GNAppearance::getCurrentAppearance()->getSystemFont());
        for (int32_t row = first; row < last; ++row) {
            context->setColor(GNColor::getColorWithRGB(0.75f, 0.75f, 0.8f));
            context->fillRect(rect.origin.x, static_cast<float>(row * 20), rect.size.width, 1);
            context->setColor(GNColor::getBlackColor());
            for (float x = std::floor(rect.origin.x / 100) * 100; x < right; x += 100) {
                GNString* text = GNString::createWithFormat("Row %d, %d", row + 1, static_cast<int>(x / 100) + 1);
                context->drawStringInRect(text, GNRect { { x + 4, row * 20.0f + 3 }, { 92, 16 } }, 0);
            }
        }
    }
    bool isOpaque() override { return true; }

    double drawnArea = 0;
};

GN_DEFINE_CLASS(TableDocumentView, GNView) { }

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kClipWidth = 600;
constexpr float kClipHeight = 400;
constexpr float kNotch = 50;
constexpr int kTurns = 200;

void BM_WheelNotchCopiesAgainstAFullRepaint(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return;
    }
    GNOwned<GNWindow> window = GNWindow::allocAndInit();
    window->setContentSize(GNSize { kClipWidth + 20, kClipHeight + 20 });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNRootView* root = window->getRootView();
    GNClipView* clip = GNClipView::create();
    clip->setEnclosingFrame(GNRect { { 10, 10 }, { kClipWidth, kClipHeight } });
    root->addSubview(clip);
    TableDocumentView* document = TableDocumentView::create();
    document->setFrame(0, 0, 800, 40000);
    clip->setDocumentView(document);
    window->makeKeyAndOrderFront();
    root->displayRect(root->getBounds());
    if (!clip->canScrollByCopying()) {
        failBenchmark(state, "the clip view paints no opaque background");
        return;
    }

    // Down a notch, or up at the end, as the wheel does.
    float direction = -5;
    auto notch = [&] {
        if (clip->getScrollPosition().y + kClipHeight + kNotch > 40000)
            direction = 5;
        else if (clip->getScrollPosition().y < kNotch)
            direction = -5;
        clip->handleEvent(GNEvent::createWheelEvent(20, 20, static_cast<int32_t>(direction), 0, 0));
    };
    std::vector<double> copying;
    std::vector<double> repainting;
    double copiedArea = 0;
    int copiedNotches = 0;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        document->drawnArea = 0;
        Clock::time_point start = Clock::now();
        notch();
        root->displayIfNeeded();
        copying.push_back(millisecondsSince(start));
        copiedArea += document->drawnArea;
        ++copiedNotches;

        // The peer: the same notch's scroll, then the clip view's whole
        // area painted by the same pass.
        start = Clock::now();
        clip->setDrawsBackground(false);
        notch();
        clip->setDrawsBackground(true);
        root->displayIfNeeded();
        repainting.push_back(millisecondsSince(start));
    }
    const double stripArea = kClipWidth * kNotch;
    const double areaRatio = copiedArea / copiedNotches / stripArea;
    const double oursMedian = medianOf(copying);
    const double peerMedian = medianOf(repainting);
    state.counters["copy_ms"] = oursMedian;
    state.counters["full_ms"] = peerMedian;
    state.counters["area_ratio"] = areaRatio;
    std::fprintf(stderr,
        "Wheel notch in a clip view of %.0f x %.0f (median of %zu turns): copy and strip %.3f ms, full repaint "
        "%.3f ms, ratio %.2f; repainted %.2fx the uncovered strip\n",
        static_cast<double>(kClipWidth), static_cast<double>(kClipHeight), copying.size(), oursMedian, peerMedian,
        oursMedian / peerMedian, areaRatio);
    checkRatioLimit(state, areaRatio, 1.2);
    checkRatioLimit(state, oursMedian / peerMedian, 0.3);
}
BENCHMARK(BM_WheelNotchCopiesAgainstAFullRepaint)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace
