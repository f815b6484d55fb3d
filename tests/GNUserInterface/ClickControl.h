#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNUserInterface/GNControl.h"
#include "Platform/PlatformDisplay.h"

#include <cstdint>

// Clicks the middle of a control as a user would with the pointer; false
// without a control or a superview to place it.
inline bool clickControl(GNControl* control)
{
    if (!control || !control->getSuperview())
        return false;
    GNRect frame = control->getFrame();
    GNPoint middle = control->getSuperview()->convertPointToScreen(
        GNPoint { frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2 });
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    display->movePointer(static_cast<int32_t>(middle.x), static_cast<int32_t>(middle.y));
    display->pressButton(1);
    display->releaseButton(1);
    return true;
}
