#pragma once

#include "Platform/PlatformDragAndDrop.h"

#include <functional>

// The GTK display's side of drag and drop: every native window's drawing
// area (a GtkWidget, passed untyped so that no GTK header spreads) is a
// drag destination and can start drags. Drags over the areas go to the
// layer's drag and drop: the program's own drag with its own data object,
// another program's through a data object that fetches the dropped targets
// (waiting at most the clipboard's read time-out). The program's drags run
// in GTK's drag loop, offering each format under its clipboard targets.
// User-interface thread only.
class PlatformGtkDragAndDrop : public PlatformDragAndDrop::NativeDrag {
public:
    // `areaOf` answers the drawing area that shows a window, or null.
    PlatformGtkDragAndDrop(PlatformDisplay& display, std::function<void*(PlatformWindowHandle)> areaOf);
    ~PlatformGtkDragAndDrop() override;

    void attachArea(void* area);
    PlatformDragResult runNativeDrag(PlatformDragAndDrop& dragAndDrop, PlatformDropSource* source) override;

    struct State;

private:
    State* _state;
};
