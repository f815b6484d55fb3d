/*
 * Computes with points, sizes and rectangles and converts them to and from comma-separated text.
 * Rectangles are treated as runs of pixels: the right and bottom edges are the last pixels
 * covered, which is why 1 is subtracted to find an edge and added back to get a size. Union,
 * intersection and overlap share the same edge and emptiness helpers. Texts are split at commas,
 * and a wrong number of parts gives a zero value.
 */
#include "GNFoundation/GNGeometry.h"

#include "GNFoundation/GNScanner.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string_view>
#include <vector>

namespace {

// The last column covered: x 10 with width 5 covers 10 to 14.
float rightEdge(const GNRect& rect)
{
    return rect.origin.x + rect.size.width - 1.0f;
}

float bottomEdge(const GNRect& rect)
{
    return rect.origin.y + rect.size.height - 1.0f;
}

bool isEmpty(const GNRect& rect)
{
    return rect.size.width <= 0.0f || rect.size.height <= 0.0f;
}

// Rectangles that merely touch share nothing: with x 0 and width 10 the last column is 9, and a
// neighbour starting at 10 lies beyond it.
bool sharesNoPixel(const GNRect& a, const GNRect& b)
{
    return b.origin.x > rightEdge(a) || a.origin.x > rightEdge(b) || b.origin.y > bottomEdge(a)
        || a.origin.y > bottomEdge(b);
}

// The parts of the 8-bit text between commas, empty parts left out.
std::vector<std::string_view> nonEmptyParts(GNString* string)
{
    // The parts are views into the string's own 8-bit text, so the string must outlive them.
    // "1,,2" gives "1" and "2".
    std::vector<std::string_view> parts;
    if (!string)
        return parts;
    std::string_view text(string->getCString());
    size_t start = 0;
    // After a trailing comma start equals the size; that last pass finds an empty part and ends
    // the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

float floatOfPart(std::string_view part)
{
    // The copy ends the part with a zero byte; the view itself runs on into the next comma.
    return static_cast<float>(GNScanDoubleFromCString(std::string(part).c_str()));
}

int32_t intOfPart(std::string_view part)
{
    return GNScanIntFromCString(std::string(part).c_str());
}

GNString* stringOfFloats(std::initializer_list<float> values)
{
    std::string text;
    for (float value : values) {
        if (!text.empty())
            text += ',';
        // The decimal separator is a point in any locale, so the commas can only separate values:
        // a point of 1 and 2.5 gives "1.000000,2.500000".
        text += GNFixedPointText(value, 6);
    }
    return GNString::createWithCString(text.c_str());
}

} // namespace

bool GNEqualPoints(GNPoint a, GNPoint b)
{
    // Exact comparison without tolerance; a NaN coordinate makes a point unequal even to itself.
    return a.x == b.x && a.y == b.y;
}

bool GNEqualPoints(GNSize a, GNSize b)
{
    return a.width == b.width && a.height == b.height;
}

bool GNEqualRects(GNRect a, GNRect b)
{
    return GNEqualPoints(a.origin, b.origin) && GNEqualPoints(a.size, b.size);
}

float GNFloorFloat(float value)
{
    return std::floor(value);
}

GNRect GNNormalizeRect(float x, float y, float width, float height)
{
    // Keeps the starting pixel inside: x 10 with width -5 becomes x 6 with width 5, covering 6 to
    // 10.
    if (width < 0.0f) {
        x = x + width + 1.0f;
        width = -width;
    }
    if (height < 0.0f) {
        y = y + height + 1.0f;
        height = -height;
    }
    return GNRect { { x, y }, { width, height } };
}

GNRect GNCenterSizeInRect(GNRect rect, GNSize size)
{
    // A size larger than the rectangle sticks out equally on both sides: 14 in a width of 10 at x
    // 0 starts at -2. Halves are not rounded.
    float x = (rect.size.width - size.width) * 0.5f + rect.origin.x;
    float y = (rect.size.height - size.height) * 0.5f + rect.origin.y;
    return GNRect { { x, y }, size };
}

GNRect GNInsetRectNegative(GNRect rect, float d)
{
    // Each side moves out by d, so the size grows by twice that: d 2 turns width 10 into 14. A
    // negative d shrinks, with no stop at zero.
    return GNRect { { rect.origin.x - d, rect.origin.y - d }, { rect.size.width + 2.0f * d, rect.size.height + 2.0f * d } };
}

GNRect GNUnionRect(GNRect a, GNRect b)
{
    // An empty rectangle is left out altogether, so its origin can't stretch the result.
    bool aEmpty = isEmpty(a);
    bool bEmpty = isEmpty(b);
    if (aEmpty && bEmpty)
        return GNRect {};
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    float x = std::min(a.origin.x, b.origin.x);
    float y = std::min(a.origin.y, b.origin.y);
    float right = std::max(rightEdge(a), rightEdge(b));
    float bottom = std::max(bottomEdge(a), bottomEdge(b));
    // Columns 0 to 9 joined with 20 to 24 give a width of 24 - 0 + 1 = 25, the gap included.
    return GNRect { { x, y }, { right - x + 1.0f, bottom - y + 1.0f } };
}

GNRect GNIntersectionRect(GNRect a, GNRect b)
{
    // An empty rectangle covers no pixel, so it shares none: without this test
    // a zero-width rectangle inside another would give a non-zero result.
    if (isEmpty(a) || isEmpty(b) || sharesNoPixel(a, b))
        return GNRect {};
    // Columns 0 to 9 and 5 to 14 share 5 to 9, a width of 5.
    float x = std::max(a.origin.x, b.origin.x);
    float y = std::max(a.origin.y, b.origin.y);
    float right = std::min(rightEdge(a), rightEdge(b));
    float bottom = std::min(bottomEdge(a), bottomEdge(b));
    return GNRect { { x, y }, { right - x + 1.0f, bottom - y + 1.0f } };
}

bool GNPointInRect(GNPoint point, GNRect rect)
{
    // Both edges are inclusive: with x 0 and width 10, 9 is inside and 9.5 is not.
    return point.x >= rect.origin.x && point.y >= rect.origin.y && point.x <= rightEdge(rect)
        && point.y <= bottomEdge(rect);
}

bool GNContainsRect(GNRect a, GNRect b)
{
    // Equal rectangles contain each other. Emptiness is not tested here, unlike in the
    // intersection functions.
    return b.origin.x >= a.origin.x && b.origin.y >= a.origin.y && rightEdge(b) <= rightEdge(a)
        && bottomEdge(b) <= bottomEdge(a);
}

bool GNIntersectsRect(GNRect a, GNRect b)
{
    // Agrees with GNIntersectionRect: an empty rectangle intersects nothing.
    return !isEmpty(a) && !isEmpty(b) && !sharesNoPixel(a, b);
}

GNSize GNNegateSize(float width, float height)
{
    return GNSize { -width, -height };
}

GNString* GNStringFromRect(GNRect rect)
{
    return stringOfFloats({ rect.origin.x, rect.origin.y, rect.size.width, rect.size.height });
}

GNString* GNStringFromPoint(GNPoint point)
{
    return stringOfFloats({ point.x, point.y });
}

GNString* GNStringFromSize(GNSize size)
{
    return stringOfFloats({ size.width, size.height });
}

GNString* GNStringFromRange(GNRange range)
{
    return GNString::createWithFormat("%i,%i", range.location, range.length);
}

GNRect GNRectFromString(GNString* string)
{
    std::vector<std::string_view> parts = nonEmptyParts(string);
    // Exactly four non-empty parts are needed. A null string has none and so gives the zero
    // rectangle, as "1,2,3" does.
    if (parts.size() != 4)
        return GNRect {};
    return GNRect { { floatOfPart(parts[0]), floatOfPart(parts[1]) }, { floatOfPart(parts[2]), floatOfPart(parts[3]) } };
}

GNPoint GNPointFromString(GNString* string)
{
    std::vector<std::string_view> parts = nonEmptyParts(string);
    if (parts.size() != 2)
        return GNPoint {};
    return GNPoint { floatOfPart(parts[0]), floatOfPart(parts[1]) };
}

GNSize GNSizeFromString(GNString* string)
{
    std::vector<std::string_view> parts = nonEmptyParts(string);
    if (parts.size() != 2)
        return GNSize {};
    return GNSize { floatOfPart(parts[0]), floatOfPart(parts[1]) };
}

GNRange GNRangeFromString(GNString* string)
{
    std::vector<std::string_view> parts = nonEmptyParts(string);
    if (parts.size() != 2)
        return GNRange {};
    return GNRange { intOfPart(parts[0]), intOfPart(parts[1]) };
}

int32_t GNScanIntFromCString(const char* text)
{
    return GNScanner::readIntFromCString(text);
}

double GNScanDoubleFromCString(const char* text)
{
    return GNScanner::readDoubleFromCString(text);
}

std::string GNFixedPointText(double value, int decimals)
{
    // Large enough for the widest double with any precision we print.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars reports an error when the text does not fit the buffer; the answer is then an empty
    // string.
    if (result.ec != std::errc())
        return std::string();
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}
