/*
 * Keeps a block of pixels in a Cairo image surface and lets callers read, write, scroll, copy and
 * save them. Code that touches the bytes directly flushes Cairo's pending drawing first and, after
 * writing, marks the area dirty; fill and copyFrom draw through a Cairo context instead. Colours
 * pass through the two premultiply helpers on their way in and out when the surface has alpha, and
 * get a forced opaque top byte when it has none. Methods that alter the surface's pixels also
 * raise _changeCount, once per call, and calls that end early leave it alone.
 */
#include "Platform/PlatformSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace {

// The class holds its handle as void*, so its header needs no Cairo types; the cast back happens
// here.
cairo_surface_t* native(void* surface)
{
    return static_cast<cairo_surface_t*>(surface);
}

// Cairo keeps its pixels premultiplied; the surface's callers see them plain.
uint32_t unpremultiply(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    // Adding alpha / 2 rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // The cap matters when a stored channel is larger than its alpha, since a result above 255
    // would spill into the neighbouring channel.
    auto channel = [alpha](uint32_t value) { return std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha); };
    return alpha << 24 | channel(pixel >> 16 & 0xFF) << 16 | channel(pixel >> 8 & 0xFF) << 8 | channel(pixel & 0xFF);
}

// Rounds as well, so 128 at alpha 128 is stored as 64 and reads back as 128. Low alphas lose
// colour for good: 0x01FF8040 is stored as 0x01010100 and reads back as 0x01FFFF00.
uint32_t premultiply(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
    return alpha << 24 | channel(pixel >> 16 & 0xFF) << 16 | channel(pixel >> 8 & 0xFF) << 8 | channel(pixel & 0xFF);
}

// Cuts the rectangle to the surface and answers whether anything is left; on false the rectangle
// is unchanged. With x = -3, width = 10 and a surface 8 wide, left is 0 and right is 7, so the
// width becomes 7.
bool clipToSurface(PlatformPixelRect& rect, int32_t width, int32_t height)
{
    int32_t left = std::max(rect.x, 0);
    int32_t top = std::max(rect.y, 0);
    // Added in 64 bits, because x + width can exceed the 32-bit range before the minimum brings it
    // back.
    int32_t right = std::min<int64_t>(static_cast<int64_t>(rect.x) + rect.width, width);
    int32_t bottom = std::min<int64_t>(static_cast<int64_t>(rect.y) + rect.height, height);
    if (right <= left || bottom <= top)
        return false;
    rect = { left, top, right - left, bottom - top };
    return true;
}

} // namespace

std::shared_ptr<PlatformSurface> PlatformSurface::create(int32_t width, int32_t height, bool hasAlpha)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* surface
        = cairo_image_surface_create(hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    // Cairo reports failure through an error surface rather than a null pointer, so the status is
    // what tells, and the error surface is released like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::shared_ptr<PlatformSurface>(new PlatformSurface(surface, width, height, hasAlpha));
}

std::shared_ptr<PlatformSurface> PlatformSurface::createFromPNG(const char* path)
{
    if (!path)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The pixel methods assume four bytes per pixel with 8-bit channels, so only these two formats
    // are kept as loaded.
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        // Grey or paletted files come in other formats: redraw them as ARGB.
        int32_t width = cairo_image_surface_get_width(surface);
        int32_t height = cairo_image_surface_get_height(surface);
        cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(converted);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        surface = converted;
        format = CAIRO_FORMAT_ARGB32;
    }
    // The new object takes over the surface's reference; size and alpha are read from the surface
    // actually kept, converted or not.
    return std::shared_ptr<PlatformSurface>(new PlatformSurface(surface, cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface), format == CAIRO_FORMAT_ARGB32));
}

PlatformSurface::PlatformSurface(void* surface, int32_t width, int32_t height, bool hasAlpha)
    : _surface(surface)
    , _width(width)
    , _height(height)
    , _hasAlpha(hasAlpha)
{
}

PlatformSurface::~PlatformSurface()
{
    // Gives up this object's own reference; Cairo frees the pixels once no context or other holder
    // has one.
    cairo_surface_destroy(native(_surface));
}

uint32_t PlatformSurface::getPixel(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        return 0;
    // Drawing that Cairo still holds back must reach memory before the bytes are read.
    cairo_surface_flush(native(_surface));
    const unsigned char* data = cairo_image_surface_get_data(native(_surface));
    int stride = cairo_image_surface_get_stride(native(_surface));
    uint32_t pixel;
    std::memcpy(&pixel, data + static_cast<ptrdiff_t>(y) * stride + x * 4, sizeof pixel);
    // Cairo leaves the top byte of an RGB24 pixel undefined, so it is replaced rather than
    // trusted.
    if (!_hasAlpha)
        return 0xFF000000u | (pixel & 0x00FFFFFFu);
    return unpremultiply(pixel);
}

void PlatformSurface::setPixel(int32_t x, int32_t y, uint32_t argb)
{
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        return;
    cairo_surface_flush(native(_surface));
    unsigned char* data = cairo_image_surface_get_data(native(_surface));
    int stride = cairo_image_surface_get_stride(native(_surface));
    uint32_t pixel = _hasAlpha ? premultiply(argb) : (0xFF000000u | argb);
    std::memcpy(data + static_cast<ptrdiff_t>(y) * stride + x * 4, &pixel, sizeof pixel);
    // Tells Cairo that the bytes changed behind its back, so that anything it has cached for this
    // pixel is renewed.
    cairo_surface_mark_dirty_rectangle(native(_surface), x, y, 1, 1);
    ++_changeCount;
}

void PlatformSurface::getPixelRow(int32_t y, uint32_t* argb)
{
    if (y < 0 || y >= _height) {
        // The buffer is filled even for a row outside, so the caller never reads stale values; it
        // must have room for _width pixels in either case.
        std::fill(argb, argb + _width, 0u);
        return;
    }
    cairo_surface_flush(native(_surface));
    const unsigned char* row
        = cairo_image_surface_get_data(native(_surface)) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(native(_surface));
    // The raw row is copied first and then converted in place in the caller's buffer, leaving the
    // surface untouched.
    std::memcpy(argb, row, static_cast<size_t>(_width) * 4);
    for (int32_t x = 0; x < _width; ++x)
        argb[x] = _hasAlpha ? unpremultiply(argb[x]) : (0xFF000000u | argb[x]);
}

void PlatformSurface::setPixelRow(int32_t y, const uint32_t* argb)
{
    if (y < 0 || y >= _height)
        return;
    cairo_surface_flush(native(_surface));
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(native(_surface))
        + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(native(_surface)));
    for (int32_t x = 0; x < _width; ++x) {
        uint32_t pixel = _hasAlpha ? premultiply(argb[x]) : (0xFF000000u | argb[x]);
        std::memcpy(row + x, &pixel, sizeof pixel);
    }
    cairo_surface_mark_dirty_rectangle(native(_surface), 0, y, _width, 1);
    // A whole row counts as one change.
    ++_changeCount;
}

std::shared_ptr<PlatformSurface> PlatformSurface::createKeyedCopy(uint32_t keyArgb)
{
    std::shared_ptr<PlatformSurface> copy = create(_width, _height, true);
    if (!copy)
        return nullptr;
    cairo_surface_flush(native(_surface));
    cairo_surface_flush(native(copy->_surface));
    const unsigned char* from = cairo_image_surface_get_data(native(_surface));
    unsigned char* to = cairo_image_surface_get_data(native(copy->_surface));
    int fromStride = cairo_image_surface_get_stride(native(_surface));
    int toStride = cairo_image_surface_get_stride(native(copy->_surface));
    // The key's alpha is dropped, so 0x00FF00FF and 0xFFFF00FF select the same pixels.
    uint32_t key = keyArgb & 0x00FFFFFFu;
    for (int32_t y = 0; y < _height; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(y) * fromStride);
        auto* target = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toStride);
        for (int32_t x = 0; x < _width; ++x) {
            // Premultiplied pixels are compared in their plain colour.
            uint32_t pixel = _hasAlpha ? source[x] : (0xFF000000u | source[x]);
            uint32_t plain = _hasAlpha ? unpremultiply(pixel) : pixel;
            // The stored value is copied, not the plain one, because the copy is premultiplied too
            // and a second conversion would only add rounding. With key 0xFF00FF, a stored
            // 0x80800080 has the plain colour FF00FF and so becomes 0.
            target[x] = (plain & 0x00FFFFFFu) == key ? 0u : pixel;
        }
    }
    cairo_surface_mark_dirty(native(copy->_surface));
    return copy;
}

void PlatformSurface::fill(uint32_t argb)
{
    cairo_t* cr = cairo_create(native(_surface));
    // SOURCE replaces the old pixels, alpha included; the default operator would blend a
    // translucent colour over them. Cairo takes the plain colour and premultiplies it itself.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        _hasAlpha ? (argb >> 24) / 255.0 : 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ++_changeCount;
}

void PlatformSurface::copyFrom(PlatformSurface& source, PlatformPixelRect rect)
{
    // One rectangle serves both surfaces, so it is clipped to the smaller width and the smaller
    // height.
    if (!clipToSurface(rect, std::min(_width, source._width), std::min(_height, source._height)))
        return;
    cairo_t* cr = cairo_create(native(_surface));
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // With the source's origin at (0, 0), each pixel lands at the coordinates it came from.
    cairo_set_source_surface(cr, native(source._surface), 0, 0);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    ++_changeCount;
}

// Works on the clipped rectangle only, so pixels beyond it are neither read nor written. For a 10
// by 10 rectangle at (0, 0) moved by (2, 3), the part that stays is x 2 to 10, y 3 to 10; the
// answer is the strip {0, 0, 10, 3} and the column {0, 3, 2, 7}.
std::vector<PlatformPixelRect> PlatformSurface::scroll(PlatformPixelRect rect, int32_t dx, int32_t dy)
{
    if (!clipToSurface(rect, _width, _height) || (dx == 0 && dy == 0))
        return {};
    // The part of the rectangle that stays inside it after the move.
    PlatformPixelRect target { rect.x + dx, rect.y + dy, rect.width, rect.height };
    int32_t left = std::max(rect.x, target.x);
    int32_t top = std::max(rect.y, target.y);
    int32_t right = std::min(rect.x + rect.width, target.x + target.width);
    int32_t bottom = std::min(rect.y + rect.height, target.y + target.height);
    // Nothing stays, so no pixel is moved and the change count does not rise; the caller has the
    // whole rectangle to repaint.
    if (right <= left || bottom <= top)
        return { rect };
    // The rows the vertical move uncovers across the whole width, then the
    // columns the horizontal move uncovers beside the pixels that stay.
    std::vector<PlatformPixelRect> uncovered;
    if (dy > 0)
        uncovered.push_back({ rect.x, rect.y, rect.width, top - rect.y });
    else if (dy < 0)
        uncovered.push_back({ rect.x, bottom, rect.width, rect.y + rect.height - bottom });
    if (dx > 0)
        uncovered.push_back({ rect.x, top, left - rect.x, bottom - top });
    else if (dx < 0)
        uncovered.push_back({ right, top, rect.x + rect.width - right, bottom - top });
    cairo_surface_flush(native(_surface));
    unsigned char* data = cairo_image_surface_get_data(native(_surface));
    int stride = cairo_image_surface_get_stride(native(_surface));
    size_t rowBytes = static_cast<size_t>(right - left) * 4;
    // Rows are copied away from the direction of the move, so that no row is
    // overwritten before it has been read.
    auto copyRow = [&](int32_t y) {
        unsigned char* to = data + static_cast<ptrdiff_t>(y) * stride + left * 4;
        const unsigned char* from = data + static_cast<ptrdiff_t>(y - dy) * stride + (left - dx) * 4;
        // With dy = 0 source and target share a row and may overlap, which memmove allows and
        // memcpy does not.
        std::memmove(to, from, rowBytes);
    };
    if (dy > 0) {
        for (int32_t y = bottom - 1; y >= top; --y)
            copyRow(y);
    } else {
        for (int32_t y = top; y < bottom; ++y)
            copyRow(y);
    }
    cairo_surface_mark_dirty_rectangle(native(_surface), rect.x, rect.y, rect.width, rect.height);
    ++_changeCount;
    return uncovered;
}

bool PlatformSurface::writePNG(const char* path)
{
    if (!path)
        return false;
    // The file must include drawing that Cairo has not yet put into memory.
    cairo_surface_flush(native(_surface));
    return cairo_surface_write_to_png(native(_surface), path) == CAIRO_STATUS_SUCCESS;
}
