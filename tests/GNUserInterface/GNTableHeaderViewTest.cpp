/*
 * Drives a table's header view with presses, drags, releases and menu actions and checks what
 * becomes of the columns. The fixture supplies three columns, A, B and C, 100, 50 and 60 wide, so
 * the x positions in the tests follow from edges at 100, 150 and 210. A press decides between
 * resizing, sorting and dragging, the moves carry that out, and the release ends it. What is being
 * resized or dragged is held by the class GNTableHeaderView and not by one header, so a test has
 * to release the mouse before the next press.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRulerView.h"
#include "GNUserInterface/GNTableHeaderField.h"
#include "tests/GNUserInterface/TableFixture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Widths = std::vector<float>;

class GNTableHeaderViewTest : public TableTest {
protected:
    // The base class has to run first, as it provides the table used here. If there is no header
    // the ASSERT fails in SetUp, and gtest then skips the test's body, so the tests can use header
    // without a check.
    void SetUp() override
    {
        TableTest::SetUp();
        load(5);
        header = table->getHeaderView();
        ASSERT_NE(header, nullptr);
    }

    // Widths from left to right in the present order of the columns, so a moved column changes its
    // place in the result.
    Widths widths()
    {
        Widths result;
        for (int32_t i = 0; i < table->getNumberOfColumns(); ++i)
            result.push_back(table->getColumnAtIndex(i)->getWidth());
        return result;
    }

    // Titles in the present order. A hidden column is missing, since the table no longer counts it
    // among its columns.
    std::vector<std::string> titles()
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < table->getNumberOfColumns(); ++i)
            result.push_back(table->getColumnAtIndex(i)->getTitle()->getUTF8String());
        return result;
    }

    // A press at x, moves through the other points, and the release.
    void gesture(std::vector<float> xs)
    {
        // The button is still down when this returns. The callers send mouseUp themselves at the
        // last x, which lets them look at the drag image first. xs needs at least one point,
        // because front() of an empty vector is undefined; with just one there is no drag.
        header->mouseDown(xs.front(), 10, 0, 1);
        for (size_t i = 1; i < xs.size(); ++i)
            header->mouseDragged(xs[i], 10, xs[i - 1], 10, 0);
    }

    GNTableHeaderView* header = nullptr;
};

} // namespace

TEST_F(GNTableHeaderViewTest, RulersKnowTheirThicknessAxisAndClient)
{
    // A ruler on its own has no clip view and so no axis: asking whether it is horizontal raises
    // an assertion instead of answering false. The header sits in a scroll view and can answer.
    GNRulerView* plain = GNRulerView::create();
    EXPECT_EQ(plain->getRulerThickness(), 15);
    EXPECT_EQ(text(plain->getFrame()), "(0, 0, 15, 15)");
    EXPECT_EQ(plain->getClipView(), nullptr);
    EXPECT_EQ(raisedBy([&] { plain->isHorizontalRuler(); }).name, "GNAssertionException");
    EXPECT_EQ(header->getRulerThickness(), 20);
    EXPECT_EQ(header->getFrame().size.height, 20);
    EXPECT_TRUE(header->isHorizontalRuler());
    EXPECT_FALSE(header->isVerticalRuler());
    EXPECT_EQ(header->getClientView(), table);
    EXPECT_EQ(header->getTableView(), table);
    // The scroll view keeps the header's 20 above the clip view.
    EXPECT_EQ(table->getEnclosingClipView()->getFrame().origin.y, 20);
}

TEST_F(GNTableHeaderViewTest, APressNearARightEdgeResizesAndElsewhereDrags)
{
    // Expected column indexes, with -1 for none. The zone takes in its first pixel but not the one
    // after its last: for the edge at 100, 97 and 102 resize, 96.5 drags A and 103 drags B. At 102
    // the pointer is already over B, yet A is resized, because the edge belongs to the column on
    // its left. 213 is past both the last zone and the last column, so nothing starts.
    struct Case {
        float x;
        int32_t resized;
        int32_t dragged;
    };
    // Right edges at 100, 150 and 210; the zone is the 6 pixels from 3
    // before the edge.
    const Case kCases[] = {
        { 96.5f, -1, 0 },
        { 97, 0, -1 },
        { 102, 0, -1 },
        { 103, -1, 1 },
        { 147, 1, -1 },
        { 209, 2, -1 },
        { 212, 2, -1 },
        { 213, -1, -1 },
        { 50, -1, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.x);
        header->mouseDown(c.x, 10, 0, 1);
        EXPECT_EQ(GNTableHeaderView::getResizedColumnIndex(), c.resized);
        EXPECT_EQ(GNTableHeaderView::getDraggedColumnIndex(), c.dragged);
        header->mouseUp(c.x, 10, 0);
        // The release has to clear all three, since the state is shared by the class; an index
        // left over would show up in the next case.
        EXPECT_EQ(GNTableHeaderView::getResizedColumnIndex(), -1);
        EXPECT_EQ(GNTableHeaderView::getDraggedColumnIndex(), -1);
        EXPECT_EQ(GNTableHeaderView::getDragImage(), nullptr);
    }
}

TEST_F(GNTableHeaderViewTest, ResizingKeepsTheLimitsAndFillsTheClipView)
{
    // The width changes by the distance from the press, within the column's limits, and the later
    // columns share what is missing to 284. For "wider", A becomes 130, the total is 130 + 50 + 60
    // = 240, and the missing 44 give B and C 22 each: 72 and 82. For "down to the minimum", A
    // stops at 20, 154 are missing, and B and C get 77 each.
    struct Case {
        const char* what;
        std::vector<float> xs;
        float maximum;
        Widths expected;
    };
    // The clip view is 284 wide (300 less the scroller); the columns start
    // at 100, 50 and 60.
    const Case kCases[] = {
        { "wider", { 100, 130 }, 2000, { 130, 72, 82 } },
        { "up to the maximum", { 100, 300 }, 120, { 120, 77, 87 } },
        { "down to the minimum", { 100, -200 }, 2000, { 20, 127, 137 } },
        // Narrower: the columns after it grow one unit each in turn until
        // the clip view is filled.
        { "narrower fills", { 100, 50 }, 2000, { 50, 112, 122 } },
        // Nothing after the last column can grow.
        { "the last column", { 210, 220 }, 2000, { 100, 50, 70 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share one table, so the widths are put back before each gesture; the press at
        // 100 or 210 would otherwise miss the edge.
        for (int32_t i = 0; i < 3; ++i)
            table->getColumnAtIndex(i)->setWidth(Widths { 100, 50, 60 }[static_cast<size_t>(i)]);
        // Set in every case, including those with no need of a limit, because the 120 of the
        // second case would otherwise still hold in the later ones.
        table->getColumnAtIndex(0)->setMaxWidth(c.maximum);
        gesture(c.xs);
        header->mouseUp(c.xs.back(), 10, 0);
        EXPECT_EQ(widths(), c.expected);
        // The table is as wide as its columns together: 284 where they fill the clip view, but 220
        // after the last column was resized.
        EXPECT_EQ(table->getFrame().size.width, c.expected[0] + c.expected[1] + c.expected[2]);
    }
    // The last case left A at 100, so this press hits the edge again and only the setting keeps
    // the width from changing.
    table->setColumnResizingAllowed(false);
    gesture({ 100, 150 });
    header->mouseUp(150, 10, 0);
    EXPECT_EQ(widths()[0], 100) << "resizing not allowed";
}

TEST_F(GNTableHeaderViewTest, TheSortIndicatorCyclesOffAscendingDescending)
{
    GNTableColumn* a = table->getColumnAtIndex(0);
    a->setSortingAllowed(true);
    ASSERT_TRUE(header->showsSortIndicatorOfColumn(a));
    struct State {
        bool sorting;
        int32_t direction;
    };
    // Set to zero after sorting was allowed, so that only changes made by the clicks are counted.
    source->columnChanges = 0;
    std::vector<State> seen;
    for (int click = 0; click < 3; ++click) {
        // The indicator's square is the header's last 20 of the column.
        header->mouseDown(90, 10, 0, 1);
        EXPECT_EQ(GNTableHeaderView::getDraggedColumnIndex(), -1) << "no drag starts";
        header->mouseUp(90, 10, 0);
        seen.push_back({ a->isSorting(), a->getSortOrderDirection() });
    }
    // Direction 0 is ascending and 1 descending. The third click turns sorting off, and the
    // direction it leaves behind isn't checked.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].sorting);
    EXPECT_EQ(seen[0].direction, 0);
    EXPECT_TRUE(seen[1].sorting);
    EXPECT_EQ(seen[1].direction, 1);
    EXPECT_FALSE(seen[2].sorting);
    EXPECT_GE(source->columnChanges, 3);
    // A column no wider than twice the header shows no indicator: the same
    // click starts a drag.
    GNTableColumn* b = table->getColumnAtIndex(1);
    b->setSortingAllowed(true);
    // 40 is exactly twice the header's height of 20, the widest a column can be without an
    // indicator.
    b->setWidth(40);
    EXPECT_FALSE(header->showsSortIndicatorOfColumn(b));
    // B now reaches from 100 to 140, so 135 would lie in an indicator's square, 120 to 140, but
    // still before the resize zone that starts at 137.
    header->mouseDown(135, 10, 0, 1);
    EXPECT_EQ(GNTableHeaderView::getDraggedColumnIndex(), 1);
    EXPECT_FALSE(b->isSorting());
    header->mouseUp(135, 10, 0);
}

TEST_F(GNTableHeaderViewTest, AMovedColumnStaysOnlyWhereThePointerStillCoversIt)
{
    table->setColumnReorderingAllowed(true);
    // All the gestures press at 120, on B. The move counts only if B, once swapped, lies under the
    // pointer. At 90, B would take 0 to 50 and A 50 to 150, so the pointer would be over A. At 30
    // it is over B. At 160, C would take 100 to 160 and B starts right at 160, which still counts.
    struct Case {
        const char* what;
        std::vector<float> xs;
        std::vector<std::string> order;
    };
    const Case kCases[] = {
        // B (100 to 150) over A (0 to 100): at 90 the swapped A would lie
        // under the pointer, so nothing changes.
        { "over the wider neighbour's far part", { 120, 90 }, { "A", "B", "C" } },
        { "over the wider neighbour's near part", { 120, 30 }, { "B", "A", "C" } },
        { "over the narrower neighbour", { 120, 160 }, { "A", "C", "B" } },
    };
    // The order carries over between cases, so the loop ends by moving A, B and C to indexes 0, 1
    // and 2 in turn. From B, A, C the first step, A to index 0, already restores it.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        gesture(c.xs);
        // Has to be looked at before mouseUp, which drops the image.
        ASSERT_NE(GNTableHeaderView::getDragImage(), nullptr);
        header->mouseUp(c.xs.back(), 10, 0);
        EXPECT_EQ(titles(), c.order);
        // Back to A, B, C.
        for (const char* title : { "A", "B", "C" })
            for (int32_t i = 0; i < 3; ++i)
                if (table->getColumnAtIndex(i)->getTitle()->getUTF8String() == title)
                    table->moveColumn(i, title[0] - 'A');
    }
}

TEST_F(GNTableHeaderViewTest, TheDragImageStaysWithinTenOfTheHeader)
{
    table->setColumnReorderingAllowed(true);
    // The image keeps its distance to the pointer: pressed at 120, B's image starts 20 to the
    // left, so a drag to 130 puts it at 110. The limits leave 10 pixels of it over the header:
    // -500 would give -520 and is held at -40, 900 would give 880 and is held at 200.
    struct Case {
        float to;
        float imageX;
    };
    // B's image is 50 wide and starts at 100; the header is as wide as the
    // table's columns, 210.
    ASSERT_EQ(header->getBounds().size.width, 210);
    for (Case c : { Case { -500, 10 - 50 }, Case { 900, 210 - 10 }, Case { 130, 110 } }) {
        SCOPED_TRACE(c.to);
        header->mouseDown(120, 10, 0, 1);
        header->mouseDragged(c.to, 10, 120, 10, 0);
        EXPECT_EQ(GNTableHeaderView::getDragImageX(), c.imageX);
        header->mouseUp(c.to, 10, 0);
        for (const char* title : { "A", "B", "C" })
            for (int32_t i = 0; i < 3; ++i)
                if (table->getColumnAtIndex(i)->getTitle()->getUTF8String() == title)
                    table->moveColumn(i, title[0] - 'A');
    }
}

TEST_F(GNTableHeaderViewTest, TheContextMenuOffersWhatTheColumnAndTableAllow)
{
    // Sort depends on the column, Hide on the table and on a second column being there, so that
    // the last one can't be hidden. With nothing to offer the header answers null and not an empty
    // menu.
    struct Case {
        const char* what;
        bool sorting;
        bool hiding;
        int32_t columns;
        std::vector<std::string> items;
    };
    const Case kCases[] = {
        { "one plain column", false, false, 1, {} },
        { "sortable", true, false, 1, { "Sort" } },
        { "hiding one of several", false, true, 3, { "Hide" } },
        { "hiding the only column", false, true, 1, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Columns are taken from the end, so column 0, the one asked about, remains A in all the
        // cases.
        while (table->getNumberOfColumns() > c.columns)
            table->removeTableColumn(table->getColumnAtIndex(table->getNumberOfColumns() - 1));
        table->setColumnHidingAllowed(c.hiding);
        table->getColumnAtIndex(0)->setSortingAllowed(c.sorting);
        GNMenu* menu = header->getContextMenuForColumn(0);
        std::vector<std::string> items;
        // The test for menu lets a null menu count as an empty list, which the comparison below
        // can then handle like the others.
        for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i)
            items.push_back(menu->getItemAtIndex(i)->getTitle()->getUTF8String());
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(menu == nullptr, c.items.empty());
        // Fills the table up to three again, because a case can only remove columns and the third
        // one needs all three.
        while (table->getNumberOfColumns() < 3)
            table->addColumnWithIdentifier(str("X"), 50);
    }
}

TEST_F(GNTableHeaderViewTest, SortActionsTurnSortingOnSwitchDirectionOrOff)
{
    // Choosing the direction already in use turns sorting off and keeps the direction. Choosing
    // the other one switches over, and on an unsorted column the action turns sorting on with its
    // own direction.
    struct Case {
        const char* what;
        bool sorting;
        int32_t direction;
        const char* action;
        bool sortingAfter;
        int32_t directionAfter;
    };
    const Case kCases[] = {
        { "ascending on an ascending column", true, 0, "GNTableHeaderViewOderColumnAscendingAction", false, 0 },
        { "descending on an ascending column", true, 0, "GNTableHeaderViewOderColumnDescendingAction", true, 1 },
        { "descending on a descending column", true, 1, "GNTableHeaderViewOderColumnDescendingAction", false, 1 },
        { "ascending on an unsorted column", false, 1, "GNTableHeaderViewOderColumnAscendingAction", true, 0 },
    };
    GNTableColumn* a = table->getColumnAtIndex(0);
    a->setSortingAllowed(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Direction and sorting are both set before the menu is made, as the check marks are
        // expected to match them and the previous case has changed them.
        a->setSortOrderDirection(c.direction);
        a->setIsSorting(c.sorting);
        GNMenu* menu = header->getContextMenuForColumn(0);
        ASSERT_NE(menu, nullptr);
        GNMenu* sortMenu = menu->getItemAtIndex(0)->getSubmenu();
        ASSERT_NE(sortMenu, nullptr);
        // Item 0 is ascending and item 1 descending. The direction alone isn't enough for a check
        // mark: in the last case it is 1, but without sorting neither item is checked.
        EXPECT_EQ(sortMenu->getItemAtIndex(0)->isChecked(), c.sorting && c.direction == 0);
        EXPECT_EQ(sortMenu->getItemAtIndex(1)->isChecked(), c.sorting && c.direction == 1);
        // The action itself names no column; performAction works on the one stored here.
        header->setClickedColumn(a);
        header->performAction(GNAction::createWithName(str(c.action)));
        EXPECT_EQ(a->isSorting(), c.sortingAfter);
        EXPECT_EQ(a->getSortOrderDirection(), c.directionAfter);
    }
    // Without a clicked column the actions do nothing.
    header->setClickedColumn(nullptr);
    // Sorting is turned off first so that an action that wrongly took effect would be seen turning
    // it on.
    a->setIsSorting(false);
    header->performAction(GNAction::createWithName(str("GNTableHeaderViewOderColumnAscendingAction")));
    EXPECT_FALSE(a->isSorting());
}

TEST_F(GNTableHeaderViewTest, HiddenColumnsAreShownAgainFromTheMenu)
{
    table->setColumnHidingAllowed(true);
    GNTableColumn* b = table->getColumnAtIndex(1);
    header->setClickedColumn(b);
    header->performAction(GNAction::createWithName(str("GNTableHeaderViewHideColumnAction")));
    EXPECT_EQ(titles(), (std::vector<std::string> { "A", "C" }));
    // Index 1 is C now that B is hidden. Two columns are left, so hiding is still offered and Show
    // comes second.
    GNMenu* menu = header->getContextMenuForColumn(1);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNumberOfItems(), 2);
    GNMenuItem* show = menu->getItemAtIndex(1);
    EXPECT_EQ(show->getTitle()->getUTF8String(), "Show");
    GNMenuItem* hiddenB = show->getSubmenu()->getItemAtIndex(0);
    EXPECT_EQ(hiddenB->getTitle()->getUTF8String(), "B");
    header->setClickedColumn(table->getColumnAtIndex(1));
    GNAction* action = GNAction::createWithName(str("GNTableHeaderViewShowColumnAction"));
    // The menu item is the only part of the action that tells which hidden column is meant; the
    // clicked column is C.
    action->setMenuItem(hiddenB);
    header->performAction(action);
    // B doesn't return to its old place between A and C but comes after C, which is both the
    // clicked and the last column.
    EXPECT_EQ(titles(), (std::vector<std::string> { "A", "C", "B" }));
}

TEST_F(GNTableHeaderViewTest, HeadersDrawTheirTitlesAndIndicators)
{
    // Directions run from -1 to 1; beyond that, on either side, there is no image.
    EXPECT_NE(GNTableHeaderView::getSortIndicatorImage(-1), nullptr);
    EXPECT_NE(GNTableHeaderView::getSortIndicatorImage(0), GNTableHeaderView::getSortIndicatorImage(1));
    EXPECT_EQ(GNTableHeaderView::getSortIndicatorImage(2), nullptr);
    EXPECT_EQ(GNTableHeaderView::getSortIndicatorImage(-2), nullptr);
    RecordingGraphicsContext* context = RecordingGraphicsContext::create();
    context->lockFocus();
    header->drawRect(header->getBounds());
    context->unlockFocus();
    std::vector<std::string> drawn;
    // A title is recorded relative to its origin, so both are added to get its place in the
    // header. The cast to int drops fractions, which keeps the strings simple to compare.
    for (const auto& d : context->drawingsOf("drawString"))
        drawn.push_back(d.text + "@" + std::to_string(static_cast<int>(d.origin.x + d.values[0])) + ","
            + std::to_string(static_cast<int>(d.origin.y + d.values[1])));
    // The columns start at 0, 100 and 150, and each title begins 3 further in, all on the same
    // baseline.
    EXPECT_EQ(drawn, (std::vector<std::string> { "A@3,14", "B@103,14", "C@153,14" }));
}
