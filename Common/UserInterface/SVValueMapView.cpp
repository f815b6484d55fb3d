/*
 * Draws the curve low + (high - low) x t^power and lets the mouse reshape it. mouseDown picks what
 * to change from the current limits, mouseDragged applies each movement to it, and mouseUp clears
 * the choice, so they rely on being called in that order. Drawing and hit testing both place a
 * value v at h - v x h, so a change to one needs the same change in the other.
 */
#include "Common/UserInterface/SVValueMapView.h"

#include "Common/UserInterface/SVDrawBevelFrame.h"

#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVValueMapView, GNControl)
{
    declaration.attribute("_lowLimit", &SVValueMapView::_lowLimit)
        .attribute("_highLimit", &SVValueMapView::_highLimit)
        .attribute("_power", &SVValueMapView::_power);
}

namespace {

// Each step of a power drag bends the curve by this factor per pixel.
constexpr double kPowerStep = 1.03;

} // namespace

// Sends no action, unlike an edit with the mouse. Nothing is clamped here; a later drag clamps
// only the limit it moves.
void SVValueMapView::setValues(double lowLimit, double highLimit, double power)
{
    _lowLimit = lowLimit;
    _highLimit = highLimit;
    _power = power;
    setNeedsDisplay();
}

// With a positive power, t = 0 gives the low limit and t = 1 the high one. Limits 0.2 and 0.8 with
// power 2 give 0.2 + 0.6 x 0.25 = 0.35 at t = 0.5.
double SVValueMapView::getValueAt(double t) const
{
    return _lowLimit + (_highLimit - _lowLimit) * std::pow(t, _power);
}

void SVValueMapView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    const float w = bounds.size.width;
    const float h = bounds.size.height;
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(0, 0, w, h);
    context->beginPath();
    context->moveToPoint(0, h);
    // The loop runs once even at zero width, hence the test before dividing.
    for (float x = 0; x <= w; x += 1)
        context->lineToPoint(x, h - static_cast<float>(getValueAt(w > 0 ? x / w : 0)) * h);
    context->lineToPoint(w, h);
    context->lineToPoint(0, h);
    context->closePath();
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->fillPath();
    context->setColor(GNColor::getColorWithRGB(0.666f, 0.666f, 0.666f));
    context->setLineWidth(1);
    const float highY = static_cast<float>(1 - _highLimit) * h;
    const float lowY = h - h * static_cast<float>(_lowLimit);
    for (const float y : { highY, lowY }) {
        context->beginPath();
        context->moveToPoint(0, y);
        context->lineToPoint(w, y);
        context->strokePath();
    }
    SVDrawBevelFrame(0, 0, w, h, 2);
}

bool SVValueMapView::acceptsMouseDown()
{
    return true;
}

void SVValueMapView::mouseDown(float, float y, int32_t, int32_t)
{
    const double h = getBounds().size.height;
    // At height 100 with limits 0 and 1, top is 7 and bottom 95, so a line on the view's edge can
    // still be grabbed. The high limit is tested first and wins where the two zones overlap.
    const double top = std::max(h * (1 - _highLimit) + 3, 7.0);
    const double bottom = std::min(h - h * _lowLimit - 3, h - 5);
    _dragsHighLimit = y < top;
    _dragsLowLimit = !_dragsHighLimit && y > bottom;
}

void SVValueMapView::mouseDragged(float, float y, float, float previousY, int32_t)
{
    const double h = getBounds().size.height;
    // Positive d means downwards. At height 100, 10 pixels down lower a limit by 0.1; for the
    // power they multiply it by 1.03^10, about 1.34, however many steps the drag takes.
    const double d = static_cast<double>(y) - static_cast<double>(previousY);
    if (_dragsHighLimit && h > 0)
        _highLimit = std::min(std::max(_highLimit - d / h, _lowLimit), 1.0);
    else if (_dragsLowLimit && h > 0)
        _lowLimit = std::max(std::min(_lowLimit - d / h, _highLimit), 0.0);
    else
        _power *= std::pow(kPowerStep, d);
    setNeedsDisplay();
    if (isContinuous())
        sendAction();
}

bool SVValueMapView::mouseUp(float, float, int32_t)
{
    // The flags are cleared after sending, so the action's receiver can still ask which limit was
    // dragged.
    if (!isContinuous())
        sendAction();
    _dragsHighLimit = false;
    _dragsLowLimit = false;
    return true;
}
