#include "Platform/PlatformSystemScheme.h"

#include <array>
#include <cstddef>

namespace PlatformSystemScheme {

namespace {

constexpr uint32_t bgr(uint32_t red, uint32_t green, uint32_t blue)
{
    return red | green << 8 | blue << 16;
}

// The classic grey scheme.
constexpr std::array<uint32_t, ColorCount> kScheme = {
    bgr(192, 192, 192),  // scroll bar
    bgr(0, 128, 128),    // desktop
    bgr(0, 0, 128),      // active caption
    bgr(128, 128, 128),  // inactive caption
    bgr(192, 192, 192),  // menu
    bgr(255, 255, 255),  // window
    bgr(0, 0, 0),        // window frame
    bgr(0, 0, 0),        // menu text
    bgr(0, 0, 0),        // window text
    bgr(255, 255, 255),  // caption text
    bgr(192, 192, 192),  // active border
    bgr(192, 192, 192),  // inactive border
    bgr(128, 128, 128),  // application workspace
    bgr(0, 0, 128),      // highlight
    bgr(255, 255, 255),  // highlight text
    bgr(192, 192, 192),  // button face
    bgr(128, 128, 128),  // button shadow
    bgr(128, 128, 128),  // grey text
    bgr(0, 0, 0),        // button text
    bgr(192, 192, 192),  // inactive caption text
    bgr(255, 255, 255),  // button highlight
    bgr(64, 64, 64),     // dark shadow
    bgr(223, 223, 223),  // light edge
    bgr(0, 0, 0),        // tool-tip text
    bgr(255, 255, 225),  // tool-tip background
};

std::array<uint32_t, ColorCount> gColors = kScheme;

} // namespace

uint32_t getColor(int32_t index)
{
    return index >= 0 && index < ColorCount ? gColors[static_cast<std::size_t>(index)] : 0;
}

void setColor(int32_t index, uint32_t value)
{
    if (index >= 0 && index < ColorCount)
        gColors[static_cast<std::size_t>(index)] = value & 0xFFFFFFu;
}

void resetColors()
{
    gColors = kScheme;
}

int32_t getScrollArrowWidth()
{
    return 16;
}

int32_t getScrollThumbHeight()
{
    return 16;
}

const char* getGuiFontFamily()
{
    return "Tahoma";
}

float getGuiFontSize()
{
    return 11;
}

} // namespace PlatformSystemScheme
