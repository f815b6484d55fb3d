/*
 * Checks a triangle control that, when opened, moves the views of a separate content window into
 * its own window, makes that window taller by the content's height and shifts what lies below. The
 * fixture builds the same layout for each test, starting closed, and the tests compare frames,
 * window sizes and the integer values the recorder got from the triangle. The cases of the click
 * test run on one triangle, so each starts from the state the one before it left.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTriangle.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Values = std::vector<int32_t>;

bool sameRect(GNRect a, GNRect b)
{
    // Exact comparison of floats works here because the coordinates used are small whole numbers,
    // which a float holds without rounding.
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width
        && a.size.height == b.size.height;
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A shown window of 300 x 200 holding, in its root view, a view above the
// triangle (0, 0, 300, 40), the triangle (10, 40, 16, 16), a view below it
// (0, 80, 300, 60) and one reaching across it (250, 0, 50, 200); a hidden
// content window of 200 x 50 holds two views.
class GNTriangleTest : public ShownWindowTest {
protected:
    GNTriangleTest()
        : ShownWindowTest(300, 200)
    {
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        content = makeTopLevelWindow(200, 50);
        // The triangle's lower edge, 40 + 16 = 56, splits the layout: this view ends above it at
        // 40, the next plain view starts below it at 80, and the last one spans it from 0 to 200.
        above = add(window, rectOf(0, 0, 300, 40));
        triangle = addControl(GNTriangle::create(), 10, 40, 16, 16);
        below = add(window, rectOf(0, 80, 300, 60));
        across = add(window, rectOf(250, 0, 50, 200));
        first = add(content, rectOf(5, 5, 100, 20));
        second = add(content, rectOf(5, 28, 100, 18));
        show();
    }

    void TearDown() override
    {
        // The fixture lets go of the content window itself, before the base takes down the rest.
        content->release();
        ShownWindowTest::TearDown();
    }

    GNView* add(GNWindow* to, GNRect frame)
    {
        GNView* view = GNView::create();
        view->setFrame(frame);
        to->getRootView()->addSubview(view);
        return view;
    }

    // A press at the point, released at the other point.
    void pressAndRelease(float x, float y, float releaseX, float releaseY)
    {
        // Both points are given relative to the triangle, so (8, 8) is the middle of its 16 x 16
        // frame.
        pointAt(triangle, x, y);
        display->pressButton(1);
        pointAt(triangle, releaseX, releaseY);
        display->releaseButton(1);
        dispatchPending();
    }

    GNWindow* content = nullptr;
    GNTriangle* triangle = nullptr;
    GNView* above = nullptr;
    GNView* below = nullptr;
    GNView* across = nullptr;
    GNView* first = nullptr;
    GNView* second = nullptr;
};

} // namespace

TEST_F(GNTriangleTest, TheInsertionRectangleStartsBelowTheTriangleAcrossItsSuperview)
{
    // The top is 40 + 16 = 56 and the width is the root view's 300; the height is 0 because the
    // rectangle only marks where content goes in.
    EXPECT_TRUE(sameRect(triangle->getInsertionRect(), rectOf(0, 56, 300, 0)));
    triangle->setInsertionRect(rectOf(8, 60, 280, 0));
    EXPECT_TRUE(sameRect(triangle->getInsertionRect(), rectOf(8, 60, 280, 0)));
}

TEST_F(GNTriangleTest, OpeningMovesTheContentInOnceAndClosingPutsEverythingBack)
{
    triangle->setContentWindow(content);
    // Taken before opening, so that the checks below can be made against the difference of 50 and
    // not a fixed minimum.
    GNSize minimum = window->getMinContentSize();
    triangle->open();
    // A second open() must do nothing: a repeat would send another 1 and add the content's 50 to
    // the height again.
    triangle->open();
    EXPECT_EQ(recorder->intValues, (Values { 1 }));
    EXPECT_TRUE(triangle->isOpen());
    EXPECT_EQ(window->getContentSize().height, 250.0f);
    EXPECT_EQ(window->getMinContentSize().height, minimum.height + 50);
    EXPECT_EQ(window->getMinContentSize().width, minimum.width);
    // The content window takes the width of the triangle's window, 300 in place of 200, though its
    // views keep their own widths.
    EXPECT_EQ(content->getContentSize().width, 300.0f);
    struct Case {
        const char* what;
        GNView* view;
        GNRect open;
        GNRect closed;
    };
    // While open, what lies below moves by the content's height, 80 + 50 = 130, and the view
    // across grows to 200 + 50 = 250. The content's views keep their place relative to the
    // insertion line at 56: 56 + 5 = 61 and 56 + 28 = 84.
    const Case kCases[] = {
        { "a view above stays", above, rectOf(0, 0, 300, 40), rectOf(0, 0, 300, 40) },
        { "the triangle stays", triangle, rectOf(10, 40, 16, 16), rectOf(10, 40, 16, 16) },
        { "a view below moves down", below, rectOf(0, 130, 300, 60), rectOf(0, 80, 300, 60) },
        { "a view across grows", across, rectOf(250, 0, 50, 250), rectOf(250, 0, 50, 200) },
        { "the content comes in below the triangle", first, rectOf(5, 61, 100, 20), rectOf(5, 5, 100, 20) },
        { "all of it", second, rectOf(5, 84, 100, 18), rectOf(5, 28, 100, 18) },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameRect(c.view->getFrame(), c.open));
        EXPECT_EQ(c.view->getSuperview(), window->getRootView());
    }
    EXPECT_EQ(content->getRootView()->getSubviews()->getCount(), 0);

    triangle->close();
    triangle->close();
    EXPECT_EQ(recorder->intValues, (Values { 1, 0 }));
    EXPECT_FALSE(triangle->isOpen());
    EXPECT_EQ(window->getContentSize().height, 200.0f);
    EXPECT_EQ(window->getMinContentSize().height, minimum.height);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameRect(c.view->getFrame(), c.closed));
    }
    GNList* back = content->getRootView()->getSubviews();
    // The views must return in their old order, not just in their old number.
    ASSERT_EQ(back->getCount(), 2);
    EXPECT_EQ(back->getObjectAtIndex(0), first);
    EXPECT_EQ(back->getObjectAtIndex(1), second);
}

TEST_F(GNTriangleTest, AClickTogglesWhenReleasedInside)
{
    struct Case {
        const char* what;
        bool withContent;
        bool enabled;
        float releaseX;
        int32_t value;
        Values sent;
    };
    // The value carries over from row to row: 1, 0, 1, 0, then unchanged twice. A release at x =
    // 16, right on the edge of the 16 wide frame, still counts as inside; 40 does not.
    const Case kCases[] = {
        { "without a content window it still toggles", false, true, 8, 1, { 1 } },
        { "and back", false, true, 8, 0, { 0 } },
        { "with content it opens", true, true, 8, 1, { 1 } },
        { "and closes", true, true, 16, 0, { 0 } },
        { "released outside nothing happens", true, true, 40, 0, {} },
        { "a disabled triangle ignores the click", true, false, 8, 0, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        triangle->setContentWindow(c.withContent ? content : nullptr);
        triangle->setEnabled(c.enabled);
        // Cleared for each click, so that an empty list proves nothing was sent.
        recorder->clear();
        pressAndRelease(8, 8, c.releaseX, 8);
        EXPECT_EQ(triangle->getIntValue(), c.value);
        EXPECT_EQ(recorder->intValues, c.sent);
        // Without content the value can be 1 while the triangle does not count as open and the
        // window keeps its 200.
        EXPECT_EQ(triangle->isOpen(), c.withContent && c.value == 1);
        EXPECT_EQ(window->getContentSize().height, c.withContent && c.value == 1 ? 250.0f : 200.0f);
        EXPECT_FALSE(triangle->isHighlighted());
    }
}

TEST_F(GNTriangleTest, TheInsertionPointFollowsAGrowingSuperview)
{
    triangle->setContentWindow(content);
    // The superview's height goes from 200 to 230, so the line moves from 56 to 86, and the width
    // follows from 300 to 340.
    triangle->resizeWithOldSuperviewFrame(300, 200, 340, 230);
    EXPECT_TRUE(sameRect(triangle->getInsertionRect(), rectOf(0, 86, 340, 0)));
    triangle->setContentWindow(nullptr);
    // With no content window the same call, now shrinking, leaves the rectangle as it was.
    triangle->resizeWithOldSuperviewFrame(340, 230, 300, 200);
    EXPECT_TRUE(sameRect(triangle->getInsertionRect(), rectOf(0, 86, 340, 0)));
}
