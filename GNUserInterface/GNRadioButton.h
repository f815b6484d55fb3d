#pragma once

#include "GNUserInterface/GNButton.h"

// The radio button: a momentary button that toggles its value with each
// completed click, painted as a ring with a dot while on. It does not group
// itself with other radio buttons: a GNMatrixController does.
// User-interface thread only.
class GNRadioButton : public GNButton {
    GN_DECLARE_CLASS(GNRadioButton)
public:
    GNRadioButton();

    void drawRect(GNRect rect) override;
};
