/*
 * Checks how an enumerator walks its own copy of an array of object pointers, and which references
 * it holds meanwhile. The tests fill an enumerator through a list or directly with setObjects(),
 * then compare what getNextObject() returns, by pointer, with what went in. Ownership is checked
 * through exact retain counts and a log of deletions, so every retain and release in a test body
 * is part of the expected balance.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEnumerator.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/support/RecordingObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GNEnumeratorTest : public ::testing::Test {
protected:
    // detach() leaves a raw pointer, so the fixture owns this reference and TearDown has to
    // release it once.
    void SetUp() override { _pool = GNAutoreleasePool::allocAndInit().detach(); }
    void TearDown() override { _pool->release(); }

private:
    GNAutoreleasePool* _pool = nullptr;
};

// What the enumerator hands out before its first null, asking at most
// `limit` times.
std::vector<GNObject*> walk(GNEnumerator* enumerator, int limit)
{
    std::vector<GNObject*> objects;
    // The limit keeps a test from hanging on an enumerator that never answers null. Callers ask
    // for more than they expect, so that surplus objects show up in the comparison.
    for (int i = 0; i < limit; ++i) {
        GNObject* object = enumerator->getNextObject();
        if (!object)
            break;
        objects.push_back(object);
    }
    return objects;
}

TEST_F(GNEnumeratorTest, RegistersUnderGNObject)
{
    GNClassDescription* description = GNEnumerator::classDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->getClassname()->getCString(), "GNEnumerator");
    // The assertion stops the test here, because the next line would call through a null pointer.
    ASSERT_NE(description->getSuperClassname(), nullptr);
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "GNObject");
}

TEST_F(GNEnumeratorTest, WalksTheListInOrderThenAnswersNull)
{
    struct Case {
        const char* what;
        int count;
    };
    const Case cases[] = {
        { "empty", 0 },
        { "one", 1 },
        { "several", 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* list = GNList::createWithObjects();
        std::vector<GNObject*> expected;
        for (int i = 0; i < c.count; ++i) {
            expected.push_back(GNString::createWithFormat("%i", i));
            list->addObject(expected.back());
        }
        GNEnumerator* enumerator = list->getObjectEnumerator();
        // For "several" the limit is 8, but the walk makes six calls: five objects, then the null
        // that ends it. The two calls below check that the end stays the end.
        EXPECT_EQ(walk(enumerator, c.count + 3), expected);
        EXPECT_EQ(enumerator->getNextObject(), nullptr);
        EXPECT_EQ(enumerator->getNextObject(), nullptr);
    }
}

TEST_F(GNEnumeratorTest, SnapshotSurvivesChangesOfTheList)
{
    RecordingObject::events().clear();
    GNList* list = GNList::allocAndInit().detach();
    std::vector<GNObject*> expected;
    for (const char* name : { "a", "b", "c" }) {
        RecordingObject* recorded = RecordingObject::createNamed(name);
        list->addObject(recorded);
        expected.push_back(recorded);
        recorded->release();  // the list holds the only reference
    }
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    GNEnumerator* enumerator = list->getObjectEnumerator();
    // The reference has to be taken before the inner pool goes, since the enumerator must outlive
    // that pool.
    enumerator->retain();
    inner->release();  // now only our reference keeps it
    // One reference is the list's and one the enumerator's; the creating one was given up in the
    // loop.
    EXPECT_EQ(expected[0]->getRetainCount(), 2);

    // The list becomes a, c, a, while the enumerator must still hand out a, b, c.
    list->removeObjectAtIndex(1);
    list->addObject(expected[0]);
    list->release();
    // The list is gone; the enumerator still keeps every object it copied.
    EXPECT_TRUE(RecordingObject::events().empty());
    EXPECT_EQ(walk(enumerator, 10), expected);

    enumerator->release();
    const std::vector<std::string> deleted = {
        "releaseObjects a", "delete a", "releaseObjects b", "delete b", "releaseObjects c", "delete c",
    };
    EXPECT_EQ(RecordingObject::events(), deleted);
}

TEST_F(GNEnumeratorTest, CopiesNullWithoutRetainingIt)
{
    GNObject* object = GNObject::allocAndInit().detach();
    GNObject* pointers[] = { object, nullptr, object };
    GNEnumerator* enumerator = GNEnumerator::allocAndInit().detach();
    enumerator->setObjects(pointers, 3);
    pointers[0] = nullptr;  // its own copy: the caller's array may change
    // The creating reference plus one for each of the two slots that hold the object: a duplicate
    // is retained once per slot.
    EXPECT_EQ(object->getRetainCount(), 3);
    EXPECT_EQ(enumerator->getNextObject(), object);
    // With nulls in the array, a null answer does not prove the end; walk() would stop here after
    // one object.
    EXPECT_EQ(enumerator->getNextObject(), nullptr);  // the stored null
    EXPECT_EQ(enumerator->getNextObject(), object);
    EXPECT_EQ(enumerator->getNextObject(), nullptr);  // the end
    enumerator->release();
    EXPECT_EQ(object->getRetainCount(), 1);
    object->release();
}

TEST_F(GNEnumeratorTest, NewObjectsReplaceTheEarlierOnes)
{
    GNObject* first = GNObject::allocAndInit().detach();
    GNObject* second = GNObject::allocAndInit().detach();
    GNEnumerator* enumerator = GNEnumerator::allocAndInit().detach();
    enumerator->setObjects(&first, 1);
    EXPECT_EQ(enumerator->getNextObject(), first);
    enumerator->setObjects(&second, 1);
    // Replacing the array gives back the references to the old one: first drops from 2 to 1 while
    // second rises from 1 to 2.
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);
    EXPECT_EQ(enumerator->getNextObject(), second);  // the walk starts again
    EXPECT_EQ(enumerator->getNextObject(), nullptr);
    // A null array with count zero empties the enumerator, which drops second from 2 to 1.
    enumerator->setObjects(nullptr, 0);
    EXPECT_EQ(second->getRetainCount(), 1);
    EXPECT_EQ(enumerator->getNextObject(), nullptr);
    enumerator->release();
    first->release();
    second->release();
}

} // namespace
