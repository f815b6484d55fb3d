#pragma once

#include "GNUserInterface/GNSlider.h"

// A linear slider painted as a volume slider (type 16) of the current look;
// it tracks the mouse as every slider does. User-interface thread only.
class GNCustomSlider : public GNSlider {
    GN_DECLARE_CLASS(GNCustomSlider)
public:
    GNCustomSlider();
    ~GNCustomSlider() override;

    // Bezel and knob of type 16 at the drawn position (upward when
    // inverted), the knob filling its proportion.
    void drawRect(GNRect rect) override;
};
