/*
 * Answers each query of the drag loop from the key and button state; Escape is tested first, so it
 * cancels even when the left button is already up.
 */
#include "GNUserInterface/GNDropSource.h"

GNDropSource::GNDropSource(bool showsImage, PlatformWindowHandle window)
    : _showsImage(showsImage)
    , _window(window)
{
}

PlatformDragContinuation GNDropSource::queryContinueDrag(bool escapePressed, uint32_t modifiers)
{
    if (escapePressed)
        return PlatformDragContinuation::Cancel;
    if (!(modifiers & PlatformModifierLeftButton))
        return PlatformDragContinuation::Drop;
    return PlatformDragContinuation::Continue;
}
