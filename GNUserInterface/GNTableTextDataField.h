#pragma once

#include "GNUserInterface/GNTextField.h"

// The text-field cell of a table column: a text field that draws, inside a
// cell, only its text inset by 3 (no bezel, no cropping, no alignment) in
// the look's user font unless it has a font of its own.
// User-interface thread only.
class GNTableTextDataField : public GNTextField {
    GN_DECLARE_CLASS(GNTableTextDataField)
public:
    GNTableTextDataField();
    ~GNTableTextDataField() override;

    virtual float getCellInset();

    GNFont* getEffectiveFont() override;
    void drawRect(GNRect rect) override;
};
