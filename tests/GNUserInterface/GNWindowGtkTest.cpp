/*
 * Shows an application frame with a menu bar and two coloured child windows on a virtual X server,
 * and compares pixels read back from that server with the expected colours. It then runs the
 * message loop and ends it through a notification sent by a second thread. The order matters: the
 * server starts first, the application is initialized before the windows are made, and pending
 * painting is worked off before the picture is taken.
 */
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <thread>

// Fills its bounds with one colour.
class SwatchView : public GNView {
    GN_DECLARE_CLASS(SwatchView)
public:
    void drawRect(GNRect) override
    {
        // The rectangle passed in is ignored and the full bounds are filled, so even a partial
        // repaint leaves a single colour.
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        context->setColor(GNColor::getColorWithRGB(red, green, blue));
        GNRect bounds = getBounds();
        context->fillRect(0, 0, bounds.size.width, bounds.size.height);
    }
    // Components run from 0 to 1. They are plain fields that request no redraw, so set them before
    // the first paint.
    float red = 0;
    float green = 0;
    float blue = 0;
};

GN_DEFINE_CLASS(SwatchView, GNView) { }

// Ends the message loop when it hears of its notification.
class QuittingObserver : public GNObject {
    GN_DECLARE_CLASS(QuittingObserver)
public:
    void handleNotification(GNNotification*) override
    {
        // Quits the queue of whichever thread runs this handler, so the loop ends only if the
        // notification is delivered on the loop's own thread. The 6 is what runMessageLoop is
        // expected to return.
        PlatformMessageQueue::getCurrentThreadQueue()->postQuit(6);
    }
};

GN_DEFINE_CLASS(QuittingObserver, GNObject) { }

namespace {

uint32_t rgbAt(XImage* image, int x, int y)
{
    // Keeps the low 24 bits, so bits above red cannot upset a comparison.
    return static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
}

bool isDark(uint32_t rgb)
{
    // Averages the three channels: 0x0A246A gives (10 + 36 + 106) / 3 = 50 and is dark, 0x808080
    // gives 128 and is not.
    return ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3 < 96;
}

// A child window of 200 x 120 whose content is one colour.
GNWindow* swatchWindow(const char* title, float red, float green, float blue)
{
    GNWindow* window = GNWindow::createWithStyleMask(0x36);
    window->setContentSize(GNSize { 200, 120 });
    window->setTitle(GNString::createWithCString(title));
    SwatchView* swatch = SwatchView::create();
    swatch->red = red;
    swatch->green = green;
    swatch->blue = blue;
    swatch->setFrame(0, 0, 200, 120);
    window->addView(swatch);
    // This extra reference belongs to the caller, and the test gives it back with release at its
    // end.
    window->retain();
    return window;
}

TEST(GNWindowGtkTest, TheFrameShowsItsMenuBarAndTwoChildWindows)
{
    VirtualXServer server;
    const std::string failure = server.startWithGtkDisplay();
    ASSERT_TRUE(failure.empty()) << failure;
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    PlatformDisplay* display = PlatformDisplay::getDisplay();

    GNApplication* application = GNApplication::allocAndInit().detach();
    GNMenu* menuBar = application->getMainMenu();
    for (const char* title : { "File", "Edit", "Window" }) {
        menuBar->addItemWithTitle(GNString::createWithCString(title), nullptr, nullptr, nullptr);
        GNMenu* submenu = GNMenu::create();
        submenu->addItemWithTitleAndAction(GNString::createWithCString("Item"), GNString::createWithCString("pick"));
        menuBar->getLastItem()->setSubmenu(submenu);
    }
    GNApplicationInitialize(application, 1);
    PlatformWindowHandle frame = application->getFrameWindow();
    ASSERT_NE(frame, 0u);
    // The size matches the XGetImage call, and the sample points below depend on it.
    display->setWindowFrame(frame, { 0, 0, 640, 400 });

    GNWindow* red = swatchWindow("Red", 0.8f, 0.1f, 0.1f);
    GNWindow* blue = swatchWindow("Blue", 0.1f, 0.2f, 0.9f);
    red->makeKeyAndOrderFront();
    // Blue is made key last, so its caption is the one expected in the active colour.
    blue->makeKeyAndOrderFront();
    GNRect area = red->getScreenFrame();
    // Red covers x 40 to 240 and y 40 to 160, blue x 320 to 520 and y 160 to 280, so neither hides
    // the other's sample points.
    red->setContentOrigin(area.origin.x + 40, area.origin.y + 40);
    blue->setContentOrigin(area.origin.x + 320, area.origin.y + 160);

    // Paint everything that asks for it, then let the server show it.
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    // Handling events can post messages and handling messages can cause events, so both are
    // repeated for a fixed number of rounds.
    for (int round = 0; round < 20; ++round) {
        display->processPendingEvents();
        PlatformMessage message;
        while (queue->peek(&message, true))
            GNApplication::dispatchMessage(message);
    }
    ASSERT_TRUE(display->waitForPaint(frame, 20));

    // A separate connection reads what the server really shows, not what the toolkit believes it
    // drew.
    Display* x = XOpenDisplay(server.getDisplay().c_str());
    ASSERT_NE(x, nullptr);
    uint64_t xid = display->getNativeWindowId(frame);
    ASSERT_NE(xid, 0u);
    XImage* image = XGetImage(x, xid, 0, 0, 640, 400, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    if (const char* keep = std::getenv("GN_KEEP_SCREENSHOT"))
        display->captureWindow(frame, keep);

    int32_t bar = display->getMenuBarHeight(frame);
    ASSERT_GT(bar, 10);
    // The menu bar: the current look's menu background with the dark
    // titles of the three menus at its left and nothing beyond them.
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    EXPECT_EQ(rgbAt(image, 600, bar / 2), GNColorToARGB(look->getMenuBackgroundColor()) & 0xFFFFFFu);
    // Counts dark pixels in the left 150 columns, leaving out two rows at the top and bottom so
    // that edge lines do not count as text.
    int darkInTitles = 0;
    for (int px = 0; px < 150; ++px) {
        for (int py = 2; py < bar - 2; ++py)
            darkInTitles += isDark(rgbAt(image, px, py));
    }
    EXPECT_GT(darkInTitles, 20);
    // The two children: their contents at their places, the key one's
    // caption blue, the other's grey; the frame's background around them.
    PlatformWindowInsets insets = display->getWindowInsets(red->getWindowHandle());
    // Child positions start below the menu bar, hence the added bar height. The point is the
    // middle of the 200 x 120 content. Components scale by 255 and drop the fraction: 0.8 gives
    // 204 (CC), 0.1 gives 25 (19).
    EXPECT_EQ(rgbAt(image, 40 + 100, bar + 40 + 60), 0xCC1919u);
    EXPECT_EQ(rgbAt(image, 320 + 100, bar + 160 + 60), 0x1933E5u);
    // Goes up from the content to the window's top edge, then down by the side border's width and
    // two pixels, to land in the caption.
    EXPECT_EQ(rgbAt(image, 320 + 100, bar + 160 - insets.top + insets.left + 2), 0x0A246Au);
    EXPECT_EQ(rgbAt(image, 40 + 100, bar + 40 - insets.top + insets.left + 2), 0x808080u);
    EXPECT_EQ(rgbAt(image, 600, 380), GNColorToARGB(look->getBackgroundColor()) & 0xFFFFFFu);
    XDestroyImage(image);
    XCloseDisplay(x);

    // The message loop keeps GTK running while it waits, and another
    // thread's notification wakes it.
    QuittingObserver* observer = QuittingObserver::allocAndInit().detach();
    GNNotificationCenter::getDefaultCenter()->addObserver(observer, GNString::createWithCString("Stop"), nullptr);
    // Started only after the observer is registered, since a notification sent earlier would find
    // nobody to end the loop.
    std::thread worker([] { GNRequestNotification("Stop"); });
    EXPECT_EQ(application->runMessageLoop(), 6);
    // A std::thread still joinable when destroyed terminates the program.
    worker.join();
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
    observer->release();

    red->orderOut();
    blue->orderOut();
    red->release();
    blue->release();
    application->release();
    pool->release();
    // Switches back to the headless backend while the server, a local of this test, still exists.
    EXPECT_NE(PlatformDisplay::useBackend("headless"), nullptr);
}

} // namespace
