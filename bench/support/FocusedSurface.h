#pragma once

#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <memory>

// A context drawing into an opaque surface of its own, filled with the
// background colour (ARGB), focused with a saved state for as long as it
// lives.
struct FocusedSurface {
    FocusedSurface(int32_t width, int32_t height, uint32_t background = 0xFFFFFFFFu)
    {
        auto* record = new GNGraphicsContextPrivate;
        record->surface = PlatformSurface::create(width, height, false);
        record->surface->fill(background);
        surface = record->surface;
        context = GNGraphicsContext::createWithPrivate(record);
        context->retain();
        context->lockFocus();
        context->saveGraphicsState();
    }
    ~FocusedSurface()
    {
        context->restoreGraphicsStateToCount(1);
        context->unlockFocus();
        context->release();
    }
    FocusedSurface(const FocusedSurface&) = delete;
    FocusedSurface& operator=(const FocusedSurface&) = delete;

    std::shared_ptr<PlatformSurface> surface;
    GNGraphicsContext* context = nullptr;
};
