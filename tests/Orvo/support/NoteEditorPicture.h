#pragma once

// What the note editor window shows in the frame's picture (1024 x 768)
// under a virtual X server: its area, the play cursor's column, the note
// blobs and the pitch ruler's semitone bands.

#include "Platform/PlatformSurface.h"
#include "tests/support/ShownProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Where the note editor window shows in the frame's picture, under its
// tool bar: the editor's visible area, a column of the pitch ruler at its
// left (a dark line between every two semitone bands) and a point in the
// time ruler's upper band, where a click moves the play cursor. The area
// starts with the view's first column (x 50, right of the ruler's dark
// border): the play cursor stands there at the view's left edge, as after
// a cycle's wrap to a play range starting at 0 with the view scrolled home.
inline constexpr PixelArea kEditorArea { 50, 121, 893, 553 };
inline constexpr int32_t kPitchRulerX = 44;
inline constexpr int32_t kTimeRulerY = 94;

// The play cursor's colour, RGB (0.666, 0, 0).
inline bool isCursorPixel(uint32_t pixel)
{
    return std::abs(int(pixel >> 16 & 0xFF) - 170) <= 2 && (pixel & 0xFFFF) == 0;
}

// The column of the editor that shows the play cursor, or -1.
inline int32_t cursorColumn(PlatformSurface& picture)
{
    for (int32_t x = kEditorArea.x0; x < kEditorArea.x1; ++x) {
        int32_t count = 0;
        for (int32_t y = kEditorArea.y0; y < kEditorArea.y1; ++y)
            count += isCursorPixel(picture.getPixel(x, y)) ? 1 : 0;
        if (count > (kEditorArea.y1 - kEditorArea.y0) * 9 / 10)
            return x;
    }
    return -1;
}

// A note blob's pixels: coloured, where the background, the grid and the
// rulers are grey.
inline bool isBlobPixel(uint32_t pixel)
{
    const int red = int(pixel >> 16 & 0xFF);
    const int green = int(pixel >> 8 & 0xFF);
    const int blue = int(pixel & 0xFF);
    return std::max({ red, green, blue }) - std::min({ red, green, blue }) > 40;
}

struct ShownBlob {
    int32_t left;
    int32_t right;
    double centreY;
    // Along the row above the centre, through the tip at the blob's end.
    int32_t width;
};

// The blobs in the editor from left to right: runs of columns with 6 to
// 100 coloured pixels (a rest's line has one), which the play cursor's
// column (coloured all through) may cross; the centre of each between the
// first and the last coloured pixel of its middle column.
inline std::vector<ShownBlob> blobsShown(PlatformSurface& picture)
{
    std::vector<ShownBlob> blobs;
    const auto countColoured = [&](int32_t x) {
        int32_t count = 0;
        for (int32_t y = kEditorArea.y0; y < kEditorArea.y1; ++y)
            count += isBlobPixel(picture.getPixel(x, y)) ? 1 : 0;
        return count;
    };
    const auto coloured = [&](int32_t x) {
        const int32_t count = countColoured(x);
        return count >= 6 && count <= 100;
    };
    for (int32_t x = kEditorArea.x0; x < kEditorArea.x1; ++x) {
        if (!coloured(x))
            continue;
        int32_t right = x;
        while (right + 1 < kEditorArea.x1
            && (coloured(right + 1)
                || (right + 2 < kEditorArea.x1 && countColoured(right + 1) > 100 && coloured(right + 2))))
            ++right;
        const int32_t middle = (x + right) / 2;
        int32_t top = -1;
        int32_t bottom = -1;
        for (int32_t y = kEditorArea.y0; y < kEditorArea.y1; ++y)
            if (isBlobPixel(picture.getPixel(middle, y))) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        const double centre = (top + bottom) / 2.0;
        const auto row = static_cast<int32_t>(std::lround(centre)) - 1;
        int32_t end = x;
        while (end + 1 < kEditorArea.x1 && isBlobPixel(picture.getPixel(end + 1, row)))
            ++end;
        blobs.push_back({ x, right, centre, end - x + 1 });
        x = right;
    }
    return blobs;
}

// Whether a blob starts within two pixels of `left` with its centre
// within 1.5 pixels of `centreY`.
inline bool showsBlobAt(PlatformSurface& picture, int32_t left, double centreY)
{
    for (const ShownBlob& blob : blobsShown(picture))
        if (std::abs(blob.left - left) <= 2 && std::abs(blob.centreY - centreY) <= 1.5)
            return true;
    return false;
}

// Whether no blob starts within two pixels of `left` (a note deleted).
inline bool showsNoBlobStartingAt(PlatformSurface& picture, int32_t left)
{
    for (const ShownBlob& blob : blobsShown(picture))
        if (std::abs(blob.left - left) <= 2)
            return false;
    return true;
}

// The rows of the pitch ruler's lines between the semitone bands, top to
// bottom.
inline std::vector<int32_t> bandLines(PlatformSurface& picture)
{
    std::vector<int32_t> lines;
    for (int32_t y = kEditorArea.y0; y < kEditorArea.y1; ++y)
        if (int(picture.getPixel(kPitchRulerX, y) >> 16 & 0xFF) < 190)
            lines.push_back(y);
    return lines;
}

// The height of an octave: twelve bands.
inline int32_t octaveHeight(const std::vector<int32_t>& lines)
{
    return lines.size() > 12 ? lines[12] - lines[0] : 0;
}
