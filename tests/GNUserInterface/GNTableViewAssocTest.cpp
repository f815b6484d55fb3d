/*
 * Ties a table in a top-level window to display groups through association objects, then changes
 * one side and reads the result from the other. The fixture builds the window and table. bind()
 * adds columns, connects the associations and keeps references to them, so that TearDown can break
 * the connections before the window goes. Tests move data by selecting rows, flagging sort
 * columns, dropping through a pasteboard or writing check box values, and mostly compare the names
 * of the group's objects, joined by spaces, with an expected string.
 */
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "GNUserInterface/GNTableColumnSelectionAssoc.h"
#include "GNUserInterface/GNTableDataField.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTableViewAssoc.h"
#include "GNUserInterface/GNMasterDetailAssoc.h"
#include "tests/GNUserInterface/AssociationFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// A table that counts its reloads.
class ReloadCountingTable : public GNTableView {
    GN_DECLARE_CLASS(ReloadCountingTable)
public:
    // Counts the call first and then forwards it, so the table still loads its rows as usual and a
    // test only has to compare the counter before and after a step.
    void reloadData() override
    {
        ++reloads;
        GNTableView::reloadData();
    }
    int reloads = 0;
};

GN_DEFINE_CLASS(ReloadCountingTable, GNTableView) { }

// Spells ranks out, so that their texts sort otherwise than their numbers.
class SpellingFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SpellingFormatter)
public:
    // A value that is not a number is read as rank 0 and gives "zero"; a rank outside 0 to 5 gives
    // "many", which also keeps the index inside kWords. Ranks 1, 2, 3 become "one", "two",
    // "three", which sort as 1, 3, 2.
    GNString* getStringForObjectValue(GNObject* value) override
    {
        static const char* const kWords[] = { "zero", "one", "two", "three", "four", "five" };
        auto* number = dynamic_cast<GNNumber*>(value);
        int32_t rank = number ? number->getIntValue() : 0;
        return GNString::createWithCString(rank >= 0 && rank < 6 ? kWords[rank] : "many");
    }
};

GN_DEFINE_CLASS(SpellingFormatter, GNFormatter) { }

namespace {

class GNTableViewAssocTest : public WindowTest {
protected:
    // The base class has to be set up before a window can be made. Multiple selection is switched
    // on because some cases select two rows, and pending events are drained here so that they do
    // not run in the middle of a test.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(400, 300);
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(10, 10, 300, 250);
        window->getRootView()->addSubview(scrollView);
        table = ReloadCountingTable::create();
        table->setMultipleSelectionAllowed(true);
        scrollView->setDocumentView(table);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The associations refer to the table and its columns, so they are disconnected and
        // dropped while the window still holds those views. Only then is the window ordered out
        // and released, and the base class torn down last.
        for (auto& association : associations)
            association->breakConnection();
        associations.clear();
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // Binds the table to the group, and one column per key ("" leaves the
    // column without an association).
    GNTableViewAssoc* bind(GNDisplayGroup* group, std::initializer_list<const char*> keys)
    {
        auto* association = GNTableViewAssoc::create();
        // The table is the association's object and the group is bound under the "displayGroup"
        // aspect with a null key, since the group as a whole is meant and not one property of its
        // objects.
        association->setObject(table);
        if (group)
            association->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, group);
        for (const char* key : keys) {
            GNTableColumn* column = table->addColumnWithIdentifier(gn(key), 60);
            // The column has already been added at this point, so an empty key still gives the
            // table a column; it merely skips the association that would fill it.
            if (!*key)
                continue;
            auto* columnAssociation = GNTableColumnAssoc::create();
            columnAssociation->setObject(column);
            // Without a group the column association is still connected, only with no binding.
            // MissingGroupsAndKeysGiveNeutralAnswers relies on that state.
            if (group)
                columnAssociation->bindAspectToKeyOfDisplayGroup(gn("value"), gn(key), group);
            columnAssociation->establishConnection();
            associations.push_back(GNRef<GNAssociation>(columnAssociation));
        }
        // The table's association is connected after those of its columns, and the group is
        // redisplayed last, when the whole chain is in place to receive its contents.
        association->establishConnection();
        associations.push_back(GNRef<GNAssociation>(association));
        if (group)
            group->redisplay();
        return association;
    }

    // Asks the table row by row and collects the answers in a set, so the result is in ascending
    // order and says nothing about the order in which rows were selected.
    std::set<int32_t> selectedRows()
    {
        std::set<int32_t> rows;
        for (int32_t row = 0; row < table->getNumberOfRows(); ++row)
            if (table->isRowSelected(row))
                rows.insert(row);
        return rows;
    }

    GNWindow* window = nullptr;
    ReloadCountingTable* table = nullptr;
    std::vector<GNRef<GNAssociation>> associations;
};

AssocItem* item(const char* name, int32_t rank = 0)
{
    return AssocItem::createNamed(name, rank);
}

TEST_F(GNTableViewAssocTest, RowsAndGroupSelectionFollowEachOtherWithoutReloading)
{
    struct Case {
        const char* what;
        std::vector<int32_t> tableRows;  // selected in the table, then its action
        std::string groupSelection;
    };
    const Case cases[] = {
        { "one row", { 2 }, "c" },
        { "two rows take row order", { 3, 1 }, "b d" },
        { "no row empties the selection", {}, "" },
    };
    GNDisplayGroup* group = groupOf({ item("a"), item("b"), item("c"), item("d") });
    bind(group, { "name" });
    // First direction, from table to group. Selecting rows in code is followed by an explicit
    // action, which stands for the click that hands the selection on. Rows 3 and 1 are selected in
    // that order, yet the group must report "b d", the order of the rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table->deselectAll();
        for (int32_t row : c.tableRows)
            table->selectRowByExtendingSelection(row, true);
        // Taken after the rows are selected, so that the comparison below covers the action alone.
        int reloads = table->reloads;
        table->sendActionForClick(1);
        EXPECT_EQ(namesOf(group->getSelectedObjects()), c.groupSelection);
        EXPECT_EQ(table->reloads, reloads) << "taking the table's selection reloaded it";
    }

    struct GroupCase {
        const char* what;
        std::vector<int32_t> objects;  // indexes of the objects the group selects
        std::set<int32_t> rows;
    };
    const GroupCase groupCases[] = {
        { "one object", { 1 }, { 1 } },
        { "several objects", { 0, 3 }, { 0, 3 } },
        { "none deselects every row", {}, {} },
    };
    // Second direction, from group to table. No action is sent here: setting the group's selection
    // must reach the rows by itself. The indexes into the group's objects equal row numbers
    // because nothing sorts or filters this group.
    for (const auto& c : groupCases) {
        SCOPED_TRACE(c.what);
        GNList* objects = GNList::create();
        for (int32_t index : c.objects)
            objects->addObject(group->getAllObjects()->getObjectAtIndex(index));
        group->setSelectedObjects(objects);
        EXPECT_EQ(selectedRows(), c.rows);
    }
}

TEST_F(GNTableViewAssocTest, SortsByTheSortingColumnsInOrderAndThroughAFormatter)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> sorting;  // column, direction
        bool throughFormatter;
        std::string order;
    };
    // Ranks: a 3, b 1, c 3, d 2; the spelled ranks sort one < three < two.
    // Column 0 shows the rank, column 1 the name: orderings follow the
    // columns' order.
    const Case cases[] = {
        { "by rank", { { 0, 0 } }, false, "b d a c" },
        { "by rank, then by name descending", { { 0, 0 }, { 1, 1 } }, false, "b d c a" },
        { "by name descending alone", { { 1, 1 } }, false, "d c b a" },
        { "by the rank's text, then by name", { { 0, 0 }, { 1, 0 } }, true, "b a c d" },
        { "no sorting column keeps the order", {}, false, "a b c d" },
    };
    GNDisplayGroup* group = groupOf({ item("a", 3), item("b", 1), item("c", 3), item("d", 2) });
    bind(group, { "rank", "name" });
    auto* field = GNTableDataField::create();
    // The formatter sits on column 0 throughout, also in the cases that sort by number. Those
    // cases thereby show that a formatter alone does not change the sorting;
    // setShouldUseFormatterToSort decides.
    field->setFormatter(SpellingFormatter::create());
    table->getColumnAtIndex(0)->setDataPrototype(field);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start from a, b, c, d. The orderings of the previous case are removed
        // before the objects are replaced, otherwise the last case, which has no sorting column,
        // could not expect the original order.
        group->setSortOrderings(nullptr);
        group->setAllObjects(GNList::create());
        group->setAllObjects(GNList::createWithObjects(item("a", 3), item("b", 1), item("c", 3), item("d", 2)));
        for (int32_t i = 0; i < table->getNumberOfColumns(); ++i) {
            table->getColumnAtIndex(i)->setSortingAllowed(true);
            table->getColumnAtIndex(i)->setIsSorting(false);
        }
        table->getColumnAtIndex(0)->setShouldUseFormatterToSort(c.throughFormatter);
        // Direction 0 is ascending and 1 descending. With rank ascending and name descending, b
        // (1) and d (2) come first, and the tie between a and c at rank 3 is settled as c, a.
        // Through the formatter the ranks read one, three, three, two, which gives b, a, c, d.
        for (auto [column, direction] : c.sorting) {
            table->getColumnAtIndex(column)->setSortOrderDirection(direction);
            table->getColumnAtIndex(column)->setIsSorting(true);
        }
        // Changing the flags on the columns is followed by this notification, after which the
        // group is expected to hold the new order.
        table->notifyColumnsDidChange();
        EXPECT_EQ(namesOf(group->getDisplayedObjects()), c.order);
        // Row 0, column 1 is the name in the first row, so it must equal the first letter of the
        // expected order.
        EXPECT_EQ(textOf(dynamic_cast<GNString*>(table->getCachedObjectValue(0, 1))), c.order.substr(0, 1))
            << "the table shows the new order";
    }
}

TEST_F(GNTableViewAssocTest, ADisplayedObjectDroppedFurtherDownLandsOneRowHigher)
{
    struct Case {
        const char* what;
        const char* dragged;
        int32_t dropRow;  // the row boundary of the drop
        std::string order;
        // Written for another editing context, whose objects this table's
        // context cannot find: the drop fails and nothing moves.
        bool fromAnotherContext = false;
    };
    // The drop row counts boundaries with the dragged object still in place. Dropping a at
    // boundary 3 takes it out from above, the rest moves up by one, and it lands at index 2: b, c,
    // a, d. Moving d up to boundary 1 needs no such correction.
    const Case cases[] = {
        { "further down: one row higher", "a", 3, "b c a d" },
        { "to the end", "b", 4, "a c d b" },
        { "further up: at the row", "d", 1, "a d b c" },
        { "onto its own place", "c", 2, "a b c d" },
        { "objects not found in the table's context", "a", 3, "a b c d", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssocItem* owner = item("owner");
        for (const char* name : { "a", "b", "c", "d" })
            owner->adopt(item(name));
        // The flag belongs to the class description, which the AssocItem objects share and which
        // outlives this case. It is therefore set back at the end of the loop body.
        AssocItem::classDescription()->getRelationshipForKey(gn("items"))->setIsDestinationListOrdered(true);
        GNDisplayGroup* masters = groupOf({ owner });
        GNDisplayGroup* details = groupOf({});
        auto* masterDetail = GNMasterDetailAssoc::create();
        masterDetail->setObject(details);
        // The detail group takes its objects from the owner's "items", so a reorder can be checked
        // in two places below: in the owner's own list and in what the group displays.
        masterDetail->bindAspectToKeyOfDisplayGroup(gn("objects"), gn("items"), masters);
        masterDetail->establishConnection();
        masterDetail->subjectChanged();
        GNTableViewAssoc* association = bind(details, { "name" });
        GNList* shown = details->getDisplayedObjects();
        // The object is looked up by name among the displayed ones and selected in the group. The
        // write to the pasteboard names no row, so this selection determines what is dragged.
        for (int32_t i = 0; i < shown->getCount(); ++i)
            if (static_cast<AssocItem*>(shown->getObjectAtIndex(i))->getName()->isEqualToCString(c.dragged))
                details->selectObject(shown->getObjectAtIndex(i));
        ASSERT_EQ(namesOf(details->getSelectedObjects()), c.dragged);
        GNPasteboard* pasteboard = GNPasteboard::getPasteboardWithName(gn("tableAssocDrop"));
        pasteboard->clearContents();
        ASSERT_TRUE(association->tableViewWriteRowsToPasteboard(table, pasteboard));
        // Replaces what the association wrote with the same objects recorded for a new, empty
        // editing context.
        if (c.fromAnotherContext)
            pasteboard->setObjectsForEditingContext(details->getSelectedObjects(), GNEditingContext::create());
        // Validation gives the same answer for the foreign objects. Only accepting the drop looks
        // for them, so the failure shows up there, as a false result and a log line.
        EXPECT_EQ(association->tableViewValidateDrop(table, pasteboard, c.dropRow), 2);
        EXPECT_EQ(table->getDropFeedback(), 3) << "an ordered list takes drops between rows";
        LogCapture log;
        EXPECT_EQ(association->tableViewAcceptDrop(table, pasteboard, c.dropRow), !c.fromAnotherContext);
        EXPECT_EQ(log.contains("GNTableViewAssoc: the dropped objects are not all found"), c.fromAnotherContext);
        EXPECT_EQ(namesOf(owner->getItems()), c.order) << "the owner keeps the new order";
        EXPECT_EQ(namesOf(details->getDisplayedObjects()), c.order);
        pasteboard->clearContents();
        masterDetail->breakConnection();
        masterDetail->unbindAll();
        // The fixture's table serves each case in turn. The associations are unbound as well as
        // disconnected, and the columns removed, so that the next bind() starts with a table
        // without columns and without ties to the old groups.
        for (auto& kept : associations) {
            kept->breakConnection();
            kept->unbindAll();
        }
        associations.clear();
        while (table->getNumberOfColumns() > 0)
            table->removeTableColumn(table->getColumnAtIndex(0));
        AssocItem::classDescription()->getRelationshipForKey(gn("items"))->setIsDestinationListOrdered(false);
    }
}

TEST_F(GNTableViewAssocTest, ASelectionColumnCheckBoxAddsAndRemovesTheRowObject)
{
    struct Case {
        const char* what;
        int32_t row;
        bool checked;
        std::string tags;
    };
    // The cases build on each other: every one starts with the tags the previous one left. The
    // tags go from none to "y", "y x", again "y x", then "x" and "x".
    const Case cases[] = {
        { "checking adds", 1, true, "y" },
        { "checking another adds it after", 0, true, "y x" },
        { "checking again changes nothing", 0, true, "y x" },
        { "unchecking removes", 1, false, "x" },
        { "unchecking an absent one changes nothing", 2, false, "x" },
    };
    AssocItem* tagged = item("tagged");
    GNDisplayGroup* owners = groupOf({ tagged });
    owners->selectObject(tagged);
    GNDisplayGroup* candidates = groupOf({ item("x"), item("y"), item("z") });
    bind(candidates, { "name" });
    GNTableColumn* column = table->addColumnWithIdentifier(gn("tagged"), 30);
    auto* selection = GNTableColumnSelectionAssoc::create();
    selection->setObject(column);
    // Two groups take part. "values" names the list being edited, the tags of the object selected
    // in owners, while "displayGroup" supplies the objects behind the rows: x, y and z for rows 0,
    // 1 and 2.
    selection->bindAspectToKeyOfDisplayGroup(gn("values"), gn("tags"), owners);
    selection->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, candidates);
    selection->establishConnection();
    associations.push_back(GNRef<GNAssociation>(selection));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selection->setValueForRow(GNNumber::createWithBool(c.checked), c.row);
        EXPECT_EQ(namesOf(tagged->getTags()), c.tags);
        // All three rows are read back after each write, so a change that spilled over to another
        // row would be noticed. Searching for the name in the expected string is enough because
        // the names are single, distinct letters.
        for (int32_t row = 0; row < 3; ++row) {
            auto* shown = dynamic_cast<GNNumber*>(selection->getValueForRow(row));
            ASSERT_NE(shown, nullptr);
            auto* name = static_cast<AssocItem*>(candidates->getDisplayedObjects()->getObjectAtIndex(row))->getName();
            EXPECT_EQ(shown->getBoolValue(), c.tags.find(name->getUTF8String()) != std::string::npos);
        }
    }
    // The check box's action writes the clicked value for the row the table
    // tracked; an action without its control is refused loudly.
    Raised raised = raisedBy([&] {
        // The action is created from a name alone and so has no sending control. The reason must
        // quote the failed condition, which tells this assertion from any other.
        selection->performAction(GNAction::createWithName(gn("GNTableColumnDidActAction")));
    });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("action->getSendingControl()"), std::string::npos);
}

TEST_F(GNTableViewAssocTest, MissingGroupsAndKeysGiveNeutralAnswers)
{
    // Column 0 has no association at all; column 1 has one that is connected but bound to nothing.
    // The table's own association has no group either.
    GNTableViewAssoc* association = bind(nullptr, { "", "name" });
    GNTableColumn* unbound = table->getColumnAtIndex(0);
    GNPasteboard* pasteboard = GNPasteboard::getPasteboardWithName(gn("tableAssocNeutral"));
    pasteboard->clearContents();
    EXPECT_EQ(association->getNumberOfRows(table), 0);
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(association->getObjectValue(table, 0, unbound))), "");
    // Row 0 is asked for although the table reports no rows, so the association must cope with a
    // row that does not exist and answer null.
    EXPECT_EQ(association->getObjectForRow(table, 0), nullptr);
    // Zero means that no drop is possible here, in contrast to the 2 expected for a valid one.
    // Accepting is tried regardless and must refuse by itself, without relying on the validation
    // before it.
    EXPECT_EQ(association->tableViewValidateDrop(table, pasteboard, 0), 0);
    EXPECT_FALSE(association->tableViewAcceptDrop(table, pasteboard, 0));
    EXPECT_FALSE(association->tableViewWriteRowsToPasteboard(table, pasteboard));
    EXPECT_EQ(association->tableViewGetBackgroundColor(table, 0, unbound), nullptr);
    EXPECT_EQ(association->tableViewGetTextColor(table, 0, unbound), nullptr);
    EXPECT_FALSE(association->moveRowsToIndex(table, GNStorage::create(), 0));
    EXPECT_FALSE(association->validateAction(gn("GNAdd")));
    EXPECT_FALSE(association->validateAction(gn("GNRemove")));
    EXPECT_EQ(association->getSortOrderings(), nullptr);
}

} // namespace
