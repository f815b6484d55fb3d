#pragma once

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNImage.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// An application whose resource folder is a temporary folder of the test.
// (One test source per program includes this header.)
class ResourceFolderApplication : public GNApplication {
    GN_DECLARE_CLASS(ResourceFolderApplication)
public:
    GNFilePath* getResourceFilePath() override { return resources; }
    GNRef<GNFilePath> resources;
};

GN_DEFINE_CLASS(ResourceFolderApplication, GNApplication) { }

// A test with an application whose resources lie in a fresh folder, and
// empty image caches and registry of looks before and after.
class ImageResourceTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        _application = ResourceFolderApplication::allocAndInit().detach();
        _application->resources = GNFilePath::createWithPosixPath(GNString::createWithCString(_folder.path().c_str()));
    }

    void TearDown() override
    {
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        _application->release();
        PoolTest::TearDown();
    }

    std::string pathOf(const std::string& name) const { return (_folder / name).string(); }

    void writeResource(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories((_folder / name).parent_path());
        writeBytes(_folder / name, bytes);
    }

    void writeResourceText(const std::string& name, const std::string& text) const
    {
        writeResource(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The manifest of the built-in images: number to path below the folder.
    void writeManifest(const std::vector<std::pair<int32_t, std::string>>& entries) const
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        for (const auto& entry : entries)
            text += "<key>" + std::to_string(entry.first) + "</key><string>" + entry.second + "</string>\n";
        writeResourceText("BuiltInImages.plist", text + "</dict>\n</plist>\n");
    }

    // Runs ImageMagick's convert; fails the test when it fails.
    void convert(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command { "/usr/bin/convert" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProgramRun run = runProgram(command);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // The pixels ImageMagick reads from a file, as straight ARGB.
    std::vector<uint32_t> pixelsReadByImageMagick(const std::string& file) const
    {
        const std::string raw = pathOf("read-back.rgba");
        convert({ file, "-depth", "8", "rgba:" + raw });
        std::vector<uint8_t> bytes = readBytes(raw);
        std::vector<uint32_t> pixels;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back(uint32_t(bytes[i + 3]) << 24 | uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8
                | bytes[i + 2]);
        return pixels;
    }

    TemporaryFolder _folder;
    ResourceFolderApplication* _application = nullptr;
};

inline GNString* gnStr(const char* text)
{
    return GNString::createWithCString(text);
}

// Our own bitmap format: two unread bytes, then the pixel offset less 4, the
// width and the height, big-endian; `gap` bytes before the pixels (D = 4 +
// gap); the pixels given in file order as little-endian ARGB.
inline std::vector<uint8_t> qbfBytes(uint16_t width, uint16_t height, const std::vector<uint32_t>& filePixels,
    uint16_t gap = 0)
{
    const uint16_t offset = static_cast<uint16_t>(4 + gap);
    std::vector<uint8_t> bytes { 0x51, 0x42, uint8_t(offset >> 8), uint8_t(offset), uint8_t(width >> 8),
        uint8_t(width), uint8_t(height >> 8), uint8_t(height) };
    bytes.insert(bytes.end(), gap, 0xEE);
    for (uint32_t pixel : filePixels) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(pixel >> shift));
    }
    return bytes;
}
