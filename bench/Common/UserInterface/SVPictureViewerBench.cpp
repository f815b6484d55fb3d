// A step of the slide show through 1920 x 1080 PNG pictures, as the Right
// key does: the next picture goes into the image view and the window is
// repainted. The peer does the same with the standard libraries: it decodes
// the picture's file with gdk-pixbuf and paints it with Cairo, scaled to a
// surface of the window's size. Timed in turns over the same pictures; the
// shortest step stays within 50 ms and at most 1.3 times the peer's.
#include "Common/UserInterface/SVPictureViewer.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This is the number of files written, the count the viewer must report and, less one, the last
// index, where the walk turns back. The colour stops in writePictures also lean on it: 0.8 - 0.1 *
// i falls below zero from i = 9.
constexpr int kPictures = 6;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kRatioLimit = 1.3;
constexpr double kTimeLimitSeconds = 0.050;

// Pictures of gradients and shapes, each of its own colours, as slides are.
std::vector<std::string> writePictures(const fs::path& folder)
{
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
        // With i = 5, the last picture, this stop is (0.5, 0.3, 0.3) and the next one (0.9, 0.7,
        // 0.1), so every component stays between 0 and 1.
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1 * i, 0.3, 0.8 - 0.1 * i);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.2 + 0.1 * i, 0.1);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
        for (int k = 0; k < 40; ++k) {
            cairo_set_source_rgba(cr, (k % 3) / 2.0, (k % 5) / 4.0, (k % 7) / 6.0, 0.6);
            // The remainders keep each centre on the picture, while the circle may run over its
            // edge. For k = 39 and i = 5 the centre is (98, 1072) and the radius 147.
            cairo_arc(cr, (k * 97 + i * 31) % kWidth, (k * 53 + i * 17) % kHeight, 30 + k * 3, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        char name[32];
        // The zero-padded number makes the order by name, 01.png to 06.png, the same as the order
        // in the returned vector, which the peer reads by the viewer's index.
        std::snprintf(name, sizeof name, "%02d.png", i + 1);
        const std::string path = (folder / name).string();
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        paths.push_back(path);
    }
    return paths;
}

// The peer's step: decode the file, paint it scaled to the surface.
void paintWithPixbufAndCairo(cairo_t* cr, const std::string& path, int width, int height)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // A file that cannot be decoded leaves the surface as it was.
    if (!pixbuf)
        return;
    cairo_save(cr);
    // The smaller of the two ratios fits the whole picture in. For a 960 x 600 surface they are
    // 0.5 and about 0.556, so the picture becomes 960 x 540 and the lowest 60 rows stay white.
    const double scale = std::min(static_cast<double>(width) / gdk_pixbuf_get_width(pixbuf),
        static_cast<double>(height) / gdk_pixbuf_get_height(pixbuf));
    // The surface is reused from step to step, so the white also covers what the last picture left
    // outside the new one.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    // Without this the scale would multiply up over the steps, as they share one context.
    cairo_restore(cr);
    g_object_unref(pixbuf);
}

void stepSlidesInTurnsWithPixbufAndCairo(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return;
    }
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Detached from its owner, the application has to be released by hand on every way out from
    // here.
    GNApplication* application = GNApplication::allocAndInit().detach();
    // Being static, the folder outlasts this call and is used again if the benchmark runs once
    // more; the pictures are then written over under the same names.
    static TemporaryFolder folder("sv-picture-viewer-bench");
    const std::vector<std::string> paths = writePictures(folder.path());
    GNOwned<SVPictureViewer> viewer = SVPictureViewer::allocAndInit();
    viewer->createWindow();
    viewer->setPath(GNFilePath::createWithPosixPath(GNString::createWithCString(folder.path().c_str())));
    GNWindow* window = viewer->getWindow();
    // The count must match exactly, because the viewer's index is used below to pick from paths.
    if (!window || !viewer->getImages() || viewer->getImages()->getCount() != kPictures) {
        failBenchmark(state, "the slide show does not hold the pictures");
        application->release();
        return;
    }
    window->makeKeyAndOrderFront();
    GNRootView* root = window->getRootView();
    const GNRect bounds = root->getBounds();
    const int width = static_cast<int>(bounds.size.width);
    const int height = static_cast<int>(bounds.size.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        double oursBest = 1e9;
        double theirsBest = 1e9;
        for (int step = 0; step < kPictures; ++step) {
            // At the last picture the show goes back to index 0 before the clock starts, so the
            // rewinding is not timed. From index 0, the six steps show 1, 2, 3, 4, 5 and then 1
            // again.
            if (viewer->getCurrentIndex() == kPictures - 1)
                while (viewer->getCurrentIndex() > 0)
                    viewer->showPreviousImage();
            // Taken before the step, so that the peer decodes the same picture the viewer moves
            // to.
            const int next = viewer->getCurrentIndex() + 1;
            const auto start = Clock::now();
            viewer->showNextImage();
            root->displayRect(bounds);
            // One reading ends our time and starts the peer's.
            const auto middle = Clock::now();
            paintWithPixbufAndCairo(cr, paths[static_cast<size_t>(next)], width, height);
            // Drawing still pending is finished within the peer's time.
            cairo_surface_flush(surface);
            const auto end = Clock::now();
            oursBest = std::min(oursBest, std::chrono::duration<double>(middle - start).count());
            theirsBest = std::min(theirsBest, std::chrono::duration<double>(end - middle).count());
        }
        ours.push_back(oursBest);
        theirs.push_back(theirsBest);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    viewer->close();
    // The shortest of all the steps is the one least disturbed by other work on the machine. Ours
    // and the peer's are picked separately, so they may come from different pictures.
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_ms"] = oursBest * 1e3;
    state.counters["peer_ms"] = theirsBest * 1e3;
    state.SetLabel("1920 x 1080 PNG pictures into a " + std::to_string(width) + " x " + std::to_string(height)
        + " window");
    // Printed ahead of the checks, so the figures are there whichever limit fails.
    std::fprintf(stderr, "slide step %.2f ms, peer %.2f ms, ratio %.2f\n", oursBest * 1e3, theirsBest * 1e3,
        oursBest / theirsBest);
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
    application->release();
}

} // namespace

// The fixed count gives 5 x 6 = 30 timed steps for each side. The benchmark's own time per
// iteration also holds the peer's work and the rewinding, so the counters carry the figures to
// compare.
BENCHMARK(stepSlidesInTurnsWithPixbufAndCairo)->Iterations(5)->Unit(benchmark::kMillisecond);
