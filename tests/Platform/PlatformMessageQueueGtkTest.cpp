// The user-interface thread's queue with GTK's loop as its event pump,
// under a virtual X server: what it hands over first.
#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <string>
#include <unistd.h>

namespace {

// The colour the X server shows at a point of a window, asked over a
// connection of the test's own once GTK's requests have reached the server.
uint32_t shownPixel(Display* x, uint64_t xid, int px, int py)
{
    gdk_display_sync(gdk_display_get_default());
    XImage* image = XGetImage(x, xid, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

// The next message of the queue other than a paint message (whose update
// rectangle is taken, as a window procedure would); false when none waits.
bool takeMessage(PlatformMessageQueue* queue, PlatformDisplay* display, PlatformMessage* message)
{
    for (int taken = 0; taken < 100 && queue->peek(message, true); ++taken) {
        if (message->kind != PlatformMessageKindPaint)
            return true;
        PlatformPixelRect rect {};
        display->beginPaint(message->window, &rect);
    }
    return false;
}

Bool isButtonPress(Display*, XEvent* event, XPointer seen)
{
    if (event->type == ButtonPress || (event->type == GenericEvent && event->xcookie.evtype == XI_ButtonPress))
        *reinterpret_cast<bool*>(seen) = true;
    return False; // every event stays queued for GTK
}

// Whether a button press has reached GTK's own connection to the server.
// The test's connection being in step with the server says nothing of when
// GTK's socket gets the press: until it has, GTK's loop rightly paints what
// is due, so the test reads GTK's connection (leaving every event queued for
// GTK, which looks at that queue before polling) before it lets the loop run.
bool gtkHasPress()
{
    Display* gtkX = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    bool seen = false;
    XEvent unused;
    XCheckIfEvent(gtkX, &unused, isButtonPress, reinterpret_cast<XPointer>(&seen));
    return seen;
}

// Whether a frame of GTK's is under way for a window: from the moment a
// frame flushes the events it holds until it has painted and resumes them,
// GTK delivers no newer input, so a press that arrives meanwhile rightly
// comes after that frame's paint.
struct FrameWatch {
    bool inFlight = false;

    void watch(uint64_t xid)
    {
        GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
        clock_ = window ? gdk_window_get_frame_clock(window) : nullptr;
        if (!clock_)
            return;
        g_signal_connect(clock_, "flush-events", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
            static_cast<FrameWatch*>(data)->inFlight = true;
        }), this);
        g_signal_connect(clock_, "resume-events", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
            static_cast<FrameWatch*>(data)->inFlight = false;
        }), this);
    }

    void unwatch()
    {
        if (clock_)
            g_signal_handlers_disconnect_by_data(clock_, this);
        clock_ = nullptr;
    }

    bool watching() const { return clock_ != nullptr; }

private:
    GdkFrameClock* clock_ = nullptr;
};

void fillBackingStore(PlatformDisplay* display, PlatformWindowHandle window, uint32_t color)
{
    PlatformCanvas canvas(display->getBackingStore(window));
    canvas.setColor(color);
    canvas.fillRect(0, 0, 64, 48);
}

// A press waits for no repaint: with the whole window due to be repainted
// when a button goes down on it, the user-interface thread's queue hands
// over the press before GTK repaints (a repaint of a large window can take
// tens of milliseconds), and the repaint follows once the press is taken.
TEST(PlatformMessageQueueGtkTest, AButtonPressIsTakenBeforeARepaintThatIsDue)
{
    std::string program = VirtualXServer::findProgram();
    ASSERT_FALSE(program.empty()) << "Xvfb is not installed (scripts/install-deps installs it)";
    VirtualXServer server;
    ASSERT_TRUE(server.start(program));
    PlatformDisplay* display = PlatformDisplay::useBackend("gtk");
    ASSERT_NE(display, nullptr);
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    display->attachToQueue(queue);

    PlatformWindowHandle window = display->createWindow(100, 80, 64, 48, "Press first");
    ASSERT_NE(window, 0u);
    fillBackingStore(display, window, 0xFFC02010u);
    display->showWindow(window, true);
    ASSERT_TRUE(display->waitForPaint(window, 20));
    const uint64_t xid = display->getNativeWindowId(window);
    ASSERT_NE(xid, 0u);
    Display* x = XOpenDisplay(server.getDisplay().c_str());
    ASSERT_NE(x, nullptr);
    FrameWatch frames;
    frames.watch(xid);
    ASSERT_TRUE(frames.watching());

    // The pointer into the window, and what that brings taken.
    XTestFakeMotionEvent(x, -1, 120, 100, CurrentTime);
    XSync(x, False);
    PlatformMessage message {};
    bool moved = false;
    for (int round = 0; round < 200 && !moved; ++round) {
        while (takeMessage(queue, display, &message))
            moved = moved || message.kind == PlatformMessageKindMouseMove;
        if (!moved)
            usleep(10000);
    }
    ASSERT_TRUE(moved);
    // The move came with a frame of GTK's (motion is delivered at a frame's
    // start); that frame ends, painting nothing new, before the test goes on.
    for (int round = 0; round < 200 && frames.inFlight; ++round) {
        while (takeMessage(queue, display, &message)) { }
        if (frames.inFlight)
            usleep(5000);
    }
    ASSERT_FALSE(frames.inFlight);
    ASSERT_EQ(shownPixel(x, xid, 20, 20), 0xC02010u);

    // The whole window due to be repainted in another colour, then the
    // button pressed.
    fillBackingStore(display, window, 0xFF1040E0u);
    ASSERT_TRUE(display->invalidateRect(window, { 0, 0, 64, 48 }));
    // GTK repaints at its next frame, at most a frame period (60 Hz) away.
    usleep(50000);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XSync(x, False);
    bool arrived = false;
    for (int round = 0; round < 500 && !arrived; ++round) {
        arrived = gtkHasPress();
        if (!arrived)
            usleep(2000);
    }
    ASSERT_TRUE(arrived) << "the press never reached GTK's connection";
    bool pressed = false;
    for (int round = 0; round < 200 && !pressed; ++round) {
        pressed = takeMessage(queue, display, &message) && message.kind == PlatformMessageKindLeftButtonDown;
        if (!pressed)
            usleep(10000);
    }
    ASSERT_TRUE(pressed);
    EXPECT_EQ(shownPixel(x, xid, 20, 20), 0xC02010u) << "the window was repainted before the press was taken";

    // Then the repaint.
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    bool repainted = false;
    for (int round = 0; round < 200 && !repainted; ++round) {
        while (takeMessage(queue, display, &message)) { }
        repainted = shownPixel(x, xid, 20, 20) == 0x1040E0u;
        if (!repainted)
            usleep(10000);
    }
    EXPECT_TRUE(repainted);

    frames.unwatch();
    XCloseDisplay(x);
    display->detachFromQueue(queue);
    display->destroyWindow(window);
    display->processPendingEvents();
    EXPECT_NE(PlatformDisplay::useBackend("headless"), nullptr);
}

} // namespace
