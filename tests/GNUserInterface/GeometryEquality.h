/*
 * Lets tests compare rectangles, sizes and points with == and print them through a stream, so a
 * failed expectation shows the values. The comparisons hand over to the library's own equality
 * functions; inline lets several sources include the operators without clashing definitions.
 */
#pragma once

#include "GNFoundation/GNGeometry.h"

#include <ostream>

// Equality and printing of geometry values for expectations.
inline bool operator==(const GNRect& a, const GNRect& b)
{
    return GNEqualRects(a, b);
}

inline bool operator==(const GNSize& a, const GNSize& b)
{
    return GNEqualPoints(a, b);
}

inline bool operator==(const GNPoint& a, const GNPoint& b)
{
    return GNEqualPoints(a, b);
}

inline std::ostream& operator<<(std::ostream& out, const GNRect& rect)
{
    return out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
               << rect.size.height << ")";
}

inline std::ostream& operator<<(std::ostream& out, const GNSize& size)
{
    return out << "(" << size.width << " x " << size.height << ")";
}

inline std::ostream& operator<<(std::ostream& out, const GNPoint& point)
{
    return out << "(" << point.x << ", " << point.y << ")";
}
