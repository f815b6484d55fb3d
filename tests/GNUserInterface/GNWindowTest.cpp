/*
 * Checks how GNWindow behaves against a simulated display: native style and handle, key and main
 * status, closing, sizing, placement, painting and lifetime. A test builds windows through the
 * fixture, drives them by direct calls or by messages sent through the display, then compares the
 * window's own state with what the display reports. Notifications are queued, so tests fire the
 * queue themselves and read what a shared observer collected. The fixture frees the windows in its
 * list at teardown, while the lifetime tests manage their own references and watch them through
 * weak pointers. Several tests are tables of rows that share one body.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Lets a failed comparison print the rectangle as (x, y, width, height). It stands outside the
// unnamed namespace so that a stream expression with a GNRect can find it.
std::ostream& operator<<(std::ostream& out, const GNRect& rect)
{
    return out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
               << rect.size.height << ")";
}

// A controller that can refuse to close, shrinks sizes it is offered and
// counts how often it was asked and how often its window moved.
class TestWindowController : public GNViewController {
    GN_DECLARE_CLASS(TestWindowController)
public:
    bool shouldCloseWindow() override { return allowsClose; }
    GNSize windowWillResize(GNSize proposed) override
    {
        // The request is counted whatever the answer, so a test can tell one question from two
        // even while shrinkBy is 0 and the proposed size goes back unchanged. With shrinkBy at 10,
        // a proposal of 300 by 200 is answered with 290 by 190.
        ++resizeRequests;
        return GNSize { proposed.width - shrinkBy, proposed.height - shrinkBy };
    }
    void windowDidMove() override { ++moves; }
    bool allowsClose = true;
    int moves = 0;
    float shrinkBy = 0;
    int resizeRequests = 0;
};

GN_DEFINE_CLASS(TestWindowController, GNViewController) { }

// Counts the frames set on it.
class CountingRootView : public GNRootView {
    GN_DECLARE_CLASS(CountingRootView)
public:
    void setFrame(float x, float y, float width, float height) override
    {
        // Counts calls, not changes: a call that repeats the current frame counts too. That is
        // what lets a test see that an unchanged size causes no new layout.
        ++frameChanges;
        GNRootView::setFrame(x, y, width, height);
    }
    int frameChanges = 0;
};

GN_DEFINE_CLASS(CountingRootView, GNRootView) { }

// Writes the names of the notifications it receives, with their senders.
class WindowNotificationObserver : public GNObject {
    GN_DECLARE_CLASS(WindowNotificationObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        // Name and sender are appended together, so the same index in both lists belongs to one
        // notification.
        received.push_back(textOf(notification->getName()));
        senders.push_back(notification->getSender());
    }
    std::vector<std::string> received;
    // Plain pointers that keep nothing alive; they serve for comparing identity while the sender
    // is known to exist.
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(WindowNotificationObserver, GNObject) { }

namespace {

// Has neither the zoomable nor the minimizable bit, so tests that need those add them, and a plain
// kTopLevel window serves as the one that refuses to be minimised.
constexpr int32_t kTopLevel = GNWindowStyleTopLevel | GNWindowStyleClosable;

class GNWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the observer and the windows live
        // entirely within its lifetime.
        WindowTest::SetUp();
        // detach() hands the reference over to the raw pointer; TearDown gives it back with
        // release().
        _observer = WindowNotificationObserver::allocAndInit().detach();
        // A null sender subscribes to these names from whichever window posts them. Only these
        // four names are heard, so the exact lists the tests compare say nothing about other
        // notifications a window may post.
        for (const char* name : { "GNWindowDidBecomeKeyNotification", "GNWindowDidCloseNotification",
                 "GNWindowDidBecomeMainNotification", "GNWindowDidResignKeyNotification" })
            GNNotificationCenter::getDefaultCenter()->addObserver(_observer, str(name), nullptr);
    }

    void TearDown() override
    {
        // Null name and null sender remove every subscription of the observer, including one that
        // a single test added for itself. This comes before the release, so the center has no
        // observer left that may already be freed.
        GNNotificationCenter::getDefaultCenter()->removeObserver(_observer, nullptr, nullptr);
        _observer->release();
        for (GNWindow* window : _windows) {
            // A visible window is taken off the screen while it is certainly alive; the release
            // that follows may drop its last reference.
            if (window->isVisible())
                window->orderOut();
            window->release();
        }
        WindowTest::TearDown();
    }

    // Owned by the fixture.
    GNWindow* window(int32_t mask, float width = 200, float height = 100)
    {
        GNWindow* made = GNWindow::allocAndInit().detach();
        // 200 by 100 is the content size a new window starts with, so that request needs no call.
        // Another size is set before the native window exists, which is then created with it.
        if (width != 200 || height != 100)
            made->setContentSize(GNSize { width, height });
        made->createNativeWindowWithStyleMask(mask);
        // The list takes over the detached reference. A window made without this helper must be
        // added by hand or released by its test.
        _windows.push_back(made);
        return made;
    }

    // ASSERT_TRUE returns from the function on failure and so needs one that returns void. Tests
    // that create child windows call this first, because a child gets no native window without the
    // frame.
    void makeFrame() { ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1)); }

    // Clears both lists and then fires the queue, so the result holds just what was still queued
    // and drops what was received earlier. Tests also call it for its side effect, to get rid of
    // notifications from their setup. The senders stay readable until the next call.
    std::vector<std::string> notificationsOnceIdle()
    {
        _observer->received.clear();
        _observer->senders.clear();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        return _observer->received;
    }

    WindowNotificationObserver* _observer = nullptr;
    std::vector<GNWindow*> _windows;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(GNWindowTest, TheStyleMaskChoosesTheKindOfWindowAndItsBoxes)
{
    makeFrame();
    struct Case {
        const char* what;
        int32_t mask;
        // What getStyleMask() returns afterwards. In the first three rows creation adds 0x8 to the
        // requested mask, as in 0x80 becoming 0x88; the other rows keep theirs unchanged.
        int32_t storedMask;
        PlatformWindowKind kind;
        uint32_t style;
        bool miniaturizable;  // validateAction of "GNMiniaturizeWindow"
    };
    const Case kCases[] = {
        { "floating: a top-level pop-up without boxes", 0x80, 0x88, PlatformWindowKind::Popup,
            PlatformWindowStyleCloseDisabled, false },
        { "panel: the same", 0x104, 0x10C, PlatformWindowKind::Popup, 0, false },
        { "utility panel: a palette that takes no focus", 0x101, 0x109, PlatformWindowKind::Palette,
            PlatformWindowStyleCloseDisabled, false },
        { "top-level with every box", 0x1E, 0x1E, PlatformWindowKind::TopLevel,
            PlatformWindowStyleResizable | PlatformWindowStyleMinimizeBox | PlatformWindowStyleMaximizeBox, true },
        { "a controller's default child", 0x36, 0x36, PlatformWindowKind::Child,
            PlatformWindowStyleResizable | PlatformWindowStyleMinimizeBox | PlatformWindowStyleMaximizeBox, true },
        { "a utility child of definitions", 0x5, 0x5, PlatformWindowKind::Child,
            PlatformWindowStyleResizable | PlatformWindowStyleDialogFrame, false },
        { "minimisable only: no zoom, so no miniaturising action", 0x1C, 0x1C, PlatformWindowKind::TopLevel,
            PlatformWindowStyleResizable | PlatformWindowStyleMinimizeBox, false },
        { "not closable", 0x8, 0x8, PlatformWindowKind::TopLevel,
            PlatformWindowStyleResizable | PlatformWindowStyleCloseDisabled, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNWindow* made = window(c.mask);
        EXPECT_EQ(made->getStyleMask(), c.storedMask);
        // Fatal, because the checks below ask the display about this handle.
        ASSERT_NE(made->getWindowHandle(), 0u);
        EXPECT_EQ(display->getWindowKind(made->getWindowHandle()), c.kind);
        EXPECT_EQ(display->getWindowStyle(made->getWindowHandle()), c.style);
        EXPECT_EQ(made->validateAction(str("GNMiniaturizeWindow")), c.miniaturizable);
        EXPECT_FALSE(made->isVisible());
        // The window and its root view know each other.
        ASSERT_NE(made->getRootView(), nullptr);
        EXPECT_EQ(made->getRootView()->getWindow(), made);
        EXPECT_EQ(made->getRootView()->getWindowHandle(), made->getWindowHandle());
    }

    // The sizing frame follows the two sizable flags.
    GNWindow* sizable = window(0x1E);
    uint32_t resizable = PlatformWindowStyleResizable;
    // The two flags share one native style bit, which stays while at least one of them is set:
    // clearing the width flag changes nothing, clearing the height flag as well removes it, and
    // setting one again brings it back.
    sizable->setIsWidthSizable(false);
    EXPECT_TRUE(display->getWindowStyle(sizable->getWindowHandle()) & resizable);
    sizable->setIsHeightSizable(false);
    EXPECT_FALSE(display->getWindowStyle(sizable->getWindowHandle()) & resizable);
    sizable->setIsHeightSizable(true);
    EXPECT_TRUE(display->getWindowStyle(sizable->getWindowHandle()) & resizable);
    // A window gets its native window once; a second creation raises, even with a different mask.
    EXPECT_EQ(raisedBy([&] { sizable->createNativeWindowWithStyleMask(0x8); }).name, "GNAssertionException");
}

TEST_F(GNWindowTest, WithoutTheMainFrameAChildGetsNoNativeWindow)
{
    // makeFrame() is deliberately not called here. Creation does not raise without the frame: the
    // window merely keeps handle 0, while its root view exists all the same.
    GNWindow* child = window(0x36);
    EXPECT_EQ(child->getWindowHandle(), 0u);
    ASSERT_NE(child->getRootView(), nullptr);
    EXPECT_EQ(child->getFrame().size.width, 0);
    // The missing native window is first treated as an error when the window is to be shown.
    EXPECT_EQ(raisedBy([&] { child->makeKeyAndOrderFront(); }).name, "GNAssertionException");
}

TEST_F(GNWindowTest, WindowHandlesAreKeptWhole)
{
    GNWindow* made = window(kTopLevel);
    PlatformWindowHandle handle = made->getWindowHandle();
    // Guards the lookup below: if the handle fitted in 32 bits, cutting it to 32 bits would change
    // nothing and the check for a truncated handle would prove nothing.
    ASSERT_GT(handle, PlatformWindowHandle { 0xFFFFFFFF });
    EXPECT_EQ(GNWindow::getWindowForHandle(handle), made);
    // The lower half alone must find no window, which would fail if the map or a message stored
    // handles in 32 bits.
    EXPECT_EQ(GNWindow::getWindowForHandle(handle & 0xFFFFFFFF), nullptr);
    EXPECT_EQ(GNWindow::getWindowForHandle(0), nullptr);
    // The map does not keep a window alive; its entry goes with it.
    GNWindow* other = GNWindow::allocAndInit().detach();
    // This window stays out of the fixture's list, because the test releases it itself and checks
    // what is left.
    other->createNativeWindowWithStyleMask(kTopLevel);
    PlatformWindowHandle otherHandle = other->getWindowHandle();
    // One reference, the test's own: neither the handle map nor the native window adds another.
    // The release below is therefore the last one and must remove the map entry and destroy the
    // native window.
    EXPECT_EQ(other->getRetainCount(), 1);
    other->release();
    EXPECT_EQ(GNWindow::getWindowForHandle(otherHandle), nullptr);
    EXPECT_FALSE(display->isWindow(otherHandle));
}

TEST_F(GNWindowTest, APanelIsShownButNeverMadeKey)
{
    GNWindow* document = window(kTopLevel);
    document->makeKeyAndOrderFront();
    EXPECT_TRUE(document->isKeyWindow());
    EXPECT_TRUE(document->isMainWindow());
    // Drops the document's own notifications, so that the list compared below comes from the panel
    // alone.
    notificationsOnceIdle();

    GNWindow* panel = window(GNWindowStylePanel);
    panel->makeKeyAndOrderFront();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isKeyWindow());
    EXPECT_TRUE(document->isKeyWindow());
    EXPECT_TRUE(document->isMainWindow());
    // Both windows count as open, although only the document is key.
    EXPECT_EQ(GNWindow::getOpenWindows()->getCount(), 2);
    // The panel still says it became key, once the application is idle.
    EXPECT_EQ(notificationsOnceIdle(), (Names { "GNWindowDidBecomeKeyNotification" }));
    // The name alone could have come from the document; the sender shows that the panel posted it.
    EXPECT_EQ(_observer->senders[0], panel);
    // Hiding it changes neither status.
    panel->orderOut();
    EXPECT_TRUE(document->isKeyWindow());
    EXPECT_EQ(notificationsOnceIdle(), (Names { "GNWindowDidCloseNotification" }));
}

TEST_F(GNWindowTest, MiniaturisingOnlyWhereItIsAllowed)
{
    GNWindow* zoomable = window(kTopLevel | GNWindowStyleZoomable | GNWindowStyleMinimizable);
    GNWindow* fixed = window(kTopLevel);
    for (GNWindow* shown : { zoomable, fixed })
        shown->makeKeyAndOrderFront();

    // The action miniaturises a window that is not miniaturised yet.
    zoomable->performAction(GNAction::createWithName(str("GNMiniaturizeWindow")));
    // The action is not a toggle: performing it a second time leaves the window miniaturised.
    EXPECT_TRUE(zoomable->isMiniaturized());
    // The content size is still the one from before, not that of the minimised native window.
    EXPECT_EQ(zoomable->getContentSize().width, 200);
    zoomable->performAction(GNAction::createWithName(str("GNMiniaturizeWindow")));
    EXPECT_TRUE(zoomable->isMiniaturized());

    // The user's minimise command works only with the minimise box.
    display->sendMessage(PlatformMessage { PlatformMessageKindSysCommand, PlatformSysCommandMinimize, 0,
        fixed->getWindowHandle() });
    EXPECT_FALSE(fixed->isMiniaturized());
    // Showing the window again restores it, which also prepares it for the minimise command below.
    zoomable->makeKeyAndOrderFront();
    EXPECT_FALSE(zoomable->isMiniaturized());
    display->sendMessage(PlatformMessage { PlatformMessageKindSysCommand, PlatformSysCommandMinimize, 0,
        zoomable->getWindowHandle() });
    EXPECT_TRUE(zoomable->isMiniaturized());
}

TEST_F(GNWindowTest, ClosingGoesThroughTheCloseBoxTheControllerAndOrderOut)
{
    GNWindow* closable = window(kTopLevel);
    GNWindow* fixed = window(GNWindowStyleTopLevel);
    // The order matters: the closable window is shown last and is therefore key, so closing it
    // also gives up key status.
    for (GNWindow* shown : { fixed, closable })
        shown->makeKeyAndOrderFront();
    notificationsOnceIdle();

    // A window without the close bit swallows the close command.
    display->closeByUser(fixed->getWindowHandle());
    EXPECT_TRUE(fixed->isVisible());
    display->closeByUser(closable->getWindowHandle());
    EXPECT_FALSE(closable->isVisible());
    EXPECT_FALSE(closable->isKeyWindow());
    EXPECT_FALSE(GNWindow::getOpenWindows()->containsObjectIdenticalTo(closable));
    // Resigning key is announced before the close. The window without the close bit adds nothing,
    // since its close command had no effect.
    EXPECT_EQ(notificationsOnceIdle(), (Names { "GNWindowDidResignKeyNotification", "GNWindowDidCloseNotification" }));

    // A controller that refuses keeps its window as it was.
    TestWindowController* controller = TestWindowController::create();
    controller->createWindowWithStyle(kTopLevel);
    GNWindow* controlled = controller->getWindow();
    // Makes a completed close also close the controller. That is why both links, from controller
    // to window and from window to controller, are null at the end.
    controlled->setClosesWindowControllerWhenPerformingClose(true);
    controller->showWindow();
    controller->allowsClose = false;
    // The controller is asked first and says no, so the window stays visible and attached.
    controlled->performClose();
    EXPECT_TRUE(controlled->isVisible());
    EXPECT_EQ(controller->getWindow(), controlled);
    controller->allowsClose = true;
    // The same close, this time started by an action sent to the controller and with permission
    // given.
    controller->performAction(GNAction::createWithName(str("GNCloseWindow")));
    EXPECT_FALSE(controlled->isVisible());
    EXPECT_EQ(controller->getWindow(), nullptr);
    EXPECT_EQ(controlled->getWindowController(), nullptr);
}

// A window holds its views; a view that sends to its own window (a button
// whose target is the window, a view whose next responder it is) must not
// keep the window alive once its holder lets go, or the window and every
// view in it would never be freed. While the window lives the view reaches
// it; when the window goes, the view is disconnected with it.
TEST_F(GNWindowTest, AWindowIsFreedWithItsLastHolderThoughItsViewsSendToIt)
{
    struct Case {
        const char* what;
        GNView* (*make)();
        void (*sendTo)(GNView* view, GNWindow* window);
        // Null for the browser's double-click target, where both lookups by key are skipped and
        // the row rests on the weak pointer and the disconnection checks.
        const char* key;  // where the view keeps what it sends to, when it is a key
    };
    const Case cases[] = {
        { "a control whose target is its window", [] { return static_cast<GNView*>(GNSlider::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNSlider*>(view)->setResponder(window); },
            "responder" },
        { "a view whose next responder is its window", [] { return static_cast<GNView*>(GNSlider::create()); },
            [](GNView* view, GNWindow* window) { view->setNextResponder(window); }, "nextResponder" },
        { "a table whose target is its window", [] { return static_cast<GNView*>(GNTableView::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNTableView*>(view)->setResponder(window); },
            "responder" },
        { "a table whose double-click target is its window",
            [] { return static_cast<GNView*>(GNTableView::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNTableView*>(view)->setDoubleClickResponder(window); },
            "doubleClickResponder" },
        { "an icons view whose target is its window", [] { return static_cast<GNView*>(GNIconsView::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNIconsView*>(view)->setAction(str("open"), window); },
            "responder" },
        { "an icons view whose double-click target is its window",
            [] { return static_cast<GNView*>(GNIconsView::create()); },
            [](GNView* view, GNWindow* window) {
                static_cast<GNIconsView*>(view)->setDoubleClickAction(str("open"), window);
            },
            "doubleClickResponder" },
        { "a browser whose target is its window", [] { return static_cast<GNView*>(GNBrowser::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNBrowser*>(view)->setResponder(window); },
            "responder" },
        { "a browser whose double-click target is its window",
            [] { return static_cast<GNView*>(GNBrowser::create()); },
            [](GNView* view, GNWindow* window) { static_cast<GNBrowser*>(view)->setDoubleClickResponder(window); },
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held outside the inner scope, so the view outlives the window and can be asked
        // afterwards what it still refers to.
        GNRef<GNView> view;
        GNWeak<GNWindow> freed;
        {
            // Objects autoreleased in this scope are let go when the pool ends, before the weak
            // pointer is checked. Without the pool such a reference could keep the window alive
            // past the check.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNOwned<GNWindow> made = GNWindow::allocAndInit();
            made->createNativeWindowWithStyleMask(kTopLevel);
            view = c.make();
            // The menu is a marker: it is gone afterwards only if the window's teardown
            // disconnected the view, which the view's survival would otherwise hide.
            view->setContextMenu(GNMenu::create());
            made->getRootView()->addSubview(view);
            c.sendTo(view, made.get());
            freed = made.get();
            // While the window lives, the view must still reach it; a link that was simply never
            // stored would pass the checks for null below.
            if (c.key)
                EXPECT_EQ(view->getValueForKey(str(c.key)), made.get());
            made->makeKeyAndOrderFront();
            display->closeByUser(made->getWindowHandle());
            // Gives up the test's own reference. The close before it has already taken the window
            // out of the list of open windows.
            made = nullptr;
            // The closing notifications hold the window until they go out.
            notificationsOnceIdle();
        }
        EXPECT_EQ(freed.get(), nullptr) << "the window outlived its last holder";
        if (c.key)
            EXPECT_EQ(view->getValueForKey(str(c.key)), nullptr);
        // The view is still held by the test, so these checks show that it was detached, not that
        // it was freed.
        EXPECT_EQ(view->getSuperview(), nullptr);
        EXPECT_EQ(view->getContextMenu(), nullptr) << "the view was not disconnected with its window";
    }
}

// A view that sends to itself (a slider that is its own target, a table
// its own double-click target, a view its own next responder) must not hold
// itself: it is freed with its last holder and, while it lives, still
// reaches itself.
TEST_F(GNWindowTest, AViewThatSendsToItselfIsFreedWithItsLastHolder)
{
    struct Case {
        const char* what;
        GNView* (*make)();
        void (*sendToItself)(GNView* view);
    };
    const Case cases[] = {
        { "a slider that is its own target", [] { return static_cast<GNView*>(GNSlider::create()); },
            [](GNView* view) { static_cast<GNSlider*>(view)->setResponder(static_cast<GNSlider*>(view)); } },
        { "a view that is its own next responder", [] { return static_cast<GNView*>(GNSlider::create()); },
            [](GNView* view) { view->setNextResponder(view); } },
        { "a table that is its own double-click target", [] { return static_cast<GNView*>(GNTableView::create()); },
            [](GNView* view) {
                static_cast<GNTableView*>(view)->setDoubleClickResponder(static_cast<GNTableView*>(view));
            } },
        { "a browser that is its own target", [] { return static_cast<GNView*>(GNBrowser::create()); },
            [](GNView* view) { static_cast<GNBrowser*>(view)->setResponder(static_cast<GNBrowser*>(view)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNWeak<GNView> freed;
        {
            // Declared before the view, so it is destroyed after it: first the test's reference
            // goes, then the pool drains, and only then is the weak pointer read.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNRef<GNView> view = c.make();
            c.sendToItself(view.get());
            freed = view.get();
        }
        EXPECT_EQ(freed.get(), nullptr) << "the view outlived its last holder";
    }
}

// Sliders, each linked to the next and the last to the first.
std::vector<GNRef<GNView>> slidersInARing(int count, void (*link)(GNSlider* from, GNSlider* to))
{
    // Two passes, since the first slider links to one that must already exist. The remainder
    // closes the ring: with a count of 3 the links are 0 to 1, 1 to 2 and 2 to 0, and with 2 each
    // slider links to the other.
    std::vector<GNRef<GNView>> sliders;
    for (int i = 0; i < count; ++i)
        sliders.emplace_back(GNSlider::create());
    for (int i = 0; i < count; ++i)
        link(static_cast<GNSlider*>(sliders[i].get()), static_cast<GNSlider*>(sliders[(i + 1) % count].get()));
    return sliders;
}

// Views that send to each other (two sliders, each the other's target or
// next keyboard target, a ring of three, a slider targeting the view that
// contains it, a table double-clicking to its container) outside every
// window, where no window's teardown disconnects them, are freed with their
// last holders; while they live, each still reaches the view it sends to.
TEST_F(GNWindowTest, ViewsThatSendToEachOtherAreFreedWithTheirLastHolders)
{
    struct Case {
        const char* what;
        // The views, the first sending to the second.
        std::vector<GNRef<GNView>> (*make)();
        // Reads the link back from the first view; the result must be the second view of the list.
        GNResponder* (*sendsTo)(GNView* first);
    };
    // The cast is valid because each row that uses this puts a slider first.
    auto responderOf = [](GNView* view) -> GNResponder* { return static_cast<GNControl*>(view)->getResponder(); };
    const Case cases[] = {
        { "two sliders, each the other's target",
            [] { return slidersInARing(2, [](GNSlider* from, GNSlider* to) { from->setResponder(to); }); },
            responderOf },
        { "three sliders in a ring of targets",
            [] { return slidersInARing(3, [](GNSlider* from, GNSlider* to) { from->setResponder(to); }); },
            responderOf },
        { "a slider targeting the view that contains it",
            [] {
                // Ownership runs from the box to the slider as its subview, and the target runs
                // back from the slider to the box. If the target were an owning link, the two
                // would keep each other alive.
                GNRef<GNView> box = GNView::create();
                GNRef<GNSlider> slider = GNSlider::create();
                box->addSubview(slider);
                slider->setResponder(box);
                // The slider comes first because it is the one that sends, although the box was
                // made first.
                return std::vector<GNRef<GNView>> { slider.get(), box.get() };
            },
            responderOf },
        { "two sliders, each the other's next keyboard target",
            [] {
                return slidersInARing(2, [](GNSlider* from, GNSlider* to) {
                    // Both directions are set for each pair, so with two sliders every one refers
                    // to the other as its next and as its previous.
                    from->setNextKeyboardNavigationTarget(to);
                    to->setPreviousKeyboardNavigationTarget(from);
                });
            },
            [](GNView* view) -> GNResponder* { return view->getNextKeyView(); } },
        { "a slider whose next responder is a slider targeting it",
            [] {
                // Two kinds of link close this ring, the next responder one way and the target the
                // other; a cure for one kind alone would leave it standing if the other kind owned
                // its view.
                GNRef<GNSlider> a = GNSlider::create();
                GNRef<GNSlider> b = GNSlider::create();
                a->setNextResponder(b);
                b->setResponder(a);
                return std::vector<GNRef<GNView>> { a.get(), b.get() };
            },
            [](GNView* view) { return view->getNextResponder(); } },
        { "a table whose double-click target is the view that contains it",
            [] {
                GNRef<GNView> box = GNView::create();
                GNRef<GNTableView> table = GNTableView::create();
                box->addSubview(table);
                table->setDoubleClickResponder(box);
                return std::vector<GNRef<GNView>> { table.get(), box.get() };
            },
            [](GNView* view) {
                // The value comes back by key, without the static type the row needs, hence the
                // checked cast; a null or unrelated value becomes null and fails the comparison.
                return dynamic_cast<GNResponder*>(view->getValueForKey(GNString::createWithCString("doubleClickResponder")));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives outside the scope below, so the weak pointers can be read after both the views and
        // the pool are gone.
        std::vector<GNWeak<GNView>> freed;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            std::vector<GNRef<GNView>> views = c.make();
            // Checked while the list still holds the views, so that freeing them is not achieved
            // by losing the links.
            EXPECT_EQ(c.sendsTo(views[0].get()), views[1].get());
            // Each view is watched, not just the first, as a ring could leave part of itself
            // behind.
            for (const GNRef<GNView>& view : views)
                freed.emplace_back(view.get());
        }
        for (size_t i = 0; i < freed.size(); ++i)
            EXPECT_EQ(freed[i].get(), nullptr) << "view " << i << " outlived its last holder";
    }
}

TEST_F(GNWindowTest, HidingTheActiveChildActivatesTheNextOne)
{
    makeFrame();
    GNWindow* first = window(0x36);
    GNWindow* second = window(0x36);
    first->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    // Showing a child makes it the active child of the frame, so the window shown last is the one
    // to hide.
    EXPECT_EQ(display->getActiveChild(application->getFrameWindow()), second->getWindowHandle());
    EXPECT_TRUE(second->isKeyWindow());
    second->orderOut();
    EXPECT_EQ(display->getActiveChild(application->getFrameWindow()), first->getWindowHandle());
    // The window system's focus made the next child key.
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_TRUE(first->isMainWindow());
}

TEST_F(GNWindowTest, KeyAndMainWindowsFollowTheirRules)
{
    GNWindow* document = window(kTopLevel);
    GNWindow* other = window(kTopLevel);
    GNWindow* utility = window(kTopLevel | GNWindowStyleUtility);
    // The second window shown takes over as main window, which leaves the first as an open window
    // that is not main.
    document->makeKeyAndOrderFront();
    other->makeKeyAndOrderFront();
    EXPECT_TRUE(other->isMainWindow());
    // A utility window becomes key; the main window is the first open
    // document window.
    utility->makeKeyAndOrderFront();
    EXPECT_TRUE(utility->isKeyWindow());
    EXPECT_TRUE(other->isMainWindow());
    // The action target is the key window without a first responder.
    EXPECT_EQ(application->getActionTarget(), utility);
    // Hiding the main window leaves none until a window becomes key again.
    other->orderOut();
    // The document window is still open here, yet it is not promoted on its own.
    EXPECT_EQ(application->getMainWindow(), nullptr);
    document->makeKeyAndOrderFront();
    EXPECT_TRUE(document->isMainWindow());
    // The window made key last stands at the front of the application's list, although it was the
    // first one shown.
    EXPECT_EQ(application->getWindows()->getObjectAtIndex(0), document);
}

TEST_F(GNWindowTest, ContentSizeAndItsLimits)
{
    // Built by hand because the counting root view has to be in place before the native window is
    // created. The fixture's list still owns it.
    GNWindow* made = GNWindow::allocAndInit().detach();
    _windows.push_back(made);
    CountingRootView* root = CountingRootView::create();
    made->setRootView(root);
    made->createNativeWindowWithStyleMask(kTopLevel);
    made->makeKeyAndOrderFront();
    // Creating and showing the window sets frames too, so the count is compared with its value
    // from here.
    int frames = root->frameChanges;
    made->setContentSize(GNSize { 200, 100 });
    // 200 by 100 is already the content size, so setting it must not lay out the root view again.
    EXPECT_EQ(root->frameChanges, frames);
    // A width of 0 raises, and the reason quotes the failed condition.
    EXPECT_EQ(raisedBy([&] { made->setContentSize(GNSize { 0, 100 }); }).reason.find("newSize.width > 0") != std::string::npos,
        true);

    // A new limit applies at once to the current size: the width of 200 is raised to 300, while
    // the height of 100 already exceeds 50 and stays.
    made->setMinContentSize(GNSize { 300, 50 });
    EXPECT_EQ(made->getContentSize().width, 300);
    EXPECT_EQ(made->getContentSize().height, 100);
    EXPECT_EQ(made->getMeasuredContentSize().width, 300);
    EXPECT_EQ(root->getFrame().size.width, 300);
    // The maximum width of 250 lies below the minimum of 300 still in force, and the size follows
    // the maximum. The height comes down from 100 to 80.
    made->setMaxContentSize(GNSize { 250, 80 });
    EXPECT_EQ(made->getContentSize().width, 250);
    EXPECT_EQ(made->getContentSize().height, 80);

    // The user's resizes stay within the limits and reach the window
    // through its size message.
    made->setMinContentSize(GNSize { 100, 50 });
    made->setMaxContentSize(GNSize { 400, 300 });
    // The request of 1000 by 10 misses both limits, one in each direction, and becomes 400 by 50.
    ASSERT_TRUE(display->resizeByUser(made->getWindowHandle(), 1000, 10));
    EXPECT_EQ(made->getContentSize().width, 400);
    EXPECT_EQ(made->getContentSize().height, 50);
    // Not height-sizable: the height stays where it is.
    made->setIsHeightSizable(false);
    // The width of 300 is allowed and taken. The height of 200 would also lie within the limits,
    // so it is the cleared flag alone that keeps it at 50.
    ASSERT_TRUE(display->resizeByUser(made->getWindowHandle(), 300, 200));
    EXPECT_EQ(made->getContentSize().width, 300);
    EXPECT_EQ(made->getContentSize().height, 50);
    // Minimising changes no content size.
    made->miniaturize();
    EXPECT_EQ(made->getContentSize().width, 300);
}

TEST_F(GNWindowTest, TheControllerMayChangeASizeAndTheWindowsOwnResizeIsNotAnswered)
{
    TestWindowController* controller = TestWindowController::create();
    controller->createWindowWithStyle(kTopLevel);
    GNWindow* made = controller->getWindow();
    controller->shrinkBy = 10;
    // Creating the window may already have asked the controller, so the count starts here.
    int asked = controller->resizeRequests;
    made->setContentSize(GNSize { 300, 200 });
    // Once: the size message of the window's own resize is not answered.
    EXPECT_EQ(controller->resizeRequests, asked + 1);
    // 300 by 200 less 10 each way. A second question would propose 290 by 190 and shrink it again
    // to 280 by 180.
    EXPECT_EQ(made->getContentSize().width, 290);
    EXPECT_EQ(made->getContentSize().height, 190);
    EXPECT_EQ(made->getMeasuredContentSize().width, 290);
    controller->close();
}

// A window's controller hears of each move of its window, on the screen or
// inside its frame, and of nothing else: a resize in place and a move to
// where it already stands stay unheard.
TEST_F(GNWindowTest, TheControllerHearsEachMoveOfItsWindow)
{
    makeFrame();
    struct Case {
        const char* what;
        uint32_t style;
        std::function<void(GNWindow*)> step;
        // How many moves the step adds, not the controller's total.
        int moves;
    };
    const Case kCases[] = {
        { "a top-level window moved", kTopLevel, [](GNWindow* w) { w->setContentOrigin(140, 90); }, 1 },
        { "a top-level window moved twice", kTopLevel,
            [](GNWindow* w) {
                w->setContentOrigin(140, 90);
                w->setContentOrigin(60, 190);
            },
            2 },
        { "a child moved inside its frame", 0x36, [](GNWindow* w) { w->setContentOrigin(
                                                                     w->getContentOrigin().x + 30, w->getContentOrigin().y + 20); },
            1 },
        { "a resize in place", kTopLevel, [](GNWindow* w) { w->setContentSize(GNSize { 320, 180 }); }, 0 },
        { "a move to where it stands", kTopLevel,
            [](GNWindow* w) { w->setContentOrigin(w->getContentOrigin().x, w->getContentOrigin().y); }, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TestWindowController* controller = TestWindowController::create();
        controller->createWindowWithStyle(c.style);
        GNWindow* made = controller->getWindow();
        // Every row starts from the same size and origin, so the fixed targets (140, 90) and (60,
        // 190) are real moves.
        made->setContentSize(GNSize { 200, 100 });
        made->setContentOrigin(100, 120);
        made->makeKeyAndOrderFront();
        // Placing and showing the window can itself report moves; only those after this point
        // count.
        const int before = controller->moves;
        c.step(made);
        EXPECT_EQ(controller->moves - before, c.moves);
        controller->close();
    }
}

TEST_F(GNWindowTest, PlacementKeepsWindowsOnTheScreen)
{
    GNWindow* made = window(kTopLevel, 300, 100);
    PlatformWindowInsets insets = display->getWindowInsets(made->getWindowHandle());
    struct Case {
        const char* what;
        // Run in table order on one and the same window, so each row starts from what the one
        // before left. The last row sets the size again because the third has shrunk it to 250.
        std::function<void()> place;
        GNRect expected;
    };
    const Case kCases[] = {
        { "an origin above and left of the screen: the outer corner at (0, 0)",
            [&] { made->setContentOrigin(-50, -50); },
            GNRect { { static_cast<float>(insets.left), static_cast<float>(insets.top) }, { 300, 100 } } },
        { "kept inside an area on the right", [&] {
             // At 900 the content would end at 1200, past the area's 1024. It is moved back to 723
             // and ends at 1023.
             made->setContentOrigin(900, 100);
             made->constrainFrameToRect(0, 0, 1024, 768);
         },
            GNRect { { 723, 100 }, { 300, 100 } } },
        { "kept inside an area at the bottom and shrunk to it", [&] {
             // Wider than the area, the window is shrunk from 300 to 250 and put against the left
             // edge. Its top moves from 700 to 667, so the content ends at 767 within a height of
             // 768.
             made->setContentFrame(100, 700, 300, 100);
             made->constrainFrameToRect(0, 0, 250, 768);
         },
            GNRect { { static_cast<float>(insets.left), 667 }, { 250, 100 } } },
        { "centred on the screen", [&] {
             // The expected origin is the middle of a screen of 1920 by 1080: (1920 - 300) / 2 =
             // 810 and (1080 - 100) / 2 = 490.
             made->setContentSize(GNSize { 300, 100 });
             made->center();
         },
            GNRect { { 810, 490 }, { 300, 100 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        c.place();
        GNRect frame = made->getFrame();
        // The case's expected frame is in content coordinates, which is why an outer corner at (0,
        // 0) appears there as the left and top insets.
        EXPECT_TRUE(GNEqualRects(frame, c.expected)) << frame << " instead of " << c.expected;
    }
}

TEST_F(GNWindowTest, WindowsOpenedOnOneFrameAreCascaded)
{
    std::vector<GNRect> frames;
    for (int i = 0; i < 3; ++i) {
        GNWindow* made = window(kTopLevel, 300, 200);
        made->setCascadeWindows(true);
        made->setContentFrame(100, 100, 300, 200);
        // Each window asks for the same frame and is moved by 22 in both directions for every
        // window already standing in the way: 100, then 122, then 144.
        made->placeCascaded(100, 100, 300, 200);
        // Must come before the next turn of the loop, since the cascade gives way to windows that
        // are open.
        made->makeKeyAndOrderFront();
        frames.push_back(made->getFrame());
    }
    EXPECT_EQ(frames[0].origin.x, 100);
    EXPECT_EQ(frames[1].origin.x, 122);
    EXPECT_EQ(frames[1].origin.y, 122);
    EXPECT_EQ(frames[2].origin.x, 144);
    EXPECT_EQ(frames[2].origin.y, 144);

    // Past the screen's edge the cascade starts again at the left, the outer
    // rectangle at the screen's edge.
    GNWindow* wide = window(kTopLevel, 300, 200);
    wide->setCascadeWindows(true);
    GNWindow* blocking = window(kTopLevel, 300, 200);
    // Occupies the place the wide window will ask for. One step on, its content would reach from
    // 1642 to 1942, beyond a screen width of 1920, so the cascade has to start again.
    blocking->setContentFrame(1620, 100, 300, 200);
    blocking->makeKeyAndOrderFront();
    wide->placeCascaded(1620, 100, 300, 200);
    PlatformWindowInsets insets = display->getWindowInsets(wide->getWindowHandle());
    EXPECT_EQ(wide->getFrame().origin.x, insets.left);
    EXPECT_EQ(wide->getFrame().origin.y, 44);
}

TEST_F(GNWindowTest, AChildIsPlacedInTheFramesAreaOfChildren)
{
    makeFrame();
    GNWindow* child = window(0x36, 100, 50);
    child->makeKeyAndOrderFront();
    // For a child this is the area in which the frame shows its children, with its origin on the
    // screen; the positions below are all offsets from it.
    GNRect area = child->getScreenFrame();
    PlatformPixelRect childArea;
    display->getChildArea(application->getFrameWindow(), &childArea);
    EXPECT_EQ(area.size.width, childArea.width);
    EXPECT_EQ(area.size.height, childArea.height);
    PlatformWindowInsets insets = display->getWindowInsets(child->getWindowHandle());
    child->setContentOrigin(area.origin.x + 50, area.origin.y + 60);
    EXPECT_EQ(child->getFrame().origin.x, area.origin.x + 50);
    EXPECT_EQ(child->getFrame().origin.y, area.origin.y + 60);
    // Never above or left of the area.
    child->setContentOrigin(area.origin.x - 100, area.origin.y - 100);
    // The outer corner stops at the corner of the area, so the content begins further in by the
    // insets.
    EXPECT_EQ(child->getFrame().origin.x, area.origin.x + insets.left);
    EXPECT_EQ(child->getFrame().origin.y, area.origin.y + insets.top);
    // Centred over the area, wherever the frame is on the screen.
    child->center();
    // (whole pixels: a half is dropped)
    EXPECT_EQ(child->getFrame().origin.x, std::floor(area.origin.x + (area.size.width - 100) / 2));
    EXPECT_EQ(child->getFrame().origin.y, std::floor(area.origin.y + (area.size.height - 50) / 2));

    // The maximise command first fills the area, then maximises.
    auto maximise = [&] {
        display->sendMessage(PlatformMessage { PlatformMessageKindSysCommand, PlatformSysCommandMaximize, 0,
            child->getWindowHandle() });
    };
    maximise();
    // The first command leaves the native window in its normal state and only enlarges it: its
    // content is as wide as the area less the left and right borders.
    EXPECT_EQ(display->getShowState(child->getWindowHandle()), PlatformShowState::Normal);
    EXPECT_EQ(child->getContentSize().width, childArea.width - insets.left - insets.right);
    maximise();
    EXPECT_EQ(display->getShowState(child->getWindowHandle()), PlatformShowState::Maximized);
}

TEST_F(GNWindowTest, TheWindowProcedureRunsTheWakeUpAndPaintsTheUpdateRectangle)
{
    GNWindow* made = window(kTopLevel);
    made->makeKeyAndOrderFront();
    // Gets the paint caused by showing the window out of the way, or it would later overwrite the
    // colour used as a marker.
    dispatchPending();  // the first paint
    // The wake-up relay addressed to the window runs on the window's message.
    GNSetMainWindowHandle(made->getWindowHandle());
    GNNotificationCenter::getDefaultCenter()->addObserver(_observer, str("Relayed"), nullptr);
    notificationsOnceIdle();
    // notificationsOnceIdle() leaves what it has just collected in the list, here from showing the
    // window, so it is cleared once more before the relayed name is expected alone.
    _observer->received.clear();
    ASSERT_TRUE(GNRequestNotification("Relayed"));
    dispatchPending();
    EXPECT_EQ(_observer->received, (Names { "Relayed" }));
    // The relay's target is shared state that outlasts the test, so it is reset before the window
    // is destroyed.
    GNSetMainWindowHandle(0);

    // A paint message without an update rectangle draws nothing.
    std::shared_ptr<PlatformSurface> store = display->getBackingStore(made->getWindowHandle());
    // Fills the whole surface with a known colour; a pixel that still has it afterwards was not
    // painted.
    store->fill(0xFF123456u);
    EXPECT_FALSE(made->handleMessage(PlatformMessage { PlatformMessageKindPaint, 0, 0, made->getWindowHandle() }));
    EXPECT_EQ(store->getPixel(10, 10), 0xFF123456u);
    // With one, the root view paints the window background there.
    display->requestPaint(made->getWindowHandle(), { 0, 0, 20, 20 });
    dispatchPending();
    // The pixel at (10, 10) lies inside the requested rectangle and is repainted; the one at (30,
    // 30) lies outside and must keep the marker.
    EXPECT_NE(store->getPixel(10, 10), 0xFF123456u);
    EXPECT_EQ(store->getPixel(30, 30), 0xFF123456u);
}

TEST_F(GNWindowTest, DescriptionsNameTheControllerOrTheTitle)
{
    GNWindow* made = window(kTopLevel);
    EXPECT_EQ(textOf(made->getObjectDescription()), std::string("Window (Untitled)"));
    made->setTitle(str("Mixer"));
    EXPECT_EQ(textOf(made->getObjectDescription()), std::string("Window (Mixer)"));
    // The title reaches the native window as well, not just the description.
    EXPECT_EQ(display->getWindowTitle(made->getWindowHandle()), "Mixer");
    // The title by name, as the interface editor reaches it.
    EXPECT_TRUE(made->respondsToSelector("setTitle"));
    EXPECT_TRUE(made->respondsToSelector("getTitle"));
    TestWindowController* controller = TestWindowController::create();
    made->setWindowController(controller);
    // With a controller attached, the description names the controller's class after " of ".
    std::string described = textOf(made->getObjectDescription());
    EXPECT_NE(described.find(" of "), std::string::npos) << described;
    EXPECT_NE(described.find("TestWindowController"), std::string::npos) << described;
    // Separates the two again before the fixture releases the window.
    made->setWindowController(nullptr);
}

namespace {

// A view that counts the update passes it is asked to run.
class UpdateCountingView : public GNView {
public:
    void displayIfNeeded() override
    {
        // Counts the pass and then lets the base class run it, so the window's update proceeds as
        // for an ordinary view.
        ++passes;
        GNView::displayIfNeeded();
    }
    int passes = 0;
};

} // namespace

TEST_F(GNWindowTest, AViewThatAskedForAnUpdatePassRunsItOnceInTheNextUpdate)
{
    struct Case {
        const char* name;
        // Whether the view still lies in the window when the update runs.
        bool inTheWindowAtTheUpdate;
        // How often the view asks before the update; two requests are merged into one pass.
        int asks;
        int passes;
    } const cases[] = {
        { "never asked", true, 0, 0 },
        { "asked once", true, 1, 1 },
        { "asked twice before the update", true, 2, 1 },
        { "moved out of the window before the update", false, 1, 0 },
    };
    // One window serves all rows and is never shown, so the passes counted come from the explicit
    // update() calls.
    GNWindow* made = window(kTopLevel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test's own reference keeps the view alive after it leaves the window, so its count
        // can still be read.
        GNOwned<UpdateCountingView> view = GNAllocAndInit<UpdateCountingView>();
        view->setFrame(0, 0, 20, 20);
        made->getRootView()->addSubview(view);
        for (int i = 0; i < c.asks; ++i)
            made->setNeedsUpdate(view);
        // Leaving the window cancels the request made before: neither of the two updates below
        // runs a pass on the view.
        if (!c.inTheWindowAtTheUpdate)
            view->removeFromSuperview();
        made->update();
        EXPECT_EQ(view->passes, c.passes);
        // The request is used up.
        made->update();
        EXPECT_EQ(view->passes, c.passes);
        // Empties the shared window for the next row; in the last row the view has already been
        // taken out.
        if (c.inTheWindowAtTheUpdate)
            view->removeFromSuperview();
    }
}
