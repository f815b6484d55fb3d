#include "GNFoundation/GNMethodInvocation.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNScroller.h"
#include "tests/GNUserInterface/ScrollingFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Writes down the value and the queue's time of every action it gets.
class ScrollerTarget : public GNResponder {
    GN_DECLARE_CLASS(ScrollerTarget)
public:
    void scrolled(GNAction* action)
    {
        values.push_back(action->getFloatValue());
        if (onAction)
            onAction();
    }
    std::vector<float> values;
    std::function<void()> onAction;
};

GN_DEFINE_CLASS(ScrollerTarget, GNResponder)
{
    declaration.method("scrolled", &ScrollerTarget::scrolled);
}

namespace {

// A clock that moves on by a millisecond at every reading.
double gMillisecondTime = 0;
double millisecondClock()
{
    gMillisecondTime += 0.001;
    return gMillisecondTime;
}

// A shown window of 300 x 240 with a vertical scroller (250, 20, 16 x 200)
// and a horizontal one (20, 220, 200 x 16) sending "scrolled" to one
// target. In the native look both arrows sit at the far end, 16 square:
// the vertical scroller's are (0, 168) and (0, 184) in its coordinates.
class GNScrollerTest : public ScrollingTest {
protected:
    void SetUp() override
    {
        ScrollingTest::SetUp();
        window = makeTopLevelWindow(300, 240);
        root = window->getRootView();
        target = ScrollerTarget::create();
        vertical = scroller(250, 20, 16, 200);
        horizontal = scroller(20, 220, 200, 16);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    GNScroller* scroller(float x, float y, float width, float height)
    {
        GNScroller* made = GNScroller::create();
        made->setFrame(x, y, width, height);
        made->setActionName(str("scrolled"));
        made->setResponder(target);
        root->addSubview(made);
        return made;
    }

    // A press at the point and its release, both waiting before the
    // scroller handles the press.
    void click(GNView* view, float x, float y)
    {
        pointAt(view, x, y);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
    }

    ScrollerTarget* target = nullptr;
    GNScroller* vertical = nullptr;
    GNScroller* horizontal = nullptr;
};

} // namespace

TEST_F(GNScrollerTest, ANewScrollerShowsAThirdAndScrollsOnlyWhenItsKnobCanMove)
{
    EXPECT_EQ(GNScroller::create()->getKnobProportion(), 0.33333f);
    EXPECT_EQ(vertical->getControlType(), GNControlTypeScroller);
    EXPECT_FALSE(vertical->isInverted());
    struct Case {
        const char* what;
        float proportion;
        bool enabled;
        bool scrollable;
    };
    const Case kCases[] = {
        { "a new scroller", 0.33333f, true, true },
        { "disabled", 0.33333f, false, false },
        { "the whole document visible", 1, true, false },
        { "more than the whole", 1.5f, true, false },
        { "a small knob", 0.05f, true, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        vertical->setKnobProportion(c.proportion);
        vertical->setEnabled(c.enabled);
        EXPECT_EQ(vertical->isScrollable(), c.scrollable);
    }
}

TEST_F(GNScrollerTest, ArrowsSitTogetherAtTheFarEnd)
{
    struct Case {
        const char* what;
        bool isVertical;
        GNRect increment;
        GNRect decrement;
    };
    const Case kCases[] = {
        { "vertical", true, { { 0, 184 }, { 16, 16 } }, { { 0, 168 }, { 16, 16 } } },
        { "horizontal", false, { { 184, 0 }, { 16, 16 } }, { { 168, 0 }, { 16, 16 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNScroller* s = c.isVertical ? vertical : horizontal;
        EXPECT_TRUE(GNEqualRects(s->getIncrementArrowRect(), c.increment));
        EXPECT_TRUE(GNEqualRects(s->getDecrementArrowRect(), c.decrement));
    }
}

TEST_F(GNScrollerTest, AnArrowStepsATenthOfTheKnobProportionWithinTheRange)
{
    struct Case {
        const char* what;
        float proportion;
        float start;
        float y;  // in the vertical scroller
        float expected;
        float increment;  // a page as a fraction of the scrollable length
    };
    const Case kCases[] = {
        { "down at a quarter", 0.25f, 0.5f, 190, 0.525f, 1.0f / 3 },
        { "up at a quarter", 0.25f, 0.5f, 175, 0.475f, 1.0f / 3 },
        { "a held arrow stops at the end", 0.25f, 0.99f, 190, 1, 1.0f / 3 },
        { "and at the start", 0.25f, 0.01f, 175, 0, 1.0f / 3 },
        { "a tenth of the range at proportion 0", 0, 0.5f, 190, 0.6f, 0 },
        { "a half page", 0.5f, 0.2f, 190, 0.25f, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        vertical->setKnobProportion(c.proportion);
        vertical->setFloatValue(c.start);
        target->values.clear();
        click(vertical, 8, c.y);
        EXPECT_NEAR(vertical->getFloatValue(), c.expected, 1e-5f);
        EXPECT_NEAR(vertical->getIncrement(), c.increment, 1e-5f);
        // One step for the press; the release that waits ends the hold.
        ASSERT_EQ(target->values.size(), 1u);
        EXPECT_NEAR(target->values[0], c.expected, 1e-5f);
    }
}

// Mended: the held arrow steps after 0.3 s and then every 50 ms of the
// queue's clock, not once per poll.
TEST_F(GNScrollerTest, AHeldArrowRepeatsOnTheQueuesClockUntilReleased)
{
    vertical->setKnobProportion(0.1f);
    vertical->setFloatValue(0);
    std::vector<double> times;
    target->onAction = [&times, this] {
        times.push_back(gMillisecondTime);
        if (times.size() == 6)
            display->releaseButton(1);
    };
    gMillisecondTime = 100;
    PlatformMessageQueue::setClockForTesting(&millisecondClock);
    pointAt(vertical, 8, 190);
    display->pressButton(1);
    dispatchPending();
    PlatformMessageQueue::setClockForTesting(nullptr);

    ASSERT_EQ(times.size(), 6u);
    EXPECT_NEAR(vertical->getFloatValue(), 0.06f, 1e-5f);
    // Readings of the clock while waiting cost a few milliseconds each gap.
    EXPECT_GE(times[1] - times[0], 0.3);
    EXPECT_LT(times[1] - times[0], 0.3 + 0.02);
    for (size_t i = 2; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(times[i] - times[i - 1], 0.05);
        EXPECT_LT(times[i] - times[i - 1], 0.05 + 0.02);
    }
    dispatchPending();
    EXPECT_EQ(times.size(), 6u);
}

TEST_F(GNScrollerTest, AScrollerThatCannotScrollTakesPressesAndDoesNothing)
{
    vertical->setKnobProportion(1);
    vertical->setFloatValue(0.5f);
    for (float y : { 10.0f, 100.0f, 190.0f }) {
        SCOPED_TRACE(y);
        click(vertical, 8, y);
        EXPECT_EQ(vertical->getFloatValue(), 0.5f);
        EXPECT_TRUE(target->values.empty());
    }
}

namespace {

// A scroll view of 200 x 200 at (10, 10) whose document is 400 x 1000.
class GNScrollerInScrollViewTest : public ScrollingTest {
protected:
    void SetUp() override
    {
        ScrollingTest::SetUp();
        openScrollView(300, 240, GNRect { { 10, 10 }, { 200, 200 } }, GNSize { 400, 1000 });
    }
};

} // namespace

// A notch away from the user raises a scroller's value, which scrolls
// toward the document's end; over the document it scrolls toward the start.
TEST_F(GNScrollerInScrollViewTest, WheelNotchesScrollOppositeWaysOverTheScrollerAndTheDocument)
{
    struct Case {
        const char* what;
        bool overScroller;
        int32_t wheel;
        float expected;
    };
    // The document can move 1000 - 184 = 816: at 400 the value is 400 / 816,
    // and a notch moves it by 0.05 (816 x 0.540196 = 440.8 and
    // 816 x 0.440196 = 359.2, truncated).
    const Case kCases[] = {
        { "away over the scroller", true, 120, 440 },
        { "toward over the scroller", true, -120, 359 },
        { "away over the document", false, 120, 400 - 50 },
        { "toward over the document", false, -120, 400 + 50 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        clip->scrollContentAndScrollersToPoint(0, 400);
        GNScroller* scroller = scrollView->getVerticalScroller();
        if (c.overScroller)
            pointAt(scroller, 8, 60);
        else
            pointAt(document, 50, 450);
        display->turnWheel(c.wheel);
        dispatchPending();
        EXPECT_EQ(clip->getScrollPosition().y, c.expected);
    }
}
