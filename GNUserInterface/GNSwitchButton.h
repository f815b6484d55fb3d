#pragma once

#include "GNUserInterface/GNButton.h"

// The check box: a toggle button (type 1) painted as a switch, its box
// ticked while its value is not 0, its title beside it. Images, the
// border flag and style and the foreground colour are not drawn.
// User-interface thread only.
class GNSwitchButton : public GNButton {
    GN_DECLARE_CLASS(GNSwitchButton)
public:
    GNSwitchButton();

    void drawRect(GNRect rect) override;
};
