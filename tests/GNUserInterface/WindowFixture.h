#pragma once

#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A test with a fresh headless display, an application and an empty message
// queue on a thread marked as the user-interface thread. The application is
// made by the test's own makeApplication when it overrides it.
class WindowTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        _wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        // Notifications an earlier test left queued hold its windows: they
        // go out while the display of those windows is still the current
        // one, so that closing them cannot close a window of the new display
        // that got the same handle.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        display = PlatformDisplay::useBackend("headless");
        ASSERT_NE(display, nullptr);
        // The translation's memory of the last input belongs to the old display.
        GNWindowsResetInputState();
        queue = PlatformMessageQueue::getCurrentThreadQueue();
        drainQueue();
        application = makeApplication();
    }

    void TearDown() override
    {
        if (application)
            application->release();
        application = nullptr;
        PoolTest::TearDown();
        GNThread::getCurrentThread()->setMainThread(_wasMainThread);
    }

    // Owned by the fixture (+1).
    virtual GNApplication* makeApplication() { return GNApplication::allocAndInit().detach(); }

    // Takes every waiting message without running it.
    void drainQueue()
    {
        PlatformMessage ignored;
        while (queue->getCount() > 0 && queue->peek(&ignored, true)) { }
    }

    // Runs every message there is, as the loop would, without the idle pass.
    void dispatchPending(int limit = 100)
    {
        PlatformMessage message;
        while (limit-- > 0 && queue->peek(&message, true)) {
            if (message.kind != PlatformMessageKindQuit)
                GNApplication::translateAndDispatchMessage(message);
        }
    }

    // Moves the pointer onto a point of the view (view coordinates).
    void pointAt(GNView* view, float x, float y)
    {
        GNPoint screen = view->convertPointToScreen(GNPoint { x, y });
        display->movePointer(static_cast<int32_t>(screen.x), static_cast<int32_t>(screen.y));
    }

    static GNString* str(const char* text) { return GNString::createWithCString(text); }

    // A key pressed and let go, then every message runs.
    void key(uint64_t code, char32_t character = 0)
    {
        display->pressKey(code, character);
        display->releaseKey(code);
        dispatchPending();
    }

    // Each character typed as a key of its own.
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(PlatformKeyTyped, static_cast<char32_t>(static_cast<unsigned char>(*c)));
    }

    // A hidden top-level window of the content size with its native window
    // made, owned by the caller (+1).
    static GNWindow* makeTopLevelWindow(float width, float height, int32_t extraStyle = 0)
    {
        GNWindow* window = GNWindow::allocAndInit().detach();
        window->setContentSize(GNSize { width, height });
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable | extraStyle);
        return window;
    }

    // Closes the window (+1, released here) and drains the autorelease pool,
    // so that what only the window held is freed; answers a small window in
    // its place (+1) for the tear-down to close.
    GNWindow* closeAndDrain(GNWindow* window)
    {
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        _pool->release();
        _pool = GNAutoreleasePool::allocAndInit().detach();
        return makeTopLevelWindow(10, 10);
    }

    // A copy of the window's pixels as they are now.
    std::shared_ptr<PlatformSurface> pixelsOfWindow(PlatformWindowHandle window)
    {
        std::shared_ptr<PlatformSurface> store = display->getBackingStore(window);
        auto copy = PlatformSurface::create(store->getWidth(), store->getHeight(), false);
        copy->copyFrom(*store, { 0, 0, store->getWidth(), store->getHeight() });
        return copy;
    }

    // How many pixels of the two pictures differ.
    static int32_t differingPixels(PlatformSurface& a, PlatformSurface& b)
    {
        int32_t count = 0;
        for (int32_t y = 0; y < a.getHeight(); ++y)
            for (int32_t x = 0; x < a.getWidth(); ++x)
                count += a.getPixel(x, y) != b.getPixel(x, y) ? 1 : 0;
        return count;
    }

    PlatformDisplay* display = nullptr;
    PlatformMessageQueue* queue = nullptr;
    GNApplication* application = nullptr;

private:
    bool _wasMainThread = false;
};
