#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNSlider.h"

class GNClipView;

// The scroll bar: a slider whose value (0 ... 1) is the scroll position as a
// fraction of the scrollable length, whose knob is as long as the visible
// fraction of the document (the knob proportion), and whose two arrow
// squares, both at the far end, step the value while held: once at the
// press, again after 0.3 s and then every 50 ms of the message queue's clock
// until any input arrives. It serves a GNClipView, which sets its proportion
// and value after every scroll and takes its action
// ("GNClipViewScrollerAction"). A scroller wider than high is horizontal;
// a vertical one runs downward (value 0 is the top). It draws as control
// type 9 through the current look. User-interface thread only.
class GNScroller : public GNSlider {
    GN_DECLARE_CLASS(GNScroller)
public:
    GNScroller();
    ~GNScroller() override;

    // The thickness of the system's scroll bars (the width of an arrow
    // button): the clip view's parts and the native look's scrollers use it.
    static float getSystemScrollerWidth();

    // Redisplays, then stores.
    void setKnobProportion(float proportion);
    float getKnobProportion();
    // Not retained.
    void setClipView(GNClipView* clipView);
    GNClipView* getClipView();
    // Whether a press can move anything: false when the knob fills the
    // track (proportion 1 or more, or a knob as long as the track), else
    // whether the scroller is enabled.
    bool isScrollable();
    // The arrow squares in view coordinates; empty when the look draws no
    // arrow buttons.
    GNRect getIncrementArrowRect();
    GNRect getDecrementArrowRect();
    // One step of the held arrow: a tenth of the knob proportion (a tenth
    // of the range when the proportion is 0), kept within the range; sends
    // the action.
    void stepValueByArrow();

    // The control's responder when set, else the clip view.
    GNResponder* getResponder() override;
    bool isInverted() override;
    bool isVisibleInWindow() override;
    // A scroller never shows a focus ring: it marks and draws its bounds
    // only, so that its redisplay after a scroll leaves the scrolled area
    // alone.
    GNRect getContentBounds() override;
    GNRect getLayoutFrame() override;
    GNRect getKnobRect() override;
    GNRect getTrackRect() override;
    // One visible page as a fraction of the scrollable length: p / (1 - p).
    float getIncrement() override;
    // "GNScrollerButtonPressedAction" steps by the pressed arrow; the rest
    // goes to the control.
    void performAction(GNAction* action) override;
    // A press on an arrow holds it (see the class comment); any other press
    // goes to the slider, as do the wheel and everything else. A scroller
    // that is not scrollable takes presses and does nothing.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;

private:
    // Holds the pressed arrow until the next input.
    void trackArrow();

    GNWeak<GNClipView> _clipView;
    float _knobProportion = 0.33333f;
    bool _incrementArrowHeld = false;
    bool _decrementArrowHeld = false;
};
