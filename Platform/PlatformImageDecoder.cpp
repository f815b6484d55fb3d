#include "Platform/PlatformImageDecoder.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

bool startsWith(const uint8_t* bytes, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

const char* loaderType(PlatformImageFormat format)
{
    switch (format) {
    case PlatformImageFormat::PNG: return "png";
    case PlatformImageFormat::JPEG: return "jpeg";
    case PlatformImageFormat::GIF: return "gif";
    case PlatformImageFormat::BMP: return "bmp";
    case PlatformImageFormat::TIFF: return "tiff";
    case PlatformImageFormat::ICO: return "ico";
    case PlatformImageFormat::Unknown: break;
    }
    return nullptr;
}

struct LoadState {
    bool refused = false;
    int32_t width = 0;
    int32_t height = 0;
};

// The decoders announce the size before they allocate the pixels; a size of
// 0 asked back makes them stop with an error.
void sizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data)
{
    auto* state = static_cast<LoadState*>(data);
    state->width = width;
    state->height = height;
    if (width <= 0 || height <= 0 || width > PlatformImageDecoder::kMaximumWidth
        || height > PlatformImageDecoder::kMaximumHeight) {
        state->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// gdk-pixbuf hands TIFF pixels on as libtiff's RGBA reading makes them:
// with premultiplied alpha, where every other decoder gives straight alpha.
std::shared_ptr<PlatformSurface> surfaceFromPixbuf(GdkPixbuf* pixbuf, bool premultiplied)
{
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    int32_t width = gdk_pixbuf_get_width(pixbuf);
    int32_t height = gdk_pixbuf_get_height(pixbuf);
    int32_t channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (hasAlpha ? 4 : 3))
        return nullptr;
    std::shared_ptr<PlatformSurface> surface = PlatformSurface::create(width, height, hasAlpha);
    if (!surface)
        return nullptr;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int32_t stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x, p += channels) {
            uint32_t alpha = hasAlpha ? p[3] : 0xFFu;
            auto plain = [alpha, premultiplied](uint32_t value) {
                if (!premultiplied || alpha == 0xFF)
                    return value;
                return alpha == 0 ? 0u : std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha);
            };
            row[static_cast<size_t>(x)] = alpha << 24 | plain(p[0]) << 16 | plain(p[1]) << 8 | plain(p[2]);
        }
        surface->setPixelRow(y, row.data());
    }
    return surface;
}

// --- PNG ---------------------------------------------------------------------
// PNG files are decoded by libpng straight into the surface's pixel memory:
// no intermediate pixel buffer, no conversion pass per row. libpng reports
// failures by jumping back to the caller's setjmp; the two functions that
// set one (readPNGHeader, readPNGRows) hold nothing with a destructor, and
// every C++ object lives outside them.

struct PNGSource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t offset = 0;
    char failure[160] = {};
};

void readPNGBytes(png_structp png, png_bytep into, size_t length)
{
    auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset)
        png_error(png, "the file ends inside the image");
    std::memcpy(into, source->bytes + source->offset, length);
    source->offset += length;
}

void failPNG(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PNGSource*>(png_get_error_ptr(png));
    std::snprintf(source->failure, sizeof source->failure, "%s", message ? message : "the image is damaged");
    png_longjmp(png, 1);
}

void ignorePNGWarning(png_structp, png_const_charp) { }

struct PNGHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
};

// Reads the chunks up to the image data and asks libpng for 8-bit pixels in
// the byte order of a Cairo pixel (ARGB32, or RGB24 with an opaque filler),
// whatever the file's depth, palette, grey or transparency colour.
bool readPNGHeader(png_structp png, png_infop info, PNGHeader* header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // The size is judged here, against the decoder's own limits, before
    // anything the size of the image is allocated.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    if (header->width == 0 || header->height == 0 || header->width > uint32_t(PlatformImageDecoder::kMaximumWidth)
        || header->height > uint32_t(PlatformImageDecoder::kMaximumHeight))
        return true;
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparentColour)
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // A Cairo pixel is a native-endian 32-bit A-R-G-B word.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        if (!header->hasAlpha)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        if (header->hasAlpha)
            png_set_swap_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(header->width) * 4)
        png_error(png, "the pixels cannot be had as 32-bit words");
    return true;
}

bool readPNGRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // The chunks after the image are checked too: a file cut there is damaged.
    png_read_end(png, info);
    return true;
}

// Cairo keeps alpha premultiplied, rounded as PlatformSurface::setPixelRow
// rounds it.
void premultiplyRows(png_bytepp rows, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<uint32_t*>(rows[y]);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t argb = pixel[x];
            uint32_t alpha = argb >> 24;
            if (alpha == 0xFF)
                continue;
            auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
            pixel[x] = alpha << 24 | channel(argb >> 16 & 0xFF) << 16 | channel(argb >> 8 & 0xFF) << 8
                | channel(argb & 0xFF);
        }
    }
}

std::shared_ptr<PlatformSurface> decodePNG(const void* data, size_t size, std::string* error)
{
    PNGSource source;
    source.bytes = static_cast<const uint8_t*>(data);
    source.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, failPNG, ignorePNGWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        setError(error, "no memory for the decoder");
        return nullptr;
    }
    png_set_read_fn(png, &source, readPNGBytes);
    PNGHeader header;
    std::shared_ptr<PlatformSurface> surface;
    if (!readPNGHeader(png, info, &header)) {
        setError(error, source.failure);
    } else if (header.width == 0 || header.height == 0 || header.width > uint32_t(PlatformImageDecoder::kMaximumWidth)
        || header.height > uint32_t(PlatformImageDecoder::kMaximumHeight)) {
        setError(error, "the size " + std::to_string(header.width) + " x " + std::to_string(header.height)
                + " is outside 1 x 1 to 10000 x 5000");
    } else if (!(surface = PlatformSurface::create(int32_t(header.width), int32_t(header.height), header.hasAlpha))) {
        setError(error, "no memory for the pixels");
    } else {
        auto* native = static_cast<cairo_surface_t*>(surface->getNativeSurface());
        cairo_surface_flush(native);
        unsigned char* pixels = cairo_image_surface_get_data(native);
        const ptrdiff_t stride = cairo_image_surface_get_stride(native);
        std::vector<png_bytep> rows(header.height);
        for (uint32_t y = 0; y < header.height; ++y)
            rows[y] = pixels + ptrdiff_t(y) * stride;
        if (readPNGRows(png, info, rows.data())) {
            if (header.hasAlpha)
                premultiplyRows(rows.data(), header.width, header.height);
            cairo_surface_mark_dirty(native);
        } else {
            setError(error, source.failure);
            surface.reset();
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return surface;
}

} // namespace

PlatformImageFormat PlatformImageDecoder::detectFormat(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes)
        return PlatformImageFormat::Unknown;
    if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8))
        return PlatformImageFormat::PNG;
    if (startsWith(bytes, size, "\xFF\xD8\xFF", 3))
        return PlatformImageFormat::JPEG;
    if (startsWith(bytes, size, "GIF87a", 6) || startsWith(bytes, size, "GIF89a", 6))
        return PlatformImageFormat::GIF;
    if (startsWith(bytes, size, "BM", 2))
        return PlatformImageFormat::BMP;
    if (startsWith(bytes, size, "II*\0", 4) || startsWith(bytes, size, "MM\0*", 4))
        return PlatformImageFormat::TIFF;
    if (startsWith(bytes, size, "\0\0\1\0", 4))
        return PlatformImageFormat::ICO;
    return PlatformImageFormat::Unknown;
}

std::shared_ptr<PlatformSurface> PlatformImageDecoder::decode(const void* data, size_t size, std::string* error)
{
    PlatformImageFormat format = detectFormat(data, size);
    if (format == PlatformImageFormat::PNG)
        return decodePNG(data, size, error);
    const char* type = loaderType(format);
    if (!type) {
        setError(error, "not an image of a readable format");
        return nullptr;
    }
    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &failure);
    if (!loader) {
        setError(error, failure ? failure->message : "no decoder");
        g_clear_error(&failure);
        return nullptr;
    }
    LoadState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &state);
    // Fed in fragments, so that a refused size stops the reading early.
    constexpr size_t kPiece = 64 * 1024;
    const auto* bytes = static_cast<const guchar*>(data);
    bool written = true;
    for (size_t offset = 0; offset < size && written && !state.refused; offset += kPiece) {
        written = gdk_pixbuf_loader_write(loader, bytes + offset, std::min(kPiece, size - offset), &failure);
    }
    std::string reason = failure ? failure->message : "";
    g_clear_error(&failure);
    bool closed = gdk_pixbuf_loader_close(loader, &failure);
    if (reason.empty() && failure)
        reason = failure->message;
    g_clear_error(&failure);
    std::shared_ptr<PlatformSurface> surface;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (state.refused) {
        reason = "the size " + std::to_string(state.width) + " x " + std::to_string(state.height)
            + " is outside 1 x 1 to 10000 x 5000";
    } else if (written && closed && pixbuf) {
        // The size the decoder announced is the size it made.
        int32_t width = gdk_pixbuf_get_width(pixbuf);
        int32_t height = gdk_pixbuf_get_height(pixbuf);
        if (width > 0 && height > 0 && width <= kMaximumWidth && height <= kMaximumHeight)
            surface = surfaceFromPixbuf(pixbuf, format == PlatformImageFormat::TIFF);
        if (!surface && reason.empty())
            reason = "the decoded pixels cannot be read";
    } else if (reason.empty()) {
        reason = "the image is damaged";
    }
    g_object_unref(loader);
    if (!surface)
        setError(error, reason);
    return surface;
}
