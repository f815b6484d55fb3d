/*
 * Turns rectangles into short strings, keeping their order, so whole lists can be compared at
 * once.
 */
#pragma once

#include "GNFoundation/GNGeometry.h"

#include <cstdio>
#include <string>
#include <vector>

// Rectangles as the update-pass tests compare them: "x,y wxh".
inline std::string text(GNRect r)
{
    char buffer[96];
    // Six significant digits survive: 0.5 stays "0.5", but 1234567 becomes "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g,%g %gx%g", static_cast<double>(r.origin.x),
        static_cast<double>(r.origin.y), static_cast<double>(r.size.width), static_cast<double>(r.size.height));
    return buffer;
}

inline std::vector<std::string> texts(const std::vector<GNRect>& rects)
{
    std::vector<std::string> all;
    for (const GNRect& rect : rects)
        all.push_back(text(rect));
    return all;
}
