/*
 * Paints numbered lines and vertical rules for just the rect it is asked to draw, working out from
 * the rect which of them fall inside, so the cost does not grow with the document's height.
 */
#include "Orvo/OVLongDocumentView.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(OVLongDocumentView, GNView) { }

namespace {

constexpr float kLineHeight = 24;
constexpr float kRuleSpacing = 40;

} // namespace

void OVLongDocumentView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    float bottom = rect.origin.y + rect.size.height;
    float right = rect.origin.x + rect.size.width;
    context->setColor(GNColor::getColorWithRGB(0.8f, 0.8f, 0.8f));
    // Starting from a multiple of 40 keeps the rules in place whichever part is redrawn: a rect
    // from x 90 starts at 80.
    for (float x = std::floor(rect.origin.x / kRuleSpacing) * kRuleSpacing; x < right; x += kRuleSpacing)
        context->fillRect(x, rect.origin.y, 1, rect.size.height);
    context->setFont(look->getSystemFont());
    context->setColor(GNColor::getBlackColor());
    int32_t first = static_cast<int32_t>(std::floor(rect.origin.y / kLineHeight));
    int32_t last = static_cast<int32_t>(std::ceil(bottom / kLineHeight));
    for (int32_t line = std::max(first, 0); line < last; ++line) {
        GNString* text = GNString::createWithFormat("Line %d of the long document", line + 1);
        context->drawStringInRect(text, GNRect { { 6, line * kLineHeight + 4 }, { 380, kLineHeight - 4 } }, 0);
    }
}

bool OVLongDocumentView::isOpaque()
{
    // Holds because drawRect fills the whole rect with white first.
    return true;
}

void OVLongDocumentView::beginTemporaryDrawing()
{
    GNRect frame = getFrame();
    // The frame's origin moves opposite to the scrolling: a frame at y -48 is logged as 48.
    GNLog("Long document at %d, %d", static_cast<int>(-frame.origin.x), static_cast<int>(-frame.origin.y));
}
