#pragma once

#include "GNUserInterface/GNRulerView.h"

// A ruler of the "Bezier" window: 60 pixels thick, light grey, framed in
// dark grey one pixel short of the side towards the drawing (the vertical ruler one pixel less wide).
// User-interface thread only.
class SVBezierVertiRulerView : public GNRulerView {
    GN_DECLARE_CLASS(SVBezierVertiRulerView)
public:
    float getRulerThickness() override;
    void drawRect(GNRect rect) override;
};
