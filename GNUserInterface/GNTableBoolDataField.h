#pragma once

#include "GNUserInterface/GNControl.h"

#include <cstdint>

// The check-box cell of a table column: a switch-button bezel whose value toggles when a
// press is released inside the cell; dragging out disarms it, dragging back
// in re-arms it.
// User-interface thread only.
class GNTableBoolDataField : public GNControl {
    GN_DECLARE_CLASS(GNTableBoolDataField)
public:
    GNTableBoolDataField();
    ~GNTableBoolDataField() override;

    void toggleValue();
    bool isPressed() const { return _pressed != 0; }

    GNSize getPreferredSize() override;
    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // A new GNNumber of the integer value.
    GNObject* getObjectValue() override;
    void drawRect(GNRect rect) override;

private:
    uint8_t _pressed = 0;  // not archived: lives from press to release
};
