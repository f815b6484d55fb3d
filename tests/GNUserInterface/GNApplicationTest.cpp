#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Counts its idle passes.
class CountingApplication : public GNApplication {
    GN_DECLARE_CLASS(CountingApplication)
public:
    void idle() override
    {
        ++idlePasses;
        if (onIdle)
            onIdle();
    }
    int idlePasses = 0;
    std::function<void()> onIdle;
};

GN_DEFINE_CLASS(CountingApplication, GNApplication) { }

// Counts the mouse presses that reach it.
class PressCountingView : public GNView {
    GN_DECLARE_CLASS(PressCountingView)
public:
    bool handleEvent(GNEvent* event) override
    {
        if (event && event->getType() == GNEventTypeMouseDown)
            ++presses;
        return true;
    }
    int presses = 0;
};

GN_DEFINE_CLASS(PressCountingView, GNView) { }

namespace {

class GNApplicationTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return CountingApplication::allocAndInit().detach(); }
    CountingApplication* counting() { return static_cast<CountingApplication*>(application); }
};

// Each stop ends the innermost modal loop that is running.
struct ModalScript {
    GNApplication* application;
    std::vector<std::function<void()>> steps;
    size_t next = 0;

    static void run(void* script)
    {
        auto* self = static_cast<ModalScript*>(script);
        if (self->next < self->steps.size())
            self->steps[self->next++]();
    }
    void schedule() { GNTimer::scheduledTimerWithFunction(&run, this, 0, false); }
};

} // namespace

TEST_F(GNApplicationTest, ABurstOfMessagesGetsOneIdlePass)
{
    for (int i = 0; i < 100; ++i)
        queue->post(PlatformMessage { PlatformMessageKindNull, 0, 0, 0 });
    counting()->onIdle = [this] { queue->postQuit(7); };
    EXPECT_EQ(application->runMessageLoop(), 7);
    EXPECT_EQ(counting()->idlePasses, 1);
}

TEST_F(GNApplicationTest, ModalLoopsNestAndAnswerTheirCodes)
{
    GNRef<GNWindow> outer = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNRef<GNWindow> inner = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    outer->makeKeyAndOrderFront();
    inner->makeKeyAndOrderFront();
    int32_t innerResult = -1;
    ModalScript script { application, {} };
    script.steps = {
        [&] {
            EXPECT_EQ(application->getModalWindow(), outer.get());
            script.schedule();
            innerResult = application->runModalForWindow(inner);
            // The inner loop ended first.
            EXPECT_EQ(application->getModalWindow(), outer.get());
            application->stopModal(5);
        },
        [&] {
            EXPECT_EQ(application->getModalWindow(), inner.get());
            application->stopModal(9);
        },
    };
    script.schedule();
    EXPECT_EQ(application->runModalForWindow(outer), 5);
    EXPECT_EQ(innerResult, 9);
    EXPECT_EQ(application->getModalWindow(), nullptr);

    LogCapture log;
    application->stopModal(3);
    EXPECT_TRUE(log.contains("GNApplication::stopModal(): Cannot stop because there is no modal window."));
    GNRef<GNWindow> hidden = GNWindow::createWithStyleMask(GNWindowStyleTopLevel);
    script = ModalScript { application, { [&] { application->abortModal(); } } };
    script.schedule();
    EXPECT_EQ(application->runModalForWindow(hidden), 0);
    EXPECT_TRUE(log.contains("GNApplication::runModalForWindow(): Window is not visible."));
    outer->orderOut();
    inner->orderOut();
}

TEST_F(GNApplicationTest, AModalLoopKeepsThePointerToItsWindow)
{
    GNRef<GNWindow> other = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNRef<GNWindow> modal = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    other->setContentFrame(100, 100, 200, 100);
    modal->setContentFrame(600, 100, 200, 100);
    PressCountingView* otherView = PressCountingView::create();
    PressCountingView* modalView = PressCountingView::create();
    otherView->setFrame(0, 0, 200, 100);
    modalView->setFrame(0, 0, 200, 100);
    other->addView(otherView);
    modal->addView(modalView);
    other->makeKeyAndOrderFront();
    modal->makeKeyAndOrderFront();
    dispatchPending();
    int beeps = display->getBeepCount();
    ModalScript script { application, {} };
    script.steps = { [&] {
        // Outside: a press beeps and goes nowhere; inside it is delivered.
        display->movePointer(150, 150);
        display->pressButton(1);
        display->releaseButton(1);
        display->movePointer(650, 150);
        display->pressButton(1);
        display->releaseButton(1);
        script.schedule();
    },
        [&] { application->stopModal(1); } };
    script.schedule();
    EXPECT_EQ(application->runModalForWindow(modal), 1);
    EXPECT_EQ(display->getBeepCount(), beeps + 1);
    EXPECT_EQ(otherView->presses, 0);
    EXPECT_EQ(modalView->presses, 1);

    // A quit message ends the modal loop and is posted again for the loops
    // outside.
    script = ModalScript { application, { [&] { queue->postQuit(4); } } };
    script.schedule();
    application->runModalForWindow(modal);
    PlatformMessage message;
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    other->orderOut();
    modal->orderOut();
}

TEST_F(GNApplicationTest, TheApplicationEndsTheChainWithItsOwnActions)
{
    GNRef<GNWindow> window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(application->validateAction(str("GNCloseDocumentWindow")));
    // The window menu names its window by the whole handle.
    GNMenuItem* item = GNMenuItem::create();
    item->setActionName(str("GNChooseWindowAction"));
    item->getArguments()->setObjectForKey(
        GNNumber::createWithLongLong(static_cast<int64_t>(window->getWindowHandle())), str("windowHandle"));
    window->orderOut();
    EXPECT_FALSE(application->validateAction(str("GNCloseDocumentWindow")));
    GNAction* choose = GNAction::create();
    choose->setMenuItem(item);
    application->performAction(choose);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());

    EXPECT_EQ(raisedBy([&] { application->performAction(GNAction::createWithName(str("GNProvokeExceptionAction"))); })
                  .reason,
        "Exception handling test.");
    application->performAction(GNAction::createWithName(str("GNCloseDocumentWindow")));
    EXPECT_FALSE(window->isVisible());
    LogCapture log;
    application->performAction(GNAction::createWithName(str("unknownAction")));
    EXPECT_TRUE(log.contains("Action unknownAction not handled"));
}
