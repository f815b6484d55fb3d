/*
 * Checks that a bound display group's complete list of objects is copied into a second group, even
 * where a filter hides some of them from display.
 */
#include "GNUserInterface/GNMasterSyncAssoc.h"
#include "tests/GNUserInterface/AssociationFixture.h"

#include <gtest/gtest.h>

namespace {

// Passes items of a rank above one.
class RankAboveOne : public GNQualifier {
public:
    // Answering false makes the group ask about each object instead of passing them all.
    bool acceptsAllObjects() override { return false; }
    bool acceptsObject(GNObject* object) override
    {
        // A null object, or a rank that is no number, ends as null and is rejected.
        auto* rank = dynamic_cast<GNNumber*>(object ? object->getValueForKey(gn("rank")) : nullptr);
        return rank && rank->getIntValue() > 1;
    }
};

class GNMasterSyncAssocTest : public PoolTest { };

TEST_F(GNMasterSyncAssocTest, CopiesEveryObjectOfTheBoundGroupAlsoThoseItsFilterHides)
{
    GNDisplayGroup* bound = groupOf({});
    bound->setFilterQualifier(GNAllocAndInit<RankAboveOne>().autorelease());
    bound->setAllObjects(GNList::createWithObjects(AssocItem::createNamed("a", 1), AssocItem::createNamed("b", 2),
        AssocItem::createNamed("c", 3)));
    // Makes sure the filter really hides "a"; otherwise the copy would prove nothing.
    ASSERT_EQ(namesOf(bound->getDisplayedObjects()), "b c");
    GNDisplayGroup* synchronised = GNDisplayGroup::create();
    auto* association = GNMasterSyncAssoc::create();
    association->setObject(synchronised);
    association->bindAspectToKeyOfDisplayGroup(gn("displayGroup"), nullptr, bound);
    association->establishConnection();
    EXPECT_EQ(synchronised->getObjectClassDescription(), AssocItem::classDescription());
    bound->redisplay();
    EXPECT_EQ(namesOf(synchronised->getAllObjects()), "a b c");
    // "d" has rank 0 and is hidden, yet it must replace the three earlier copies.
    bound->setAllObjects(GNList::createWithObjects(AssocItem::createNamed("d", 0)));
    EXPECT_EQ(namesOf(synchronised->getAllObjects()), "d");
    association->breakConnection();
    association->unbindAll();
}

} // namespace
