#pragma once

#include "Platform/PlatformSurface.h"

#include <cstddef>
#include <memory>
#include <string>

// The image file formats the decoder reads; everything else (TGA, SVG,
// XPM, ...) is refused, whatever decoders the system has installed.
enum class PlatformImageFormat {
    Unknown,
    PNG,
    JPEG,
    GIF,
    BMP,
    TIFF,
    ICO,
};

// Decodes image files held in memory into surfaces: PNG through
// PlatformPNGDecoder, straight into the surface's pixels; the other formats
// through gdk-pixbuf.
// The format is told by the file's first bytes, not by its name. Sizes are
// checked before the pixels are allocated: an image whose width or height
// is 0, or above 10000 x 5000, is refused. Only the first frame of an
// animated GIF is read. User-interface thread only.
class PlatformImageDecoder {
public:
    PlatformImageDecoder() = delete;

    static constexpr int32_t kMaximumWidth = 10000;
    static constexpr int32_t kMaximumHeight = 5000;

    static PlatformImageFormat detectFormat(const void* bytes, size_t size);
    // A surface with alpha when the file has an alpha channel, else an
    // opaque one; null when the bytes are no image of the formats above,
    // are damaged, or have a refused size (`error`, when given, then says
    // why).
    static std::shared_ptr<PlatformSurface> decode(const void* bytes, size_t size, std::string* error = nullptr);
};
