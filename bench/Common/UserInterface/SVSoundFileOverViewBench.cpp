// The sound-file overview's waveform image of a 10-second mono file at 50
// pixels per second (500 x 64 pixels), rendered anew in each turn, next to a
// plain loop doing the same work on the same data: it opens the same file,
// reads the same blocks of samples per pixel column, takes the same positive
// peaks and strokes the same one-pixel lines with Cairo onto an image surface
// of the same size. Timed in turns so that both see the same load; "ratio"
// is our shortest time over the loop's, at most 1.5, and our shortest time
// stays within 30 ms.
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/SwellingToneFile.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100.0;
constexpr double kSeconds = 10.0;
constexpr float kPixelsPerSecond = 50.0f;
constexpr float kHeight = 64.0f;
constexpr double kRatioLimit = 1.5;
constexpr double kTimeLimitSeconds = 0.030;

// A 10-second tone whose loudness swells and falls twice a second, written
// once per run and removed at exit.
const std::string& benchFile()
{
    static std::string path;
    if (path.empty()) {
        path = writeSwellingToneFile("sv-overview-bench", kSeconds, kRate, GNAudioSampleFormatInt16);
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

// The peer: the same peaks of the same samples as one-pixel lines in the
// overview's grey, straight onto a Cairo image surface.
int64_t drawPeaksWithCairo(GNFilePath* path)
{
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(path);
    if (!file)
        return -1;
    const auto width = static_cast<int32_t>(std::floor(file->getDuration() * kPixelsPerSecond + 1e-4));
    const auto height = static_cast<int32_t>(kHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    const double y0 = height * 0.5;
    const auto samplesPerPixel = static_cast<int32_t>(file->getSampleRate() / kPixelsPerSecond);
    std::vector<float> samples(static_cast<size_t>(samplesPerPixel));
    int64_t lines = 0;
    for (int32_t x = 0; x < width; ++x) {
        const auto first = static_cast<int64_t>(x / static_cast<double>(kPixelsPerSecond) * file->getSampleRate());
        file->getSamplesOfChannel(samples.data(), 0, first, samplesPerPixel);
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, sample);
        const double h = std::trunc(peak * y0);
        if (h <= 0)
            continue;
        cairo_move_to(cr, x + 0.5, y0 - h + 0.5);
        cairo_line_to(cr, x + 0.5, y0 + h + 0.5);
        cairo_stroke(cr);
        ++lines;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    return lines;
}

void renderOverviewInTurnsWithCairo(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(benchFile().c_str()));
    SVSoundFileOverView* view = SVSoundFileOverView::create();
    view->setFilePath(path);
    view->setDisplayMode(0);
    view->setLoadsImagesAsynchronously(false);
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        SVSoundFileOverView::clearImageCache();
        const auto start = Clock::now();
        GNImage* image = view->getImage(kHeight, kPixelsPerSecond);
        benchmark::DoNotOptimize(image);
        const auto middle = Clock::now();
        const int64_t lines = drawPeaksWithCairo(path);
        const auto end = Clock::now();
        if (!image || image->getSize().width != kSeconds * kPixelsPerSecond || lines <= 0) {
            failBenchmark(state, "the overview or its peer drew no image of the file");
            return;
        }
        ours.push_back(std::chrono::duration<double>(middle - start).count());
        theirs.push_back(std::chrono::duration<double>(end - middle).count());
    }
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_ms"] = oursBest * 1e3;
    state.counters["cairo_ms"] = theirsBest * 1e3;
    state.SetLabel("10 s mono at 50 pixels per second, 500 x 64");
    checkTimeLimit(state, oursBest, kTimeLimitSeconds);
    checkRatioLimit(state, oursBest / theirsBest, kRatioLimit);
}

} // namespace

BENCHMARK(renderOverviewInTurnsWithCairo)->Iterations(40)->Unit(benchmark::kMillisecond);
