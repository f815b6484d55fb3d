/*
 * Feeds a table in a shown window with predictable texts and records the traffic both ways, so a
 * test can check what the table asked for, drew or handed back. One source serves as both data
 * source and delegate, and one target receives single and double clicks. A test sets the row count
 * through load, which also forgets the asks made so far, then drives the table with the click and
 * key helpers. These run the queued messages before returning, so the records can be read straight
 * afterwards.
 */
#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// "(x, y, width, height)", for comparing rectangles in tables.
inline std::string text(GNRect r)
{
    char buffer[96];
    // %g keeps six significant digits and drops trailing zeros: 10 prints as "10", 1234567 as
    // "1.23457e+06". A float takes at most 12 characters this way, so the text needs at most 57
    // bytes with its end.
    std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", static_cast<double>(r.origin.x),
        static_cast<double>(r.origin.y), static_cast<double>(r.size.width), static_cast<double>(r.size.height));
    return buffer;
}

// A value as the tests compare it: a string's text, "#<n>" for a number.
inline std::string describe(GNObject* value)
{
    // Checked first because a failed cast is null too; otherwise a null value would come out as
    // "?" like an object of another kind.
    if (!value)
        return "(null)";
    // The "#" keeps the number 7 ("#7") apart from the string "7".
    if (auto* number = dynamic_cast<GNNumber*>(value))
        return "#" + std::to_string(number->getIntValue());
    if (auto* string = dynamic_cast<GNString*>(value))
        return string->getUTF8String();
    return "?";
}

// A data source of "r<row>c<column title>" texts that counts what the table
// asks of it and writes down what it is given. Cells listed in `nullCells`
// answer null.
class CountingSource : public GNObject, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(CountingSource)
public:
    int32_t getNumberOfRows(GNTableView*) override { return rows; }
    GNObject* getObjectValue(GNTableView*, int32_t row, GNTableColumn* column) override
    {
        std::string title = column->getTitle()->getUTF8String();
        // Counted before the answer is chosen, so asks answered with null count as well. A new key
        // starts at 0.
        ++asked[{ row, title }];
        if (nullCells.count({ row, title }))
            return nullptr;
        // A text in `values` replaces the made-up one. setObjectValue does not write there, so an
        // edited cell keeps its old text unless the test stores the new one.
        auto stored = values.find({ row, title });
        if (stored != values.end())
            return GNString::createWithCString(stored->second.c_str());
        // Row 3 of column "B" gives "r3cB".
        return GNString::createWithCString(("r" + std::to_string(row) + "c" + title).c_str());
    }
    void setObjectValue(GNTableView*, GNObject* value, int32_t row, GNTableColumn*) override
    {
        // The description fixes the value as it was when handed over; the reference beside it
        // keeps the object alive for later checks.
        given.push_back({ row, describe(value) });
        givenObjects.push_back(GNRef<GNObject>(value));
    }
    void tableViewColumnsDidChange(GNTableView*) override { ++columnChanges; }
    void tableViewSelectionDidChange(GNTableView*) override { ++announcements; }
    GNColor* tableViewGetBackgroundColor(GNTableView*, int32_t row, GNTableColumn*) override
    {
        // Odd rows get the colour and even rows null; with `rowColor` unset, every row gets null.
        return row % 2 == 1 ? rowColor.get() : nullptr;
    }
    void tableViewWillDisplayCell(GNTableView*, int32_t row, GNTableColumn*, GNControl*) override
    {
        displayedRows.insert(row);
    }

    int32_t asks() const
    {
        // Repeated asks for one cell add up here, while askedRows names a row once however often
        // it was asked.
        int32_t total = 0;
        for (const auto& entry : asked)
            total += entry.second;
        return total;
    }
    std::set<int32_t> askedRows() const
    {
        std::set<int32_t> result;
        for (const auto& entry : asked)
            result.insert(entry.first.first);
        return result;
    }

    int32_t rows = 0;
    // Keyed by row and column title, so columns sharing a title would share a count.
    std::map<std::pair<int32_t, std::string>, int32_t> asked;
    std::set<std::pair<int32_t, std::string>> nullCells;
    std::map<std::pair<int32_t, std::string>, std::string> values;
    std::vector<std::pair<int32_t, std::string>> given;
    std::vector<GNRef<GNObject>> givenObjects;
    std::set<int32_t> displayedRows;  // the rows whose cells were drawn
    int32_t columnChanges = 0;
    int32_t announcements = 0;
    GNRef<GNColor> rowColor;
};

GN_DEFINE_CLASS(CountingSource, GNObject) { }

// Counts the table's click and double-click actions.
class ClickTarget : public GNResponder {
    GN_DECLARE_CLASS(ClickTarget)
public:
    void rowClicked(GNAction*) { ++clicks; }
    void rowDoubleClicked(GNAction*) { ++doubleClicks; }
    int32_t clicks = 0;
    int32_t doubleClicks = 0;
};

GN_DEFINE_CLASS(ClickTarget, GNResponder)
{
    // These names must match the action names SetUp gives the table.
    declaration.method("rowClicked", &ClickTarget::rowClicked)
        .method("rowDoubleClicked", &ClickTarget::rowDoubleClicked);
}

// A shown window of 400 x 300 holding a scroll view (vertical scroller, a
// header view) whose document is a table of three columns "A", "B" and "C"
// (100, 50 and 60 wide, no spacing between them) fed by a counting source.
// Rows are 18 high with 1 between them: row r spans 19 r to 19 r + 18.
class TableTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(400, 300);
        // Kept by the fixture: every event's pass drains the pool.
        source = CountingSource::allocAndInit().detach();
        target = ClickTarget::allocAndInit().detach();
        scrollView = GNScrollView::create();
        scrollView->setFrame(10, 10, 300, 250);
        scrollView->setHasVerticalScroller(true);
        window->getRootView()->addSubview(scrollView);
        table = GNTableView::create();
        // Keeps the widths as given, so A covers x 0 to 100, B 100 to 150 and C 150 to 210.
        table->setAutoresizesAllColumnsToFit(false);
        scrollView->setDocumentView(table);
        table->setShowsHeaderView(true);
        // pointAtRow's 19 per row counts on this spacing.
        table->setIntercellSpacing(GNSize { 0, 1 });
        // Only the first entry spells out the pair; it fixes the element type for the other
        // braces.
        for (auto [title, width] : { std::pair { "A", 100.0f }, { "B", 50.0f }, { "C", 60.0f } })
            table->addColumnWithIdentifier(str(title), width);
        // Attached after the columns are in place, and with `rows` still 0 until a test calls
        // load.
        table->setDataSource(source);
        table->setDelegate(source);
        table->setActionName(str("rowClicked"));
        table->setResponder(target);
        table->setDoubleClickActionName(str("rowDoubleClicked"));
        table->setDoubleClickResponder(target);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The window goes first, so the source and target still exist while it closes. The base
        // tear-down comes last, as it releases the application.
        window->orderOut();
        window->release();
        source->release();
        target->release();
        WindowTest::TearDown();
    }

    void load(int32_t rows)
    {
        source->rows = rows;
        table->reloadData();
        // Drops the asks made by the reload itself; the other records, such as `given` and
        // `displayedRows`, stay.
        source->asked.clear();
    }

    // The middle of a row, at x in the table.
    void pointAtRow(int32_t row, float x = 20) { pointAt(table, x, 19.0f * static_cast<float>(row) + 9); }

    void click(int32_t row, uint32_t modifiers = 0, bool doubleClick = false)
    {
        // Row 3 is hit at y = 19 * 3 + 9 = 66, within its span of 57 to 75, and x = 20 lies in
        // column A. Nothing scrolls here, so the row must already be in view.
        pointAtRow(row);
        display->setModifierState(modifiers);
        display->pressButton(1, doubleClick);
        display->releaseButton(1);
        // Reset so that the next click or key does not inherit the modifiers.
        display->setModifierState(0);
        dispatchPending();
    }

    // Hides the base fixture's key to add modifiers; the inherited type still calls the base one.
    void key(uint64_t code, char32_t character = 0, uint32_t modifiers = 0)
    {
        display->setModifierState(modifiers);
        display->pressKey(code, character);
        display->releaseKey(code);
        display->setModifierState(0);
        dispatchPending();
    }

    std::vector<int32_t> selectedRows()
    {
        std::vector<int32_t> rows;
        GNStorage* storage = table->getSelectedRows();
        // The storage holds the row numbers themselves, so each is read through a pointer to
        // int32_t and copied. The order is the table's; nothing is sorted here.
        for (int32_t i = 0; i < storage->getCount(); ++i)
            rows.push_back(*static_cast<int32_t*>(storage->getElementAtIndex(i)));
        return rows;
    }

    GNWindow* window = nullptr;
    // The fixture holds no count on the scroll view or the table: they live through the window's
    // view tree and must not be used once it is gone.
    GNScrollView* scrollView = nullptr;
    GNTableView* table = nullptr;
    CountingSource* source = nullptr;
    ClickTarget* target = nullptr;
};
