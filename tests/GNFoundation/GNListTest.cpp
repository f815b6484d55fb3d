/*
 * Checks a reference-counted, ordered list of object pointers: creation, ownership counts, lookup
 * by identity and equality, reordering, sorting, transfer, description, filtering and the optional
 * hash index. Many tests are tables of cases in which a list is written as a short string of
 * letters; listOf turns the letters into a list and textOf turns the result back for comparison.
 * Where text is not enough, pointersOf and retainCountsOf take snapshots before a change, to be
 * compared with the state after it. The fixture opens an autorelease pool before a test body runs
 * and releases it afterwards, so helpers may hand out objects that nobody releases by hand. Raised
 * exceptions are turned into text by raisedBy, while fatal errors are provoked in a child process.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two calls with the same text give two distinct objects that are equal. The tests rely on this to
// tell a lookup by equality from a lookup by identity. The pool holds one reference to the result.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// An autoreleased list of one-letter strings; '-' stands for null and makes a
// list that admits nil.
GNList* listOf(const char* letters)
{
    GNList* list = GNList::createWithObjects();
    // Must come before the loop, because adding null to a list that does not admit it is a fatal
    // error.
    if (strchr(letters, '-'))
        list->setAllowsNilObjects(true);
    for (const char* c = letters; *c; ++c) {
        char text[2] = { *c, 0 };
        list->addObject(*c == '-' ? nullptr : str(text));
    }
    return list;
}

// The texts of a list of strings, run together; null shows as '-'.
std::string textOf(GNList* list)
{
    std::string out;
    for (int32_t i = 0; i < list->getCount(); ++i) {
        // The cast is unchecked, so the list may hold nothing but strings and nulls.
        auto* text = static_cast<GNString*>(list->getObjectAtIndex(i));
        out += text ? text->getCString() : "-";
    }
    return out;
}

// The pointers are copied without being retained. A snapshot therefore leaves the counts alone,
// but something else, usually the pool, has to keep the objects alive while it is in use.
std::vector<GNObject*> pointersOf(GNList* list)
{
    std::vector<GNObject*> pointers;
    for (int32_t i = 0; i < list->getCount(); ++i)
        pointers.push_back(list->getObjectAtIndex(i));
    return pointers;
}

// Works on a saved snapshot and not on a list, so that entry i means the same object before and
// after the list was reordered or emptied. A null entry counts as 0.
std::vector<int32_t> retainCountsOf(const std::vector<GNObject*>& objects)
{
    std::vector<int32_t> counts;
    for (GNObject* object : objects)
        counts.push_back(object ? object->getRetainCount() : 0);
    return counts;
}

// "name: reason" of what the call raised, empty when it raised nothing.
template <typename Call>
std::string raisedBy(Call&& call)
{
    std::string raised;
    GN_DURING
        call();
    GN_HANDLER
        raised = std::string(localException->getName()->getCString()) + ": "
            + localException->getReason()->getCString();
    GN_ENDHANDLER
    return raised;
}

// The size test has to come first: with a longer end the unsigned subtraction would wrap around
// and compare would throw for a position past the text. For "abc" and "bc" the comparison starts
// at position 1.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A fatal message as an exact match for EXPECT_EXIT.
std::string exactly(const std::string& text)
{
    // The messages contain brackets and full stops, which a regular expression would read as
    // operators. "of (p, q)." becomes "of \(p, q\)\.", which matches just those characters. The
    // pattern has no anchors, so other output may stand around the message.
    std::string pattern;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// gtest builds a new fixture for each test, so no test sees the pool of another. Objects
// autoreleased in a test body go into this pool unless the test opens an inner one, and lose that
// reference in TearDown.
class GNListTest : public ::testing::Test {
protected:
    // detach hands over the reference as a plain pointer, which the release in TearDown gives
    // back.
    void SetUp() override { _pool = GNAutoreleasePool::allocAndInit().detach(); }
    void TearDown() override { _pool->release(); }

    // A fresh object owned by the pool; the test reads its count.
    GNObject* object()
    {
        // The object starts with a count of 1, and autorelease passes that reference to the pool
        // without changing the number. Tests therefore read 1 as "held by the pool alone" and
        // anything above it as references held by lists.
        GNObject* object = GNObject::allocAndInit().detach();
        object->autorelease();
        return object;
    }

private:
    GNAutoreleasePool* _pool = nullptr;
};

// The description reached through the class and the one reached through an instance must be the
// same object, not just equal ones.
TEST_F(GNListTest, RegistersWithoutSuperclassName)
{
    GNClassDescription* description = GNList::classDescription();
    // An assertion that ends the test here, because the lines below dereference the description.
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->getClassname()->getCString(), "GNList");
    EXPECT_EQ(description->getSuperClassname(), nullptr);
    EXPECT_EQ(description->getVersion(), 3);
    EXPECT_EQ(listOf("p")->getClassDescription(), description);
}

// Calls that need no index or object must accept an empty list quietly. Removing the last object
// does nothing here, whereas removing at an index outside the list is fatal.
TEST_F(GNListTest, EmptyListAnswersNothing)
{
    GNList* list = GNList::createWithObjects();
    int calls = 0;
    // The lambda captures nothing, so that it converts to the plain function pointer the sort
    // takes. Its counter has to travel through userData instead.
    auto counting = [](GNObject*, GNObject*, void* userData) {
        ++*static_cast<int*>(userData);
        return 0;
    };
    list->removeLastObject();
    list->sortUsingFunction(counting, &calls);
    list->reverseObjects();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getFirstObject(), nullptr);
    EXPECT_EQ(list->getLastObject(), nullptr);
    EXPECT_EQ(list->getIndexOfObject(str("p")), -1);
    EXPECT_EQ(calls, 0);
}

// Null has two meanings here: in first place it yields an empty list even though objects follow,
// while further on it merely drops out and the objects behind it are kept.
TEST_F(GNListTest, CreatesFromArguments)
{
    GNString* p = str("p");
    GNString* q = str("q");
    // A typed variable, so that the null is passed as an object pointer like its neighbours.
    GNObject* none = nullptr;
    struct Case {
        const char* what;
        GNList* list;
        const char* expected;
    };
    const Case cases[] = {
        { "no arguments", GNList::createWithObjects(), "" },
        { "in order", GNList::createWithObjects(p, q, p), "pqp" },
        { "null first gives an empty list", GNList::createWithObjects(none, p, q), "" },
        { "later nulls are skipped", GNList::createWithObjects(p, none, q), "pq" },
        { "a copy of a list", GNList::createWithList(listOf("rst")), "rst" },
        { "a copy of nothing", GNList::createWithList(nullptr), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.list), c.expected);
    }
}

// A pointer to a destroyed object is treated differently from null. In first place it is skipped
// and the rest is kept, giving "p", where a null there would give an empty list.
TEST_F(GNListTest, CreationSkipsPointersThatAreNoObjects)
{
    GNObject* gone = GNObject::allocAndInit().detach();
    // Drops the only reference, so from here on the pointer has a value but no living object
    // behind it.
    gone->release();
    GNString* p = str("p");
    // Has to exist before the lists are created, since the message it looks for is written during
    // creation.
    LogCapture log;
    EXPECT_EQ(textOf(GNList::createWithObjects(p, gone, p)), "pp");
    EXPECT_EQ(textOf(GNList::createWithObjects(gone, p)), "p");
    EXPECT_TRUE(log.contains("Released object detected."));
}

// The list is not in the pool: the caller's single release destroys it at once, and the counts of
// its objects fall from 2 back to 1 before the test ends.
TEST_F(GNListTest, RetainedCreationBelongsToTheCaller)
{
    GNObject* first = object();
    GNObject* second = object();
    GNList* list = GNList::createRetainedWithObjects(first, second).detach();
    EXPECT_EQ(list->getRetainCount(), 1);
    EXPECT_EQ(first->getRetainCount(), 2);
    EXPECT_EQ(second->getRetainCount(), 2);
    list->release();
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 1);
}

TEST_F(GNListTest, SharedListIsOneProcessWideList)
{
    GNList* shared = GNList::getSharedList();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GNList::getSharedList(), shared);
    EXPECT_EQ(shared->getClassDescription(), GNList::classDescription());
}

// A plain vector gets the same changes and serves as the model. After 300 rounds there are 600
// objects: those added in front, newest first, then those added behind, oldest first.
TEST_F(GNListTest, KeepsOrderWhileGrowing)
{
    // Far past the first allocation, at both ends, so that every growth step
    // must keep what was stored.
    GNList* list = GNList::createWithObjects();
    std::vector<GNObject*> expected;
    for (int i = 0; i < 300; ++i) {
        GNObject* back = object();
        GNObject* front = object();
        list->addObject(back);
        list->insertObjectAtIndex(front, 0);
        expected.push_back(back);
        expected.insert(expected.begin(), front);
    }
    // Zero and a negative capacity ask for nothing and must leave the contents alone. The 5000
    // below lies beyond the 600 objects stored, so the contents must survive that request too.
    list->ensureCapacity(0);
    list->ensureCapacity(-5);
    list->ensureCapacity(5000);
    EXPECT_EQ(pointersOf(list), expected);
    EXPECT_EQ(list->getFirstObject(), expected.front());
    EXPECT_EQ(list->getLastObject(), expected.back());
}

// Valid indexes run from 0 up to and including the count. For three objects 3 still appends, and
// the next higher one would be out of range.
TEST_F(GNListTest, InsertsAtEveryPlace)
{
    struct Case {
        int32_t index;
        const char* expected;
    };
    const Case cases[] = {
        { 0, "xpqr" },  // front
        { 1, "pxqr" },  // middle
        { 3, "pqrx" },  // count: appends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Built anew for each case, so that an insertion does not shift the places the next case
        // counts on.
        GNList* list = listOf("pqr");
        list->insertObjectAtIndex(str("x"), c.index);
        EXPECT_EQ(textOf(list), c.expected);
    }
}

TEST_F(GNListTest, FindsByIdentityAndByEquality)
{
    GNList* list = listOf("pqrq");
    GNObject* p = list->getObjectAtIndex(0);
    GNObject* secondQ = list->getObjectAtIndex(3);
    struct Case {
        const char* what;
        GNObject* probe;
        int32_t identical;
        int32_t equal;
    };
    // The equality search prefers the very pointer it was given. For the second q it answers 3,
    // although an equal q already stands at 1; a new q that is not in the list gets 1, the first
    // equal one.
    const Case cases[] = {
        { "the stored pointer", p, 0, 0 },
        { "the second of two equal objects", secondQ, 3, 3 },
        { "an equal copy finds the first equal", str("q"), -1, 1 },
        { "absent", str("x"), -1, -1 },
        { "null", nullptr, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(c.probe), c.identical);
        EXPECT_EQ(list->getIndexOfObject(c.probe), c.equal);
        // The three membership calls must agree with the index lookups, so what they should answer
        // is derived from the index: present means 0 or more.
        EXPECT_EQ(list->containsObjectIdenticalTo(c.probe), c.identical >= 0);
        EXPECT_EQ(list->containsObject(c.probe), c.equal >= 0);
        EXPECT_EQ(list->doesContain(c.probe), c.equal >= 0);
    }
}

// Equal to anything, null included.
class EqualToAnything : public GNObject {
public:
    bool isEqual(GNObject*) override { return true; }
};

// The search has to ask the object it looks for whether it equals the stored one. A stored string
// would not claim to be equal to this probe, so an answer of 0 for "qp" can come from the probe
// alone.
TEST_F(GNListTest, EqualitySearchStopsAtAStoredNull)
{
    GNList* list = listOf("-p");
    auto* anything = GNAllocAndInit<EqualToAnything>().detach();
    anything->autorelease();
    // The first equal answer is the stored null, which is never found.
    EXPECT_EQ(list->getIndexOfObject(anything), -1);
    // The counterpart without a null: the same probe is found at once, which shows that the stored
    // null caused the -1 above.
    EXPECT_EQ(listOf("qp")->getIndexOfObject(anything), 0);
}

// The text grows from "p" to "p-", then "-p-", then "-p--". The last step appends although nulls
// are already there, because a lookup for null reports it as absent. Nulls still take up places,
// which is why p is found at 1.
TEST_F(GNListTest, StoresNullOnlyWhenAllowedAndNeverFindsIt)
{
    GNList* list = listOf("p");
    list->setAllowsNilObjects(true);
    list->addObject(nullptr);
    list->insertObjectAtIndex(nullptr, 0);
    list->addObjectIfAbsent(nullptr);  // null is never found, so never present
    EXPECT_TRUE(list->allowsNilObjects());
    EXPECT_EQ(textOf(list), "-p--");
    EXPECT_EQ(list->getIndexOfObject(nullptr), -1);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    EXPECT_FALSE(list->containsObject(nullptr));
    EXPECT_EQ(list->getIndexOfObject(str("p")), 1);
    EXPECT_STREQ(list->getObjectDescription()->getCString(), "((null), p, (null), (null))");
}

// The steps run one after another on the same list, so a row depends on the rows before it. A
// count is 1 for the pool plus one for each place the list gives the object.
TEST_F(GNListTest, RetainsWhatItHoldsAndReleasesWhatItLoses)
{
    GNObject* a = object();
    GNObject* b = object();
    GNList* list = GNList::allocAndInit().detach();
    struct Step {
        const char* what;
        // Plain function pointers, so the lambdas in the table may not capture anything and get
        // the list and both objects as arguments.
        void (*change)(GNList* list, GNObject* a, GNObject* b);
        int32_t countOfA;
        int32_t countOfB;
    };
    // In terms of contents the steps give a; a a; b a a; no change; b a; b; empty; a b; and
    // finally a. After "insert", for example, the first object has 1 + 2 = 3 references and the
    // second 1 + 1 = 2.
    const Step steps[] = {
        { "add", [](GNList* l, GNObject* a, GNObject*) { l->addObject(a); }, 2, 1 },
        { "add again", [](GNList* l, GNObject* a, GNObject*) { l->addObject(a); }, 3, 1 },
        { "insert", [](GNList* l, GNObject*, GNObject* b) { l->insertObjectAtIndex(b, 0); }, 3, 2 },
        { "add if absent, present", [](GNList* l, GNObject*, GNObject* b) { l->addObjectIfAbsent(b); }, 3, 2 },
        { "remove by index", [](GNList* l, GNObject*, GNObject*) { l->removeObjectAtIndex(1); }, 2, 2 },
        { "remove identical", [](GNList* l, GNObject* a, GNObject*) { l->removeObjectIdenticalTo(a); }, 1, 2 },
        { "remove equal", [](GNList* l, GNObject*, GNObject* b) { l->removeObject(b); }, 1, 1 },
        { "append a list",
            [](GNList* l, GNObject* a, GNObject* b) {
                // Created with a reference of its own and released within the step. An
                // autoreleased list would keep its references until the pool drains, and both
                // counts would read one too high.
                GNList* other = GNList::createRetainedWithObjects(a, b).detach();
                l->addObjectsFromList(other);
                other->release();
            },
            2, 2 },
        { "remove last", [](GNList* l, GNObject*, GNObject*) { l->removeLastObject(); }, 2, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(list, a, b);
        EXPECT_EQ(a->getRetainCount(), step.countOfA);
        EXPECT_EQ(b->getRetainCount(), step.countOfB);
    }
    // The list still holds the first object here, so this release takes its count from 2 to 1. The
    // second one was already given up by the last step.
    list->release();
    EXPECT_EQ(a->getRetainCount(), 1);
    EXPECT_EQ(b->getRetainCount(), 1);
}

// Order of destruction is part of the contract: the last object is gone completely before the one
// in front of it is released.
TEST_F(GNListTest, RemovesAllFromTheLastToTheFirst)
{
    // The record is shared by all recording objects, so entries left by an earlier test would
    // spoil the comparison.
    RecordingObject::events().clear();
    GNList* list = GNList::allocAndInit().detach();
    for (const char* name : { "a", "b", "c" }) {
        RecordingObject* recorded = RecordingObject::createNamed(name);
        list->addObject(recorded);
        // Leaves the list as the sole owner, so that removal from the list destroys the object and
        // is recorded.
        recorded->release();
    }
    list->removeAllObjects();
    EXPECT_EQ(list->getCount(), 0);
    const std::vector<std::string> expected = {
        "releaseObjects c", "delete c", "releaseObjects b", "delete b", "releaseObjects a", "delete a",
    };
    EXPECT_EQ(RecordingObject::events(), expected);
    list->release();
}

// One object stands in two places and so carries two references from the list. Both must be given
// back, yet the object may be destroyed just once.
TEST_F(GNListTest, ReleasingTheListReleasesItsObjectsOnce)
{
    RecordingObject::events().clear();
    GNList* list = GNList::allocAndInit().detach();
    RecordingObject* recorded = RecordingObject::createNamed("a");
    list->addObject(recorded);
    list->addObject(recorded);
    // The count goes from 1 at creation to 3 after both additions, and to 2 here. Both of those
    // belong to the list.
    recorded->release();
    // Switching the index on must not add references, or releasing the list would leave the object
    // alive and the record empty.
    list->setUsesHashIndex(true);
    list->release();
    const std::vector<std::string> expected = { "releaseObjects a", "delete a" };
    EXPECT_EQ(RecordingObject::events(), expected);
}

// Such a list borrows its objects: adding, inserting, replacing, removing and destroying the list
// must all leave the counts alone. Whoever uses it has to keep the objects alive, which the pool
// does here.
TEST_F(GNListTest, WithRetainingDisabledCountsStayUnchanged)
{
    GNObject* a = object();
    GNObject* b = object();
    GNList* list = GNList::allocAndInit().detach();
    // Set while the list is still empty, so there is no object that was retained on the way in and
    // would not be released on the way out.
    list->disableRetaining();
    EXPECT_TRUE(list->isRetainingDisabled());
    list->addObject(a);
    list->insertObjectAtIndex(b, 0);
    // Replaces the second object without autoreleasing it. With a release owed for it, its count
    // would fall too low once the pool drained.
    list->setObjectAtIndex(a, 0);
    list->addObjectsFromList(GNList::createWithObjects(b));
    EXPECT_EQ(a->getRetainCount(), 1);
    EXPECT_EQ(b->getRetainCount(), 2);  // the temporary list's reference
    list->removeObjectAtIndex(0);
    list->release();
    EXPECT_EQ(a->getRetainCount(), 1);
}

// The replaced object is not released on the spot but handed to the current pool, so a caller that
// fetched it just before can go on using it until that pool drains.
TEST_F(GNListTest, SetObjectAutoreleasesTheOldObject)
{
    GNObject* old = GNObject::allocAndInit().detach();
    GNObject* replacement = object();
    GNList* list = GNList::createWithObjects(old);
    old->release();  // the list holds the only reference

    // An inner pool catches what the list autoreleases from here on, so that the test can count it
    // and choose the moment when it drains.
    GNAutoreleasePool* inner = GNAutoreleasePool::allocAndInit().detach();
    list->setObjectAtIndex(replacement, 0);
    EXPECT_EQ(list->getObjectAtIndex(0), replacement);
    EXPECT_EQ(replacement->getRetainCount(), 2);
    // Still alive until the pool drains: the caller may be looking at it.
    EXPECT_TRUE(GNIsValidObject(old));
    // Still 1, but the reference has changed hands: it was the list's and is now the inner pool's.
    EXPECT_EQ(old->getRetainCount(), 1);
    EXPECT_EQ(inner->getCollectedCount(), 1);

    // Storing the pointer that is already there changes nothing.
    list->setObjectAtIndex(replacement, 0);
    EXPECT_EQ(replacement->getRetainCount(), 2);
    EXPECT_EQ(inner->getCollectedCount(), 1);
    // Draining the inner pool drops the last reference to the replaced object and so destroys it.
    inner->release();
    LogCapture log;
    EXPECT_FALSE(GNIsValidObject(old));
}

// "Absent" is judged by equality, since the other list holds different objects with the same
// letters. It is judged against the list as it grows: adding "rpsr" to "pq" takes r, skips p,
// takes s and skips the second r. The same holds when the list starts empty, where "pp" adds a
// single p.
TEST_F(GNListTest, AddsOtherLists)
{
    struct Case {
        const char* what;
        const char* start;
        const char* other;  // null: no list
        bool ifAbsent;
        const char* expected;
    };
    const Case cases[] = {
        { "into an empty list", "", "pqp", false, "pqp" },
        { "appended", "pq", "rp", false, "pqrp" },
        { "nothing", "pq", nullptr, false, "pq" },
        { "an empty list", "pq", "", false, "pq" },
        { "only absent ones", "pq", "rpsr", true, "pqrs" },
        { "only absent ones into an empty list", "", "pp", true, "p" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* list = listOf(c.start);
        GNList* other = c.other ? listOf(c.other) : nullptr;
        if (c.ifAbsent)
            list->addObjectsFromListIfAbsent(other);
        else
            list->addObjectsFromList(other);
        EXPECT_EQ(textOf(list), c.expected);
    }
}

// Source and target are the same list here, so a call must not lose or outrun its own input while
// it changes it.
TEST_F(GNListTest, AddsAndSetsFromItself)
{
    GNList* list = listOf("pq");
    // The number of objects to add has to be settled before the first one is appended. Following
    // the count as it grows would never reach the end.
    list->addObjectsFromList(list);
    EXPECT_EQ(textOf(list), "pqpq");
    list->addObjectsFromListIfAbsent(list);
    EXPECT_EQ(textOf(list), "pqpq");
    // Emptying the list before reading the source would leave nothing to copy.
    list->setObjectsFromList(list);
    EXPECT_EQ(textOf(list), "pqpq");
    list->setObjectsFromList(listOf("rs"));
    EXPECT_EQ(textOf(list), "rs");
    // No list counts as an empty one, so the old contents go.
    list->setObjectsFromList(nullptr);
    EXPECT_EQ(textOf(list), "");
}

// These mistakes end the process with code 1 instead of raising an exception, and the message
// names the method, the offending value and the contents of the list.
TEST_F(GNListTest, CallerErrorsAreFatal)
{
    struct Case {
        const char* list;
        void (*call)(GNList* list);
        const char* message;
    };
    // Null is refused in two ways by removeObject. A list that does not admit null rejects the
    // argument itself; one that admits it goes on to search, and as null is never found even when
    // stored, the message says it is not in the list. The checked index getter reports under the
    // name of the plain one. For an exchange the message names whichever index is out of range,
    // here the second in one case and the first in the other.
    const Case cases[] = {
        { "pq", [](GNList* l) { l->getObjectAtIndex(2); },
            "GNList::getObjectAtIndex(): Index 2 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->getObjectAtIndex(-1); },
            "GNList::getObjectAtIndex(): Index -1 out of range of (p, q)." },
        { "", [](GNList* l) { l->getObjectAtIndexChecked(0); },
            "GNList::getObjectAtIndex(): Index 0 out of range of ()." },
        { "pq", [](GNList* l) { l->addObject(nullptr); },
            "GNList::addObject(): Cannot add nil object to (p, q)." },
        { "pq", [](GNList* l) { l->addObjectIfAbsent(nullptr); },
            "GNList::addObjectIfAbsent(): Cannot add nil object into (p, q)." },
        { "pq", [](GNList* l) { l->insertObjectAtIndex(nullptr, 0); },
            "GNList::insertObjectAtIndex(): Cannot insert nil object into (p, q)." },
        { "pq", [](GNList* l) { l->insertObjectAtIndex(str("r"), 3); },
            "GNList::insertObjectAtIndex(): Index 3 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->insertObjectAtIndex(str("r"), -1); },
            "GNList::insertObjectAtIndex(): Index -1 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->setObjectAtIndex(str("r"), 2); },
            "GNList::setObjectAtIndex(): Index 2 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->removeObjectAtIndex(2); },
            "GNList::removeObjectAtIndex(): Index 2 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->removeObject(nullptr); },
            "GNList::removeObject(): Cannot remove nil object from (p, q)." },
        { "pq", [](GNList* l) { l->removeObject(str("x")); },
            "GNList::removeObject(): Object x not in list (p, q)." },
        { "p-", [](GNList* l) { l->removeObject(nullptr); },
            "GNList::removeObject(): Object (null) not in list (p, (null))." },
        { "pq", [](GNList* l) { l->removeObjectIdenticalTo(nullptr); },
            "GNList::removeObjectIdenticalTo(): Cannot remove nil object from (p, q)." },
        // An equal object is not the stored one.
        { "pq", [](GNList* l) { l->removeObjectIdenticalTo(str("p")); },
            "GNList::removeObjectIdenticalTo(): Object p not in list (p, q)." },
        { "pq", [](GNList* l) { l->exchangeObjectsAtIndexes(0, 2); },
            "GNList::exchangeObjectsAtIndexes(): Index 2 out of range of (p, q)." },
        { "pq", [](GNList* l) { l->exchangeObjectsAtIndexes(-1, 0); },
            "GNList::exchangeObjectsAtIndexes(): Index -1 out of range of (p, q)." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // gtest runs the block in a child process, so the exit ends the child while the loop goes
        // on with the next case.
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                c.call(listOf(c.list));
            },
            ::testing::ExitedWithCode(1), exactly(c.message));
    }
}

// Moving objects about must neither retain nor release them, so the counts are compared as well as
// the order.
TEST_F(GNListTest, ReordersWithoutChangingCounts)
{
    struct Case {
        const char* what;
        const char* start;
        void (*change)(GNList* list);
        const char* expected;
    };
    // An exchange swaps two places and leaves the rest, while a move to the front or end shifts
    // the objects in between: moving index 2 of "pqrs" to the front gives "rpqs", not "rqps". The
    // moves that name an object find it by equality, as the strings given are new ones, and
    // quietly ignore an absent one.
    const Case cases[] = {
        { "exchange", "pqrs", [](GNList* l) { l->exchangeObjectsAtIndexes(0, 3); }, "sqrp" },
        { "exchange with itself", "pqrs", [](GNList* l) { l->exchangeObjectsAtIndexes(2, 2); }, "pqrs" },
        { "reverse an even count", "pqrs", [](GNList* l) { l->reverseObjects(); }, "srqp" },
        { "reverse an odd count", "pqrst", [](GNList* l) { l->reverseObjects(); }, "tsrqp" },
        { "reverse one", "p", [](GNList* l) { l->reverseObjects(); }, "p" },
        { "index to front", "pqrs", [](GNList* l) { l->moveObjectAtIndexToFront(2); }, "rpqs" },
        { "front to front", "pqrs", [](GNList* l) { l->moveObjectAtIndexToFront(0); }, "pqrs" },
        { "index to end", "pqrs", [](GNList* l) { l->moveObjectAtIndexToEnd(1); }, "prsq" },
        { "end to end", "pqrs", [](GNList* l) { l->moveObjectAtIndexToEnd(3); }, "pqrs" },
        { "object to front", "pqrs", [](GNList* l) { l->moveObjectToFront(str("s")); }, "spqr" },
        { "object to end", "pqrs", [](GNList* l) { l->moveObjectToEnd(str("p")); }, "qrsp" },
        { "absent object to front", "pqrs", [](GNList* l) { l->moveObjectToFront(str("x")); }, "pqrs" },
        { "absent object to end", "pqrs", [](GNList* l) { l->moveObjectToEnd(str("x")); }, "pqrs" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* list = listOf(c.start);
        std::vector<GNObject*> objects = pointersOf(list);
        // Taken in the original order before the change. The comparison below reads the same
        // objects in the same order, wherever they stand by then.
        std::vector<int32_t> counts = retainCountsOf(objects);
        c.change(list);
        EXPECT_EQ(textOf(list), c.expected);
        EXPECT_EQ(retainCountsOf(objects), counts);
    }
}

// The index is the place the object has after the move. For p to 2, taking p out leaves "qrs", and
// putting it back at 2 gives "qrps". Indexes outside the list are brought to the nearest end,
// where insertObjectAtIndex would treat them as fatal.
TEST_F(GNListTest, MovesOneObjectToAnIndex)
{
    struct Case {
        const char* object;
        int32_t index;
        const char* expected;
    };
    const Case cases[] = {
        { "p", 2, "qrps" },   // counted in the list without p
        { "p", 10, "qrsp" },  // beyond the end: last
        { "p", 3, "qrsp" },   // the shortened count: last
        { "s", 0, "spqr" },   // to the front
        { "q", 1, "pqrs" },   // where it is
        { "r", -3, "rpqs" },  // before the front: first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " to " + std::to_string(c.index));
        GNList* list = listOf("pqrs");
        list->moveObjectToIndex(str(c.object), c.index);
        EXPECT_EQ(textOf(list), c.expected);
    }
}

// The objects end up side by side in the order they had in the list. A run moved towards the front
// starts at the index: for "st" to 1, s lands on 1 and t on 2. A run moved towards the end
// finishes there: for "pq" to 3, p lands on 2 and q on 3.
TEST_F(GNListTest, MovesObjectsToAnIndexAsOneRun)
{
    struct Case {
        const char* objects;
        int32_t index;
        const char* expected;
    };
    const Case cases[] = {
        { "st", 1, "pstqr" },   // a run moved forward
        { "pq", 3, "rspqt" },   // a run moved back: it ends at the index
        { "pr", 4, "qstpr" },   // gathered, then moved back
        { "qr", 2, "pqrst" },   // already there
        { "pt", 2, "qrpts" },   // gathering passes the index, which moves up
        { "qt", 3, "prsqt" },   // the same, the index inside the gathered span
        { "tp", 2, "qrpts" },   // the order given does not matter
        { "r", 0, "rpqst" },    // one object
        { "", 2, "pqrst" },     // nothing
        { "ss", 0, "spqrt" },   // named twice, moved once
        { "qs", 10, "prtqs" },  // beyond the end: the run ends last
        { "st", -2, "stpqr" },  // before the front: the run starts first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.objects) + " to " + std::to_string(c.index));
        GNList* list = listOf("pqrst");
        std::vector<GNObject*> objects = pointersOf(list);
        std::vector<int32_t> counts = retainCountsOf(objects);
        list->moveObjectsToIndex(listOf(c.objects), c.index);
        EXPECT_EQ(textOf(list), c.expected);
        EXPECT_EQ(retainCountsOf(objects), counts);
    }
    // A missing list of objects is accepted and moves nothing, just like an empty one.
    GNList* list = listOf("pq");
    list->moveObjectsToIndex(nullptr, 0);
    EXPECT_EQ(textOf(list), "pq");
}

// Unlike the fatal errors above, these raise an assertion exception that a caller can catch, and
// the list must be unchanged afterwards.
TEST_F(GNListTest, MovingWhatIsNotThereRaises)
{
    struct Case {
        const char* what;
        void (*call)(GNList* list);
        const char* condition;
    };
    // With "qx" the q is present and comes first. The list must still read "pqr" and not "qpr", so
    // the objects have to be looked up before the first one is moved.
    const Case cases[] = {
        { "absent object", [](GNList* l) { l->moveObjectToIndex(str("x"), 0); }, "oldIndex != -1" },
        { "one absent of several", [](GNList* l) { l->moveObjectsToIndex(listOf("qx"), 0); }, "oldIndex != -1" },
        { "index past the end to front", [](GNList* l) { l->moveObjectAtIndexToFront(3); },
            "fromIndex < _numElements" },
        { "negative index to end", [](GNList* l) { l->moveObjectAtIndexToEnd(-1); }, "fromIndex >= 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* list = listOf("pqr");
        std::string raised = raisedBy([&] { c.call(list); });
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for a prefix. The line number in the middle of the message is left out of the
        // comparison, since it changes with the source.
        EXPECT_EQ(raised.rfind("GNAssertionException: Assertion failed in line ", 0), 0u) << raised;
        EXPECT_TRUE(endsWith(raised, std::string(": ") + c.condition + ".")) << raised;
        EXPECT_EQ(textOf(list), "pqr");
    }
}

// Negative, zero or positive as the first letter of the first string is smaller, equal or greater;
// the rest of the text is ignored, so "b1" and "b2" rank the same. Both arguments must be strings
// and not null. The counter is optional.
int compareFirstLetter(GNObject* first, GNObject* second, void* userData)
{
    if (userData)
        ++*static_cast<int*>(userData);
    return static_cast<GNString*>(first)->getCString()[0] - static_cast<GNString*>(second)->getCString()[0];
}

// Shows the ranks of longer strings and hides the order among equal ones, which the sort does not
// promise.
std::string firstLetters(GNList* list)
{
    std::string letters;
    for (int32_t i = 0; i < list->getCount(); ++i)
        letters += static_cast<GNString*>(list->getObjectAtIndex(i))->getCString()[0];
    return letters;
}

TEST_F(GNListTest, SortsWithTheFunctionAndItsUserData)
{
    struct Case {
        const char* start;
        const char* expected;
        int maximumCalls;  // -1: not checked
    };
    // A list of n objects that is already in order costs n - 1 calls, one per neighbouring pair: 3
    // for "pqrs" and 2 for "ppp". Lists of none or one need no call.
    const Case cases[] = {
        { "", "", 0 },
        { "p", "p", 0 },
        { "pqrs", "pqrs", 3 },  // already ordered: only the pairs are compared
        { "ppp", "ppp", 2 },    // equal is ordered too
        { "srqp", "pqrs", -1 },
        { "qpq", "pqq", -1 },
        // Long enough to leave the small-range path of the sort.
        { "zyxwvutsrqponmlkjihgfedcbazyxwvu", "abcdefghijklmnopqrstuuvvwwxxyyzz", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        GNList* list = listOf(c.start);
        int calls = 0;
        list->sortUsingFunction(&compareFirstLetter, &calls);
        EXPECT_EQ(textOf(list), c.expected);
        if (c.maximumCalls >= 0) {
            EXPECT_EQ(calls, c.maximumCalls);
        }
    }
}

TEST_F(GNListTest, SortKeepsEveryObjectOfEqualRank)
{
    // Equal first letters may change their order, but no object may be lost,
    // doubled or change its count.
    GNList* list = GNList::createWithObjects(str("b1"), str("a1"), str("c1"), str("b2"), str("a2"), str("a3"));
    std::vector<GNObject*> before = pointersOf(list);
    std::vector<int32_t> counts = retainCountsOf(before);
    list->sortUsingFunction(&compareFirstLetter, nullptr);
    EXPECT_EQ(firstLetters(list), "aaabbc");
    std::vector<GNObject*> after = pointersOf(list);
    // Compares pointers and not texts, so an object stored twice in place of a lost one with equal
    // text would be noticed.
    EXPECT_TRUE(std::is_permutation(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(retainCountsOf(before), counts);
}

// Raises on the tenth call exactly, so userData must point to a counter that starts at 0. The
// comparison is called with null for its own counter, or calls would be counted twice.
int raiseAfterTenCalls(GNObject* first, GNObject* second, void* userData)
{
    if (++*static_cast<int*>(userData) == 10)
        GNException::raiseWithFormat("GNTestException", "comparison %i refused", 10);
    return compareFirstLetter(first, second, nullptr);
}

// The letters are in reverse order and numerous enough for a tenth comparison, so the exception
// strikes in the middle of the work. No half-sorted order and no changed count may show
// afterwards.
TEST_F(GNListTest, SortThatRaisesLeavesTheListAsItWas)
{
    GNList* list = listOf("zyxwvutsrqponmlkjihgfedcba");
    std::vector<GNObject*> before = pointersOf(list);
    std::vector<int32_t> counts = retainCountsOf(before);
    int calls = 0;
    LogCapture log;
    std::string raised = raisedBy([&] { list->sortUsingFunction(&raiseAfterTenCalls, &calls); });
    EXPECT_EQ(raised, "GNTestException: comparison 10 refused");
    EXPECT_EQ(pointersOf(list), before);
    EXPECT_EQ(retainCountsOf(before), counts);

    // A missing function is refused by an assertion whose failed condition is the name of the
    // argument.
    raised = raisedBy([&] { list->sortUsingFunction(nullptr, nullptr); });
    EXPECT_TRUE(endsWith(raised, ": compar.")) << raised;
}

// Lets the comparison function below reach the list being sorted, since its userData is already
// taken by the counter. Set just for the duration of one sort.
GNList* gShrinkingList = nullptr;

// Changes the list from within its own sort, on the third comparison.
int removeLastWhileComparing(GNObject* first, GNObject* second, void* userData)
{
    if (++*static_cast<int*>(userData) == 3)
        gShrinkingList->removeLastObject();
    return compareFirstLetter(first, second, nullptr);
}

// The sort begins with four objects, and the third comparison removes p. Storing the sorted result
// of four would bring back an object the list has given up, so the result is dropped and "srq"
// stays in its unsorted order.
TEST_F(GNListTest, SortLeavesAListChangedByItsFunctionAsItWasLeft)
{
    GNList* list = listOf("srqp");
    gShrinkingList = list;
    int calls = 0;
    list->sortUsingFunction(&removeLastWhileComparing, &calls);
    // The list goes away with the pool, so the global must not keep pointing to it.
    gShrinkingList = nullptr;
    EXPECT_EQ(textOf(list), "srq");
}

// The new list shares the objects of the old one and retains them, while the order of the old one
// stays as it was.
TEST_F(GNListTest, SortedListIsACopy)
{
    GNList* list = listOf("rpq");
    GNList* sorted = list->getSortedListUsingFunction(&compareFirstLetter, nullptr);
    EXPECT_NE(sorted, list);
    EXPECT_EQ(textOf(sorted), "pqr");
    EXPECT_EQ(textOf(list), "rpq");
    EXPECT_EQ(list->getObjectAtIndex(0)->getRetainCount(), 3);  // the pool and both lists
}

// This call overwrites pointers without retaining the new or releasing the old. It is balanced
// here because the two lists swap contents: each ends up with pointers for which the other had
// taken a reference, and gives those back when it is destroyed.
TEST_F(GNListTest, CopiesPointersWithoutCounts)
{
    GNList* list = listOf("pq");
    GNList* other = listOf("rs");
    std::vector<GNObject*> mine = pointersOf(list);
    std::vector<GNObject*> theirs = pointersOf(other);
    std::vector<int32_t> myCounts = retainCountsOf(mine);
    std::vector<int32_t> theirCounts = retainCountsOf(theirs);
    // The caller balances the counts itself: here by handing the old pointers
    // to the other list the same way.
    GNList* saved = GNList::createWithList(list);
    list->copyObjectPointersFromList(other);
    other->copyObjectPointersFromList(saved);
    EXPECT_EQ(pointersOf(list), theirs);
    EXPECT_EQ(pointersOf(other), mine);
    // The one extra reference per object belongs to the saved list; the copying itself added none.
    EXPECT_EQ(retainCountsOf(mine), std::vector<int32_t>({ myCounts[0] + 1, myCounts[1] + 1 }));
    EXPECT_EQ(retainCountsOf(theirs), theirCounts);

    // A missing list and one of another length are both refused, because each place must receive
    // exactly one pointer. The check at the end shows that neither attempt wrote anything.
    std::string raised = raisedBy([&] { list->copyObjectPointersFromList(nullptr); });
    EXPECT_TRUE(endsWith(raised, ": otherList.")) << raised;
    raised = raisedBy([&] { list->copyObjectPointersFromList(listOf("p")); });
    EXPECT_TRUE(endsWith(raised, ": otherList->getCount() == getCount().")) << raised;
    EXPECT_EQ(pointersOf(list), theirs);
}

// The references move together with the pointers. The source ends up empty without releasing
// anything and the target retains nothing, so the counts stay equal throughout.
TEST_F(GNListTest, TransfersObjectsToTheFrontOfAnotherList)
{
    struct Case {
        const char* source;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        { "pq", "rs", "pqrs" },
        { "pq", "", "pq" },
        { "", "rs", "rs" },
        { "p", "qrs", "pqrs" },  // the target's objects move up over themselves
        { "pqrstuvw", "xyz", "pqrstuvwxyz" },  // the target must grow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " before " + c.target);
        GNList* source = listOf(c.source);
        GNList* target = listOf(c.target);
        // Source objects first, then those of the target, collected before the transfer, since the
        // source can no longer be asked afterwards.
        std::vector<GNObject*> objects = pointersOf(source);
        for (GNObject* object : pointersOf(target))
            objects.push_back(object);
        std::vector<int32_t> counts = retainCountsOf(objects);
        source->transferObjectsToFrontOfList(target, false);
        EXPECT_EQ(textOf(target), c.expected);
        EXPECT_EQ(source->getCount(), 0);
        EXPECT_EQ(retainCountsOf(objects), counts);
    }
}

// A refused transfer must leave both lists as they were, so the checks have to come before the
// first pointer is moved.
TEST_F(GNListTest, TransferRefusesWhatItCannotDo)
{
    struct Case {
        const char* what;
        void (*call)(GNList* source, GNList* target);
        const char* name;
        const char* reasonEnd;
    };
    const Case cases[] = {
        { "to the end", [](GNList* s, GNList* t) { s->transferObjectsToFrontOfList(t, true); },
            "GNNotImplementedException", "GNList.cpp." },
        { "between owning and borrowing lists",
            [](GNList* s, GNList*) {
                // This case brings its own target, because the one from the loop retains its
                // objects. Moving between the two kinds would leave references that nobody gives
                // back, or releases that nobody owes.
                GNList* borrowing = GNList::createWithObjects();
                borrowing->disableRetaining();
                s->transferObjectsToFrontOfList(borrowing, false);
            },
            "GNAssertionException", ": _retainingDisabled == targetList->_retainingDisabled." },
        { "onto itself", [](GNList* s, GNList*) { s->transferObjectsToFrontOfList(s, false); },
            "GNAssertionException", ": targetList != this." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* source = listOf("pq");
        GNList* target = listOf("r");
        LogCapture log;
        std::string raised = raisedBy([&] { c.call(source, target); });
        EXPECT_EQ(raised.rfind(std::string(c.name) + ": ", 0), 0u) << raised;
        EXPECT_TRUE(endsWith(raised, c.reasonEnd)) << raised;
        EXPECT_EQ(textOf(source), "pq");
        EXPECT_EQ(textOf(target), "r");
    }
    // An empty list has nothing to transfer, not even to the end.
    GNList* target = listOf("r");
    // The end is refused for a list with contents, but an empty source returns before that refusal
    // is reached.
    EXPECT_EQ(raisedBy([&] { GNList::createWithObjects()->transferObjectsToFrontOfList(target, true); }), "");
    EXPECT_EQ(textOf(target), "r");
}

TEST_F(GNListTest, DescribesItsObjects)
{
    struct Case {
        const char* letters;
        const char* expected;
    };
    const Case cases[] = {
        { "", "()" },
        { "p", "(p)" },
        { "pqrs", "(p, q, r, s)" },                         // up to four on one line
        { "pqrst", "(p,\r\n  q,\r\n  r,\r\n  s,\r\n  t)" },  // five: one per line
        { "p-", "(p, (null))" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        GNString* description = listOf(c.letters)->getObjectDescription();
        EXPECT_STREQ(description->getCString(), c.expected);
        EXPECT_FALSE(description->isMutable());
    }
    // A list inside a list is described by its own description, brackets included.
    GNList* nested = GNList::createWithObjects(listOf("pq"), str("r"));
    EXPECT_STREQ(nested->getObjectDescription()->getCString(), "((p, q), r)");
}

// Adds to a list while it is described.
class GrowingWhenDescribed : public GNObject {
public:
    // Describing an object normally changes nothing; this one appends a string to the list that is
    // asking, so the count rises in the middle of the walk.
    GNString* getObjectDescription() override
    {
        growing->addObject(GNString::createWithCString("x"));
        return GNString::createWithCString("grower");
    }

    // Not retained: the list owns this object, and a reference in return would keep both alive for
    // good. It must be set before the object is described.
    GNList* growing = nullptr;
};

// The list has two objects when the description starts. Describing the second one adds a third,
// which is not written out: the text stops after the original two and marks the rest with "...".
TEST_F(GNListTest, DescriptionMarksAListThatGrewMeanwhile)
{
    GNList* list = listOf("p");
    auto* grower = GNAllocAndInit<GrowingWhenDescribed>().detach();
    grower->growing = list;
    list->addObject(grower);
    grower->release();
    EXPECT_STREQ(list->getObjectDescription()->getCString(), "(p, grower, ...)");
    EXPECT_EQ(list->getCount(), 3);
}

TEST_F(GNListTest, DescribesPointersThatAreNoObjects)
{
    GNObject* gone = GNObject::allocAndInit().detach();
    GNList* list = GNList::allocAndInit().detach();
    // Needed to get a dead pointer into a list at all, as a retaining list would keep the object
    // alive through the release below.
    list->disableRetaining();
    list->addObject(str("p"));
    list->addObject(gone);
    gone->release();
    LogCapture log;
    // The pointer has to be checked before it is asked for a description, since calling a method
    // on a destroyed object is undefined.
    EXPECT_STREQ(list->getObjectDescription()->getCString(), "(p, NotAnObject)");
    // The list borrowed its objects, so destroying it does not touch the dead pointer.
    list->release();
}

// The address is formatted at the full width of a pointer. A 32-bit format would cut it short on a
// 64-bit platform.
TEST_F(GNListTest, ShortAndDebugDescriptionsCarryTheFullAddress)
{
    GNList* list = listOf("pqr");
    // With 16 hexadecimal digits the longer text takes 31 characters including the terminator.
    char expected[64];
    snprintf(expected, sizeof expected, "GNList (0X%" PRIXPTR ")(3)", reinterpret_cast<uintptr_t>(list));
    EXPECT_STREQ(list->getShortDescription()->getCString(), expected);
    snprintf(expected, sizeof expected, "(GNList*)0X%" PRIXPTR, reinterpret_cast<uintptr_t>(list));
    EXPECT_STREQ(list->getDebugDescription()->getCString(), expected);
}

// Lists are equal when they have the same length and equal objects in the same places. Null, other
// classes and a null facing an object must all answer false without failing.
TEST_F(GNListTest, ComparesElementByElement)
{
    GNList* list = listOf("pq");
    struct Case {
        const char* what;
        GNObject* other;
        bool equal;
    };
    const Case cases[] = {
        { "itself", list, true },
        { "equal objects in other pointers", listOf("pq"), true },
        { "null", nullptr, false },
        { "another class", str("pq"), false },
        { "another count", listOf("pqr"), false },
        { "another order", listOf("qp"), false },
        { "another object", listOf("px"), false },
        { "null where an object stands", listOf("p-"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list->isEqual(c.other), c.equal);
    }
    // Two nulls in the same place count as equal here, although a lookup for null finds nothing.
    EXPECT_TRUE(listOf("p-")->isEqual(listOf("p-")));
}

// Accepts the strings whose text is in its set of letters.
class LetterQualifier : public GNQualifier {
public:
    // Keeps the pointer to the letters and not a copy, so they must outlive the qualifier; the
    // tests pass string literals. The result belongs to the pool.
    static LetterQualifier* create(const char* letters, bool acceptsAll)
    {
        auto* qualifier = GNAllocAndInit<LetterQualifier>().detach();
        qualifier->_letters = letters;
        qualifier->_acceptsAll = acceptsAll;
        qualifier->autorelease();
        return qualifier;
    }

    bool acceptsAllObjects() override { return _acceptsAll; }
    bool acceptsObject(GNObject* object) override
    {
        // Counts before deciding, so refused objects are included.
        ++asked;
        auto* text = static_cast<GNString*>(object);
        return text && strchr(_letters, text->getCString()[0]);
    }

    int asked = 0;

private:
    const char* _letters = "";
    bool _acceptsAll = false;
};

TEST_F(GNListTest, FiltersWithAQualifier)
{
    GNList* list = listOf("pqrpst");
    // Without a qualifier, and with one that accepts everything, the answer is the list itself and
    // not a copy. A change to such a result changes the original too.
    EXPECT_EQ(list->getFilteredListWithQualifier(nullptr), list);
    LetterQualifier* all = LetterQualifier::create("", true);
    EXPECT_EQ(list->getFilteredListWithQualifier(all), list);
    // The general answer settles the matter, so no single object is put to the qualifier.
    EXPECT_EQ(all->asked, 0);

    struct Case {
        const char* letters;
        const char* expected;
    };
    const Case cases[] = {
        { "pt", "ppt" },  // in order, repeated ones included
        { "x", "" },      // none
        { "pqrst", "pqrpst" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        LetterQualifier* qualifier = LetterQualifier::create(c.letters, false);
        GNList* filtered = list->getFilteredListWithQualifier(qualifier);
        // A qualifier that does not claim to accept everything gives a separate list, even when it
        // happens to accept each object, as in the last case.
        EXPECT_NE(filtered, list);
        EXPECT_EQ(textOf(filtered), c.expected);
        EXPECT_EQ(qualifier->asked, list->getCount());
    }
    EXPECT_EQ(textOf(list), "pqrpst");
}

// The index is switched on after the list was filled, so it has to take in the objects already
// there.
TEST_F(GNListTest, HashIndexAnswersIdentityLookups)
{
    GNList* list = GNList::createWithObjects();
    std::vector<GNObject*> objects;
    for (int i = 0; i < 500; ++i) {
        objects.push_back(object());
        list->addObject(objects.back());
    }
    // This makes the object at 7 stand at 500 as well. Lookups must go on answering 7.
    list->addObject(objects[7]);  // held twice: the first position answers
    list->setUsesHashIndex(true);
    list->setUsesHashIndex(true);  // switching on again changes nothing

    // An assertion, so that a broken index stops at the first wrong answer instead of reporting
    // hundreds.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(list->getIndexOfObjectIdenticalTo(objects[static_cast<size_t>(i)]), i);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(object()), -1);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    EXPECT_EQ(list->getIndexOfObject(objects[499]), 499);
    EXPECT_TRUE(list->containsObjectIdenticalTo(objects[0]));

    list->setUsesHashIndex(false);
    // Without the index the lookup must give the same answer, 7 and not 500.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(objects[7]), 7);
}

// Eight objects in 300 rounds make 2400 entries. Object i stands at i, i + 8, i + 16 and so on, so
// the right answer is i.
TEST_F(GNListTest, HashIndexAnswersTheFirstOfRepeatedPointers)
{
    // Long runs of one pointer fill long stretches of buckets, which the
    // table's growth reorders; the first position must still answer.
    GNList* list = GNList::createWithObjects();
    std::vector<GNObject*> objects;
    for (int i = 0; i < 8; ++i)
        objects.push_back(object());
    for (int round = 0; round < 300; ++round)
        for (GNObject* repeated : objects)
            list->addObject(repeated);
    list->setUsesHashIndex(true);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(objects[static_cast<size_t>(i)]), i);
    }
}

TEST_F(GNListTest, HashIndexFollowsChangesOfTheList)
{
    GNList* list = listOf("pqrs");
    GNObject* p = list->getObjectAtIndex(0);
    GNObject* s = list->getObjectAtIndex(3);
    GNObject* x = str("x");
    list->setUsesHashIndex(true);
    // Asked once before the first change: s moves from 3 to 2 in the first step, so a position
    // remembered from here would then be wrong.
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(s), 3);

    struct Step {
        const char* what;
        void (*change)(GNList* list, GNObject* x);
        int32_t indexOfP;
        int32_t indexOfS;
        int32_t indexOfX;
    };
    // The steps build on each other: "qrs", then "xqrs", "srqx", "xrqx" and empty. After
    // "replaced" x stands at 0 and 3, and the first place answers. The removed objects can still
    // be asked for, because the pool keeps them alive.
    const Step steps[] = {
        { "removed at the front", [](GNList* l, GNObject*) { l->removeObjectAtIndex(0); }, -1, 2, -1 },
        { "inserted at the front", [](GNList* l, GNObject* x) { l->insertObjectAtIndex(x, 0); }, -1, 3, 0 },
        { "reversed", [](GNList* l, GNObject*) { l->reverseObjects(); }, -1, 0, 3 },
        { "replaced", [](GNList* l, GNObject* x) { l->setObjectAtIndex(x, 0); }, -1, -1, 0 },
        { "emptied", [](GNList* l, GNObject*) { l->removeAllObjects(); }, -1, -1, -1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(list, x);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(p), step.indexOfP);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(s), step.indexOfS);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(x), step.indexOfX);
    }

    // The objects of a transfer count for the target's index as well.
    GNList* source = listOf("ab");
    GNObject* a = source->getObjectAtIndex(0);
    GNList* target = listOf("cd");
    GNObject* d = target->getObjectAtIndex(1);
    target->setUsesHashIndex(true);
    EXPECT_EQ(target->getIndexOfObjectIdenticalTo(d), 1);
    source->transferObjectsToFrontOfList(target, false);
    EXPECT_EQ(target->getIndexOfObjectIdenticalTo(a), 0);
    EXPECT_EQ(target->getIndexOfObjectIdenticalTo(d), 3);
}

// A short list is scanned and a long one answers from its index: across the
// length where one gives way to the other, growing and shrinking, every
// lookup answers the first position a scan finds.
TEST_F(GNListTest, HashIndexAnswersAsAScanWhileTheListGrowsAndShrinks)
{
    GNList* list = GNList::createWithObjects();
    list->setAllowsNilObjects(true);
    list->setUsesHashIndex(true);
    std::vector<GNObject*> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(object());
    GNObject* outsider = object();
    // The reference answer, found by walking the list through its index getter without using the
    // lookup under test.
    auto scanned = [&](GNObject* wanted) {
        for (int32_t i = 0; i < list->getCount(); ++i)
            if (list->getObjectAtIndex(i) == wanted)
                return i;
        return -1;
    };
    // Runs after each change. A failed assertion inside leaves just this lambda and not the test;
    // the traces then tell at which change and length it happened.
    auto expectScanAnswers = [&](const char* when) {
        SCOPED_TRACE(when);
        SCOPED_TRACE(list->getCount());
        for (GNObject* each : objects)
            ASSERT_EQ(list->getIndexOfObjectIdenticalTo(each), scanned(each));
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(outsider), -1);
        EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    };
    // One at a time up to 40, a null and a repeat among them, every object
    // looked up after each step: each length from empty to well past 16.
    for (size_t i = 0; i < objects.size(); ++i) {
        // Object 5 is replaced by a null and so is missing from the list until the end of the
        // test, when both ways of searching must answer -1 for it. Object 3 is added again behind
        // object 20, at position 21.
        list->addObject(i == 5 ? nullptr : objects[i]);
        if (i == 20)
            list->addObject(objects[3]);
        expectScanAnswers("grown");
    }
    // Turns the repeat into the first of its pair: with 41 entries, positions 3 and 21 become 37
    // and 19, so object 3 must now answer 19.
    list->reverseObjects();
    expectScanAnswers("reversed");
    // Object 39 came last and stands first after the reversal. A second copy in front of it puts
    // it at 0 and 1.
    list->insertObjectAtIndex(objects[39], 0);
    expectScanAnswers("a repeat in front");
    // Removing from the middle shifts the objects behind the gap and leaves those before it. With
    // one object left the index is 1 / 2 = 0, which is still valid.
    while (list->getCount() > 0) {
        list->removeObjectAtIndex(list->getCount() / 2);
        expectScanAnswers("shrunk");
    }
    // Switched on at a length past the scan: the index is made at once.
    for (GNObject* each : objects)
        list->addObject(each);
    list->setUsesHashIndex(false);
    list->setUsesHashIndex(true);
    expectScanAnswers("switched on long");
}

// Nulls are not found themselves but still count as places, so q answers 3 and p answers 1.
TEST_F(GNListTest, HashIndexSkipsNull)
{
    GNList* list = listOf("-p-q");
    list->setUsesHashIndex(true);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(nullptr), -1);
    EXPECT_EQ(list->getIndexOfObjectIdenticalTo(list->getObjectAtIndex(3)), 3);
    EXPECT_EQ(list->getIndexOfObject(str("p")), 1);
}

} // namespace
