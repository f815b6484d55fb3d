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
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    float inset = getCellInset();
    GNTableDataField::drawCellTitle(this, getTitle(), inset);
    GNRect b = getBounds();
    float h = b.size.height;
    GNPoint centre { b.origin.x + (b.size.width - 2 * inset) - 1 - h / 2 + 4, b.origin.y + h - 1 - h / 2 };
    GNAppearance::fillArrowInContext(context, 1, centre, 4);
}
