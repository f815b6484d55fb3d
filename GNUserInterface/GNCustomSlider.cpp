/*
 * Sets up a slider that is continuous from the start and paints its bezel and knob through the
 * current appearance, drawing nothing without a graphics context or appearance.
 */
#include "GNUserInterface/GNCustomSlider.h"

#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNCustomSlider, GNSlider) { }

GNCustomSlider::GNCustomSlider()
{
    _isContinuous = true;
    _isHighlighted = false;
}

GNCustomSlider::~GNCustomSlider() = default;

void GNCustomSlider::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    float position = getNormalizedValue();
    // Only the drawn position is mirrored, so 0.25 is painted at 0.75 while the value stays
    // unchanged.
    if (isInverted())
        position = 1 - position;
    GNRect bounds = getBounds();
    look->drawControlBezel(context, GNControlTypeVolumeSlider, bounds, 0, 0, isEnabled(), isHighlighted(), false);
    look->drawControlKnob(context, GNControlTypeVolumeSlider, bounds, position, 1, isEnabled(), isHighlighted(), false);
}
