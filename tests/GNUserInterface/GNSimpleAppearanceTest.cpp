/*
 * Checks the Simple look in three ways: by the drawing calls it makes, by the rectangles it
 * answers, and by a picture of the whole control gallery. For the first, a recording context
 * collects the calls, describe() turns them into text, and the table of cases looks for exact
 * lines or for operations that must not occur. The rectangles are compared directly with expected
 * ones, and many of them explain the coordinates in the drawing table. Control types, parts and
 * states are passed as plain numbers, so the case names tell what is being asked for. The table
 * tests open an autorelease pool before they create any toolkit objects.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/ControlGallery.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Drawing = RecordingGraphicsContext::Drawing;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Both describe() and the expected lines built by the paint test ask this function whether a line
// width belongs in the text. A new stroking operation has to be added here, or its width is never
// compared.
bool isStroke(const std::string& operation)
{
    return operation == "drawLine" || operation == "strokeRect" || operation == "strokeCircle" || operation == "strokePath";
}

// "operation(values) #colour", with " w<line width>" for strokes.
std::string describe(const Drawing& drawing)
{
    // The text must match the expected strings character for character. %g drops trailing zeros,
    // so 10.0 is written "10" and 38.5 stays "38.5", with at most six significant digits. A fill
    // of 10,20,68,16 becomes "fillRect(10,20,68,16) #" followed by eight hex digits.
    std::string text = drawing.operation + "(";
    char number[32];
    for (size_t i = 0; i < drawing.values.size(); ++i) {
        // The comma goes before every value but the first, so an operation without values still
        // gives a clean "()".
        snprintf(number, sizeof number, "%s%g", i ? "," : "", drawing.values[i]);
        text += number;
    }
    snprintf(number, sizeof number, ") #%08X", drawing.color);
    text += number;
    if (isStroke(drawing.operation)) {
        snprintf(number, sizeof number, " w%g", drawing.lineWidth);
        text += number;
    }
    // Text is added in quotes only when there is some, which keeps shapes free of a trailing "".
    if (!drawing.text.empty())
        text += " \"" + drawing.text + "\"";
    return text;
}

// Keeps the order in which the drawings were made, which helps when the list is printed for a
// missing one.
std::vector<std::string> describeAll(const std::vector<Drawing>& drawings)
{
    std::vector<std::string> texts;
    for (const Drawing& drawing : drawings)
        texts.push_back(describe(drawing));
    return texts;
}

// A case passes when each string in present equals some drawing in full and no operation in absent
// was used. Order isn't checked and further drawings are allowed, so a case names just the ones
// that matter to it.
struct PaintCase {
    const char* name;
    std::function<void(GNAppearance*, GNGraphicsContext*)> paint;
    std::vector<std::string> present;  // drawings that must be among those made
    std::vector<std::string> absent;   // operations that must not be made
};

// What the Simple look fixes by coordinates and colours.
TEST(GNSimpleAppearanceTest, PaintsControlsAtTheirFixedPlaces)
{
    // Being the first local, the pool is destroyed last, after the case table and the other locals
    // that were built under it.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The look's own colours as the context receives them, built under the
    // pool: the colour objects go with it.
    const uint32_t kBlack = recordedColor(0, 0, 0);
    const uint32_t kWhite = recordedColor(1, 1, 1);
    const uint32_t kDarkGray = recordedColor(0.6f, 0.625f, 0.65f);
    const uint32_t kLightGray = recordedColor(0.825f, 0.85f, 0.8f);
    const uint32_t kLightWhite = recordedColor(0.9125f, 0.925f, 0.9f);
    const uint32_t kLightDark = recordedColor(0.7125f, 0.7375f, 0.725f);
    // "#" and eight hex digits with the closing zero take 10 characters, so 16 is enough for each
    // colour.
    char lightWhite[16], lightGray[16], darkGray[16], black[16], white[16], lightDark[16];
    snprintf(lightWhite, sizeof lightWhite, "#%08X", kLightWhite);
    snprintf(lightGray, sizeof lightGray, "#%08X", kLightGray);
    snprintf(darkGray, sizeof darkGray, "#%08X", kDarkGray);
    snprintf(black, sizeof black, "#%08X", kBlack);
    snprintf(white, sizeof white, "#%08X", kWhite);
    snprintf(lightDark, sizeof lightDark, "#%08X", kLightDark);
    // Writes an expected line in the format of describe(). The width is 1 unless given and is left
    // out for fills, even when one is passed: at("strokeRect", "0,0,18,18", black) ends in " w1",
    // a fillRect ends with its colour.
    auto at = [](const char* operation, const char* values, const char* color, const char* width = "1") {
        std::string text = std::string(operation) + "(" + values + ") " + color;
        return isStroke(operation) ? text + " w" + width : text;
    };
    // The coordinates can be worked out from the frames. A scroller at x 10, 100 wide, ends at
    // 110: its 16-wide buttons sit at 94 and 78, which leaves 68 for the track. In a 138 x 18
    // scroller the track's inside is 100 long and starts at 1, so a knob of proportion 0.5 at
    // value 1 starts at 1 + 50 = 51. A progress bar loses one pixel at either end: 98 x 0.5 = 49.
    // The level meter fills upwards: 1 + 100 - 50 = 51 for the level and 1 + 100 - 75 = 26 for the
    // peak.
    const std::vector<PaintCase> cases = {
        // A 100 x 16 scroller: its buttons together at the right end, the
        // track before them.
        { "horizontal scroller",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 35, rect(10, 20, 100, 16), 0, 0, true, 0, false); },
            { at("fillRect", "78,20,16,16", lightWhite), at("fillRect", "94,20,16,16", lightWhite),
                at("strokeRect", "78,20,16,16", black), at("strokeRect", "94,20,16,16", black),
                // the horizontal and vertical scroller types have the plain background
                at("fillRect", "10,20,68,16", lightGray) },
            {} },
        // The first arrow pressed (3): its button sunken and dark.
        { "scroller with the first arrow pressed",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 9, rect(0, 0, 100, 16), 0, 0, true, 3, false); },
            { at("fillRect", "68,0,16,16", darkGray), at("fillRect", "84,0,16,16", lightWhite),
                // sunken: black along the top and the left
                at("drawLine", "68,0,83,0", black) },
            {} },
        { "vertical scroller",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 36, rect(0, 0, 16, 100), 0, 0, true, 0, false); },
            { at("fillRect", "0,68,16,16", lightWhite), at("fillRect", "0,84,16,16", lightWhite),
                at("fillRect", "0,0,16,68", lightGray) },
            {} },
        // A knob of proportion 0.05 on a 100 x 16 content is 16 long, not 5.
        { "short scroller knob",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 35, rect(0, 0, 138, 18), 0, 0.05f, true, 0, false); },
            { at("fillRect", "1,1,16,16", lightGray), at("strokeRect", "0,0,18,18", black) },
            {} },
        { "scroller knob at the end",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 9, rect(0, 0, 138, 18), 1, 0.5f, true, 0, false); },
            { at("fillRect", "51,1,50,16", lightWhite) },
            {} },
        // 0.01 of a 100-wide bar is 0.98 pixels: no value part.
        { "progress bar at 0.01",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 8, rect(0, 0, 100, 10), 0.01f, 0, true, 0, false); },
            {}, { "fillRect", "drawLine" } },
        { "progress bar at 0.5",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 8, rect(0, 0, 100, 10), 0.5f, 0, true, 0, false); },
            { at("fillRect", "1,1,49,8", lightDark) },
            {} },
        // A disabled checked switch: a dark grey check in a light grey box.
        { "disabled switch, checked",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 2, rect(0, 0, 60, 16), 0, 1, false, 0, false); },
            { at("fillRect", "2,2,12,12", lightGray), at("strokePath", "5,6,8,9,15,2", darkGray, "2") },
            {} },
        { "enabled switch, mixed",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 2, rect(0, 0, 60, 16), 0, -1, true, 0, false); },
            { at("fillRect", "2,2,12,12", lightWhite), at("fillRect", "4,7,8,2", black, "2") },
            { "strokePath" } },
        { "radio button, on",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 3, rect(0, 0, 60, 16), 0, 1, true, 0, false); },
            { at("fillCircle", "7,9,5", darkGray), at("fillCircle", "9,7,5", darkGray), at("fillCircle", "7,7,5", black),
                at("fillCircle", "9,9,5", white), at("fillCircle", "8,8,5", lightWhite), at("fillCircle", "8,8,3", black) },
            {} },
        // The focus ring goes around the button, two wide, in the shadow colour.
        { "focused push button",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 1, rect(10, 10, 80, 20), 0, 0, true, 0, true); },
            { at("strokeRect", "8,8,84,24", darkGray, "2"), at("fillRect", "10,10,80,20", lightWhite),
                at("drawLine", "89,10,89,29", black) },
            {} },
        { "pressed push button",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 1, rect(0, 0, 80, 20), 0, 0, true, 1, false); },
            { at("drawLine", "0,0,79,0", black), at("drawLine", "79,0,79,19", darkGray),
                at("drawLine", "78,1,78,18", white) },
            { "strokeRect" } },
        { "combo box and its button",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 24, rect(0, 0, 120, 20), 0, 0, true, 0, false); },
            { at("fillRect", "0,0,120,20", white), at("fillRect", "101,1,18,18", lightWhite) },
            {} },
        { "default push button draws nothing of its own",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 45, rect(0, 0, 80, 20), 0, 0, true, 0, false); },
            {}, { "fillRect", "drawLine", "strokeRect" } },
        // "-" items keep their highlight and check mark but show no text.
        { "separator item highlighted and checked",
            [](GNAppearance* a, GNGraphicsContext* c) {
                // The two flags that are true here and false for "Open" below bring the highlight
                // and the check mark. The check is the same figure as in the switch, three pixels
                // lower: it starts at 5,9 instead of 5,6.
                a->drawMenuItem(c, rect(0, 0, 100, 18), str("-"), nullptr, 255, false, true, true, true, true, 3);
            },
            { at("fillRect", "1,1,98,17", darkGray), at("strokePath", "5,9,8,12,15,5", black, "2") },
            { "drawString" } },
        { "a menu item's text",
            [](GNAppearance* a, GNGraphicsContext* c) {
                // The text starts at 18, clear of the check mark that ends at 15, and stops 4
                // short of the right edge: 100 - 18 - 4 = 78. A 14-high line in the 18-high row
                // starts at (18 - 14) / 2 = 2.
                a->drawMenuItem(c, rect(0, 0, 100, 18), str("Open"), nullptr, 255, false, true, false, false, true, 3);
            },
            { "drawString(18,2,78,14) " + std::string(black) + " \"Open\"" },
            { "strokePath" } },
        // Labels are centred vertically whatever the alignment asks.
        { "label asking for the top",
            [](GNAppearance* a, GNGraphicsContext* c) {
                // The recorded rectangle is the label's whole 80 x 30 frame, not a 14-high line as
                // for the push button.
                a->drawControlTitle(c, 7, rect(0, 0, 80, 30), str("Label"), nullptr, 0x10 | 0x02, false, false, false);
            },
            { "drawString(0,0,80,30) " + std::string(black) + " \"Label\"" },
            {} },
        // A push button's title line: the content rectangle, 14 high, centred;
        // pressed, one pixel right and down.
        { "push button title",
            [](GNAppearance* a, GNGraphicsContext* c) {
                // The content rectangle of this button is 4,2,72,16, as the geometry test has it,
                // so the 14-high line starts at 2 + (16 - 14) / 2 = 3.
                a->drawControlTitle(c, 1, rect(0, 0, 80, 20), str("OK"), nullptr, 255, true, false, false);
            },
            { "drawString(4,3,72,14) " + std::string(black) + " \"OK\"" },
            {} },
        { "pressed push button title",
            [](GNAppearance* a, GNGraphicsContext* c) {
                // The size stays 72 x 14 while the origin goes from 4,3 to 5,4. The first flag is
                // false here as well, and the expected colour is dark grey instead of black.
                a->drawControlTitle(c, 1, rect(0, 0, 80, 20), str("OK"), nullptr, 255, false, true, false);
            },
            { "drawString(5,4,72,14) " + std::string(darkGray) + " \"OK\"" },
            {} },
        { "level meter with its peak",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlKnob(c, 39, rect(0, 0, 12, 102), 0.5f, 0.75f, true, 0, false); },
            { at("fillRect", "1,51,10,50", white), at("fillRect", "1,26,10,2", black) },
            {} },
        { "overloaded slider",
            [](GNAppearance* a, GNGraphicsContext* c) { a->drawControlBezel(c, 14, rect(0, 0, 100, 10), 0, 1, true, 0, false); },
            { at("fillRect", "0,0,100,10", lightDark), "fillRect(75,0,25,10) #FFCC1933" },
            {} },
        { "raised border", [](GNAppearance* a, GNGraphicsContext* c) { a->drawBorder(c, 4, rect(0, 0, 10, 6)); },
            { at("drawLine", "9,0,9,5", black), at("drawLine", "0,5,9,5", black), at("drawLine", "0,0,9,0", darkGray),
                at("drawLine", "1,1,8,1", white), at("drawLine", "1,1,1,4", white) },
            {} },
        { "no border for other types", [](GNAppearance* a, GNGraphicsContext* c) { a->drawBorder(c, 7, rect(0, 0, 10, 6)); },
            {}, { "drawLine", "strokeRect" } },
    };
    GNAppearance* look = GNAppearance::create();
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new recorder, since absent would otherwise find the drawings of earlier
        // cases; the look itself is shared by all of them.
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        c.paint(look, context);
        std::vector<std::string> made = describeAll(context->drawings);
        for (const std::string& expected : c.present) {
            bool found = false;
            // The comparison is for the whole line, so a wrong colour or line width counts as
            // missing just like a wrong place. The failure message prints everything that was
            // made, to show the nearest candidate.
            for (const std::string& drawing : made)
                found = found || drawing == expected;
            EXPECT_TRUE(found) << "missing " << expected << "\namong:\n"
                               << testing::PrintToString(made);
        }
        // Only the operation's name counts here, whatever its values. Cases with an empty present
        // list rest on this check alone.
        for (const std::string& operation : c.absent)
            EXPECT_TRUE(context->drawingsOf(operation).empty()) << operation;
    }
}

// The question is a function so that calls with different arguments fit one table; the title line
// case ignores the look it is given because getTitleLineRect is static.
struct GeometryCase {
    const char* name;
    std::function<GNRect(GNAppearance*)> ask;
    GNRect expected;
};

TEST(GNSimpleAppearanceTest, GeometryOfPartsAndContents)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Knobs move in the room they leave free. In the vertical scroller the inside is 100 long and
    // proportion 0.25 makes the knob 25, so value 0.5 puts it at 1 + 75 x 0.5 = 38.5. The slider's
    // knob is 10 in an inside of 100: 1 + 90 x 0.5 = 46. A title above takes 16: the top goes from
    // 40 to 24 and the height from 30 to 46. The focus ring rectangle grows by 3 on each side, 5
    // to 2 and 10 to 16, which leaves room for the two-wide line that the paint test expects two
    // pixels outside the button.
    const std::vector<GeometryCase> cases = {
        { "scroller left button", [](GNAppearance* a) { return a->getPartRect(10, rect(10, 0, 100, 16), 0, 0); }, rect(78, 0, 16, 16) },
        { "scroller up button", [](GNAppearance* a) { return a->getPartRect(12, rect(0, 10, 16, 100), 0, 0); }, rect(0, 78, 16, 16) },
        { "scroller content", [](GNAppearance* a) { return a->getContentRect(35, rect(0, 0, 138, 18)); }, rect(1, 1, 100, 16) },
        { "vertical scroller knob", [](GNAppearance* a) { return a->getPartRect(36, rect(0, 0, 18, 138), 0.5f, 0.25f); },
            rect(1, 38.5f, 16, 25) },
        { "slider knob", [](GNAppearance* a) { return a->getPartRect(14, rect(0, 0, 102, 12), 0.5f, 0); }, rect(46, 1, 10, 10) },
        { "push button content", [](GNAppearance* a) { return a->getContentRect(1, rect(0, 0, 80, 20)); }, rect(4, 2, 72, 16) },
        { "pop-up content", [](GNAppearance* a) { return a->getContentRect(4, rect(0, 0, 80, 20)); }, rect(4, 2, 52, 16) },
        { "switch content", [](GNAppearance* a) { return a->getContentRect(2, rect(0, 0, 80, 20)); }, rect(20, 0, 60, 20) },
        { "combo box content", [](GNAppearance* a) { return a->getContentRect(24, rect(0, 0, 120, 20)); }, rect(4, 2, 96, 16) },
        { "others unchanged", [](GNAppearance* a) { return a->getContentRect(41, rect(3, 4, 5, 6)); }, rect(3, 4, 5, 6) },
        { "title line at the bottom",
            [](GNAppearance*) { return GNAppearance::getTitleLineRect(rect(0, 0, 50, 30), GNFont::getFontWithName(str("Arial"), 0, 12), 0x20); },
            rect(0, 16, 50, 14) },
        { "room for a title above", [](GNAppearance* a) { return a->getTitleRect(0, rect(0, 40, 50, 30), str("Box")); }, rect(0, 24, 50, 46) },
        { "no title, no room", [](GNAppearance* a) { return a->getTitleRect(0, rect(0, 40, 50, 30), str("")); }, rect(0, 40, 50, 30) },
        { "badge", [](GNAppearance* a) { return a->getBadgeRect(nullptr, 17, rect(0, 10, 100, 20)); }, rect(90, 5, 13, 13) },
        { "focus ring", [](GNAppearance* a) { return a->getFocusRingRectForBounds(1, rect(5, 5, 10, 10)); }, rect(2, 2, 16, 16) },
        { "interior of a push button", [](GNAppearance* a) { return a->getInteriorRect(1, rect(0, 0, 10, 10)); }, rect(1, 1, 8, 8) },
    };
    GNAppearance* look = GNAppearance::create();
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNRect answer = c.ask(look);
        // The answer is spelled out as "x,y widthxheight", so a failure shows the rectangle that
        // came back beside the case's name.
        EXPECT_TRUE(GNEqualRects(answer, c.expected)) << answer.origin.x << "," << answer.origin.y << " "
                                                      << answer.size.width << "x" << answer.size.height;
    }
    // A separator item in a 12-high font is a third of 16 high.
    EXPECT_EQ(look->getMenuItemSize(str("-"), GNFont::getFontWithName(str("Arial"), 0, 12), false).height, 5);
    // The answer depends on the control type alone: 23 gives 0, while 1, the push button in the
    // tables above, gives 2.
    EXPECT_EQ(look->getTitleAlignment(23), 0);
    EXPECT_EQ(look->getTitleAlignment(1), 2);
}

TEST(GNSimpleAppearanceTest, ScrollerPartsGiveTheSkinsTheirOutline)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAppearance* look = GNAppearance::create();
    // Just 13 and 14 add an outline to the path; for 12 and 15 the bounds must have no width.
    for (int32_t part : { 12, 13, 14, 15 }) {
        SCOPED_TRACE(part);
        // A new path for each part keeps the outline of one from widening the bounds of the next.
        GNDrawPath* path = GNDrawPath::create();
        look->drawScrollerArrow(path, part, rect(2, 3, 10, 20));
        GNRect bounds = path->getBounds();
        // The outline runs through the last pixel inside the rectangle, not along its far edge:
        // from 2 to 2 + 10 - 1 = 11 is 9 wide, and 20 high becomes 19. The bevel lines in the
        // paint test end one short in the same way.
        if (part == 13 || part == 14)
            EXPECT_TRUE(GNEqualRects(bounds, rect(2, 3, 9, 19)));
        else
            EXPECT_EQ(bounds.size.width, 0);
    }
}

// Every control type of the look, bezel, knob and title, in a grid: the
// golden picture was looked at by eye.
using GNSimpleAppearanceDrawingTest = DrawingTest;

TEST_F(GNSimpleAppearanceDrawingTest, GalleryOfEveryControlType)
{
    // The gallery gives its own size, so the context grows with it when control types are added;
    // the golden picture then has to be made anew.
    ControlGallery::draw(contextOn(ControlGallery::width(), ControlGallery::height()), GNAppearance::create());
    // An empty string means the pictures agree; any other answer is shown by the failed
    // comparison. The golden picture is looked up from this source file's path.
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "simple-gallery"), "");
}

} // namespace
