/*
 * A check-box control that follows the mouse through one armed flag. A press arms it, a drag
 * updates the flag as the pointer crosses the bounds, and the release toggles the value and sends
 * the action only while armed. Drawing passes the same flag on, so the bezel follows the press.
 */
#include "GNUserInterface/GNTableBoolDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNTableBoolDataField, GNControl) { }

GNTableBoolDataField::GNTableBoolDataField() = default;

GNTableBoolDataField::~GNTableBoolDataField() = default;

void GNTableBoolDataField::toggleValue()
{
    // Any value other than 0 counts as on: 0 becomes 1, while 1 or 5 becomes 0.
    setIntValue(getIntValue() == 0 ? 1 : 0);
}

GNSize GNTableBoolDataField::getPreferredSize()
{
    return GNSize { 12, 12 };
}

bool GNTableBoolDataField::acceptsMouseDown()
{
    return true;
}

void GNTableBoolDataField::mouseDown(float, float, int32_t, int32_t)
{
    _pressed = 1;
    setNeedsDisplay();
}

void GNTableBoolDataField::mouseDragged(float x, float y, float, float, int32_t)
{
    bool inside = GNPointInRect(GNPoint { x, y }, getBounds());
    if (inside && _pressed == 0)
        _pressed = 1;
    else if (!inside && _pressed == 1)
        _pressed = 0;
    setNeedsDisplay();
}

bool GNTableBoolDataField::mouseUp(float, float, int32_t)
{
    // The release position is not looked at; the last drag decided whether the cell is armed. The
    // value changes before the action goes out, so the receiver reads the new one.
    if (_pressed) {
        toggleValue();
        GNControl::sendAction();
    }
    _pressed = 0;
    setNeedsDisplay();
    return true;
}

GNObject* GNTableBoolDataField::getObjectValue()
{
    return GNNumber::createWithInt(getIntValue());
}

void GNTableBoolDataField::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    look->drawControlBezel(context, GNControlTypeSwitchButton, getBounds(), 4, getIntValue(), isEnabled(), _pressed,
        false);
}
