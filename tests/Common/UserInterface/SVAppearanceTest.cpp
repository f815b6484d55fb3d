#include "Common/UserInterface/SVAppearance.h"

#include "Common/UserInterface/RKColorTable.h"
#include "Common/UserInterface/SVAppearanceBlue.h"
#include "Common/UserInterface/SVAppearanceX.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformSurface.h"
#include "tests/Common/UserInterface/AppearanceFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using SVAppearanceTest = PoolTest;

// Entries of the note colour table: the hue curve from (1 − i / n) − 0.02
// through asin, worked out by hand from the standard HSB conversion.
struct NoteColour {
    float fraction;
    float red, green, blue;
};

const NoteColour kNoteColours[] = {
    { 0.0f, 0.5f, 0, 0 },                   // entry 0: overwritten with dark red
    { 0.5f, 0.90355f, 0.61537f, 0.39344f }, // c 0.48: hue 0.0725, saturation 0.565
    { 0.99f, 0.99483f, 0.99983f, 0.97460f }, // c clamped to 0.001: nearly white
};

TEST_F(SVAppearanceTest, NoteColourTableFollowsTheHueCurve)
{
    SVAppearance* appearance = SVAppearance::create();
    // Made empty; the first lookup builds it.
    EXPECT_EQ(appearance->getColorTable()->getColorCount(), 100);
    EXPECT_FALSE(appearance->getColorTable()->createsColors());
    for (const NoteColour& c : kNoteColours) {
        SCOPED_TRACE(c.fraction);
        GNColor* colour = appearance->getNoteColorAtFraction(c.fraction);
        ASSERT_NE(colour, nullptr);
        EXPECT_NEAR(colour->getRed(), c.red, 1e-3);
        EXPECT_NEAR(colour->getGreen(), c.green, 1e-3);
        EXPECT_NEAR(colour->getBlue(), c.blue, 1e-3);
    }
    EXPECT_TRUE(appearance->getColorTable()->createsColors());
}

using Rgb = std::array<float, 3>;

// The hue curve of the note colour table converted by Python's own colorsys,
// one entry a line: an independent conversion to check ours against. The
// curve's start is exact (entry 98 starts at 0 and is replaced, where
// doubles would leave 1e-17).
std::vector<Rgb> colorsysNoteTable()
{
    const char* command = "python3 -c \""
                          "import colorsys, math\n"
                          "from fractions import Fraction\n"
                          "n = 100\n"
                          "for i in range(n):\n"
                          "    c = float((1 - Fraction(i, n)) - Fraction(2, 100))\n"
                          "    if c <= 0: c = 0.001\n"
                          "    f = math.asin(c) / 1.570795\n"
                          "    hue = 1.2 - 0.4 * f\n"
                          "    while hue > 1: hue -= 1\n"
                          "    rgb = colorsys.hsv_to_rgb(hue, math.sqrt(f), (1 - 0.9 * f) ** 0.3)\n"
                          "    if i == 0: rgb = colorsys.hsv_to_rgb(1, 1, 0.5)\n"
                          "    print('%.9f %.9f %.9f' % rgb)\n"
                          "\"";
    std::vector<Rgb> table;
    FILE* pipe = popen(command, "r");
    EXPECT_NE(pipe, nullptr) << "python3 runs the reference conversion";
    if (!pipe)
        return table;
    std::string output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 with colorsys is installed";
    std::istringstream lines(output);
    Rgb entry;
    while (lines >> entry[0] >> entry[1] >> entry[2])
        table.push_back(entry);
    return table;
}

TEST_F(AppearanceStyles, TheEngineRegistersGrayBlueAndCustomInThisOrder)
{
    GNList* names = SVAppearance::getStyleNames();
    std::vector<std::string> listed;
    for (int32_t i = 0; i < names->getCount(); ++i)
        listed.push_back(static_cast<GNString*>(names->getObjectAtIndex(i))->getCString());
    EXPECT_EQ(listed, (std::vector<std::string> { "Gray", "Blue", "Custom" }));

    const struct {
        const char* style;
        const char* className;
        bool grey;
    } cases[] = {
        { "Gray", "SVAppearance", true },
        { "Blue", "SVAppearanceBlue", false },
        { "Custom", "SVAppearanceX", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        SVAppearance* appearance = styled(c.style);
        EXPECT_STREQ(appearance->getClassDescription()->getClassname()->getCString(), c.className);
        EXPECT_EQ(appearance->usesGrayShades(), c.grey);
    }
}

TEST_F(AppearanceStyles, GrayAndBlueNoteTablesAgreeWithColorsys)
{
    const std::vector<Rgb> expected = colorsysNoteTable();
    ASSERT_EQ(expected.size(), 100u);
    for (const char* style : { "Gray", "Blue" }) {
        SCOPED_TRACE(style);
        SVAppearance* appearance = styled(style);
        RKColorTable* table = appearance->getColorTable();
        ASSERT_EQ(table->getColorCount(), 100);
        for (int32_t i = 0; i < 100; ++i) {
            SCOPED_TRACE(i);
            // Looked up at the middle of the entry's share of the fractions.
            GNColor* colour = appearance->getNoteColorAtFraction((i + 0.5f) / 100);
            const Rgb stored { table->getRedValues()[i], table->getGreenValues()[i], table->getBlueValues()[i] };
            const Rgb made { colour->getRed(), colour->getGreen(), colour->getBlue() };
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(stored[channel], expected[i][channel], 1.0 / 32760);
                EXPECT_NEAR(made[channel], expected[i][channel], 1.0 / 32760);
            }
        }
    }
}

// Only a switch away from an appearance is announced, by the new one; an
// unknown style keeps the current appearance and says nothing.
TEST_F(AppearanceStyles, OnlyLaterStyleSwitchesAnnounceTheNewAppearance)
{
    // The first appearance of the process is announced to nobody.
    EXPECT_TRUE(changesDuring([] { SVAppearance::setCurrentStyle(gnStr("Blue")); }).empty());
    EXPECT_STREQ(SVAppearance::getCurrentAppearance()->getClassDescription()->getClassname()->getCString(),
        "SVAppearanceBlue");
    const struct {
        const char* style;
        bool switches;
    } steps[] = {
        { "Plaid", false }, // not registered
        { "Custom", true },
        { "Gray", true },
        { "Gray", true },   // the same style again is a new appearance
        { "", false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.style);
        GNRef<SVAppearance> before = SVAppearance::getCurrentAppearance();
        std::vector<GNObject*> senders = changesDuring([&] { SVAppearance::setCurrentStyle(gnStr(step.style)); });
        SVAppearance* after = SVAppearance::getCurrentAppearance();
        EXPECT_EQ(after != before.get(), step.switches);
        EXPECT_EQ(senders, step.switches ? std::vector<GNObject*> { after } : std::vector<GNObject*> {});
    }
}

TEST_F(AppearanceStyles, TheFirstLookupTakesTheStoredStyleWithoutAnnouncingIt)
{
    preferences->setObjectForKey(gnStr("Blue"), gnStr("SVAppearanceStyle"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    SVAppearance* current = nullptr;
    std::vector<GNObject*> senders = changesDuring([&] { current = SVAppearance::getCurrentAppearance(); });
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->usesGrayShades());
    EXPECT_TRUE(senders.empty());
}

// The transition layers: thick (selected false) and thin (selected true),
// with the rep highlighted or not; orange with grey shades, blue without.
TEST_F(AppearanceStyles, SeparatorColoursFollowTheStyleTheLayerAndTheHighlight)
{
    const struct {
        const char* style;
        bool highlighted;
        bool selected;
        Rgb colour;
    } cases[] = {
        { "Gray", true, false, { 1, 0.3f, 0 } },
        { "Gray", false, false, { 1, 0.5f, 0 } },
        { "Gray", true, true, { 1, 0.75f, 0.5f } },
        { "Gray", false, true, { 1, 0.9f, 0.8f } },
        { "Blue", true, false, { 0, 0, 1 } },
        { "Blue", false, false, { 0.3f, 0.3f, 1 } },
        { "Blue", true, true, { 0.5f, 0.5f, 1 } },
        { "Blue", false, true, { 0.8f, 0.8f, 1 } },
    };
    GNGraphicsContext* context = contextOn(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.highlighted ? " highlighted" : "") + (c.selected ? " thin" : " thick"));
        // Given the appearance, and standing for the current one without.
        for (SVAppearance* given : { styled(c.style), static_cast<SVAppearance*>(nullptr) }) {
            context->setColor(GNColor::getColorWithRGB(0.1f, 0.1f, 0.1f));
            SVAppearance::setSeparatorColor(c.highlighted, given, c.selected);
            GNColor* set = context->getColor();
            EXPECT_NEAR(set->getRed(), c.colour[0], 1e-6);
            EXPECT_NEAR(set->getGreen(), c.colour[1], 1e-6);
            EXPECT_NEAR(set->getBlue(), c.colour[2], 1e-6);
        }
    }
}

// Background tiles probed by pixel: the column x shows its own shade (the
// 5-pixel lines of later columns start to its right). Grey tiles are grey,
// blue ones keep full blue, the definition editor's are red.
TEST_F(AppearanceStyles, BackgroundTilesAreShadedInTheStylesColours)
{
    const struct {
        const char* style;
        int32_t drawingKind;
        bool (*hue)(std::array<int, 3> rgb);
    } cases[] = {
        { "Gray", 0, [](std::array<int, 3> p) { return p[0] == p[1] && p[1] == p[2] && p[0] < 255; } },
        { "Blue", 0, [](std::array<int, 3> p) { return p[2] == 255 && p[0] == p[1] && p[0] < 255; } },
        { "Gray", 1, [](std::array<int, 3> p) { return p[0] == 255 && p[1] == p[2] && p[1] < 255; } },
        { "Blue", 2, [](std::array<int, 3> p) { return p[2] == 255 && p[0] == p[1] && p[0] < 255; } },
    };
    constexpr int32_t kWidth = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " kind " + std::to_string(c.drawingKind));
        SVAppearance* appearance = styled(c.style);
        contextOn(kWidth + 6, 8);
        appearance->drawBackgroundPattern(kWidth, 8, 1, false, c.drawingKind);
        PlatformSurface& surface = finishDrawing();
        for (int32_t x : { 0, 10, 30, 59 })
            EXPECT_TRUE(c.hue(rgbAt(surface, x, 4))) << "column " << x;
        // The shade grows lighter across the tile.
        EXPECT_LT(rgbAt(surface, 0, 4)[1], rgbAt(surface, 59, 4)[1]);
    }
}

TEST_F(AppearanceStyles, ATileNarrowerThanFortyPixelsIsPaler)
{
    // The first column of the blue shade: g × 0.5 / width + 1 − g with g
    // the half depth (0.125 for a plain white-key band), which a narrow
    // tile raises to the power (40 / width)^0.2.
    SVAppearance* appearance = styled("Blue");
    const struct {
        float width;
        float g;
    } cases[] = {
        { 40, 0.125f },
        { 20, std::pow(0.125f, std::pow(2.0f, 0.2f)) },
        { 10, std::pow(0.125f, std::pow(4.0f, 0.2f)) },
    };
    int previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        contextOn(static_cast<int32_t>(c.width) + 6, 4);
        appearance->drawBackgroundPattern(c.width, 4, 1, false, 0);
        const int red = rgbAt(finishDrawing(), 0, 2)[0];
        EXPECT_NEAR(red, bytes(c.g * 0.5f / c.width + 1 - c.g, 0, 0)[0], 1);
        EXPECT_GT(red, previous);
        previous = red;
    }
}

// A note blob of half thickness 6 about the middle of a 24-pixel box: the
// outer glow layer shows the table's first colour (dark red in "Gray", the
// border colour in "Custom"), the inner one the entry halfway along.
TEST_F(AppearanceStyles, NoteBlobsTakeTheirLayersFromTheStylesTable)
{
    preferences->setObjectForKey(GNColor::getColorWithRGB(0, 0.5f, 0), gnStr("SVNoteBorderColor"));
    preferences->setObjectForKey(GNColor::getColorWithRGB(1, 1, 0), gnStr("SVNoteColor"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    const std::vector<float> halfWidths(24, 6.0f);
    for (const char* style : { "Gray", "Custom" }) {
        SCOPED_TRACE(style);
        SVAppearance* appearance = styled(style);
        contextOn(24, 24);
        // No glow layers beyond the two every blob has; melody-selected
        // style: the layers run over the whole table.
        appearance->drawNoteBlob(24, 24, halfWidths.data(), 1, false, true, 0.1f, 0.1f, GNUnsetClipRect);
        PlatformSurface& surface = finishDrawing();
        GNColor* first = appearance->getNoteColorAtFraction(0);
        GNColor* middle = appearance->getNoteColorAtFraction(0.5f);
        EXPECT_PRED2(closeTo, rgbAt(surface, 10, 7), bytes(first->getRed(), first->getGreen(), first->getBlue()));
        EXPECT_PRED2(closeTo, rgbAt(surface, 10, 12), bytes(middle->getRed(), middle->getGreen(), middle->getBlue()));
        // Outside the shape the tile stays white.
        EXPECT_EQ(rgbAt(surface, 10, 2), bytes(1, 1, 1));
    }
}

// A blob drawn again after the look's colours changed shows the new
// colours, not the picture kept of its first drawing: the same shape in
// "Custom" under three note colours in turn, and back to the first.
TEST_F(AppearanceStyles, ABlobDrawnAgainAfterTheNoteColourChangedTakesTheNewColours)
{
    store("SVNoteBorderColor", GNColor::getColorWithRGB(0, 0.5f, 0));
    const std::vector<float> halfWidths(24, 6.0f);
    SVAppearance* appearance = styled("Custom");
    const Rgb colours[] = { { 1, 1, 0 }, { 0, 0.25f, 1 }, { 0.8f, 0.2f, 0.6f }, { 1, 1, 0 } };
    std::vector<std::array<int, 3>> inner;
    for (const Rgb& colour : colours) {
        SCOPED_TRACE(testing::Message() << colour[0] << " " << colour[1] << " " << colour[2]);
        store("SVNoteColor", GNColor::getColorWithRGB(colour[0], colour[1], colour[2]));
        contextOn(24, 24);
        appearance->drawNoteBlob(24, 24, halfWidths.data(), 1, false, true, 0.1f, 0.1f, GNUnsetClipRect);
        PlatformSurface& surface = finishDrawing();
        GNColor* middle = appearance->getNoteColorAtFraction(0.5f);
        inner.push_back(rgbAt(surface, 10, 12));
        EXPECT_PRED2(closeTo, inner.back(), bytes(middle->getRed(), middle->getGreen(), middle->getBlue()));
    }
    EXPECT_NE(inner[0], inner[1]);
    EXPECT_NE(inner[1], inner[2]);
    EXPECT_EQ(inner[0], inner[3]);
}

TEST_F(AppearanceStyles, ABlobWhoseClipLiesRightOfItDrawsNothing)
{
    const std::vector<float> halfWidths(24, 6.0f);
    SVAppearance* appearance = styled("Gray");
    contextOn(40, 24);
    appearance->drawNoteBlob(24, 24, halfWidths.data(), 1, false, true, 1, 1, GNRect { { 30, 0 }, { 10, 24 } });
    EXPECT_EQ(boxOfPixels(finishDrawing(), [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }), PixelBox {});
}

// A note one pixel wide has one envelope value: its column is drawn, full
// height in every style of blob, and nothing reads beside the envelope (the
// one value sits alone on the heap, so the address sanitizer sees a stray
// read). Clipped to a window that holds the column, the same.
TEST_F(AppearanceStyles, AOnePixelBlobDrawsItsColumn)
{
    SVAppearance* appearance = styled("Gray");
    const struct {
        int32_t style;
        bool filled;
        GNRect clip;
    } cases[] = {
        { 0, true, GNUnsetClipRect },
        { 1, true, GNUnsetClipRect },
        { 2, true, GNUnsetClipRect },
        { 1, false, GNUnsetClipRect },
        { 1, true, GNRect { { 0, 0 }, { 1, 24 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const std::vector<float> halfWidths(1, 6.0f);
        contextOn(4, 24);
        appearance->drawNoteBlob(1, 24, halfWidths.data(), c.style, false, c.filled, 1, 1, c.clip);
        EXPECT_EQ(boxOfPixels(finishDrawing(), [](uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }),
            (PixelBox { 0, 6, 1, 12 }));
    }
}

// The line along the top of each background tile, by style and drawing
// kind: the definition editor's kind 1 is red in every style (its kind 3
// is not), the others take the style's shade.
TEST_F(AppearanceStyles, BevelLinesTakeTheStylesShadeExceptInTheDefinitionEditor)
{
    const struct {
        const char* style;
        int32_t drawingKind;
        Rgb colour;
    } cases[] = {
        { "Gray", 1, { 1, 0.8f, 0.8f } },
        { "Gray", 0, { 0.9f, 0.9f, 0.9f } },
        { "Gray", 3, { 0.9f, 0.9f, 0.9f } },
        { "Blue", 1, { 1, 0.8f, 0.8f } },
        { "Blue", 2, { 0.8f, 0.8f, 1 } },
        { "Custom", 1, { 1, 0.8f, 0.8f } },
        { "Custom", 0, { 0.76f, 0.8f, 0.9f } },
        { "Custom", 3, { 0.76f, 0.8f, 0.9f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " kind " + std::to_string(c.drawingKind));
        SVAppearance* appearance = styled(c.style);
        contextOn(8, 4);
        appearance->drawBevelRect(0, 1, 8, 1, c.drawingKind);
        EXPECT_PRED2(closeTo, rgbAt(finishDrawing(), 4, 1), bytes(c.colour[0], c.colour[1], c.colour[2]));
    }
}

} // namespace
