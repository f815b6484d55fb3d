#pragma once

#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A window of the display service; 0 is no window. Handles are never reused
// within a process, so a stale handle finds nothing.
using PlatformWindowHandle = uint64_t;

// The display service: top-level windows, each with a backing store (a
// surface that painting draws into, which can be read back and scrolled) and
// a position on the screen. Two backends, chosen at run time: "headless"
// keeps the windows off-screen on a fixed virtual 1920 x 1080 screen; "gtk"
// shows each window's backing store in a GTK 3 window. User-interface thread
// only.
class PlatformDisplay {
public:
    // The process's display, made on the first call: the backend named by
    // GN_DISPLAY ("headless" or "gtk"); without it, GTK when a display server
    // can be reached, else headless. A GTK backend that cannot open its
    // display falls back to headless.
    static PlatformDisplay* getDisplay();
    // Replaces the process's display by a new one of the named backend;
    // null (and the old display kept) when that backend cannot start. Every
    // window of the old display is gone.
    static PlatformDisplay* useBackend(const char* name);

    virtual ~PlatformDisplay();
    PlatformDisplay(const PlatformDisplay&) = delete;
    PlatformDisplay& operator=(const PlatformDisplay&) = delete;

    // "headless" or "gtk".
    virtual const char* getName() const = 0;
    virtual int32_t getScreenWidth() const = 0;
    virtual int32_t getScreenHeight() const = 0;

    // A hidden window whose client area has its top-left corner at (x, y) of
    // the screen; its backing store is cleared to opaque white. 0 when the
    // size is not positive.
    PlatformWindowHandle createWindow(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& title);
    void destroyWindow(PlatformWindowHandle window);
    bool isWindow(PlatformWindowHandle window) const;

    // The client area: screen position and size; false for no window.
    bool getWindowFrame(PlatformWindowHandle window, PlatformPixelRect* frame) const;
    // Moves and resizes the client area. A new size gets a new backing store
    // that keeps the pixels both sizes share (the rest white).
    bool setWindowFrame(PlatformWindowHandle window, PlatformPixelRect frame);
    bool setWindowTitle(PlatformWindowHandle window, const std::string& title);
    std::string getWindowTitle(PlatformWindowHandle window) const;
    bool showWindow(PlatformWindowHandle window, bool visible);
    bool isWindowVisible(PlatformWindowHandle window) const;

    // Null for no window. A resize replaces the backing store, so holders
    // ask again after one.
    std::shared_ptr<PlatformSurface> getBackingStore(PlatformWindowHandle window) const;
    // The shown window takes the new pixels of the rectangle (client
    // coordinates) from the backing store.
    bool invalidateRect(PlatformWindowHandle window, PlatformPixelRect rect);
    // Moves the backing store's pixels inside the rectangle by (dx, dy) and
    // shows the result.
    bool scrollRect(PlatformWindowHandle window, PlatformPixelRect rect, int32_t dx, int32_t dy);
    // Writes the backing store as a PNG file.
    bool captureWindow(PlatformWindowHandle window, const char* path);

    // Client-area coordinates to screen coordinates and back.
    bool clientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) const;
    bool screenToClient(PlatformWindowHandle window, int32_t* x, int32_t* y) const;

    // The X11 window id of a shown window (for plug-in editors), 0 when there
    // is none.
    virtual uint64_t getNativeWindowId(PlatformWindowHandle window);
    // Handles what the window system has sent, without waiting.
    virtual void processPendingEvents();
    // Has a shown window put its backing store on the screen, handling the
    // window system's events until it has or the time-out has passed;
    // answers whether it has. Off-screen windows show their backing store
    // as it is: at once true.
    virtual bool waitForPaint(PlatformWindowHandle window, double timeoutSeconds);

protected:
    PlatformDisplay();

    struct WindowRecord {
        PlatformPixelRect frame;
        std::string title;
        bool visible = false;
        std::shared_ptr<PlatformSurface> backingStore;
        void* native = nullptr;  // the backend's own window
    };

    // Backend hooks, called after the record has changed.
    virtual void windowCreated(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowDestroyed(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowFrameChanged(PlatformWindowHandle window, WindowRecord& record, bool resized);
    virtual void windowTitleChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowVisibilityChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowInvalidated(PlatformWindowHandle window, WindowRecord& record, PlatformPixelRect rect);

    WindowRecord* findRecord(PlatformWindowHandle window);
    const WindowRecord* findRecord(PlatformWindowHandle window) const;
    // Ends every window; backends call it from their destructors, while
    // their hooks still work.
    void destroyAllWindows();

private:
    std::map<PlatformWindowHandle, WindowRecord> _windows;
    PlatformWindowHandle _nextHandle = 1;
};
