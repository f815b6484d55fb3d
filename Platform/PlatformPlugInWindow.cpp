/*
 * Creates, places, measures and destroys the X11 windows that hold plug-in editors, over one
 * display connection opened at first use and shared by all calls. The public functions take the
 * lock, fetch the connection and send their work through the request helper, which swaps the error
 * handler and waits for the server. Without a display they answer false or 0, or do nothing.
 */
#include "Platform/PlatformPlugInWindow.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {

// The background behind a plug-in's window, the grey of the controls.
constexpr unsigned long kBackground = 0xd6d6d6;

// Guards the connection and its flag, and keeps two calls from interleaving their swaps of the
// error handler, which is one per process.
std::mutex gLock;
Display* gDisplay = nullptr;
bool gTried = false;

// Errors of calls about windows another client destroyed meanwhile (a
// plug-in closing its window) are not fatal here.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

Display* connection()
{
    // The caller holds gLock. A failed opening is remembered too, so the display is tried once and
    // not on every call.
    if (!gTried) {
        gTried = true;
        gDisplay = XOpenDisplay(nullptr);
    }
    return gDisplay;
}

// Runs a request with the errors it causes ignored, and waits for the server.
template <typename Request>
void request(Display* display, Request body)
{
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    body();
    // Xlib sends requests late and errors come back later still. Without this wait an error could
    // arrive after the old handler is back, and Xlib's default one ends the process.
    XSync(display, False);
    XSetErrorHandler(previous);
}

}  // namespace

bool PlatformPlugInWindow::isAvailable()
{
    std::lock_guard<std::mutex> guard(gLock);
    return connection() != nullptr;
}

uint64_t PlatformPlugInWindow::create(uint64_t parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // X refuses windows with no width or height, and negative values would turn into huge unsigned
    // ones.
    if (!parent || width <= 0 || height <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(gLock);
    Display* display = connection();
    if (!display)
        return 0;
    Window window = 0;
    request(display, [&] {
        window = XCreateSimpleWindow(display, static_cast<Window>(parent), x, y, unsigned(width), unsigned(height), 0,
            0, kBackground);
        if (window)
            XMapWindow(display, window);
    });
    // A parent that has gone leaves a window id the server refused.
    XWindowAttributes attributes {};
    if (window && !XGetWindowAttributes(display, window, &attributes))
        window = 0;
    return window;
}

void PlatformPlugInWindow::setFrame(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!window || width <= 0 || height <= 0)
        return;
    std::lock_guard<std::mutex> guard(gLock);
    Display* display = connection();
    if (!display)
        return;
    request(display, [&] {
        const auto own = static_cast<Window>(window);
        XMoveResizeWindow(display, own, x, y, unsigned(width), unsigned(height));
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // The server lists children from bottom to top, so the last is the topmost: of three,
        // children[2] is stretched over the whole frame. Its position is relative to this window,
        // hence 0, 0.
        if (XQueryTree(display, own, &root, &parent, &children, &count) && children) {
            if (count > 0)
                XMoveResizeWindow(display, children[count - 1], 0, 0, unsigned(width), unsigned(height));
            // The list belongs to the caller and must be freed with XFree.
            XFree(children);
        }
        // Zero width and height mean up to the window's edges, and True asks for Expose events so
        // that the area is drawn again.
        XClearArea(display, own, 0, 0, 0, 0, True);
    });
}

void PlatformPlugInWindow::destroy(uint64_t window)
{
    if (!window)
        return;
    std::lock_guard<std::mutex> guard(gLock);
    Display* display = connection();
    if (!display)
        return;
    // The server destroys the window's children with it, including a plug-in's window still
    // inside.
    request(display, [&] { XDestroyWindow(display, static_cast<Window>(window)); });
}

bool PlatformPlugInWindow::getSize(uint64_t window, int32_t* width, int32_t* height)
{
    if (!window)
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    Display* display = connection();
    if (!display)
        return false;
    XWindowAttributes attributes {};
    // Set inside the request, so a window that has gone gives false and leaves the caller's values
    // untouched.
    bool known = false;
    request(display, [&] { known = XGetWindowAttributes(display, static_cast<Window>(window), &attributes) != 0; });
    if (!known)
        return false;
    // Either output may be null when the caller wants only the other.
    if (width)
        *width = attributes.width;
    if (height)
        *height = attributes.height;
    return true;
}
