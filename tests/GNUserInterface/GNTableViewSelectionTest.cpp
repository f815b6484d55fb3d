/*
 * Feeds synthetic pointer and key input to the fixture's table and checks which rows end up
 * selected, how often the action and the selection announcement go out, and when a cell editor
 * opens or closes. The fixture's target counts clicks and double clicks, and its source counts
 * announcements and records the edited values handed back. The tests bring the table into a
 * starting state, clear those counters where they matter, send the input, and then read the
 * selection and counters. Keys reach the table only while it is first responder, so the arrow-key
 * tests make it so first.
 */
#include "GNFoundation/GNNumberFormatter.h"
#include "GNUserInterface/GNTableDataField.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/GNUserInterface/TableFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Refuses every cell to in-place editing.
class RefusingDelegate : public GNObject, public GNTableViewDelegate {
    GN_DECLARE_CLASS(RefusingDelegate)
public:
    bool tableViewShouldEditCellInPlace(GNTableView*, int32_t, GNTableColumn*) override { return false; }
};

GN_DEFINE_CLASS(RefusingDelegate, GNObject) { }

namespace {

using Rows = std::vector<int32_t>;

// Starts from twenty rows, so 19 is the last row; the arrow-key and select-all expectations depend
// on that number.
class GNTableViewSelectionTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        load(20);
    }

    // Clears the counters but leaves the selection alone, so it can run after a test has prepared
    // its rows and before the input under test.
    void reset()
    {
        target->clicks = 0;
        target->doubleClicks = 0;
        source->announcements = 0;
    }

    // A press on one row, moves through the others, the release on the last.
    void drag(std::vector<int32_t> rows)
    {
        // The list must hold at least one row, because its front is read unconditionally; a single
        // row makes a plain click.
        pointAtRow(rows.front());
        display->pressButton(1);
        for (size_t i = 1; i < rows.size(); ++i)
            pointAtRow(rows[i]);
        display->releaseButton(1);
        dispatchPending();
    }

    // Sends one typed-key event per byte, which gives the right characters only for ASCII text.
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(PlatformKeyTyped, static_cast<char32_t>(*c));
    }
};

} // namespace

TEST_F(GNTableViewSelectionTest, ClicksSelectAnnounceAndSendTheirActionOnce)
{
    struct Case {
        const char* what;
        bool multiple;
        Rows before;           // selected by Shift-clicks first
        int32_t row;
        uint32_t modifiers;
        Rows after;
        int32_t clicks;
        int32_t announcements;
    };
    const uint32_t shift = PlatformModifierShift;
    // With single selection a click on the selected row still sends the action but announces
    // nothing. With multiple selection a click on the only selected row does neither, and Shift
    // cannot remove it, so the selection never becomes empty this way.
    const Case kCases[] = {
        { "single: a new row", false, { 2 }, 4, 0, { 4 }, 1, 1 },
        { "single: the selected row again", false, { 2 }, 2, 0, { 2 }, 1, 0 },
        { "multiple: the only selected row", true, { 2 }, 2, 0, { 2 }, 0, 0 },
        // Mended: releasing on one of several selected rows sends the
        // action once, not once in the loop and once after it.
        { "multiple: one of three selected rows", true, { 2, 5, 7 }, 5, 0, { 2, 5, 7 }, 1, 0 },
        { "multiple: a new row without Shift", true, { 2, 5 }, 9, 0, { 9 }, 1, 1 },
        { "multiple: Shift adds a row", true, { 2, 5 }, 9, shift, { 2, 5, 9 }, 1, 1 },
        { "multiple: Shift removes one of several", true, { 2, 5, 7 }, 5, shift, { 2, 7 }, 1, 1 },
        { "multiple: Shift on the only selected row", true, { 2 }, 2, shift, { 2 }, 0, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        table->setMultipleSelectionAllowed(c.multiple);
        table->deselectAll();
        for (int32_t row : c.before)
            table->selectRowByExtendingSelection(row, true);
        // Selecting the starting rows may itself announce, so the counters are cleared only now.
        reset();
        click(c.row, c.modifiers);
        // The comparison is sensitive to order: a row added with Shift is expected after those
        // selected before it.
        EXPECT_EQ(selectedRows(), c.after);
        EXPECT_EQ(target->clicks, c.clicks);
        EXPECT_EQ(source->announcements, c.announcements);
    }
}

TEST_F(GNTableViewSelectionTest, ADraggedRangeFollowsThePointerAndKeepsItsAnchor)
{
    table->setMultipleSelectionAllowed(true);
    reset();
    // The press anchors the range at 5. Moving to 8 selects 5 to 8, coming back to 5 shrinks it to
    // one row, 3 turns it into 3 to 5, and the last move to 4 leaves 4 and 5.
    drag({ 5, 6, 7, 8, 7, 6, 5, 4, 3, 4 });
    Rows rows = selectedRows();
    // Sorted because the selection is reported in the order the rows were picked, which a drag
    // that reverses direction makes irregular.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows { 4, 5 }));
    EXPECT_EQ(target->clicks, 1);
    // The press and every change of the range's end are each announced
    // once: 5, then 6, 7, 8, 7, 6, 5, 4, 3, 4.
    EXPECT_EQ(source->announcements, 10);
    // Rows selected before the press outside the range stay.
    table->deselectAll();
    table->selectRowByExtendingSelection(12, true);
    // The press on 5 comes without Shift, so row 12 is dropped and only the dragged range remains.
    drag({ 5, 6, 7 });
    rows = selectedRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows { 5, 6, 7 })) << "a press without Shift starts afresh";
}

TEST_F(GNTableViewSelectionTest, ArrowKeysStepThroughTheRowsAndAlwaysSendTheAction)
{
    struct Case {
        const char* what;
        int32_t selected;
        uint64_t key;
        int32_t expected;
    };
    // A selected row of -1 stands for no selection; Down then enters at the first row and Up at
    // the last. At either end the selection stays put instead of wrapping round.
    const Case kCases[] = {
        { "Down without a selection", -1, PlatformKeyDown, 0 },
        { "Up without a selection", -1, PlatformKeyUp, 19 },
        { "Down in the middle", 7, PlatformKeyDown, 8 },
        { "Up in the middle", 7, PlatformKeyUp, 6 },
        { "Down on the last row", 19, PlatformKeyDown, 19 },
        { "Up on the first row", 0, PlatformKeyUp, 0 },
    };
    window->getRootView()->makeFirstResponder(table);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        table->selectRow(c.selected);
        reset();
        key(c.key);
        EXPECT_EQ(table->getSelectedRow(), c.expected);
        // The action goes out even on the first or last row, where the key changes nothing.
        EXPECT_EQ(target->clicks, 1);
    }
}

TEST_F(GNTableViewSelectionTest, ShiftDownExtendsAMultipleSelection)
{
    table->setMultipleSelectionAllowed(true);
    window->getRootView()->makeFirstResponder(table);
    click(3);
    // Shift stays down across both Down presses, so the selection grows from 3 to 4 and then to 5.
    display->pressKey(PlatformKeyShift);
    for (int i = 0; i < 2; ++i) {
        display->pressKey(PlatformKeyDown);
        display->releaseKey(PlatformKeyDown);
    }
    display->releaseKey(PlatformKeyShift);
    dispatchPending();
    EXPECT_EQ(selectedRows(), (Rows { 3, 4, 5 }));
    // Without Shift the step starts from row 5, the last one added, and the new row replaces the
    // whole selection.
    key(PlatformKeyDown);
    EXPECT_EQ(selectedRows(), (Rows { 6 }));
}

TEST_F(GNTableViewSelectionTest, SelectingAllAnnouncesOnce)
{
    struct Case {
        bool multiple;
        Rows expected;
    };
    // With multiple selection the expected list stays empty and unused, since the rows are checked
    // one by one below. With single selection only the last row, 19, remains selected.
    for (const Case& c : { Case { true, {} }, Case { false, { 19 } } }) {
        SCOPED_TRACE(c.multiple);
        table->setMultipleSelectionAllowed(c.multiple);
        // Selecting row 3 beforehand shows that the rows already selected keep their place at the
        // front when the others are added.
        table->selectRow(3);
        reset();
        table->performAction(GNAction::createWithName(str("GNSelectAll")));
        EXPECT_EQ(source->announcements, 1);
        EXPECT_EQ(target->clicks, 1);
        if (c.multiple) {
            Rows rows = selectedRows();
            ASSERT_EQ(rows.size(), 20u);
            EXPECT_EQ(rows.front(), 3) << "the rows keep the order they were selected in";
            for (int32_t row = 0; row < 20; ++row)
                EXPECT_TRUE(table->isRowSelected(row));
        } else {
            EXPECT_EQ(selectedRows(), c.expected);
        }
    }
}

TEST_F(GNTableViewSelectionTest, ADoubleClickSendsTheDoubleClickActionOrEdits)
{
    click(4);
    reset();
    // The column is not editable yet, so the double click sends its action and opens no editor.
    click(4, 0, true);
    EXPECT_EQ(target->doubleClicks, 1);
    EXPECT_EQ(table->getFieldEditor(), nullptr);

    table->getColumnAtIndex(1)->setEditable(true);
    // Row 4 starts at 19 * 4 = 76, and 9 more lands in the middle of its 18 units; 120 lies in
    // column 1, which runs from 100 to 150.
    pointAt(table, 120, 19 * 4 + 9);
    display->pressButton(1, true);
    display->releaseButton(1);
    dispatchPending();
    GNTextField* editor = table->getFieldEditor();
    ASSERT_NE(editor, nullptr);
    // The cell (100, 76, 50, 18) less 2 on every side, moved by (1, 1).
    EXPECT_EQ(text(editor->getFrame()), "(103, 79, 46, 14)");
    EXPECT_EQ(editor->getSuperview(), table);
    EXPECT_EQ(table->getEditingRow(), 4);
    EXPECT_EQ(table->getEditingColumn(), 1);
}

TEST_F(GNTableViewSelectionTest, EditingHandsTheTypedOrTheOldValueToTheDataSource)
{
    struct Case {
        const char* what;
        const char* typed;
        uint64_t endKey;
        char32_t endCharacter;
        bool formatter;
        std::string given;
    };
    // Escape also hands over a value, namely the cell's old one, so the source hears exactly once
    // however the editing ends.
    const Case kCases[] = {
        { "Return commits the text", "Tempo", PlatformKeyReturn, 13, false, "Tempo" },
        { "Escape hands the old value back", "Tempo", PlatformKeyEscape, 27, false, "r6cB" },
        { "a formatter converts the text", "42", PlatformKeyReturn, 13, true, "#42" },
    };
    GNTableColumn* column = table->getColumnAtIndex(1);
    column->setEditable(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Set in every case, with null where none is wanted, so that a formatter does not carry
        // over to the next case.
        static_cast<GNTableDataField*>(column->getDataPrototype())
            ->setFormatter(c.formatter ? GNNumberFormatter::create() : nullptr);
        source->given.clear();
        table->editCell(6, column);
        ASSERT_NE(table->getFieldEditor(), nullptr);
        EXPECT_TRUE(table->getFieldEditor()->isEditing());
        // The typed text replaces the old value instead of following it: the result is "Tempo",
        // not "r6cBTempo".
        type(c.typed);
        key(c.endKey, c.endCharacter);
        EXPECT_EQ(table->getFieldEditor(), nullptr);
        ASSERT_EQ(source->given.size(), 1u);
        EXPECT_EQ(source->given[0].first, 6);
        EXPECT_EQ(source->given[0].second, c.given);
        // The keyboard returns to the table once the editor is gone, so arrow keys work again.
        EXPECT_EQ(window->getRootView()->getFirstResponder(), table);
    }
}

TEST_F(GNTableViewSelectionTest, ADelegateThatRefusesLeavesTheTableIdle)
{
    GNRef<RefusingDelegate> refusing(RefusingDelegate::create());
    table->setDelegate(refusing);
    // With the column editable, the delegate's refusal is what keeps the editor from opening.
    table->getColumnAtIndex(0)->setEditable(true);
    table->editCell(2, nullptr);
    EXPECT_EQ(table->getFieldEditor(), nullptr);
    EXPECT_EQ(table->getEditingRow(), -1);
    // Puts the fixture's source back as delegate before the local reference to the refusing one
    // ends.
    table->setDelegate(source);
}
