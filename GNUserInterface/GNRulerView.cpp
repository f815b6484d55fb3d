/*
 * Draws a plain ruler and works out which clip view, document and axis it belongs to. The ruler
 * stores no link to its owner: getClipView() goes from the enclosing clip view to that view's
 * master, and the axis tests ask the master which of its two ruler slots holds this object. The
 * answers therefore depend on GNScrollView having wrapped the ruler and set the master first.
 * drawRect() makes the same comparison without raising, so a ruler outside a clip view still
 * paints its background.
 */
#include "GNUserInterface/GNRulerView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNScrollView.h"

GN_DEFINE_CLASS(GNRulerView, GNView) { }

GNRulerView::GNRulerView()
{
    // initObject() replaces this size with a square of the ruler's thickness.
    _frame = GNRect { { 0, 0 }, { 2000, 2000 } };
}

GNRulerView::~GNRulerView() = default;

void GNRulerView::initObject()
{
    GNView::initObject();
    // The thickness goes into both sides because the axis is not known yet; GNScrollView later
    // reads the height for a horizontal ruler and the width for a vertical one. The call is
    // virtual, so a subclass's thickness counts here.
    float thickness = getRulerThickness();
    setFrame(0, 0, thickness, thickness);
}

float GNRulerView::getRulerThickness()
{
    return 15;
}

GNClipView* GNRulerView::getClipView()
{
    auto* holder = dynamic_cast<GNClipView*>(getEnclosingClipView());
    return holder ? holder->getMaster() : nullptr;
}

GNView* GNRulerView::getClientView()
{
    if (GNClipView* clip = getClipView())
        if (GNView* document = clip->getDocumentView())
            return document;
    if (auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView()))
        return scrollView->getDocumentView();
    return nullptr;
}

bool GNRulerView::isHorizontalRuler()
{
    GNClipView* clip = getClipView();
    GN_ASSERT_TEXT(clip, "getClipView()");
    return clip->getHorizontalRulerView() == this;
}

bool GNRulerView::isVerticalRuler()
{
    GNClipView* clip = getClipView();
    GN_ASSERT_TEXT(clip, "getClipView()");
    return clip->getVerticalRulerView() == this;
}

void GNRulerView::drawRect(GNRect)
{
    // The argument is ignored and the whole bounds are repainted.
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect b = getBounds();
    float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    context->setColor(GNColor::getColorWithRGB(0.333f, 0.333f, 0.333f));
    context->fillRect(x, y, w, h);
    context->setLineWidth(1);
    GNClipView* clip = getClipView();
    if (!clip)
        return;
    context->setColor(look->getBlackColor());
    if (clip->getHorizontalRulerView() == this) {
        context->drawLine(x, y + h - 2, x + w - 1, y + h - 2);
        context->setFont(look->getSystemFont());
        // Ticks are a twentieth of the width apart, so they spread as the ruler grows: 200 wide
        // gives a step of 10. At the default height of 15 they run from 8 down to the base line at
        // 13.
        for (float p = _firstTickOffset - 1; p < w; p += w / 20)
            context->drawLine(x + p, y + 8, x + p, y + h - 2);
    } else if (clip->getVerticalRulerView() == this) {
        context->drawLine(x + w - 2, y, x + w - 2, y + h - 1);
        for (float p = _firstTickOffset - 1; p < h; p += h / 20)
            context->drawLine(x + 8, y + p, x + w - 2, y + p);
    }
}
