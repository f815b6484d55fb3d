/*
 * Checks an association that fills a detail group with what a key names on the objects selected in
 * a master group. The fixture builds an owner with the items "a" and "b", puts it in the master
 * group and hands the detail group to the association. The tests then follow the data both ways:
 * from the master selection to the detail group, and from changes in the detail group back to the
 * owner's list. The binding must be in place before the connection is established.
 */
#include "GNUserInterface/GNMasterDetailAssoc.h"
#include "tests/GNUserInterface/AssociationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GNMasterDetailAssocTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        owner = AssocItem::createNamed("owner");
        for (const char* name : { "a", "b" })
            owner->adopt(AssocItem::createNamed(name));
        masters = groupOf({ owner });
        details = groupOf({});
        association = GNMasterDetailAssoc::create();
        association->setObject(details);
    }

    void TearDown() override
    {
        // The connection is broken while the binding still exists, and only then is the binding
        // dropped.
        association->breakConnection();
        association->unbindAll();
        PoolTest::TearDown();
    }

    // Binds the key, connects and then calls subjectChanged directly, so the detail group is
    // filled on return without waiting for a change in the masters.
    void bind(const char* key)
    {
        association->bindAspectToKeyOfDisplayGroup(gn("objects"), gn(key), masters);
        association->establishConnection();
        association->subjectChanged();
    }

    AssocItem* owner = nullptr;
    GNDisplayGroup* masters = nullptr;
    GNDisplayGroup* details = nullptr;
    GNMasterDetailAssoc* association = nullptr;
};

TEST_F(GNMasterDetailAssocTest, TheDetailGroupShowsWhatTheKeyNamesForTheMasterSelection)
{
    struct Case {
        const char* what;
        const char* key;
        bool selectOwner;   // else the master group selects nothing
        std::string shown;
    };
    const Case cases[] = {
        { "a to-many key lists its objects", "items", true, "a b" },
        { "a null to-one value empties the group", "owner", true, "" },
        { "no master selection empties the group", "items", false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection is made before bind, because bind fills the detail group from whatever is
        // selected at that moment.
        masters->setSelectedObjects(c.selectOwner ? GNList::createWithObjects(owner) : GNList::create());
        bind(c.key);
        EXPECT_EQ(namesOf(details->getAllObjects()), c.shown);
        // Lets the next case connect afresh; its bind sets a new key for the same aspect.
        association->breakConnection();
    }
    // An owned item's owner is one object: the detail group holds it alone.
    AssocItem* first = static_cast<AssocItem*>(owner->getItems()->getFirstObject());
    GNDisplayGroup* items = groupOf({ first });
    items->selectObject(first);
    // The aspect is moved to another master group here, so the old binding goes first.
    association->unbindAll();
    association->bindAspectToKeyOfDisplayGroup(gn("objects"), gn("owner"), items);
    association->establishConnection();
    association->subjectChanged();
    EXPECT_EQ(namesOf(details->getAllObjects()), "owner");
    EXPECT_EQ(details->getSingleObject(), owner);
}

TEST_F(GNMasterDetailAssocTest, InsertionsAndRemovalsGoThroughTheMasterObjects)
{
    masters->selectObject(owner);
    bind("items");
    // The detail group has to know its association, since the calls below are made on the group
    // and must still reach the owner. Breaking the connection clears this link again.
    EXPECT_EQ(details->getMasterDetailAssociation(), association);
    details->addObject(AssocItem::createNamed("c"));
    EXPECT_EQ(namesOf(owner->getItems()), "a b c");
    details->insertObjectAtIndex(AssocItem::createNamed("z"), 0);
    EXPECT_EQ(namesOf(owner->getItems()), "z a b c");
    // The list is "z a b c" at this point, so index 1 is "a" and "z b c" remains.
    details->removeObjects(GNList::createWithObjects(owner->getItems()->getObjectAtIndex(1)));
    EXPECT_EQ(namesOf(owner->getItems()), "z b c");
    EXPECT_EQ(namesOf(details->getAllObjects()), "z b c");

    // Without a master selection nothing is removed, and the group says so.
    masters->setSelectedObjects(GNList::create());
    EXPECT_FALSE(association->removeDetailObject(details, owner->getItems()->getFirstObject()));
    // The group is filled by hand, so there is an object to remove although no master is selected.
    details->setAllObjects(owner->getItems());
    LogCapture log;
    details->removeObjects(GNList::createWithObjects(details->getAllObjects()->getFirstObject()));
    EXPECT_TRUE(log.contains("object not removed"));
    // The refused removal must leave the owner's list as it was.
    EXPECT_EQ(namesOf(owner->getItems()), "z b c");
    association->breakConnection();
    EXPECT_EQ(details->getMasterDetailAssociation(), nullptr);
}

TEST_F(GNMasterDetailAssocTest, TheDetailRelationshipFollowsTheKey)
{
    struct Case {
        const char* key;
        bool relationship;
        bool ordered;
    };
    const Case cases[] = {
        { "items", true, true },    // a to-many list
        { "owner", true, false },   // a to-one relationship
        { "name", false, false },   // an attribute
        { "unknown", false, false },  // no property
    };
    // The class description is shared by all items, so this flag would leak into other tests; it
    // is set back after the loop.
    AssocItem::classDescription()->getRelationshipForKey(gn("items"))->setIsDestinationListOrdered(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // No connection is established here: the answers below come from the binding alone.
        association->bindAspectToKeyOfDisplayGroup(gn("objects"), gn(c.key), masters);
        EXPECT_EQ(association->getDetailRelationship() != nullptr, c.relationship);
        // Both relationships lead back to AssocItem, so one class description serves for either
        // key.
        EXPECT_EQ(association->getDetailClassDescription(),
            c.relationship ? AssocItem::classDescription() : nullptr);
        EXPECT_EQ(association->isDetailListOrdered(), c.ordered);
    }
    AssocItem::classDescription()->getRelationshipForKey(gn("items"))->setIsDestinationListOrdered(false);
    association->unbindAll();
    // With nothing bound, asking for the relationship raises an assertion whose reason quotes the
    // failed condition.
    Raised raised = raisedBy([&] { association->getDetailRelationship(); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("getDisplayGroupForAspect(GNObjectsAspect)"), std::string::npos);
}

} // namespace
