/*
 * Strokes a plain outline or a two-line bevel on the current graphics context, and does nothing
 * without one. The bevel is four L-shaped paths; raised and sunken share their geometry and differ
 * only in the greys.
 */
#include "Common/UserInterface/SVDrawBevelFrame.h"

#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

void SVDrawBevelFrame(float x, float y, float width, float height, int kind)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setLineWidth(1);
    if (kind == 0) {
        context->setColor(GNColor::getColorWithRGB(0, 0, 0));
        context->strokeRect(x, y, width, height);
        return;
    }
    if (kind != 1 && kind != 2)
        return;
    // Here y grows downwards. With x 10, y 10, width 100 and height 20, right is 110 and bottom
    // 30, and the inner lines run at 11, 109 and 29.
    const float bottom = y + height;
    const float right = x + width;
    // The outer and inner top-left edges, then the outer and inner
    // bottom-right ones.
    const float edges[4][6] = {
        { x, bottom, x, y, right, y },
        { x + 1, bottom - 1, x + 1, y + 1, right - 1, y + 1 },
        { x, bottom, right, bottom, right, y },
        { x + 1, bottom - 1, right - 1, bottom - 1, right - 1, y + 1 },
    };
    // The greys follow the order of edges: a raised frame is light at the top left and dark at the
    // bottom right, a sunken one the reverse.
    const float raised[4] = { 1.0f, 0.666f, 0.0f, 0.333f };
    const float sunken[4] = { 0.333f, 0.0f, 1.0f, 0.666f };
    for (int i = 0; i < 4; ++i) {
        const float grey = kind == 1 ? raised[i] : sunken[i];
        context->setColor(GNColor::getColorWithRGB(grey, grey, grey));
        // Each edge is its own path, so that it takes its own grey; later edges paint over the
        // corners they share with earlier ones.
        context->beginPath();
        context->moveToPoint(edges[i][0], edges[i][1]);
        context->lineToPoint(edges[i][2], edges[i][3]);
        context->lineToPoint(edges[i][4], edges[i][5]);
        context->strokePath();
    }
}
