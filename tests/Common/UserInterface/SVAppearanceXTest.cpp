// The style "Custom": its note colours, background tiles and announcements
// follow the user's colour preferences.
#include "Common/UserInterface/SVAppearanceX.h"

#include "Common/UserInterface/RKColorTable.h"
#include "Common/UserInterface/SVNoteShapeCache.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNColor.h"
#include "Platform/PlatformSurface.h"
#include "tests/Common/UserInterface/AppearanceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<float, 3>;

// The table from the border colour (entry 0) to the note colour along
// (i / n)^(1 / brightness); a brightness that is no positive number is 1.
TEST_F(AppearanceStyles, CustomNoteTableRunsFromTheBorderToTheNoteColour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        bool stored;         // false: the preferences hold no colours
        Rgb border, note;
        bool hasBrightness;
        float brightness;
        float exponent;      // what the curve uses
    } cases[] = {
        { "defaults", false, { 0, 0, 0 }, { 0.9f, 0.9f, 1.0f }, false, 0, 1 },
        { "stored colours", true, { 0.2f, 0.1f, 0.6f }, { 1, 0.5f, 0 }, false, 0, 1 },
        { "brighter", true, { 0.2f, 0.1f, 0.6f }, { 1, 0.5f, 0 }, true, 2, 0.5f },
        { "darker", true, { 0, 0.5f, 0 }, { 1, 1, 0.5f }, true, 0.25f, 4 },
        { "brightness 0", true, { 0, 0.5f, 0 }, { 1, 1, 0.5f }, true, 0, 1 },
        { "negative brightness", true, { 0, 0.5f, 0 }, { 1, 1, 0.5f }, true, -3, 1 },
        { "brightness not a number", true, { 0, 0.5f, 0 }, { 1, 1, 0.5f }, true, nan, 1 },
        { "infinite brightness", true, { 0, 0.5f, 0 }, { 1, 1, 0.5f }, true, infinity, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store("SVNoteBorderColor", c.stored ? GNColor::getColorWithRGB(c.border[0], c.border[1], c.border[2]) : nullptr);
        store("SVNoteColor", c.stored ? GNColor::getColorWithRGB(c.note[0], c.note[1], c.note[2]) : nullptr);
        store("SVNoteBrightness", c.hasBrightness ? GNNumber::createWithFloat(c.brightness) : nullptr);
        SVAppearance* appearance = styled("Custom");
        ASSERT_NE(appearance->getNoteColorAtFraction(0), nullptr);
        RKColorTable* table = appearance->getColorTable();
        const float* channels[] = { table->getRedValues(), table->getGreenValues(), table->getBlueValues() };
        for (int32_t i : { 0, 1, 25, 50, 99 }) {
            SCOPED_TRACE(i);
            const float t = i == 0 ? 0 : std::pow(i / 100.0f, c.exponent);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(channels[channel][i], c.border[channel] + (c.note[channel] - c.border[channel]) * t, 1e-5);
        }
        GNColor* first = appearance->getNoteColorAtFraction(0);
        EXPECT_NEAR(first->getRed(), c.border[0], 1e-6);
        EXPECT_NEAR(first->getGreen(), c.border[1], 1e-6);
        EXPECT_NEAR(first->getBlue(), c.border[2], 1e-6);
    }
}

// With "Custom" every colour key rebuilds the table at the next drawing and
// is announced by the appearance; the other styles announce only the
// lightness of unselected notes and keep their table.
TEST_F(AppearanceStyles, ColourPreferencesReachTheTablesThatUseThem)
{
    const struct {
        const char* style;
        const char* key;
        bool announced;
        bool rebuilt;
    } cases[] = {
        { "Custom", "SVNoteColor", true, true },
        { "Custom", "SVNoteBorderColor", true, true },
        { "Custom", "SVBackgroundColor", true, true },
        { "Custom", "SVUnselectedNoteLightness", true, true },
        { "Custom", "SVMaximumUndoLevels", false, false },
        { "Gray", "SVNoteColor", false, false },
        { "Gray", "SVUnselectedNoteLightness", true, false },
        { "Blue", "SVNoteBorderColor", false, false },
    };
    float shade = 0.1f;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + c.key);
        SVAppearance* appearance = styled(c.style);
        const float before = appearance->getNoteColorAtFraction(0)->getRed();
        ASSERT_TRUE(appearance->getColorTable()->createsColors());
        shade += 0.1f;
        GNObject* value = std::string(c.key) == "SVUnselectedNoteLightness" || std::string(c.key) == "SVMaximumUndoLevels"
            ? static_cast<GNObject*>(GNNumber::createWithFloat(shade))
            : GNColor::getColorWithRGB(shade, shade, shade);
        std::vector<GNObject*> senders = changesDuring([&] { store(c.key, value); });
        EXPECT_EQ(senders, c.announced ? std::vector<GNObject*> { appearance } : std::vector<GNObject*> {});
        EXPECT_EQ(appearance->getColorTable()->createsColors(), !c.rebuilt);
        // The border colour shows at the next lookup.
        const float after = appearance->getNoteColorAtFraction(0)->getRed();
        if (std::string(c.key) == "SVNoteBorderColor" && c.rebuilt)
            EXPECT_FLOAT_EQ(after, shade);
        else
            EXPECT_FLOAT_EQ(after, before);
    }
}

// A switch to "Custom" builds the table from the colours stored by then.
TEST_F(AppearanceStyles, ActivatingCustomTakesTheColoursStoredMeanwhile)
{
    SVAppearance* appearance = styled("Custom");
    EXPECT_FLOAT_EQ(appearance->getNoteColorAtFraction(0)->getGreen(), 0);
    appearance->deactivate();
    store("SVNoteBorderColor", GNColor::getColorWithRGB(0, 0.75f, 0));
    // Unheard while inactive: the table stands until it is activated again.
    EXPECT_FLOAT_EQ(appearance->getNoteColorAtFraction(0)->getGreen(), 0);
    appearance->activate();
    EXPECT_FLOAT_EQ(appearance->getNoteColorAtFraction(0)->getGreen(), 0.75f);
}

// Background tiles by pixel, probed where the column's shade changes slowly
// (a black-key band, column 6 of 60: t = 0.1^(1/4)): the base colour
// brightened by t towards white, darkened first when the tile does not
// start a bar.
TEST_F(AppearanceStyles, CustomTilesBrightenTheBaseColourAcrossTheWidth)
{
    const struct {
        const char* what;
        int32_t drawingKind;
        bool highlighted;
        bool stored;  // "SVBackgroundColor" (0.4, 0.5, 0.6) stored
        Rgb base;
    } cases[] = {
        { "definition editor, 169/210 red", 1, true, true, { 169.0f / 210, 158.0f / 255, 143.0f / 255 } },
        { "definition editor, plain", 1, false, true, { 169.0f / 210 - 0.14f, 158.0f / 255 - 0.15f, 143.0f / 255 - 0.17f } },
        { "note editor, default", 0, true, false, { 143.0f / 255, 158.0f / 255, 169.0f / 210 } },
        { "note editor, stored", 0, true, true, { 0.4f, 0.5f, 0.6f } },
        { "arrangement, stored, plain", 2, false, true, { 0.4f - 0.14f, 0.5f - 0.15f, 0.6f - 0.17f } },
    };
    const float t = std::pow(0.1f, 0.25f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store("SVBackgroundColor", c.stored ? GNColor::getColorWithRGB(0.4f, 0.5f, 0.6f) : nullptr);
        SVAppearance* appearance = styled("Custom");
        contextOn(66, 8);
        appearance->drawBackgroundPattern(60, 8, 2, c.highlighted, c.drawingKind);
        EXPECT_PRED3(closeWithin, rgbAt(finishDrawing(), 6, 4),
            bytes(c.base[0] + t * (1 - c.base[0]), c.base[1] + t * (1 - c.base[1]), c.base[2] + t * (1 - c.base[2])), 2);
    }
}

// A colour preference of "Custom" reaches the note shapes drawn before it
// changed: once the table is rebuilt (whoever draws first after the change),
// a shape drawn again with the reminder of its old picture shows the new
// colours, as its paths draw them.
TEST_F(AppearanceStyles, CustomNoteColoursReachShapesDrawnBefore)
{
    const struct {
        const char* key;
        Rgb before, after;
    } cases[] = {
        { "SVNoteColor", { 0.9f, 0.9f, 1.0f }, { 1.0f, 0.5f, 0.0f } },
        { "SVNoteBorderColor", { 0.0f, 0.0f, 0.0f }, { 0.2f, 0.7f, 0.1f } },
        { "SVNoteBrightness", { 1, 1, 1 }, { 0.25f, 0.25f, 0.25f } },
    };
    std::vector<float> halfWidths;
    for (int32_t x = 0; x < 30; ++x)
        halfWidths.push_back(6 * (0.55f + 0.45f * std::sin(0.4f * float(x))));
    const auto largestDifference = [](PlatformSurface& a, PlatformSurface& b) {
        int largest = 0;
        for (int32_t y = 0; y < a.getHeight(); ++y)
            for (int32_t x = 0; x < a.getWidth(); ++x)
                for (int shift : { 0, 8, 16 })
                    largest = std::max(largest,
                        std::abs(int(a.getPixel(x, y) >> shift & 0xFF) - int(b.getPixel(x, y) >> shift & 0xFF)));
        return largest;
    };
    const auto value = [](const char* key, const Rgb& rgb) -> GNObject* {
        if (std::string(key) == "SVNoteBrightness")
            return GNNumber::createWithFloat(rgb[0]);
        return GNColor::getColorWithRGB(rgb[0], rgb[1], rgb[2]);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        store(c.key, value(c.key, c.before));
        SVAppearance* appearance = styled("Custom");
        SVNoteShapeCache::Reminder reminder;
        const auto shape = [&](SVNoteShapeCache::Reminder* kept) {
            contextOn(50, 30)->translateBy(6, 7);
            appearance->drawNoteShape(halfWidths.data(), 30, 8, 2, 0.1f, 0.8f, 0, 30, kept);
            finishDrawing();
            return _surface;
        };
        const std::shared_ptr<PlatformSurface> before = shape(&reminder);
        store(c.key, value(c.key, c.after));
        ASSERT_NE(appearance->getNoteColorAtFraction(0.5f), nullptr);
        const std::shared_ptr<PlatformSurface> after = shape(&reminder);
        contextOn(50, 30)->translateBy(6, 7);
        appearance->fillNoteGlow(halfWidths.data(), 0, 30, 8, 2, 0.1f, 0.8f);
        appearance->strokeNoteOutline(halfWidths.data(), 0, 30, 8, 0.1f);
        PlatformSurface& paths = finishDrawing();
        EXPECT_GT(largestDifference(*before, paths), 20);
        EXPECT_LE(largestDifference(*after, paths), 2);
    }
}

// The definition editor's tool 18 lays grey lines over the middle 80 % of a
// white-key band; above them the reddish tile shows.
TEST_F(AppearanceStyles, CustomKeyBandLinesAreGreyOverTheMiddleOfTheTile)
{
    SVAppearance* appearance = styled("Custom");
    contextOn(66, 40);
    appearance->drawBackgroundPattern(60, 40, 1, true, 3);
    PlatformSurface& surface = finishDrawing();
    for (int32_t y : { 5, 12, 20, 27, 34 }) {
        const std::array<int, 3> p = rgbAt(surface, 30, y);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[0] >= 200) << "row " << y;
    }
    const std::array<int, 3> above = rgbAt(surface, 30, 1);
    EXPECT_GT(above[0], above[2] + 2);
}

} // namespace
