#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Each test has a virtual X server of its own with the GTK display on it
// as the process's, and a connection of its own to that server to read back
// what the server shows; a fatal failure when Xvfb is missing or GTK cannot
// open the display. The headless display is the process's again afterwards.
class PlatformDisplayGtkTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string program = VirtualXServer::findProgram();
        ASSERT_FALSE(program.empty()) << "Xvfb is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(server.start(program));
        display = PlatformDisplay::useBackend("gtk");
        ASSERT_NE(display, nullptr);
        x = XOpenDisplay(server.getDisplay().c_str());
        ASSERT_NE(x, nullptr);
    }

    void TearDown() override
    {
        if (x)
                if (display)
            display->processPendingEvents();
        EXPECT_NE(PlatformDisplay::useBackend("headless"), nullptr);
    }

    VirtualXServer server;
    PlatformDisplay* display = nullptr;
    Display* x = nullptr;
};

TEST_F(PlatformDisplayGtkTest, AWindowShowsItsBackingStoreOnTheXServer)
{
    EXPECT_STREQ(display->getName(), "gtk");
    EXPECT_EQ(display->getScreenWidth(), 1920);
    EXPECT_EQ(display->getScreenHeight(), 1080);

    PlatformWindowHandle window = display->createWindow(100, 80, 64, 48, "Backing store");
    ASSERT_NE(window, 0u);
    {
        PlatformCanvas canvas(display->getBackingStore(window));
        canvas.setColor(0xFFC02010u);
        canvas.fillRect(0, 0, 32, 48);
        canvas.setColor(0xFF1040E0u);
        canvas.fillRect(32, 24, 32, 24);
    }
    display->showWindow(window, true);
    ASSERT_TRUE(display->waitForPaint(window, 20));
    uint64_t xid = display->getNativeWindowId(window);
    ASSERT_NE(xid, 0u);

    // Read the window's pixels back from the server over a connection of our own.
    XImage* image = XGetImage(x, xid, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
    int differences = 0;
    for (int y = 0; y < 48; ++y) {
        for (int xx = 0; xx < 64; ++xx) {
            uint32_t shown = static_cast<uint32_t>(XGetPixel(image, xx, y)) & 0xFFFFFFu;
            if (shown != (store->getPixel(xx, y) & 0xFFFFFFu))
                ++differences;
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(XGetPixel(image, 5, 5) & 0xFFFFFF, 0xC02010u);
    EXPECT_EQ(XGetPixel(image, 40, 30) & 0xFFFFFF, 0x1040E0u);
    EXPECT_EQ(XGetPixel(image, 40, 10) & 0xFFFFFF, 0xFFFFFFu);
    XDestroyImage(image);

    // A scroll shows at once in the window.
    display->scrollRect(window, { 0, 0, 64, 48 }, 0, -24);
    ASSERT_TRUE(display->waitForPaint(window, 20));
    image = XGetImage(x, xid, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 40, 5) & 0xFFFFFF, 0x1040E0u);
    XDestroyImage(image);

    display->destroyWindow(window);
}

// The window a window of the screen belongs to is the one its X11 window
// is transient for (WM_TRANSIENT_FOR), by which a window manager keeps it
// above its owner; read on a connection of our own. The owner set before
// the window shows and while it shows, changed, cleared, and destroyed.
TEST_F(PlatformDisplayGtkTest, AnOwnedWindowIsTransientForItsOwnerOnTheXServer)
{

    const PlatformWindowHandle frame
        = display->createWindowOfKind(PlatformWindowKind::Frame, 0, { 100, 100, 400, 300 }, "Frame");
    const PlatformWindowHandle other = display->createWindow(600, 100, 200, 150, "Other");
    const PlatformWindowHandle alert = display->createWindow(200, 200, 120, 80, "Alert");
    ASSERT_TRUE(display->setWindowOwner(alert, frame));
    for (PlatformWindowHandle window : { frame, other, alert }) {
        display->showWindow(window, true);
        ASSERT_TRUE(display->waitForPaint(window, 20));
    }
    // A paint of the alert ends with a round trip to the server: what GTK
    // asked of the server before has been done.
    auto transientFor = [&]() -> uint64_t {
        EXPECT_TRUE(display->waitForPaint(alert, 20));
        Window owner = 0;
        if (!XGetTransientForHint(x, static_cast<Window>(display->getNativeWindowId(alert)), &owner))
            return 0;
        return owner;
    };
    const uint64_t frameId = display->getNativeWindowId(frame);
    const uint64_t otherId = display->getNativeWindowId(other);
    ASSERT_NE(frameId, 0u);
    ASSERT_NE(otherId, 0u);
    EXPECT_EQ(transientFor(), frameId);
    ASSERT_TRUE(display->setWindowOwner(alert, other));
    EXPECT_EQ(transientFor(), otherId);
    ASSERT_TRUE(display->setWindowOwner(alert, 0));
    EXPECT_EQ(transientFor(), 0u);
    ASSERT_TRUE(display->setWindowOwner(alert, frame));
    EXPECT_EQ(transientFor(), frameId);
    display->destroyWindow(frame);
    EXPECT_EQ(display->getWindowOwner(alert), 0u);
    EXPECT_EQ(transientFor(), 0u);

    display->destroyWindow(alert);
    display->destroyWindow(other);
}

// A window shows on the X server at the size it was last given, however
// it came there: created at one size and resizable, its width held while
// its height could still change, then held at its size and given another
// before it shows (as a window of a fixed size whose content is laid out
// after creation, the tone scale's), or given another while it shows,
// smaller or larger. Its last column shows its backing store, and the X11
// window is no wider or taller than it, where the server would show black.
TEST_F(PlatformDisplayGtkTest, AWindowShowsAtTheSizeLastGivenWhateverItsStyleWas)
{

    struct Case {
        const char* name;
        uint32_t styleAtFirst;
        bool widthHeldAtFirst;
        uint32_t style;
        bool shownBeforeResize;
        int32_t width;
        int32_t height;
    };
    constexpr uint32_t kResizable = PlatformWindowStyleResizable;
    const Case cases[] = {
        { "resizable, width held, then fixed, narrower and taller before it shows", kResizable, true, 0, false, 120,
            450 },
        { "resizable, width held, then fixed, wider while it shows", kResizable, true, 0, true, 380, 100 },
        { "resizable, then fixed, narrower and taller before it shows", kResizable, false, 0, false, 120, 440 },
        { "fixed throughout, narrower and taller before it shows", 0, false, 0, false, 120, 440 },
        { "resizable throughout, narrower before it shows", kResizable, false, kResizable, false, 120, 60 },
        { "resizable, then fixed, narrower while it shows", kResizable, false, 0, true, 120, 100 },
        { "fixed, wider and shorter while it shows", 0, false, 0, true, 300, 60 },
        { "resizable, then fixed, larger while it shows", kResizable, false, 0, true, 260, 180 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlatformWindowHandle window = display->createWindow(50, 50, 200, 100, c.name);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(display->setWindowStyle(window, c.styleAtFirst));
        if (c.widthHeldAtFirst)
            ASSERT_TRUE(display->setSizeLimits(window, { 200, 1 }, { 200, 0 }));
        ASSERT_TRUE(display->setWindowStyle(window, c.style));
        // Limits follow the size, as a window of a fixed size asks: the
        // frame below changes them again.
        if (c.widthHeldAtFirst)
            ASSERT_TRUE(display->setSizeLimits(window, { 200, c.style ? 1 : 100 }, { 200, c.style ? 0 : 100 }));
        if (c.shownBeforeResize) {
            display->showWindow(window, true);
            ASSERT_TRUE(display->waitForPaint(window, 20));
        }
        ASSERT_TRUE(display->setWindowFrame(window, { 50, 50, c.width, c.height }));
        {
            PlatformCanvas canvas(display->getBackingStore(window));
            canvas.setColor(0xFF20A040u);
            canvas.fillRect(0, 0, c.width, c.height);
        }
        display->showWindow(window, true);
        // A paint ends with a round trip to the server: what GTK asked of
        // it before has been done.
        ASSERT_TRUE(display->waitForPaint(window, 20));
        ASSERT_TRUE(display->waitForPaint(window, 20));
        const auto xid = static_cast<Window>(display->getNativeWindowId(window));
        XWindowAttributes attributes {};
        ASSERT_NE(XGetWindowAttributes(x, xid, &attributes), 0);
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        PlatformPixelRect frame {};
        ASSERT_TRUE(display->getWindowFrame(window, &frame));
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        XImage* image = XGetImage(x, xid, 0, 0, std::min(attributes.width, c.width),
            std::min(attributes.height, c.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, image->width - 1, image->height - 1) & 0xFFFFFF, 0x20A040u);
        XDestroyImage(image);
        display->destroyWindow(window);
        display->processPendingEvents();
    }
}

} // namespace
