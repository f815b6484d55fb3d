/*
 * Checks the table view's geometry, drawing, value cache and column handling. Drawing tests either
 * record the calls made into a recording context or let the window paint and compare its pixels.
 * The fixture's source counts how often it is asked for a cell, which shows what came from the
 * cache and what was fetched again; reloading the data empties that cache. Most numbers follow
 * from the fixture's three columns, 100, 50 and 60 wide, and from a row pitch of 19.
 */
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNTableDataField.h"
#include "tests/GNUserInterface/TableFixture.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Hears the table's loading notifications.
class LoadingObserver : public GNObject {
    GN_DECLARE_CLASS(LoadingObserver)
public:
    // Counts whatever arrives; the filtering by name and sender is left to the registration with
    // the notification center.
    void handleNotification(GNNotification*) override { ++heard; }
    int32_t heard = 0;
};

} // namespace

GN_DEFINE_CLASS(LoadingObserver, GNObject) { }

namespace {

class GNTableViewTest : public TableTest {
protected:
    // What the table draws in the rectangle, written down.
    RecordingGraphicsContext* record(GNRect rect)
    {
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        // The table draws into whichever context has focus, so the focus must be locked before
        // drawRect and given back after it.
        context->lockFocus();
        table->drawRect(rect);
        context->unlockFocus();
        return context;
    }

    // The texts the cells drew, as "text@x,y" in table coordinates.
    static std::vector<std::string> cellTexts(RecordingGraphicsContext* context)
    {
        std::vector<std::string> texts;
        for (const auto& d : context->drawingsOf("drawString"))
            texts.push_back(d.text + "@" + std::to_string(static_cast<int>(d.origin.x)) + ","
                + std::to_string(static_cast<int>(d.origin.y)));
        return texts;
    }

    GNRect visible() { return table->getVisibleRect(); }
};

} // namespace

TEST_F(GNTableViewTest, ANewColumnAndANewTableHaveTheirDefaults)
{
    GNTableColumn* column = GNTableColumn::create();
    EXPECT_EQ(column->getWidth(), 100);
    EXPECT_EQ(column->getMinWidth(), 20);
    EXPECT_EQ(column->getMaxWidth(), 2000);
    EXPECT_EQ(column->getTitle()->getUTF8String(), "Column");
    EXPECT_FALSE(column->isEditable());
    EXPECT_FALSE(column->getDataPrototypeTracksMouseDown());
    EXPECT_FALSE(column->isSorting());
    EXPECT_EQ(column->getSortOrderDirection(), 0);
    EXPECT_NE(dynamic_cast<GNTableDataField*>(column->getDataPrototype()), nullptr);

    GNTableView* fresh = GNTableView::create();
    // The row height of 18 and the vertical spacing of 1 make up the pitch of 19 that the other
    // tests calculate with.
    EXPECT_EQ(fresh->getRowHeight(), 18);
    EXPECT_EQ(fresh->getIntercellSpacing().width, 0);
    EXPECT_EQ(fresh->getIntercellSpacing().height, 1);
    EXPECT_EQ(fresh->getSelectedRow(), -1);
    EXPECT_FALSE(fresh->isMultipleSelectionAllowed());
    EXPECT_TRUE(fresh->isColumnResizingAllowed());
    EXPECT_FALSE(fresh->isColumnReorderingAllowed());
    EXPECT_EQ(fresh->getScrollIncrement().height, 18);
}

TEST_F(GNTableViewTest, RowsAndColumnsAreFoundByTheirPitch)
{
    // Five rows end at 5 * 19 = 95, which is therefore the first position that belongs to no row.
    load(5);
    struct Case {
        const char* what;
        float y;
        int32_t row;
    };
    // Rows are 18 high with a gap of 1: the pitch is 19.
    const Case kRows[] = {
        { "the top", 0, 0 },
        { "the second row's first line", 19, 1 },
        { "the gap under the first row", 18.5f, 0 },
        { "the last row", 94, 4 },
        { "the last row's bottom edge", 95, -1 },
        { "above the table", -1, -1 },
    };
    // The gap belongs to the row above it: 18.5 still gives row 0, and row 1 starts at exactly 19.
    for (const Case& c : kRows) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table->getRowAtY(c.y), c.row);
    }
    // A row's rectangle leaves out the gap below it, so it is 18 high, and it spans all columns:
    // 100 + 50 + 60 = 210.
    EXPECT_EQ(text(table->getRectOfRow(1)), "(0, 19, 210, 18)");
    EXPECT_EQ(text(table->getRectOfCell(2, 1)), "(100, 38, 50, 18)");
    struct ColumnCase {
        float x;
        int32_t column;
    };
    // A column owns its left edge but not its right one: 100 is already column 1, and 210, the end
    // of the last column, is outside.
    for (ColumnCase c : { ColumnCase { -1, -1 }, { 0, 0 }, { 99.5f, 0 }, { 100, 1 }, { 209, 2 }, { 210, -1 } }) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(table->getColumnIndexAtX(c.x), c.column);
    }
    // Horizontal spacing counts between the columns only: 210 + 2 * 4 = 218, and column 2 starts
    // at 100 + 4 + 50 + 4 = 158.
    table->setIntercellSpacing(GNSize { 4, 1 });
    EXPECT_EQ(table->getTotalColumnWidth(), 218);
    EXPECT_EQ(text(table->getRectOfCell(0, 2)), "(158, 0, 60, 18)");
}

TEST_F(GNTableViewTest, SizingToFitStepsOneUnitAtATimeThroughTheColumnsWithinTheirLimits)
{
    struct Case {
        const char* what;
        std::vector<float> widths;
        std::vector<float> maxima;
        std::vector<float> minima;
        float clipWidth;
        std::vector<float> expected;
    };
    // In the odd case 301 - 210 = 91 units go round three columns, so the first gets 31 and the
    // others 30. In the last case 5 is raised to 20 first, which leaves 300 - 130 = 170 units: 57,
    // 57 and 56, giving 77, 107 and 116.
    const Case kCases[] = {
        { "30 more each", { 100, 50, 60 }, { 2000, 2000, 2000 }, { 20, 20, 20 }, 300, { 130, 80, 90 } },
        // The first stops at its maximum; the others take the rest in turn.
        { "one at its maximum", { 100, 50, 60 }, { 110, 2000, 2000 }, { 20, 20, 20 }, 300, { 110, 90, 100 } },
        { "an odd remainder goes to the first", { 100, 50, 60 }, { 2000, 2000, 2000 }, { 20, 20, 20 }, 301,
            { 131, 80, 90 } },
        { "narrowing", { 200, 200, 200 }, { 2000, 2000, 2000 }, { 20, 20, 20 }, 300, { 100, 100, 100 } },
        { "narrowing stops at the minima", { 200, 200, 200 }, { 2000, 2000, 2000 }, { 150, 20, 20 }, 300,
            { 150, 75, 75 } },
        { "a width below its minimum is clamped first", { 5, 50, 60 }, { 2000, 2000, 2000 }, { 20, 20, 20 }, 300,
            { 77, 107, 116 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The scroll view takes up 16 units of width beside its clip view; the assertion below
        // stops the test if that no longer holds, as the expected widths would then mean nothing.
        scrollView->setFrame(10, 10, c.clipWidth + 16, 250);
        ASSERT_EQ(table->getEnclosingClipView()->getBounds().size.width, c.clipWidth);
        for (int32_t i = 0; i < 3; ++i) {
            GNTableColumn* column = table->getColumnAtIndex(i);
            // The setters do not pull a width up to the minimum, so the 5 of the last case
            // survives until sizeColumnsToFit sees it.
            column->setWidth(c.widths[i]);
            column->setMaxWidth(c.maxima[i]);
            column->setMinWidth(c.minima[i]);
        }
        table->sizeColumnsToFit();
        std::vector<float> widths;
        for (int32_t i = 0; i < 3; ++i)
            widths.push_back(table->getColumnAtIndex(i)->getWidth());
        EXPECT_EQ(widths, c.expected);
        // In these cases the limits leave room to fit, so the columns add up to exactly the clip
        // view's width.
        EXPECT_EQ(table->getBounds().size.width, c.clipWidth);
    }
}

TEST_F(GNTableViewTest, AColumnKeepsAWidthBelowItsMinimumUntilTheTableFitsIt)
{
    GNTableColumn* column = table->getColumnAtIndex(0);
    column->setWidth(5);
    EXPECT_EQ(column->getWidth(), 5);
    // Raising the minimum above the current width does not change the width either; the limit
    // takes effect in sizeColumnsToFit.
    column->setMinWidth(30);
    EXPECT_EQ(column->getWidth(), 5);
}

TEST_F(GNTableViewTest, ATableWithoutRowsDrawsNothingNotEvenItsBackground)
{
    load(0);
    RecordingGraphicsContext* context = record(rectOf(0, 0, 210, 100));
    EXPECT_TRUE(context->drawings.empty());
    // What shows through it must be painted beneath it.
    EXPECT_FALSE(table->isOpaque());
    load(2);
    context = record(rectOf(0, 0, 210, 100));
    ASSERT_FALSE(context->drawingsOf("fillRect").empty());
    // The background comes first and covers the whole rectangle asked for, although the two rows
    // end at 38.
    EXPECT_EQ(text(context->drawingsOf("fillRect").front().rect()), "(0, 0, 210, 100)");
    EXPECT_TRUE(table->isOpaque());
}

TEST_F(GNTableViewTest, CellsDrawAtTheirInsetUnderAGridLineOfEveryRow)
{
    load(3);
    // Three rows at a pitch of 19 need 57 units, so the rectangle includes the last row's grid
    // line at 56.
    RecordingGraphicsContext* context = record(rectOf(0, 0, 210, 57));
    GNFont* font = GNFont::getUserFont(0);
    float ascender = font->getAscender();
    ASSERT_EQ(context->drawingsOf("drawString").size(), 9u);
    // Each cell's text sits 3 in from the cell's corner, on the ascender.
    const auto strings = context->drawingsOf("drawString");
    // Cells draw row by row, so with three columns the string at index 4 belongs to row 1, column
    // 1.
    EXPECT_EQ(strings[0].text, "r0cA");
    // The recorded values are relative to the origin in force when the call was made; adding that
    // origin turns them into table coordinates.
    EXPECT_EQ(strings[0].values[0] + strings[0].origin.x, 3);
    EXPECT_EQ(strings[0].values[1] + strings[0].origin.y, 3 + ascender);
    EXPECT_EQ(strings[4].text, "r1cB");
    EXPECT_EQ(strings[4].values[0] + strings[4].origin.x, 103);
    EXPECT_EQ(strings[4].values[1] + strings[4].origin.y, 19 + 3 + ascender);
    // One line across the table under each row, stroked once.
    std::vector<std::string> gridLines;
    // Keeps the horizontal lines only, those with the same y at both ends; vertical ones are not
    // judged here.
    for (const auto& line : context->drawingsOf("drawLine"))
        if (line.values[1] == line.values[3])
            gridLines.push_back(text(rectOf(line.values[0] + line.origin.x, line.values[1] + line.origin.y,
                line.values[2] - line.values[0], 0)));
    // Sorted as text, so the order in which the lines are drawn does not matter. Row r has its
    // line in the gap below it, at 19 * r + 18.
    std::sort(gridLines.begin(), gridLines.end());
    EXPECT_EQ(gridLines, (std::vector<std::string> { "(0, 18, 210, 0)", "(0, 37, 210, 0)", "(0, 56, 210, 0)" }));
}

TEST_F(GNTableViewTest, ADelegateColourLeavesTheGridLineAndAThreeUnitBand)
{
    load(3);
    source->rowColor = GNColor::getColorWithRGB(1, 0, 0);
    RecordingGraphicsContext* context = record(rectOf(0, 0, 210, 57));
    std::vector<std::string> bands;
    // Picks out the opaque red fills, so the background and other colours do not count. Each of
    // the three cells in row 1 fills its own band, 18 - 2 * 3 = 12 high.
    for (const auto& fill : context->drawingsOf("fillRect"))
        if (fill.color == 0xffff0000u)
            bands.push_back(text(rectOf(fill.values[0] + fill.origin.x, fill.values[1] + fill.origin.y,
                fill.values[2], fill.values[3])));
    // Row 1 spans 19 to 37: the band runs from 22 to 34.
    EXPECT_EQ(bands, (std::vector<std::string> { "(0, 22, 100, 12)", "(100, 22, 50, 12)", "(150, 22, 60, 12)" }));
}

TEST_F(GNTableViewTest, OnlyVisibleCellsAreAskedForAndEachOnce)
{
    // With this many rows, a table that asked for more than it shows would give itself away in the
    // counts.
    load(10000);
    GNRect shown = visible();
    record(shown);
    std::set<int32_t> rows = source->askedRows();
    ASSERT_FALSE(rows.empty());
    // With 230 units shown, the last row is 229 / 19, cut down to 12; thirteen rows of three cells
    // make 39 questions.
    EXPECT_EQ(*rows.begin(), 0);
    // The clip view shows 250 - 20 (the header) units: rows 0 to 12.
    EXPECT_EQ(*rows.rbegin(), static_cast<int32_t>((shown.size.height - 1) / 19));
    EXPECT_EQ(source->asks(), 3 * static_cast<int32_t>(rows.size()));
    for (const auto& entry : source->asked)
        EXPECT_EQ(entry.second, 1) << entry.first.first << entry.first.second;
    record(shown);
    // The counter was not cleared between the two paints, so an unchanged total means the second
    // was served from the cache.
    EXPECT_EQ(source->asks(), 3 * static_cast<int32_t>(rows.size())) << "a second paint asks nothing";
    // A reload forgets every answer.
    table->reloadData();
    // Cleared after the reload, so that only the questions of the following paint are counted.
    source->asked.clear();
    record(shown);
    EXPECT_EQ(source->asks(), 3 * static_cast<int32_t>(rows.size()));
}

TEST_F(GNTableViewTest, AScrollMovesThePixelsAndDrawsAndAsksOnlyForTheRowsItUncovers)
{
    // The clip view shows 230 units; row r spans 19 r to 19 r + 18.
    struct Case {
        const char* what;
        float from;
        float to;
        std::pair<int32_t, int32_t> drawn;  // first and last row drawn
        std::pair<int32_t, int32_t> asked;  // first and last row asked for
    };
    // Row 12 begins at 228, so its first two units already show at the top position and its values
    // are cached, yet it must be drawn again for the rest. A view ending at 280 reaches into row
    // 14, which begins at 266. Going up, 450 falls into row 23, which begins at 437.
    const Case kCases[] = {
        // Uncovers 230 to 280: row 12 was partly shown and is cached.
        { "a notch down", 0, 50, { 12, 14 }, { 13, 14 } },
        // Uncovers 450 to 500: row 26 was partly shown.
        { "a notch up", 500, 450, { 23, 26 }, { 23, 25 } },
        // Nothing stays: the whole page is drawn, row 12 from before.
        { "a page down", 0, 230, { 12, 24 }, { 13, 24 } },
    };
    GNClipView* clip = scrollView->getClipView();
    GNRootView* root = window->getRootView();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The first reload makes the table long enough to scroll to the starting position and
        // forgets the previous case's values.
        source->rows = 10000;
        table->reloadData();
        clip->scrollContentAndScrollersToPoint(0, c.from);
        // Loaded afresh: only the rows shown now are known.
        table->reloadData();
        // Painting the starting position fills the cache with the rows shown there; the records
        // are cleared afterwards so that they hold the effect of the second scroll alone.
        root->displayIfNeeded();
        source->asked.clear();
        source->displayedRows.clear();

        clip->scrollContentAndScrollersToPoint(0, c.to);
        root->displayIfNeeded();
        ASSERT_FALSE(source->displayedRows.empty());
        EXPECT_EQ(*source->displayedRows.begin(), c.drawn.first);
        EXPECT_EQ(*source->displayedRows.rbegin(), c.drawn.second);
        // The first row, the last row and the count together prove that no row in between was left
        // out.
        EXPECT_EQ(static_cast<int32_t>(source->displayedRows.size()), c.drawn.second - c.drawn.first + 1);
        std::set<int32_t> asked = source->askedRows();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(*asked.begin(), c.asked.first);
        EXPECT_EQ(*asked.rbegin(), c.asked.second);
        EXPECT_EQ(source->asks(), 3 * (c.asked.second - c.asked.first + 1)) << "each new cell once";

        // What the scroll left on the screen is what a whole repaint shows.
        std::shared_ptr<PlatformSurface> scrolled = pixelsOfWindow(root->getWindowHandle());
        // Repaints everything and compares the result with the pixels saved after the scroll; a
        // row moved wrongly or a strip left unpainted would differ.
        root->displayRect(root->getBounds());
        EXPECT_EQ(differingPixels(*scrolled, *pixelsOfWindow(root->getWindowHandle())), 0);
    }
}

TEST_F(GNTableViewTest, ACellAnsweredWithNullIsAskedAgainAtEveryDrawing)
{
    load(2);
    source->nullCells.insert({ 1, "B" });
    // The source keeps counting over the passes: the null cell reaches 1, 2 and 3, while its
    // neighbour in column A is cached after the first pass and stays at 1.
    for (int pass = 1; pass <= 3; ++pass) {
        record(rectOf(0, 0, 210, 38));
        EXPECT_EQ((source->asked[{ 1, "B" }]), pass);
        EXPECT_EQ((source->asked[{ 1, "A" }]), 1);
    }
    // Reading such a cell gives the shared placeholder, not null.
    EXPECT_EQ(table->getCachedObjectValue(1, 1), GNTableView::getNotLoadedPlaceholder());
}

TEST_F(GNTableViewTest, ReloadingWithoutADataSourceKeepsTheRowsAndStillPosts)
{
    load(4);
    LoadingObserver* observer = LoadingObserver::create();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(observer, GNTableView::getNeedsLoadingNotificationName(), table);
    // Puts the value into the cache while the source is still there; otherwise the placeholder
    // found later would not prove that the reload dropped it.
    EXPECT_EQ(describe(table->getCachedObjectValue(2, 0)), "r2cA");
    table->setDataSource(nullptr);
    table->reloadData();
    EXPECT_EQ(observer->heard, 1);
    // Without a source there is nobody to give a new count, so the old one stays.
    EXPECT_EQ(table->getNumberOfRows(), 4);
    // The cached value is gone and no source answers: the placeholder.
    EXPECT_EQ(table->getCachedObjectValue(2, 0), GNTableView::getNotLoadedPlaceholder());
    // A value function can answer in place of a data source. Row 3, column 2 gives 3 * 10 + 2 =
    // 32, which the fixture's describe writes as "#32".
    table->setValueFunction(
        [](GNTableView*, int32_t row, int32_t column, GNObject*) -> GNObject* {
            return GNNumber::createWithInt(row * 10 + column);
        },
        nullptr);
    EXPECT_EQ(describe(table->getCachedObjectValue(3, 2)), "#32");
    // The default center is shared, so the observer is taken off before the test ends.
    center->removeObserver(observer, GNTableView::getNeedsLoadingNotificationName(), table);
}

TEST_F(GNTableViewTest, FewerRowsDropTheSelectedRowsBeyondTheEndWithOneAnnouncement)
{
    load(10);
    table->setMultipleSelectionAllowed(true);
    // Row 9 is selected last and will be among the dropped ones, with 8 from the middle of the
    // order.
    for (int32_t row : { 2, 8, 5, 9 })
        table->selectRowByExtendingSelection(row, true);
    source->announcements = 0;
    // Six rows leave 5 as the last valid index, so 2 and 5 stay and 8 and 9 go.
    source->rows = 6;
    table->reloadData();
    EXPECT_EQ(selectedRows(), (std::vector<int32_t> { 2, 5 }));
    // There is no single selected row afterwards, even though two rows are still selected; neither
    // of them takes over from 9.
    EXPECT_EQ(table->getSelectedRow(), -1);
    EXPECT_FALSE(table->isRowSelected(8));
    EXPECT_TRUE(table->isRowSelected(5));
    EXPECT_EQ(source->announcements, 1);
}

TEST_F(GNTableViewTest, TheSelectionHighlightGoesWithTheContextFlag)
{
    load(3);
    table->selectRow(1);
    GNColor* highlight = GNAppearance::getCurrentAppearance()->getSelectionColor(GNControlTypeDataField, true);
    struct Case {
        bool suppressed;
        size_t highlights;
    };
    // The highlight is filled cell by cell, so three columns give three fills, and none when the
    // context suppresses the selection.
    for (Case c : { Case { false, 3 }, Case { true, 0 } }) {
        SCOPED_TRACE(c.suppressed);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        // The flag must be set before drawing, since the table consults the context while it
        // draws.
        context->setSuppressesSelection(c.suppressed);
        context->lockFocus();
        table->drawRect(rectOf(0, 0, 210, 57));
        context->unlockFocus();
        size_t count = 0;
        // Counts only fills in the highlight colour that start at 19, the top of the selected row
        // 1.
        for (const auto& fill : context->drawingsOf("fillRect"))
            if (fill.color == GNColorToARGB(highlight) && fill.values[1] + fill.origin.y == 19)
                ++count;
        EXPECT_EQ(count, c.highlights);
        bool clipped = std::find_if(context->calls.begin(), context->calls.end(), [](const std::string& call) {
            return call.rfind("clip(", 0) == 0;
        }) != context->calls.end();
        // Cells clip to themselves either way; the visible rectangle clips
        // first, only on screen.
        EXPECT_TRUE(clipped);
        EXPECT_EQ(context->calls.size() > 0, true);
    }
}

TEST_F(GNTableViewTest, ColumnsComeAndGoAndAreFoundByIdentity)
{
    load(2);
    GNTableColumn* b = table->getColumnAtIndex(1);
    // A hidden column loses its index but still belongs to the table: the full list keeps three
    // entries, with the hidden one last.
    table->hideColumn(b);
    EXPECT_EQ(table->getNumberOfColumns(), 2);
    EXPECT_EQ(table->getIndexOfColumn(b), -1);
    EXPECT_EQ(table->getAllColumns()->getCount(), 3);
    EXPECT_EQ(table->getAllColumns()->getObjectAtIndex(2), b);
    table->showColumnAtIndex(b, 0);
    EXPECT_EQ(table->getIndexOfColumn(b), 0);
    // Showing B at 0 gave the order B, A, C; moving it from 0 to 2 gives A, C, B.
    table->moveColumn(0, 2);
    EXPECT_EQ(table->getIndexOfColumn(b), 2);
    // Values are looked up by the column now at that index, so index 2 gives B's value after the
    // move.
    EXPECT_EQ(describe(table->getCachedObjectValue(1, 2)), "r1cB");
    // Unlike hiding, removing cuts the column's link back to its table.
    table->removeTableColumn(b);
    EXPECT_EQ(b->getTableView(), nullptr);
    EXPECT_EQ(table->getNumberOfColumns(), 2);
}
