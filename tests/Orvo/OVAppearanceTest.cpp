#include "Orvo/OVAppearance.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Skins hold their colours as bytes: a fraction reads back within one step.
constexpr float kByteStep = 1.0f / 255 + 1e-6f;

struct SkinColour {
    const char* skin;  // the identifier's last component
    const char* key;
    float red, green, blue;
};

constexpr float hex(int value)
{
    return value / 255.0f;
}

// The colours the instrument holds, as each skin's property list gives them
// (fractions as written, six digits as their bytes).
const SkinColour kSkinColours[] = {
    { "green", "editorGidColor", 0.32f, 0.68f, 0.32f },
    { "green", "lineColor", 0, 1, 0 },
    { "green", "browserGidColor", 0, 0.42f, 0 },
    { "green", "invalidTextColor", 1, 0, 0 },
    { "green", "cycleRangeColor", 0.06f, 0.38f, 0.06f },
    { "green", "waveFillColor", 0.2f, 1, 0 },
    { "green", "waveBorderColor", 0.15f, 0.7f, 0 },
    { "blue", "editorGidColor", 0.32f, 0.52f, 0.68f },
    { "blue", "lineColor", 0.2f, 0.3f, 1 },
    { "blue", "browserGidColor", 0, 0, 0.42f },
    { "blue", "invalidTextColor", 0, 0, 1 },
    { "blue", "cycleRangeColor", 0.1f, 0.2f, 0.4f },
    { "blue", "waveFillColor", hex(0x2A), hex(0x9B), hex(0xF8) },
    { "blue", "waveBorderColor", 0.2f, 0.4f, 0.7f },
    { "red", "editorGidColor", 0.68f, 0.39f, 0.32f },
    { "red", "lineColor", hex(0xF8), hex(0x50), hex(0x2A) },
    { "red", "browserGidColor", 0.42f, 0, 0 },
    { "red", "invalidTextColor", 1, 0, 0 },
    { "red", "cycleRangeColor", 0.4f, 0.2f, 0.1f },
    { "red", "waveFillColor", 1, 0.2f, 0.1f },
    { "red", "waveBorderColor", 0.7f, 0.4f, 0.2f },
    { "yellow", "editorGidColor", 0.68f, 0.625f, 0.32f },
    { "yellow", "lineColor", hex(0xF8), hex(0xD5), hex(0x2A) },
    { "yellow", "browserGidColor", 0.42f, 0.42f, 0 },
    { "yellow", "invalidTextColor", 1, 0, 0 },
    { "yellow", "cycleRangeColor", 0.4f, 0.4f, 0.1f },
    { "yellow", "waveFillColor", hex(0xFF), hex(0xE0), hex(0x2A) },
    { "yellow", "waveBorderColor", 0.7f, 0.7f, 0.2f },
};

GNColor* heldColour(OVAppearance* appearance, const std::string& key)
{
    if (key == "editorGidColor")
        return appearance->getEditorGidColor();
    if (key == "lineColor")
        return appearance->getLineColor();
    if (key == "browserGidColor")
        return appearance->getBrowserGidColor();
    if (key == "invalidTextColor")
        return appearance->getInvalidTextColor();
    if (key == "cycleRangeColor")
        return appearance->getCycleRangeColor();
    if (key == "waveFillColor")
        return appearance->getWaveFillColor();
    return key == "waveBorderColor" ? appearance->getWaveBorderColor() : nullptr;
}

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// The largest difference of one channel of two pixels.
int channelDistance(uint32_t a, uint32_t b)
{
    int distance = 0;
    for (int shift = 0; shift < 32; shift += 8)
        distance = std::max(distance, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return distance;
}

// The drawn ARGB of an opaque colour.
uint32_t argbOf(GNColor* colour)
{
    return GNColorToARGB(colour);
}

// The application's resources are the skins the build drew; the registry
// of looks is loaded from them.
class SkinTest : public DrawingTestWith<ImageResourceTest> {
protected:
    void SetUp() override
    {
        DrawingTestWith<ImageResourceTest>::SetUp();
        _application->resources = GNFilePath::createWithPosixPath(gnStr(GN_SKIN_FOLDER));
        GNAppearance::loadAppearances();
    }

    void TearDown() override
    {
        SVAppearance::removeAllStyles();
        DrawingTestWith<ImageResourceTest>::TearDown();
    }

    // Makes the skin of the colour current and an instrument appearance on it.
    OVAppearance* appearanceOnSkin(const std::string& colour)
    {
        GNAppearance* skin = GNAppearance::getAppearanceWithIdentifier(gnStr(("com.fernquist.tessel." + colour).c_str()));
        EXPECT_NE(skin, nullptr) << colour;
        if (!skin)
            return nullptr;
        GNAppearance::setCurrentAppearance(skin);
        return OVAppearance::create();
    }
};

TEST_F(SkinTest, FourBundlesColoursReadBackAsTheirTables)
{
    for (const SkinColour& c : kSkinColours) {
        SCOPED_TRACE(std::string(c.skin) + " " + c.key);
        OVAppearance* appearance = appearanceOnSkin(c.skin);
        ASSERT_NE(appearance, nullptr);
        GNColor* colour = heldColour(appearance, c.key);
        ASSERT_NE(colour, nullptr);
        EXPECT_NEAR(colour->getRed(), c.red, kByteStep);
        EXPECT_NEAR(colour->getGreen(), c.green, kByteStep);
        EXPECT_NEAR(colour->getBlue(), c.blue, kByteStep);
    }
}

TEST_F(SkinTest, BundlesCarryTheirTitleAndEveryTubeImageIsFound)
{
    for (const char* colour : { "green", "blue", "red", "yellow" }) {
        SCOPED_TRACE(colour);
        OVAppearance* appearance = appearanceOnSkin(colour);
        ASSERT_NE(appearance, nullptr);
        EXPECT_EQ(textOf(GNAppearance::getCurrentAppearance()->getTitle()), "Fernquist");
        GNStorage* styles = appearance->getTubeStyles();
        ASSERT_EQ(styles->getCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            auto* style = static_cast<OVTubeStyle*>(styles->getElementAtIndex(i));
            EXPECT_NE(style->lightnessImage, nullptr);
            EXPECT_NE(style->topImage, nullptr);
            // Only the small style has nothing under the outline.
            EXPECT_EQ(style->bottomImage == nullptr, i == 2);
        }
    }
    // The green skin's tubes are the resources' own, the others' their bundles'.
    auto* green = static_cast<OVTubeStyle*>(appearanceOnSkin("green")->getTubeStyles()->getElementAtIndex(1));
    auto* blue = static_cast<OVTubeStyle*>(appearanceOnSkin("blue")->getTubeStyles()->getElementAtIndex(1));
    EXPECT_EQ(green->topImage, GNImage::getImageWithResourceName(gnStr("tube_12_top")));
    EXPECT_NE(blue->topImage, green->topImage);
}

TEST_F(SkinTest, VerticalScaleChoosesTheTubeStyle)
{
    OVAppearance* appearance = appearanceOnSkin("green");
    ASSERT_NE(appearance, nullptr);
    // Right after loading, the small style at its own threshold.
    EXPECT_EQ(appearance->getCurrentTubeStyleIndex(), 2);
    EXPECT_FLOAT_EQ(appearance->getVerticalScale(), 0.05f);
    struct Step {
        float scale;
        int32_t style;  // 0 large, 1 middle, 2 small
    };
    const Step steps[] = {
        { 0.05f, 2 },       // the small threshold itself keeps the small style
        { 0.1f, 1 },        // the middle threshold itself: middle
        { 0.1000001f, 0 },  // just above it: large
        { 0.3f, 0 },        // above the large style's own threshold, never compared
        { 0.06f, 1 },
        { 0.01f, 2 },
        { 0.24f, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.scale);
        appearance->setVerticalScale(step.scale);
        EXPECT_EQ(appearance->getCurrentTubeStyleIndex(), step.style);
        EXPECT_FLOAT_EQ(appearance->getVerticalScale(), step.scale);
    }
    // A reload starts at the small style again.
    appearance->reloadSkinResources();
    EXPECT_EQ(appearance->getCurrentTubeStyleIndex(), 2);
}

TEST_F(SkinTest, EachPassDrawsItsLayerInsideTheStretchedTube)
{
    const GNRect tube = rect(20, 20, 40, 10);
    const GNRect outline = rect(25, 15, 20, 20);
    std::vector<float> values(19, 4.0f);
    struct Pass {
        const char* what;
        float scale;
        int32_t highlight;
        int32_t pass;
        bool withValues;
        PixelBox drawn;  // empty when nothing is drawn
    };
    const Pass passes[] = {
        { "highlight of a highlighted note", 0.05f, OVAppearance::HighlightedNote, 0, false, { 20, 19, 40, 12 } },
        { "no highlight for a plain note", 0.05f, OVAppearance::PlainNote, 0, false, {} },
        { "no bottom image in the small style", 0.05f, OVAppearance::PlainNote, 1, false, {} },
        { "bottom image, 2 up and 3 down", 0.1f, OVAppearance::PlainNote, 1, false, { 20, 18, 40, 15 } },
        { "bottom image of the large style", 0.3f, OVAppearance::PlainNote, 1, false, { 20, 18, 40, 15 } },
        { "top image, 1 beyond each side", 0.05f, OVAppearance::PlainNote, 3, false, { 20, 19, 40, 12 } },
        { "top image of the middle style", 0.1f, OVAppearance::PlainNote, 3, false, { 20, 18, 40, 15 } },
        { "no outline without values", 0.05f, OVAppearance::PlainNote, 2, false, {} },
        // Columns 0 to 18 of the outline box, 4 either side of its middle.
        { "outline", 0.05f, OVAppearance::PlainNote, 2, true, { 25, 21, 19, 9 } },
        { "no fifth pass", 0.05f, OVAppearance::HighlightedNote, 4, true, {} },
    };
    OVAppearance* appearance = appearanceOnSkin("blue");
    ASSERT_NE(appearance, nullptr);
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.what);
        appearance->setVerticalScale(p.scale);
        GNGraphicsContext* context = contextOn(80, 50);
        appearance->drawTubeNote(p.withValues ? values.data() : nullptr, static_cast<int32_t>(values.size()), p.highlight,
            p.pass, tube, outline);
        // The origin is back where it was.
        EXPECT_EQ(context->getOrigin().x, 0);
        EXPECT_EQ(context->getOrigin().y, 0);
        PlatformSurface& surface = finishDrawing();
        EXPECT_EQ(boxOfPixels(surface, [](uint32_t pixel) { return pixel != kWhite; }), p.drawn);
    }
}

// What lies at the middle of the tube box after one pass on a grey ground:
// the glow of the highlight is bright, the body of the bottom image is the
// skin's colour, the top image of the large and middle styles is only a rim
// and a glint (its middle stays bare), the small style's single image is
// body and rim in one.
TEST_F(SkinTest, EachPassDrawsItsOwnImage)
{
    constexpr uint32_t kGrey = 0xFF808080u;
    enum Expect { Bright, SkinColoured, Bare };
    struct Layer {
        const char* what;
        const char* skin;
        float scale;
        int32_t pass;
        Expect middle;
    };
    const Layer layers[] = {
        { "highlight glow", "blue", 0.1f, 0, Bright },
        { "highlight glow of the large style", "red", 0.3f, 0, Bright },
        { "middle body", "blue", 0.1f, 1, SkinColoured },
        { "middle rim", "blue", 0.1f, 3, Bare },
        { "large body", "red", 0.3f, 1, SkinColoured },
        { "large rim", "red", 0.3f, 3, Bare },
        { "small tube in one", "green", 0.05f, 3, SkinColoured },
    };
    // The channel (shift in ARGB) each skin's colour is strongest in.
    auto strongest = [](const std::string& skin) { return skin == "red" ? 16 : skin == "green" ? 8 : 0; };
    for (const Layer& l : layers) {
        SCOPED_TRACE(l.what);
        OVAppearance* appearance = appearanceOnSkin(l.skin);
        ASSERT_NE(appearance, nullptr);
        appearance->setVerticalScale(l.scale);
        contextOn(80, 50, kGrey);
        appearance->drawTubeNote(nullptr, 0, OVAppearance::HighlightedNote, l.pass, rect(20, 20, 40, 10),
            rect(20, 20, 40, 10));
        const uint32_t pixel = finishDrawing().getPixel(40, 25);
        switch (l.middle) {
        case Bright:
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_GT(int(pixel >> shift & 0xFF), 0xC0) << std::hex << pixel;
            break;
        case SkinColoured:
            for (int shift = 0; shift < 24; shift += 8) {
                if (shift != strongest(l.skin))
                    EXPECT_GT(int(pixel >> strongest(l.skin) & 0xFF), int(pixel >> shift & 0xFF) + 30)
                        << std::hex << pixel;
            }
            break;
        case Bare:
            EXPECT_EQ(pixel, kGrey);
            break;
        }
    }
}

TEST_F(SkinTest, OutlineIsFilledAndEdgedInTheSkinsWaveColours)
{
    OVAppearance* appearance = appearanceOnSkin("red");
    ASSERT_NE(appearance, nullptr);
    // Half thickness 6 at column 0 falling by one every column to 0.
    std::vector<float> values { 6, 5, 4, 3, 2, 1, 0 };
    contextOn(40, 30);
    appearance->drawTubeNote(values.data(), static_cast<int32_t>(values.size()), OVAppearance::PlainNote, 2,
        rect(0, 0, 10, 10), rect(10, 5, 8, 20));
    PlatformSurface& surface = finishDrawing();
    // Inside the middle line of the box (y 15): fill colour.
    EXPECT_EQ(surface.getPixel(12, 15), argbOf(appearance->getWaveFillColor()));
    // Symmetric about the middle line (pixel row 15 is drawn centred on it),
    // to one step of antialiasing.
    for (int32_t x = 10; x < 18; ++x)
        for (int32_t d = 1; d < 9; ++d)
            EXPECT_LE(channelDistance(surface.getPixel(x, 15 - d), surface.getPixel(x, 15 + d)), 1) << x << ", " << d;
    // Nothing beyond column n - 2 = 6 of the box (x 16) and the edge's
    // antialiased pixel beside it.
    EXPECT_EQ(surface.getPixel(18, 15), kWhite);
    // Nothing beyond the thickest value.
    EXPECT_EQ(surface.getPixel(11, 15 - 8), kWhite);
    // The edge is drawn in the border colour somewhere along the upper contour.
    const uint32_t border = argbOf(appearance->getWaveBorderColor());
    bool edged = false;
    for (int32_t y = 5; y < 15 && !edged; ++y)
        for (int32_t x = 10; x < 17 && !edged; ++x)
            edged = surface.getPixel(x, y) == border;
    EXPECT_TRUE(edged);
}

TEST_F(SkinTest, NarrowOrShortOutlineDrawsNothing)
{
    OVAppearance* appearance = appearanceOnSkin("green");
    ASSERT_NE(appearance, nullptr);
    struct Case {
        const char* what;
        float width;
        int32_t valueCount;
    };
    const float values[8] = { 3, 3, 3, 3, 3, 3, 3, 3 };
    const Case cases[] = {
        { "one column wide", 1.9f, 8 },
        { "fewer values than columns", 12, 8 },
        { "no values", 5, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        contextOn(30, 30);
        appearance->drawTubeNote(values, c.valueCount, OVAppearance::PlainNote, 2, rect(2, 2, 20, 5),
            rect(2, 2, c.width, 20));
        PlatformSurface& surface = finishDrawing();
        EXPECT_EQ(boxOfPixels(surface, [](uint32_t pixel) { return pixel != kWhite; }), PixelBox {});
    }
}

// The outline's edge runs through few columns of a smooth envelope, yet no
// column it leaves out lies farther than a fifth of a pixel from the edge
// drawn past it, and the ends and every sharp bend are kept.
TEST(OVAppearanceOutlineTest, EdgeRunsThroughTheEndsAndEveryBendWithinAFifthOfAPixel)
{
    auto swell = [](int32_t width, float peak) {
        std::vector<float> v(static_cast<size_t>(width));
        for (size_t j = 0; j < v.size(); ++j)
            v[j] = peak * std::sin(3.14159265f * (float(j) + 0.5f) / float(width));
        return v;
    };
    auto noise = [](int32_t width) {
        std::vector<float> v(static_cast<size_t>(width));
        uint32_t seed = 12345;
        for (float& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = 3.0f + float(seed >> 8) / float(1u << 24) * 2.0f;
        }
        return v;
    };
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<int32_t> mustKeep;
        size_t atMost;  // columns kept, ends included
    };
    const std::vector<Case> cases = {
        { "a straight ramp keeps its ends only", { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 7 }, 2 },
        { "a flat run keeps its ends only", std::vector<float>(40, 3.0f), { 0, 39 }, 2 },
        { "a spike keeps its peak and both feet", { 1, 1, 1, 1, 6, 1, 1, 1, 1 }, { 0, 3, 4, 5, 8 }, 5 },
        { "one column keeps it", { 2 }, { 0 }, 1 },
        { "a wide smooth swell needs few columns", swell(140, 6), { 0, 139 }, 30 },
        { "a large swell", swell(300, 40), { 0, 299 }, 80 },
        { "noise keeps what it must", noise(60), { 0, 59 }, 60 },
    };
    std::vector<int32_t> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t last = static_cast<int32_t>(c.values.size()) - 1;
        OVAppearance::getOutlineColumns(c.values.data(), last, kept);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front(), 0);
        EXPECT_EQ(kept.back(), last);
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "a column kept twice";
        EXPECT_LE(kept.size(), c.atMost);
        for (int32_t column : c.mustKeep)
            EXPECT_NE(std::find(kept.begin(), kept.end(), column), kept.end()) << column;
        // Every column lies within the tolerance of the segment drawn past it.
        for (size_t k = 0; k + 1 < kept.size(); ++k) {
            const int32_t a = kept[k], b = kept[k + 1];
            for (int32_t j = a + 1; j < b; ++j) {
                const float onEdge = c.values[size_t(a)]
                    + (c.values[size_t(b)] - c.values[size_t(a)]) * float(j - a) / float(b - a);
                EXPECT_LE(std::fabs(onEdge - c.values[size_t(j)]), 0.2f + 1e-4f) << "column " << j;
            }
        }
    }
}

// The pixels of a surface, row by row.
std::vector<uint32_t> pixelsOf(PlatformSurface& surface)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < surface.getHeight(); ++y)
        for (int32_t x = 0; x < surface.getWidth(); ++x)
            pixels.push_back(surface.getPixel(x, y));
    return pixels;
}

// A redraw composites the outline or stretched tube image kept from an
// earlier drawing only when that drawing had the same values, box and
// fraction of a pixel in its origin; whatever it composites looks exactly
// like a first drawing.
TEST_F(SkinTest, AKeptDrawingServesOnlyTheSameDrawing)
{
    OVAppearance* appearance = appearanceOnSkin("green");
    ASSERT_NE(appearance, nullptr);
    std::vector<float> swell(30);
    for (size_t j = 0; j < swell.size(); ++j)
        swell[j] = 4.0f * std::sin(3.14159265f * (float(j) + 0.5f) / 30.0f);
    std::vector<float> bent = swell;
    bent[12] += 1.5f;
    struct Drawing {
        const std::vector<float>* values;
        float x, y, width, height;
    };
    struct Case {
        const char* what;
        int32_t pass;  // 2 the outline, 3 the tube's top image
        Drawing first;
        Drawing second;
        bool kept;  // the second is composited from the first's raster
    };
    const Case cases[] = {
        { "the same outline elsewhere, on whole pixels", 2, { &swell, 10, 10, 30, 12 }, { &swell, 45, 22, 30, 12 },
            true },
        { "one column changed", 2, { &swell, 10, 10, 30, 12 }, { &bent, 10, 10, 30, 12 }, false },
        { "half a pixel to the right", 2, { &swell, 10, 10, 30, 12 }, { &swell, 10.5f, 10, 30, 12 }, false },
        { "a quarter of a pixel lower", 2, { &swell, 10, 10, 30, 12 }, { &swell, 10, 10.25f, 30, 12 }, false },
        { "a taller box", 2, { &swell, 10, 10, 30, 12 }, { &swell, 10, 10, 30, 16 }, false },
        { "fewer columns", 2, { &swell, 10, 10, 30, 12 }, { &swell, 10, 10, 24, 12 }, false },
        { "the same tube elsewhere", 3, { &swell, 10, 10, 30, 10 }, { &swell, 45, 22, 30, 10 }, true },
        { "a wider tube", 3, { &swell, 10, 10, 30, 10 }, { &swell, 10, 10, 31, 10 }, false },
        { "a tube half a pixel to the right", 3, { &swell, 10, 10, 30, 10 }, { &swell, 10.5f, 10, 30, 10 }, false },
    };
    auto draw = [&](int32_t pass, const Drawing& drawing) {
        contextOn(90, 50);
        appearance->drawTubeNote(drawing.values->data(), static_cast<int32_t>(drawing.values->size()),
            OVAppearance::PlainNote, pass, rect(drawing.x, drawing.y, drawing.width, 10),
            rect(drawing.x, drawing.y, drawing.width, drawing.height));
        return pixelsOf(finishDrawing());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reload starts without kept drawings.
        appearance->reloadSkinResources();
        appearance->setVerticalScale(0.1f);
        ASSERT_EQ(appearance->getKeptRasters().getCount(), 0);
        draw(c.pass, c.first);
        const int32_t kept = appearance->getKeptRasters().getCount();
        ASSERT_EQ(kept, 1);
        const std::vector<uint32_t> redrawn = draw(c.pass, c.second);
        EXPECT_EQ(appearance->getKeptRasters().getCount() == kept, c.kept);
        appearance->reloadSkinResources();
        appearance->setVerticalScale(0.1f);
        const std::vector<uint32_t> drawnFirst = draw(c.pass, c.second);
        EXPECT_NE(std::count(drawnFirst.begin(), drawnFirst.end(), kWhite), static_cast<long>(drawnFirst.size()))
            << "nothing was drawn";
        EXPECT_EQ(redrawn, drawnFirst);
    }
}

// Kept rasters take at most their budget of bytes: past it the least
// recently used go, and one in use throughout stays.
TEST_F(SkinTest, KeptRastersStayWithinTheirBudget)
{
    // Rasters of 1 MiB each (512 x 512 pixels of 4 bytes), one image for all.
    GNImage* image = GNImage::create();
    image->initOffscreenWithSize(GNSize { 512, 512 }, 32, true);
    constexpr size_t kRasterBytes = 512 * 512 * 4;
    constexpr uint8_t kDrawings = 40;
    auto key = [](uint8_t i) { return std::vector<uint8_t> { 1, i, 0, 0, 0 }; };
    OVRasterCache cache;
    for (uint8_t i = 0; i < kDrawings; ++i) {
        cache.insert(key(i), { image, -8, -2 });
        ASSERT_NE(cache.find(key(0)).image, nullptr) << "the raster used at every step went at " << int(i);
        EXPECT_LE(cache.getByteCount(), OVRasterCache::kByteBudget);
        EXPECT_EQ(cache.getByteCount(), static_cast<size_t>(cache.getCount()) * kRasterBytes);
    }
    EXPECT_EQ(cache.find(key(1)).image, nullptr) << "the least recently used stayed";
    // A key that only begins like a kept one finds nothing.
    EXPECT_EQ(cache.find({ 1, kDrawings - 1, 0, 0 }).image, nullptr);
    const OVRasterCache::Raster newest = cache.find(key(kDrawings - 1));
    EXPECT_EQ(newest.image, image);
    EXPECT_EQ(newest.left, -8);
    EXPECT_EQ(newest.top, -2);
    cache.clear();
    EXPECT_EQ(cache.getCount(), 0);
    EXPECT_EQ(cache.getByteCount(), 0u);
}

TEST_F(SkinTest, DrawingWithoutAContextRaises)
{
    OVAppearance* appearance = appearanceOnSkin("green");
    ASSERT_NE(appearance, nullptr);
    ASSERT_EQ(GNGraphicsContext::getCurrentContext(), nullptr);
    Raised raised = raisedBy([&] {
        appearance->drawTubeNote(nullptr, 0, OVAppearance::HighlightedNote, 0, rect(0, 0, 10, 10), rect(0, 0, 10, 10));
    });
    EXPECT_FALSE(raised.name.empty());
    EXPECT_NE(raised.reason.find("current graphics context"), std::string::npos) << raised.reason;
}

TEST_F(SkinTest, PaintersDrawFlatSkinColouredLines)
{
    OVAppearance* appearance = appearanceOnSkin("yellow");
    ASSERT_NE(appearance, nullptr);
    const uint32_t grid = argbOf(appearance->getEditorGidColor());
    const uint32_t lineColour = argbOf(appearance->getLineColor());
    struct Painting {
        const char* what;
        void (*paint)(OVAppearance*);
        int32_t x, y;        // a pixel checked
        uint32_t expected;   // 0: the painted line's colour from `colour`
        bool gridColour;     // the expected colour is the grid's, else the line's
        PixelBox drawn;
    };
    const Painting paintings[] = {
        { "black band shaded", [](OVAppearance* a) { a->drawBackgroundPattern(10, 6, 2, false, 0); }, 4, 3, 0xFFCCCCCCu,
            false, { 0, 0, 10, 6 } },
        { "white band bare", [](OVAppearance* a) { a->drawBackgroundPattern(10, 6, 1, true, 0); }, 4, 3, kWhite, false, {} },
        { "ruler tile: a line at its left edge",
            [](OVAppearance* a) { a->drawShadedBars(10, 6, 0, 0, false); }, 0, 3, 0, false, { 0, 0, 1, 7 } },
        { "ruler tile while recording tempo: nothing",
            [](OVAppearance* a) { a->drawShadedBars(10, 6, 1, 2, true); }, 0, 3, kWhite, false, {} },
        { "bevel: one grid line", [](OVAppearance* a) { a->drawBevelRect(2, 4, 8, 4, 1); }, 5, 4, 0, true,
            { 2, 4, 7, 1 } },
        { "separator: the same line", [](OVAppearance* a) { a->drawSeparatorLine(3, 1, 3, 5); }, 3, 2, 0, true,
            { 3, 1, 1, 5 } },
    };
    for (const Painting& p : paintings) {
        SCOPED_TRACE(p.what);
        contextOn(12, 8);
        p.paint(appearance);
        PlatformSurface& surface = finishDrawing();
        EXPECT_EQ(surface.getPixel(p.x, p.y), p.expected ? p.expected : (p.gridColour ? grid : lineColour));
        EXPECT_EQ(boxOfPixels(surface, [](uint32_t pixel) { return pixel != kWhite; }), p.drawn);
    }
    // The note colour is the tube images': the context's colour stays.
    GNGraphicsContext* context = contextOn(4, 4);
    context->setColor(GNColor::getColorWithRGB(0.5f, 0.25f, 0.75f));
    appearance->setNoteColor(0.9f);
    EXPECT_EQ(argbOf(context->getColor()), argbOf(GNColor::getColorWithRGB(0.5f, 0.25f, 0.75f)));
    EXPECT_FALSE(appearance->drawsOpaqueImages());
}

TEST_F(SkinTest, ConstantsAndNoteBounds)
{
    OVAppearance* appearance = appearanceOnSkin("green");
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->getAmplitudeScale(), 150.0f);
    EXPECT_EQ(appearance->getAmplitudeExponent(), 0.5f);
    EXPECT_EQ(appearance->getStyleVariant(), 4);
    EXPECT_EQ(appearance->getFrameMargin(), 15.0f);
    struct Bounds {
        GNRect tube, outline, expected;
    };
    const Bounds cases[] = {
        // The outline inside the grown tube box.
        { rect(10, 20, 30, 5), rect(10, 18, 30, 9), rect(-5, 5, 60, 35) },
        // An outline reaching beyond it widens the union.
        { rect(10, 20, 30, 5), rect(0, 0, 100, 10), rect(-5, 0, 105, 40) },
    };
    for (const Bounds& c : cases) {
        GNRect bounds = appearance->getTubeNoteBounds(c.tube, c.outline);
        EXPECT_EQ(bounds.origin.x, c.expected.origin.x);
        EXPECT_EQ(bounds.origin.y, c.expected.origin.y);
        EXPECT_EQ(bounds.size.width, c.expected.size.width);
        EXPECT_EQ(bounds.size.height, c.expected.size.height);
    }
}

// A phrase as the editor draws it: every note once per pass, so that each
// layer lies over the one before for all notes. In the green skin with the
// middle tubes (10 pixels a semitone) and in the red skin with the large
// ones (30): notes of different lengths, highlighted or plain, with
// amplitude outlines (half thickness per column: the peak raised to the
// amplitude exponent, scaled as the editor scales it, shaped as a swell) and
// one without.
TEST_F(SkinTest, APhraseOfTubesInTwoSkins)
{
    struct Note {
        float x, y, width;
        float peak;  // 0: no amplitude outline
        int32_t highlight;
    };
    struct Band {
        const char* skin;
        float scale;
        std::vector<Note> notes;
    };
    const Band bands[] = {
        { "green", 0.1f,
            { // The same notes plain and highlighted, with and without an outline.
                { 10, 8, 50, 0.9f, OVAppearance::PlainNote }, { 70, 8, 50, 0.9f, OVAppearance::HighlightedNote },
                { 135, 8, 25, 0, OVAppearance::PlainNote }, { 170, 8, 25, 0, OVAppearance::HighlightedNote },
                { 10, 28, 150, 0.25f, OVAppearance::HighlightedNote }, { 170, 30, 70, 1.0f, OVAppearance::PlainNote } } },
        { "red", 0.3f,
            { { 10, 58, 80, 0.8f, OVAppearance::HighlightedNote }, { 100, 82, 140, 0.3f, OVAppearance::PlainNote } } },
    };
    contextOn(250, 120, 0xFF101418u);
    for (const Band& band : bands) {
        SCOPED_TRACE(band.skin);
        OVAppearance* appearance = appearanceOnSkin(band.skin);
        ASSERT_NE(appearance, nullptr);
        appearance->setVerticalScale(band.scale);
        const float semitone = std::trunc(band.scale * 100);
        const float envelopeScale = 0.4f * std::max(1.0f, appearance->getAmplitudeScale() * band.scale);
        std::vector<std::vector<float>> envelopes;
        for (const Note& note : band.notes) {
            const float halfThickness = std::pow(note.peak, appearance->getAmplitudeExponent()) * envelopeScale;
            std::vector<float> values(static_cast<size_t>(note.width));
            for (size_t j = 0; j < values.size(); ++j)
                values[j] = halfThickness * std::sin(3.14159265f * (float(j) + 0.5f) / note.width);
            envelopes.push_back(values);
        }
        for (int32_t pass = 0; pass < appearance->getStyleVariant(); ++pass) {
            for (size_t i = 0; i < band.notes.size(); ++i) {
                const Note& note = band.notes[i];
                const float height = 2 * std::trunc(std::pow(note.peak, appearance->getAmplitudeExponent())
                    * envelopeScale) + 2;
                const GNRect tube = rect(note.x, note.y, note.width, semitone);
                const GNRect outline = rect(note.x, std::trunc(note.y + semitone / 2 - height / 2), note.width, height);
                appearance->drawTubeNote(note.peak > 0 ? envelopes[i].data() : nullptr,
                    static_cast<int32_t>(envelopes[i].size()), note.highlight, pass, tube, outline);
            }
        }
    }
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "TubesInGreenAndRed"), "");
}

TEST_F(SkinTest, SkinWithoutAColourLeavesOnlyThatColourNull)
{
    // A copy of the green bundle without "invalidTextColor".
    const std::filesystem::path bundle = _folder.path() / "Plain.appearance";
    std::filesystem::copy(std::filesystem::path(GN_SKIN_FOLDER) / "Green.appearance", bundle);
    for (const char* name : { "Info.plist", "Info_W32.plist" }) {
        std::ifstream in(bundle / name);
        std::stringstream kept;
        for (std::string line; std::getline(in, line);)
            if (line.find("invalidTextColor") == std::string::npos)
                kept << line << "\n";
        in.close();
        std::ofstream(bundle / name) << kept.str();
    }
    GNOwned<GNBitmapAppearance> skin = GNBitmapAppearance::allocAndInit();
    skin->loadFromBundle(GNFilePath::createWithPosixPath(gnStr((bundle / "Info.plist").c_str())));
    GNAppearance::setCurrentAppearance(skin.get());
    OVAppearance* appearance = OVAppearance::create();
    EXPECT_EQ(appearance->getInvalidTextColor(), nullptr);
    for (const SkinColour& c : kSkinColours) {
        if (std::string(c.skin) != "green" || std::string(c.key) == "invalidTextColor")
            continue;
        SCOPED_TRACE(c.key);
        GNColor* colour = heldColour(appearance, c.key);
        ASSERT_NE(colour, nullptr);
        EXPECT_NEAR(colour->getGreen(), c.green, kByteStep);
    }
}

// Counts the appearance-change notifications posted while it lives.
class ChangeCounter : public GNObject {
    GN_DECLARE_CLASS(ChangeCounter)
public:
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

} // namespace

GN_DEFINE_CLASS(ChangeCounter, GNObject) { }

TEST_F(SkinTest, OrvoStyleBecomesTheCurrentEngineAppearance)
{
    GNClassDescription* description = getClassDescriptionWithName("OVAppearance");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->getSuperClassname(), nullptr);

    GNOwned<ChangeCounter> counter = ChangeCounter::allocAndInit();
    GNNotificationCenter::getDefaultCenter()->addObserver(counter.get(), gnStr("GNAppearanceDidChangeNotification"), nullptr);
    appearanceOnSkin("green");
    SVAppearance::registerStyle(gnStr("SVAppearance"), gnStr("Gray"));
    SVAppearance::registerStyle(gnStr("OVAppearance"), gnStr("Orvo"));
    // An unknown style changes nothing.
    SVAppearance::setCurrentStyle(gnStr("Plaid"));
    SVAppearance::setCurrentStyle(gnStr("Orvo"));
    auto* current = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current->getLineColor(), nullptr);
    // The first appearance of the process is announced to nobody.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(counter->count, 0);
    SVAppearance::setCurrentStyle(gnStr("Gray"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(counter->count, 1);
    EXPECT_EQ(dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance()), nullptr);
    GNNotificationCenter::getDefaultCenter()->removeObserver(counter.get(), nullptr, nullptr);
}

namespace {

// The instrument's application on the skins the build drew, in the green
// skin with the "Orvo" style current, as at start-up.
class SkinColourTest : public DrawingTestWith<WindowTest> {
protected:
    GNApplication* makeApplication() override { return SkinFolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        DrawingTestWith<WindowTest>::SetUp();
        // The engine's appearance reads its style from the preferences.
        useTestPreferences();
        ASSERT_TRUE(SkinFolderApplication::useSkin("com.fernquist.tessel.green"))
            << "the build draws the skins into " << GN_SKIN_FOLDER;
        instrument()->setUpAppearance();
    }

    void TearDown() override
    {
        SVAppearance::removeAllStyles();
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        DrawingTestWith<WindowTest>::TearDown();
    }

    OVApplication* instrument() { return static_cast<OVApplication*>(application); }

    // The middle of a middle-style tube's body, drawn by the current
    // appearance on black.
    uint32_t middleOfBody()
    {
        auto* appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
        EXPECT_NE(appearance, nullptr);
        if (!appearance)
            return 0;
        appearance->setVerticalScale(0.1f);
        contextOn(60, 30, 0xFF000000u);
        appearance->drawTubeNote(nullptr, 0, OVAppearance::PlainNote, 1, rect(10, 10, 40, 10), rect(10, 10, 40, 10));
        return finishDrawing().getPixel(30, 15);
    }
};

} // namespace

// Choosing another skin colour has the instrument's appearance take that
// skin's own tube images and colours, whichever skin was current before;
// the green skin's are the resources'.
TEST_F(SkinColourTest, AnotherSkinColourReloadsTheTubesOfThatSkin)
{
    struct Switch {
        const char* colour;
        const char* body;  // per channel R, G, B: 'S' strong, 'w' weak
    };
    const Switch switches[] = {
        { "red", "Sww" },
        { "blue", "wwS" },  // from red: the blue skin's own, not the red one kept
        { "green", "wSw" },
        { "yellow", "SSw" },
    };
    auto middleTop = [] {
        auto* current = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
        return current ? static_cast<OVTubeStyle*>(current->getTubeStyles()->getElementAtIndex(1))->topImage : nullptr;
    };
    GNImage* resourcesTop = GNImage::getImageWithResourceName(gnStr("tube_12_top"));
    ASSERT_NE(resourcesTop, nullptr);
    EXPECT_EQ(middleTop(), resourcesTop);
    std::vector<GNImage*> tops;
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.colour);
        instrument()->setColorName(gnStr(s.colour));
        auto* current = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance());
        ASSERT_NE(current, nullptr);
        // The small style is current again after the reload.
        EXPECT_EQ(current->getCurrentTubeStyleIndex(), 2);
        const SkinColour* line = std::find_if(std::begin(kSkinColours), std::end(kSkinColours),
            [&](const SkinColour& c) { return std::string(c.skin) == s.colour && std::string(c.key) == "lineColor"; });
        ASSERT_NE(current->getLineColor(), nullptr);
        EXPECT_NEAR(current->getLineColor()->getRed(), line->red, kByteStep);
        EXPECT_NEAR(current->getLineColor()->getGreen(), line->green, kByteStep);
        EXPECT_NEAR(current->getLineColor()->getBlue(), line->blue, kByteStep);
        GNImage* top = middleTop();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top == resourcesTop, std::string(s.colour) == "green");
        // No skin's images are another's.
        EXPECT_EQ(std::find(tops.begin(), tops.end(), top), tops.end());
        tops.push_back(top);
        const uint32_t pixel = middleOfBody();
        const int channels[3] = { int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF) };
        for (int strong = 0; strong < 3; ++strong)
            for (int weak = 0; weak < 3; ++weak)
                if (s.body[strong] == 'S' && s.body[weak] == 'w')
                    EXPECT_GT(channels[strong], channels[weak] + 30) << std::hex << pixel;
    }
}
