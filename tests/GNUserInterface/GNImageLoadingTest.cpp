#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformModuleResources.h"
#include "Platform/PlatformPNGDecoder.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/PngChecksum.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using GNImageLoadingTest = ImageResourceTest;

int channelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// Our pixels against ImageMagick's, row by row. Transparent pixels carry no
// colour in premultiplied storage: only their alpha is compared. Plain
// colours come back from premultiplied alpha with a small rounding error.
void expectPixels(GNImage* image, const std::vector<uint32_t>& expected, int32_t width, int tolerance)
{
    ASSERT_TRUE(image);
    PlatformSurface* surface = image->getSurface();
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->getWidth(), width);
    ASSERT_EQ(static_cast<size_t>(surface->getWidth() * surface->getHeight()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        int32_t x = static_cast<int32_t>(i) % width;
        int32_t y = static_cast<int32_t>(i) / width;
        uint32_t ours = surface->getPixel(x, y);
        uint32_t theirs = expected[i];
        if ((theirs >> 24) == 0) {
            EXPECT_EQ(ours >> 24, 0u) << "at " << x << ", " << y;
            continue;
        }
        EXPECT_LE(channelDifference(ours, theirs), tolerance)
            << "at " << x << ", " << y << std::hex << ": ours " << ours << ", ImageMagick's " << theirs;
    }
}

std::vector<uint32_t> pixelsOf(PlatformSurface& surface)
{
    std::vector<uint32_t> pixels(size_t(surface.getWidth()) * size_t(surface.getHeight()));
    for (int32_t y = 0; y < surface.getHeight(); ++y)
        surface.getPixelRow(y, pixels.data() + size_t(y) * size_t(surface.getWidth()));
    return pixels;
}

// 7 x 5 pixels of distinct colours; with alpha, a transparent column and a
// half-transparent one.
std::vector<uint8_t> patternRGBA(bool withAlpha)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            bytes.push_back(uint8_t(x * 36));
            bytes.push_back(uint8_t(y * 60));
            bytes.push_back(uint8_t(250 - (x + y) * 20));
            bytes.push_back(withAlpha ? uint8_t(x == 2 ? 0 : x == 4 ? 200 : 255) : 255);
        }
    }
    return bytes;
}

struct FormatCase {
    const char* name;
    const char* file;
    bool withAlpha;
    int tolerance;
    std::vector<std::string> extra;  // ImageMagick options before the output
};

TEST_F(GNImageLoadingTest, DecodesFilesAsImageMagickReadsThem)
{
    const std::vector<FormatCase> cases = {
        { "PNG with alpha", "pattern.png", true, 2, {} },
        // JPEG is lossy: both decoders may round the transform differently.
        { "JPEG", "pattern.jpg", false, 8, { "-quality", "95" } },
        // Without dithering ImageMagick keeps the 35 colours exactly (and
        // writes the file much sooner).
        { "GIF", "pattern.gif", false, 0, { "+dither", "-colors", "64" } },
        { "BMP", "pattern.bmp", false, 0, { "-alpha", "off" } },
        { "TIFF with alpha", "pattern.tif", true, 2, {} },
        { "ICO with alpha", "pattern.ico", true, 2, {} },
    };
    writeBytes(_folder / "pattern.rgba", patternRGBA(true));
    writeBytes(_folder / "opaque.rgba", patternRGBA(false));
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments { "-size", "7x5", "-depth", "8",
            "rgba:" + pathOf(c.withAlpha ? "pattern.rgba" : "opaque.rgba") };
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.push_back(pathOf(c.file));
        convert(arguments);
        GNImage* image = GNImage::getImageWithContentsOfFile(
            GNFilePath::createWithPosixPath(gnStr(pathOf(c.file).c_str())));
        expectPixels(image, pixelsReadByImageMagick(pathOf(c.file)), 7, c.tolerance);
        if (image) {
            // Decoded images are resource images: their pixels are fixed.
            EXPECT_FALSE(image->isDrawable());
            EXPECT_EQ(image->getSize().width, 7);
            EXPECT_EQ(image->getSize().height, 5);
        }
    }
}

struct PngFlavourCase {
    const char* name;
    const char* file;  // ImageMagick's output: a prefix names the flavour
    bool withAlpha;    // the pattern ImageMagick starts from
    std::vector<std::string> options;
    // What the written file holds, so that each case reads the flavour it names.
    int bitDepth;
    int colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced;
    bool transparentColour;  // a tRNS chunk
};

// PNG files come in many layouts; each is decoded to the pixels ImageMagick
// reads from it, with alpha exactly where the file has any.
TEST_F(GNImageLoadingTest, DecodesEveryPngLayoutAsImageMagickReadsIt)
{
    const std::vector<PngFlavourCase> cases = {
        { "RGB", "png24:rgb.png", false, {}, 8, 2, false, false },
        { "RGBA", "png32:rgba.png", true, {}, 8, 6, false, false },
        { "RGB, 16 bits", "png48:rgb16.png", false, { "-depth", "16" }, 16, 2, false, false },
        { "RGBA, 16 bits", "png64:rgba16.png", true, { "-depth", "16" }, 16, 6, false, false },
        { "RGBA interlaced", "png32:interlaced.png", true, { "-interlace", "PNG" }, 8, 6, true, false },
        { "palette with transparent entries", "png8:palette.png", true, {}, 8, 3, false, true },
        { "RGB with a transparent colour", "png24:keyed.png", true, { "-channel", "A", "-threshold", "50%", "+channel" },
            8, 2, false, true },
        { "grey", "grey8.png", false,
            { "-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8" }, 8, 0, false,
            false },
        { "grey, 1 bit", "grey1.png", false,
            { "-monochrome", "-define", "png:color-type=0", "-define", "png:bit-depth=1" }, 1, 0, false, false },
        { "grey, 4 bits", "grey4.png", false,
            { "-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0", "-define", "png:bit-depth=4" }, 4, 0,
            false, false },
        { "grey, 16 bits", "grey16.png", false,
            { "-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=0", "-define", "png:bit-depth=16" },
            16, 0, false, false },
        { "grey with alpha", "greyalpha.png", true, { "-colorspace", "Gray", "-define", "png:color-type=4" }, 8, 4,
            false, false },
    };
    writeBytes(_folder / "pattern.rgba", patternRGBA(true));
    writeBytes(_folder / "opaque.rgba", patternRGBA(false));
    for (const PngFlavourCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = c.file;
        const std::string file = pathOf(target.substr(target.find(':') + 1));
        std::vector<std::string> arguments { "-size", "7x5", "-depth", "8",
            "rgba:" + pathOf(c.withAlpha ? "pattern.rgba" : "opaque.rgba") };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(target.substr(0, target.find(':') + 1) + file);
        convert(arguments);
        const std::vector<uint8_t> bytes = readBytes(file);
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes[24], c.bitDepth);
        EXPECT_EQ(bytes[25], c.colourType);
        EXPECT_EQ(bytes[28], c.interlaced ? 1 : 0);
        const std::string chunks(bytes.begin(), bytes.end());
        EXPECT_EQ(chunks.find("tRNS") != std::string::npos, c.transparentColour);

        GNImage* image = GNImage::getImageWithContentsOfFile(GNFilePath::createWithPosixPath(gnStr(file.c_str())));
        expectPixels(image, pixelsReadByImageMagick(file), 7, 2);
        if (image && image->getSurface())
            EXPECT_EQ(image->getSurface()->hasAlpha(), c.colourType == 4 || c.colourType == 6 || c.transparentColour);
        // Read in one pass or row by row by libpng, the same pixels.
        std::shared_ptr<PlatformSurface> libpngs = PlatformPNGDecoder::decodeWithLibpng(bytes.data(), bytes.size());
        ASSERT_TRUE(libpngs && image && image->getSurface());
        EXPECT_EQ(pixelsOf(*image->getSurface()), pixelsOf(*libpngs));
    }
}

TEST_F(GNImageLoadingTest, AnAnimatedGifGivesItsFirstFrame)
{
    convert({ "-size", "4x3", "xc:red", "xc:blue", "+dither", "-colors", "4", "-loop", "0", pathOf("blink.gif") });
    GNImage* image = GNImage::getImageWithContentsOfFile(GNFilePath::createWithPosixPath(gnStr(pathOf("blink.gif").c_str())));
    expectPixels(image, pixelsReadByImageMagick(pathOf("blink.gif") + "[0]"), 4, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSurface()->getPixel(1, 1), 0xFFFF0000u);
}

// --- Our own bitmap format ----------------------------------------------------------------

struct QbfCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t width;
    std::vector<uint32_t> expected;  // top row first, as drawn
};

TEST_F(GNImageLoadingTest, ReadsQbfRowsBottomUpAndPixelsLittleEndian)
{
    const uint32_t p1 = 0xFF112233, p2 = 0xFF445566, p3 = 0xFF778899, p4 = 0xFFAABBCC;
    const std::vector<QbfCase> cases = {
        // The first row in the file is the bottom row of the image.
        { "2 x 2 row order", qbfBytes(2, 2, { p1, p2, p3, p4 }), 2, { p3, p4, p1, p2 } },
        // Bytes 0x10 0x20 0x30 0x40: blue, green, red, alpha.
        { "byte order", { 0, 0, 0, 4, 0, 1, 0, 1, 0x10, 0x20, 0x30, 0xFF }, 1, { 0xFF302010 } },
        // D = 12: eight bytes after the header are skipped.
        { "pixel offset 12", qbfBytes(1, 1, { 0xFF0A0B0C }, 8), 1, { 0xFF0A0B0C } },
        // Straight alpha, not premultiplied.
        { "half-transparent", qbfBytes(1, 1, { 0x80FF0000 }), 1, { 0x80FF0000 } },
    };
    for (const QbfCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNImage* image = GNImage::create();
        image->initWithQBFData(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        expectPixels(image, c.expected, c.width, 2);
        // QBF images are offscreen images with alpha.
        EXPECT_TRUE(image->isDrawable());
        EXPECT_FALSE(image->isOpaque());
    }
    // The byte-order case read back exactly.
    GNImage* one = GNImage::create();
    std::vector<uint8_t> bytes { 0, 0, 0, 4, 0, 1, 0, 1, 0x10, 0x20, 0x30, 0x40 };
    one->initWithQBFData(bytes.data(), static_cast<int64_t>(bytes.size()));
    uint32_t pixel = one->getSurface()->getPixel(0, 0);
    EXPECT_EQ(pixel >> 24, 0x40u);
    EXPECT_LE(channelDifference(pixel, 0x40302010), 2);
}

TEST_F(GNImageLoadingTest, QbfPixelsAgreeWithImageMagickReadingThemAsRawBgra)
{
    // 5 x 3 pixels with alpha 255, 200 and 0.
    std::vector<uint32_t> filePixels;
    for (uint32_t i = 0; i < 15; ++i)
        filePixels.push_back((i % 3 == 0 ? 0xFFu : i % 3 == 1 ? 200u : 0u) << 24 | (i * 17) << 16 | (255 - i * 9) << 8
            | (i * 5 + 40));
    std::vector<uint8_t> bytes = qbfBytes(5, 3, filePixels);
    writeResource("pixels.qbf", bytes);
    // The pixels alone, as raw BGRA: ImageMagick puts the first row at the
    // top, so its picture is flipped back.
    writeBytes(_folder / "pixels.bgra", std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
    convert({ "-size", "5x3", "-depth", "8", "bgra:" + pathOf("pixels.bgra"), "-flip", pathOf("pixels-flipped.png") });
    // Found by the file's type, as any other image.
    GNImage* image = GNImage::getImageWithContentsOfFile(GNFilePath::createWithPosixPath(gnStr(pathOf("pixels.qbf").c_str())));
    expectPixels(image, pixelsReadByImageMagick(pathOf("pixels-flipped.png")), 5, 2);
}

// --- What cannot be loaded ------------------------------------------------------------------

void putBigEndian(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (24 - 8 * i));
}

// A PNG header whose first chunk says the size; the chunk's checksum is right.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> chunk { 'I', 'H', 'D', 'R' };
    for (uint32_t value : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(uint8_t(value >> shift));
    chunk.insert(chunk.end(), { 8, 6, 0, 0, 0 });
    std::vector<uint8_t> bytes { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13 };
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    bytes.resize(bytes.size() + 4);
    putBigEndian(bytes.data() + bytes.size() - 4, pngChecksum(chunk.data(), chunk.data() + chunk.size()));
    return bytes;
}

// Where a whole PNG file's image data lies: the offset of its "IDAT" type
// and the length of its data.
struct ImageDataChunk {
    size_t type;
    uint32_t length;
};

ImageDataChunk imageDataOf(const std::vector<uint8_t>& png)
{
    const std::string text(png.begin(), png.end());
    const size_t type = text.find("IDAT");
    EXPECT_NE(type, std::string::npos);
    EXPECT_GE(type, 4u);
    const uint8_t* length = png.data() + type - 4;
    return { type, uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3] };
}

struct RefusedCase {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;  // empty: made by ImageMagick from `made`
    std::vector<std::string> made;
};

TEST_F(GNImageLoadingTest, DamagedAndOversizedImagesCannotBeLoaded)
{
    std::vector<uint8_t> valid = qbfBytes(2, 2, { 1, 2, 3, 4 });
    std::vector<uint8_t> shortByOne(valid.begin(), valid.end() - 1);
    std::vector<uint8_t> truncatedPng = pngHeader(16, 16);
    // A whole PNG damaged in the ways a broken download or disk damages it.
    convert({ "-size", "16x16", "gradient:red-blue", pathOf("whole.png") });
    const std::vector<uint8_t> whole = readBytes(pathOf("whole.png"));
    const ImageDataChunk data = imageDataOf(whole);
    ASSERT_GT(data.length, 8u);
    std::vector<uint8_t> badChecksum = whole;
    badChecksum[data.type + 4 + data.length] ^= 0x01;
    // Deflated bytes changed under a checksum made to fit them.
    std::vector<uint8_t> badPixels = whole;
    badPixels[data.type + 4 + data.length / 2] ^= 0x5A;
    putBigEndian(badPixels.data() + data.type + 4 + data.length,
        pngChecksum(badPixels.data() + data.type, badPixels.data() + data.type + 4 + data.length));
    const std::vector<uint8_t> cutInsideImageData(whole.begin(), whole.begin() + long(data.type + 4 + data.length / 2));
    // Everything but the 12 bytes of the end chunk.
    const std::vector<uint8_t> withoutEnd(whole.begin(), whole.end() - 12);
    const std::vector<RefusedCase> cases = {
        { "QBF of width 0", "WidthZero.qbf", qbfBytes(0, 2, {}), {} },
        { "QBF of height 0", "HeightZero.qbf", qbfBytes(2, 0, {}), {} },
        { "QBF wider than 10000", "TooWide.qbf", qbfBytes(10001, 1, std::vector<uint32_t>(10001)), {} },
        { "QBF higher than 5000", "TooHigh.qbf", qbfBytes(1, 5001, std::vector<uint32_t>(5001)), {} },
        { "QBF a byte short", "Short.qbf", shortByOne, {} },
        { "QBF header cut", "Cut.qbf", { 0, 0, 0, 4, 0 }, {} },
        // The pixel offset points far past the data.
        { "QBF offset past the end", "Offset.qbf", { 0, 0, 0xFF, 0xFF, 0, 1, 0, 1, 1, 2, 3, 4 }, {} },
        { "PNG of width 0", "PngWidthZero.png", pngHeader(0, 16), {} },
        { "PNG promising 20000 x 20000", "PngHuge.png", pngHeader(20000, 20000), {} },
        { "PNG cut after its header", "PngCut.png", truncatedPng, {} },
        { "PNG signature then garbage", "PngGarbage.png", { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3 }, {} },
        { "text named as a PNG", "NotAnImage.png", { 'h', 'e', 'l', 'l', 'o' }, {} },
        { "PNG whose image data fails its checksum", "PngBadChecksum.png", badChecksum, {} },
        { "PNG whose deflated pixels are damaged", "PngBadPixels.png", badPixels, {} },
        { "PNG cut inside its image data", "PngCutInData.png", cutInsideImageData, {} },
        { "PNG without its end chunk", "PngWithoutEnd.png", withoutEnd, {} },
        { "PNG 10001 pixels wide", "WidePng.png", {}, { "-size", "10001x1", "xc:red" } },
        { "JPEG 5001 pixels high", "HighJpeg.jpg", {}, { "-size", "1x5001", "xc:blue" } },
        // Targa files are found as images and then refused.
        { "TGA", "Targa.tga", {}, { "-size", "4x4", "xc:green" } },
    };
    for (const RefusedCase& c : cases) {
        if (c.bytes.empty()) {
            std::vector<std::string> arguments = c.made;
            arguments.push_back(pathOf(c.file));
            convert(arguments);
        } else {
            writeResource(c.file, c.bytes);
        }
    }
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
        LogCapture log;
        EXPECT_EQ(GNImage::getImageWithResourceName(gnStr(name.c_str())), nullptr);
        GNImage* image = GNImage::create();
        Raised raised = raisedBy([&] { image->initWithResourceNamed(gnStr(name.c_str())); });
        EXPECT_EQ(raised.name, "GNResourceException");
        EXPECT_EQ(raised.reason, "Resource named " + name + " cannot be loaded");
    }
}

TEST_F(GNImageLoadingTest, AMissingNameIsNotFound)
{
    LogCapture log;
    GNImage* image = GNImage::create();
    Raised raised = raisedBy([&] { image->initWithResourceNamed(gnStr("Nowhere")); });
    EXPECT_EQ(raised.name, "GNResourceException");
    EXPECT_EQ(raised.reason, "Resource named Nowhere not found");
    EXPECT_TRUE(log.contains("GNImage::initWithResourceNamed() asking the application failed. Trying the old way."));
}

TEST_F(GNImageLoadingTest, EmbeddedQbfBlocksAreFoundByName)
{
    static const std::vector<uint8_t> block = qbfBytes(1, 1, { 0xFF00FF00 });
    PlatformModuleResources::add("QBF", "EmbeddedDot", block.data(), block.size());
    GNImage* image = GNImage::getImageWithResourceName(gnStr("EmbeddedDot"));
    PlatformModuleResources::removeAllForTesting();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSurface()->getPixel(0, 0), 0xFF00FF00u);
}

// --- Lookups, caches and built-in numbers -------------------------------------------------

// A look that has its own image of one name.
class LookWithImages : public GNAppearance {
    GN_DECLARE_CLASS(LookWithImages)
public:
    GNImage* getImageNamed(GNString* name) override
    {
        return name && name->isEqualToCString("Shared") ? image.get() : nullptr;
    }
    GNRef<GNImage> image;
};

GN_DEFINE_CLASS(LookWithImages, GNAppearance) { }

TEST_F(GNImageLoadingTest, LookupsByNamePreferTheLookAndAreCached)
{
    convert({ "-size", "3x2", "xc:red", pathOf("Shared.png") });
    convert({ "-size", "3x2", "xc:blue", pathOf("Plain.png") });
    GNOwned<LookWithImages> look = LookWithImages::allocAndInit();
    look->image = GNImage::getImageWithSize(GNSize { 9, 9 });
    GNAppearance::addAppearance(look.get());
    GNAppearance::setCurrentAppearance(look.get());

    // The look's image wins over the resource of the same name.
    EXPECT_EQ(GNImage::getImageNamed(gnStr("Shared")), look->image.get());
    GNImage* fromResources = GNImage::getImageWithResourceName(gnStr("Shared"));
    ASSERT_TRUE(fromResources);
    EXPECT_NE(fromResources, look->image.get());
    // The same object twice, by name and through the look's fallback.
    GNImage* plain = GNImage::getImageNamed(gnStr("Plain"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(GNImage::getImageWithResourceName(gnStr("Plain")), plain);
    EXPECT_EQ(textOf(plain->getResourceName()), "Plain");
    EXPECT_EQ(GNImage::getImageWithResourceName(nullptr), nullptr);
}

TEST_F(GNImageLoadingTest, ASecondLookupOfACachedNameAllocatesNothing)
{
    convert({ "-size", "3x2", "xc:red", pathOf("Cached.png") });
    GNString* name = gnStr("Cached");
    GNImage* first = GNImage::getImageWithResourceName(name);
    ASSERT_TRUE(first);
    GNImage* second = nullptr;
    {
        GNNoAllocationScope tripwire;
        second = GNImage::getImageWithResourceName(name);
    }
    EXPECT_EQ(second, first);
}

TEST_F(GNImageLoadingTest, FailuresAreNotCached)
{
    writeResource("Later.png", { 'n', 'o', 't', ' ', 'y', 'e', 't' });
    LogCapture log;
    EXPECT_EQ(GNImage::getImageWithResourceName(gnStr("Later")), nullptr);
    // The file is mended: the next request reads it.
    convert({ "-size", "2x2", "xc:white", pathOf("Later.png") });
    GNImage* image = GNImage::getImageWithResourceName(gnStr("Later"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize().width, 2);
}

struct ColorKeyCase {
    int32_t resourceId;
    bool keyed;
    uint32_t key;
};

TEST_F(GNImageLoadingTest, BuiltInNumbersHaveTheirTransparentColours)
{
    const ColorKeyCase cases[] = {
        { 1000, true, 0xFFFFFFFF },  // cursors: white
        { 150, true, 0xFF00FF00 },   // from 150 on: green
        { 102, true, 0xFF00FF00 },   // and 102
        { 159, false, 0 },           // except 159
        { 149, false, 0 },           // below 150: none
    };
    for (const ColorKeyCase& c : cases) {
        SCOPED_TRACE(c.resourceId);
        GNColor* key = GNImage::getColorKeyForResourceId(c.resourceId);
        EXPECT_EQ(key != nullptr, c.keyed);
        if (key)
            EXPECT_EQ(GNColorToARGB(key), c.key);
    }
}

TEST_F(GNImageLoadingTest, BuiltInNumbersTryTheirNameFirstThenTheManifest)
{
    // 152 is "Record": the resource of that name serves while it exists.
    std::filesystem::create_directories(_folder / "Images");
    convert({ "-size", "5x4", "xc:red", pathOf("Record.png") });
    convert({ "-size", "6x6", "xc:lime", pathOf("Images/Transport.png") });
    convert({ "-size", "8x8", "xc:white", pathOf("Images/Hand.png") });
    writeManifest({ { 152, "Images/Transport.png" }, { 153, "Images/Transport.png" }, { 1100, "Images/Hand.png" },
        { 7, "../outside.png" } });
    GNImage* record = GNImage::getImageWithResourceId(152);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getSize().width, 5);
    EXPECT_EQ(textOf(record->getResourceName()), "Record");
    EXPECT_EQ(GNImage::getImageWithResourceId(152), record);
    EXPECT_EQ(record->getResourceId(), 152);

    // 153 ("FastForward") has no resource of its name: the manifest's file,
    // keyed green, so that its green pixels draw transparent.
    LogCapture log;
    GNImage* forward = GNImage::getImageWithResourceId(153);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->getSize().width, 6);
    ASSERT_TRUE(forward->getColorKey());
    EXPECT_EQ(GNColorToARGB(forward->getColorKey()), 0xFF00FF00u);
    EXPECT_FALSE(forward->isOpaque());
    EXPECT_EQ(forward->getDrawingSurface()->getPixel(2, 2) >> 24, 0u);
    EXPECT_EQ(GNImage::getImageWithResourceIdAndColorKey(153, nullptr), forward);

    // A cursor's image: white is transparent.
    GNImage* hand = GNImage::loadImageWithResourceId(1100);
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->getDrawingSurface()->getPixel(0, 0) >> 24, 0u);

    // Numbers the manifest does not name, or names outside the resources.
    EXPECT_EQ(GNImage::getImageWithResourceId(1101), nullptr);
    EXPECT_TRUE(log.contains("Cannot load resource with id 1101"));
    EXPECT_EQ(GNImage::getImageWithResourceId(7), nullptr);
    EXPECT_TRUE(log.contains("does not lie inside the resources"));
}

TEST_F(GNImageLoadingTest, BuiltInNamesWithoutAFileOfTheirOwnAreTheirNumbersImages)
{
    // "Stereo" (163) and "InfoPanelBackground" (500) have only the list's
    // files; "Rewind" (154) has neither. Asked by name, the first two are the
    // very images of their numbers, keyed as those are, and nothing is logged
    // as missing; the third is missing under its name.
    std::filesystem::create_directories(_folder / "Images");
    convert({ "-size", "28x12", "xc:lime", pathOf("Images/FormatStereo.png") });
    convert({ "-size", "50x30", "xc:navy", pathOf("Images/InfoPanelBackground.png") });
    writeManifest({ { 163, "Images/FormatStereo.png" }, { 500, "Images/InfoPanelBackground.png" } });
    LogCapture log;
    GNImage* stereo = GNImage::getImageNamed(gnStr("Stereo"));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo, GNImage::getImageWithResourceId(163));
    EXPECT_EQ(stereo->getSize().width, 28);
    ASSERT_TRUE(stereo->getColorKey());
    EXPECT_FALSE(stereo->isOpaque());
    GNImage* panel = GNImage::getImageNamed(gnStr("InfoPanelBackground"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel, GNImage::getImageWithResourceId(500));
    EXPECT_EQ(panel->getSize().height, 30);
    EXPECT_FALSE(log.contains("Resource named"));

    EXPECT_EQ(GNImage::getImageNamed(gnStr("Rewind")), nullptr);
    EXPECT_TRUE(log.contains("GNResourceException: Resource named Rewind not found"));
}

TEST_F(GNImageLoadingTest, OffscreenImagesHaveNoResourceId)
{
    GNImage* image = GNImage::getImageWithSize(GNSize { 3, 2 });
    ASSERT_TRUE(image);
    LogCapture log;
    EXPECT_EQ(image->getResourceId(), 0);
    EXPECT_TRUE(log.contains("GNImage::getResourceId(): GNImage (3 x 2) was not loaded from a resource."));
    // Sizes the program asks for itself keep their fatal limit; this one
    // only fails.
    EXPECT_EQ(GNImage::getImageWithSize(GNSize { 0, 5 }), nullptr);
}

TEST_F(GNImageLoadingTest, ReleasingTheCachesFreesTheirImages)
{
    convert({ "-size", "2x2", "xc:red", pathOf("Kept.png") });
    int32_t before = GNImage::getLiveImageCount();
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        ASSERT_TRUE(GNImage::getImageWithResourceName(gnStr("Kept")));
    }
    EXPECT_EQ(GNImage::getLiveImageCount(), before + 1);
    GNImage::releaseImageCaches();
    EXPECT_EQ(GNImage::getLiveImageCount(), before);
}

struct FileTypeCase {
    const char* path;
    bool image;
};

TEST_F(GNImageLoadingTest, ImageFilesAreKnownByTheirTypes)
{
    const FileTypeCase cases[] = {
        { "/x/photo.jpe", true },
        { "/x/photo.JPEG", true },
        { "/x/pixels.qbf", true },
        { "/x/icon.ico", true },
        { "/x/old.tga", true },  // found, then refused by the decoder
        { "/x/layers.psd", false },
        { "/x/notes.txt", false },
    };
    GNRegisterImageFileTypes();
    for (const FileTypeCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GNCanOpenImageFile(GNFilePath::createWithPosixPath(gnStr(c.path))), c.image);
    }
    GNList* types = GNGetImageFileTypes();
    ASSERT_EQ(types->getCount(), 8);
    const char* identifiers[] = { "global.image.tiff", "global.image.png", "global.image.gif", "global.image.bmp",
        "global.image.jpeg", "global.image.qbf", "global.image.ico", "global.image.tga" };
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(textOf(static_cast<GNFileType*>(types->getObjectAtIndex(i))->getIdentifier()), identifiers[i]);
    EXPECT_EQ(textOf(GNGetQBFFileType()->getName()), "QBF (Quintara Bitmap Format)");
}

} // namespace
