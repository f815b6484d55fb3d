#pragma once

#include "GNFoundation/GNClassDeclaration.h"

#include <cstdint>
#include <string>

class GNString;

// The framework's geometry: small records passed by value. Rectangles are
// pixel-inclusive: a rectangle covers the columns x ... x + width - 1 and the
// rows y ... y + height - 1, so its right edge is x + width - 1 and its bottom
// edge y + height - 1; a width or height of 0 or less covers no pixel (empty).
// All arithmetic is in single precision, as the records are.

struct GNPoint {
    float x;
    float y;
};

struct GNSize {
    float width;
    float height;
};

struct GNRect {
    GNPoint origin;
    GNSize size;
};

struct GNRange {
    int32_t location;
    int32_t length;
};

template <> struct GNTypeCodeOf<GNRange> { static constexpr char value = 'C'; };
template <> struct GNTypeCodeOf<GNPoint> { static constexpr char value = 'P'; };
template <> struct GNTypeCodeOf<GNSize> { static constexpr char value = 'S'; };
template <> struct GNTypeCodeOf<GNRect> { static constexpr char value = 'R'; };

// A point and a size are two floats alike; callers compare either with this.
bool GNEqualPoints(GNPoint a, GNPoint b);
bool GNEqualPoints(GNSize a, GNSize b);
bool GNEqualRects(GNRect a, GNRect b);
float GNFloorFloat(float value);
// A negative extent becomes positive and the origin moves to the pixel that
// was the far edge (x + width + 1), so the same pixels stay covered.
GNRect GNNormalizeRect(float x, float y, float width, float height);
GNRect GNCenterSizeInRect(GNRect rect, GNSize size);
// Grows the rectangle by `d` on every side.
GNRect GNInsetRectNegative(GNRect rect, float d);
GNRect GNUnionRect(GNRect a, GNRect b);
// The pixels both cover; the zero rectangle when they share none.
GNRect GNIntersectionRect(GNRect a, GNRect b);
bool GNPointInRect(GNPoint point, GNRect rect);
// Whether `a` covers every pixel of `b`.
bool GNContainsRect(GNRect a, GNRect b);
bool GNIntersectsRect(GNRect a, GNRect b);
GNSize GNNegateSize(float width, float height);

// The texts of geometry values: comma-separated numbers, floats with six
// decimals ("1.000000,2.000000"), ranges as ints ("5,10"). They are written
// and read in the C locale whatever the process locale, so a decimal comma can
// never be mistaken for a separator. Autoreleased.
GNString* GNStringFromRect(GNRect rect);
GNString* GNStringFromPoint(GNPoint point);
GNString* GNStringFromSize(GNSize size);
GNString* GNStringFromRange(GNRange range);
// The text is split at "," with empty parts dropped; the wrong number of
// parts, or a null string, reads as the zero value.
GNRect GNRectFromString(GNString* string);
GNPoint GNPointFromString(GNString* string);
GNSize GNSizeFromString(GNString* string);
GNRange GNRangeFromString(GNString* string);

// Numbers in 8-bit text by the scanner's rules (GNScanner), for numbers,
// values and geometry. Both skip leading " \t\n\r" and take an optional sign.
// Decimal digits; saturates at the int range; 0 when no digit follows.
int32_t GNScanIntFromCString(const char* text);
// Digits with at most one ".", then an optional exponent ("e" or "E" and an
// int); 0 when there is no digit or the exponent is unreadable.
double GNScanDoubleFromCString(const char* text);
// What "%.<decimals>f" gives in the C locale.
std::string GNFixedPointText(double value, int decimals);
