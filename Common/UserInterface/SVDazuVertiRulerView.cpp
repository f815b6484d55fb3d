/*
 * Passes key presses to the client view, answering false without one, and reduces sizes to their
 * vertical component.
 */
#include "Common/UserInterface/SVDazuVertiRulerView.h"

bool SVDazuVertiRulerView::keyDown(GNString* keySequence, int32_t modifierFlags)
{
    GNView* client = getClientView();
    return client ? client->keyDown(keySequence, modifierFlags) : false;
}

GNSize SVDazuVertiRulerView::convertSizeToAxis(GNSize size)
{
    return GNSize { 0, size.height };
}
