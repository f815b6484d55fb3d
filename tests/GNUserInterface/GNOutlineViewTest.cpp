// The outline view: triangles, expansion and selection through reloads,
// collapsing, drops of its own items, the expand and collapse actions,
// triangle clicks and the expansion of a triangle a drag rests on.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/TreeFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Serves a tree of TreeNodes and records the drops it is asked to take.
class TreeSource : public GNObject, public GNOutlineViewDataSource, public GNOutlineViewDelegate {
    GN_DECLARE_CLASS(TreeSource)
public:
    GNList* outlineViewGetChildren(GNOutlineView*, GNObject* item) override
    {
        return item ? static_cast<TreeNode*>(item)->children.get() : roots.get();
    }
    GNObject* outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn*) override
    {
        return GNString::createWithCString(static_cast<TreeNode*>(item)->name.c_str());
    }
    bool outlineViewAcceptDrop(GNList* items, GNObject* parent, int32_t index) override
    {
        drops.push_back(namesOf(items) + " -> " + (parent ? static_cast<TreeNode*>(parent)->name : "root") + " "
            + std::to_string(index));
        return true;
    }
    void outlineViewDidExpandItem(GNOutlineView*, GNObject* item) override
    {
        events.push_back("expanded " + static_cast<TreeNode*>(item)->name);
    }
    void outlineViewDidCollapseItem(GNOutlineView*, GNObject* item) override
    {
        events.push_back("collapsed " + static_cast<TreeNode*>(item)->name);
    }

    GNRef<GNList> roots;
    std::vector<std::string> drops;
    std::vector<std::string> events;
};

GN_DEFINE_CLASS(TreeSource, GNObject) { }

// A shown window holding a scroll view whose document is an outline of one
// column 200 wide; rows are 18 high with 1 between them. The tree:
// A (a1 (x1, x2), a2, a3), B (b1), C with an empty children list, D a leaf.
class GNOutlineViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(400, 300);
        source = TreeSource::allocAndInit().detach();
        source->roots = GNList::createWithObjects(
            TreeNode::branch("A", { TreeNode::branch("a1", { TreeNode::leaf("x1"), TreeNode::leaf("x2") }),
                                      TreeNode::leaf("a2"), TreeNode::leaf("a3") }),
            TreeNode::branch("B", { TreeNode::leaf("b1") }), TreeNode::branch("C", {}), TreeNode::leaf("D"));
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(10, 10, 300, 250);
        scrollView->setHasVerticalScroller(true);
        window->getRootView()->addSubview(scrollView);
        outline = GNOutlineView::create();
        outline->setAutoresizesAllColumnsToFit(false);
        outline->setIntercellSpacing(GNSize { 0, 1 });
        outline->setRowHeight(18);
        scrollView->setDocumentView(outline);
        outline->addColumnWithIdentifier(str("Name"), 200);
        outline->setMultipleSelectionAllowed(true);
        outline->setRowReorderingAllowed(true);
        outline->setDataSource(source);
        outline->setDelegate(source);
        outline->reloadData();
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // A drag that hovered lets go of the window it was over.
        outline->draggingExited(nullptr);
        GNPasteboard::getDragPasteboard()->clearContents();
        outline->disconnect();
        window->orderOut();
        window->release();
        source->release();
        WindowTest::TearDown();
    }

    TreeNode* node(const char* name) { return TreeNode::find(source->roots, name); }
    std::string shown() { return namesOf(outline->getShownItems()); }
    std::string selected() { return namesOf(outline->getSelectedItems()); }

    // Starts a drag of the item's row and answers the info of a hover at
    // (x, y) in the outline.
    GNDraggingInfo* dragItemTo(const char* name, float x, float y)
    {
        outline->selectRow(outline->getRowForItem(node(name)));
        GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
        pasteboard->clearContents();
        outline->writeRowsToPasteboard(pasteboard);
        return infoAt(x, y);
    }
    GNDraggingInfo* infoAt(float x, float y)
    {
        GNDraggingInfo* info = GNDraggingInfo::create();
        GNPoint location = outline->convertPointToView(GNPoint { x, y }, nullptr);
        info->setDraggingState(GNDragOperationGeneric, location.x, location.y, GNPasteboard::getDragPasteboard(), window);
        return info;
    }
    // A y whose nearest row boundary is the given one.
    static float yOfBoundary(int32_t boundary) { return std::max(1.0f, 19.0f * static_cast<float>(boundary) - 4); }

    void clickAt(float x, float y)
    {
        pointAt(outline, x, y);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
    }

    GNWindow* window = nullptr;
    GNOutlineView* outline = nullptr;
    TreeSource* source = nullptr;
};

TEST_F(GNOutlineViewTest, TrianglesShowForChildrenListsOnly)
{
    struct Case {
        const char* item;
        bool showsForEmpty;
        bool expandable;
    };
    const Case kCases[] = {
        { "A", true, true },    // children
        { "A", false, true },
        { "C", true, true },    // an empty list, shown while the flag is on
        { "C", false, false },
        { "D", true, false },   // a null list never
        { "D", false, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.item) + (c.showsForEmpty ? ", shown for empty" : ""));
        outline->setShowsSubitemIndicatorForEmptyEntries(c.showsForEmpty);
        outline->reloadData();
        int32_t row = outline->getRowForItem(node(c.item));
        EXPECT_EQ(outline->isItemExpandable(node(c.item)), c.expandable);
        EXPECT_EQ(outline->getTriangleRectOfRow(row).size.width, c.expandable ? 18 : 0);
    }
}

TEST_F(GNOutlineViewTest, AReloadKeepsTheExpansionAndSelectionOfTheSameItems)
{
    outline->expandItem(node("A"));
    outline->expandItem(node("a1"));
    outline->expandItem(node("B"));
    outline->selectItems(GNList::createWithObjects(node("x2"), node("b1")));
    ASSERT_EQ(shown(), "A a1 x1 x2 a2 a3 B b1 C D");

    outline->reloadData();
    EXPECT_EQ(shown(), "A a1 x1 x2 a2 a3 B b1 C D");
    EXPECT_EQ(selected(), "x2 b1");

    // A new B with a new child: it comes back collapsed, its child unselected.
    source->roots->removeObjectAtIndex(1);
    source->roots->insertObjectAtIndex(TreeNode::branch("B", { TreeNode::leaf("b1") }), 1);
    outline->reloadData();
    EXPECT_EQ(shown(), "A a1 x1 x2 a2 a3 B C D");
    EXPECT_FALSE(outline->isItemExpanded(node("B")));
    EXPECT_EQ(selected(), "x2");
}

// The listed items expand in the list's order: a child listed after its
// parent opens with it, one listed before stays closed. The selected items
// stay selected on their moved rows, and the delegate hears of each
// expansion in the list's order.
TEST_F(GNOutlineViewTest, ExpandingListedItemsKeepsTheSelectedItemsAndTheListsOrder)
{
    struct Case {
        std::vector<const char*> expand;
        const char* shownAfter;
        const char* expandedEvents;
    };
    const Case kCases[] = {
        { { "A", "B" }, "A a1 a2 a3 B b1 C D", "expanded A expanded B" },
        { { "A", "a1", "B" }, "A a1 x1 x2 a2 a3 B b1 C D", "expanded A expanded a1 expanded B" },
        { { "a1", "A" }, "A a1 a2 a3 B C D", "expanded A" },
        { { "B", "x1", "C" }, "A B b1 C D", "expanded B expanded C" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shownAfter);
        outline->collapseAll();
        outline->selectItems(GNList::createWithObjects(node("B"), node("D")));
        source->events.clear();
        GNList* items = GNList::create();
        for (const char* name : c.expand)
            items->addObject(node(name));
        outline->setExpandedItems(items);
        EXPECT_EQ(shown(), c.shownAfter);
        EXPECT_EQ(selected(), "B D");
        std::string events;
        for (const std::string& event : source->events)
            events += (events.empty() ? "" : " ") + event;
        EXPECT_EQ(events, c.expandedEvents);
    }
}

TEST_F(GNOutlineViewTest, CollapsingMovesTheSelectionToTheCollapsedItem)
{
    struct Case {
        std::vector<const char*> selected;
        const char* collapsed;
        const char* selectedAfter;
        const char* shownAfter;
    };
    const Case kCases[] = {
        { { "x1" }, "A", "A", "A B b1 C D" },               // a grandchild
        { { "b1" }, "A", "b1", "A B b1 C D" },              // a row below moves up
        { { "a2", "b1" }, "a1", "a2 b1", "A a1 a2 a3 B b1 C D" },
        { { "x2", "B" }, "a1", "B a1", "A a1 a2 a3 B b1 C D" },  // the heir joins last
        // Collapsing all: each root in turn.
        { { "x1", "b1" }, nullptr, "A B", "A B C D" },
        { { "b1", "a2", "D" }, nullptr, "D A B", "A B C D" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.collapsed ? c.collapsed : "all");
        outline->collapseAll();
        for (const char* name : { "A", "a1", "B" })
            outline->expandItem(node(name));
        GNList* items = GNList::create();
        for (const char* name : c.selected)
            items->addObject(node(name));
        outline->selectItems(items);
        if (c.collapsed)
            outline->collapseItem(node(c.collapsed));
        else
            outline->collapseAll();
        EXPECT_EQ(selected(), c.selectedAfter);
        EXPECT_EQ(shown(), c.shownAfter);
    }
}

TEST_F(GNOutlineViewTest, DroppedItemsGoWhereTheBoundaryPoints)
{
    outline->expandItem(node("A"));
    // Rows: 0 A, 1 a1, 2 a2, 3 a3, 4 B, 5 C, 6 D.
    ASSERT_EQ(shown(), "A a1 a2 a3 B C D");
    struct Case {
        const char* what;
        const char* dragged;
        int32_t boundary;
        int32_t answer;
        const char* drop;  // null: none
    };
    const Case kCases[] = {
        { "right below an expanded item: its first child", "B", 1, GNDragOperationMove, "B -> A 0" },
        { "between two top-level items", "a1", 5, GNDragOperationMove, "a1 -> root 2" },
        { "onto its own row's top", "a1", 1, 0, nullptr },
        { "onto its own row's bottom", "a1", 2, 0, nullptr },
        { "further down in its parent: one less", "a1", 4, GNDragOperationMove, "a1 -> A 2" },
        { "to the top", "D", 0, GNDragOperationMove, "D -> root 0" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        source->drops.clear();
        GNDraggingInfo* info = dragItemTo(c.dragged, 100, yOfBoundary(c.boundary));
        EXPECT_EQ(outline->draggingEntered(info), c.answer);
        if (c.answer) {
            EXPECT_TRUE(outline->performDragOperation(info));
            EXPECT_EQ(source->drops, (std::vector<std::string> { c.drop }));
        }
        outline->concludeDragOperation(info);
        EXPECT_FALSE(outline->isDropHighlighted());
    }
}

// Mended: the dragged items travelled as addresses, read back as pointers
// after the item could have been freed, and an item its parent no longer
// listed ended the drop with an assertion. They now travel as handles of
// the drag pasteboard, and such a drop fails with a log line.
TEST_F(GNOutlineViewTest, ADropOfAnItemThatLeftTheTreeFailsCleanly)
{
    outline->expandItem(node("A"));
    GNDraggingInfo* info = dragItemTo("a2", 100, yOfBoundary(6));
    auto* handles = dynamic_cast<GNList*>(
        GNPasteboard::getDragPasteboard()->getOwnLocalValueForType(GNOutlineView::getItemsPasteboardType()));
    ASSERT_NE(handles, nullptr);
    ASSERT_EQ(handles->getCount(), 1);
    EXPECT_NE(static_cast<uint64_t>(static_cast<GNNumber*>(handles->getObjectAtIndex(0))->getLongLongValue()),
        reinterpret_cast<uintptr_t>(node("a2")));
    EXPECT_EQ(outline->draggingEntered(info), GNDragOperationMove);

    struct Case {
        const char* what;
        std::function<void()> during;
        const char* logged;
    };
    const Case kCases[] = {
        { "released by its parent during the drag",
            [this] { node("A")->children->removeObjectIdenticalTo(node("a2")); },
            "no longer listed under its parent" },
        { "an entry naming the item by its address, not by a handle of the drag",
            [this] {
                GNPasteboard::getDragPasteboard()->setLocalValueForType(
                    GNList::createWithObjects(GNNumber::createWithLongLong(reinterpret_cast<intptr_t>(node("a3")))),
                    GNOutlineView::getItemsPasteboardType());
            },
            "no longer exists" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        source->drops.clear();
        info = dragItemTo(node("a2") ? "a2" : "a3", 100, yOfBoundary(6));
        c.during();
        EXPECT_FALSE(outline->performDragOperation(info));
        EXPECT_TRUE(source->drops.empty());
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(GNOutlineViewTest, TheActionsExpandOneLevelAndCollapseEverything)
{
    struct Case {
        const char* action;
        const char* shownAfter;
    };
    const Case kCases[] = {
        { "GNExpandAllRowsAction", "A a1 a2 a3 B b1 C D" },  // a1 stays collapsed
        { "GNCollapseAllRowsAction", "A B C D" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action);
        outline->collapseAll();
        outline->expandItem(node("C"));
        EXPECT_TRUE(outline->validateAction(str(c.action)));
        outline->performAction(GNAction::createWithName(str(c.action)));
        EXPECT_EQ(shown(), c.shownAfter);
    }
    // The selected row's item, or its nearest expanded ancestor.
    outline->expandItem(node("A"));
    outline->expandItem(node("a1"));
    outline->selectItems(GNList::createWithObjects(node("x1")));
    outline->performAction(GNAction::createWithName(str("GNCollapseSelectedRowAction")));
    EXPECT_EQ(shown(), "A a1 a2 a3 B C D");
    EXPECT_EQ(selected(), "a1");
    outline->performAction(GNAction::createWithName(str("GNExpandSelectedRowAction")));
    EXPECT_EQ(shown(), "A a1 x1 x2 a2 a3 B C D");
}

TEST_F(GNOutlineViewTest, ATriangleClickTogglesWithoutSelecting)
{
    outline->selectItems(GNList::createWithObjects(node("B")));
    struct Case {
        const char* what;
        float x;
        int32_t row;
        const char* shownAfter;
        const char* selectedAfter;
    };
    const Case kCases[] = {
        { "A's triangle expands it", 9, 0, "A a1 a2 a3 B C D", "B" },
        { "a1's triangle, one level in", 27, 1, "A a1 x1 x2 a2 a3 B C D", "B" },
        { "A's triangle again collapses it", 9, 0, "A B C D", "B" },
        { "beside the triangle the row is selected", 60, 0, "A B C D", "A" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        source->events.clear();
        clickAt(c.x, 19.0f * static_cast<float>(c.row) + 9);
        EXPECT_EQ(shown(), c.shownAfter);
        EXPECT_EQ(selected(), c.selectedAfter);
    }
}

TEST_F(GNOutlineViewTest, ADragRestingOnATriangleTogglesItAfterTwoThirdsOfASecond)
{
    ManualQueueClock clock;
    int32_t rowOfB = outline->getRowForItem(node("B"));
    float yOfB = 19.0f * static_cast<float>(rowOfB) + 9;
    GNDraggingInfo* info = dragItemTo("D", 9, yOfB);
    EXPECT_EQ(outline->draggingEntered(info), GNDragOperationMove);
    EXPECT_EQ(outline->getAutoexpandRow(), rowOfB);
    clock.advance(0.6);
    dispatchPending();
    EXPECT_FALSE(outline->isItemExpanded(node("B")));
    clock.advance(0.07);
    dispatchPending();
    EXPECT_TRUE(outline->isItemExpanded(node("B")));
    EXPECT_EQ(outline->getAutoexpandRow(), -1);

    // Moving off the triangle before the time is up leaves the item alone.
    EXPECT_EQ(outline->draggingUpdated(infoAt(9, 9)), GNDragOperationMove);
    EXPECT_EQ(outline->getAutoexpandRow(), 0);
    outline->draggingUpdated(infoAt(100, 9));
    EXPECT_EQ(outline->getAutoexpandRow(), -1);
    clock.advance(1);
    dispatchPending();
    EXPECT_FALSE(outline->isItemExpanded(node("A")));
    outline->draggingExited(info);
}

} // namespace
