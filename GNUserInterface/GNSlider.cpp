#include "GNUserInterface/GNSlider.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The scaling function is not an attribute: an address has no meaning in a
// file (and no room in its 32-bit integer field), so a decoded slider has
// none and its owner sets it again.
GN_DEFINE_CLASS(GNSlider, GNControl)
{
    declaration.attribute("_minFloatValue", &GNSlider::_minFloatValue)
        .attribute("_maxFloatValue", &GNSlider::_maxFloatValue);
}

namespace {

constexpr int32_t kDefaultFineTuningFlags = GNKeyFlagShift;
constexpr int32_t kDefaultResetFlags = GNKeyFlagAlt;
int32_t gFineTuningFlags = kDefaultFineTuningFlags;
int32_t gResetFlags = kDefaultResetFlags;

float clampedUnit(float t)
{
    if (std::isnan(t))
        return 0;
    return std::clamp(t, 0.0f, 1.0f);
}

// c / span, or 0 where the knob fills the track.
float fraction(float c, float span)
{
    return span > 0 ? c / span : 0;
}

} // namespace

void GNSlider::setFineTuningModifierFlags(int32_t flags)
{
    GN_ASSERT_TEXT(flags != 0, "flags != 0");
    gFineTuningFlags = flags;
}

int32_t GNSlider::getFineTuningModifierFlags()
{
    if (gFineTuningFlags == 0)
        gFineTuningFlags = kDefaultFineTuningFlags;
    return gFineTuningFlags;
}

void GNSlider::setResetModifierFlags(int32_t flags)
{
    GN_ASSERT_TEXT(flags != 0, "flags != 0");
    gResetFlags = flags;
}

int32_t GNSlider::getResetModifierFlags()
{
    if (gResetFlags == 0)
        gResetFlags = kDefaultResetFlags;
    return gResetFlags;
}

GNSlider::GNSlider()
{
    _controlType = GNControlTypeSlider;
    _isContinuous = true;
}

GNSlider::~GNSlider() = default;

void GNSlider::setMinFloatValue(float value)
{
    setNeedsDisplay();
    _minValue = GNTruncatedIntValue(value);
    _minFloatValue = value;
    rangeDidChange();
}

float GNSlider::getMinFloatValue()
{
    return _minFloatValue;
}

void GNSlider::setMaxFloatValue(float value)
{
    setNeedsDisplay();
    _maxValue = GNTruncatedIntValue(value);
    _maxFloatValue = value;
    rangeDidChange();
}

float GNSlider::getMaxFloatValue()
{
    return _maxFloatValue;
}

void GNSlider::setScalingFunction(GNSliderScalingFunction function)
{
    _scalingFunction = function;
}

GNSliderScalingFunction GNSlider::getScalingFunction()
{
    return _scalingFunction;
}

bool GNSlider::isHorizontal()
{
    GNRect bounds = getBounds();
    return bounds.size.width > bounds.size.height;
}

bool GNSlider::isVertical()
{
    GNRect bounds = getBounds();
    return bounds.size.height >= bounds.size.width;
}

bool GNSlider::isInverted()
{
    return isVertical();
}

GNRect GNSlider::getKnobRect()
{
    float t = getNormalizedValue();
    if (isInverted())
        t = 1 - t;
    return GNAppearance::getCurrentAppearance()->getPartRect(GNControlTypeSlider, getBounds(), t, 0);
}

GNRect GNSlider::getTrackRect()
{
    return GNAppearance::getCurrentAppearance()->getContentRect(GNControlTypeSlider, getBounds());
}

void GNSlider::setNormalizedValue(float t)
{
    GNControl::setFloatValue(_minFloatValue + (_maxFloatValue - _minFloatValue) * t);
}

float GNSlider::getNormalizedValue()
{
    float range = _maxFloatValue - _minFloatValue;
    if (range == 0 || !std::isfinite(range))
        return 0;
    return (_floatValue - _minFloatValue) / range;
}

float GNSlider::getIncrement()
{
    return 0.05f;
}

void GNSlider::setFloatValue(float value)
{
    if (_scalingFunction)
        value = _scalingFunction(value, 0);
    GNControl::setFloatValue(value);
}

float GNSlider::getFloatValue()
{
    return _scalingFunction ? _scalingFunction(_floatValue, 1) : _floatValue;
}

void GNSlider::setMinValue(int32_t value)
{
    GNControl::setMinValue(value);
    _minFloatValue = static_cast<float>(value);
}

void GNSlider::setMaxValue(int32_t value)
{
    GNControl::setMaxValue(value);
    _maxFloatValue = static_cast<float>(value);
}

void GNSlider::setObjectValue(GNObject* value)
{
    if (value && value->isMemberOfClassWithName("GNNumber"))
        setFloatValue(static_cast<GNNumber*>(value)->getFloatValue());
    else if (value && value->isMemberOfClassWithName("GNString"))
        setFloatValue(std::strtof(static_cast<GNString*>(value)->getCString(), nullptr));
    else
        setFloatValue(getMinFloatValue());
}

GNObject* GNSlider::getObjectValue()
{
    return GNNumber::createWithFloat(getFloatValue());
}

void GNSlider::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    float t = getNormalizedValue();
    if (isInverted())
        t = 1 - t;
    GNRect bounds = getBounds();
    look->drawControlBezel(context, GNControlTypeSlider, bounds, 0, 0, isEnabled(), isHighlighted(), false);
    look->drawControlKnob(context, GNControlTypeSlider, bounds, t, 1, isEnabled(), isHighlighted(), false);
}

bool GNSlider::isOpaque()
{
    return false;
}

void GNSlider::stepNormalizedValue(float delta)
{
    setNormalizedValue(clampedUnit(getNormalizedValue() + delta));
}

bool GNSlider::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    if (event->getType() == GNEventTypeScrollWheel && isEnabled()) {
        // A notch is ±5: 0.05 of the range, whatever the orientation.
        stepNormalizedValue(static_cast<float>(event->getMouseWheelDelta()) / 100);
        setNeedsDisplay();
        sendActionWithFlags(0);
        return true;
    }
    if (event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        if (isEnabled()) {
            GNRef<GNSlider> keep(this);
            trackMouse(event);
        }
        return true;
    }
    return GNControl::handleEvent(event);
}

void GNSlider::trackMouse(GNEvent* event)
{
    int32_t flags = event->getKeyFlags();
    if ((flags & getResetModifierFlags()) && getDefaultObjectValue()) {
        setObjectValue(getDefaultObjectValue());
        sendActionWithFlags(0);
        return;
    }
    _isHighlighted = true;
    auto viewPoint = [this](GNEvent* from) {
        return getRootView() ? convertPointFromScreen(from->getMouseLocation()) : from->getMouseLocation();
    };
    GNPoint click = viewPoint(event);
    float px = click.x;
    float py = click.y;
    GNRect knob = getKnobRect();
    GNRect track = getTrackRect();
    float kx = knob.origin.x, ky = knob.origin.y, kw = knob.size.width, kh = knob.size.height;
    float tx = track.origin.x, ty = track.origin.y, tw = track.size.width, th = track.size.height;
    bool horizontal = isHorizontal();
    bool inverted = isInverted();
    bool insideKnob = px >= kx && px <= kx + kw - 1 && py >= ky && py <= ky + kh - 1;
    if (!insideKnob && (flags & getFineTuningModifierFlags())) {
        // One step towards the click; no drag follows.
        float increment = getIncrement();
        bool forward = horizontal ? px > kx + kw - 1 : py > ky + kh - 1;
        float down = inverted ? -increment : increment;
        stepNormalizedValue(horizontal ? (forward ? increment : -increment) : (forward ? down : -down));
        _isHighlighted = false;
        setNeedsDisplay();
        sendActionWithFlags(0);
        return;
    }
    if (!insideKnob) {
        // The knob jumps to the click, measured from the view's origin.
        float t;
        if (horizontal) {
            float c = std::max(px - std::floor(kw * 0.5f), 0.0f);
            if (kw + c > tw)
                c = tw - kw;
            t = clampedUnit(fraction(c, tw - kw));
        } else {
            float c = std::max(py - std::floor(kh * 0.5f), 0.0f);
            if (kh + c > th)
                c = th - kh;
            t = clampedUnit(fraction(c, th - kh));
            if (inverted)
                t = 1 - t;
        }
        setNormalizedValue(t);
        knob = getKnobRect();
        kx = knob.origin.x, ky = knob.origin.y, kw = knob.size.width, kh = knob.size.height;
    }
    float grabX = px - kx;
    float grabY = py - ky;
    float lastX = px;
    float lastY = py;
    int32_t phase = 1;
    bool relative = false;
    updateToolTip();
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        bool fine = (tracked->getKeyFlags() & getFineTuningModifierFlags()) != 0;
        if (fine)
            relative = true;
        if (tracked->getType() == GNEventTypeMouseMoved) {
            GNPoint point = viewPoint(tracked);
            float t;
            if (!relative && horizontal) {
                float c = std::clamp(point.x - grabX - tx, 0.0f, std::max(tw - kw, 0.0f));
                t = fraction(c, tw - kw);
            } else if (!relative) {
                float c = std::clamp(point.y - grabY - ty, 0.0f, std::max(th - kh, 0.0f));
                t = fraction(c, th - kh);
                if (inverted)
                    t = 1 - t;
                t = clampedUnit(t);
            } else {
                float d = horizontal ? point.x - lastX : inverted ? lastY - point.y : point.y - lastY;
                d = fraction(d, horizontal ? tw - kw : th - kh);
                if (fine)
                    d /= 10;
                t = clampedUnit(getNormalizedValue() + d);
            }
            setNormalizedValue(t);
            if (isContinuous()) {
                sendActionWithFlags(phase);
                phase = 2;
            }
            lastX = point.x;
            lastY = point.y;
        }
        updateToolTip();
    }
    hideToolTip();
    _isHighlighted = false;
    setNeedsDisplay();
    sendActionWithFlags(phase == 2 ? 3 : 0);
}

void GNSlider::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeFloat(_minFloatValue);
    coder->encodeFloat(_maxFloatValue);
}

void GNSlider::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _minFloatValue = coder->decodeFloat();
    _maxFloatValue = coder->decodeFloat();
}
