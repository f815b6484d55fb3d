/*
 * Exercises the reference counting of GNObject and the answers it gives as a base class: validity
 * checks, descriptions, comparison, class membership and copying. Cases on the fixture run with an
 * autorelease pool in place, so what createObject() answers needs no release, while an object from
 * detach(), createNamed() or copy() carries one reference that the test gives up itself.
 * RecordingObject writes its teardown into one event list shared by the process, and the order in
 * that list is what several cases compare. Log texts are checked through a LogCapture that must
 * exist before the call it watches.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingObject.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Keeps a pool in place for the length of a case and starts it with an empty event list.
class GNObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is static and outlives a case; events left by an earlier one would break the
        // exact comparisons below.
        RecordingObject::events().clear();
        // detach() takes the reference out of its holder, so the release in TearDown() is its only
        // counterpart.
        _pool = GNAutoreleasePool::allocAndInit().detach();
    }
    void TearDown() override { _pool->release(); }

    GNAutoreleasePool* _pool = nullptr;
};

// Catches an exception raised by `body` and answers its name and reason.

// Records the retain count each of its releases meets, as a class whose
// release does more than let go of a reference.
class ReleaseWatchingObject : public GNObject {
public:
    // Asks for the extended path before anybody can release the object, so that even the first
    // release arrives in releaseExtended().
    ReleaseWatchingObject() { extendRelease(); }
    // Borrowed from the test, which must set it before the first release, since releaseExtended()
    // uses it unchecked, and must keep the vector alive longer than the object.
    std::vector<int32_t>* countsSeen = nullptr;

protected:
    void releaseExtended() override
    {
        // The count is read before the base call gives up the reference, so the last release
        // records 1. After the base call the object may be gone, and no member may be touched.
        countsSeen->push_back(getRetainCount());
        GNObject::releaseExtended();
    }
};

// Deletes a member directly in its destructor, which only release may do.
class DeletingOwner : public GNObject {
public:
    ~DeletingOwner() override { delete _member; }
    // Detached, so no holder releases it: the destructor's delete meets an object that still
    // counts one reference.
    GNObject* _member = GNAllocAndInit<GNObject>().detach();
};
} // namespace

TEST_F(GNObjectTest, NewObjectHasOneReferenceAndTheConstructedMarker)
{
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    EXPECT_EQ(object->getRetainCount(), 1);
    EXPECT_EQ(object->getMarker(), GNObject::MarkerConstructed);
    EXPECT_TRUE(GNIsValidObject(object));
    object->release();
}

TEST_F(GNObjectTest, RetainAndReleaseDeleteExactlyOnceAfterReleaseObjects)
{
    RecordingObject* object = RecordingObject::createNamed("a");
    object->retain();
    EXPECT_EQ(object->getRetainCount(), 2);
    // The first release only takes the count from 2 to 1 and must leave no event; the second ends
    // the object, with releaseObjects() run before the destructor.
    object->release();
    EXPECT_TRUE(RecordingObject::events().empty());
    object->release();
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects a", "delete a" }));
}

TEST_F(GNObjectTest, DeletingWithoutReleaseLogsTheWarningOnlyThen)
{
    LogCapture log;
    const std::string warning = "Warning: Deallocing object was not initiated by GNObject::release().";

    GNObject* released = GNAllocAndInit<GNObject>().detach();
    released->release();
    EXPECT_EQ(log.count(warning), 0);

    GNObject* deleted = GNAllocAndInit<GNObject>().detach();
    delete deleted;
    // The capture has been collecting since the start of the case, so a total of 1 belongs to the
    // direct delete alone.
    EXPECT_EQ(log.count(warning), 1);
}

TEST_F(GNObjectTest, DeletingWithoutReleaseInsideAnotherObjectsTeardownLogsTheWarning)
{
    LogCapture log;
    const std::string warning = "Warning: Deallocing object was not initiated by GNObject::release().";
    // The owner itself goes through release(), so the one warning can only come from its member: a
    // proper release in progress on one object must not excuse a plain delete of another.
    GNAllocAndInit<DeletingOwner>().detach()->release();
    EXPECT_EQ(log.count(warning), 1);
}

// Every way a reference goes (a holder's release, an owning pointer, an
// autorelease pool's drain, the owner form) reaches an extended release,
// last reference included, and the object keeps a serial that weak
// references find it by.
TEST_F(GNObjectTest, ExtendedReleaseSeesEveryReleaseAndKeepsTheSerial)
{
    std::vector<int32_t> counts;
    ReleaseWatchingObject* object = GNAllocAndInit<ReleaseWatchingObject>().detach();
    object->countsSeen = &counts;
    EXPECT_TRUE(GNIsLiveObject(object, object->getSerial()));
    // Even with the extended release asked for, the serial stays below 2 to the power of 58,
    // leaving the upper six bits of the 64-bit value clear.
    EXPECT_LT(object->getSerial(), uint64_t(1) << 58);
    object->retain();
    object->release();
    {
        GNRef<ReleaseWatchingObject> held;
        // The assignment retains, taking the count from 1 to 2, and the end of the block releases,
        // which records the second 2.
        held = object;
    }
    object->retain();
    object->releaseWithOwner(nullptr);
    object->retain();
    object->autorelease();
    // autorelease() only defers the release; it is the drain that lets go and records the fourth
    // 2.
    _pool->drain();
    EXPECT_EQ(counts, (std::vector<int32_t> { 2, 2, 2, 2 }));
    // This hands the pool the test's own reference. The drain meets a count of 1 and ends the
    // object, so it must not be used afterwards.
    object->autorelease();
    _pool->drain();
    EXPECT_EQ(counts, (std::vector<int32_t> { 2, 2, 2, 2, 1 }));
}

TEST_F(GNObjectTest, ReleasedObjectsAreRecognisedWithoutReadingThem)
{
    LogCapture log;
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    // After the release this is only a value to ask about; reading through it would touch freed
    // memory.
    void* address = object;
    object->release();
    EXPECT_FALSE(GNIsValidObject(address));
    // A 64-bit address takes at most 16 hex digits and a terminator, so 32 bytes are enough.
    char lowerHex[32];  // this message prints the address with "%x"
    snprintf(lowerHex, sizeof lowerHex, "%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
    EXPECT_TRUE(log.contains(std::string("On address ") + lowerHex + ": Released object detected."))
        << "logged: " << (log.lines().empty() ? "" : log.lines().back());

    // The address of a local variable never belonged to an object, which is reported with a
    // different message than a released one.
    int notAnObject = 7;
    EXPECT_FALSE(GNIsValidObject(&notAnObject));
    EXPECT_TRUE(log.contains("Refering to some memory which is not representing an object."));
    EXPECT_TRUE(GNIsValidObject(nullptr));
}

// Uses TEST and not the fixture, whose SetUp() would put a pool in place and let autorelease()
// succeed.
TEST(GNObjectWithoutPool, AutoreleaseWithoutPoolLogsAndKeepsTheObject)
{
    LogCapture log;
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    EXPECT_EQ(object->autorelease(), object);
    EXPECT_EQ(object->getRetainCount(), 1);
    EXPECT_TRUE(log.contains("No autorelease pool in place. Cannot autorelease"));
    // The failed autorelease() left the reference with the caller, so it still has to be released
    // here.
    object->release();
}

TEST_F(GNObjectTest, DescriptionsNameTheClassAndTheFullAddress)
{
    GNObject* object = GNObject::createObject();
    std::string address = hexAddress(object);
    EXPECT_EQ(std::string(object->getObjectDescription()->getCString()), "GNObject (0X" + address + ")");
    EXPECT_EQ(std::string(object->getShortDescription()->getCString()), "GNObject (0X" + address + ")");
    EXPECT_EQ(std::string(object->getDebugDescription()->getCString()), "(GNObject*)0X" + address);

    RecordingObject* recording = RecordingObject::createNamed("d");
    EXPECT_EQ(std::string(recording->getTypedPointerDescription()->getCString()),
        "(RecordingObject*)0X" + hexAddress(recording));
    recording->release();
}

TEST_F(GNObjectTest, ComparisonKnowsOnlyEquality)
{
    GNObject* object = GNObject::createObject();
    GNObject* other = GNObject::createObject();
    EXPECT_EQ(object->compare(object), 0);
    // Null is answered with false and not with an exception, so a false answer alone does not
    // prove that two objects are equal.
    EXPECT_FALSE(object->isNotEqualTo(nullptr));
    EXPECT_TRUE(object->isNotEqualTo(other));
    EXPECT_FALSE(object->isNotEqualTo(object));
    EXPECT_EQ(object->getHash(), static_cast<GNHash>(reinterpret_cast<uintptr_t>(object)));

    // Distinct plain objects have no order, so compare() raises instead of answering a sign; with
    // itself an object compares as 0.
    auto raised = raisedBy([&] { object->compare(other); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    EXPECT_NE(raised.reason.find("not implemented yet in"), std::string::npos);

    raised = raisedBy([&] { object->compare(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find(": anObject."), std::string::npos);
}

TEST_F(GNObjectTest, StringAndContainerQueriesRaiseOnPlainObjects)
{
    struct Case {
        const char* what;
        // A pointer to a member function, so that one loop can run the same check over the four
        // queries.
        bool (GNObject::*query)(GNObject*);
        const char* reason;
    };
    const Case cases[] = {
        { "isLike", &GNObject::isLike, "its only allowed for strings" },
        { "isCaseInsensitiveLike", &GNObject::isCaseInsensitiveLike, "its only allowed for strings" },
        { "isCaseInsensitiveEqualTo", &GNObject::isCaseInsensitiveEqualTo, "its only allowed for strings" },
        { "doesContain", &GNObject::doesContain, "its only allowed for containers" },
    };
    GNObject* object = GNObject::createObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The object is asked about itself, so the exception depends on the kind of receiver and
        // not on a mismatch of the two.
        auto raised = raisedBy([&] { (object->*c.query)(object); });
        EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
        EXPECT_EQ(raised.reason, c.reason);
    }
}

TEST_F(GNObjectTest, ClassMembershipFollowsTheDescriptions)
{
    RecordingObject* recording = RecordingObject::createNamed("m");
    GNObject* plain = GNObject::createObject();

    // The kind-of queries also accept a superclass, the member-of queries only the exact class,
    // which is why GNObject passes here and fails for isMemberOfClassWithName() below.
    EXPECT_TRUE(recording->isKindOfClassWithName("GNObject"));
    EXPECT_TRUE(recording->isKindOfClassWithName("RecordingObject"));
    EXPECT_FALSE(plain->isKindOfClassWithName("RecordingObject"));
    EXPECT_TRUE(recording->isMemberOfClassWithName("RecordingObject"));
    EXPECT_FALSE(recording->isMemberOfClassWithName("GNObject"));
    EXPECT_TRUE(recording->isKindOfClassOfObject(plain));
    EXPECT_FALSE(plain->isKindOfClassOfObject(recording));
    EXPECT_FALSE(plain->isKindOfClassOfObject(nullptr));
    EXPECT_TRUE(plain->isMemberOfClassOfObject(GNObject::createObject()));
    EXPECT_FALSE(plain->isMemberOfClassOfObject(recording));
    recording->release();
}

TEST_F(GNObjectTest, CopyMakesAFreshObjectOfTheSameClass)
{
    RecordingObject* original = RecordingObject::createNamed("original");
    GNObject* copy = original->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->getRetainCount(), 1);
    EXPECT_TRUE(copy->isMemberOfClassOfObject(original));
    copy->release();
    original->release();
}

TEST_F(GNObjectTest, ReferenceCountsSurviveManyThreads)
{
    // The test's own reference keeps the count at 1 or more throughout, so no thread can end the
    // object. Four threads make 10000 balanced pairs each; a single lost update among these 80000
    // steps would leave a count other than 1.
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->retain();
                object->release();
            }
        });
    }
    // The count is only meaningful once each thread has finished its last release.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->getRetainCount(), 1);
    object->release();
}

TEST_F(GNObjectTest, OwningPointerRetainsAndReleasesInTheRightOrder)
{
    RecordingObject* first = RecordingObject::createNamed("first");
    {
        GNRef<RecordingObject> member;
        member = first;
        EXPECT_EQ(first->getRetainCount(), 2);
        member = first;  // assigning the same object is harmless
        EXPECT_EQ(first->getRetainCount(), 2);
        // adopt() takes over the reference createNamed() answers without retaining again. With an
        // extra retain, "second" would survive the block and the events below would be missing.
        member = GNRef<RecordingObject>::adopt(RecordingObject::createNamed("second"));
        EXPECT_EQ(first->getRetainCount(), 1);
        EXPECT_TRUE(RecordingObject::events().empty());
    }
    // The end of the block released the only reference to "second", while "first" lives on through
    // the test's own.
    EXPECT_EQ(RecordingObject::events(), (Events { "releaseObjects second", "delete second" }));
    first->release();
}
