/*
 * Draws a table cell as usual for a leaf, and for a branch narrows the value's area to make room
 * for an arrow.
 */
#include "GNUserInterface/GNBrowserDataField.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNBrowserDataField, GNTableDataField)
{
    declaration.attribute("_isLeaf", &GNBrowserDataField::_isLeaf);
}

void GNBrowserDataField::setLeaf(bool flag)
{
    _isLeaf = flag;
}

bool GNBrowserDataField::isLeaf()
{
    return _isLeaf;
}

void GNBrowserDataField::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (_isLeaf || !context) {
        GNTableDataField::drawRect(rect);
        return;
    }
    GNRect bounds = getBounds();
    float height = bounds.size.height;
    context->saveGraphicsState();
    // In a cell 100 by 20 at the origin the value is clipped to a width of 80 and the arrow placed
    // at (89, 10). The arrow comes after the restore, since this clip would hide it.
    context->addClipRect(GNRect { bounds.origin, { bounds.size.width - height, height } });
    GNTableDataField::drawRect(rect);
    context->restoreGraphicsState();
    GNAppearance::fillArrowInContext(context, 3,
        GNPoint { bounds.origin.x + bounds.size.width - 1 - height / 2, height / 2 }, 5);
}
