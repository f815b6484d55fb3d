/*
 * Repaints the whole ruler, not only the rectangle asked for; bounds 60 pixels high give a frame
 * 59 high.
 */
#include "Common/UserInterface/SVBezierHorizRulerView.h"

#include "Common/UserInterface/SVBezierRulerDrawing.h"

GN_DEFINE_ROOT_CLASS(SVBezierHorizRulerView) { }

float SVBezierHorizRulerView::getRulerThickness()
{
    return kBezierRulerThickness;
}

void SVBezierHorizRulerView::drawRect(GNRect)
{
    const GNRect bounds = getBounds();
    drawBezierRuler(bounds, GNRect { bounds.origin, { bounds.size.width, bounds.size.height - 1 } });
}
