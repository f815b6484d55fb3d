/*
 * Tests the icons view by itself: how it lays out its grid, places images, sends click actions and
 * takes part in drag and drop. Two recorders stand at its edges, a delegate that gives a preset
 * answer and notes the indices it is asked to drag, and a responder that notes the names of
 * actions. The grid, click, drag and drop tables take a fresh view from viewWithItems for each
 * row, so rows do not affect one another. The drag test also opens a window and fills the event
 * queue, since the view looks there for what follows a press.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNIconsViewDelegate.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "tests/GNUserInterface/GeometryEquality.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers the drag questions as told and records the item indices asked for.
class DragDelegate : public GNObject, public GNIconsViewDelegate {
    GN_DECLARE_CLASS(DragDelegate)
public:
    bool iconsViewWriteItemToPasteboard(GNIconsView*, GNPasteboard*, int32_t index) override
    {
        // Noted before answering, so a refused drag leaves its index here too. The two drop
        // methods answer without noting anything.
        asked.push_back(index);
        return agrees;
    }
    bool iconsViewValidateDrop(GNIconsView*, GNPasteboard*, int32_t) override { return agrees; }
    bool iconsViewAcceptDrop(GNIconsView*, GNPasteboard*, int32_t) override { return agrees; }
    bool agrees = false;
    std::vector<int32_t> asked;
};

// Records the actions it performs as "name from sender class".
class IconsTarget : public GNResponder {
    GN_DECLARE_CLASS(IconsTarget)
public:
    // Only the action's name is kept, in the order performed; the sender is not recorded.
    void performAction(GNAction* action) override { performed.push_back(textOf(action->getName())); }
    std::vector<std::string> performed;
};

GNImage* imageOfSize(float width, float height)
{
    GNImage* image = GNImage::create();
    image->initWithSizeAndClear(GNSize { width, height }, 32, true);
    return image;
}

} // namespace

GN_DEFINE_CLASS(DragDelegate, GNObject) { }
GN_DEFINE_CLASS(IconsTarget, GNResponder) { }

class GNIconsViewTest : public WindowTest {
protected:
    // The height is fixed at 100, which the tests rely on: it is the height left when no column
    // fits, and the 92 of the fill-mode cell is 100 less a spacing of 4 at both edges.
    GNIconsView* viewWithItems(float width, int count)
    {
        GNIconsView* view = GNIconsView::create();
        view->setFrame(GNRect { { 0, 0 }, { width, 100 } });
        for (int i = 0; i < count; ++i)
            view->addItem(GNIconsViewItem::createWithImage(imageOfSize(32, 32), str("item")));
        // Lays out at once, so that callers can read columns, cell size and cell rectangles
        // straight away.
        view->updateLayout();
        return view;
    }
};

TEST_F(GNIconsViewTest, TheGridWrapsToTheWidthAndSizesToItsRows)
{
    struct Case {
        const char* what;
        float width;
        int items;
        int32_t columns;
        // Columns are (width - 4) / 100 cut to a whole number, whatever the item count, and the
        // cells share the rest: at width 300, 296 / 2 = 148 per column, less the spacing of 4,
        // gives 144.
        float cellWidth;
        float height;  // after sizeToFit
    };
    // Minimum cell 96 x 60, spacing 4: a column needs 100 beyond the first 4.
    const Case kCases[] = {
        { "too narrow for one column", 103, 5, 0, 0, 100 },
        { "exactly one column", 104, 2, 1, 96, 4 + 2 * 64 },
        // 5 items in 2 columns make 3 rows: 4 + 3 x 64.
        { "two columns", 204, 5, 2, 96, 196 },
        { "two columns, stretched", 300, 5, 2, 144, 196 },
        { "three columns, one row", 310, 3, 3, 98, 68 },
        { "no items", 204, 0, 2, 96, 4 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNIconsView* view = viewWithItems(c.width, c.items);
        EXPECT_EQ(view->getNumberOfColumns(), c.columns);
        // With no column there is no cell size to compare; the 0 in that row of the table is never
        // checked.
        if (c.columns > 0)
            EXPECT_EQ(view->getCellSize(), (GNSize { c.cellWidth, 60 }));
        // Only the height follows the rows. The width stays as set, and with zero columns the
        // height stays at 100 as well.
        view->sizeToFit();
        EXPECT_EQ(view->getFrame().size, (GNSize { c.width, c.height }));
    }

    // Item 3 of two columns: second row, second column.
    GNIconsView* view = viewWithItems(204, 5);
    // Counted from 0, item 3 is in column 1 and row 1: x = 4 + 100 = 104 and y = 4 + 64 = 68.
    EXPECT_EQ(view->getCellRect(3), (GNRect { { 104, 68 }, { 96, 60 } }));
    struct Hit {
        GNPoint point;
        int32_t index;
    };
    // The misses differ in kind: (110, 140) is in the cell for index 5, one past the last of five
    // items; (2, 2) is in the spacing before the first cell; and (250, 10) is right of the 204
    // wide view.
    for (Hit h : { Hit { { 10, 10 }, 0 }, Hit { { 110, 70 }, 3 }, Hit { { 110, 140 }, -1 }, Hit { { 2, 2 }, -1 },
             Hit { { 250, 10 }, -1 } }) {
        SCOPED_TRACE(testing::Message() << h.point);
        EXPECT_EQ(view->getItemIndexAtPoint(h.point), h.index);
    }
}

TEST_F(GNIconsViewTest, ASingleItemFillsTheView)
{
    GNIconsView* view = viewWithItems(204, 3);
    GNIconsViewItem* item = GNIconsViewItem::createWithImage(imageOfSize(8, 8), nullptr);
    view->setSingleItem(item);
    EXPECT_EQ(view->getItems()->getCount(), 1);
    EXPECT_TRUE(view->isFillMode());
    // The cell is the whole view less the spacing at each edge: 204 - 8 by 100 - 8. The column
    // count still comes from the width, so it stays 2 although one cell fills the view.
    EXPECT_EQ(view->getCellSize(), (GNSize { 196, 92 }));
    EXPECT_EQ(view->getNumberOfColumns(), 2);
    // Null takes the item away but does not return the view to grid mode.
    view->setSingleItem(nullptr);
    EXPECT_EQ(view->getItems()->getCount(), 0);
    EXPECT_TRUE(view->isFillMode());
}

TEST_F(GNIconsViewTest, ImagesShrinkWholeButNeverGrow)
{
    struct Case {
        const char* what;
        GNSize image;
        // The offset that centres the image is cut to whole pixels like its size. In the "only
        // taller" row, (100 - 15) / 2 = 42.5 becomes 42, so x is 52.
        GNRect placed;
    };
    const GNRect area { { 10, 20 }, { 100, 60 } };
    const Case kCases[] = {
        { "smaller: natural size, centred", { 40, 20 }, { { 40, 40 }, { 40, 20 } } },
        { "only wider: to the width", { 200, 40 }, { { 10, 40 }, { 100, 20 } } },
        { "only taller: to the height", { 30, 120 }, { { 52, 20 }, { 15, 60 } } },
        // Both larger: the smaller ratio (60 / 300) wins.
        { "larger both ways", { 400, 300 }, { { 20, 20 }, { 80, 60 } } },
        // Whole pixels: 100 / 3 is cut to 33.
        { "fractional", { 300, 100 }, { { 10, 33 }, { 100, 33 } } },
        { "exactly the area", { 100, 60 }, { { 10, 20 }, { 100, 60 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNRect placed = GNIconsView::getImageRectInArea(c.image, area);
        EXPECT_EQ(placed, c.placed);
        // Proportions kept within a pixel.
        EXPECT_NEAR(placed.size.width * c.image.height, placed.size.height * c.image.width,
            std::max(c.image.width, c.image.height));
    }
}

TEST_F(GNIconsViewTest, ClicksSendOnlyFullyNamedActions)
{
    struct Case {
        const char* what;
        const char* action;
        bool responder;
        const char* doubleAction;
        bool doubleResponder;
        int32_t clicks;
        // A double click needs both a name and a responder for its own action; lacking either, it
        // falls back to the plain action, which needs both as well, or nothing is sent.
        std::vector<std::string> performed;
    };
    const Case kCases[] = {
        { "a double click", "pick", true, "open", true, 2, { "open" } },
        { "a double click without its responder falls back", "pick", true, "open", false, 2, { "pick" } },
        { "a double click without its name falls back", "pick", true, nullptr, true, 2, { "pick" } },
        { "a single click", "pick", true, "open", true, 1, { "pick" } },
        { "an action without responder", "pick", false, "open", false, 2, {} },
        { "nothing named", nullptr, true, nullptr, true, 2, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNIconsView* view = viewWithItems(204, 1);
        GNRef<IconsTarget> target = IconsTarget::allocAndInit();
        view->setAction(c.action ? str(c.action) : nullptr, c.responder ? target.get() : nullptr);
        view->setDoubleClickAction(c.doubleAction ? str(c.doubleAction) : nullptr,
            c.doubleResponder ? target.get() : nullptr);
        view->sendActionForClickCount(c.clicks);
        EXPECT_EQ(target->performed, c.performed);
        // Cuts the view's ties to the target while the target is still held; its reference ends
        // with this turn of the loop.
        view->disconnect();
    }

    // Through events: a single press sends nothing, a double click the
    // double-click action.
    GNIconsView* view = viewWithItems(204, 1);
    GNRef<IconsTarget> target = IconsTarget::allocAndInit();
    view->setAction(str("pick"), target);
    view->setDoubleClickAction(str("open"), target);
    view->handleEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, 10, 10, 1, 1, 0));
    EXPECT_TRUE(target->performed.empty());
    view->handleEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, 10, 10, 2, 1, 0));
    EXPECT_EQ(target->performed, (std::vector<std::string> { "open" }));
    view->disconnect();
}

TEST_F(GNIconsViewTest, ADragStartsOnlyOnAMoveOverAnItemTheDelegateAgreesTo)
{
    // detach() leaves the test owning the window, which release() at the end balances.
    GNWindow* window = GNWindow::allocAndInit().detach();
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    window->setContentFrame(100, 100, 300, 200);
    window->makeKeyAndOrderFront();
    struct Case {
        const char* what;
        bool dragEnabled;
        bool moves;
        GNPoint to;
        // The press is over item 0, yet the first row expects 1: the delegate is asked about the
        // item under the move. (110, 80) falls in the second row of cells, index 3, where two
        // items leave nothing.
        std::vector<int32_t> asked;
    };
    const Case kCases[] = {
        { "a move over item 1", true, true, { 110, 10 }, { 1 } },
        { "a move beyond the items", true, true, { 110, 80 }, {} },
        { "a release without a move", true, false, {}, {} },
        { "drag not enabled", false, true, { 110, 10 }, {} },
    };
    // Both answers run against the same expected indices, because the delegate's answer must not
    // change which item it is asked about, or how often.
    for (bool agrees : { false, true }) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.what << (agrees ? ", agreed" : ", refused"));
            GNRef<GNIconsView> view(viewWithItems(204, 2));
            window->addView(view);
            GNRef<DragDelegate> delegate = DragDelegate::allocAndInit();
            delegate->agrees = agrees;
            view->setDelegate(delegate);
            EXPECT_EQ(view->getDelegate(), delegate.get());
            view->setDragEnabled(c.dragEnabled);
            // The press is the event handed to the view; what follows it
            // waits in the queue.
            pointAt(view, 10, 10);
            display->pressButton(1);
            // Clears the real press out of the queue, so that only the move and the release made
            // below are waiting when the view handles the press built by hand.
            drainQueue();
            if (c.moves)
                pointAt(view, c.to.x, c.to.y);
            display->releaseButton(1);
            // Mouse events for a view in a window carry screen coordinates, so the press point is
            // converted first.
            GNPoint press = view->convertPointToScreen(GNPoint { 10, 10 });
            view->handleEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, press.x, press.y, 1, 1, 0));
            // Takes out whatever the view left unread, such as the move when dragging is off,
            // before the next row starts.
            drainQueue();
            EXPECT_EQ(delegate->asked, c.asked);
            view->removeFromSuperview();
            view->disconnect();
        }
    }
    // An object that is no icons-view delegate is not kept.
    GNIconsView* view = viewWithItems(204, 2);
    view->setDelegate(GNString::createWithCString("not a delegate"));
    EXPECT_EQ(view->getDelegate(), nullptr);
    window->orderOut();
    window->release();
}

TEST_F(GNIconsViewTest, DropsAskTheDelegateAndHighlight)
{
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    GNDraggingInfo* info = GNDraggingInfo::create();
    info->setDraggingState(GNDragOperationGeneric, 1, 1, pasteboard, nullptr);
    struct Case {
        const char* what;
        bool dropEnabled;
        bool hasDelegate;
        bool agrees;
        // What draggingEntered returns: 1 when the drop is welcome, 0 when it is not. Dropping
        // must be enabled and a delegate must agree; the last row has a willing delegate and still
        // gets 0.
        int32_t updated;
        bool highlighted;
        bool performed;
    };
    const Case kCases[] = {
        { "a willing delegate", true, true, true, 1, true, true },
        { "an unwilling delegate", true, true, false, 0, false, false },
        { "no delegate", true, false, false, 0, false, false },
        { "drop not enabled", false, true, true, 0, false, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNIconsView* view = viewWithItems(204, 1);
        GNRef<DragDelegate> delegate = DragDelegate::allocAndInit();
        delegate->agrees = c.agrees;
        if (c.hasDelegate)
            view->setDelegate(delegate);
        view->setDropEnabled(c.dropEnabled);
        EXPECT_EQ(view->draggingEntered(info), c.updated);
        EXPECT_EQ(view->isDropHighlighted(), c.highlighted);
        // Called even after a refused entry, which shows that performing the drop does not succeed
        // merely because it is asked for.
        EXPECT_EQ(view->performDragOperation(info), c.performed);
        // Ends the highlight that entering switched on; in the refused rows there was none, and it
        // must stay off.
        view->concludeDragOperation(info);
        EXPECT_FALSE(view->isDropHighlighted());
        view->disconnect();
    }
}
