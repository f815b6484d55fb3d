#pragma once

#include "GNUserInterface/GNPopUpButton.h"

#include <cstdint>

// The pop-up cell of a table column: a pop-up button that draws, inside a
// cell, only its title inset by 3 and two small arrows (up and down) at its
// right end; a delegate can switch the arrows off for a cell.
// User-interface thread only.
class GNTablePopUpDataField : public GNPopUpButton {
    GN_DECLARE_CLASS(GNTablePopUpDataField)
public:
    GNTablePopUpDataField();
    ~GNTablePopUpDataField() override;

    // Not archived; on after construction.
    void setDrawsArrows(bool flag) { _drawsArrows = flag ? 1 : 0; }
    bool drawsArrows() const { return _drawsArrows != 0; }

    virtual float getCellInset();

    GNFont* getEffectiveFont() override;
    void drawRect(GNRect rect) override;

private:
    uint8_t _drawsArrows = 1;
};
