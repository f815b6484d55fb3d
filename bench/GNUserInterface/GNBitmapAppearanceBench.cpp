// A push button of the Slate skin drawn through the graphics context (its
// 21 x 21 image laid over the button as nine parts, the middle ones as
// repeating patterns), against Cairo painting the same pixels, drawn once
// beforehand, unscaled onto the same place of the same surface: at most 2x,
// timed in turns. Buttons of the Controls window's size and a larger one.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

namespace {

// A context drawing into a surface of its own, focused for as long as it lives.
struct FocusedSurface {
    FocusedSurface(int32_t width, int32_t height, bool hasAlpha)
    {
        auto* record = new GNGraphicsContextPrivate;
        record->surface = PlatformSurface::create(width, height, hasAlpha);
        record->surface->fill(hasAlpha ? 0 : 0xFFFFFFFFu);
        surface = record->surface;
        context = GNGraphicsContext::createWithPrivate(record);
        context->retain();
        context->lockFocus();
    }
    ~FocusedSurface()
    {
        context->unlockFocus();
        context->release();
    }
    std::shared_ptr<PlatformSurface> surface;
    GNGraphicsContext* context = nullptr;
};

void skinnedButtonAgainstBlit(benchmark::State& state, float width, float height)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNBitmapAppearance> skin = GNBitmapAppearance::allocAndInit();
    skin->loadFromBundle(
        GNFilePath::createWithPosixPath(GNString::createWithCString(GN_BENCH_RESOURCES "/Slate.appearance/Info.plist")));
    const GNRect button { { 0, 0 }, { width, height } };
    // The pixels the skin draws for the button, for the peer to paint.
    FocusedSurface drawnOnce(static_cast<int32_t>(width), static_cast<int32_t>(height), true);
    skin->drawControlBezel(drawnOnce.context, GNControlTypePushButton, button, 0, 0, true, 0, false);
    drawnOnce.context->unlockFocus();
    drawnOnce.context->lockFocus();
    auto* pixels = static_cast<cairo_surface_t*>(drawnOnce.surface->getNativeSurface());

    FocusedSurface target(512, 256, false);
    target.context->translateBy(100, 80);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(target.surface->getNativeSurface()));
    compareCallsInTurns(
        state, [&] { skin->drawControlBezel(target.context, GNControlTypePushButton, button, 0, 0, true, 0, false); },
        [&] {
            cairo_set_source_surface(peer, pixels, 100, 80);
            cairo_paint(peer);
        },
        64, 2.0);
    cairo_destroy(peer);
}

void BM_SkinnedButtonOfTheControlsWindowAgainstBlit(benchmark::State& state)
{
    skinnedButtonAgainstBlit(state, 100, 24);
}
BENCHMARK(BM_SkinnedButtonOfTheControlsWindowAgainstBlit)->Iterations(400);

void BM_LargeSkinnedButtonAgainstBlit(benchmark::State& state)
{
    skinnedButtonAgainstBlit(state, 300, 60);
}
BENCHMARK(BM_LargeSkinnedButtonAgainstBlit)->Iterations(400);

} // namespace
