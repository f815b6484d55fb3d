/*
 * Draws a text cell's title through GNTableDataField with the inset from getCellInset, which a
 * subclass can override, and picks its font by passing the field's own font to getCellFont.
 */
#include "GNUserInterface/GNTableTextDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNTableDataField.h"

GN_DEFINE_CLASS(GNTableTextDataField, GNTextField) { }

GNTableTextDataField::GNTableTextDataField() = default;

GNTableTextDataField::~GNTableTextDataField() = default;

float GNTableTextDataField::getCellInset()
{
    return 3;
}

GNFont* GNTableTextDataField::getEffectiveFont()
{
    return GNTableDataField::getCellFont(_font);
}

void GNTableTextDataField::drawRect(GNRect)
{
    GNTableDataField::drawCellTitle(this, getTitle(), getCellInset());
}
