#pragma once

#include "Platform/PlatformDragAndDrop.h"

// The source side of a drag the program runs: it tells the drag loop to
// go on, to drop when the left button is released, or to cancel on Escape.
// The window system moves the drag image with the pointer and shows its
// default cursors. User-interface thread only.
class GNDropSource : public PlatformDropSource {
public:
    GNDropSource(bool showsImage, PlatformWindowHandle window);

    PlatformDragContinuation queryContinueDrag(bool escapePressed, uint32_t modifiers) override;
    bool showsImage() const { return _showsImage; }
    PlatformWindowHandle getWindow() const { return _window; }

private:
    bool _showsImage;
    PlatformWindowHandle _window;
};
