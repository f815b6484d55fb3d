// The browser: columns opened and closed by selections, empty branches,
// paths, the arrow keys and column widths.
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNBrowserColumnScroller.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/TreeFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves a tree of TreeNodes; columns are 120 wide when resizable.
class BrowserSource : public GNObject, public GNBrowserDataSource {
    GN_DECLARE_CLASS(BrowserSource)
public:
    // The browser asks with a null item for the top level, which is why null answers with the
    // roots. The lists are handed out as borrowed pointers that the tree itself keeps alive.
    GNList* browserGetChildren(GNBrowser*, GNObject* item) override
    {
        ++childrenAsked;
        return item ? static_cast<TreeNode*>(item)->children.get() : roots.get();
    }
    // The cast is unchecked, so an item must be a TreeNode and never null.
    GNObject* browserGetObjectValue(GNBrowser*, GNObject* item) override
    {
        return GNString::createWithCString(static_cast<TreeNode*>(item)->name.c_str());
    }
    // Answers the same width for every item, so a width other than 120 in a test can only come
    // from the browser's own layout or from a drag.
    float browserGetColumnWidth(GNBrowser*, GNObject*) override { return 120; }
    void browserColumnWidthDidChange(GNBrowser*, GNObject*, float width) override { widths.push_back(width); }

    GNRef<GNList> roots;
    int32_t childrenAsked = 0;
    // Widths in the order they were reported; the last entry is the outcome of the latest drag.
    std::vector<float> widths;
};

GN_DEFINE_CLASS(BrowserSource, GNObject) { }

// A shown window of 600 x 300 whose browser fills 540 x 240 of it, over
// the tree A (a1 (x1), a2), B (b1), C with an empty children list, D.
class GNBrowserTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(600, 300);
        // detach() hands the reference over to the raw pointer, and the release in TearDown gives
        // it back.
        source = BrowserSource::allocAndInit().detach();
        source->roots = GNList::createWithObjects(
            TreeNode::branch("A", { TreeNode::branch("a1", { TreeNode::leaf("x1") }), TreeNode::leaf("a2") }),
            TreeNode::branch("B", { TreeNode::leaf("b1") }), TreeNode::branch("C", {}), TreeNode::leaf("D"));
        browser = GNBrowser::create();
        browser->setFrame(10, 10, 540, 240);
        window->getRootView()->addSubview(browser);
        browser->setDataSource(source);
        // The data source has to be set first, because the rows of column 0 are its roots.
        browser->loadColumnZero();
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The browser is disconnected and the window released while the source still exists, so
        // neither can call into a source that is gone.
        browser->disconnect();
        window->orderOut();
        window->release();
        source->release();
        WindowTest::TearDown();
    }

    // Finds a node by name alone, so names must stay unique in the whole tree.
    TreeNode* node(const char* name) { return TreeNode::find(source->roots, name); }

    // Selects the item in the column as a click would.
    void choose(int32_t column, const char* name)
    {
        GNBrowserColumn* shown = browser->getColumnAtIndex(column);
        ASSERT_NE(shown, nullptr);
        // The action carries only its name, so the row must be selected before it is sent. A
        // failed assertion above leaves only this helper; the calling test goes on.
        shown->getTableView()->selectRow(indexIn(column, name));
        shown->performAction(GNAction::createWithName(str("GNBrowserColumnAction")));
    }
    // Asks for the children of the column's own item, which is null for column 0, and not for
    // those of the named node. Choosing "C" through here therefore does not put C's own list in
    // the browser's cache.
    int32_t indexIn(int32_t column, const char* name)
    {
        GNList* children = browser->getChildrenOfItem(browser->getColumnAtIndex(column)->getItem());
        return children->getIndexOfObjectIdenticalTo(node(name));
    }
    // The items of the columns after column 0, then the selection path.
    std::string columns()
    {
        std::string shown;
        // Starts at 1 because column 0 has no item to take a name from. With A and a1 selected,
        // columns 1 and 2 belong to A and a1, which gives "[A a1] A a1"; with nothing selected the
        // result is "[] " with its trailing space.
        for (int32_t i = 1; i < browser->getColumns()->getCount(); ++i)
            shown += (i > 1 ? " " : "") + static_cast<TreeNode*>(browser->getColumnAtIndex(i)->getItem())->name;
        return "[" + shown + "] " + namesOf(browser->getSelectionPath());
    }
    void key(int32_t flags)
    {
        // The arrow is carried by the flags alone, with an empty character string, and the event
        // goes straight to the browser without passing through the window.
        browser->handleEvent(GNEvent::createKeyEvent(GNEventTypeKeyDown, str(""), flags, 0));
    }

    GNWindow* window = nullptr;
    GNBrowser* browser = nullptr;
    BrowserSource* source = nullptr;
};

TEST_F(GNBrowserTest, SelectionsOpenTheColumnOfABranchAndCloseTheRest)
{
    struct Case {
        int32_t column;
        const char* chosen;
        const char* after;
    };
    // Each case starts from the columns the one before it left, so the order matters: "x1" can
    // only be chosen in column 2 once "a1" has opened it.
    const Case kCases[] = {
        { 0, "A", "[A] A" },
        { 1, "a1", "[A a1] A a1" },
        { 2, "x1", "[A a1] A a1 x1" },
        { 1, "a2", "[A] A a2" },  // a leaf in column 1: the columns after it go
        { 0, "D", "[] D" },
        { 0, "B", "[B] B" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.chosen);
        choose(c.column, c.chosen);
        EXPECT_EQ(columns(), c.after);
    }
}

TEST_F(GNBrowserTest, AnEmptyBranchOpensAColumnOnlyWhenItsListIsCached)
{
    const std::pair<bool, const char*> kCases[] = {
        { false, "[] C" },   // the data source says it has no children
        { true, "[C] C" },   // the cached empty list counts: an empty column
    };
    // The uncached case runs first, so it does not depend on whether a reload drops a list that
    // was cached earlier.
    for (auto [cached, after] : kCases) {
        SCOPED_TRACE(cached);
        browser->loadColumnZero();
        // Asking the browser, not the data source, is what puts the empty list in its cache.
        if (cached)
            ASSERT_NE(browser->getChildrenOfItem(node("C")), nullptr);
        choose(0, "C");
        EXPECT_EQ(columns(), after);
        if (cached)
            EXPECT_EQ(browser->getLastColumn()->getTableView()->getNumberOfRows(), 0);
    }
}

TEST_F(GNBrowserTest, SetPathKeepsTheColumnsThatShowItAlready)
{
    choose(0, "A");
    choose(1, "a1");
    choose(2, "x1");
    // "x1" is a leaf and opens no column, so index 2 is the last one. Both pointers serve only for
    // comparing identity and are not followed later.
    GNBrowserColumn* second = browser->getColumnAtIndex(1);
    GNBrowserColumn* third = browser->getColumnAtIndex(2);
    struct Case {
        const char* what;
        std::vector<const char*> path;
        const char* after;
        bool keepsColumns;
    };
    // The cases run in sequence on one browser. The two that keep columns come first, because the
    // path through B replaces them. In the fourth, b1 is no child of A, so the walk ends with A
    // selected and its column open.
    const Case kCases[] = {
        { "the shown items: the last column's selection goes", { "A", "a1" }, "[A a1] A a1", true },
        { "a longer path", { "A", "a1", "x1" }, "[A a1] A a1 x1", true },
        { "a path through another branch", { "B", "b1" }, "[B] B b1", false },
        { "an item not listed stops the walk", { "A", "b1" }, "[A] A", false },
        { "an empty path: column 0 alone", {}, "[] ", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNList* path = GNList::create();
        for (const char* name : c.path)
            path->addObject(node(name));
        browser->setPath(path);
        EXPECT_EQ(columns(), c.after);
        // Where the flag is false nothing is claimed about the columns' identity.
        if (c.keepsColumns) {
            EXPECT_EQ(browser->getColumnAtIndex(1), second);
            EXPECT_EQ(browser->getColumnAtIndex(2), third);
        }
    }
}

TEST_F(GNBrowserTest, LeftAndRightWalkThePath)
{
    choose(0, "A");
    // One walk, each key acting on the state before it. The down arrow follows a left arrow that
    // cleared the selection in a1's column, so the next row there is its first, x1.
    const std::pair<int32_t, const char*> kCases[] = {
        { GNKeyFlagRightArrow, "[A a1] A a1" },     // the first child
        { GNKeyFlagRightArrow, "[A a1] A a1 x1" },
        { GNKeyFlagRightArrow, "[A a1] A a1 x1" },  // a leaf has no children: nothing
        { GNKeyFlagLeftArrow, "[A a1] A a1" },
        { GNKeyFlagDownArrow, "[A a1] A a1 x1" },   // the last column's next row
        { GNKeyFlagLeftArrow, "[A a1] A a1" },
        { GNKeyFlagLeftArrow, "[A] A" },
        { GNKeyFlagLeftArrow, "[] " },
    };
    for (auto [flags, after] : kCases) {
        SCOPED_TRACE(after);
        key(flags);
        EXPECT_EQ(columns(), after);
    }
}

TEST_F(GNBrowserTest, ColumnWidthsStartAt120AndResizeWithinLimits)
{
    // A new column is laid out 120 wide; its scroll view starts a third of
    // the clip view wide until the browser tiles.
    GNBrowserColumn* loose = GNBrowserColumn::createForItem(browser, nullptr);
    loose->buildViews();
    // The cast to an integer drops the fraction: a clip view 500 wide gives 166, not 166.67.
    EXPECT_EQ(loose->getScrollView()->getFrame().size.width,
        static_cast<float>(static_cast<int32_t>(browser->getScrollView()->getClipView()->getBounds().size.width / 3)));
    EXPECT_EQ(loose->getWidth(), 120);
    loose->close();
    EXPECT_EQ(browser->getColumnAtIndex(0)->getScrollView()->getFrame().size.width, 120);

    // Room on both sides: the pointer stays over the window.
    window->setContentFrame(0, 100, 1900, 300);
    browser->setFrame(300, 10, 540, 240);
    browser->setColumnsResizable(true);
    browser->loadColumnZero();
    // Fetched after the reload, so that it belongs to the column built while resizing was on.
    auto* scroller = dynamic_cast<GNBrowserColumnScroller*>(
        browser->getColumnAtIndex(0)->getScrollView()->getClipView()->getVerticalScroller());
    ASSERT_NE(scroller, nullptr);
    // Every drag starts from a width of 120: 120 + 40 = 160, 120 - 200 = -80 is held at 30, and
    // 120 + 1400 = 1520 is held at 1000.
    const std::pair<float, float> kCases[] = {
        { 40, 160 },      // wider by the pointer's movement
        { -200, 30 },     // no narrower than 30
        { 1400, 1000 },   // no wider than 1000
    };
    for (auto [movement, width] : kCases) {
        SCOPED_TRACE(movement);
        browser->getColumnAtIndex(0)->setWidth(120);
        // Tiling applies the width just set and so moves the grip; its rectangle must be read
        // afterwards.
        browser->tile();
        GNRect grip = scroller->getGripRect();
        GNPoint start { grip.origin.x + grip.size.width / 2, grip.origin.y + grip.size.height / 2 };
        pointAt(scroller, start.x, start.y);
        display->pressButton(1);
        pointAt(scroller, start.x + movement, start.y);
        display->releaseButton(1);
        dispatchPending();
        EXPECT_EQ(browser->getColumnAtIndex(0)->getWidth(), width);
        // Guards the next line, since back() on an empty vector is undefined.
        ASSERT_FALSE(source->widths.empty());
        EXPECT_EQ(source->widths.back(), width);
        EXPECT_EQ(browser->getColumnAtIndex(0)->getScrollView()->getFrame().size.width, width);
    }
}

} // namespace
