#include "GNUserInterface/GNUIDCustomView.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(GNUIDCustomView, GNView) { }

GNUIDCustomView::GNUIDCustomView() = default;

GNUIDCustomView::~GNUIDCustomView() = default;

void GNUIDCustomView::drawRect(GNRect)
{
    GNDictionary* info = GNDictionary::create();
    GNNotificationCenter::getDefaultCenter()->postNotification(
        GNString::createWithCString("GNUIDWillShowTitleForObjectNotification"), this, info, GNPostNow, 0);
    auto* title = dynamic_cast<GNString*>(info->getObjectForKey(GNString::createWithCString("title")));
    if (!title)
        title = GNString::createWithCString("Custom View");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    context->saveGraphicsState();
    context->addClipRect(bounds);
    context->setColor(GNColor::getColorByInterpolating(look->getDarkGrayColor(), look->getLightGrayColor(), 0.5f));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(look->getDarkGrayColor());
    context->setLineWidth(1.0f);
    context->strokeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(GNColor::getBlackColor());
    context->setFont(look->getSystemFont());
    GNRect inset { { bounds.origin.x + 4, bounds.origin.y + 4 }, { bounds.size.width - 8, bounds.size.height - 8 } };
    context->drawStringInRect(title, inset, GNTextAlignmentCenter);
    context->restoreGraphicsState();
}
