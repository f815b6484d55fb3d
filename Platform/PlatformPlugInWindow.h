#pragma once

#include <cstdint>

// The native window in which a hosted plug-in draws its editor: an X11 child
// window inside a shown window of the display (its id from
// PlatformDisplay::getNativeWindowId), made on a connection of the layer's
// own. The plug-in then makes its own window inside it. User-interface
// thread only.
class PlatformPlugInWindow {
public:
    // Whether an X server can be reached (the connection is opened once).
    static bool isAvailable();
    // A mapped child window of the parent at the place, with a neutral
    // background; 0 when the parent is 0, the size is not positive or there
    // is no X server.
    static uint64_t create(uint64_t parent, int32_t x, int32_t y, int32_t width, int32_t height);
    // Moves and resizes the window and the topmost window inside it (the
    // plug-in's own) to (0, 0, width, height) within it, then has both
    // drawn again. Nothing for 0 or a size that is not positive.
    static void setFrame(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height);
    // Destroys the window with everything inside it; nothing for 0.
    static void destroy(uint64_t window);
    // The window's size as the X server has it; false when it has none.
    static bool getSize(uint64_t window, int32_t* width, int32_t* height);
};
