#include "tests/fuzz/PlatformPNGDecoderFuzzEntry.h"

#include "Platform/PlatformPNGDecoder.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void disagree(const char* what)
{
    std::fprintf(stderr, "PNG decoders disagree: %s\n", what);
    std::abort();
}

bool sameWords(PlatformSurface& first, PlatformSurface& second)
{
    auto* a = static_cast<cairo_surface_t*>(first.getNativeSurface());
    auto* b = static_cast<cairo_surface_t*>(second.getNativeSurface());
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const size_t rowBytes = size_t(first.getWidth()) * 4;
    for (int32_t y = 0; y < first.getHeight(); ++y) {
        if (std::memcmp(cairo_image_surface_get_data(a) + ptrdiff_t(y) * cairo_image_surface_get_stride(a),
                cairo_image_surface_get_data(b) + ptrdiff_t(y) * cairo_image_surface_get_stride(b), rowBytes)
            != 0)
            return false;
    }
    return true;
}

} // namespace

bool PlatformPNGDecoderFuzzEntry(const uint8_t* data, size_t size)
{
    // An exactly sized copy: a read past its end is a sanitizer report.
    std::vector<uint8_t> bytes(data, data + size);
    std::string error, libpngError;
    std::shared_ptr<PlatformSurface> surface = PlatformPNGDecoder::decode(bytes.data(), bytes.size(), &error);
    std::shared_ptr<PlatformSurface> libpngs
        = PlatformPNGDecoder::decodeWithLibpng(bytes.data(), bytes.size(), &libpngError);
    if (bool(surface) != bool(libpngs))
        disagree(surface ? "only the one-pass reading accepts the file" : "only libpng accepts the file");
    if (!surface)
        return false;
    if (surface->getWidth() != libpngs->getWidth() || surface->getHeight() != libpngs->getHeight()
        || surface->hasAlpha() != libpngs->hasAlpha())
        disagree("the sizes or the alpha differ");
    if (!sameWords(*surface, *libpngs))
        disagree("the pixels differ");
    return true;
}
