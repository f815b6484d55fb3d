#pragma once

#include "GNUserInterface/GNSlider.h"

// The rotary knob: a slider drawn as a circular slider (type 15) of the
// current look and turned by dragging. Pointer travel to the right or
// upward raises the value, to the left or downward lowers it; 100 pixels
// cross the whole range (1000 with the fine-tuning modifier held), so a
// drag right and down by the same distance leaves the value where it was.
// The reset modifier alone puts the default value back, on the press (one
// action with flags 0, no drag) or during a drag. A continuous knob sends
// its action with the drag's phases (1 first, 2 later, 3 at the end), any
// other one action with flags 0 at the end. A range symmetric about zero
// is drawn from the centre. User-interface thread only.
class GNCustomCircularSlider : public GNSlider {
    GN_DECLARE_CLASS(GNCustomCircularSlider)
public:
    GNCustomCircularSlider();
    ~GNCustomCircularSlider() override;

    // Presses of the left button turn the knob; everything else goes to
    // the slider (the wheel steps it).
    bool handleEvent(GNEvent* event) override;
    // Bezel and knob of type 15; the knob's fifth argument is 0 for a range
    // symmetric about zero and 1 otherwise.
    void drawRect(GNRect rect) override;

private:
    // One press of the left button, to its release.
    void turnKnob(GNEvent* event);
    // Sets the default value when there is one; false otherwise.
    bool resetToDefault();
};
