#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNAction;
class GNColorWell;
class GNControl;
class GNCustomCircularSlider;
class GNList;
class GNTextField;
class GNTriangle;
class GNWindow;

// The band of custom controls at the bottom of the "Controls" window: a
// rotary knob over a range symmetric about zero ("Pan", -1 ... 1) and one
// over 0.4 ... 1 ("Gain"), a volume slider, a text field with arrows, a
// colour well with the check box that sets or clears its colour, a well of
// a three-colour gradient, and a disclosure triangle that shows two more
// controls below it (the window grows for them). Each control stands under
// a caption with its name and value (the triangle's beside it). The
// controls send "controlChanged" without a responder: the chain brings it
// to this view, their superview, so that no control holds the view; the
// view logs it as the window's controller does ("Controls: Pan: 0.25 sent
// with flags 2") and redraws the captions. Built in code when made.
// User-interface thread only.
class OVCustomControlsView : public GNView {
    GN_DECLARE_CLASS(OVCustomControlsView)
public:
    // The captioned controls, in the order they were made.
    GNList* getControls() { return _controls; }
    GNCustomCircularSlider* getPanKnob() { return _panKnob; }
    GNColorWell* getColorWell() { return _colorWell; }
    GNColorWell* getGradientWell() { return _gradientWell; }
    GNTextField* getStepField() { return _stepField; }
    GNTriangle* getTriangle() { return _triangle; }
    // The caption as drawn: the control's name (its tool tip) and its
    // value; a colour well's value is its colour as "#RRGGBB" (or "none"),
    // a gradient's its number of colours, a text field's its text.
    GNString* getCaptionOfControl(GNControl* control);

    // The action of every control of the band.
    void controlChanged(GNAction* action);

    void drawRect(GNRect rect) override;
    bool isOpaque() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void buildControls();
    // Adds a control captioned with the name, sending "controlChanged".
    void addCaptionedControl(GNControl* control, const char* name, GNRect frame);

    GNRef<GNList> _controls;
    GNRef<GNCustomCircularSlider> _panKnob;
    GNRef<GNColorWell> _colorWell;
    GNRef<GNColorWell> _gradientWell;
    GNRef<GNTextField> _stepField;
    GNRef<GNTriangle> _triangle;
};
