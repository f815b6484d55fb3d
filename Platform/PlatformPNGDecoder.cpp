#include "Platform/PlatformPNGDecoder.h"

#include "Platform/PlatformImageDecoder.h"

#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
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
uint32_t premultiplied(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    if (alpha == 0xFF)
        return 0xFF000000u | red << 16 | green << 8 | blue;
    auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
    return alpha << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

void premultiplyRows(png_bytepp rows, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<uint32_t*>(rows[y]);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t argb = pixel[x];
            if (argb >> 24 != 0xFF)
                pixel[x] = premultiplied(argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF, argb >> 24);
        }
    }
}

uint32_t readBigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Whether every chunk up to the end chunk lies whole inside the bytes (a
// file that stops between chunks is left for libpng to judge).
bool everyChunkFits(const uint8_t* bytes, size_t size)
{
    for (size_t offset = 8; bytes && size >= offset && size - offset >= 8;) {
        const size_t length = readBigEndian32(bytes + offset);
        if (length > size - offset - 8 || size - offset - 8 - length < 4)
            return false;
        if (std::memcmp(bytes + offset + 4, "IEND", 4) == 0)
            return true;
        offset += length + 12;
    }
    return true;
}

// --- The short path ----------------------------------------------------------
// Taken only for a file whose every chunk is whole and passes its CRC, whose
// header asks for 8-bit RGB or RGBA without interlace, whose image data
// inflates to exactly one filter byte and one row of bytes per row, and whose
// other chunks are ones libpng reads without touching the pixels. Whatever
// else the file holds sends it to libpng.

bool isChunk(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Ancillary chunks libpng takes note of and lets pass, whatever they hold,
// without changing a pixel (no gamma, background or shift is asked of it).
bool isHarmlessChunk(const uint8_t* type)
{
    for (const char* name : { "bKGD", "gAMA", "cHRM", "sRGB", "pHYs", "tIME", "tEXt" }) {
        if (isChunk(type, name))
            return true;
    }
    return false;
}

// libpng refuses an ancillary chunk far above this; the short path leaves
// anything near such sizes to it.
constexpr uint32_t kLargestHarmlessChunk = 64 * 1024;

struct PlainPNGLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    std::vector<std::pair<const uint8_t*, size_t>> imageData;
};

bool readPlainLayout(const uint8_t* bytes, size_t size, PlainPNGLayout* layout)
{
    size_t offset = 8;
    bool imageDataEnded = false;
    size_t imageDataLimit = 0;
    for (bool first = true;; first = false) {
        if (size - offset < 12)
            return false;
        const uint32_t length = readBigEndian32(bytes + offset);
        if (length > 0x7FFFFFFFu || length > size - offset - 12)
            return false;
        const uint8_t* type = bytes + offset + 4;
        const uint8_t* data = type + 4;
        if (crc32_z(0, type, size_t(length) + 4) != readBigEndian32(data + length))
            return false;
        offset += size_t(length) + 12;
        if (first) {
            if (!isChunk(type, "IHDR") || length != 13)
                return false;
            layout->width = readBigEndian32(data);
            layout->height = readBigEndian32(data + 4);
            const uint8_t bitDepth = data[8], colorType = data[9];
            if (layout->width == 0 || layout->height == 0
                || layout->width > uint32_t(PlatformImageDecoder::kMaximumWidth)
                || layout->height > uint32_t(PlatformImageDecoder::kMaximumHeight) || bitDepth != 8
                || (colorType != 2 && colorType != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return false;
            layout->bytesPerPixel = colorType == 6 ? 4 : 3;
            // The largest image data chunk libpng accepts for this size.
            const size_t rowFactor = size_t(layout->width) * layout->bytesPerPixel + 1;
            const size_t inflated = rowFactor * layout->height;
            imageDataLimit = inflated + 6 + 5 * (inflated / std::min<size_t>(rowFactor, 32566) + 1);
        } else if (isChunk(type, "IDAT")) {
            if (imageDataEnded || length > imageDataLimit)
                return false;
            layout->imageData.emplace_back(data, length);
        } else if (isChunk(type, "IEND")) {
            return length == 0 && !layout->imageData.empty();
        } else if (isHarmlessChunk(type) && length <= kLargestHarmlessChunk) {
            imageDataEnded = !layout->imageData.empty();
        } else {
            return false;
        }
    }
}

uint8_t paethPredictor(uint8_t left, uint8_t above, uint8_t aboveLeft)
{
    const int estimate = int(left) + int(above) - int(aboveLeft);
    const int toLeft = std::abs(estimate - int(left));
    const int toAbove = std::abs(estimate - int(above));
    const int toAboveLeft = std::abs(estimate - int(aboveLeft));
    if (toLeft <= toAbove && toLeft <= toAboveLeft)
        return left;
    return toAbove <= toAboveLeft ? above : aboveLeft;
}

// Undoes one row's filter in place; `above` is the row before, unfiltered,
// or null for the first row (which filters against zeros). The pixel size
// is a constant so that the loops over bytes unroll.
template <size_t PixelBytes>
bool unfilterRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t length)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = PixelBytes; i < length; ++i)
            row[i] = uint8_t(row[i] + row[i - PixelBytes]);
        return true;
    case 2:
        if (above) {
            for (size_t i = 0; i < length; ++i)
                row[i] = uint8_t(row[i] + above[i]);
        }
        return true;
    case 3:
        if (!above) {
            for (size_t i = PixelBytes; i < length; ++i)
                row[i] = uint8_t(row[i] + (row[i - PixelBytes] >> 1));
            return true;
        }
        for (size_t i = 0; i < PixelBytes && i < length; ++i)
            row[i] = uint8_t(row[i] + (above[i] >> 1));
        for (size_t i = PixelBytes; i < length; ++i)
            row[i] = uint8_t(row[i] + ((unsigned(row[i - PixelBytes]) + above[i]) >> 1));
        return true;
    case 4:
        if (!above) {
            // Against a row of zeros Paeth predicts the left byte.
            for (size_t i = PixelBytes; i < length; ++i)
                row[i] = uint8_t(row[i] + row[i - PixelBytes]);
            return true;
        }
        for (size_t i = 0; i < PixelBytes && i < length; ++i)
            row[i] = uint8_t(row[i] + above[i]);
        for (size_t i = PixelBytes; i < length; ++i)
            row[i] = uint8_t(row[i] + paethPredictor(row[i - PixelBytes], above[i], above[i - PixelBytes]));
        return true;
    default:
        return false;
    }
}

// Inflate streams kept per thread, one per window size, each reset for the
// next image with that window: making a stream and its window costs more
// than inflating a small image, and image tools pick the window to fit the
// image, so consecutive files often differ.
struct InflateStream {
    z_stream stream {};
    bool ready = false;
    ~InflateStream()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

// The stream for the window the zlib header names (8 to 15 bits, as zlib
// reads it for libpng); null for any other header.
z_stream* threadInflateStream(const uint8_t* compressed, size_t compressedSize)
{
    if (compressedSize < 2)
        return nullptr;
    const int windowBits = (compressed[0] >> 4) + 8;
    if (windowBits > 15)
        return nullptr;
    thread_local InflateStream streams[8];
    InflateStream& inflater = streams[windowBits - 8];
    if (!inflater.ready) {
        inflater.ready = inflateInit2(&inflater.stream, windowBits) == Z_OK;
        return inflater.ready ? &inflater.stream : nullptr;
    }
    return inflateReset(&inflater.stream) == Z_OK ? &inflater.stream : nullptr;
}

// Inflates the image data into `inflated` row by row, as libpng asks zlib
// for it: zlib then judges the stream exactly as it does for libpng (a
// distance back past the window the header names is refused the same way).
// The header has been checked to name a window of 8 to 15 bits.
// False unless the stream gives exactly the rows and ends with the data.
bool inflateRows(z_stream* stream, const uint8_t* compressed, size_t compressedSize, uint8_t* inflated,
    size_t lineBytes, uint32_t height)
{
    if (compressedSize > std::numeric_limits<uInt>::max())
        return false;
    stream->next_in = const_cast<Bytef*>(compressed);
    stream->avail_in = uInt(compressedSize);
    // While all the rows fit in the window, zlib judges a whole-buffer call
    // as it judges libpng's row-sized ones; the call per row is then saved.
    const size_t window = size_t(1) << ((compressed[0] >> 4) + 8);
    const bool allAtOnce = lineBytes * height <= window;
    const uint32_t calls = allAtOnce ? 1 : height;
    const size_t callBytes = allAtOnce ? lineBytes * height : lineBytes;
    int result = Z_OK;
    for (uint32_t y = 0; y < calls; ++y) {
        stream->next_out = inflated + size_t(y) * callBytes;
        stream->avail_out = uInt(callBytes);
        while (stream->avail_out > 0) {
            if (result == Z_STREAM_END)
                return false;
            result = inflate(stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return false;
        }
    }
    if (result != Z_STREAM_END) {
        uint8_t more = 0;
        stream->next_out = &more;
        stream->avail_out = 1;
        if (inflate(stream, Z_NO_FLUSH) != Z_STREAM_END || stream->avail_out != 1)
            return false;
    }
    return stream->avail_in == 0;
}

// Null when the file is not of the plain layouts or anything in it is amiss.
std::shared_ptr<PlatformSurface> decodePlainLayout(const uint8_t* bytes, size_t size)
{
    PlainPNGLayout layout;
    if (!readPlainLayout(bytes, size, &layout))
        return nullptr;
    std::vector<uint8_t> joined;
    const uint8_t* compressed = layout.imageData.front().first;
    size_t compressedSize = layout.imageData.front().second;
    if (layout.imageData.size() > 1) {
        // The chunks lie inside the file, so their sum cannot overflow.
        for (const auto& [data, length] : layout.imageData)
            joined.insert(joined.end(), data, data + length);
        compressed = joined.data();
        compressedSize = joined.size();
    }
    const size_t rowBytes = size_t(layout.width) * layout.bytesPerPixel;
    const size_t inflatedSize = (rowBytes + 1) * layout.height;
    z_stream* stream = threadInflateStream(compressed, compressedSize);
    if (!stream)
        return nullptr;
    std::unique_ptr<uint8_t[]> inflated(new (std::nothrow) uint8_t[inflatedSize]);
    if (!inflated || !inflateRows(stream, compressed, compressedSize, inflated.get(), rowBytes + 1, layout.height))
        return nullptr;
    const bool hasAlpha = layout.bytesPerPixel == 4;
    std::shared_ptr<PlatformSurface> surface
        = PlatformSurface::create(int32_t(layout.width), int32_t(layout.height), hasAlpha);
    if (!surface)
        return nullptr;
    auto* native = static_cast<cairo_surface_t*>(surface->getNativeSurface());
    cairo_surface_flush(native);
    unsigned char* pixels = cairo_image_surface_get_data(native);
    const ptrdiff_t stride = cairo_image_surface_get_stride(native);
    const uint8_t* above = nullptr;
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t* line = inflated.get() + size_t(y) * (rowBytes + 1);
        uint8_t* row = line + 1;
        if (!(hasAlpha ? unfilterRow<4>(line[0], row, above, rowBytes) : unfilterRow<3>(line[0], row, above, rowBytes)))
            return nullptr;
        above = row;
        auto* pixel = reinterpret_cast<uint32_t*>(pixels + ptrdiff_t(y) * stride);
        if (hasAlpha) {
            for (uint32_t x = 0; x < layout.width; ++x, row += 4)
                pixel[x] = premultiplied(row[0], row[1], row[2], row[3]);
        } else {
            for (uint32_t x = 0; x < layout.width; ++x, row += 3)
                pixel[x] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
        }
    }
    cairo_surface_mark_dirty(native);
    return surface;
}

} // namespace

std::shared_ptr<PlatformSurface> PlatformPNGDecoder::decode(const void* data, size_t size, std::string* error)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes && size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (std::shared_ptr<PlatformSurface> surface = decodePlainLayout(bytes, size))
            return surface;
    }
    return decodeWithLibpng(data, size, error);
}

std::shared_ptr<PlatformSurface> PlatformPNGDecoder::decodeWithLibpng(const void* data, size_t size,
    std::string* error)
{
    // libpng allocates a chunk's buffer from the length the chunk claims
    // before it reads the chunk: a small file claiming a 2 GB text chunk
    // would be 2 GB allocated, only to fail reading it. Such a file is
    // refused here, as libpng would refuse it once the bytes ran out.
    if (!everyChunkFits(static_cast<const uint8_t*>(data), size)) {
        setError(error, "the file ends inside the image");
        return nullptr;
    }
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
    // Compressed text and profile chunks inflate to no more than this.
    png_set_chunk_malloc_max(png, std::max<size_t>(size, 64 * 1024));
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
