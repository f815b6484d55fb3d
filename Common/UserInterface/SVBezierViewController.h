#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class SVBezierView;

// The one controller of the "Bezier" window: a zoomable drawing surface in a
// scroll view with two 60-pixel rulers. The application builds the window
// anew at each "SVShowBezierViewAction" and brings it to the front.
// User-interface thread only.
class SVBezierViewController : public GNWindowController {
    GN_DECLARE_CLASS(SVBezierViewController)
public:
    // Made on first use and kept for the life of the program.
    static SVBezierViewController* getSharedInstance();

    // What "SVShowBezierViewAction" does: marks the window built, builds it
    // and brings it to the front.
    void showBezierWindow();
    // Content 800 x 800 at (420, 190), titled "Bezier"; the scroll view fills
    // it and holds a 700 x 700 surface.
    void createWindow() override;

    SVBezierView* getBezierView() const { return _bezierView; }
    bool isWindowBuilt() const { return _windowBuilt; }

protected:
    void releaseObjects() override;

private:
    GNRef<SVBezierView> _bezierView;
    bool _windowBuilt = false;
};
