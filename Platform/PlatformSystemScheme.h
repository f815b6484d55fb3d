#pragma once

#include <cstdint>

// The user's system colours and metrics as the native look reads them: one
// classic grey scheme of our own, the same on every machine (the look's
// golden pictures depend on it). Colours are read by their classic index
// (5 window, 15 button face, 16 button shadow, 20 button highlight, 21 dark
// shadow, ...) as 0x00BBGGRR, red in the low byte; an index the scheme does
// not hold reads as black. User-interface thread only.
namespace PlatformSystemScheme {

enum : int32_t {
    ColorScrollbar = 0,
    ColorBackground = 1,
    ColorActiveCaption = 2,
    ColorInactiveCaption = 3,
    ColorMenu = 4,
    ColorWindow = 5,
    ColorWindowFrame = 6,
    ColorMenuText = 7,
    ColorWindowText = 8,
    ColorCaptionText = 9,
    ColorActiveBorder = 10,
    ColorInactiveBorder = 11,
    ColorAppWorkspace = 12,
    ColorHighlight = 13,
    ColorHighlightText = 14,
    ColorButtonFace = 15,
    ColorButtonShadow = 16,
    ColorGrayText = 17,
    ColorButtonText = 18,
    ColorInactiveCaptionText = 19,
    ColorButtonHighlight = 20,
    Color3DDarkShadow = 21,
    Color3DLight = 22,
    ColorInfoText = 23,
    ColorInfoBackground = 24,
    ColorCount = 25,
};

uint32_t getColor(int32_t index);
// Changes a colour of the scheme, as the user's settings would; the look
// notices the new value on its next request. An index outside the scheme
// is ignored.
void setColor(int32_t index, uint32_t bgr);
// Puts every colour back to the scheme's own.
void resetColors();

// The width of a vertical scroll bar's arrow (16).
int32_t getScrollArrowWidth();
// The height of a scroll bar's thumb, which is also the width of the
// button of combo and pop-up boxes (16).
int32_t getScrollThumbHeight();
// The family of the default interface font ("Tahoma") and its size (11).
const char* getGuiFontFamily();
float getGuiFontSize();

} // namespace PlatformSystemScheme
