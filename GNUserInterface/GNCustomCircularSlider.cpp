/*
 * Turns a rotary knob by running its own event loop from the press to the release. Each pointer
 * move is turned into a change of value relative to the previous point, and the action is sent
 * with phases that tell the receiver where in the drag it is. Drawing is left to the current
 * appearance.
 */
#include "GNUserInterface/GNCustomCircularSlider.h"

#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNCustomCircularSlider, GNSlider) { }

namespace {

// Pointer pixels that cross the whole range, without and with fine tuning.
constexpr float kTravel = 100;
constexpr float kFineTravel = 1000;

} // namespace

GNCustomCircularSlider::GNCustomCircularSlider()
{
    _isContinuous = true;
    _keyEquivalent = 0;
    _isHighlighted = false;
}

GNCustomCircularSlider::~GNCustomCircularSlider() = default;

bool GNCustomCircularSlider::resetToDefault()
{
    GNObject* value = getDefaultObjectValue();
    if (!value)
        return false;
    setObjectValue(value);
    return true;
}

bool GNCustomCircularSlider::handleEvent(GNEvent* event)
{
    // Other events keep the slider's behaviour. A left press on a disabled knob is still reported
    // as handled, so it goes no further.
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNSlider::handleEvent(event);
    if (isEnabled()) {
        // Actions sent during the drag may drop the last outside reference to the knob.
        GNRef<GNCustomCircularSlider> keep(this);
        turnKnob(event);
    }
    return true;
}

void GNCustomCircularSlider::turnKnob(GNEvent* event)
{
    // The flags are compared for equality, so the reset modifier together with another one starts
    // a normal drag.
    if (event->getKeyFlags() == getResetModifierFlags() && resetToDefault()) {
        setNeedsDisplay();
        sendActionWithFlags(0);
        return;
    }
    auto viewPoint = [this](GNEvent* from) {
        return getRootView() ? convertPointFromScreen(from->getMouseLocation()) : from->getMouseLocation();
    };
    _isHighlighted = true;
    setNeedsDisplay();
    GNPoint last = viewPoint(event);
    updateToolTip();
    int32_t phase = 1;
    auto sendWhileDragged = [this, &phase] {
        if (!isContinuous())
            return;
        sendActionWithFlags(phase);
        // Phase stays 1 until something was sent. A drag without a send therefore ends with 0
        // below instead of 3.
        phase = 2;
    };
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        int32_t flags = tracked->getKeyFlags();
        if (tracked->getType() == GNEventTypeMouseMoved) {
            GNPoint point = viewPoint(tracked);
            float travel = flags == getFineTuningModifierFlags() ? kFineTravel : kTravel;
            // View coordinates grow downwards: up counts as positive.
            float change = (getMaxFloatValue() - getMinFloatValue()) * ((point.x - last.x) - (point.y - last.y)) / travel;
            // std::clamp needs its bounds in order, and the range may run from high to low.
            float low = std::min(getMinFloatValue(), getMaxFloatValue());
            float high = std::max(getMinFloatValue(), getMaxFloatValue());
            if (flags != getResetModifierFlags() || !resetToDefault())
                GNControl::setFloatValue(std::clamp(_floatValue + change, low, high));
            sendWhileDragged();
            // Moves past the end of the range are not saved up, so turning back takes effect at
            // once.
            last = point;
            setNeedsDisplay();
        } else if (tracked->getType() == GNEventTypeFlagsChanged && flags == getResetModifierFlags()
            && resetToDefault()) {
            sendWhileDragged();
            setNeedsDisplay();
        }
        updateToolTip();
    }
    _isHighlighted = false;
    hideToolTip();
    setNeedsDisplay();
    sendActionWithFlags(phase == 2 ? 3 : 0);
}

void GNCustomCircularSlider::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    // A range of -1 to 1 gives 0, a range of 0 to 1 gives 1.
    float fromCentre = std::fabs(getMaxFloatValue()) == std::fabs(getMinFloatValue()) ? 0.0f : 1.0f;
    look->drawControlBezel(context, GNControlTypeCircularSlider, bounds, 0, 0, isEnabled(), isHighlighted(), false);
    look->drawControlKnob(context, GNControlTypeCircularSlider, bounds, getNormalizedValue(), fromCentre, isEnabled(),
        isHighlighted(), false);
}
