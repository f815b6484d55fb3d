// One idle pass of the application with 50 open windows and nothing to
// paint (the message loop runs one each time its queue empties), next to
// GLib's main loop doing the same round: one iteration that asks 50 sources,
// one per window, whether their window has anything to paint, and finds
// nothing. The pass must stay under 100 microseconds.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "bench/support/BenchLimits.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <ctime>
#include <vector>

namespace {

constexpr int kWindows = 50;
constexpr double kLimitSeconds = 100e-6;

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// 50 shown top-level windows with a few views each, painted once, so that
// nothing is left to paint.
struct OpenWindows {
    OpenWindows()
    {
        GNThread::getCurrentThread()->setMainThread(true);
        display = PlatformDisplay::useBackend("headless");
        application = GNApplication::allocAndInit().detach();
        for (int i = 0; i < kWindows; ++i) {
            GNWindow* window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
            window->setContentFrame(10 + (i % 10) * 60, 10 + (i / 10) * 60, 200, 120);
            for (int v = 0; v < 4; ++v) {
                GNView* view = GNView::create();
                view->setFrame(static_cast<float>(v * 40), 10, 30, 30);
                window->addView(view);
            }
            window->makeKeyAndOrderFront();
            window->retain();
            windows.push_back(window);
        }
        PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
        PlatformMessage message;
        while (queue->peek(&message, true))
            GNApplication::dispatchMessage(message);
        // The first passes make what later passes reuse.
        for (int pass = 0; pass < 10; ++pass)
            application->runIdlePass();
    }
    ~OpenWindows()
    {
        for (GNWindow* window : windows) {
            window->orderOut();
            window->release();
        }
        // The closing windows' notifications are delivered while a pool is in place.
        application->runIdlePass();
        application->release();
    }

    PlatformDisplay* display = nullptr;
    GNApplication* application = nullptr;
    std::vector<GNWindow*> windows;
};

void BM_GNApplicationIdlePassWith50Windows(benchmark::State& state)
{
    OpenWindows open;
    int64_t passes = 0;
    // The thread's own processor time: other programs on a busy machine do
    // not count against the pass.
    double start = threadSeconds();
    for (auto _ : state) {
        open.application->runIdlePass();
        ++passes;
    }
    double elapsed = threadSeconds() - start;
    // Nothing was left to paint.
    if (open.display->findWindowToPaint() != 0)
        state.SkipWithError("a window asks to be painted");
    checkTimeLimit(state, elapsed / static_cast<double>(passes), kLimitSeconds);
}
BENCHMARK(BM_GNApplicationIdlePassWith50Windows);

// A GLib source per window: its check asks whether the window has anything
// to paint, as the idle pass's update does.
struct WindowSource {
    GSource source;
    const bool* needsPainting;
};

gboolean prepareWindow(GSource*, gint* timeout)
{
    *timeout = -1;
    return FALSE;
}

gboolean checkWindow(GSource* source)
{
    return *reinterpret_cast<WindowSource*>(source)->needsPainting;
}

gboolean dispatchWindow(GSource*, GSourceFunc, gpointer)
{
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gWindowSourceFunctions = { prepareWindow, checkWindow, dispatchWindow, nullptr, nullptr, nullptr };

void BM_GLibMainLoopIterationWith50Sources(benchmark::State& state)
{
    GMainContext* context = g_main_context_new();
    std::vector<char> needs(kWindows, 0);
    std::vector<GSource*> sources;
    for (int i = 0; i < kWindows; ++i) {
        GSource* source = g_source_new(&gWindowSourceFunctions, sizeof(WindowSource));
        reinterpret_cast<WindowSource*>(source)->needsPainting = reinterpret_cast<const bool*>(&needs[static_cast<size_t>(i)]);
        g_source_attach(source, context);
        sources.push_back(source);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(g_main_context_iteration(context, FALSE));
    for (GSource* source : sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_context_unref(context);
}
BENCHMARK(BM_GLibMainLoopIterationWith50Sources);

} // namespace
