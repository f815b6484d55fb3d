// The shared progress panel: what it draws, what its pump lets through
// while an operation runs, its size, its delayed hide, cancelling and the
// notifications it follows.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/CountingView.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {


// Runs the application's one shared progress panel against a simulated display and a clock that
// moves only when told to, so delays and timers give the same result on every run. The fixture
// fetches the panel after the base set-up and discards it before the base tear-down. A test opens
// an operation with beginProgress and ends it with endProgress or close. In between, setProgress
// both moves the bar and pumps messages, so tests queue input or time first and then call it to
// see what gets through. Once the operation is over, dispatchPending stands for the ordinary loop.
void countFiring(void* count)
{
    ++*static_cast<int*>(count);
}

class GNProgressPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        panel = GNProgressPanel::getSharedProgressPanel();
    }

    void TearDown() override
    {
        // Its window belongs to this test's display.
        GNProgressPanel::discardSharedProgressPanel();
        WindowTest::TearDown();
    }

    // Runs the loop's messages with the clock moved on by the seconds.
    void after(double seconds)
    {
        // The clock has to move first: dispatching is what finds the timers that have become due.
        clock.advance(seconds);
        dispatchPending();
    }

    void postLaunching(const char* message, float progress)
    {
        // Each object comes before its key in the argument list.
        GNDictionary* info = GNDictionary::createWithObjectsAndKeys(str(message), str("message"),
            GNNumber::createWithFloat(progress), str("progress"));
        // GNPostNow delivers during the call, so a test can check the panel on the next line
        // without running the loop.
        GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"),
            application, info, GNPostNow, 0);
    }

    // Copies the text, so comparisons are by content and do not depend on the label's string
    // living on.
    std::string message() { return panel->getMessageLabel()->getTitle()->getUTF8String(); }

    // Built with the fixture, so it is in place before SetUp and outlives TearDown.
    ManualQueueClock clock;
    // Borrowed: never released here, and not to be used once TearDown has discarded the shared
    // panel.
    GNProgressPanel* panel = nullptr;
};

TEST_F(GNProgressPanelTest, TheBarMovesOnlyForChangesOfMoreThanHalfAPercent)
{
    struct Step {
        float given;
        float shown;
    };
    // The order matters, as each value is measured against the one shown, not the one last given.
    // 0.504 is 0.004 away from 0.5 and is dropped; 0.506 is then 0.006 away from 0.5 and is drawn,
    // though it is only 0.002 from the value given before it.
    const Step kSteps[] = {
        { 0.5f, 0.5f },      // a first value
        { 0.504f, 0.5f },    // too small a move: not drawn
        { 0.506f, 0.506f },  // past 0.005 of the value shown
        { 0.503f, 0.506f },  // backwards the same
        { 0.0f, 0.0f },      // a new operation's start
    };
    panel->beginProgress();
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.given);
        panel->setProgress(s.given);
        EXPECT_FLOAT_EQ(panel->getProgressBar()->getFloatValue(), s.shown);
        // The remembered value stays with the bar when a move is dropped; otherwise many small
        // steps would never add up to a drawn one.
        EXPECT_FLOAT_EQ(panel->getLastProgress(), s.shown);
    }
    panel->endProgress(0);
}

TEST_F(GNProgressPanelTest, WhileItRunsInputIsDroppedAndPaintAndTimersGoOn)
{
    CountingWindow shown;
    GNWindow* window = shown.window.get();
    CountingView* view = shown.view.get();
    // Gets the window's first messages out of the way, so that they cannot be counted as results
    // of the operation.
    dispatchPending();

    panel->beginProgress();
    EXPECT_EQ(application->getModalNesting(), 1);
    int fired = 0;
    // Does not repeat, so moving the clock on by 1 s makes it fire once and not twice.
    GNTimer::scheduledTimerWithFunction(&countFiring, &fired, 0.5, false);
    GNPoint inside = window->convertContentToScreen(GNPoint { 50, 50 });
    display->movePointer(static_cast<int32_t>(inside.x), static_cast<int32_t>(inside.y));
    display->pressButton(1);
    display->releaseButton(1);
    display->pressKey(PlatformKeyReturn, 13);
    display->releaseKey(PlatformKeyReturn);
    int paintsBefore = view->paints;
    // Asks for a paint of the other window, not of the panel: windows behind a running operation
    // must still be redrawn.
    display->requestPaint(window->getWindowHandle(), { 0, 0, 200, 100 });
    clock.advance(1);
    // The loop has not run since the input was queued, so the checks below see only what the
    // panel's own pump did.
    panel->setProgress(0.25f);
    EXPECT_EQ(view->events, 0);
    EXPECT_GT(view->paints, paintsBefore);
    EXPECT_EQ(fired, 1);
    // Nothing of the input is left for the loop afterwards.
    panel->endProgress(0);
    EXPECT_EQ(application->getModalNesting(), 0);
    // Input merely held back would reach the view here; the count staying 0 shows it was taken off
    // the queue.
    dispatchPending();
    EXPECT_EQ(view->events, 0);
    window->orderOut();
}

TEST_F(GNProgressPanelTest, TheHintLineMakesThePanelTallerAndTheMessageShows)
{
    panel->beginProgress();
    EXPECT_EQ(message(), "Please wait.");
    struct Case {
        bool showsHint;
        float height;
    };
    // The hint is switched on while the panel is up: it grows by 36, from 72 to 108, and keeps its
    // width.
    for (const Case& c : { Case { false, 72 }, Case { true, 108 } }) {
        SCOPED_TRACE(c.showsHint);
        panel->setShowsCancelButton(c.showsHint);
        EXPECT_EQ(panel->getWindow()->getContentSize().width, 300);
        EXPECT_EQ(panel->getWindow()->getContentSize().height, c.height);
    }
    panel->setMessage(str("Reading Take 1.svd"));
    panel->setTitle(str("Importing"));
    EXPECT_EQ(message(), "Reading Take 1.svd");
    EXPECT_EQ(panel->getWindow()->getTitle()->getUTF8String(), "Importing");
    panel->endProgress(0);
}

TEST_F(GNProgressPanelTest, EndProgressHidesThePanelAfterItsDelay)
{
    panel->beginProgress();
    EXPECT_TRUE(panel->isVisible());
    panel->endProgress(1.0);
    EXPECT_TRUE(panel->isClosing());
    after(0.9);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isClosing());
    // 1.1 s in all, just past the delay of 1.0 s.
    after(0.2);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isClosing());

    // An operation begun before the hide is due keeps the panel shown.
    panel->beginProgress();
    panel->endProgress(1.0);
    panel->beginProgress();
    // Well past the time at which the first operation's hide was due.
    after(2);
    EXPECT_TRUE(panel->isVisible());
    // One level and not two: the overtaken hide leaves no extra modal level behind.
    EXPECT_EQ(application->getModalNesting(), 1);
    // Ends a running operation without endProgress, and must give up the modal level as well.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(application->getModalNesting(), 0);
}

// The window that had the keys has them again once the panel has gone, by
// its delayed hide or by close, so that a key pressed then reaches it; a
// window that took the keys meanwhile keeps them.
TEST_F(GNProgressPanelTest, TheKeysGoBackToTheirWindowWhenThePanelHasGone)
{
    const struct {
        const char* what;
        bool closed;         // close instead of the delayed hide
        bool otherTakesKeys; // another window made key while the panel shows
    } cases[] = {
        { "hidden after its delay", false, false },
        { "closed", true, false },
        { "another window took the keys", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by reference because dispatching can drain the pool while the case still needs the
        // window.
        GNRef<GNWindow> window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel);
        window->setContentSize(GNSize { 200, 100 });
        window->makeKeyAndOrderFront();
        GNRef<GNWindow> other = GNWindow::createWithStyleMask(GNWindowStyleTopLevel);
        other->setContentSize(GNSize { 200, 100 });
        ASSERT_EQ(application->getKeyWindow(), window);
        panel->beginProgress();
        if (c.otherTakesKeys)
            other->makeKeyAndOrderFront();
        if (c.closed) {
            panel->close();
        } else {
            panel->endProgress(0);
            // Even a delay of 0 is given a run of the loop before the checks, whereas close has to
            // take effect at once.
            after(0.1);
        }
        ASSERT_FALSE(panel->isVisible());
        GNWindow* expected = c.otherTakesKeys ? other.get() : window.get();
        EXPECT_EQ(application->getKeyWindow(), expected);
        // The application's key window and the display's focus are kept separately, so both have
        // to agree.
        EXPECT_EQ(display->getFocus(), expected->getWindowHandle());
        other->orderOut();
        window->orderOut();
    }
}

TEST_F(GNProgressPanelTest, EscapeOrTheCancelActionCancelsUntilTheNextOperation)
{
    panel->beginProgress();
    LogCapture log;
    panel->performAction(GNAction::createWithName(str("performCancel")));
    EXPECT_TRUE(panel->wasCancelled());
    EXPECT_TRUE(log.contains("Aber hallo"));
    panel->endProgress(0);

    panel->beginProgress();
    EXPECT_FALSE(panel->wasCancelled());
    // With no key down, pumping alone must not cancel; this makes the Escape check below
    // meaningful.
    panel->setProgress(0.1f);
    EXPECT_FALSE(panel->wasCancelled());
    // The key's message is dropped; its state is read.
    display->pressKey(PlatformKeyEscape);
    // The same value as before, so the bar has no move to draw; Escape is noticed all the same.
    panel->setProgress(0.1f);
    EXPECT_TRUE(panel->wasCancelled());
    // Left down, the key would still read as pressed during the next operation.
    display->releaseKey(PlatformKeyEscape);
    panel->endProgress(0);
    panel->beginProgress();
    EXPECT_FALSE(panel->wasCancelled());
    panel->endProgress(0);
}

TEST_F(GNProgressPanelTest, ItFollowsTheStartUpOnlyWhileAnOperationRunsAndTheCodersOnceItHasAWindow)
{
    postLaunching("Setting up MIDI", 0.7f);
    // Without an operation the notification is ignored, and does not even create the window.
    EXPECT_EQ(panel->getWindow(), nullptr);

    panel->beginProgress();
    postLaunching("Setting up MIDI", 0.7f);
    EXPECT_EQ(message(), "Setting up MIDI");
    EXPECT_FLOAT_EQ(panel->getProgressBar()->getFloatValue(), 0.7f);
    panel->endProgress(0);
    // Both message and progress differ from the earlier post, so a panel still listening would
    // show it.
    postLaunching("Setting up Audio Hardware", 0.85f);
    EXPECT_EQ(message(), "Setting up MIDI");

    // Sent after endProgress and with no message in it: the window made by beginProgress is enough
    // for the bar to follow, here back from 0.7 to 0.3.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNCodingProgressNotification"), application,
        GNDictionary::createWithObjectsAndKeys(GNNumber::createWithFloat(0.3f), str("progress")), GNPostNow, 0);
    EXPECT_FLOAT_EQ(panel->getProgressBar()->getFloatValue(), 0.3f);
}

} // namespace
