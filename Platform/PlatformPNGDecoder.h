#pragma once

#include "Platform/PlatformSurface.h"

#include <cstddef>
#include <memory>
#include <string>

// Decodes PNG files held in memory straight into a surface's premultiplied
// pixels. The plain layouts image tools write most (8-bit RGB or RGBA, not
// interlaced, no palette or transparency colour) are read in one pass: the
// chunks checked in place, the image data inflated by zlib into one buffer,
// the rows unfiltered there and stored as Cairo words, without libpng's
// set-up and row machinery. Every other layout, and every file the short path
// finds anything odd in (a checksum, a length, a chunk it does not know),
// goes to libpng, which gives the same pixels and judges the file alone, so
// what is refused and why stays libpng's word. Sizes follow
// PlatformImageDecoder's limits. Any thread; no state shared between threads.
class PlatformPNGDecoder {
public:
    PlatformPNGDecoder() = delete;

    // Null when the bytes are no readable PNG file (`error` then says why).
    static std::shared_ptr<PlatformSurface> decode(const void* bytes, size_t size, std::string* error = nullptr);
    // libpng alone, for every layout: what `decode` falls back to.
    static std::shared_ptr<PlatformSurface> decodeWithLibpng(const void* bytes, size_t size,
        std::string* error = nullptr);
};
