#pragma once

#include "GNUserInterface/GNComboBox.h"

#include <cstdint>

// The combo-box cell of a table column: a combo box that draws, inside a
// cell, only its title inset by 3 in the look's user font (unless it has a
// font of its own) and a small down arrow at its right end, which a delegate
// can switch off for a cell. Edits like a combo box when the table installs
// it as the cell's editor. User-interface thread only.
class GNComboBoxDataField : public GNComboBox {
    GN_DECLARE_CLASS(GNComboBoxDataField)
public:
    GNComboBoxDataField();
    ~GNComboBoxDataField() override;

    // Not archived; on after construction.
    void setDrawsArrow(bool flag) { _drawsArrow = flag ? 1 : 0; }
    bool drawsArrow() const { return _drawsArrow != 0; }

    virtual float getCellInset();

    GNFont* getEffectiveFont() override;
    void drawRect(GNRect rect) override;

private:
    uint8_t _drawsArrow = 1;
};
