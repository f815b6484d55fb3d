/*
 * Checks rectangle arithmetic, the text forms of points, sizes, rectangles and ranges, and the
 * number readers and writer beneath them. Rectangles are treated as sets of pixels: one at x with
 * a given width covers x to x + width - 1, and one with no positive width or height covers
 * nothing. Most tests walk a table of cases and name the current one in a trace. Those that create
 * strings run in a fixture with an autorelease pool, the others do without.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

// Readable failures for the records.
std::ostream& operator<<(std::ostream& out, const GNRect& rect)
{
    return out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
               << rect.size.height << ")";
}

// Compares floats exactly, so expected values must be what the arithmetic really yields, with no
// tolerance. It stays outside the unnamed namespace, like the output operator, because
// googletest's templates find both by argument-dependent lookup.
bool operator==(const GNRect& a, const GNRect& b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width
        && a.size.height == b.size.height;
}

namespace {

using GNGeometryTest = PoolTest;

// Passes zero and negative sizes through unchanged, which the cases for empty and unnormalized
// rectangles rely on.
GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

// A rectangle at 10 with width 5 covers 10 to 14, so 14 is inside and 15 is outside. The rule is
// the same on both axes.
TEST(GNGeometry, PointInRectCoversExactlyTheInclusivePixels)
{
    struct Case {
        const char* what;
        GNPoint point;
        GNRect rect;
        bool inside;
    };
    const Case cases[] = {
        { "origin pixel", { 10, 10 }, rect(10, 10, 5, 5), true },
        { "last pixel is x + width - 1", { 14, 14 }, rect(10, 10, 5, 5), true },
        { "one past the right edge", { 15, 10 }, rect(10, 10, 5, 5), false },
        { "one past the bottom edge", { 10, 15 }, rect(10, 10, 5, 5), false },
        { "left of the origin", { 9, 12 }, rect(10, 10, 5, 5), false },
        { "one-pixel rectangle", { 3, 3 }, rect(3, 3, 1, 1), true },
        { "zero width covers nothing", { 3, 3 }, rect(3, 3, 0, 4), false },
        { "negative height covers nothing", { 3, 3 }, rect(3, 3, 4, -2), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNPointInRect(c.point, c.rect), c.inside);
    }
}

TEST(GNGeometry, IntersectionAndIntersectsAgree)
{
    struct Case {
        const char* what;
        GNRect a;
        GNRect b;
        GNRect intersection;
    };
    // Rectangles without a common pixel give all zeros, not an empty rectangle at some meaningful
    // position.
    const GNRect none {};
    // In "shares the last pixel", a covers 10 to 14 and b covers 14 to 16, which leaves the single
    // pixel 14. Starting b at 15 instead leaves nothing, although the edges touch.
    const Case cases[] = {
        { "overlapping corner", rect(0, 0, 10, 10), rect(5, 5, 10, 10), rect(5, 5, 5, 5) },
        { "shares the last pixel", rect(10, 10, 5, 5), rect(14, 14, 3, 3), rect(14, 14, 1, 1) },
        { "touches edge to edge", rect(10, 10, 5, 5), rect(15, 10, 3, 3), none },
        { "touches below", rect(0, 0, 4, 4), rect(0, 4, 4, 4), none },
        { "b inside a", rect(0, 0, 10, 10), rect(2, 3, 4, 5), rect(2, 3, 4, 5) },
        { "a inside b", rect(2, 3, 4, 5), rect(0, 0, 10, 10), rect(2, 3, 4, 5) },
        { "far apart", rect(0, 0, 2, 2), rect(50, 50, 2, 2), none },
        { "empty a inside b", rect(5, 5, 0, 3), rect(0, 0, 10, 10), none },
        { "empty b inside a", rect(0, 0, 10, 10), rect(5, 5, 3, -1), none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNIntersectionRect(c.a, c.b), c.intersection);
        // Derived from the expected rectangle, so one row checks both functions and they cannot
        // drift apart unnoticed.
        bool shares = c.intersection.size.width > 0 && c.intersection.size.height > 0;
        EXPECT_EQ(GNIntersectsRect(c.a, c.b), shares);
        // The yes-or-no answer must not depend on argument order.
        EXPECT_EQ(GNIntersectsRect(c.b, c.a), shares);
    }
}

TEST(GNGeometry, UnionSpansBothAndIgnoresEmptyRectangles)
{
    struct Case {
        const char* what;
        GNRect a;
        GNRect b;
        GNRect expected;
    };
    // An empty rectangle adds nothing, not even its origin: the one at (7, 7) with height 0 does
    // not stretch the union. For the negative origins, the right edge is max(-4 + 2, 1 + 2) = 3,
    // so the width is 3 - (-4) = 7. The height is 3 - (-2) = 5 in the same way.
    const Case cases[] = {
        { "empty a gives b", rect(0, 0, 0, 5), rect(2, 3, 4, 4), rect(2, 3, 4, 4) },
        { "empty b gives a", rect(2, 3, 4, 4), rect(7, 7, 3, 0), rect(2, 3, 4, 4) },
        { "both empty gives zero", rect(1, 1, 0, 5), rect(7, 7, -3, 2), GNRect {} },
        { "disjoint span edge to edge", rect(0, 0, 2, 2), rect(5, 5, 1, 1), rect(0, 0, 6, 6) },
        { "order does not matter", rect(5, 5, 1, 1), rect(0, 0, 2, 2), rect(0, 0, 6, 6) },
        { "contained gives container", rect(0, 0, 10, 10), rect(2, 2, 3, 3), rect(0, 0, 10, 10) },
        { "negative origins", rect(-4, -2, 2, 2), rect(1, 1, 2, 2), rect(-4, -2, 7, 5) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNUnionRect(c.a, c.b), c.expected);
    }
}

TEST(GNGeometry, ContainsRectComparesInclusiveEdges)
{
    struct Case {
        const char* what;
        GNRect a;
        GNRect b;
        bool contains;
    };
    // The inner rectangle at 2 with width 8 ends on pixel 9, the last one of a, and is contained.
    // With width 9 it ends on 10 and is not.
    const Case cases[] = {
        { "itself", rect(10, 10, 5, 5), rect(10, 10, 5, 5), true },
        { "inner rectangle", rect(0, 0, 10, 10), rect(2, 2, 8, 8), true },
        { "one pixel too wide", rect(0, 0, 10, 10), rect(2, 2, 9, 8), false },
        { "starts left of a", rect(0, 0, 10, 10), rect(-1, 2, 3, 3), false },
        { "larger than a", rect(2, 2, 3, 3), rect(0, 0, 10, 10), false },
        { "one pixel in the last corner", rect(0, 0, 10, 10), rect(9, 9, 1, 1), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNContainsRect(c.a, c.b), c.contains);
    }
}

TEST(GNGeometry, NormalizeKeepsTheSamePixels)
{
    struct Case {
        const char* what;
        GNRect in;
        GNRect expected;
    };
    // A negative size extends backwards from the origin pixel, which stays part of the rectangle.
    // Width -3 at x = 10 covers 8, 9 and 10, so the new x is 10 - 3 + 1 = 8. A width of -1
    // therefore leaves x unchanged.
    const Case cases[] = {
        { "negative width", rect(10, 10, -3, 4), rect(8, 10, 3, 4) },
        { "negative height", rect(10, 10, 3, -4), rect(10, 7, 3, 4) },
        { "both negative", rect(0, 0, -1, -2), rect(0, -1, 1, 2) },
        { "already normal", rect(1, 2, 3, 4), rect(1, 2, 3, 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GNNormalizeRect(c.in.origin.x, c.in.origin.y, c.in.size.width, c.in.size.height), c.expected);
    }
}

TEST(GNGeometry, SmallHelpersComputeTheirRecords)
{
    // Half of the spare room goes before the size: 10 + (100 - 20) / 2 = 50 and 20 + (50 - 10) / 2
    // = 40.
    EXPECT_EQ(GNCenterSizeInRect(rect(10, 20, 100, 50), GNSize { 20, 10 }), rect(50, 40, 20, 10));
    // The result is not rounded to whole pixels: (5 - 2) / 2 stays 1.5.
    EXPECT_EQ(GNCenterSizeInRect(rect(0, 0, 5, 5), GNSize { 2, 2 }), rect(1.5f, 1.5f, 2, 2));
    // A positive amount grows the rectangle on every side, so the origin moves by 2 and each
    // dimension gains 4. The negative amount in the next check shrinks it.
    EXPECT_EQ(GNInsetRectNegative(rect(10, 10, 4, 6), 2), rect(8, 8, 8, 10));
    EXPECT_EQ(GNInsetRectNegative(rect(10, 10, 4, 6), -1), rect(11, 11, 2, 4));

    struct FloorCase {
        float in;
        float out;
    };
    // Rounding goes towards negative infinity. Cutting off the fraction would give -2 for -2.2 and
    // 0 for -0.5.
    const FloorCase floors[] = { { 2.7f, 2.0f }, { -2.2f, -3.0f }, { 5.0f, 5.0f }, { -0.5f, -1.0f } };
    for (const FloorCase& c : floors) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(GNFloorFloat(c.in), c.out);
    }

    GNSize negated = GNNegateSize(3, -4.5f);
    EXPECT_EQ(negated.width, -3.0f);
    EXPECT_EQ(negated.height, 4.5f);

    EXPECT_TRUE(GNEqualPoints(GNPoint { 1, 2 }, GNPoint { 1, 2 }));
    EXPECT_FALSE(GNEqualPoints(GNPoint { 1, 2 }, GNPoint { 2, 1 }));
    // The same function name serves sizes, comparing width and height.
    EXPECT_TRUE(GNEqualPoints(GNSize { 3, 4 }, GNSize { 3, 4 }));
    EXPECT_FALSE(GNEqualPoints(GNSize { 3, 4 }, GNSize { 3, 5 }));
    EXPECT_TRUE(GNEqualRects(rect(1, 2, 3, 4), rect(1, 2, 3, 4)));
    EXPECT_FALSE(GNEqualRects(rect(1, 2, 3, 4), rect(1, 2, 3, 5)));
}

// Uses the fixture because the table itself already creates strings. The suite has a name of its
// own since googletest does not allow TEST and TEST_F in one suite.
TEST_F(GNGeometryTest, RecordsPrintAsCommaSeparatedNumbers)
{
    struct Case {
        const char* what;
        GNString* text;
        const char* expected;
    };
    // Floats are written with six decimals and no exponent, so 1e6 appears in full. Ranges hold
    // integers and get no decimals.
    const Case cases[] = {
        { "rectangle", GNStringFromRect(rect(1, 2, 3.5f, 4)), "1.000000,2.000000,3.500000,4.000000" },
        { "negative rectangle", GNStringFromRect(rect(-1.25f, 0, 0, -7)), "-1.250000,0.000000,0.000000,-7.000000" },
        { "point", GNStringFromPoint(GNPoint { 1, 2 }), "1.000000,2.000000" },
        { "size", GNStringFromSize(GNSize { 0.5f, 1e6f }), "0.500000,1000000.000000" },
        { "range", GNStringFromRange(GNRange { 5, 10 }), "5,10" },
        { "negative range", GNStringFromRange(GNRange { -1, 0 }), "-1,0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.text), c.expected);
    }
}

TEST_F(GNGeometryTest, RectangleTextsRoundTripAndCountNonEmptyParts)
{
    struct Case {
        const char* text;
        GNRect expected;
    };
    // Empty parts are dropped before counting, so "1,,2,3,4" still has the four parts needed. Any
    // other count gives the zero rectangle instead of a partly filled one.
    const Case cases[] = {
        { "1.000000,2.000000,3.500000,4.000000", rect(1, 2, 3.5f, 4) },
        { "1,,2,3,4", rect(1, 2, 3, 4) },               // empty parts are dropped
        { ",1,2,3,4,", rect(1, 2, 3, 4) },              // so are leading and trailing ones
        { " 1, -2.5, 3e1, 4x", rect(1, -2.5f, 30, 4) }, // each part read like a scanner
        { "1,2,3", GNRect {} },                         // too few parts
        { "1,2,3,4,5", GNRect {} },                     // too many parts
        { "", GNRect {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GNRectFromString(str(c.text)), c.expected);
    }
    EXPECT_EQ(GNRectFromString(nullptr), GNRect {});

    // These fractions fit into six decimals, so the text loses nothing. Something like 1e-7 would
    // be written as 0.000000 and could not come back.
    const GNRect samples[] = { rect(1, 2, 3.5f, 4), rect(-10.25f, 0.125f, 640, 480), rect(0, 0, 0, 0) };
    for (const GNRect& sample : samples) {
        SCOPED_TRACE(textOf(GNStringFromRect(sample)));
        EXPECT_EQ(GNRectFromString(GNStringFromRect(sample)), sample);
    }
}

TEST_F(GNGeometryTest, TwoNumberTextsReadBackOrGiveZero)
{
    struct Case {
        const char* text;
        GNPoint point;     // also the size, read the same way
        GNRange range;
    };
    // "-3.75,,8" has two parts once the empty one is dropped. A point keeps -3.75, while a range
    // stops reading at the decimal point and gets -3. The last row exceeds 32 bits: floats take
    // the nearest value, and range fields are held at the int32_t limits.
    const Case cases[] = {
        { "1.000000,2.000000", { 1, 2 }, { 1, 2 } },
        { "5,10", { 5, 10 }, { 5, 10 } },
        { "-3.75,,8", { -3.75f, 8 }, { -3, 8 } },  // ints stop at the point
        { "1", { 0, 0 }, { 0, 0 } },
        { "1,2,3", { 0, 0 }, { 0, 0 } },
        { "a,b", { 0, 0 }, { 0, 0 } },             // parts without numbers read as 0
        { "99999999999,-99999999999", { 99999999999.0f, -99999999999.0f }, { INT32_MAX, INT32_MIN } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNPoint point = GNPointFromString(str(c.text));
        EXPECT_EQ(point.x, c.point.x);
        EXPECT_EQ(point.y, c.point.y);
        GNSize size = GNSizeFromString(str(c.text));
        // Sizes have no column of their own: x is the expected width and y the expected height.
        EXPECT_EQ(size.width, c.point.x);
        EXPECT_EQ(size.height, c.point.y);
        GNRange range = GNRangeFromString(str(c.text));
        EXPECT_EQ(range.location, c.range.location);
        EXPECT_EQ(range.length, c.range.length);
    }
    EXPECT_EQ(GNPointFromString(nullptr).x, 0.0f);
    EXPECT_EQ(GNRangeFromString(nullptr).length, 0);
}

TEST(GNGeometry, NumberReadersFollowTheScannerRules)
{
    struct IntCase {
        const char* text;
        int32_t expected;
    };
    // Leading blanks, tabs and line breaks are skipped, then one sign is accepted and digits are
    // read until something else appears. Text without digits gives 0, and values out of range stop
    // at the nearest limit instead of wrapping.
    const IntCase ints[] = {
        { "  -42abc", -42 },
        { "+17", 17 },
        { "\t\n\r 8", 8 },
        { "2147483647", INT32_MAX },
        { "99999999999", INT32_MAX },
        { "-2147483648", INT32_MIN },
        { "-99999999999", INT32_MIN },
        { "+", 0 },
        { "", 0 },
        { "x1", 0 },
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GNScanIntFromCString(c.text), c.expected);
    }
    // Null reads like empty text.
    EXPECT_EQ(GNScanIntFromCString(nullptr), 0);

    struct DoubleCase {
        const char* text;
        double expected;
    };
    const DoubleCase doubles[] = {
        { "-1.5e3x", -1500.0 },
        { ".5", 0.5 },
        { "  2.25", 2.25 },
        { "1.2.3", 1.2 },           // a second point ends the number
        { "7E-2", 0.07 },
        { "1e +2", 100.0 },         // the exponent skips blanks and takes a sign
        { "1e x", 0.0 },            // an unreadable exponent fails the whole number
        { "1e", 0.0 },
        { "-", 0.0 },
        { "abc", 0.0 },
        { "0.1234567890123", 0.1234567890123 },
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.text);
        // This comparison tolerates a few units in the last place, so the reader may build 0.07
        // from 7 and an exponent without matching the literal bit for bit.
        EXPECT_DOUBLE_EQ(GNScanDoubleFromCString(c.text), c.expected);
    }
    // The exponent itself is too large for 32 bits, yet must still lead to infinity and not wrap
    // to some small power.
    EXPECT_TRUE(std::isinf(GNScanDoubleFromCString("1e99999999999")));
    EXPECT_EQ(GNScanDoubleFromCString("1e-99999"), 0.0);
}

TEST(GNGeometry, FixedPointTextMatchesPrintfInTheCLocale)
{
    // Includes negative zero, whose sign must be kept, a fraction that never ends, and the largest
    // float, which has 39 digits before the point.
    const double values[] = { 0.0, -0.0, 0.1, 1.0 / 3.0, -2.5, 123456789.125, 1e20, 3.4028234663852886e38 };
    const int precisions[] = { 6, 12 };
    for (double value : values) {
        for (int decimals : precisions) {
            // Ample room: the longest text here has 39 digits, a point, 12 decimals and the
            // terminator.
            char expected[512];
            // snprintf takes its decimal point from the current locale, so the comparison assumes
            // the program is still in the "C" locale it starts with.
            snprintf(expected, sizeof expected, "%.*f", decimals, value);
            SCOPED_TRACE(expected);
            EXPECT_EQ(GNFixedPointText(value, decimals), expected);
        }
    }
}
