/*
 * Turns image bytes in memory into a PlatformSurface. The leading bytes pick the format; PNG goes
 * to PlatformPNGDecoder, the rest through a gdk-pixbuf loader made for that one format. While the
 * loader is fed, its size-prepared signal writes the announced size into a LoadState on decode's
 * stack, and a size out of range ends the feeding. The finished pixbuf is copied row by row into
 * the surface before the loader that owns it is released.
 */
#include "Platform/PlatformImageDecoder.h"

#include "Platform/PlatformPNGDecoder.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The size is compared first, so memcmp does not read past short input. The length is passed in
// because some magics hold zero bytes, where strlen would stop early: it would count 3 for the
// little-endian TIFF magic instead of 4.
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
    // The limits themselves still pass: 10000 x 5000 is decoded, 10001 x 5000 refused. The size is
    // stored first because decode quotes it in its error text.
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
    // Only 8-bit RGB with 3 channels, or 4 with alpha, goes on: the loop below reads one byte per
    // channel and steps by the channel count.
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
        // The stride may exceed width times channels because rows can be padded, so each row is
        // located from the start of the pixels.
        const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x, p += channels) {
            uint32_t alpha = hasAlpha ? p[3] : 0xFFu;
            // Undoes premultiplication, rounding to nearest: with alpha 128 a stored 64 gives (64
            // * 255 + 64) / 128 = 128. Alpha 0 keeps no colour and would divide by zero, so it
            // gives 0; the cap of 255 catches a value greater than its alpha.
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
        return PlatformPNGDecoder::decode(data, size, error);
    const char* type = loaderType(format);
    if (!type) {
        setError(error, "not an image of a readable format");
        return nullptr;
    }
    GError* failure = nullptr;
    // Naming the type holds gdk-pixbuf to the format detectFormat found, instead of letting it
    // choose a loader from the bytes itself.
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
    // 150000 bytes go in as pieces of 65536, 65536 and 18928. A failed write also ends the loop.
    for (size_t offset = 0; offset < size && written && !state.refused; offset += kPiece) {
        written = gdk_pixbuf_loader_write(loader, bytes + offset, std::min(kPiece, size - offset), &failure);
    }
    // The text is copied out before the error is cleared, since GLib wants an empty error pointer
    // for the next call. A writing error takes precedence over one from closing.
    std::string reason = failure ? failure->message : "";
    g_clear_error(&failure);
    bool closed = gdk_pixbuf_loader_close(loader, &failure);
    if (reason.empty() && failure)
        reason = failure->message;
    g_clear_error(&failure);
    std::shared_ptr<PlatformSurface> surface;
    // The pixbuf belongs to the loader: it is not released here, and it must be read before the
    // loader is.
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
