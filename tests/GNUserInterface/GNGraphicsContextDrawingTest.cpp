/*
 * Checks drawing by reading pixels back. A test asks the fixture for a context of a given size,
 * draws through it, then calls finishDrawing and examines the surface it returns; the window test
 * instead draws between lockFocus and unlockFocus and captures the window to a PNG. Small shapes
 * are compared as character art, larger pictures by chosen pixels and a golden image, and text
 * also by comparing two renderings of the same content. Drawing has to be complete before
 * finishDrawing, and a picture needed for a later comparison is copied first.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using GNGraphicsContextDrawingTest = DrawingTest;

// Derived from this source file's path and passed to each golden comparison with the picture's
// short name.
const std::string kData = testDataFolder(__FILE__);

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

struct GeometryCase {
    const char* name;
    std::function<void(GNGraphicsContext*)> draw;
    // One string for each pixel row from the top, with '#' for black and '.' for white; the whole
    // grid has to match.
    std::vector<std::string> expected;
};

// Black on an 8 x 8 white surface; the default line width draws one pixel.
const std::vector<GeometryCase> kGeometryCases = {
    { "a filled rectangle covers the pixels it names", [](GNGraphicsContext* c) { c->fillRect(1, 1, 3, 2); },
        { "........", ".###....", ".###....", "........", "........", "........", "........", "........" } },
    { "an outline keeps inside the rectangle", [](GNGraphicsContext* c) { c->strokeRect(1, 1, 6, 6); },
        { "........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........" } },
    { "an outline of the bounds is the border", [](GNGraphicsContext* c) { c->strokeRect(0, 0, 8, 8); },
        { "########", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "########" } },
    { "a line covers both end pixels", [](GNGraphicsContext* c) { c->drawLine(1, 3, 6, 3); },
        { "........", "........", "........", ".######.", "........", "........", "........", "........" } },
    { "a vertical line", [](GNGraphicsContext* c) { c->drawLine(2, 0, 2, 7); },
        { "..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "..#....." } },
    { "a translation moves the drawing",
        [](GNGraphicsContext* c) {
            // The square at the origin lands on columns 2 and 3 of rows 1 and 2.
            c->translateBy(2, 1);
            c->fillRect(0, 0, 2, 2);
        },
        { "........", "..##....", "..##....", "........", "........", "........", "........", "........" } },
    { "a clip rectangle in user space",
        [](GNGraphicsContext* c) {
            c->translateBy(1, 1);
            // The clip is subject to the translation in force when it is added: user (1, 1)
            // becomes pixel (2, 2), so columns and rows 2 to 4 stay open. The oversized fill then
            // shows all four edges of the clip.
            c->addClipRect(rect(1, 1, 3, 3));
            c->fillRect(-10, -10, 100, 100);
        },
        { "........", "........", "..###...", "..###...", "..###...", "........", "........", "........" } },
    { "restoring the state brings back the clip",
        [](GNGraphicsContext* c) {
            c->saveGraphicsState();
            // If this clip outlived the restore, the fill would stop after two pixels instead of
            // covering all eight in row 0.
            c->addClipRect(rect(0, 0, 2, 2));
            c->restoreGraphicsState();
            c->fillRect(0, 0, 8, 1);
        },
        { "########", "........", "........", "........", "........", "........", "........", "........" } },
    { "restoring the state drops a clip to a path and brings back the rectangle",
        [](GNGraphicsContext* c) {
            c->addClipRect(rect(0, 0, 8, 2));
            c->saveGraphicsState();
            GNDrawPath* dot = GNDrawPath::create();
            // Equal angles make a whole circle, here of radius 1 in the top left corner. Were it
            // still in force after the restore, the fill could not reach the full width of rows 0
            // and 1.
            dot->appendArc(1, 1, 1, 0, 0, false);
            c->clipToPath(dot);
            c->restoreGraphicsState();
            c->fillRect(0, 0, 8, 8);
        },
        { "########", "########", "........", "........", "........", "........", "........", "........" } },
    { "erasing changes nothing",
        [](GNGraphicsContext* c) {
            c->fillRect(0, 0, 8, 2);
            c->eraseRect(0, 0, 8, 8);
        },
        { "########", "########", "........", "........", "........", "........", "........", "........" } },
    { "pending points are filled and stroked alike",
        [](GNGraphicsContext* c) {
            c->moveTo(1, 1);
            c->lineTo(6, 1);
            c->lineTo(6, 6);
            // Stroking leaves the points pending, so the fill below can use them again. The fill
            // closes the open side from (6, 6) to (1, 1) itself, and with antialiasing off the
            // slanted edge gives only whole pixels.
            c->strokePath();
            c->setAntialiasing(false);
            c->fillPath();
        },
        { "........", ".######.", "..#####.", "...####.", "....###.", ".....##.", "......#.", "........" } },
    { "a later move drops the pending points",
        [](GNGraphicsContext* c) {
            c->moveTo(1, 1);
            c->lineTo(6, 1);
            // Row 1 stays white in the expected grid because this move discards the line to (6, 1)
            // before anything is stroked.
            c->moveTo(1, 5);
            c->lineTo(6, 5);
            c->strokePath();
        },
        { "........", "........", "........", "........", "........", ".######.", "........", "........" } },
    { "without antialiasing a circle is crisp",
        [](GNGraphicsContext* c) {
            c->setAntialiasing(false);
            // A radius of 2.5 about pixel 3 gives a width of five pixels, columns 1 to 5.
            c->fillCircle(3, 3, 2.5f);
        },
        { "........", "..###...", ".#####..", ".#####..", ".#####..", "..###...", "........", "........" } },
};

TEST_F(GNGraphicsContextDrawingTest, GeometryFollowsThePixelGrid)
{
    for (const GeometryCase& c : kGeometryCases) {
        SCOPED_TRACE(c.name);
        // A new context for each case keeps clips, translations and the antialiasing setting from
        // leaking into the next one.
        GNGraphicsContext* context = contextOn(8, 8);
        c.draw(context);
        EXPECT_EQ(art(), c.expected);
    }
}

// Angles go in as radians and are expected back as a start and a signed sweep in degrees, negative
// for clockwise. Start plus sweep has to reach the end angle, so a whole turn is added where
// needed: clockwise from 0 to pi/2 starts at 360 and sweeps -270, ending at 90.
struct ArcCase {
    float start;
    float end;
    bool clockwise;
    float startDegrees;
    float sweepDegrees;
};

const ArcCase kArcCases[] = {
    { 0, static_cast<float>(M_PI / 2), false, 0, 90 },
    { 0, static_cast<float>(M_PI / 2), true, 360, -270 },
    { 1, 1, false, 57.29578f, 360 },             // equal angles: a whole circle
    { 1, 1, true, 57.29578f, -360 },
    { static_cast<float>(M_PI), 0, false, 180, 180 },   // the end wraps forward
    { static_cast<float>(M_PI / 2), 0, true, 90, -90 },
    { static_cast<float>(M_PI / 2), static_cast<float>(M_PI), true, 450, -270 },  // the start wraps
    { static_cast<float>(-M_PI / 2), static_cast<float>(M_PI / 2), false, -90, 180 },
};

TEST_F(GNGraphicsContextDrawingTest, ArcsSweepAsTheTableSays)
{
    // Eight arcs in a row of 24-pixel cells, each with a radius of 8.
    GNGraphicsContext* context = contextOn(8 * 24, 24);
    // Serves as both the trace label and the horizontal position: cell 1 has its centre at x = 36.
    int cell = 0;
    for (const ArcCase& c : kArcCases) {
        SCOPED_TRACE(cell);
        GNArcAngles angles = GNGetArcAngles(c.start, c.end, c.clockwise);
        EXPECT_NEAR(angles.startDegrees, c.startDegrees, 1e-3);
        EXPECT_NEAR(angles.sweepDegrees, c.sweepDegrees, 1e-3);
        float cx = cell * 24 + 12.0f;
        context->moveTo(cx, 12);  // a lone start point is dropped by the arc
        context->appendArc(cx, 12, 8, c.start, c.end, c.clockwise);
        context->strokePath();
        ++cell;
    }
    PlatformSurface& surface = finishDrawing();
    // The quarter from 0 to pi/2 runs through the lower right (y grows
    // downward); clockwise it takes the other three quarters.
    // Whether ink lies within a pixel of the circle's point at the angle.
    auto dark = [&](int cellIndex, double degrees) {
        double a = degrees * M_PI / 180;
        // Cell 0 at 45 degrees gives 12 + 8 * 0.707 = 17.66 on both axes, which rounds to pixel
        // (18, 18), to the lower right of the centre.
        auto x = static_cast<int32_t>(std::lround(cellIndex * 24 + 12 + 8 * std::cos(a)));
        auto y = static_cast<int32_t>(std::lround(12 + 8 * std::sin(a)));
        // The neighbours are included because rounding and antialiasing can put the darkest ink
        // one pixel away from the computed point.
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                // The low byte is blue. The drawing is black on white, so one channel is enough to
                // tell ink from background.
                if ((surface.getPixel(x + dx, y + dy) & 0xFF) < 128)
                    return true;
            }
        }
        return false;
    };
    // Cells 0 and 1 share their end points and differ only in direction, so each angle inked in
    // one must be blank in the other.
    EXPECT_TRUE(dark(0, 45));
    EXPECT_FALSE(dark(0, 225));
    EXPECT_FALSE(dark(1, 45));
    EXPECT_TRUE(dark(1, 225));
    EXPECT_TRUE(dark(2, 200));
    EXPECT_TRUE(dark(4, 270));
    EXPECT_FALSE(dark(4, 90));
    // No line from the dropped start point at the centre.
    EXPECT_EQ(surface.getPixel(12 + 3, 12), 0xFFFFFFFFu);
    EXPECT_EQ(compareWithGolden(surface, kData, "arcs"), "");
}

TEST_F(GNGraphicsContextDrawingTest, PathsFillWithTheEvenOddRule)
{
    GNGraphicsContext* context = contextOn(64, 32);
    // Two nested squares: the inner one is a hole.
    GNDrawPath* squares = GNDrawPath::create();
    // Both squares run in the same direction. A nonzero winding rule would therefore fill the
    // inner one too; only the even-odd rule leaves a hole.
    squares->moveTo(2, 2);
    squares->lineTo(29, 2);
    squares->lineTo(29, 29);
    squares->lineTo(2, 29);
    squares->lineTo(2, 2);
    // This line joins the outer square to the inner one without a new move. Closing the path from
    // (10, 10) to (2, 2) retraces it, so the bridge encloses no area.
    squares->lineTo(10, 10);
    squares->lineTo(21, 10);
    squares->lineTo(21, 21);
    squares->lineTo(10, 21);
    squares->lineTo(10, 10);
    context->setColor(GNColor::getColorWithRGB(0, 0, 0.5f));
    context->fillDrawPath(squares);
    // A five-pointed star drawn in one stroke: its centre is a hole.
    context->moveTo(48, 2);
    // Each step turns 144 degrees around (48, 16), skipping one point of the star. Five steps make
    // two full turns and end at the top again, so the centre is enclosed twice and counts as
    // outside.
    for (int i = 1; i <= 5; ++i) {
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        context->lineTo(static_cast<float>(48 + 14 * std::cos(a)), static_cast<float>(16 + 14 * std::sin(a)));
    }
    context->setColor(GNColor::getColorWithRGB(0.8f, 0, 0));
    context->fillPath();
    PlatformSurface& surface = finishDrawing();
    EXPECT_EQ(surface.getPixel(15, 15), 0xFFFFFFFFu);  // the hole
    // A component of 0.5 is 127.5 of 255 and is expected as 7F, so the fraction is dropped.
    EXPECT_EQ(surface.getPixel(5, 15), 0xFF00007Fu);   // the ring
    EXPECT_EQ(surface.getPixel(48, 17), 0xFFFFFFFFu);  // the star's centre
    EXPECT_EQ(surface.getPixel(48, 6), 0xFFCC0000u);   // its upper point
    EXPECT_EQ(compareWithGolden(surface, kData, "paths"), "");
}

TEST_F(GNGraphicsContextDrawingTest, DrawPathsClipAndStroke)
{
    GNGraphicsContext* context = contextOn(32, 32);
    GNDrawPath* circle = GNDrawPath::create();
    circle->appendArc(16, 16, 12, 0, 0, false);
    // Saved before any clip is set, so that the restore below removes both clips and the stroke is
    // not cut to the top four rows.
    context->saveGraphicsState();
    context->clipToPath(circle);
    context->setColor(GNColor::getColorWithRGB(0, 0.5f, 0));
    context->fillRect(0, 0, 32, 32);
    // The next clip rectangle replaces the path clip.
    context->addClipRect(rect(0, 0, 32, 4));
    context->fillRect(0, 0, 32, 32);
    context->restoreGraphicsState();
    context->setLineWidth(2);
    circle->stroke();
    PlatformSurface& surface = finishDrawing();
    EXPECT_EQ(surface.getPixel(16, 16), 0xFF007F00u);
    // This pixel lies about 21 from the circle's centre, well beyond its radius of 12. It can be
    // green only if the rectangle replaced the path clip instead of being intersected with it.
    EXPECT_EQ(surface.getPixel(1, 1), 0xFF007F00u);   // inside the replacing rectangle
    EXPECT_EQ(surface.getPixel(1, 8), 0xFFFFFFFFu);   // outside both
    EXPECT_EQ(compareWithGolden(surface, kData, "clip-path"), "");
}

TEST_F(GNGraphicsContextDrawingTest, TextSitsOnItsBaselineAndStaysInItsRectangle)
{
    GNGraphicsContext* context = contextOn(160, 60);
    GNFont* font = GNFont::getFontWithName(str("GN Test Sans"), 0, 14);
    ASSERT_NE(font, nullptr);
    context->setFont(font);
    // Without a font, or without text, nothing is drawn.
    context->drawStringAtPoint(str(""), 4, 16);
    context->drawStringAtPoint(nullptr, 4, 16);
    // The y coordinate is the baseline, not the top of the text, so the glyphs stand on row 16.
    context->drawStringAtPoint(str("Baseline"), 4, 16);
    context->setColor(GNColor::getColorWithRGB(0.6f, 0, 0));
    // Too narrow for the text at this size. Centred, it overflows on both sides, which lets the
    // test see the clip at the left and at the right.
    GNRect box = rect(10, 24, 60, 14);
    context->drawStringInRect(str("Clipped to the box"), box, GNTextAlignmentCenter | GNTextAlignmentBottom);
    context->setColor(GNColor::getColorWithRGB(0, 0, 0.6f));
    // Moves the origin to (80, 40), so the last text stays to the right of and below the areas
    // scanned for the other two.
    context->translateBy(80, 40);
    context->drawStringInRect(str("Right"), rect(0, 0, 76, 18), GNTextAlignmentRight);
    PlatformSurface& surface = finishDrawing();

    // The baseline: ink above row 16, none far below it (no descenders).
    int inkAbove = 0;
    int inkBelow = 0;
    for (int32_t x = 0; x < 80; ++x) {
        for (int32_t y = 2; y < 16; ++y)
            inkAbove += surface.getPixel(x, y) != 0xFFFFFFFFu;
        // Rows 16 and 17 are skipped to allow for soft edges at the baseline, and the scan ends
        // before the box begins at row 24.
        for (int32_t y = 18; y < 22; ++y)
            inkBelow += surface.getPixel(x, y) != 0xFFFFFFFFu;
    }
    EXPECT_GT(inkAbove, 40);
    EXPECT_EQ(inkBelow, 0);
    // The clipped text leaves nothing outside its box, and touches both sides.
    bool left = false;
    bool right = false;
    // The scan covers a margin around the box but keeps clear of the baseline text above and of
    // the translated text, which starts at x = 80.
    for (int32_t y = 20; y < 40; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            bool ink = surface.getPixel(x, y) != 0xFFFFFFFFu;
            bool inside = GNPointInRect(GNPoint { static_cast<float>(x), static_cast<float>(y) }, box);
            if (ink && !inside)
                ADD_FAILURE() << "ink outside the box at " << x << ", " << y;
            // Columns 10 and 69 are the first and last of the box, since 10 + 60 - 1 = 69.
            left = left || (ink && x == 10);
            right = right || (ink && x == 69);
        }
    }
    EXPECT_TRUE(left && right);
    EXPECT_EQ(compareWithGolden(surface, kData, "text"), "");
}

TEST_F(GNGraphicsContextDrawingTest, EachTextIsDrawnInTheFontSetForItWhateverCameBefore)
{
    GNFont* small = GNFont::getFontWithName(str("GN Test Sans"), 0, 10);
    GNFont* large = GNFont::getFontWithName(str("GN Test Sans"), 0, 20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // The text "Aa" at (4, 30) in the large font, drawn alone.
    auto drawLarge = [&](GNGraphicsContext* context) {
        context->setFont(large);
        context->drawStringAtPoint(str("Aa"), 4, 30);
    };
    drawLarge(contextOn(120, 40));
    std::shared_ptr<PlatformSurface> alone = PlatformSurface::create(120, 40, false);
    // A copy is kept as the reference because each case below draws on a context of its own.
    alone->copyFrom(finishDrawing(), { 0, 0, 120, 40 });

    struct Case {
        const char* what;
        std::function<void(GNGraphicsContext*)> before;  // drawn to the right, x from 60
    };
    const Case kCases[] = {
        { "after a text in another font", [&](GNGraphicsContext* c) {
             c->setFont(small);
             c->drawStringAtPoint(str("Bb"), 60, 30);
         } },
        // The rectangle form clips through a saved canvas state, whose
        // restore takes back the font it set with it.
        { "after a text in the same font in a rectangle, the one before in another", [&](GNGraphicsContext* c) {
             c->setFont(small);
             c->drawStringAtPoint(str("Bb"), 60, 12);
             // The large font is then already the context's font when drawLarge sets it again. If
             // that repeated call were skipped as no change, the text could come out in the font
             // the restore brought back.
             c->setFont(large);
             c->drawStringInRect(str("Cc"), rect(60, 16, 50, 22), 0);
         } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNGraphicsContext* context = contextOn(120, 40);
        c.before(context);
        drawLarge(context);
        PlatformSurface& surface = finishDrawing();
        int32_t differing = 0;
        // Stopping at column 56 leaves a gap of four pixels before the earlier text at x = 60, so
        // its soft edges are not counted as differences.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 56; ++x)
                differing += surface.getPixel(x, y) != alone->getPixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(GNGraphicsContextDrawingTest, LineBreaksStartLinesOneLineSpacingApart)
{
    GNFont* font = GNFont::getFontWithName(str("GN Test Sans"), 0, 12);
    ASSERT_NE(font, nullptr);
    const float spacing = static_cast<float>(font->getPlatformFont()->getLineSpacing());
    struct Case {
        const char* what;
        const char* text;
        std::vector<const char*> lines;  // each drawn alone, one spacing below the last
    };
    const Case kCases[] = {
        { "one line", "Ab", { "Ab" } },
        { "a line feed", "Ab\nCd", { "Ab", "Cd" } },
        { "a carriage return and line feed break once", "Ab\r\nCd", { "Ab", "Cd" } },
        { "an empty line keeps its place", "Ab\n\nCd", { "Ab", "", "Cd" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNGraphicsContext* context = contextOn(60, 60);
        context->setFont(font);
        context->drawStringAtPoint(str(c.text), 4, 14);
        // The text drawn in one call is copied before the same lines are drawn separately on the
        // next context.
        std::shared_ptr<PlatformSurface> whole = PlatformSurface::create(60, 60, false);
        whole->copyFrom(finishDrawing(), { 0, 0, 60, 60 });
        context = contextOn(60, 60);
        context->setFont(font);
        float y = 14;
        for (const char* line : c.lines) {
            context->drawStringAtPoint(str(line), 4, y);
            // Advances for an empty line too, although it draws nothing: in "Ab", "", "Cd" the
            // last baseline is 14 plus two spacings.
            y += spacing;
        }
        PlatformSurface& apart = finishDrawing();
        int32_t differing = 0;
        int32_t ink = 0;
        for (int32_t py = 0; py < 60; ++py) {
            for (int32_t px = 0; px < 60; ++px) {
                differing += whole->getPixel(px, py) != apart.getPixel(px, py) ? 1 : 0;
                ink += whole->getPixel(px, py) != 0xFFFFFFFFu ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        // Two blank pictures would also agree, so some ink is required for the comparison to mean
        // anything.
        EXPECT_GT(ink, 20);
    }
}

TEST_F(GNGraphicsContextDrawingTest, WindowContextsDrawIntoTheBackingStore)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformWindowHandle window = display->createWindow(40, 30, 48, 32, "drawing");
    auto* record = new GNGraphicsContextPrivate;
    record->window = window;
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    // The drawing is enclosed by lockFocus and unlockFocus, and the saved state is restored before
    // the focus is given up.
    context->lockFocus();
    context->saveGraphicsState();
    // Starts from the window's own origin, so the translation that follows puts user (0, 0) at
    // window pixel (8, 4).
    context->resetTransform();
    context->translateBy(8, 4);
    context->addClipRect(rect(0, 0, 32, 24));
    context->setColor(GNColor::getColorWithRGB(0.2f, 0.4f, 0.8f));
    // Overshoots the clip on every side; only window columns 8 to 39 and rows 4 to 27 may change.
    context->fillRect(-4, -4, 48, 48);
    // A null colour draws in black, as the border pixels below expect.
    context->setColor(nullptr);
    context->strokeRect(0, 0, 32, 24);
    context->restoreGraphicsState();
    context->unlockFocus();

    std::string captured = "window-capture.png";
    ASSERT_TRUE(display->captureWindow(window, captured.c_str()));
    std::shared_ptr<PlatformSurface> picture = PlatformSurface::createFromPNG(captured.c_str());
    ASSERT_TRUE(picture);
    // The two black pixels are opposite corners of the border: 8 + 32 - 1 = 39 and 4 + 24 - 1 =
    // 27. The white ones lie just outside it, and (9, 5) is the first pixel of the fill inside.
    EXPECT_EQ(picture->getPixel(8, 4), 0xFF000000u);
    EXPECT_EQ(picture->getPixel(39, 27), 0xFF000000u);
    EXPECT_EQ(picture->getPixel(9, 5), 0xFF3366CCu);
    EXPECT_EQ(picture->getPixel(7, 4), 0xFFFFFFFFu);
    EXPECT_EQ(picture->getPixel(40, 28), 0xFFFFFFFFu);
    EXPECT_EQ(compareWithGolden(*picture, kData, "window"), "");
    display->destroyWindow(window);
}

} // namespace
