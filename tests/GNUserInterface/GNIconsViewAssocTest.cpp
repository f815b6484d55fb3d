/*
 * Checks the link between an icons view that shows at most one icon and two display groups: one
 * whose selected object has an owner, and one that supplies candidates for it. The fixture selects
 * the holder, binds the aspects and then connects, so the tests call the drag and drop methods
 * directly, without a real drag. One test sends candidates through a pasteboard into the holder's
 * owner; the other follows the owner into the view's items and then writes a drag. Both use the
 * same named pasteboard, emptied before and after.
 */
#include "GNFoundation/GNEditingContext.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNIconsViewAssoc.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNPasteboard.h"
#include "tests/GNUserInterface/AssociationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GNIconsViewAssocTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        holder = AssocItem::createNamed("holder");
        holders = groupOf({ holder });
        // The value aspect works on the group's selected object, so the holder has to be selected;
        // the last test clears this selection to see a drag refused.
        holders->selectObject(holder);
        candidates = groupOf({ AssocItem::createNamed("x"), AssocItem::createNamed("y") });
        view = GNIconsView::create();
        association = GNIconsViewAssoc::create();
        association->setObject(view);
        // The icon shows the holder's owner, which drags carry off and
        // drops replace.
        association->bindAspectToKeyOfDisplayGroup(gn("value"), gn("owner"), holders);
        association->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, candidates);
        association->establishConnection();
        pasteboard = GNPasteboard::getPasteboardWithName(gn("iconsAssocDrop"));
        pasteboard->clearContents();
    }

    void TearDown() override
    {
        pasteboard->clearContents();
        // Undoes SetUp in reverse: the connection goes first, then the bindings it worked with,
        // and the base class's teardown comes last.
        association->breakConnection();
        association->unbindAll();
        PoolTest::TearDown();
    }

    AssocItem* holder = nullptr;
    GNDisplayGroup* holders = nullptr;
    GNDisplayGroup* candidates = nullptr;
    GNIconsView* view = nullptr;
    GNIconsViewAssoc* association = nullptr;
    GNPasteboard* pasteboard = nullptr;
};

TEST_F(GNIconsViewAssocTest, TakesADropOfExactlyOneObject)
{
    struct Case {
        const char* what;
        std::vector<int32_t> dragged;  // candidates, by index
        bool accepted;
        const char* owner;  // the holder's owner afterwards
    };
    // The rows share one holder and build on each other: the refused pair leaves the owner null,
    // index 1 then sets y, and index 0 has to replace y by x.
    const Case cases[] = {
        { "two objects are refused", { 0, 1 }, false, "" },
        { "one object is taken", { 1 }, true, "y" },
        { "another one replaces it", { 0 }, true, "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* dragged = GNList::create();
        for (int32_t index : c.dragged)
            dragged->addObject(candidates->getAllObjects()->getObjectAtIndex(index));
        pasteboard->clearContents();
        pasteboard->setObjectsForEditingContext(dragged, candidates->getEditingContext());
        // Validation passes for the pair too. The count matters only on acceptance, where two
        // objects give false and leave the owner alone.
        EXPECT_TRUE(association->iconsViewValidateDrop(view, pasteboard, 0));
        EXPECT_EQ(association->iconsViewAcceptDrop(view, pasteboard, 0), c.accepted);
        EXPECT_EQ(holder->getOwner() ? holder->getOwner()->getName()->getUTF8String() : std::string(), c.owner);
    }
}

TEST_F(GNIconsViewAssocTest, ShowsTheCurrentObjectAloneOrNothing)
{
    LogCapture log;
    association->subjectChanged();
    EXPECT_EQ(association->getCurrentObject(), nullptr);
    EXPECT_EQ(view->getItems()->getCount(), 0) << "no owner: nothing shown";

    holder->setValueForKey(candidates->getAllObjects()->getFirstObject(), gn("owner"));
    association->subjectChanged();
    EXPECT_EQ(association->getCurrentObject(), candidates->getAllObjects()->getFirstObject());
    ASSERT_EQ(view->getItems()->getCount(), 1);
    // Without an application there is no icon: the item shows without image.
    EXPECT_EQ(static_cast<GNIconsViewItem*>(view->getItems()->getFirstObject())->getImage(), nullptr);
    EXPECT_TRUE(log.contains("GNIconsViewAssoc::subjectChanged() not image for object"));

    // A drag carries the holder group's selection; nothing without one.
    pasteboard->clearContents();
    // What lands on the pasteboard is the holder, not the owner x that the view is showing.
    ASSERT_TRUE(association->iconsViewWriteItemToPasteboard(view, pasteboard, 0));
    EXPECT_EQ(namesOf(pasteboard->getObjectsForEditingContext(holders->getEditingContext(), nullptr)),
        "holder");
    holders->setSelectedObjects(GNList::create());
    EXPECT_FALSE(association->iconsViewWriteItemToPasteboard(view, pasteboard, 0));
    // Nothing of the class to drop.
    pasteboard->clearContents();
    // A string is no AssocItem, so here validation fails already, unlike with the two candidates
    // in the other test.
    pasteboard->setObjectsForEditingContext(GNList::createWithObjects(gn("text")), nullptr);
    EXPECT_FALSE(association->iconsViewValidateDrop(view, pasteboard, 0));
    EXPECT_FALSE(association->iconsViewAcceptDrop(view, pasteboard, 0));
}

} // namespace
