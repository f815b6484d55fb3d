#pragma once

// For the benchmarks that time a view's repaint against Cairo replaying the
// very drawing the view made: the view draws once onto a Cairo recording
// surface (every fill, stroke, clip and tile written down with its path,
// colour and transform) and the peer replays that recording onto an image
// surface of the same size. Include it in one source file of a program only:
// it replaces Cairo's image-surface factory for that program.

#include "Common/Model/RKRepresentationTypes.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"
#include "GNUserInterface/GNView.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/Timing.h"
#include "tests/support/TestPreferences.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// While set, the next image surface made is a recording surface of the same
// size instead: the target a view draws onto once, to write its drawing
// down.
inline bool gRecordNextSurface = false;

extern "C" cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height)
{
    using Create = cairo_surface_t* (*)(cairo_format_t, int, int);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cairo_image_surface_create"));
    if (gRecordNextSurface) {
        gRecordNextSurface = false;
        const cairo_rectangle_t extents { 0, 0, double(width), double(height) };
        return cairo_recording_surface_create(
            format == CAIRO_FORMAT_RGB24 ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA, &extents);
    }
    return next(format, width, height);
}

// A context drawing onto a surface of its own of the view's size; a
// recording one writes the drawing down.
struct RecordableSurface {
    RecordableSurface(bool recording, int32_t width, int32_t height)
    {
        auto* record = new GNGraphicsContextPrivate;
        gRecordNextSurface = recording;
        record->surface = PlatformSurface::create(width, height, false);
        gRecordNextSurface = false;
        surface = record->surface;
        context = GNGraphicsContext::createWithPrivate(record);
    }
    std::shared_ptr<PlatformSurface> surface;
    GNRef<GNGraphicsContext> context;
};

// The headless display, an application and the representation types, for
// the benchmark's lifetime; false, with the benchmark failed, without them.
struct HeadlessViews {
    explicit HeadlessViews(benchmark::State& state)
    {
        GNThread::getCurrentThread()->setMainThread(true);
        if (!PlatformDisplay::useBackend("headless")) {
            failBenchmark(state, "no headless display");
            return;
        }
        application = GNApplication::allocAndInit();
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        ready = true;
    }
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNApplication> application;
    bool ready = false;
};

// The view's visible area drawn onto the context, its top-left corner at
// the context's origin, in an autorelease pool of its own.
inline void repaintVisibleArea(GNView* view, GNGraphicsContext* context)
{
    GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
    const GNRect visible = view->getVisibleRect();
    context->lockFocus();
    context->saveGraphicsState();
    context->translateBy(-visible.origin.x, -visible.origin.y);
    view->drawRect(visible);
    context->restoreGraphicsState();
    context->unlockFocus();
}

// The source surface painted over the whole of the context's target: a
// recording surface is replayed, drawing by drawing.
inline void paintSurfaceOnto(cairo_t* cr, cairo_surface_t* source)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

// The pixels of two opaque surfaces that differ by more than a step in any
// channel.
inline int64_t differingPixels(PlatformSurface& a, cairo_surface_t* b)
{
    cairo_surface_flush(b);
    const unsigned char* data = cairo_image_surface_get_data(b);
    const int stride = cairo_image_surface_get_stride(b);
    std::vector<uint32_t> row(static_cast<size_t>(a.getWidth()));
    int64_t differing = 0;
    for (int32_t y = 0; y < a.getHeight(); ++y) {
        a.getPixelRow(y, row.data());
        const auto* other = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < a.getWidth(); ++x)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((row[size_t(x)] >> shift) & 0xFF) - int((other[x] >> shift) & 0xFF)) > 1) {
                    ++differing;
                    break;
                }
    }
    return differing;
}

// A drawing of width x height (made by `draw` onto the focused context,
// its top-left corner at the origin) timed against Cairo replaying its
// recording, in turns on the processor clock, held to the ratio and to
// 16 ms. The two pictures must agree, and the replay must take longer than
// copying the finished picture, so that a replay reduced to a copy is
// caught. Answers our median drawing in nanoseconds.
inline double compareDrawingWithReplay(benchmark::State& state, int32_t width, int32_t height,
    const std::function<void()>& draw, double ratioLimit, const char* what)
{
    double oursNanoseconds = 0;
    const auto repaint = [&](GNGraphicsContext* context) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        context->lockFocus();
        context->saveGraphicsState();
        draw();
        context->restoreGraphicsState();
        context->unlockFocus();
    };
    RecordableSurface ours(false, width, height);
    RecordableSurface recording(true, width, height);
    ours.surface->fill(0xFFFFFFFFu);
    repaint(recording.context);
    repaint(ours.context);
    auto* recorded = static_cast<cairo_surface_t*>(recording.surface->getNativeSurface());
    cairo_surface_t* peerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* peer = cairo_create(peerSurface);
    const auto replay = [&] { paintSurfaceOnto(peer, recorded); };
    // Copying the finished picture: what a replay reduced to a copy costs.
    cairo_surface_t* copySurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* copy = cairo_create(copySurface);
    const auto copyPicture = [&] { paintSurfaceOnto(copy, peerSurface); };
    replay();
    double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    cairo_recording_surface_ink_extents(recorded, &inkX, &inkY, &inkWidth, &inkHeight);
    const int64_t differing = differingPixels(*ours.surface, peerSurface);
    state.counters["differing_pixels"] = static_cast<double>(differing);

    if (inkWidth < width || inkHeight < height) {
        failBenchmark(state, "the recording of the drawing does not cover its area");
    } else if (differing > int64_t(width) * height / 100) {
        failBenchmark(state, "Cairo's replay of the paths does not draw the same picture");
    } else {
        compareCallsInTurns(state, [&] { repaint(ours.context); }, replay, 1, ratioLimit, TurnClock::Processor);
        // The frame is held on the processor clock too: the time slices other
        // programs take are not the repaint's; the wall clock is reported.
        const double oursWallNanoseconds = state.counters["ours_wall_ns_per_buffer"];
        oursNanoseconds = state.counters["ours_ns_per_buffer"];
        const double peerNanoseconds = state.counters["peer_ns_per_buffer"];
        std::vector<double> copies;
        for (int i = 0; i < 31; ++i) {
            const double start = processorMilliseconds();
            copyPicture();
            copies.push_back((processorMilliseconds() - start) * 1e6);
        }
        const double copyNanoseconds = medianOf(copies);
        state.counters["ours_ms"] = oursNanoseconds / 1e6;
        state.counters["ours_wall_ms"] = oursWallNanoseconds / 1e6;
        state.counters["cairo_ms"] = peerNanoseconds / 1e6;
        state.counters["copy_ms"] = copyNanoseconds / 1e6;
        std::fprintf(stderr,
            "%s, %d x %d (processor time): ours %.3f ms (wall %.3f ms), Cairo's paths "
            "%.3f ms, copying the picture %.3f ms, %lld pixels differ\n",
            what, width, height, oursNanoseconds / 1e6, oursWallNanoseconds / 1e6, peerNanoseconds / 1e6,
            copyNanoseconds / 1e6, static_cast<long long>(differing));
        if (peerNanoseconds < 3 * copyNanoseconds)
            failBenchmark(state, "Cairo's replay took no longer than a copy of the picture: it drew no paths");
        else if (!anyRatioLimitExceeded())
            checkTimeLimit(state, oursNanoseconds / 1e9, 0.016);
    }
    cairo_destroy(copy);
    cairo_surface_destroy(copySurface);
    cairo_destroy(peer);
    cairo_surface_destroy(peerSurface);
    return oursNanoseconds;
}

// The repaint of the view's visible area (width x height) held to the
// ratio and to 16 ms against Cairo replaying it, as compareDrawingWithReplay.
inline double compareRepaintWithReplay(benchmark::State& state, GNView* view, int32_t width, int32_t height,
    double ratioLimit, const char* what)
{
    const GNRect visible = view->getVisibleRect();
    return compareDrawingWithReplay(
        state, width, height,
        [&] {
            GNGraphicsContext::getCurrentContext()->translateBy(-visible.origin.x, -visible.origin.y);
            view->drawRect(visible);
        },
        ratioLimit, what);
}
