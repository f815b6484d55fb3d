/*
 * Drives timers through the platform message queue and checks when they fire and what keeps them
 * alive. Callbacks, the observer and the action handler append strings to one shared list, so
 * notifications and firings can be compared as a single ordered record. SetUp empties that list
 * and registers the observer. The tests then dispatch messages one at a time, or run a whole loop
 * that a timer function ends. Where an interval matters, a manual clock is advanced instead of
 * waiting.
 */
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Timer functions are plain function pointers that cannot capture a fixture, so they record into
// this process-wide list. It outlives each test, which is why SetUp clears it.
std::vector<std::string>& happened()
{
    static std::vector<std::string> list;
    return list;
}

} // namespace

// Writes the names of the notifications it receives.
class TimerTestObserver : public GNObject {
    GN_DECLARE_CLASS(TimerTestObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        happened().push_back(textOf(notification->getName()));
    }
};

GN_DEFINE_CLASS(TimerTestObserver, GNObject) { }

// Performs "tickAction" and remembers the action's name.
class Ticker : public GNResponder {
    GN_DECLARE_CLASS(Ticker)
public:
    void tickAction(GNAction* action) { happened().push_back("tick " + std::string(textOf(action->getName()))); }
};

GN_DEFINE_CLASS(Ticker, GNResponder)
{
    // Ties the string to the method. The timer test names its action with this same string.
    declaration.method("tickAction", &Ticker::tickAction);
}

// Counts the window updates of the end-of-event pass.
class UpdateCountingApplication : public GNApplication {
    GN_DECLARE_CLASS(UpdateCountingApplication)
public:
    void updateWindows() override
    {
        // The base pass still runs after the count, so the application behaves as usual.
        ++updates;
        GNApplication::updateWindows();
    }
    int updates = 0;
};

GN_DEFINE_CLASS(UpdateCountingApplication, GNApplication) { }

namespace {

class GNTimerTest : public WindowTest {
protected:
    // The static_cast in the action test relies on the application being of this type.
    GNApplication* makeApplication() override { return UpdateCountingApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        happened().clear();
        _observer = TimerTestObserver::allocAndInit().detach();
        for (const char* name : { "First", "Second", "Queued" })
            GNNotificationCenter::getDefaultCenter()->addObserver(_observer, str(name), nullptr);
    }

    void TearDown() override
    {
        // The observer leaves the center before its reference is dropped, so no later notification
        // is sent to it.
        GNNotificationCenter::getDefaultCenter()->removeObserver(_observer, nullptr, nullptr);
        _observer->release();
        WindowTest::TearDown();
    }

    // Takes and runs one message; false when none waits.
    bool runOneMessage()
    {
        PlatformMessage message;
        // An empty queue gives false instead of waiting, so a test can also assert that no timer
        // is due.
        if (!queue->peek(&message, true))
            return false;
        GNApplication::dispatchMessage(message);
        return true;
    }

    // Callers cast the const away from string literals to fit the void* argument, so the text must
    // be read and not written.
    static void record(void* text) { happened().push_back(static_cast<const char*>(text)); }

    static void recordAndQuit(void* text)
    {
        record(text);
        // The 0 posted here is what runMessageLoop returns to the test.
        PlatformMessageQueue::getCurrentThreadQueue()->postQuit(0);
    }

    static void recordAndStopModal(void* text)
    {
        record(text);
        // The 5 comes back as the result of runModalForWindow, which shows that this call ended
        // the loop.
        GNApplication::getApplication()->stopModal(5);
    }

    TimerTestObserver* _observer = nullptr;
};

using Happened = std::vector<std::string>;

} // namespace

TEST_F(GNTimerTest, AZeroIntervalTimerFiresAfterTheMessagesAlreadyQueued)
{
    // Scheduled before both notifications and due at once, yet expected last: messages already
    // waiting go ahead of a due timer. A timer that went first would change the recorded order.
    GNTimer::scheduledTimerWithFunction(&recordAndQuit, const_cast<char*>("timer"), 0, false);
    ASSERT_TRUE(GNRequestNotification("First"));
    ASSERT_TRUE(GNRequestNotification("Second"));
    EXPECT_EQ(application->runMessageLoop(), 0);
    EXPECT_EQ(happened(), (Happened { "First", "Second", "timer" }));
}

TEST_F(GNTimerTest, TimersFireInsideAModalLoop)
{
    GNWindow* window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->makeKeyAndOrderFront();
    // Works off what showing the window queued, before the timer and the notification under test
    // exist.
    dispatchPending();
    GNTimer::scheduledTimerWithFunction(&recordAndStopModal, const_cast<char*>("timer"), 0, false);
    ASSERT_TRUE(GNRequestNotification("Queued"));
    EXPECT_EQ(application->runModalForWindow(window), 5);
    EXPECT_EQ(happened(), (Happened { "Queued", "timer" }));
    EXPECT_EQ(application->getModalWindow(), nullptr);
    window->orderOut();
}

TEST_F(GNTimerTest, ATimerPerformsItsActionAndThenThePassRuns)
{
    Ticker* ticker = Ticker::create();
    GNTimer* timer = GNTimer::scheduledTimerWithAction(str("tickAction"), ticker, 0, false);
    EXPECT_TRUE(timer->isValid());
    EXPECT_NE(timer->getTimerIdentifier(), 0u);
    auto* counting = static_cast<UpdateCountingApplication*>(application);
    // Taken after scheduling and just before the one message, so the difference of 1 belongs to
    // that message's pass.
    int updates = counting->updates;
    ASSERT_TRUE(runOneMessage());
    EXPECT_EQ(happened(), (Happened { "tick tickAction" }));
    EXPECT_EQ(counting->updates, updates + 1);
    // A one-shot timer is over.
    EXPECT_FALSE(timer->isValid());
    // A timer that is no longer scheduled reports identifier 0. The same getter was nonzero while
    // it waited.
    EXPECT_EQ(timer->getTimerIdentifier(), 0u);
    EXPECT_FALSE(runOneMessage());

    // Each case leaves out one required argument. The raised reason has to contain the failed
    // condition, and text around it does not matter.
    struct Case {
        const char* what;
        std::function<void()> schedule;
        const char* reason;
    };
    const Case kCases[] = {
        { "no action name", [&] { GNTimer::scheduledTimerWithAction(nullptr, ticker, 0, false); }, "actionName != 0" },
        { "no handler", [&] { GNTimer::scheduledTimerWithAction(str("tickAction"), nullptr, 0, false); },
            "handler != 0" },
        { "no function", [&] { GNTimer::scheduledTimerWithFunction(nullptr, nullptr, 0, false); }, "function != 0" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy(c.schedule);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.reason), std::string::npos) << raised.reason;
    }
    // Invalidating a timer that never ran does nothing.
    GNTimer* idle = GNTimer::create();
    idle->invalidate();
    // A count of 1 means invalidate released no reference that scheduling would have taken.
    EXPECT_EQ(idle->getRetainCount(), 1);
}

namespace {

GNTimer* gSecond = nullptr;

// Schedules the second timer while the first is still firing. The lambda captures nothing, so it
// converts to the function pointer the timer takes.
void scheduleAnother(void*)
{
    happened().push_back("first");
    gSecond = GNTimer::scheduledTimerWithFunction(
        [](void*) { happened().push_back("second"); }, nullptr, 0, false);
}

// Weak, so that the test can see the timer go away. The timer function is not handed its timer and
// reaches it through here.
GNWeak<GNTimer> gSelfStopping;

void stopItself(void*)
{
    happened().push_back("repeat");
    gSelfStopping->invalidate();
}

} // namespace

TEST_F(GNTimerTest, TimersScheduledOrStoppedWhileTheyFire)
{
    // A one-shot timer that schedules another: each fires once, the second
    // at a later message.
    GNTimer::scheduledTimerWithFunction(&scheduleAnother, nullptr, 0, false);
    // Each call dispatches one message. Although the second timer's interval is also zero, its
    // firing is not folded into this one.
    ASSERT_TRUE(runOneMessage());
    EXPECT_EQ(happened(), (Happened { "first" }));
    ASSERT_TRUE(runOneMessage());
    EXPECT_EQ(happened(), (Happened { "first", "second" }));
    EXPECT_FALSE(runOneMessage());

    // A repeating timer that stops itself fires no more and is gone once
    // its firing's pool is released, nothing else holding it.
    happened().clear();
    {
        // Releasing this pool drops the autoreleased reference from scheduling. The timer must
        // then live on its own reference alone, which the assertion after the block confirms.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        gSelfStopping = GNTimer::scheduledTimerWithFunction(&stopItself, nullptr, 0, true);
        pool->release();
    }
    ASSERT_TRUE(gSelfStopping);
    ASSERT_TRUE(runOneMessage());
    EXPECT_FALSE(runOneMessage());
    EXPECT_EQ(happened(), (Happened { "repeat" }));
    EXPECT_FALSE(gSelfStopping);
}

TEST_F(GNTimerTest, IntervalsReachTheQueueInWholeMilliseconds)
{
    // Time moves by advance, so each due moment can be approached from just below without
    // sleeping.
    ManualQueueClock clock;
    struct Case {
        const char* what;
        double interval;
        double justBefore;  // seconds after which it is not due yet
        double due;         // seconds after which it is
    };
    // 0.0015 seconds is cut to 1 millisecond: nothing at 0.0009, a firing at 0.001. Rounding up to
    // 2 milliseconds would fail the second check.
    const Case kCases[] = {
        { "1.5 milliseconds is one", 0.0015, 0.0009, 0.001 },
        { "2.5 seconds", 2.5, 2.4999, 2.5 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        happened().clear();
        GNTimer* timer = GNTimer::scheduledTimerWithFunction(&record, const_cast<char*>("fired"), c.interval, true);
        clock.advance(c.justBefore);
        EXPECT_FALSE(runOneMessage());
        // Adds the remainder, for example 0.001 - 0.0009, so that the total advanced equals the
        // due time.
        clock.advance(c.due - c.justBefore);
        EXPECT_TRUE(runOneMessage());
        EXPECT_EQ(happened(), (Happened { "fired" }));
        // A repeating timer starts its next interval when it fires.
        EXPECT_TRUE(timer->isValid());
        EXPECT_FALSE(runOneMessage());
        // Without this the repeating timer would still be running in the next case.
        timer->invalidate();
    }
}

TEST_F(GNTimerTest, TheTasksExitHandlersStopItsTimers)
{
    GNTimer* repeating = GNTimer::scheduledTimerWithFunction(&record, const_cast<char*>("repeating"), 0.01, true);
    GNTimer* oneShot = GNTimer::scheduledTimerWithFunction(&record, const_cast<char*>("once"), 0.01, false);
    GNWeak<GNTimer> watchedRepeating(repeating);
    GNWeak<GNTimer> watchedOneShot(oneShot);
    // One invalidated before the end leaves no handler behind.
    GNTimer* invalidated = GNTimer::scheduledTimerWithFunction(&record, const_cast<char*>("gone"), 0.01, false);
    invalidated->invalidate();
    // Copied while the timers are scheduled. After the exit handlers the timers are destroyed, so
    // their pointers must not be used to ask for identifiers.
    uint64_t identifiers[] = { repeating->getTimerIdentifier(), oneShot->getTimerIdentifier() };
    for (uint64_t identifier : identifiers)
        ASSERT_TRUE(queue->hasTimer(identifier));

    GNTask::getCurrentTask()->runExitHandlers();
    // Both stopped: their queue timers are gone, and their self-references
    // went to the pool, which the handlers drained.
    for (uint64_t identifier : identifiers)
        EXPECT_FALSE(queue->hasTimer(identifier));
    EXPECT_EQ(watchedRepeating.get(), nullptr);
    EXPECT_EQ(watchedOneShot.get(), nullptr);
    ManualQueueClock clock;
    // One second is far beyond the 0.01 second intervals, so a timer left in the queue would be
    // due and would show up in the list.
    clock.advance(1);
    EXPECT_FALSE(runOneMessage());
    EXPECT_TRUE(happened().empty());
}
