/*
 * Draws a titled placeholder. Each draw posts a notification with a fresh dictionary, reads back
 * the title an observer may have put there, then paints within the bounds.
 */
#include "GNUserInterface/GNUIDCustomView.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNUIDCustomView, GNView) { }

GNUIDCustomView::GNUIDCustomView() = default;

GNUIDCustomView::~GNUIDCustomView() = default;

void GNUIDCustomView::drawRect(GNRect)
{
    GNDictionary* info = GNDictionary::create();
    GNNotificationCenter::getDefaultCenter()->postNotification(
        GNString::createWithCString("GNUIDWillShowTitleForObjectNotification"), this, info, GNPostNow, 0);
    // A missing title and one that is not a string both cast to null and get the default.
    auto* title = dynamic_cast<GNString*>(info->getObjectForKey(GNString::createWithCString("title")));
    if (!title)
        title = GNString::createWithCString("Custom View");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    // Saved only after the early return, so that every save meets its restore and the clip ends
    // here.
    context->saveGraphicsState();
    context->addClipRect(bounds);
    drawDesignerPlaceholder(context, look, title);
    context->restoreGraphicsState();
}
