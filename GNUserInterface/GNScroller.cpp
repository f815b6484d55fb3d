/*
 * Turns a scroll position and a knob proportion into a drawn bar whose arrow squares can be held.
 * Rectangles are worked out from the bounds and the current look at each call, so none are cached.
 * A press enters at handleEvent, which sets one of two held flags when it hits an arrow square;
 * trackArrow then steps the value until input arrives and clears both flags. stepValueByArrow
 * takes its direction and drawRect its highlight from those flags, so they must be set before
 * either runs. Other presses fall through to the slider.
 */
#include "GNUserInterface/GNScroller.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "Platform/PlatformSystemScheme.h"

#include <algorithm>

GN_DEFINE_CLASS(GNScroller, GNSlider)
{
    // The proportion is declared as a plain attribute, the clip view as a link that does not own
    // its target, in line with the weak reference that holds it.
    declaration.attribute("_knobProportion", &GNScroller::_knobProportion)
        .toOneRelationship("_clipView", &GNScroller::_clipView, "GNClipView")
        .sourceOwnsDestination(false);
}

namespace {

// The held arrow steps again after this long without input, then at the
// repeat interval; both on the message queue's clock.
constexpr double kArrowRepeatDelay = 0.3;
constexpr double kArrowRepeatInterval = 0.05;

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

} // namespace

float GNScroller::getSystemScrollerWidth()
{
    return static_cast<float>(PlatformSystemScheme::getScrollArrowWidth());
}

GNScroller::GNScroller()
{
    _controlType = GNControlTypeScroller;
}

GNScroller::~GNScroller() = default;

void GNScroller::setKnobProportion(float proportion)
{
    // Marks the view even when the proportion is unchanged. The value is stored unclamped;
    // isScrollable deals with 1 and above.
    setNeedsDisplay();
    _knobProportion = proportion;
}

float GNScroller::getKnobProportion()
{
    return _knobProportion;
}

void GNScroller::setClipView(GNClipView* clipView)
{
    _clipView = clipView;
}

GNClipView* GNScroller::getClipView()
{
    return _clipView.get();
}

GNResponder* GNScroller::getResponder()
{
    if (GNResponder* responder = GNControl::getResponder())
        return responder;
    return _clipView.get();
}

bool GNScroller::isInverted()
{
    return false;
}

bool GNScroller::isVisibleInWindow()
{
    return false;
}

GNRect GNScroller::getContentBounds()
{
    return getBounds();
}

GNRect GNScroller::getLayoutFrame()
{
    return getFrame();
}

bool GNScroller::isScrollable()
{
    if (_knobProportion >= 1)
        return false;
    GNRect knob = getKnobRect();
    GNRect track = getTrackRect();
    // Below proportion 1 the look can still return a knob that fills the track. Only the lengths
    // along the axis count, so the origin shift in getKnobRect and getTrackRect does not affect
    // the result.
    if (isHorizontal() ? knob.size.width == track.size.width : knob.size.height == track.size.height)
        return false;
    return isEnabled();
}

GNRect GNScroller::getIncrementArrowRect()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!look->hasScrollerArrowButtons())
        return rectOf(0, 0, 0, 0);
    GNRect b = getBounds();
    // The square's side is the bar's thickness: a horizontal bar 200 by 16 at origin 0 gets its
    // increment square at x = 184.
    if (isHorizontal())
        return rectOf(b.origin.x + b.size.width - b.size.height, b.origin.y, b.size.height, b.size.height);
    return rectOf(b.origin.x, b.origin.y + b.size.height - b.size.width, b.size.width, b.size.width);
}

GNRect GNScroller::getDecrementArrowRect()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!look->hasScrollerArrowButtons())
        return rectOf(0, 0, 0, 0);
    GNRect b = getBounds();
    bool horizontal = isHorizontal();
    // With this flag set, the decrement square sits at the near end, x = 0 in a bar 200 by 16.
    // Otherwise it sits directly before the increment square, at x = 168.
    if (look->hasScrollerArrowsTogether()) {
        float side = horizontal ? b.size.height : b.size.width;
        return rectOf(b.origin.x, b.origin.y, side, side);
    }
    GNRect increment = getIncrementArrowRect();
    if (horizontal)
        increment.origin.x -= increment.size.width;
    else
        increment.origin.y -= increment.size.height;
    return increment;
}

GNRect GNScroller::getKnobRect()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    GNRect knob = look->getPartRect(GNControlTypeScroller, bounds, getNormalizedValue(), _knobProportion);
    // The near end is taken by the decrement square in this case, so the knob moves along by one
    // thickness. getTrackRect must shift by the same amount, or knob and track no longer line up.
    if (look->hasScrollerArrowsTogether()) {
        if (isHorizontal())
            knob.origin.x += bounds.size.height;
        else
            knob.origin.y += bounds.size.width;
    }
    return knob;
}

GNRect GNScroller::getTrackRect()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    GNRect track = look->getContentRect(GNControlTypeScroller, bounds);
    if (look->hasScrollerArrowsTogether()) {
        if (isHorizontal())
            track.origin.x += bounds.size.height;
        else
            track.origin.y += bounds.size.width;
    }
    return track;
}

float GNScroller::getIncrement()
{
    // With a proportion of 0.25 this gives 0.25 / 0.75, a third: the document is four pages long
    // and three of them are scrollable.
    return _knobProportion / (1 - _knobProportion);
}

void GNScroller::stepValueByArrow()
{
    float value = getFloatValue();
    GNRect bounds = getBounds();
    float length = isHorizontal() ? bounds.size.width : bounds.size.height;
    // The length cancels out, leaving a tenth of the proportion. For length 200 and proportion
    // 0.25 it is 20 / 800 = 0.025; for proportion 0 it is 20 / 200 = 0.1.
    float step = _knobProportion != 0 ? (length / 10) / (length / _knobProportion) : (length / 10) / length;
    // If both flags were set, the increment would win. With neither set the value stays as it is,
    // yet the action is still sent.
    if (_incrementArrowHeld)
        value = std::min(value + step, getMaxFloatValue());
    else if (_decrementArrowHeld)
        value = std::max(value - step, getMinFloatValue());
    setFloatValue(value);
    sendAction();
    setNeedsDisplay();
}

void GNScroller::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("GNScrollerButtonPressedAction")) {
        stepValueByArrow();
        return;
    }
    GNControl::performAction(action);
}

bool GNScroller::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNSlider::handleEvent(event);
    // The press is reported as handled, so it does not reach the slider's own tracking.
    if (!isScrollable())
        return true;
    // Without a root view the event's location is used unconverted.
    GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
    if (GNAppearance::getCurrentAppearance()->hasScrollerArrowButtons()) {
        if (GNPointInRect(point, getIncrementArrowRect()))
            _incrementArrowHeld = true;
        else if (GNPointInRect(point, getDecrementArrowRect()))
            _decrementArrowHeld = true;
    }
    if (!_incrementArrowHeld && !_decrementArrowHeld)
        return GNSlider::handleEvent(event);
    // Tracking sends actions and handles members afterwards, so this reference keeps the scroller
    // alive until trackArrow returns.
    GNRef<GNScroller> keep(this);
    trackArrow();
    return true;
}

void GNScroller::trackArrow()
{
    setNeedsDisplay();
    stepValueByArrow();
    GNRootView* root = getRootView();
    // Mended: the arrow repeats on the clock (after the delay, every repeat
    // interval) instead of once per poll, as fast as the machine polls.
    double timeout = kArrowRepeatDelay;
    // A null result means the timeout passed without input, which earns another step: at about 0.3
    // s, 0.35 s, 0.4 s and so on after the press. The first event returned ends the hold. Without
    // a root view the single step above is all that happens.
    while (root && !root->getNextEventWhileTracking(timeout)) {
        stepValueByArrow();
        timeout = kArrowRepeatInterval;
    }
    // Both flags must be cleared here: handleEvent tests them after its hit test, so one left set
    // would turn a later press on the knob or track into an arrow press.
    _incrementArrowHeld = false;
    _decrementArrowHeld = false;
    setNeedsDisplay();
}

void GNScroller::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    bool scrollable = isScrollable();
    // A held arrow replaces the general highlight: 2 for increment, 3 for decrement, else 1 or 0.
    int32_t highlighted = isHighlighted() ? 1 : 0;
    if (_incrementArrowHeld)
        highlighted = 2;
    else if (_decrementArrowHeld)
        highlighted = 3;
    GNRect bounds = getBounds();
    context->saveGraphicsState();
    if (look->hasScrollerArrowButtons())
        context->addClipRect(rect);
    look->drawControlBezel(context, GNControlTypeScroller, bounds, 0, 0, scrollable, highlighted, false);
    // A bar that cannot scroll shows its bezel without a knob.
    if (scrollable)
        look->drawControlKnob(
            context, GNControlTypeScroller, bounds, getNormalizedValue(), _knobProportion, isEnabled(), highlighted, 0);
    context->restoreGraphicsState();
}
