/*
 * Checks who owns a new object when it passes through GNOwned, GNRef, a raw pointer or the
 * autorelease pool. The static assertions fix the conversions and return types at compile time;
 * the cases then read retain counts and the event list of RecordingObject to see that each
 * reference is released exactly once. A holder that has handed its reference on tests as false,
 * and its end then releases nothing.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/RecordingObject.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// A new object handed straight to a raw pointer would be released at the end
// of the statement: only a named holder lends its object.
static_assert(!std::is_convertible_v<GNOwned<GNList>&&, GNList*>);
static_assert(std::is_convertible_v<GNOwned<GNList>&, GNList*>);
// Two copies of a holder would each release the one reference they share.
static_assert(!std::is_copy_constructible_v<GNOwned<GNList>>);
// allocAndInit() answers a holder that owns the object, create() a raw pointer whose reference
// lies in the pool.
static_assert(std::is_same_v<decltype(GNList::allocAndInit()), GNOwned<GNList>>);
static_assert(std::is_same_v<decltype(GNList::create()), GNList*>);
static_assert(std::is_same_v<decltype(GNString::createRetainedWithCString("")), GNOwned<GNString>>);

// Adds an empty event list to the pool that PoolTest sets up.
class GNOwnedTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        RecordingObject::events().clear();
    }
};

TEST_F(GNOwnedTest, EveryWayOfTakingANewObjectLeavesItWithOneOwner)
{
    struct Case {
        const char* what;
        void (*take)(GNRef<GNList>& member);
    };
    const Case cases[] = {
        { "initialised from allocAndInit", [](GNRef<GNList>& member) {
             GNRef<GNList> local = GNList::allocAndInit();
             // Here both hold the list, for a count of 2; the end of `local` brings it back to 1
             // before the loop looks.
             member = local;
         } },
        { "assigned from allocAndInit", [](GNRef<GNList>& member) { member = GNList::allocAndInit(); } },
        { "moved through a holder", [](GNRef<GNList>& member) {
             GNOwned<GNList> owned = GNList::allocAndInit();
             owned->addObject(GNString::createWithCString("x"));
             member = std::move(owned);
         } },
        { "adopted explicitly", [](GNRef<GNList>& member) { member = GNRef<GNList>::adopt(GNList::allocAndInit()); } },
        { "retained from create", [](GNRef<GNList>& member) { member = GNList::create(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<GNList> member;
        c.take(member);
        ASSERT_TRUE(member);
        // create() leaves one reference in the pool until it drains.
        const bool pooled = std::string(c.what) == "retained from create";
        // Read after take() has returned, when its local holders are gone. For create() the two
        // references are the member's and the pool's.
        EXPECT_EQ(member->getRetainCount(), pooled ? 2 : 1);
    }
}

TEST_F(GNOwnedTest, AHolderReleasesOnceWhenItEndsUnlessItHandsTheReferenceOn)
{
    {
        GNOwned<RecordingObject> owned(RecordingObject::createNamed("dropped"));
        EXPECT_TRUE(RecordingObject::events().empty());
    }
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects dropped", "delete dropped" }));

    RecordingObject::events().clear();
    RecordingObject* detached = nullptr;
    {
        GNOwned<RecordingObject> owned(RecordingObject::createNamed("detached"));
        detached = owned.detach();
        EXPECT_FALSE(owned);
    }
    EXPECT_TRUE(RecordingObject::events().empty());
    EXPECT_EQ(detached->getRetainCount(), 1);
    detached->release();
    // The two events are releaseObjects and delete, so the release above was the first and only
    // one.
    EXPECT_EQ(RecordingObject::events().size(), 2u);
}

TEST_F(GNOwnedTest, AutoreleaseHandsTheReferenceToThePool)
{
    RecordingObject* pooled = nullptr;
    {
        GNOwned<RecordingObject> owned(RecordingObject::createNamed("pooled"));
        pooled = owned.autorelease();
        EXPECT_FALSE(owned);
    }
    // The holder has ended, yet the object lives, because its reference now belongs to the pool.
    EXPECT_TRUE(RecordingObject::events().empty());
    EXPECT_EQ(pooled->getRetainCount(), 1);
    _pool->drain();
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects pooled", "delete pooled" }));
}

TEST_F(GNOwnedTest, ATypedCreateAnswersTheClassWithoutACast)
{
    GNList* list = GNList::create();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isMemberOfClassWithName("GNList"));
    EXPECT_EQ(list->getRetainCount(), 1);
    EXPECT_EQ(_pool->getCollectedCount(), 1);
}

TEST_F(GNOwnedTest, AnUpcastKeepsTheSingleReference)
{
    GNOwned<GNObject> object = GNList::allocAndInit();
    EXPECT_EQ(object->getRetainCount(), 1);
    // The move carries the reference over without a retain, so the count stays 1 and the source is
    // left empty.
    GNRef<GNObject> member = std::move(object);
    EXPECT_FALSE(object);
    EXPECT_EQ(member->getRetainCount(), 1);
}

} // namespace
