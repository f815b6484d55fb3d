#pragma once

#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A rectangle of pixels on a surface.
struct PixelBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PixelBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PixelBox& box)
{
    return out << "(" << box.x << ", " << box.y << ", " << box.width << " x " << box.height << ")";
}

// The smallest box holding every pixel (ARGB) the predicate accepts; empty
// when there is none.
template <typename Accept>
PixelBox boxOfPixels(PlatformSurface& surface, Accept accept)
{
    int32_t left = surface.getWidth(), top = surface.getHeight(), right = -1, bottom = -1;
    for (int32_t y = 0; y < surface.getHeight(); ++y) {
        for (int32_t x = 0; x < surface.getWidth(); ++x) {
            if (accept(surface.getPixel(x, y))) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? PixelBox {} : PixelBox { left, top, right - left + 1, bottom - top + 1 };
}

// A graphics context drawing into a white surface of its own, focused and
// with a saved state for the length of a test, on top of the test fixture
// `Base`.
template <typename Base>
class DrawingTestWith : public Base {
protected:
    GNGraphicsContext* contextOn(int32_t width, int32_t height, uint32_t background = 0xFFFFFFFFu)
    {
        endContext();
        auto* record = new GNGraphicsContextPrivate;
        record->surface = PlatformSurface::create(width, height, false);
        record->surface->fill(background);
        _surface = record->surface;
        _context = GNGraphicsContext::createWithPrivate(record);
        _context->lockFocus();
        _context->saveGraphicsState();
        return _context;
    }

    // Ends the drawing so that the surface holds every pixel.
    PlatformSurface& finishDrawing()
    {
        endContext();
        return *_surface;
    }

    void endContext()
    {
        if (_context) {
            _context->restoreGraphicsStateToCount(1);
            _context->unlockFocus();
            _context = nullptr;
        }
    }

    void TearDown() override
    {
        endContext();
        Base::TearDown();
    }

    // One character per pixel: '#' dark, '.' light, '+' in between.
    std::vector<std::string> art()
    {
        PlatformSurface& surface = finishDrawing();
        std::vector<std::string> rows;
        for (int32_t y = 0; y < surface.getHeight(); ++y) {
            std::string row;
            for (int32_t x = 0; x < surface.getWidth(); ++x) {
                uint32_t p = surface.getPixel(x, y);
                int luminance = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
                row += luminance <= 16 ? '#' : luminance >= 239 ? '.' : '+';
            }
            rows.push_back(row);
        }
        return rows;
    }

    GNGraphicsContext* _context = nullptr;
    std::shared_ptr<PlatformSurface> _surface;
};

using DrawingTest = DrawingTestWith<PoolTest>;
