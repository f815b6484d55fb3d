#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNAction;
class OVControlsView;

// The "Controls" window: every control of the framework in the current
// look, for trying them by hand. The controller is the controls' target: it
// logs each action with the control's caption, its value and the action's
// flags ("Controls: Slider: 0.73 sent with flags 2") and redraws the
// captions. Closing the window closes the controller, which frees the
// window, its controls and the controller. User-interface thread only.
class OVControlsWindowController : public GNViewController {
    GN_DECLARE_CLASS(OVControlsWindowController)
public:
    // Autoreleased; the window is loaded from the definition "Controls" and
    // shown. The close box closes the controller.
    static OVControlsWindowController* createAndShow();

    OVControlsView* getControlsView() { return _controlsView; }
    // The action of every control of the window.
    void controlChanged(GNAction* action);

protected:
    void releaseObjects() override;

private:
    GNRef<OVControlsView> _controlsView;
};
