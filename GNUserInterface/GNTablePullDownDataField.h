#pragma once

#include "GNUserInterface/GNPullDownButton.h"

// The pull-down cell of a table column: a pull-down button that draws,
// inside a cell, only its title inset by 3 and a small down arrow at its
// right end. User-interface thread only.
class GNTablePullDownDataField : public GNPullDownButton {
    GN_DECLARE_CLASS(GNTablePullDownDataField)
public:
    GNTablePullDownDataField();
    ~GNTablePullDownDataField() override;

    virtual float getCellInset();

    GNFont* getEffectiveFont() override;
    void drawRect(GNRect rect) override;
};
