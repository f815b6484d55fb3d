/*
 * Checks the classic Windows look by recording what it draws and comparing the result, text by
 * text, with expected lists. The fixture gives each system colour a value of its own and maps
 * those values back to short names, so one expected text states both geometry and colour. Controls
 * and borders run as tables of cases through the same recorder, while rectangles and sizes are
 * compared directly. The last test compares a drawn gallery with a stored image instead. The
 * colour scheme is shared state, so it is set before each test and reset afterwards.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNWindowsAppearance.h"
#include "Platform/PlatformSurface.h"
#include "Platform/PlatformSystemScheme.h"
#include "tests/GNUserInterface/ControlGallery.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Drawing = RecordingGraphicsContext::Drawing;
using Texts = std::vector<std::string>;

// How much of what was drawn a case names: all of it, its first or its
// last drawings.
enum Match { Whole, Head, Tail };

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Names can stand for colours here only because no two scheme entries are equal. A test that
// changes the scheme later leaves names as SetUp() filled it, so new colours would be recorded as
// hex numbers.
class GNWindowsAppearanceTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        // Every system colour of its own, so that the drawings tell them
        // apart (the classic scheme shares white, grey and black).
        for (int32_t index = 0; index < PlatformSystemScheme::ColorCount; ++index) {
            // Index 0 gives 100 and index 15 gives 115. Starting at 100 keeps the entries apart
            // from black, and a level has to fit in one byte, so index 155 is the last that works.
            // The level is repeated in all three bytes, so the names do not depend on which byte
            // is red.
            uint32_t level = static_cast<uint32_t>(100 + index);
            PlatformSystemScheme::setColor(index, level | level << 8 | level << 16);
        }
        look = GNWindowsAppearance::create();
        // The names the renderings use, by their colour as recorded.
        const std::pair<const char*, int32_t> kNames[] = {
            { "face", PlatformSystemScheme::ColorButtonFace },
            { "shadow", PlatformSystemScheme::ColorButtonShadow },
            { "highlight", PlatformSystemScheme::ColorButtonHighlight },
            { "dark", PlatformSystemScheme::Color3DDarkShadow },
            { "window", PlatformSystemScheme::ColorWindow },
            { "text", PlatformSystemScheme::ColorButtonText },
            { "grey", PlatformSystemScheme::ColorGrayText },
            { "selection", PlatformSystemScheme::ColorHighlight },
        };
        for (const auto& [name, index] : kNames)
            names[GNColorToARGB(look->getSystemColor(index))] = name;
        // Black is asked of the look directly, not through a scheme index; the dots of radio
        // buttons and circular sliders are drawn in it.
        names[GNColorToARGB(look->getBlackColor())] = "black";
    }

    void TearDown() override
    {
        // The scheme outlives the fixture, so without this the grey levels would carry over into
        // the next test in the process.
        PlatformSystemScheme::resetColors();
        DrawingTest::TearDown();
    }

    // "operation(values) colour", the colour by its name.
    Texts record(const std::function<void(GNGraphicsContext*)>& paint)
    {
        // A context for each call, so the list holds only what this paint drew, in drawing order.
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        paint(context);
        Texts texts;
        for (const Drawing& drawing : context->drawings) {
            std::string text = drawing.operation + "(";
            char number[32];
            for (size_t i = 0; i < drawing.values.size(); ++i) {
                // %g drops trailing zeros, so 12 stays 12 and 6.5 stays 6.5, as the expected texts
                // spell them. The comma goes before each value except the first.
                snprintf(number, sizeof number, "%s%g", i ? "," : "", drawing.values[i]);
                text += number;
            }
            text += ") " + nameOf(drawing.color);
            if (drawing.operation == "fillChecker")
                text += "/" + nameOf(drawing.secondColor);
            texts.push_back(text);
        }
        return texts;
    }

    // A colour without a name becomes # and eight hex digits, such as #FF996633, so an unexpected
    // colour shows as a readable difference in the comparison.
    std::string nameOf(uint32_t color)
    {
        auto found = names.find(color);
        if (found != names.end())
            return found->second;
        char hex[16];
        snprintf(hex, sizeof hex, "#%08X", color);
        return hex;
    }

    GNWindowsAppearance* look = nullptr;
    std::map<uint32_t, std::string> names;
};

// Clears the registered appearances first, so that nothing set up earlier can answer, then expects
// the Windows look to be supplied on request. Pointers are compared, so the lookup by identifier
// has to return the very same object.
TEST_F(GNWindowsAppearanceTest, WithoutAPreferenceTheNativeLookIsCurrent)
{
    GNAppearance::removeAllAppearances();
    GNAppearance* current = GNAppearance::getCurrentAppearance();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->getIdentifier()->getCString(), "WindowsAppearance");
    EXPECT_STREQ(current->getTitle()->getCString(), "Windows");
    EXPECT_EQ(GNAppearance::getAppearanceWithIdentifier(GNString::createWithCString("WindowsAppearance")), current);
    EXPECT_FALSE(GNIsVisualStyleActive());
    GNAppearance::removeAllAppearances();
}

// Comparing pointers instead of colour values is what shows the cache: one object until the scheme
// changes, then a new one that is kept in turn.
TEST_F(GNWindowsAppearanceTest, SystemColoursAreCachedUntilTheSchemeChanges)
{
    GNColor* face = look->getBackgroundColor();
    EXPECT_EQ(look->getBackgroundColor(), face);
    // Three different bytes, unlike the equal ones from SetUp(), so that their order shows: 0x99
    // is red, 0x66 green and 0x33 blue, which makes 0xFF996633.
    PlatformSystemScheme::setColor(PlatformSystemScheme::ColorButtonFace, 0x00336699);
    GNColor* changed = look->getBackgroundColor();
    EXPECT_NE(changed, face);
    EXPECT_EQ(GNColorToARGB(changed), 0xFF996633u);  // red in the scheme's low byte
    EXPECT_EQ(look->getBackgroundColor(), changed);
    // Without visual styles a level meter is filled with the button face.
    EXPECT_EQ(look->getControlFillColor(GNControlTypeLevelMeter, true, false), changed);
}

// In the bezel calls the number after the context picks the control. The 1, 0 or -1 before the
// enabled flag means on, off or mixed, and the number after that flag is 1 while the control is
// pressed.
TEST_F(GNWindowsAppearanceTest, ClassicRenderingsDrawTheirLineLists)
{
    // Whole is the default match, and it makes an empty expected list mean that nothing may be
    // drawn. With Head or Tail an empty list would accept any drawing.
    struct Case {
        const char* what;
        std::function<void(GNWindowsAppearance*, GNGraphicsContext*)> paint;
        Texts expected;
        Match match = Whole;
    };
    // The scroller of 100 by 16 leaves 68 units for its thumb; 0.05 of that is 3.4, so the thumb
    // takes 16 and at value 1 starts at 68 - 16 = 52. The vertical progress bar loses 2 units at
    // each end, leaving 96; half is 48, so the fill starts at 2 + 96 - 48 = 50. At 0.01 the fill
    // would be 0.96 long and is left out. The slider knob is 10 wide and sits at (102 - 10) / 2 =
    // 46.
    const Case kCases[] = {
        // A check box: box at (1, 2) (centred in 16), edges, then the tick.
        { "check box, on",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 2, rect(0, 0, 60, 16), 0, 1, true, 0, false); },
            { "fillRect(1,2,12,12) window", "drawLine(1,14,1,2) shadow", "drawLine(1,2,13,2) shadow",
                "drawLine(13,2,13,14) highlight", "drawLine(13,14,1,14) highlight", "drawLine(2,13,2,3) dark",
                "drawLine(2,3,12,3) dark", "drawLine(12,3,12,13) face", "drawLine(12,13,2,13) face",
                "drawLine(6,11,10,7) text", "drawLine(6,10,10,6) text", "drawLine(6,9,10,5) text",
                "drawLine(4,7,6,9) text", "drawLine(4,8,6,10) text", "drawLine(4,9,6,11) text" } },
        // Mixed: the tick in the disabled text colour, though enabled.
        { "check box, mixed",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 2, rect(0, 0, 60, 16), 0, -1, true, 0, false); },
            { "drawLine(4,9,6,11) grey" }, Tail },
        { "radio button, on",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 3, rect(0, 0, 60, 16), 0, 1, true, 0, false); },
            { "drawLine(6,12,3,11) face", "fillCircle(6.5,7.5,2) black" }, Tail },
        { "radio button, mixed",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 3, rect(0, 0, 60, 16), 0, -1, true, 0, false); },
            { "fillCircle(6.5,7.5,2) shadow" }, Tail },
        { "radio button ring",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 3, rect(0, 0, 60, 16), 0, 0, true, 0, false); },
            { "fillRect(3,4,8,8) window", "drawLine(2,11,1,7) shadow", "drawLine(2,4,1,6) shadow",
                "drawLine(3,3,6,2) shadow", "drawLine(7,2,10,3) shadow", "drawLine(11,4,12,6) highlight",
                "drawLine(12,7,11,11) highlight", "drawLine(10,12,7,13) highlight", "drawLine(6,13,3,12) highlight",
                "drawLine(10,4,11,6) face", "drawLine(11,7,10,11) face", "drawLine(3,11,2,7) dark",
                "drawLine(3,4,2,6) dark", "drawLine(3,4,6,3) dark", "drawLine(7,3,10,4) dark",
                "drawLine(10,11,7,12) face", "drawLine(6,12,3,11) face" } },
        { "raised push button",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 1, rect(0, 0, 10, 6), 4, 0, true, 0, false); },
            { "fillRect(0,0,10,6) face", "drawLine(0,5,0,0) highlight", "drawLine(0,0,9,0) highlight",
                "drawLine(9,0,9,5) dark", "drawLine(9,5,0,5) dark", "drawLine(8,1,8,4) shadow",
                "drawLine(8,4,1,4) shadow" } },
        { "pressed push button",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 1, rect(0, 0, 10, 6), 4, 0, true, 1, false); },
            { "fillRect(0,0,10,6) face", "drawLine(0,5,0,0) dark", "drawLine(0,0,9,0) dark",
                "drawLine(9,0,9,5) highlight", "drawLine(9,5,0,5) highlight", "drawLine(1,3,1,1) shadow",
                "drawLine(1,1,7,1) shadow" } },
        // An on toggle that is not pressed: the checker, pressed edges.
        { "toggle that is on",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 1, rect(0, 0, 10, 6), 4, 1, true, 0, false); },
            { "fillChecker(0,0,10,6) highlight/face", "drawLine(0,5,0,0) dark" }, Head },
        { "flat button, pressed",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawClassicButton(c, 6, rect(0, 0, 10, 6), 0, true, true, false); },
            { "fillRect(0,0,10,6) face", "strokeRect(0,0,10,6) shadow" } },
        // Arrow buttons: the arrow centred, one unit down and right while
        // pressed; four lines, each shorter at both ends.
        { "left arrow button",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 10, rect(0, 0, 16, 16), 0, 0, true, 0, false); },
            { "drawLine(9,5,9,11) text", "drawLine(8,6,8,10) text", "drawLine(7,7,7,9) text", "drawLine(6,8,6,8) text" },
            Tail },
        { "right arrow button, pressed",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 11, rect(0, 0, 16, 16), 0, 0, true, 1, false); },
            { "drawLine(8,6,8,12) text", "drawLine(9,7,9,11) text", "drawLine(10,8,10,10) text",
                "drawLine(11,9,11,9) text" },
            Tail },
        { "up arrow button",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 12, rect(0, 0, 16, 16), 0, 0, true, 0, false); },
            { "drawLine(5,10,11,10) text", "drawLine(6,9,10,9) text", "drawLine(7,8,9,8) text", "drawLine(8,7,8,7) text" },
            Tail },
        { "down arrow button, disabled",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 13, rect(0, 0, 16, 16), 0, 0, false, 0, false); },
            { "drawLine(11,8,9,10) highlight", "drawLine(5,7,11,7) grey", "drawLine(6,8,10,8) grey",
                "drawLine(7,9,9,9) grey", "drawLine(8,10,8,10) grey" },
            Tail },
        { "selected tab",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 41, rect(10, 5, 40, 20), 0, 1, true, 0, false); },
            { "fillRect(9,5,42,19) face", "drawLine(9,21,9,6) highlight", "drawLine(9,6,51,6) highlight",
                "drawLine(52,8,52,22) dark", "drawLine(51,6,51,22) shadow" } },
        { "unselected tab",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 41, rect(10, 5, 40, 20), 0, 0, true, 0, false); },
            { "fillRect(11,6,38,15) face", "drawLine(11,20,11,7) highlight", "drawLine(11,7,49,7) highlight",
                "drawLine(50,9,50,21) dark", "drawLine(49,7,49,21) shadow" } },
        // A thumb of proportion 0.05 is never shorter than the thickness.
        { "short scroller thumb",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 9, rect(0, 0, 100, 16), 1, 0.05f, true, 0, false); },
            { "fillRect(52,0,16,16) face" }, Head },
        // At 0.5 the dot stands straight above the centre: 40 / 2 - 5 up.
        { "circular slider dot",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 15, rect(0, 0, 40, 40), 0.5f, 0, true, 0, false); },
            { "fillCircle(20,5,2) black" } },
        { "slider knob, pressed",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 14, rect(0, 0, 102, 22), 0.5f, 1, true, 1, false); },
            { "fillChecker(46,1,10,20) highlight/face" }, Head },
        { "progress fill below 2 units",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 8, rect(0, 0, 100, 10), 0.01f, 0, true, 0, false); },
            {} },
        { "vertical progress fill from the bottom",
            [](GNWindowsAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 8, rect(0, 0, 10, 100), 0.5f, 0, true, 0, false); },
            { "fillRect(2,50,6,48) selection" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Texts made = record([&](GNGraphicsContext* context) { c.paint(look, context); });
        // Has to stop the test: with fewer drawings than expected, the ranges for Head and Tail
        // would reach outside made.
        ASSERT_GE(made.size(), c.expected.size()) << testing::PrintToString(made);
        auto count = static_cast<long>(c.expected.size());
        // Tail picks what is drawn last, such as a tick, dot or arrow on top of its bezel. Head
        // picks the background fill that comes first.
        if (c.match == Tail)
            EXPECT_EQ(Texts(made.end() - count, made.end()), c.expected) << testing::PrintToString(made);
        else if (c.match == Head)
            EXPECT_EQ(Texts(made.begin(), made.begin() + count), c.expected) << testing::PrintToString(made);
        else
            EXPECT_EQ(made, c.expected);
    }
}

// Borders are compared with their whole lists, so an extra line fails as well as a missing one.
// Styles with two rings draw the outer one from 0 to 9 and 0 to 5, then the inner one a unit
// further in; style 3 swaps shadow and highlight between them.
TEST_F(GNWindowsAppearanceTest, BordersDrawTheirStyleEdges)
{
    struct Case {
        int32_t style;
        GNRect rect;
        Texts expected;
    };
    // Style 11 grows by 3 across and by 4 down. From (10, 10) and 4 by 2 that puts the left edge
    // at 10 - 3 = 7, the right at 10 + 4 + 3 - 1 = 16, the top at 10 - 4 = 6 and the bottom at 10
    // + 2 + 4 - 1 = 15.
    const Case kCases[] = {
        { 0, rect(0, 0, 10, 6), {} },
        { 10, rect(0, 0, 10, 6), {} },
        // A 1 x 1 sunken border: only the outer top-left colour.
        { 2, rect(0, 0, 1, 1), { "drawLine(0,0,0,0) shadow", "drawLine(0,0,0,0) shadow" } },
        { 1, rect(0, 0, 10, 6),
            { "drawLine(0,5,0,0) shadow", "drawLine(0,0,9,0) shadow", "drawLine(9,0,9,5) shadow",
                "drawLine(9,5,0,5) shadow" } },
        { 8, rect(0, 0, 10, 6),
            { "drawLine(0,5,0,0) shadow", "drawLine(0,0,9,0) shadow", "drawLine(9,0,9,5) highlight",
                "drawLine(9,5,0,5) highlight", "drawLine(1,4,1,1) dark", "drawLine(1,1,8,1) dark",
                "drawLine(8,1,8,4) face", "drawLine(8,4,1,4) face" } },
        { 3, rect(0, 0, 10, 6),
            { "drawLine(0,5,0,0) shadow", "drawLine(0,0,9,0) shadow", "drawLine(9,0,9,5) highlight",
                "drawLine(9,5,0,5) highlight", "drawLine(1,4,1,1) highlight", "drawLine(1,1,8,1) highlight",
                "drawLine(8,1,8,4) shadow", "drawLine(8,4,1,4) shadow" } },
        { 4, rect(0, 0, 10, 6),
            { "drawLine(0,5,0,0) face", "drawLine(0,0,9,0) face", "drawLine(9,0,9,5) dark", "drawLine(9,5,0,5) dark",
                "drawLine(1,4,1,1) highlight", "drawLine(1,1,8,1) highlight", "drawLine(8,1,8,4) shadow",
                "drawLine(8,4,1,4) shadow" } },
        // 11: raised around the rectangle grown by 3 and 4.
        { 11, rect(10, 10, 4, 2),
            { "drawLine(7,15,7,6) face", "drawLine(7,6,16,6) face", "drawLine(16,6,16,15) dark",
                "drawLine(16,15,7,15) dark", "drawLine(8,14,8,7) highlight", "drawLine(8,7,15,7) highlight",
                "drawLine(15,7,15,14) shadow", "drawLine(15,14,8,14) shadow" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(record([&](GNGraphicsContext* context) { look->drawBorder(context, c.style, c.rect); }), c.expected);
    }
    // A titled etched border puts its title at x = 8 whatever the rectangle.
    RecordingGraphicsContext* context = RecordingGraphicsContext::create();
    look->drawTitledBorder(context, 3, rect(20, 30, 100, 40), GNString::createWithCString("Group"));
    std::vector<Drawing> strings = context->drawingsOf("drawString");
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].values[0], 8);
    EXPECT_EQ(strings[0].text, "Group");
}

TEST_F(GNWindowsAppearanceTest, GeometryOfTheLook)
{
    struct Case {
        const char* what;
        GNRect made;
        GNRect expected;
    };
    // The focus ring grows by 3 on each side: 10 - 3 = 7 and 20 + 2 * 3 = 26. Both scrollers use
    // type 9 and differ only in shape; each gives up 2 * 16 = 32 units at its far end, which
    // leaves 68 from the origin. The pull-down keeps 3 units free on the left and 90 - 3 - 70 = 17
    // on the right.
    const Case kCases[] = {
        { "focus ring", look->getFocusRingRect(1, rect(10, 10, 20, 20)), rect(7, 7, 26, 26) },
        { "progress content", look->getContentRect(8, rect(0, 0, 100, 10)), rect(2, 2, 96, 6) },
        { "horizontal scroller content", look->getContentRect(9, rect(0, 0, 100, 16)), rect(0, 0, 68, 16) },
        { "vertical scroller content", look->getContentRect(9, rect(0, 0, 16, 100)), rect(0, 0, 16, 68) },
        { "pull-down content", look->getContentRect(5, rect(0, 0, 90, 21)), rect(3, 2, 70, 17) },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(GNEqualRects(c.made, c.expected))
            << c.made.origin.x << "," << c.made.origin.y << "," << c.made.size.width << "," << c.made.size.height;
    }
    // The same 13 units that the check box edges span in the drawing cases, from x = 1 to x = 13.
    EXPECT_EQ(look->getCheckBoxSize(), 13);
    EXPECT_EQ(look->getVerticalScrollerWidth(), 16);
}

TEST_F(GNWindowsAppearanceTest, GalleryOfEveryControlType)
{
    // The greys from SetUp() have to go before the gallery is drawn in the default scheme. The
    // look was already asked for some of them while names was filled, so this relies on its
    // noticing the change of scheme.
    PlatformSystemScheme::resetColors();
    ControlGallery::draw(contextOn(ControlGallery::width(), ControlGallery::height()), look);
    // finishDrawing() ends the drawing made on the context above, so it can only follow the
    // gallery. Any text the comparison returns fails the test and is printed.
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "windows-gallery"), "");
}

} // namespace
