/*
 * Draws a column's pull-down cell with the GNTableDataField helpers: first the title, then the
 * down arrow, both given the same inset, so a subclass that overrides getCellInset moves the two
 * together.
 */
#include "GNUserInterface/GNTablePullDownDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTableDataField.h"

GN_DEFINE_CLASS(GNTablePullDownDataField, GNPullDownButton) { }

GNTablePullDownDataField::GNTablePullDownDataField() = default;

GNTablePullDownDataField::~GNTablePullDownDataField() = default;

float GNTablePullDownDataField::getCellInset()
{
    return 3;
}

GNFont* GNTablePullDownDataField::getEffectiveFont()
{
    return GNTableDataField::getCellFont(_font);
}

void GNTablePullDownDataField::drawRect(GNRect)
{
    float inset = getCellInset();
    GNTableDataField::drawCellTitle(this, getTitle(), inset);
    GNTableDataField::drawCellDownArrow(this, inset);
}
