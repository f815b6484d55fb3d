#pragma once

#include "GNUserInterface/GNControl.h"

#include <cstdint>

// Maps between the value an owner sees and the knob's stored position:
// direction 0 turns a value into a position, 1 a position back into a value.
using GNSliderScalingFunction = float (*)(float value, int32_t direction);

// The linear slider: a control whose float value is the knob's position in
// a float range, with an optional scaling function between the owner's
// value and that position. It tracks the mouse (the knob jumps to a click
// and follows the pointer; with the fine-tuning modifier a click steps by
// getIncrement and a drag moves relatively, ten times finer), resets to its
// default value on a click with the reset modifier, and steps 0.05 of the
// range per wheel notch. While dragged it sends its action with a phase
// code in the action's modifier flags: 1 the first continuous send of a
// drag, 2 every further one, 3 the end of a drag that sent continuously, 0
// a single change. A slider wider than high is horizontal; otherwise it is
// vertical and runs upward (inverted). Scrollers and the custom and
// circular sliders build on it. User-interface thread only.
class GNSlider : public GNControl {
    GN_DECLARE_CLASS(GNSlider)
public:
    GNSlider();
    ~GNSlider() override;

    // Process-wide modifier masks (event key flags): fine tuning, default
    // Shift (4), and reset, default Alt (8). A mask of 0 is refused.
    static void setFineTuningModifierFlags(int32_t flags);
    static int32_t getFineTuningModifierFlags();
    static void setResetModifierFlags(int32_t flags);
    static int32_t getResetModifierFlags();

    // Each also sets the control's integer bound (truncated).
    virtual void setMinFloatValue(float value);
    virtual float getMinFloatValue();
    virtual void setMaxFloatValue(float value);
    virtual float getMaxFloatValue();
    // Not archived: a function address means nothing in a file.
    virtual void setScalingFunction(GNSliderScalingFunction function);
    virtual GNSliderScalingFunction getScalingFunction();
    virtual bool isHorizontal();
    virtual bool isVertical();
    virtual bool isInverted();
    // The look's knob rectangle at the drawn position, and its track.
    virtual GNRect getKnobRect();
    virtual GNRect getTrackRect();
    // The position as a fraction of the range, bypassing the scaling
    // function; an empty range answers 0.
    virtual void setNormalizedValue(float t);
    virtual float getNormalizedValue();
    // The step of a fine-tuning click, as a fraction of the range: 0.05.
    virtual float getIncrement();

    // Through the scaling function when there is one.
    void setFloatValue(float value) override;
    float getFloatValue() override;
    void setMinValue(int32_t value) override;
    void setMaxValue(int32_t value) override;
    // A GNNumber or a GNString (read as a float) sets the float value;
    // anything else the minimum.
    void setObjectValue(GNObject* value) override;
    // An autoreleased GNNumber of the float value.
    GNObject* getObjectValue() override;
    // Bezel and knob of a slider (type 14) through the current look.
    void drawRect(GNRect rect) override;
    bool isOpaque() override;
    // The wheel, and presses of the left button (reset, step, or a drag
    // that ends with the release); everything else goes to the control.
    bool handleEvent(GNEvent* event) override;

    // Binary archives: the control's part, then the float range.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    // One press of the left button, to the end of its drag.
    void trackMouse(GNEvent* event);
    // t clamped to 0 ... 1.
    void stepNormalizedValue(float delta);

    float _minFloatValue = 0;
    float _maxFloatValue = 1;
    GNSliderScalingFunction _scalingFunction = nullptr;
};
