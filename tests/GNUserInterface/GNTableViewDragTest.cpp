// Rows dragged to a new place, dropped, copied as text; the column geometry
// kept in the preferences; the interface editor's column count.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNWindowsDataObject.h"
#include "tests/GNUserInterface/TableFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records the moves a row-reordering drop asks for and agrees to them.
class MovingSource : public CountingSource {
    GN_DECLARE_CLASS(MovingSource)
public:
    // Copies the row numbers out of the storage, in the order given, so the record does not depend
    // on the storage afterwards. Returning true tells the table the move was done, although no
    // data changes; the source still has five rows for the next case.
    bool moveRowsToIndex(GNTableView*, GNStorage* rows, int32_t index) override
    {
        std::vector<int32_t> moved;
        for (int32_t i = 0; i < rows->getCount(); ++i)
            moved.push_back(*static_cast<int32_t*>(rows->getElementAtIndex(i)));
        moves.push_back({ moved, index });
        return true;
    }
    // One entry per request: the rows to move and the index they should get.
    std::vector<std::pair<std::vector<int32_t>, int32_t>> moves;
};

GN_DEFINE_CLASS(MovingSource, CountingSource) { }

using Move = std::pair<std::vector<int32_t>, int32_t>;

class GNTableViewDragTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        // detach() hands the reference over to the fixture, which gives it back with release() in
        // TearDown.
        mover = MovingSource::allocAndInit().detach();
        table->setDataSource(mover);
        table->setMultipleSelectionAllowed(true);
        table->setRowReorderingAllowed(true);
        // The table learns of a changed row count only through reloadData, so the two always go
        // together in these tests.
        mover->rows = 5;
        table->reloadData();
    }
    void TearDown() override
    {
        // A drag that hovered lets go of the window it was over.
        table->draggingExited(nullptr);
        // Drops the rows record a test may have left on the drag pasteboard, which is shared and
        // would otherwise still be there for the next test.
        GNPasteboard::getDragPasteboard()->clearContents();
        mover->release();
        TableTest::TearDown();
    }

    // A y inside the table whose nearest row boundary is the given one.
    static float yOfBoundary(int32_t boundary) { return std::max(1.0f, 19.0f * static_cast<float>(boundary) - 4); }

    // Presses on the row, moves sideways (which starts the drag), moves to
    // the boundary and lets go: the headless drag runs through the queue.
    void dragRow(int32_t row, int32_t boundary)
    {
        pointAtRow(row);
        display->pressButton(1);
        // Stays on the pressed row and only changes x, since it is the sideways movement that
        // starts a row drag.
        pointAtRow(row, 60);
        // Rows are 19 high and the point lies 4 above the wanted boundary: boundary 4 gives y =
        // 72, in the lower half of row 3. Boundary 0 would give -4 and is raised to 1, so that the
        // point stays inside the table.
        pointAt(table, 60, yOfBoundary(boundary));
        display->releaseButton(1);
        // The drag and the drop are handled from the queue, so no move can be checked before it
        // has been emptied.
        dispatchPending();
    }

    GNDraggingInfo* infoAtBoundary(int32_t boundary)
    {
        GNDraggingInfo* info = GNDraggingInfo::create();
        // Dragging information carries its location in window coordinates; converting to a null
        // view yields those from a point in the table.
        GNPoint location = table->convertPointToView(GNPoint { 60, yOfBoundary(boundary) }, nullptr);
        info->setDraggingState(GNDragOperationGeneric, location.x, location.y, GNPasteboard::getDragPasteboard(),
            window);
        return info;
    }

    MovingSource* mover = nullptr;
};

// Runs the whole path from mouse press to drop and checks what the data source was asked to do,
// which rows are selected afterwards and that the drop highlight is gone.
TEST_F(GNTableViewDragTest, ADraggedRowIsMovedToTheBoundaryItIsDroppedOn)
{
    struct Case {
        const char* what;
        std::vector<int32_t> selected;  // in selection order; empty: the pressed row alone
        int32_t pressed;
        int32_t boundary;
        std::vector<Move> moves;
    };
    // The requested index counts the rows with the moved one already taken out. Row 1 dropped on
    // boundary 4 becomes 4 - 1 = 3, and on boundary 5 it becomes 4; row 3 dropped on 0 stays 0.
    // The two boundaries of the row itself, 2 and 3 for row 2, ask for no move.
    const Case kCases[] = {
        { "onto the boundary above itself", {}, 2, 2, {} },
        { "onto the boundary below itself", {}, 2, 3, {} },
        { "row 1 below row 3: index 3 once it is taken out", {}, 1, 4, { { { 1 }, 3 } } },
        { "row 3 to the top", {}, 3, 0, { { { 3 }, 0 } } },
        { "row 1 to the end of five rows: target 4", {}, 1, 5, { { { 1 }, 4 } } },
        { "rows in selection order, the first decides", { 3, 1 }, 3, 0, { { { 3, 1 }, 0 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        mover->moves.clear();
        table->deselectAll();
        // With no rows listed the table enters the drag without a selection, and the press itself
        // has to pick the row.
        for (int32_t row : c.selected)
            table->selectRowByExtendingSelection(row, true);
        dragRow(c.pressed, c.boundary);
        EXPECT_EQ(mover->moves, c.moves);
        // After a move the selection is expected at the target index alone, also when two rows
        // were moved.
        if (!c.moves.empty())
            EXPECT_EQ(selectedRows(), (std::vector<int32_t> { c.moves[0].second }));
        EXPECT_FALSE(table->isDropHighlighted());
    }
}

TEST_F(GNTableViewDragTest, TheDropPositionIsTheNearestRowBoundary)
{
    // With rows 19 high, the position is y / 19 rounded to the nearest whole number: 9 gives 0.47
    // and so 0, 10 gives 0.53 and so 1, 85 gives 4.47 and so 4. The result is kept within 0 and
    // the row count, 5.
    const std::pair<float, int32_t> kCases[] = {
        { -30, 0 },   // above the table
        { 0, 0 },     // the top edge
        { 9, 0 },     // upper half of row 0
        { 10, 1 },    // lower half of row 0
        { 85, 4 },    // upper half of row 4
        { 90, 5 },    // lower half of the last row: below it
        { 400, 5 },   // far below: clamped to the number of rows
    };
    for (auto [y, boundary] : kCases) {
        SCOPED_TRACE(y);
        EXPECT_EQ(table->getDropRowAtPoint(GNPoint { 10, y }), boundary);
    }
}

// Mended: the rows record named its table by a 32-bit address, read back as
// a pointer; it now holds a handle that the drag pasteboard keeps, and only
// this program's own drag is read for it.
TEST_F(GNTableViewDragTest, TheRowsRecordNamesItsTableByAHandleOfThisProgramsOwnDrag)
{
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    table->selectRow(1);
    pasteboard->clearContents();
    table->writeRowsToPasteboard(pasteboard);
    auto* record = dynamic_cast<GNDictionary*>(pasteboard->getOwnLocalValueForType(GNTableView::getRowsPasteboardType()));
    ASSERT_NE(record, nullptr);
    // Despite its key the number is a handle: it must differ from the table's address and lead
    // back to the table through the handle table.
    auto* sender = dynamic_cast<GNNumber*>(record->getObjectForKey(str("senderAddress")));
    ASSERT_NE(sender, nullptr);
    EXPECT_NE(static_cast<uint64_t>(sender->getLongLongValue()), reinterpret_cast<uintptr_t>(table));
    EXPECT_EQ(GNHandleTable::getObjectForHandle(static_cast<uint64_t>(sender->getLongLongValue())), table);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        int32_t answer;
    };
    // The lambdas capture record by reference. The loop below assigns it anew before calling
    // prepare(), so each one works on the record just written.
    const Case kCases[] = {
        { "our own record", [] {}, GNDragOperationMove },
        { "a record naming the table by its address",
            [&] {
                // Only the sender is exchanged, the row numbers stay as they were. A refusal can
                // therefore come only from the address not being a valid handle.
                pasteboard->setLocalValueForType(GNDictionary::createWithObjectsAndKeys(
                                                     GNNumber::createWithLongLong(reinterpret_cast<intptr_t>(table)),
                                                     str("senderAddress"), record->getObjectForKey(str("selectedRowNumbers")),
                                                     str("selectedRowNumbers")),
                    GNTableView::getRowsPasteboardType());
            },
            0 },
        { "another program's drag over the table while our record stays",
            [&] { pasteboard->setIncomingDataObject(GNWindowsDataObject::create()); }, 0 },
        { "contents cleared since: the handle names nothing",
            [&] {
                // Clearing the pasteboard gives up its hold on the record and ends the handle. The
                // extra reference keeps the dictionary alive so that the very same record can be
                // put back, now with a handle that leads nowhere.
                GNRef<GNDictionary> kept(record);
                pasteboard->clearContents();
                pasteboard->setLocalValueForType(kept, GNTableView::getRowsPasteboardType());
                pasteboard->publish();
            },
            0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        pasteboard->clearContents();
        table->writeRowsToPasteboard(pasteboard);
        record = dynamic_cast<GNDictionary*>(pasteboard->getOwnLocalValueForType(GNTableView::getRowsPasteboardType()));
        c.prepare();
        mover->moves.clear();
        // Row 1 is selected and boundary 4 is not one of its own, so an accepted drop really has
        // to ask for a move.
        GNDraggingInfo* info = infoAtBoundary(4);
        // The steps run in the order of a real drag, and also after a refusal, when performing
        // must fail as well. Moves are counted after the conclusion, so it does not matter here
        // which step asks for them.
        EXPECT_EQ(table->draggingEntered(info), c.answer);
        EXPECT_EQ(table->performDragOperation(info), c.answer != 0);
        table->concludeDragOperation(info);
        EXPECT_EQ(mover->moves.size(), c.answer != 0 ? 1u : 0u);
    }
    pasteboard->clearContents();
}

TEST_F(GNTableViewDragTest, DropsThatCannotBeTakenAreRefusedWithALogLine)
{
    LogCapture log;
    // No selected row in sight: nothing to draw, no drag.
    mover->rows = 40;
    table->reloadData();
    // Row 35 is far below the part shown after scrolling to row 0, so the selection has no visible
    // rectangle to draw.
    table->selectRow(35);
    table->scrollRowToVisible(0);
    // The result is true although no drag takes place; the log line is what tells the two apart.
    EXPECT_TRUE(table->startDragOfRows(nullptr, GNPoint { 5, 0 }));
    EXPECT_TRUE(log.contains("GNTableView: Ups, no visible rect to drag ?!?!"));

    // A reordering table without a data source has nobody to move the rows.
    mover->rows = 5;
    table->reloadData();
    table->deselectAll();
    // The source goes only after the table has been reloaded with five rows. Clearing the log then
    // makes sure that the single expected line comes from the drop.
    table->setDataSource(nullptr);
    log.clear();
    dragRow(1, 4);
    EXPECT_TRUE(mover->moves.empty());
    EXPECT_EQ(log.count("a row-reordering drop needs a data source"), 1);
}

TEST_F(GNTableViewDragTest, SelectedRowsAreCopiedInRowOrderAsTabSeparatedText)
{
    GNPasteboard* general = GNPasteboard::getGeneralPasteboard();
    struct Case {
        const char* what;
        bool exportEnabled;
        std::vector<int32_t> selected;
        const char* copied;  // null: the pasteboard keeps what it had
    };
    const Case kCases[] = {
        { "rows 2 and 0 selected in that order", true, { 2, 0 }, "r0cA\tr0cB\tr0cC\nr2cA\tr2cB\tr2cC" },
        { "one row", true, { 4 }, "r4cA\tr4cB\tr4cC" },
        { "nothing selected", true, {}, nullptr },
        { "export not enabled", false, { 1 }, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        general->clearContents();
        // The marker text shows whether a copy took place: a refused copy must leave it untouched,
        // which an empty pasteboard could not prove.
        general->setObject(str("before"), str("GNStringPboardType"), 0);
        table->setAssciiExportEnabled(c.exportEnabled);
        table->deselectAll();
        for (int32_t row : c.selected)
            table->selectRowByExtendingSelection(row, true);
        // Copying is valid only with export enabled and at least one row selected. The action is
        // performed even where validation says no, since it has to leave the pasteboard alone on
        // its own.
        EXPECT_EQ(table->validateAction(str("GNCopy")), c.exportEnabled && !c.selected.empty());
        table->performAction(GNAction::createWithName(str("GNCopy")));
        // Cells are joined by tabs and rows by line breaks, with nothing after the last row.
        // Selecting 2 and then 0 still puts row 0 first.
        EXPECT_EQ(describe(general->getObject(str("GNStringPboardType"))), c.copied ? c.copied : "before");
    }
}

TEST_F(GNTableViewDragTest, TheColumnGeometryComesBackByIdentifier)
{
    // Without identifiers no column has a geometry name.
    EXPECT_EQ(table->getColumnWithIdentifier(str("A")), nullptr);
    // Turns 0, 1, 2 into "a", "b", "c", matching the column titles A, B and C in their initial
    // places.
    auto identifier = [](int32_t index) { return str(std::string(1, static_cast<char>('a' + index)).c_str()); };
    for (int32_t i = 0; i < 3; ++i)
        table->getColumnAtIndex(i)->setIdentifier(identifier(i));
    // Writes the titles of the visible columns in order, a bar, then those of the hidden ones:
    // "CA|B" means C, A visible and B hidden.
    auto order = [this] {
        std::string visible;
        for (int32_t i = 0; i < table->getNumberOfColumns(); ++i)
            visible += table->getColumnAtIndex(i)->getTitle()->getUTF8String();
        std::string hidden;
        for (int32_t i = 0; i < table->getHiddenColumns()->getCount(); ++i)
            hidden += static_cast<GNTableColumn*>(table->getHiddenColumns()->getObjectAtIndex(i))->getTitle()->getUTF8String();
        return visible + "|" + hidden;
    };
    // Saved: C moved first, B hidden, A 140 wide.
    table->moveColumn(2, 0);
    table->hideColumn(table->getColumnWithIdentifier(str("b")));
    table->getColumnWithIdentifier(str("a"))->setWidth(140);
    // The reference keeps the saved geometry alive while the table is changed and used again in
    // the first case.
    GNRef<GNObject> saved(table->getGeometry());
    ASSERT_EQ(order(), "CA|B");

    auto entry = [](const char* identifier, float width) {
        return GNDictionary::createWithObjectsAndKeys(str(identifier), str("identifier"),
            GNNumber::createWithFloat(width), str("width"));
    };
    struct Case {
        const char* what;
        GNObject* geometry;
        const char* order;
        float widthOfA;
    };
    // The second case names c first, so a and b, which it does not mention, follow in their order
    // and a keeps its 100. In the third, a is hidden and still takes the width of its entry, 90.
    const Case kCases[] = {
        { "the saved geometry", saved, "CA|B", 140 },
        { "an unknown identifier is left out; unnamed columns follow in order",
            GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(entry("zz", 10), entry("c", 77)),
                str("columns")),
            "CAB|", 100 },
        { "a hidden list alone", GNDictionary::createWithObjectsAndKeys(GNList::createWithObjects(entry("a", 90)),
                                     str("hiddenColumns")),
            "BC|A", 90 },
        { "not a dictionary: nothing changes", str("columns"), "ABC|", 100 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Start from A, B, C visible, A 100 wide.
        if (table->getHiddenColumns()->getCount() > 0)
            table->showColumnAtIndex(static_cast<GNTableColumn*>(table->getHiddenColumns()->getObjectAtIndex(0)), 0);
        // Placing the columns from left to right settles one position at a time: from C, A, B,
        // moving a to 0 gives A, C, B, and moving b to 1 gives A, B, C. Hidden columns must be
        // shown first, and no case leaves more than one.
        for (int32_t i = 0; i < 3; ++i)
            table->moveColumn(table->getIndexOfColumn(table->getColumnWithIdentifier(identifier(i))), i);
        table->getColumnWithIdentifier(str("a"))->setWidth(100);
        ASSERT_EQ(order(), "ABC|");
        // Read after the reset, because moving and showing columns may notify the data source too.
        // Afterwards a dictionary must cause at least one notification and any other object none.
        int32_t changes = mover->columnChanges;
        table->setGeometry(c.geometry);
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(table->getColumnWithIdentifier(str("a"))->getWidth(), c.widthOfA);
        EXPECT_EQ(mover->columnChanges > changes, c.geometry->isMemberOfClassWithName("GNDictionary"));
    }
}

TEST_F(GNTableViewDragTest, TheEditorSetsTheNumberOfColumns)
{
    // Each case continues from the columns the one before it left: three stay three, grow to five
    // and shrink to one.
    const std::pair<int32_t, const char*> kCases[] = {
        { 0, "A B C" },                     // below 1: nothing changes
        { 5, "A B C Column Column" },       // new columns at the end
        { 1, "A" },                         // the last ones go
    };
    GNInvocationArguments slots;
    ASSERT_TRUE(slots.setSignature("vi", nullptr));
    for (auto [count, titles] : kCases) {
        SCOPED_TRACE(count);
        // The argument object is reused, so the new count has to overwrite slot 1 before each
        // call.
        slots.setValueBytes(1, &count);
        // The method is reached by its name, and handled confirms that the table knows it, even
        // when the count changes nothing.
        EXPECT_TRUE(table->performSelectorWithArguments("_editNumberOfColumns", &slots).handled);
        std::string shown;
        for (int32_t i = 0; i < table->getNumberOfColumns(); ++i)
            shown += (i ? " " : "") + table->getColumnAtIndex(i)->getTitle()->getUTF8String();
        EXPECT_EQ(shown, titles);
        if (count == 5)
            EXPECT_EQ(table->getColumnAtIndex(4)->getWidth(), 50);
    }
}

} // namespace
