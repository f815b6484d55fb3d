/*
 * Paints a white surface with one diagonal taken from its bounds, and resizes it by a fixed factor
 * for each zoom command, the vertical and horizontal commands alike going through scaleBy.
 */
#include "Common/UserInterface/SVBezierView.h"

#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNScrollView.h"

GN_DEFINE_ROOT_CLASS(SVBezierView) { }

namespace {

// The factors are the square root of 2 and its reciprocal, so a zoom in and a zoom out cancel: 700
// becomes 989.95 and then 700 again.
constexpr float kZoomIn = 1.4142137f;
constexpr float kZoomOut = 0.707107f;

} // namespace

void SVBezierView::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const GNRect bounds = getBounds();
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(GNColor::getColorWithRGB(0.5f, 0.5f, 0.5f));
    context->setLineWidth(1);
    context->drawLine(0, bounds.size.height, bounds.size.width, 0);
}

void SVBezierView::scaleBy(float factor)
{
    const GNRect frame = getFrame();
    setFrameSize(frame.size.width * factor, frame.size.height * factor);
    setNeedsDisplay();
    // Outside a scroll view there are no rulers to redraw, and either ruler may be absent.
    if (GNScrollView* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView())) {
        if (GNView* ruler = scrollView->getHorizontalRulerView())
            ruler->setNeedsDisplay();
        if (GNView* ruler = scrollView->getVerticalRulerView())
            ruler->setNeedsDisplay();
    }
}

void SVBezierView::zoomInVertically() { scaleBy(kZoomIn); }
void SVBezierView::zoomInHorizontally() { scaleBy(kZoomIn); }
void SVBezierView::zoomOutVertically() { scaleBy(kZoomOut); }
void SVBezierView::zoomOutHorizontally() { scaleBy(kZoomOut); }
