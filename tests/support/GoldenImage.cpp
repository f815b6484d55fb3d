/*
 * Compares a surface with a stored PNG pixel by pixel and gathers the differences in a text, where
 * an empty text means a match. Each pixel pair is normalised and reduced to its largest channel
 * difference; only a middling difference leads to a look at the golden pixel's neighbours. An
 * update run writes the golden picture and compares nothing.
 */
#include "tests/support/GoldenImage.h"

#include "Platform/PlatformSurface.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

int channelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The bytes are made signed before subtracting, since an unsigned difference would wrap.
        // For 0xFF102030 and 0xFF122030 the channels differ by 0, 0, 2 and 0, so the result is 2.
        int difference = std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
        most = std::max(most, difference);
    }
    return most;
}

// Transparent pixels compare equal whatever their colour bytes.
uint32_t normalised(uint32_t pixel)
{
    return (pixel >> 24) == 0 ? 0 : pixel;
}

bool isEdge(PlatformSurface& golden, int32_t x, int32_t y)
{
    uint32_t centre = normalised(golden.getPixel(x, y));
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t nx = x + dx;
            int32_t ny = y + dy;
            // Skips the pixel itself and neighbours outside the picture, so a corner pixel is
            // judged by three neighbours.
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= golden.getWidth() || ny >= golden.getHeight())
                continue;
            if (channelDifference(normalised(golden.getPixel(nx, ny)), centre) > 2)
                return true;
        }
    }
    return false;
}

} // namespace

std::string testDataFolder(const char* sourceFile)
{
    std::string path(sourceFile);
    // A compiler cache may hand the compiler relative paths: those are
    // relative to the build folder the compiler ran in, not to the folder the
    // test runs in.
    if (!path.empty() && path[0] != '/')
        path = std::string(GN_COMPILE_FOLDER) + "/" + path;
    size_t slash = path.rfind('/');
    // "/a/b/Test.cpp" gives "/a/b/data". Only an empty source path has no slash here, and gives
    // "./data".
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/data";
}

std::string compareWithGolden(PlatformSurface& surface, const std::string& folder, const std::string& name)
{
    std::string goldenPath = folder + "/" + name + ".png";
    const char* update = std::getenv("GN_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!surface.writePNG(goldenPath.c_str()))
            return "cannot write " + goldenPath;
        return {};
    }
    std::string actualPath = name + ".actual.png";
    std::shared_ptr<PlatformSurface> golden = PlatformSurface::createFromPNG(goldenPath.c_str());
    if (!golden) {
        surface.writePNG(actualPath.c_str());
        return "no golden picture " + goldenPath;
    }
    std::ostringstream report;
    // Sizes are settled first: the loops run over the golden picture's size and read the surface
    // at the same coordinates.
    if (golden->getWidth() != surface.getWidth() || golden->getHeight() != surface.getHeight()) {
        report << "size " << surface.getWidth() << "x" << surface.getHeight() << " instead of " << golden->getWidth()
               << "x" << golden->getHeight();
    } else {
        int failures = 0;
        for (int32_t y = 0; y < golden->getHeight(); ++y) {
            for (int32_t x = 0; x < golden->getWidth(); ++x) {
                uint32_t expected = normalised(golden->getPixel(x, y));
                uint32_t actual = normalised(surface.getPixel(x, y));
                int difference = channelDifference(expected, actual);
                // A difference of 2 passes anywhere, 40 only on an edge, 65 nowhere. isEdge is
                // asked last, so its nine reads are spent only on differences from 3 to 64.
                if (difference <= 2 || (difference <= 64 && isEdge(*golden, x, y)))
                    continue;
                // Every failure is counted but only the first five are listed: seven give five
                // entries and "7 pixels differ". The stream returns to decimal after each entry,
                // for the next coordinates and the count.
                if (failures++ < 5)
                    report << "(" << x << ", " << y << ") is " << std::hex << actual << " instead of " << expected
                           << std::dec << "; ";
            }
        }
        if (failures > 0)
            report << failures << " pixels differ";
    }
    std::string result = report.str();
    if (!result.empty())
        surface.writePNG(actualPath.c_str());
    return result;
}
