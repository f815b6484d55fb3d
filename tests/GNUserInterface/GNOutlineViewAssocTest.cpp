/*
 * Checks the association that keeps an outline view in step with two display groups: one supplies
 * the root items, the other receives the shown items and the selection. The fixture builds a root
 * with four children and a second root, binds the column's values and the tree to the first group,
 * and opens the first root. The tests then call the association's outline methods directly, as an
 * edit or a drop would, and read the outcome from the items, the outline and the receiving group.
 */
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNOutlineViewAssoc.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "tests/GNUserInterface/AssociationFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GNOutlineViewAssocTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        top = AssocItem::createNamed("top");
        other = AssocItem::createNamed("other");
        for (const char* name : { "a", "b", "c", "d" })
            top->adopt(AssocItem::createNamed(name));
        roots = groupOf({ top, other });
        shown = GNDisplayGroup::create();
        outline = GNOutlineView::create();
        outline->setMultipleSelectionAllowed(true);
        GNTableColumn* column = outline->addColumnWithIdentifier(gn("name"), 100);
        columnAssociation = GNTableColumnAssoc::create();
        columnAssociation->setObject(column);
        columnAssociation->bindAspectToKeyOfDisplayGroup(gn("value"), gn("name"), roots);
        columnAssociation->establishConnection();
        association = GNOutlineViewAssoc::create();
        association->setObject(outline);
        association->bindAspectToKeyOfDisplayGroup(gn("objects"), gn("items"), roots);
        // Bound without a key: the group as a whole takes the shown items as its objects and the
        // outline's selection as its own.
        association->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, shown);
        association->establishConnection();
        // Comes before expandItem(), so that the outline has taken its items from roots when top
        // is opened.
        association->subjectChanged();
        outline->expandItem(top);
    }

    void TearDown() override
    {
        // Undone in the reverse of the set-up, the outline's association before the column's, and
        // ahead of the base class's tear-down.
        association->breakConnection();
        association->unbindAll();
        columnAssociation->breakConnection();
        columnAssociation->unbindAll();
        PoolTest::TearDown();
    }

    // Searches top's present children by their present name, so an item that was renamed or moved
    // to another parent is no longer found and the answer is null.
    AssocItem* child(const char* name)
    {
        GNList* items = top->getItems();
        for (int32_t i = 0; i < items->getCount(); ++i)
            if (static_cast<AssocItem*>(items->getObjectAtIndex(i))->getName()->isEqualToCString(name))
                return static_cast<AssocItem*>(items->getObjectAtIndex(i));
        return nullptr;
    }

    AssocItem* top = nullptr;
    AssocItem* other = nullptr;
    GNDisplayGroup* roots = nullptr;
    GNDisplayGroup* shown = nullptr;
    GNOutlineView* outline = nullptr;
    GNTableColumnAssoc* columnAssociation = nullptr;
    GNOutlineViewAssoc* association = nullptr;
};

TEST_F(GNOutlineViewAssocTest, ShowsTheTreeAndKeepsTheGroupInStep)
{
    EXPECT_EQ(namesOf(outline->getShownItems()), "top a b c d other");
    EXPECT_EQ(namesOf(shown->getAllObjects()), "top a b c d other");
    outline->selectItems(GNList::createWithObjects(child("b")));
    association->synchroniseWithOutline(true);
    EXPECT_EQ(namesOf(shown->getSelectedObjects()), "b");
    // A cell edited in the outline writes the item's key.
    association->outlineViewSetObjectValue(outline, gn("bee"), child("b"), outline->getColumnAtIndex(0));
    EXPECT_EQ(namesOf(top->getItems()), "a bee c d");
    // Row 2 is b's, as top is row 0 and a is row 1.
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(outline->getCachedObjectValue(2, 0))), "bee");
}

TEST_F(GNOutlineViewAssocTest, DroppedItemsReorderWithinTheirParent)
{
    struct Case {
        const char* what;
        std::vector<const char*> items;
        int32_t index;  // among the parent's children, counted as the view counts it
        std::string order;
    };
    // For a move down, the index allows for one item taken out. With a removed, b c d takes it at
    // 2, which gives b c a d. With a and b removed only c and d remain, and index 3 still means
    // the end.
    const Case cases[] = {
        { "one item further down", { "a" }, 2, "b c a d" },
        { "one item to the front", { "d" }, 0, "d a b c" },
        { "two items keep their order", { "a", "b" }, 3, "c d a b" },
        { "two items to the front", { "c", "d" }, 0, "c d a b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the children back in the order a b c d, since the case before left them rearranged.
        // The new list is filled while child() still reads the old one, then set, and
        // subjectChanged() brings the outline up to date.
        GNList* ordered = GNList::create();
        for (const char* name : { "a", "b", "c", "d" })
            ordered->addObject(child(name));
        top->setValueForKey(ordered, gn("items"));
        association->subjectChanged();
        GNList* items = GNList::create();
        for (const char* name : c.items)
            items->addObject(child(name));
        EXPECT_TRUE(association->outlineViewAcceptDrop(items, top, c.index));
        EXPECT_EQ(namesOf(top->getItems()), c.order);
        EXPECT_EQ(namesOf(outline->getSelectedItems()), namesOf(items)) << "the moved items are selected";
    }
}

TEST_F(GNOutlineViewAssocTest, AnItemDroppedOnAnotherParentMovesThere)
{
    outline->expandItem(other);
    // The reference holds b through the move. It is also needed for the last check, because
    // child() looks under top and would not find b there.
    GNRef<AssocItem> moved(child("b"));
    EXPECT_TRUE(association->outlineViewAcceptDrop(GNList::createWithObjects(moved.get()), other, 0));
    EXPECT_EQ(namesOf(top->getItems()), "a c d");
    EXPECT_EQ(namesOf(other->getItems()), "b");
    EXPECT_EQ(moved->getOwner(), other);
}

} // namespace
