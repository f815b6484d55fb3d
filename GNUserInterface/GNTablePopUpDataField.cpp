/*
 * Draws a column's pop-up cell: the title through the GNTableDataField helper, then, unless the
 * arrows are switched off, two arrows at the right end.
 */
#include "GNUserInterface/GNTablePopUpDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTableDataField.h"

GN_DEFINE_CLASS(GNTablePopUpDataField, GNPopUpButton) { }

GNTablePopUpDataField::GNTablePopUpDataField() = default;

GNTablePopUpDataField::~GNTablePopUpDataField() = default;

float GNTablePopUpDataField::getCellInset()
{
    return 3;
}

GNFont* GNTablePopUpDataField::getEffectiveFont()
{
    return GNTableDataField::getCellFont(_font);
}

void GNTablePopUpDataField::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    float inset = getCellInset();
    GNTableDataField::drawCellTitle(this, getTitle(), inset);
    if (!_drawsArrows)
        return;
    GNRect b = getBounds();
    // In a cell 100 wide and 18 high at the origin, with inset 3, x is 94 - 1 - 9 + 4 = 88 and y
    // is 9, so the arrows sit at 9 and 7.
    float x = b.origin.x + (b.size.width - 2 * inset) - 1 - b.size.height / 2 + 4;
    float y = b.origin.y + b.size.height / 2;
    GNAppearance::fillArrowInContext(context, 1, GNPoint { x, y }, 3);
    GNAppearance::fillArrowInContext(context, 0, GNPoint { x, y - 2 }, 3);
}
