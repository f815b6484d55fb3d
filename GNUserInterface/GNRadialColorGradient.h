#pragma once

#include "GNUserInterface/GNColorGradient.h"

// A gradient drawn as concentric filled circles around the rectangle's
// centre: with four colours, the first two make the inner disc and the last
// two the outer ring; one colour fills the rectangle; other counts draw
// nothing. The circles are not clipped to the rectangle: callers clip.
class GNRadialColorGradient : public GNColorGradient {
    GN_DECLARE_CLASS(GNRadialColorGradient)
public:
    GNRadialColorGradient();
    ~GNRadialColorGradient() override;

    void fillRect(float x, float y, float width, float height) override;
};
