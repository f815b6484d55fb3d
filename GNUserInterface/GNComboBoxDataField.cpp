/*
 * Draws a combo box as a table cell, leaving the font choice, the title and the arrow to
 * GNTableDataField's shared helpers; title and arrow get the same inset, read once per drawing.
 */
#include "GNUserInterface/GNComboBoxDataField.h"

#include "GNUserInterface/GNTableDataField.h"

GN_DEFINE_CLASS(GNComboBoxDataField, GNComboBox) { }

GNComboBoxDataField::GNComboBoxDataField() = default;

GNComboBoxDataField::~GNComboBoxDataField() = default;

float GNComboBoxDataField::getCellInset()
{
    return 3;
}

GNFont* GNComboBoxDataField::getEffectiveFont()
{
    return GNTableDataField::getCellFont(_font);
}

void GNComboBoxDataField::drawRect(GNRect)
{
    float inset = getCellInset();
    GNTableDataField::drawCellTitle(this, getTitle(), inset);
    if (_drawsArrow)
        GNTableDataField::drawCellDownArrow(this, inset);
}
