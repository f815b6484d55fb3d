/*
 * Decodes each input as it came and again with its chunk checksums mended, each time by both
 * decoders. Their results are compared in order: acceptance, then size and alpha, then pixels. The
 * first difference aborts the process, which the fuzzer records as a crash.
 */
#include "tests/fuzz/PlatformPNGDecoderFuzzEntry.h"

#include "Platform/PlatformPNGDecoder.h"
#include "tests/support/PngChecksum.h"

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

// Needs surfaces of equal size, which the caller checks first. Rows are compared one by one over
// width times four bytes, so differing strides or padding bytes don't count.
bool sameWords(PlatformSurface& first, PlatformSurface& second)
{
    auto* a = static_cast<cairo_surface_t*>(first.getNativeSurface());
    auto* b = static_cast<cairo_surface_t*>(second.getNativeSurface());
    // Cairo requires a flush before an image surface's memory is read directly.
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

// The same bytes with every whole chunk's checksum made right, so that
// mutations reach the header values, the deflated data and the filters
// instead of stopping at a checksum.
std::vector<uint8_t> withChecksumsMended(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    size_t offset = 8;
    // A chunk takes at least 12 bytes: length, type and checksum. Testing size against offset
    // first keeps the unsigned subtraction from wrapping when the input is shorter than the 8-byte
    // signature.
    while (size >= offset && size - offset >= 12) {
        const uint32_t length = uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16
            | uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
        // A chunk that runs past the end stops the mending, and the remaining bytes stay as they
        // were.
        if (length > size - offset - 12)
            break;
        // The checksum covers type and data but not the length. For a 13-byte header chunk at
        // offset 8 it covers bytes 12 to 28 and is stored at 29 to 32, and the next chunk starts
        // at 33.
        const uint32_t crc = pngChecksum(bytes.data() + offset + 4, bytes.data() + offset + 8 + length);
        for (int i = 0; i < 4; ++i)
            bytes[offset + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        offset += size_t(length) + 12;
    }
    return bytes;
}

bool decodeBothWays(const std::vector<uint8_t>& bytes)
{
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

} // namespace

bool PlatformPNGDecoderFuzzEntry(const uint8_t* data, size_t size)
{
    // Exactly sized copies: a read past their end is a sanitizer report.
    const bool loaded = decodeBothWays(std::vector<uint8_t>(data, data + size));
    // This pass only looks for disagreements; the answer describes the bytes as they came.
    decodeBothWays(withChecksumsMended(data, size));
    return loaded;
}
