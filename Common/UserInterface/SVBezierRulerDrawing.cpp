/*
 * Paints into the current graphics context and does nothing when there is none; the fill must come
 * before the frame, which it would otherwise cover.
 */
#include "Common/UserInterface/SVBezierRulerDrawing.h"

#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

void drawBezierRuler(GNRect bounds, GNRect frame)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setColor(GNColor::getColorWithRGB(0.9f, 0.9f, 0.9f));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(GNColor::getColorWithRGB(0.2f, 0.2f, 0.2f));
    context->setLineWidth(1);
    context->strokeRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}
