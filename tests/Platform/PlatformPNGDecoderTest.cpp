// PNG decoding: every file gives the same pixels, or the same refusal,
// whether it is read in one pass or by libpng row by row.
#include "Platform/PlatformPNGDecoder.h"
#include "tests/support/PngChecksum.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Most significant byte first, as PNG stores its numbers and zlib its checksum: 5 becomes 0, 0, 0,
// 5.
void appendBigEndian(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// A chunk with its length and checksum; `crcChange` spoils the checksum.
void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data, uint32_t crcChange = 0)
{
    appendBigEndian(png, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so the start is noted after
    // the length is written. It is kept as an index because the inserts below may move the
    // vector's memory.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // Exclusive or with 0 leaves the checksum right; any other value flips the bits set in it, so
    // the chunk is sure to fail its check.
    appendBigEndian(png, pngChecksum(png.data() + start, png.data() + png.size()) ^ crcChange);
}

// A zlib stream of stored blocks (at most `blockSize` bytes each), so that
// the test makes every byte of the filtered rows itself.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw, size_t blockSize = 65535)
{
    // The two bytes of a zlib header; read as one number they are 30721, a multiple of 31, as the
    // format requires.
    std::vector<uint8_t> stream { 0x78, 0x01 };
    size_t offset = 0;
    // The body runs at least once, so even empty input gives a final block of length 0.
    do {
        const size_t length = std::min(blockSize, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // The lowest bit marks the last block and the two type bits above it are 0 for stored.
        // Stored data is padded to whole bytes, so each block header can begin on a byte of its
        // own.
        stream.push_back(last ? 1 : 0);
        // The length and then its complement, low byte first, in 16 bits each, which is why a
        // block holds at most 65535 bytes. A length of 7 gives 07 00 F8 FF.
        stream.push_back(uint8_t(length));
        stream.push_back(uint8_t(length >> 8));
        stream.push_back(uint8_t(~length));
        stream.push_back(uint8_t(~length >> 8));
        stream.insert(stream.end(), raw.begin() + long(offset), raw.begin() + long(offset + length));
        offset += length;
    } while (offset < raw.size());
    // The Adler-32 checksum of the uncompressed bytes, which closes the stream. A single byte of 1
    // makes a = 2 and b = 2, stored as 00 02 00 02.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(stream, b << 16 | a);
    return stream;
}

// Picks the neighbour nearest to left + above - aboveLeft. Ties go to left, then above, and the
// decoder must break them the same way. With left 98, above 101 and aboveLeft 100 the estimate is
// 99; left and aboveLeft are both 1 away, so the result is 98.
uint8_t paeth(int left, int above, int aboveLeft)
{
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
              toAboveLeft = std::abs(estimate - aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft)
        return uint8_t(left);
    return uint8_t(toAbove <= toAboveLeft ? above : aboveLeft);
}

// Rows of plain pixel bytes, each filtered with the next of `filters` in turn,
// as an encoder would.
std::vector<uint8_t> filteredRows(const std::vector<uint8_t>& pixels, size_t rowBytes, size_t pixelBytes,
    const std::vector<uint8_t>& filters)
{
    std::vector<uint8_t> out;
    const size_t rows = pixels.size() / rowBytes;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t filter = filters[y % filters.size()];
        // Every row starts with its filter byte, so a filtered row is rowBytes + 1 long; makePng
        // relies on this when it cuts rows off.
        out.push_back(filter);
        for (size_t i = 0; i < rowBytes; ++i) {
            // Neighbours outside the image count as 0. For the first pixel of a row the index i -
            // pixelBytes wraps round to a huge number, but it is not used because exists is false.
            auto at = [&](size_t row, size_t index, bool exists) { return exists ? int(pixels[row * rowBytes + index]) : 0; };
            const int value = at(y, i, true);
            const int left = at(y, i - pixelBytes, i >= pixelBytes);
            const int above = at(y - 1, i, y > 0);
            const int aboveLeft = at(y - 1, i - pixelBytes, y > 0 && i >= pixelBytes);
            int predicted = 0;
            switch (filter) {
            case 1: predicted = left; break;
            case 2: predicted = above; break;
            // The sum is taken as int, so it does not wrap at 256: 200 and 101 give 150.
            case 3: predicted = (left + above) / 2; break;
            case 4: predicted = paeth(left, above, aboveLeft); break;
            // Covers kind 0 and also unknown kinds such as 5, whose number is still written in
            // front of the row so that a decoder has to deal with it.
            default: predicted = 0; break;
            }
            // The difference is kept modulo 256: 3 predicted as 10 is stored as 249, and adding 10
            // again gives 259, which is 3.
            out.push_back(uint8_t(value - predicted));
        }
    }
    return out;
}

// The defaults describe a readable RGBA file, and a case changes only what it is about. Six rows
// with five filters use every kind and then start over with 0.
struct PngPlan {
    uint32_t width = 5;
    uint32_t height = 6;
    uint8_t colourType = 6;  // 2 RGB, 6 RGBA
    std::vector<uint8_t> filters { 0, 1, 2, 3, 4 };
    size_t storedBlock = 65535;             // the largest deflate block
    size_t imageDataChunks = 1;             // the zlib stream cut into this many IDAT chunks
    std::vector<std::string> chunksBefore;  // ancillary chunks before the image data ("bKGD", "tRNS", ...)
    std::vector<std::string> chunksBetween;  // between the first and the second IDAT chunk
    uint32_t imageDataCrcChange = 0;
    // Applies to the chunks before the image data; those between image data chunks always get a
    // right checksum.
    uint32_t ancillaryCrcChange = 0;
    std::vector<uint8_t> afterStream;  // bytes after the zlib stream, inside the image data
    int rowsMissing = 0;
    bool withEnd = true;
};

std::vector<uint8_t> ancillaryData(const std::string& type, uint8_t colourType)
{
    if (type == "bKGD" || type == "tRNS")
        return { 0, 200, 0, 10, 0, 40 };  // an RGB colour (tRNS: the one made transparent)
    if (type == "gAMA")
        return { 0, 0, 0xB1, 0x8F };
    if (type == "tEXt")
        return { 'T', 'i', 't', 'l', 'e', 0, 's', 'k', 'i', 'n' };
    if (type == "zzZz")
        return { 1, 2, 3 };
    (void)colourType;
    // A type not listed above gets a chunk without data.
    return {};
}

// Pixels of small random steps (so that every predictor, ties included, has
// work) with alpha 0, 255 and values between.
std::vector<uint8_t> makePng(const PngPlan& plan)
{
    const size_t pixelBytes = plan.colourType == 6 ? 4 : 3;
    const size_t rowBytes = plan.width * pixelBytes;
    std::vector<uint8_t> pixels;
    // A fixed seed, so each run builds the same files and a failure can be repeated.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (uint32_t y = 0; y < plan.height; ++y) {
        for (uint32_t x = 0; x < plan.width; ++x) {
            // About one byte in four can take any value and the rest lie from 100 to 104. Close
            // neighbours make near and equal distances common in the Paeth predictor, while the
            // odd jumps make differences wrap.
            for (size_t channel = 0; channel < 3; ++channel)
                pixels.push_back(uint8_t(next() % 4 == 0 ? next() : 100 + next() % 5));
            if (pixelBytes == 4) {
                const uint32_t kind = next() % 4;
                pixels.push_back(uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : next()));
            }
        }
    }
    std::vector<uint8_t> raw = filteredRows(pixels, rowBytes, pixelBytes, plan.filters);
    // Rows are cut from the end before compression, so the stream and its checksum are valid in
    // themselves and only the height in the header disagrees.
    raw.resize(raw.size() - size_t(plan.rowsMissing) * (rowBytes + 1));
    std::vector<uint8_t> stream = zlibStored(raw, plan.storedBlock);
    stream.insert(stream.end(), plan.afterStream.begin(), plan.afterStream.end());

    std::vector<uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    std::vector<uint8_t> header;
    appendBigEndian(header, plan.width);
    appendBigEndian(header, plan.height);
    // Eight bits a channel, the colour type, then the standard compression and filter methods and
    // no interlacing.
    header.insert(header.end(), { 8, plan.colourType, 0, 0, 0 });
    appendChunk(png, "IHDR", header);
    for (const std::string& type : plan.chunksBefore)
        appendChunk(png, type.c_str(), ancillaryData(type, plan.colourType), plan.ancillaryCrcChange);
    // Rounded up so that the chunks together hold the whole stream. The default plan has 126
    // filtered bytes and a stream of 137: four chunks take 35, 35, 35 and 32 bytes, while 400
    // chunks give 137 of one byte and 263 empty ones.
    const size_t share = (stream.size() + plan.imageDataChunks - 1) / plan.imageDataChunks;
    for (size_t i = 0; i < plan.imageDataChunks; ++i) {
        // Both ends are held to the stream's size, which is what makes the chunks past its end
        // empty.
        const size_t begin = std::min(stream.size(), i * share), end = std::min(stream.size(), begin + share);
        appendChunk(png, "IDAT", std::vector<uint8_t>(stream.begin() + long(begin), stream.begin() + long(end)),
            plan.imageDataCrcChange);
        // These chunks interrupt the image data only if a second image data chunk follows, so a
        // plan that uses them needs at least two.
        if (i == 0) {
            for (const std::string& type : plan.chunksBetween)
                appendChunk(png, type.c_str(), ancillaryData(type, plan.colourType));
        }
    }
    if (plan.withEnd)
        appendChunk(png, "IEND", {});
    return png;
}

struct PngPlanCase {
    const char* name;
    PngPlan plan;
    bool readable;
};

// The words as stored: premultiplied, with the filler byte of opaque surfaces.
std::vector<uint32_t> storedWords(PlatformSurface& surface)
{
    auto* native = static_cast<cairo_surface_t*>(surface.getNativeSurface());
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(native);
    const unsigned char* data = cairo_image_surface_get_data(native);
    const int stride = cairo_image_surface_get_stride(native);
    std::vector<uint32_t> words(size_t(surface.getWidth()) * size_t(surface.getHeight()));
    // Copied row by row because the stride can be longer than the pixels of a row; the padding,
    // whose content means nothing, stays out of the comparison.
    for (int32_t y = 0; y < surface.getHeight(); ++y)
        std::memcpy(words.data() + size_t(y) * size_t(surface.getWidth()), data + ptrdiff_t(y) * stride,
            size_t(surface.getWidth()) * 4);
    return words;
}

// Takes a plain function pointer, so the lambdas in the table cannot capture anything and each
// plan starts from the defaults.
PngPlan planned(void (*change)(PngPlan&))
{
    PngPlan plan;
    change(plan);
    return plan;
}

TEST(PlatformPNGDecoderTest, EveryFileReadsAsLibpngReadsIt)
{
    // Some cases sit on an edge. A lone pixel with filter 4, or a first row with filter 2, has
    // only zeros to be predicted from. Blocks of 7 bytes split the 126 filtered bytes into 18, so
    // rows run across block borders. The two widest cases lie on either side of the accepted width
    // of 10000.
    const std::vector<PngPlanCase> cases = {
        { "RGBA, every filter", planned([](PngPlan&) { }), true },
        { "RGB, every filter", planned([](PngPlan& p) { p.colourType = 2; }), true },
        { "RGBA, a filter per row kind, wide", planned([](PngPlan& p) { p.width = 37; p.height = 10; p.filters = { 4, 3, 2, 1, 0 }; }), true },
        { "RGB, one pixel", planned([](PngPlan& p) { p.colourType = 2; p.width = 1; p.height = 1; p.filters = { 4 }; }), true },
        { "first row filtered against the row above", planned([](PngPlan& p) { p.filters = { 2, 3, 4 }; }), true },
        { "many small deflate blocks", planned([](PngPlan& p) { p.storedBlock = 7; }), true },
        { "image data in four chunks", planned([](PngPlan& p) { p.imageDataChunks = 4; }), true },
        { "image data with empty chunks", planned([](PngPlan& p) { p.imageDataChunks = 400; }), true },
        { "background, gamma and text chunks", planned([](PngPlan& p) { p.colourType = 2; p.chunksBefore = { "bKGD", "gAMA", "tEXt" }; }), true },
        { "an unknown ancillary chunk", planned([](PngPlan& p) { p.chunksBefore = { "zzZz" }; }), true },
        // libpng drops an ancillary chunk whose checksum fails, and reads on.
        { "an ancillary chunk failing its checksum", planned([](PngPlan& p) { p.chunksBefore = { "gAMA" }; p.ancillaryCrcChange = 1; }), true },
        // The transparent colour makes an RGB file one with alpha.
        { "RGB with a transparent colour", planned([](PngPlan& p) { p.colourType = 2; p.chunksBefore = { "tRNS" }; }), true },
        { "text between image data chunks", planned([](PngPlan& p) { p.imageDataChunks = 2; p.chunksBetween = { "tEXt" }; }), false },
        { "a filter of kind 5", planned([](PngPlan& p) { p.filters = { 1, 5 }; }), false },
        { "image data failing its checksum", planned([](PngPlan& p) { p.imageDataCrcChange = 0x100; }), false },
        { "a row short", planned([](PngPlan& p) { p.rowsMissing = 1; }), false },
        { "bytes after the compressed stream", planned([](PngPlan& p) { p.afterStream = { 0, 0, 0, 0 }; }), true },
        { "no end chunk", planned([](PngPlan& p) { p.withEnd = false; }), false },
        { "10000 pixels wide", planned([](PngPlan& p) { p.width = 10000; p.height = 2; }), true },
        { "10001 pixels wide", planned([](PngPlan& p) { p.width = 10001; p.height = 1; }), false },
    };
    for (const PngPlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = makePng(c.plan);
        std::string ourError, libpngError;
        std::shared_ptr<PlatformSurface> ours = PlatformPNGDecoder::decode(bytes.data(), bytes.size(), &ourError);
        std::shared_ptr<PlatformSurface> libpngs
            = PlatformPNGDecoder::decodeWithLibpng(bytes.data(), bytes.size(), &libpngError);
        // Each case is meant to be read or refused, whoever reads it.
        EXPECT_EQ(bool(libpngs), c.readable) << libpngError;
        // Stops the test when one decoder reads what the other refuses, since the comparisons
        // below need both surfaces.
        ASSERT_EQ(bool(ours), bool(libpngs)) << ourError;
        // Compared for refused files too, so both ways of reading must give the same words for the
        // same fault.
        EXPECT_EQ(ourError, libpngError);
        if (!ours)
            continue;
        EXPECT_EQ(ours->getWidth(), int32_t(c.plan.width));
        EXPECT_EQ(ours->getHeight(), int32_t(c.plan.height));
        EXPECT_EQ(ours->hasAlpha(), libpngs->hasAlpha());
        EXPECT_EQ(storedWords(*ours), storedWords(*libpngs));
    }
}

} // namespace
