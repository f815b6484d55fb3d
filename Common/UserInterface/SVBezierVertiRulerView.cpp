/*
 * Repaints the whole ruler, not only the rectangle asked for; bounds 60 pixels wide give a frame
 * 59 wide.
 */
#include "Common/UserInterface/SVBezierVertiRulerView.h"

#include "Common/UserInterface/SVBezierRulerDrawing.h"

GN_DEFINE_ROOT_CLASS(SVBezierVertiRulerView) { }

float SVBezierVertiRulerView::getRulerThickness()
{
    return kBezierRulerThickness;
}

void SVBezierVertiRulerView::drawRect(GNRect)
{
    const GNRect bounds = getBounds();
    drawBezierRuler(bounds, GNRect { bounds.origin, { bounds.size.width - 1, bounds.size.height } });
}
