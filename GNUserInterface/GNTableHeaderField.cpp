/*
 * Draws a column title over a header bezel, reading the integer value, enabled state and highlight
 * at each draw, so that one control can be set up anew and drawn for column after column. Without
 * a font of its own it uses the appearance's system font.
 */
#include "GNUserInterface/GNTableHeaderField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNTableHeaderField, GNControl) { }

GNTableHeaderField::GNTableHeaderField()
{
    _isSmall = true;
}

GNTableHeaderField::~GNTableHeaderField() = default;

void GNTableHeaderField::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect b = getBounds();
    look->drawControlBezel(context, GNControlTypeHeaderField, b, 4, getIntValue(), isEnabled(), isHighlighted(), false);
    context->setFont(_font ? _font.get() : look->getSystemFont());
    context->setColor(look->getBlackColor());
    if (GNString* title = getTitle())
        context->drawStringAtPoint(title, b.origin.x + 3, b.origin.y + 14);
}
