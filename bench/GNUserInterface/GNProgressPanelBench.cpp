// A long operation that reports its progress on every item: 100,000 items,
// each the level in decibels of a frame of 512 samples (as an analysis
// pass measures its frames), with the shared progress panel shown and
// setProgress called after each item, next to the same loop without the
// panel. Moves of the bar of 0.005 or less are not drawn, but every call
// drains the message queue, so the loop with the panel may take at most
// twice as long.
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr int kFrameLength = 512;
constexpr double kLimit = 2.0;

// The frames of the operation: a sine of changing level, one frame per item
// taken round a buffer of 64 frames.
struct Frames {
    Frames()
        : samples(static_cast<size_t>(kFrameLength) * 64)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * (0.1 + 0.8 * (i % 997) / 997.0));
    }
    const float* frame(int item) const { return samples.data() + static_cast<size_t>(item % 64) * kFrameLength; }
    std::vector<float> samples;
};

float levelInDecibels(const float* frame)
{
    float sum = 0;
    for (int i = 0; i < kFrameLength; ++i)
        sum += frame[i] * frame[i];
    return 10.0f * std::log10(sum / kFrameLength + 1e-12f);
}

void BM_GNProgressPanelReportsEveryItemOfALongLoop(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    GNApplication* application = GNApplication::allocAndInit().detach();
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    Frames frames;
    float total = 0;
    const auto withPanel = [&] {
        panel->beginProgress();
        for (int item = 0; item < kItems; ++item) {
            total += levelInDecibels(frames.frame(item));
            panel->setProgress(static_cast<float>(item + 1) / kItems);
        }
        panel->close();
        benchmark::DoNotOptimize(total);
    };
    const auto withoutPanel = [&] {
        for (int item = 0; item < kItems; ++item)
            total += levelInDecibels(frames.frame(item));
        benchmark::DoNotOptimize(total);
    };
    compareCallsInTurns(state, withPanel, withoutPanel, 1, kLimit);
    benchmark::DoNotOptimize(total);
    GNProgressPanel::discardSharedProgressPanel();
    application->release();
}

BENCHMARK(BM_GNProgressPanelReportsEveryItemOfALongLoop)->Unit(benchmark::kMillisecond)->Iterations(31);

} // namespace
