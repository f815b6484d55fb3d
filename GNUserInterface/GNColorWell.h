#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNControl.h"

class GNColor;
class GNSwitchButton;

// A control that shows a colour inside a sunken edge. A click opens the
// colour panel over the well's window with the well's colour; a colour
// confirmed there that differs from the shown one becomes the well's and
// the action is sent. Backspace clears the colour (and sends). A gradient
// shows one small well per colour, side by side; choosing a colour in one
// replaces that colour in a copy of the gradient, which becomes the well's
// colour. An optional check box shows whether a colour is set and sets
// black or clears the colour when the user switches it. User-interface
// thread only.
class GNColorWell : public GNControl {
    GN_DECLARE_CLASS(GNColorWell)
public:
    GNColorWell();
    ~GNColorWell() override;

    // Retained; null clears. Redisplays, sets the check box to 1 or 0 and
    // lays out the gradient's wells.
    virtual void setColor(GNColor* color);
    GNColor* getColor() { return _color; }
    // The check box of the well; not retained.
    void setNullValueIndicatorButton(GNSwitchButton* button);
    GNSwitchButton* getNullValueIndicatorButton() { return _nullValueIndicatorButton.get(); }

    // The colour.
    GNObject* getObjectValue() override;
    // A colour (of any colour class) is set; anything else clears it.
    void setObjectValue(GNObject* value) override;
    // "GNChooseSubColorAction" from a gradient's well and
    // "GNColorWellNullValueIndicatorAction" from the check box; the rest
    // goes to the control.
    void performAction(GNAction* action) override;
    // Presses of a mouse button open the colour panel.
    bool handleEvent(GNEvent* event) override;
    // Backspace clears the colour and sends the action.
    bool keyDown(GNString* keySequence, int32_t modifierFlags) override;
    using GNControl::keyDown;
    // The colour filling the bounds, then the sunken edge (lines).
    void drawRect(GNRect rect) override;
    bool acceptsMouseDown() override;
    bool isPopUpView() override;
    void willUpdate() override;
    void didUpdate() override;

    // Binary archives: what the control writes, then the colour.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    // One well per colour of a gradient, none for a plain colour.
    void layOutSubwells();
    // A gradient's well chose a colour.
    void takeSubwellColor(GNColorWell* subwell);

    GNRef<GNColor> _color;
    GNWeak<GNSwitchButton> _nullValueIndicatorButton;
};
