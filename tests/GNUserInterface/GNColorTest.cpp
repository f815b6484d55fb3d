/*
 * Covers single colours, the conversion from HSV, and linear and radial gradients down to the
 * pixel. A gradient can be set as a context's colour or be told to fill a rect itself, and the
 * tests use both ways. The drawing tests follow one pattern: contextOn prepares a surface,
 * something is filled, and finishDrawing hands back the surface to read pixels from. Undrawn
 * pixels are recognised by the background colour chosen for the surface.
 */
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNRadialColorGradient.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNColorTest = DrawingTest;

const std::string kData = testDataFolder(__FILE__);

struct Components {
    float red, green, blue, alpha;
};

// Compares the components one by one, since isEqual ignores alpha and couldn't tell such colours
// apart.
void expectComponents(GNColor* color, Components expected)
{
    EXPECT_FLOAT_EQ(color->getRed(), expected.red);
    EXPECT_FLOAT_EQ(color->getGreen(), expected.green);
    EXPECT_FLOAT_EQ(color->getBlue(), expected.blue);
    EXPECT_FLOAT_EQ(color->getAlpha(), expected.alpha);
}

// Red, green and blue are held to 0...1 by the makers and by the setters alike, while alpha passes
// through as given, even at 1.5.
TEST_F(GNColorTest, MakersClampTheColourButNotAlpha)
{
    expectComponents(GNColor::getColorWithRGB(1.5f, -0.2f, 0.5f), { 1, 0, 0.5f, 1 });
    expectComponents(GNColor::getColorWithRGBA(0.2f, 0.3f, 0.4f, 1.5f), { 0.2f, 0.3f, 0.4f, 1.5f });
    GNOwned<GNColor> owned = GNColor::createColorWithRGB(2, 0.5f, -1);
    expectComponents(owned, { 1, 0.5f, 0, 1 });
    // The maker returns an object that already belongs to the caller, and GNOwned takes it over
    // without another retain, so the count stays at 1.
    EXPECT_EQ(owned->getRetainCount(), 1);

    GNColor* clear = GNColor::getColorWithRGBA(0, 0, 0, 0);
    GNColor* white = GNColor::getColorWithRGBA(1, 1, 1, 1);
    // A fraction above 1 runs past the second colour: each component comes to 1.5, and the three
    // colours are cut to 1 while alpha keeps 1.5.
    expectComponents(GNColor::getColorByInterpolating(clear, white, 1.5f), { 1, 1, 1, 1.5f });
    expectComponents(GNColor::getColorByInterpolating(clear, white, 0.25f), { 0.25f, 0.25f, 0.25f, 0.25f });
    // The scratch colours are not clamped and take turns.
    GNColor* first = GNColor::getTemporaryColorByInterpolating(clear, white, 1.5f);
    expectComponents(first, { 1.5f, 1.5f, 1.5f, 1.5f });
    GNColor* second = GNColor::getTemporaryColorByInterpolating(clear, white, 0.5f);
    EXPECT_NE(first, second);
    // The third call hands out the first object again and overwrites it. A scratch colour
    // therefore keeps its value for just one more call.
    EXPECT_EQ(GNColor::getTemporaryColorByInterpolating(clear, white, 0), first);

    GNColor* color = GNColor::getColorWithRGB(0, 0, 0);
    color->setRed(3);
    color->setGreen(-3);
    color->setBlue(0.75f);
    expectComponents(color, { 1, 0, 0.75f, 1 });
    expectComponents(color->getHalfTransparentColor(), { 1, 0, 0.75f, 0.5f });
    expectComponents(GNColor::getBlackColor(), { 0, 0, 0, 1 });
    // Black is one shared object, so the same pointer comes back on both calls.
    EXPECT_EQ(GNColor::getBlackColor(), GNColor::getBlackColor());
}

TEST_F(GNColorTest, EqualityLooksAtTheColourOnly)
{
    GNColor* opaque = GNColor::getColorWithRGBA(0.1f, 0.2f, 0.3f, 1);
    GNColor* faint = GNColor::getColorWithRGBA(0.1f, 0.2f, 0.3f, 0.1f);
    EXPECT_TRUE(opaque->isEqual(faint));
    // Colours that are equal must have equal hashes, so the hash has to leave alpha out too.
    EXPECT_EQ(opaque->getHash(), faint->getHash());
    EXPECT_FALSE(opaque->isEqual(GNColor::getColorWithRGB(0.1f, 0.2f, 0.31f)));
    EXPECT_FALSE(opaque->isEqual(nullptr));
    EXPECT_FALSE(opaque->isEqual(GNList::createWithObjects()));
}

// Python's colorsys converts the same samples; the fixed point with the
// scale 32760 stays within 1/1000 of it, a quarter of one 8-bit level.
TEST_F(GNColorTest, HsvConversionMatchesPythonColorsys)
{
    // 25 hues with 4 saturations and 4 values make 400 samples, stored as three floats in a row.
    // The hues 0 and 1 are both included, as the circle closes there.
    std::vector<float> samples;
    std::ostringstream program;
    program << "import colorsys\nfor h, s, v in [";
    for (int h = 0; h <= 24; ++h) {
        for (float s : { 0.0f, 0.3f, 0.75f, 1.0f }) {
            for (float v : { 0.0f, 0.5f, 0.9f, 1.0f }) {
                float hue = h / 24.0f;
                samples.insert(samples.end(), { hue, s, v });
                char text[96];
                // Nine significant digits are enough to restore a float exactly, so Python works
                // on the same numbers.
                snprintf(text, sizeof text, "(%.9g, %.9g, %.9g),", hue, s, v);
                program << text;
            }
        }
    }
    program << "]:\n    print('%.9f %.9f %.9f' % colorsys.hsv_to_rgb(h, s, v))\n";
    // The program stands in double quotes for the shell, so it may contain single quotes only.
    std::string command = "python3 -c \"" + program.str() + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    size_t count = samples.size() / 3;
    size_t read = 0;
    double expected[3];
    // The loop ends early at output it can't parse. The count checked afterwards turns that into a
    // failure, so a short run can't pass unnoticed.
    while (read < count && fscanf(pipe, "%lf %lf %lf", &expected[0], &expected[1], &expected[2]) == 3) {
        float rgb[3];
        GNConvertHSVToRGB(samples[read * 3], samples[read * 3 + 1], samples[read * 3 + 2], &rgb[0], &rgb[1],
            &rgb[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], expected[i], 1e-3) << "h " << samples[read * 3] << " s " << samples[read * 3 + 1]
                                                   << " v " << samples[read * 3 + 2];
        ++read;
    }
    // A non-zero status shows that Python is missing or has failed.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(read, count);

    float r, g, b;
    // Pure red and a grey without saturation must come out exactly, without the tolerance allowed
    // above.
    GNConvertHSVToRGB(0, 1, 1, &r, &g, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    GNConvertHSVToRGB(0.4f, 0, 0.3f, &r, &g, &b);
    EXPECT_EQ(r, 0.3f);
    EXPECT_EQ(g, 0.3f);
    EXPECT_EQ(b, 0.3f);
}

// Each colour's position is its index, so three colours lie at 0, 1 and 2.
GNColorGradient* gradientOf(std::vector<GNColor*> colors, float angle)
{
    GNColorGradient* gradient = GNColorGradient::create();
    for (size_t i = 0; i < colors.size(); ++i)
        gradient->addColorAndPosition(colors[i], static_cast<double>(i));
    gradient->setAngle(angle);
    return gradient;
}

// An opaque pixel with the level cut off, not rounded: 0.9 gives 229.5, then 229, and so
// 0xFFE5E5E5.
uint32_t grey(float t)
{
    auto level = static_cast<uint32_t>(static_cast<int32_t>(t * 255.0f)) & 0xFF;
    return 0xFF000000u | level << 16 | level << 8 | level;
}

struct DirectionCase {
    float angle;
    const char* edge;  // where the first colour lies
};

// The angle picks one of four edges. "top" covers -π/4 to π/4 with both bounds, "right" reaches up
// to and including 3π/4, "left" starts at -3π/4 inclusive, and what lies beyond on either side is
// "bottom".
const DirectionCase kDirectionCases[] = {
    { 0, "top" },
    { static_cast<float>(M_PI / 4), "top" },       // the bound belongs to "top"
    { static_cast<float>(-M_PI / 4), "top" },
    { 1.0f, "right" },
    { static_cast<float>(3 * M_PI / 4), "right" },  // and this one to "right"
    { 2.5f, "bottom" },
    { -1.0f, "left" },
    { static_cast<float>(-3 * M_PI / 4), "left" },
    { -2.5f, "bottom" },
};

TEST_F(GNColorTest, LinearGradientsDrawOneLinePerPixelFromTheirEdge)
{
    GNColor* black = GNColor::getColorWithRGB(0, 0, 0);
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    for (const DirectionCase& c : kDirectionCases) {
        SCOPED_TRACE(c.angle);
        // The blue ground can't be mistaken for a grey, so a line left out would show.
        GNGraphicsContext* context = contextOn(10, 10, 0xFF0000FFu);
        context->setColor(gradientOf({ black, white }, c.angle));
        context->fillRect(0, 0, 10, 10);
        // The context's colour is left at the last line's.
        EXPECT_TRUE(context->getColor()->isEqual(GNColor::getColorWithRGB(0.9f, 0.9f, 0.9f)));
        EXPECT_EQ(context->getLineWidth(), 1);
        PlatformSurface& surface = finishDrawing();
        std::string edge = c.edge;
        // Line k has the fraction k / 10, so the first is pure black and the last is 0.9: the
        // second colour itself isn't reached.
        for (int k = 0; k < 10; ++k) {
            // Offset k from the first edge, at both ends of the line.
            for (int along : { 0, 9 }) {
                // From "top" or "left" the offset counts up from 0, from "bottom" or "right" it
                // counts down from 9. The other coordinate runs along the line.
                int32_t x = edge == "top" || edge == "bottom" ? along : edge == "left" ? k : 9 - k;
                int32_t y = edge == "left" || edge == "right" ? along : edge == "top" ? k : 9 - k;
                EXPECT_EQ(surface.getPixel(x, y), grey(k / 10.0f)) << "offset " << k;
            }
        }
    }
}

TEST_F(GNColorTest, ThreeAndFourColourGradientsMeetInTheMiddle)
{
    GNColor* black = GNColor::getColorWithRGB(0, 0, 0);
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    GNColor* mid = GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f);
    // Eleven rows: two halves of five, the last row untouched.
    contextOn(4, 11, 0xFF0000FFu);
    gradientOf({ black, white, black }, 0)->fillRect(0, 0, 4, 11);
    PlatformSurface& three = finishDrawing();
    // Each half has 11 / 2 = 5 rows. The second starts at the full middle colour in row 5, so
    // white appears once there.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(three.getPixel(1, k), grey(k / 5.0f));
        EXPECT_EQ(three.getPixel(1, 5 + k), grey(1 - k / 5.0f));
    }
    EXPECT_EQ(three.getPixel(1, 10), 0xFF0000FFu);

    contextOn(4, 10, 0xFF0000FFu);
    // Four colours form two pairs, black to mid and white to black. Row 4 ends the first at 0.5 *
    // 4 / 5 = 0.4, and row 5 starts afresh at 1.
    gradientOf({ black, mid, white, black }, 0)->fillRect(0, 0, 4, 10);
    PlatformSurface& four = finishDrawing();
    EXPECT_EQ(four.getPixel(0, 4), grey(0.5f * 4 / 5.0f));
    EXPECT_EQ(four.getPixel(0, 5), grey(1));  // a step where the halves meet
    EXPECT_EQ(four.getPixel(0, 9), grey(1 - 4 / 5.0f));

    // Five colours draw nothing.
    contextOn(4, 4, 0xFF0000FFu);
    gradientOf({ black, white, black, white, black }, 0)->fillRect(0, 0, 4, 4);
    EXPECT_EQ(finishDrawing().getPixel(2, 2), 0xFF0000FFu);
}

TEST_F(GNColorTest, RadialGradientsDrawRingsAroundTheCentre)
{
    GNColor* red = GNColor::getColorWithRGB(1, 0, 0);
    GNColor* yellow = GNColor::getColorWithRGB(1, 1, 0);
    GNColor* blue = GNColor::getColorWithRGB(0, 0, 1);
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    GNRadialColorGradient* radial = GNRadialColorGradient::create();
    // The list of colours and positions ends with a null pointer.
    radial->addColorsAndPositions(red, 0.0, yellow, 0.3, blue, 0.6, white, 1.0, nullptr);
    EXPECT_EQ(radial->getColorCount(), 4);
    GNGraphicsContext* context = contextOn(48, 32);
    context->addClipRect(GNRect { { 4, 4 }, { 40, 24 } });
    context->setColor(radial);
    context->fillRect(4, 4, 40, 24);
    PlatformSurface& surface = finishDrawing();
    // (24, 16) is the centre of the filled rect. The mask keeps alpha and red, which are full in
    // both red and yellow, and leaves out green, which changes between them.
    EXPECT_EQ(surface.getPixel(24, 16) & 0xFFFF0000u, 0xFFFF0000u);  // red to yellow inside
    EXPECT_EQ(surface.getPixel(2, 2), 0xFFFFFFFFu);                   // clipped outside
    EXPECT_EQ(compareWithGolden(surface, kData, "radial"), "");

    // Two or three colours draw nothing; one fills.
    GNRadialColorGradient* two = GNRadialColorGradient::create();
    two->addColorsAndPositions(red, 0.0, blue, 1.0, nullptr);
    contextOn(8, 8);
    two->fillRect(0, 0, 8, 8);
    EXPECT_EQ(finishDrawing().getPixel(4, 4), 0xFFFFFFFFu);
    GNRadialColorGradient* one = GNRadialColorGradient::create();
    one->addColorsAndPositions(blue, 0.0, nullptr);
    contextOn(8, 8);
    one->fillRect(0, 0, 8, 8);
    EXPECT_EQ(finishDrawing().getPixel(7, 7), 0xFF0000FFu);
}

TEST_F(GNColorTest, GradientsCompareAndFadeAsWholes)
{
    GNColor* red = GNColor::getColorWithRGB(1, 0, 0);
    GNColor* blue = GNColor::getColorWithRGB(0, 0, 1);
    GNColorGradient* a = gradientOf({ red, blue }, 0.5f);
    GNColorGradient* b = gradientOf({ red, blue }, 0.5f);
    EXPECT_TRUE(a->isEqual(b));
    // The angle counts in a comparison: 0.5 turned by 0.25 is 0.75, and the same colours no longer
    // make an equal gradient.
    b->rotateBy(0.25f);
    EXPECT_FLOAT_EQ(b->getAngle(), 0.75f);
    EXPECT_FALSE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(red));
    EXPECT_FALSE(a->isPlainColor());

    GNRadialColorGradient* radial = GNRadialColorGradient::create();
    // Adding a gradient takes over its angle as well as its colours.
    radial->addGradient(a);
    EXPECT_FLOAT_EQ(radial->getAngle(), 0.5f);
    EXPECT_EQ(radial->getColorCount(), 2);
    EXPECT_FALSE(radial->isEqual(a));  // another class
    // The faded copy is a plain GNColorGradient even though it comes from a radial one, which is
    // why it can equal `a` below while the radial gradient can't.
    auto* faded = static_cast<GNColorGradient*>(radial->getHalfTransparentColor());
    EXPECT_TRUE(faded->isMemberOfClassWithName("GNColorGradient"));
    EXPECT_FLOAT_EQ(faded->getColorAtIndex(1)->getAlpha(), 0.5f);
    EXPECT_TRUE(faded->getColorAtIndex(1)->isEqual(blue));
    EXPECT_TRUE(faded->isEqual(a));  // alpha does not count in the colours
}

} // namespace
