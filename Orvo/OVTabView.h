#pragma once

#include "GNUserInterface/GNTabView.h"

// The main window's tab view: tabs 70 wide, 74 apart from x 10, the
// selected one 2 taller than the others so that it stands out. Clicks and
// drawing follow these rectangles. User-interface thread only.
class OVTabView : public GNTabView {
    GN_DECLARE_CLASS(OVTabView)
public:
    GNRect getTabRectAtIndex(int32_t index) override;
};
