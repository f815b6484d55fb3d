/*
 * Paints a progress bar through the current appearance, the bezel first and the knob at the bar's
 * value over it, and archives one flag after the base control's part. Without a graphics context
 * or an appearance nothing is drawn.
 */
#include "GNUserInterface/GNProgressBar.h"

#include "GNFoundation/GNCoder.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNProgressBar, GNControl)
{
    declaration.attribute("_isIndetermined", &GNProgressBar::_isIndetermined);
}

void GNProgressBar::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    look->drawControlBezel(context, GNControlTypeProgressBar, bounds, 0, 0, isEnabled(), false, false);
    look->drawControlKnob(context, GNControlTypeProgressBar, bounds, getFloatValue(), 1.0f, isEnabled(), false, false);
}

bool GNProgressBar::isOpaque()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    // With no appearance the answer is false.
    return look && look->isPartOpaque(GNControlTypeProgressBar, getBounds());
}

void GNProgressBar::encodeWithCoder(GNCoder* coder)
{
    GNControl::encodeWithCoder(coder);
    if (!coder->isKeyedEncoder())
        coder->encodeBool(_isIndetermined);
}

void GNProgressBar::initWithCoder(GNCoder* coder)
{
    GNControl::initWithCoder(coder);
    // Must mirror encodeWithCoder: base part, then one bool, or whatever follows is misread.
    if (!coder->isKeyedDecoder())
        _isIndetermined = coder->decodeBool();
}
