#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNMetalAppearance.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/ControlGallery.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/ImageResourceFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

int luminance(uint32_t argb)
{
    return ((argb >> 16 & 0xFF) + (argb >> 8 & 0xFF) + (argb & 0xFF)) / 3;
}

// A recording context that is also the current one, so that gradients,
// which draw on the current context, leave their lines in the record.
class FocusedRecording {
public:
    FocusedRecording()
        : context(RecordingGraphicsContext::create())
    {
        context->lockFocus();
    }
    ~FocusedRecording() { context->unlockFocus(); }
    RecordingGraphicsContext* context;
};

// The colour of the one full-width line a gradient drew at that row.
std::optional<uint32_t> gradientLineAt(const RecordingGraphicsContext& context, GNRect r, float row)
{
    std::optional<uint32_t> found;
    float last = r.origin.x + r.size.width - 1;
    for (const Drawing& line : context.drawingsOf("drawLine")) {
        if (line.values == std::vector<float> { r.origin.x, row, last, row })
            found = line.color;
    }
    return found;
}

// A push button's fill: the strong gradient (light at the top), the soft
// one while pressed (darker at the top), a plain colour when disabled.
TEST(GNMetalAppearanceTest, APressedButtonIsDarkerAtItsTopAndAReleasedOneLighter)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    enum class Fill { LightTop, DarkTop, Plain };
    struct Case {
        const char* name;
        int32_t type;
        bool enabled;
        bool highlighted;
        Fill fill;
    };
    const std::vector<Case> cases = {
        { "released push button", GNControlTypePushButton, true, false, Fill::LightTop },
        { "pressed push button", GNControlTypePushButton, true, true, Fill::DarkTop },
        { "pressed pop-up button", GNControlTypePopUpButton, true, true, Fill::DarkTop },
        { "disabled push button", GNControlTypePushButton, false, false, Fill::Plain },
        { "disabled pressed push button", GNControlTypePushButton, false, true, Fill::Plain },
    };
    GNMetalAppearance* look = GNMetalAppearance::create();
    const GNRect button = rect(10, 4, 80, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusedRecording recording;
        look->drawControlBezel(recording.context, c.type, button, 0, 0, c.enabled, c.highlighted, false);
        // Rows 1 and 22 of the button: inside the bevel lines at its edges.
        std::optional<uint32_t> top = gradientLineAt(*recording.context, button, button.origin.y + 1);
        std::optional<uint32_t> bottom = gradientLineAt(*recording.context, button, button.origin.y + 22);
        if (c.fill == Fill::Plain) {
            EXPECT_FALSE(top.has_value());
            std::vector<Drawing> fills = recording.context->drawingsOf("fillRect");
            ASSERT_FALSE(fills.empty());
            EXPECT_EQ(fills.front().color, recordedColor(0.85f, 0.85f, 0.85f));
            continue;
        }
        ASSERT_TRUE(top.has_value());
        ASSERT_TRUE(bottom.has_value());
        if (c.fill == Fill::LightTop)
            EXPECT_GT(luminance(*top), luminance(*bottom) + 20);
        else
            EXPECT_LT(luminance(*top) + 10, luminance(*bottom));
    }
}

// A volume slider's bezel is a 6-wide track in the middle of its
// rectangle; other sliders keep their rectangle.
TEST(GNMetalAppearanceTest, AVolumeSliderDrawsASixWideTrackInItsMiddle)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    struct Case {
        int32_t type;
        GNRect control;
        GNRect track;
    };
    const std::vector<Case> cases = {
        { GNControlTypeVolumeSlider, rect(10, 5, 30, 100), rect(22, 5, 6, 100) },
        { GNControlTypeVolumeSlider, rect(0, 0, 21, 80), rect(7.5f, 0, 6, 80) },
        { GNControlTypeSlider, rect(10, 5, 30, 100), rect(10, 5, 30, 100) },
    };
    GNMetalAppearance* look = GNMetalAppearance::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.control.size.width << " wide");
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        look->drawControlBezel(context, c.type, c.control, 0, 0, true, 0, false);
        std::vector<Drawing> fills = context->drawingsOf("fillRect");
        ASSERT_FALSE(fills.empty());
        EXPECT_TRUE(GNEqualRects(fills.front().rect(), c.track))
            << fills.front().values[0] << "," << fills.front().values[1] << " " << fills.front().values[2];
    }
}

class GNMetalAppearanceDrawingTest : public DrawingTestWith<ImageResourceTest> { };

// The blue of the glow's rim: clearly bluer than any grey of the look.
int32_t bluishPixels(PlatformSurface& surface)
{
    int32_t count = 0;
    for (int32_t y = 0; y < surface.getHeight(); ++y)
        for (int32_t x = 0; x < surface.getWidth(); ++x) {
            uint32_t p = surface.getPixel(x, y);
            count += static_cast<int32_t>(p & 0xFF) > static_cast<int32_t>(p >> 16 & 0xFF) + 40;
        }
    return count;
}

// Only a push button whose state is 1 glows; neither off nor mixed does,
// nor another type whose state is 1.
TEST_F(GNMetalAppearanceDrawingTest, OnlyAPushButtonWhoseStateIsOneGlows)
{
    struct Case {
        const char* name;
        int32_t type;
        int32_t state;
        bool glows;
    };
    const std::vector<Case> cases = {
        { "push button, state 1", GNControlTypePushButton, 1, true },
        { "push button, state 0", GNControlTypePushButton, 0, false },
        { "push button, mixed", GNControlTypePushButton, -1, false },
        { "pop-up button, state 1", GNControlTypePopUpButton, 1, false },
    };
    GNMetalAppearance* look = GNMetalAppearance::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNGraphicsContext* context = contextOn(100, 40);
        look->drawControlBezel(context, c.type, rect(10, 8, 80, 24), 0, c.state, true, 0, false);
        PlatformSurface& surface = finishDrawing();
        int32_t blue = bluishPixels(surface);
        if (c.glows) {
            EXPECT_GT(blue, 200);
            // Inside the button only.
            PixelBox box = boxOfPixels(surface, [](uint32_t p) {
                return static_cast<int32_t>(p & 0xFF) > static_cast<int32_t>(p >> 16 & 0xFF) + 40;
            });
            EXPECT_GE(box.x, 11);
            EXPECT_GE(box.y, 9);
            EXPECT_LE(box.x + box.width, 89);
            EXPECT_LE(box.y + box.height, 31);
        } else {
            EXPECT_EQ(blue, 0);
        }
    }
}

// The window: without a texture the shading alone, opaque, darker at both
// sides than in the middle and the same on every row; with the built-in
// texture (image 13) the texture shows through a half-transparent shading.
TEST_F(GNMetalAppearanceDrawingTest, TheWindowIsShadedAndTexturedWhenThereIsATexture)
{
    struct Case {
        const char* name;
        bool texture;
    };
    const std::vector<Case> cases = { { "no texture", false }, { "built-in texture", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNImage::releaseImageCaches();
        if (c.texture) {
            // Black and white stripes, 4 pixels each, across.
            convert({ "-size", "8x8", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 7,3",
                "PNG32:" + pathOf("stripes.png") });
            writeManifest({ { 13, "stripes.png" } });
        } else {
            writeManifest({});
        }
        GNMetalAppearance* look = GNMetalAppearance::create();
        GNGraphicsContext* context = contextOn(300, 64, 0xFFFF00FFu);
        GNRect all = rect(0, 0, 300, 64);
        look->drawWindowBackground(context, all, all);
        PlatformSurface& surface = finishDrawing();
        bool rowsAlike = true;
        for (int32_t y = 1; y < 64; ++y)
            for (int32_t x = 0; x < 300; x += 7)
                rowsAlike = rowsAlike && surface.getPixel(x, y) == surface.getPixel(x, 0);
        uint32_t side = surface.getPixel(2, 10);
        uint32_t middle = surface.getPixel(150, 10);
        EXPECT_EQ(side >> 24, 0xFFu);
        // Nothing of the magenta underneath is left.
        EXPECT_LT(std::abs(static_cast<int>(middle >> 16 & 0xFF) - static_cast<int>(middle >> 8 & 0xFF)), 12);
        if (c.texture) {
            EXPECT_FALSE(rowsAlike);
        } else {
            EXPECT_TRUE(rowsAlike);
            EXPECT_LT(luminance(side) + 60, luminance(middle));
            // Dark grey (0.4) at the very side.
            EXPECT_NEAR(luminance(surface.getPixel(0, 10)), 102, 6);
        }
    }
}

// Every control type of the look in a grid; the golden picture was looked
// at by eye.
TEST_F(GNMetalAppearanceDrawingTest, GalleryOfEveryControlType)
{
    writeManifest({});
    ControlGallery::draw(contextOn(ControlGallery::width(), ControlGallery::height()), GNMetalAppearance::create());
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "metal-gallery"), "");
}

} // namespace
