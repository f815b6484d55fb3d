#pragma once

#include "GNUserInterface/GNView.h"

class SVMelody;

// The drawing surface of the "Bezier" window, used to look at time curves
// while developing: white, with a grey diagonal from the lower left to the
// upper right corner. Every zoom button scales both directions at once, and
// the view redisplays itself and both rulers. User-interface thread only.
class SVBezierView : public GNView {
    GN_DECLARE_CLASS(SVBezierView)
public:
    // The melody whose curves the rulers would show; nothing sets it, so it
    // stays null (not retained).
    SVMelody* getMelody() const { return _melody; }

    void drawRect(GNRect rect) override;
    // Width and height by 1.4142137.
    void zoomInVertically() override;
    void zoomInHorizontally() override;
    // Width and height by 0.707107.
    void zoomOutVertically() override;
    void zoomOutHorizontally() override;

private:
    void scaleBy(float factor);

    SVMelody* _melody = nullptr;
};
