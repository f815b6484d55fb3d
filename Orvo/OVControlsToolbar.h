#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNToolbar.h"

class GNToolBox;
class GNToolBoxView;

// The "Controls" window's toolbar, 30 high: a docked tool box of four
// tools (Arrow; Pencil, whose column offers a thin and a thick pencil;
// Eraser, disabled; Zoom). A click chooses a tool; holding the button on
// Pencil, or dragging from it, opens its column in a palette that never
// takes the keyboard focus. Each choice is logged ("Controls: Tool: Thick
// pencil") by the tool box's target, a view of its own outside the window
// that holds nothing, so no reference loops back. User-interface thread only.
class OVControlsToolbar : public GNToolbar {
    GN_DECLARE_CLASS(OVControlsToolbar)
public:
    GNToolBox* getToolBox();
    GNToolBoxView* getToolBoxView() { return _toolBoxView; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNToolBoxView> _toolBoxView;
};
