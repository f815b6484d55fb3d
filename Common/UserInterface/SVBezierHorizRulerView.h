#pragma once

#include "GNUserInterface/GNRulerView.h"

// A ruler of the "Bezier" window: 60 pixels thick, light grey, framed in
// dark grey one pixel short of the side towards the drawing (the horizontal ruler one pixel less high).
// User-interface thread only.
class SVBezierHorizRulerView : public GNRulerView {
    GN_DECLARE_CLASS(SVBezierHorizRulerView)
public:
    float getRulerThickness() override;
    void drawRect(GNRect rect) override;
};
