/*
 * Checks how autorelease pools stack up on a thread, collect references and give them back when
 * drained or released. RecordingObject writes an entry to a shared event list when its last
 * reference goes and another when it is deleted, so the tests read the order and number of
 * releases from that list. No pool is provided by the fixture: a test makes its own, releases them
 * innermost first, and leaves the thread without a current pool.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLiveObjectRegistry.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

class GNAutoreleasePoolTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingObject::events().clear(); }
    // Done here rather than at the end of the test that sets the override, so that it goes away
    // even when an ASSERT ends a test early.
    void TearDown() override { PlatformMemory::clearOverride(); }
};

} // namespace

TEST_F(GNAutoreleasePoolTest, CreatingAndReleasingPoolsNestsThem)
{
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), nullptr);
    GNAutoreleasePool* outer = GNAutoreleasePool::allocAndInit().detach();
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), outer);
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), inner);

    RecordingObject* object = RecordingObject::createNamed("inner");
    // The object goes to the current pool, inner, and the reference from createNamed goes with it,
    // so the test does not release it.
    object->autorelease();
    inner->release();
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects inner", "delete inner" }));
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), outer);
    outer->release();
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), nullptr);
}

TEST_F(GNAutoreleasePoolTest, AnObjectAutoreleasedThreeTimesIsReleasedThreeTimes)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    RecordingObject* object = RecordingObject::createNamed("x");
    // Two retains on top of the creating reference make three, one for each autorelease. The pool
    // keeps an entry per call and does not merge them.
    object->retain();
    object->retain();
    object->autorelease();
    object->autorelease();
    object->autorelease();
    EXPECT_EQ(pool->getCollectedCount(), 3);
    pool->drain();
    // The first two releases bring the count from 3 to 1 and record nothing; the third is the last
    // and writes both events.
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects x", "delete x" }));
    EXPECT_EQ(pool->getCollectedCount(), 0);
    pool->release();
}

TEST_F(GNAutoreleasePoolTest, ObjectsAutoreleasedDuringTheDrainAreDrainedToo)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    RecordingObject* parent = RecordingObject::createNamed("parent");
    // The hook runs while the drain is going on and the pool is still current, so child lands in
    // the pool being drained.
    parent->setOnRelease([](RecordingObject*) {
        RecordingObject::createNamed("child")->autorelease();
    });
    parent->autorelease();
    pool->drain();
    EXPECT_EQ(RecordingObject::events(),
        (Events { "releaseObjects parent", "delete parent", "releaseObjects child", "delete child" }));
    pool->release();
}

// Autoreleasing takes a short path while the pool has room and the caller's
// reference is the only one; past the room the pool grows. Either way each
// object is released once, and afterwards the registry knows it released.
TEST_F(GNAutoreleasePoolTest, EveryObjectIsReleasedOnceWhetherThePoolHasRoomOrGrows)
{
    struct Case {
        const char* what;
        int reserved;
        int objects;
    };
    // 1099, 1100 and 1101 lie just below, at and just above the reserved number, where growing
    // begins; 4500 makes the pool outgrow it several times over.
    constexpr Case kCases[] = {
        { "one short of the room", 1100, 1099 },
        { "exactly the room", 1100, 1100 },
        { "one past the room", 1100, 1101 },
        { "several times the room", 1100, 4500 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        RecordingObject::events().clear();
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        pool->reserveCapacity(c.reserved);
        // The serial is noted while the object is alive, since it cannot be read from the object
        // after the drain. It tells the object apart from a later one at the same address.
        std::vector<std::pair<RecordingObject*, uint64_t>> made;
        for (int i = 0; i < c.objects; ++i) {
            RecordingObject* object = RecordingObject::createNamed("o");
            made.emplace_back(object, object->getSerial());
            EXPECT_EQ(object->autorelease(), object);
        }
        EXPECT_EQ(pool->getCollectedCount(), c.objects);
        for (const auto& [object, serial] : made)
            EXPECT_TRUE(GNIsLiveObject(object, serial));
        pool->drain();
        EXPECT_EQ(pool->getCollectedCount(), 0);
        // Two events per object, so 1101 objects give 2202. The deletions are counted separately
        // because the total alone would not show that they make up half.
        EXPECT_EQ(RecordingObject::events().size(), 2u * static_cast<size_t>(c.objects));
        size_t deletions = 0;
        for (const std::string& event : RecordingObject::events())
            deletions += event == "delete o";
        EXPECT_EQ(deletions, static_cast<size_t>(c.objects));
        for (const auto& [object, serial] : made) {
            EXPECT_FALSE(GNIsLiveObject(object, serial));
            EXPECT_EQ(GNLiveObjectRegistry::stateOf(object), GNLiveObjectRegistry::State::Released);
        }
        pool->release();
    }
}

TEST_F(GNAutoreleasePoolTest, ThresholdHoldsBackSmallDrainsUnlessReleased)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // Two objects stay below 3 and the drain keeps them; the third reaches it and the drain
    // releases the lot, 3 objects with 2 events each giving 6.
    pool->setReleaseThreshold(3);
    RecordingObject::createNamed("a")->autorelease();
    RecordingObject::createNamed("b")->autorelease();
    // Fixes the memory figures, so that the outcome does not depend on the machine running the
    // test.
    PlatformMemory::setOverride({ 1000, 500 });
    pool->drain();
    EXPECT_TRUE(RecordingObject::events().empty());
    EXPECT_EQ(pool->getCollectedCount(), 2);

    RecordingObject::createNamed("c")->autorelease();
    pool->drain();
    EXPECT_EQ(RecordingObject::events().size(), 6u);

    // The last release of a pool empties it whatever its threshold.
    RecordingObject::createNamed("d")->autorelease();
    pool->release();
    EXPECT_EQ(RecordingObject::events().size(), 8u);
}

// The pool's references keep its objects' memory, so a drain needs no
// look-up in the registry of live objects to release them.
TEST_F(GNAutoreleasePoolTest, ADrainAsksTheRegistryNothing)
{
    // Static, so that the lambda below can count without a capture and so convert to a function
    // pointer.
    static std::atomic<int> questions { 0 };
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    for (int i = 0; i < 100; ++i)
        GNObject::createObject();
    RecordingObject::createNamed("last")->autorelease();
    questions = 0;
    GNLiveObjectRegistry::setQuestionPauseForTesting([](const void*) { ++questions; });
    pool->drain();
    GNLiveObjectRegistry::setQuestionPauseForTesting(nullptr);
    EXPECT_EQ(questions.load(), 0);
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects last", "delete last" }));
    pool->release();
}

TEST_F(GNAutoreleasePoolTest, DamagedObjectsAreNeitherCollectedNorReleased)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    LogCapture log;
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    GNObject* dead = object;
    object->release();
    // Goes through the pool because calling autorelease on dead would be a member call on a
    // destroyed object.
    pool->addObject(dead);
    EXPECT_EQ(pool->getCollectedCount(), 0);
    EXPECT_TRUE(log.contains("Autoreleasing damaged object"));
    pool->release();
}

TEST_F(GNAutoreleasePoolTest, PoolsRefuseToBeAutoreleasedThemselves)
{
    GNAutoreleasePool* outer = GNAutoreleasePool::allocAndInit().detach();
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    LogCapture log;
    EXPECT_EQ(pool->autorelease(), pool);
    EXPECT_TRUE(log.contains("Cannot autorelease an GNAutoreleasePool"));
    EXPECT_EQ(outer->getCollectedCount(), 0);
    // The refused autorelease took no reference, so the test still owns this pool and has to
    // release it.
    pool->release();
    outer->release();
}

TEST_F(GNAutoreleasePoolTest, EachThreadHasItsOwnStack)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    struct Result {
        // Starts as a non-null dummy, so that the null checked later must have been written by the
        // thread.
        GNAutoreleasePool* seenBefore = reinterpret_cast<GNAutoreleasePool*>(1);
        bool ownPoolCurrent = false;
    } result;
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* r = static_cast<Result*>(argument);
            r->seenBefore = GNAutoreleasePool::getCurrentPool();
            GNAutoreleasePool* own = GNAutoreleasePool::allocAndInit().detach();
            r->ownPoolCurrent = GNAutoreleasePool::getCurrentPool() == own;
            GNObject::createObject();
            own->release();
        },
        &result);
    ASSERT_NE(thread, nullptr);
    // result lives on this stack and the thread writes to it, so the join has to come before the
    // checks and before the function returns.
    thread->join();
    thread->release();
    EXPECT_EQ(result.seenBefore, nullptr);
    EXPECT_TRUE(result.ownPoolCurrent);
    EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), pool);
    pool->release();
}

TEST_F(GNAutoreleasePoolTest, PoolsMadeAfterOthersWereLetGoStartEmptyAndReleaseOnlyTheirOwn)
{
    // More pools than a thread keeps lists for, nested, each with objects;
    // then as many again, which take the lists the first ones left.
    for (int round = 0; round < 2; ++round) {
        std::vector<GNAutoreleasePool*> pools;
        for (int i = 0; i < 6; ++i) {
            pools.push_back(GNAutoreleasePool::allocAndInit().detach());
            EXPECT_EQ(pools.back()->getCollectedCount(), 0) << "round " << round << ", pool " << i;
            for (int n = 0; n <= i; ++n)
                RecordingObject::createNamed((std::to_string(round) + "-" + std::to_string(i)).c_str())->autorelease();
            EXPECT_EQ(pools.back()->getCollectedCount(), i + 1);
        }
        // Released from the innermost out. Pool 2, for example, holds three objects and so must
        // give exactly three pairs of events, with no leftover from a list used before.
        for (int i = 5; i >= 0; --i) {
            RecordingObject::events().clear();
            pools[static_cast<size_t>(i)]->release();
            const std::string name = std::to_string(round) + "-" + std::to_string(i);
            Events expected;
            for (int n = 0; n <= i; ++n) {
                expected.push_back("releaseObjects " + name);
                expected.push_back("delete " + name);
            }
            EXPECT_EQ(RecordingObject::events(), expected);
        }
        EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), nullptr);
    }
}
