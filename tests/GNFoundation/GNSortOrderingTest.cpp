/*
 * Checks how objects are compared and sorted by a key, a direction and, optionally, a compare
 * function or a comparison object. SortPerson supplies records whose values are read by key, and
 * the tables in the tests pair inputs with the exact result expected. The same rules are reached
 * along two routes: GNCompareObjectsBySortOrderings, which takes one ordering or a list of them
 * through a void pointer, and GNSortListBySortOrderings, which sorts a list in place. The
 * fixture's autorelease pool must exist before a test creates objects, since most of them are
 * autoreleased and are used until the test ends.
 */
#include "GNFoundation/GNSortOrdering.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// A record with a name, an age and a city, any of which may be missing.
class SortPerson : public GNObject {
    GN_DECLARE_CLASS(SortPerson)
public:
    static SortPerson* create(const char* name, int age, const char* city)  // autoreleased
    {
        // detach() takes the new object out of its GNRef, so this function holds the reference
        // until autorelease() below passes it to the current pool. Without that call each person
        // would leak.
        SortPerson* person = allocAndInit().detach();
        if (name)
            person->_name = GNString::createWithCString(name);
        // A negative age means no age and leaves _age null, while 0 is stored as a real number.
        // The null is what the missing value cases in the tables rely on.
        if (age >= 0)
            person->_age = GNNumber::createWithInt(age);
        if (city)
            person->_city = GNString::createWithCString(city);
        person->autorelease();
        return person;
    }

    // The dash keeps a person without a name visible in the expected lists; it is a label for the
    // tests and plays no part in comparing.
    std::string getLabel() { return _name ? _name->getCString() : "-"; }

protected:
    // Gives up this class's own references first and then lets the base class do its part.
    void releaseObjects() override
    {
        _name.reset();
        _age.reset();
        _city.reset();
        GNObject::releaseObjects();
    }

private:
    GNRef<GNString> _name;
    GNRef<GNNumber> _age;
    GNRef<GNString> _city;
};

GN_DEFINE_CLASS(SortPerson, GNObject)
{
    // The attributes are registered with a leading underscore, while the orderings ask for "name",
    // "age" and "city". The expected orders can only come out if the key lookup finds the
    // underscored attributes, so renaming one here without the other breaks the sorting tests.
    declaration.attribute("_name", &SortPerson::_name)
        .attribute("_age", &SortPerson::_age)
        .attribute("_city", &SortPerson::_city);
}

namespace {

// Gives each test its own pool. Raw pointers to autoreleased people, strings and orderings stay
// valid through the test body and must not be kept beyond TearDown.
class GNSortOrderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _pool = GNAutoreleasePool::allocAndInit().detach();
    }
    void TearDown() override { _pool->release(); }

    GNAutoreleasePool* _pool = nullptr;
};

// Passes the direction on as a plain integer, so tests can also try values outside 0 to 3, such as
// 5, 7 or -1. The tests do not release the result.
GNSortOrdering* ordering(const char* key, int32_t direction)
{
    return GNSortOrdering::createWithKeyAndDirection(GNString::createWithCString(key), direction);
}

// Reads the labels in list order. The cast is unchecked, so the list must hold nothing but
// SortPerson objects.
std::vector<std::string> labelsOf(GNList* people)
{
    std::vector<std::string> labels;
    for (int32_t i = 0; i < people->getCount(); ++i)
        labels.push_back(static_cast<SortPerson*>(people->getObjectAtIndex(i))->getLabel());
    return labels;
}

// Must stay negative, because SortPerson::create treats 0 and above as an age that is present.
constexpr int kNoAge = -1;

} // namespace

TEST_F(GNSortOrderingTest, IsRegisteredAndKeepsItsSettings)
{
    GNSortOrdering* sort = ordering("name", GNSortOrdering::Descending);
    EXPECT_TRUE(sort->isMemberOfClassWithName("GNSortOrdering"));
    EXPECT_TRUE(sort->getClassDescription()->getSuperClassname()->isEqualToCString("GNObject"));
    EXPECT_TRUE(sort->getKey()->isEqualToCString("name"));
    EXPECT_EQ(sort->getDirection(), GNSortOrdering::Descending);
    EXPECT_EQ(sort->getComparisonObject(), nullptr);
    EXPECT_EQ(sort->getCompareFunction(), nullptr);
    sort->setDirection(GNSortOrdering::CaseInsensitiveAscending);
    EXPECT_EQ(sort->getDirection(), GNSortOrdering::CaseInsensitiveAscending);
    // A lambda without captures converts to a plain function pointer, so the getter's result can
    // be compared with it directly.
    GNListCompareFunction function = [](GNObject*, GNObject*, void*) { return 0; };
    sort->setCompareFunction(function);
    EXPECT_EQ(sort->getCompareFunction(), function);
}

TEST_F(GNSortOrderingTest, HoldsItsKeyAndComparisonObjectUntilReleased)
{
    GNString* key = GNString::createWithCString("age");
    GNObject* formatter = GNObject::createObject();
    // The counts are taken as a baseline because a fresh object's own count is not assumed; the
    // checks below look at the difference of one that the ordering makes.
    const int32_t keyCount = key->getRetainCount();
    const int32_t formatterCount = formatter->getRetainCount();

    // Built with a reference of its own rather than through a create function, so that release()
    // below ends its life inside the test. An autoreleased ordering would still hold the key when
    // the counts are checked.
    GNSortOrdering* sort = GNSortOrdering::allocAndInit().detach();
    sort->setKey(key);
    sort->setComparisonObject(formatter);
    EXPECT_EQ(sort->getKey(), key);
    EXPECT_EQ(sort->getComparisonObject(), formatter);
    EXPECT_EQ(key->getRetainCount(), keyCount + 1);
    EXPECT_EQ(formatter->getRetainCount(), formatterCount + 1);

    sort->setComparisonObject(nullptr);
    EXPECT_EQ(formatter->getRetainCount(), formatterCount);
    // Set a second time so that the ordering holds both objects again when it is released;
    // otherwise the last check would say nothing about the comparison object.
    sort->setComparisonObject(formatter);
    sort->release();
    EXPECT_EQ(key->getRetainCount(), keyCount);
    EXPECT_EQ(formatter->getRetainCount(), formatterCount);
}

TEST_F(GNSortOrderingTest, DescribesKeyAndDirection)
{
    struct Case {
        const char* key;
        int32_t direction;
        const char* suffix;
    };
    // Directions outside 0 to 3 are accepted and described as undefined, on both sides of the
    // range: 5 above it and -1 below it.
    constexpr Case kCases[] = {
        { "name", 0, " key:name direction:ascending" },
        { "age", 1, " key:age direction:descending" },
        { "city", 2, " key:city direction:case insensitive ascending" },
        { "name", 3, " key:name direction:case insensitive descending" },
        { "name", 5, " key:name direction:undefined" },
        { "name", -1, " key:name direction:undefined" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.suffix);
        GNSortOrdering* sort = ordering(c.key, c.direction);
        // The description contains the object's address, which differs from run to run, so the
        // expected text is put together for each ordering.
        const std::string expected = "GNSortOrdering (0X" + hexAddress(sort) + ")" + c.suffix;
        EXPECT_EQ(std::string(sort->getObjectDescription()->getCString()), expected);
    }
}

TEST_F(GNSortOrderingTest, ComparesTwoObjectsByOneOrdering)
{
    // Each side is a person with the given name (key "name") or age (key
    // "age"); null means the person has no such value.
    struct Case {
        const char* what;
        const char* key;
        int32_t direction;
        const char* firstName;
        int firstAge;
        const char* secondName;
        int secondAge;
        int expected;
    };
    // Only direction 1 turns results round for numbers and missing values; directions 2 and 3
    // affect text alone. With direction 3, "apple" against "Banana" gives 1, yet ages 1 and 2
    // still give -1 and a missing name still comes first. In plain order "apple" follows "Banana"
    // because 'a' is 97 and 'B' is 66; without regard to case it precedes it.
    constexpr Case kCases[] = {
        { "numbers ascending", "age", 0, nullptr, 1, nullptr, 2, -1 },
        { "numbers descending", "age", 1, nullptr, 1, nullptr, 2, 1 },
        { "equal numbers", "age", 1, nullptr, 4, nullptr, 4, 0 },
        { "missing value first when ascending", "age", 0, nullptr, kNoAge, nullptr, 5, -1 },
        { "value after the missing one when ascending", "age", 0, nullptr, 5, nullptr, kNoAge, 1 },
        { "missing value last when descending", "age", 1, nullptr, kNoAge, nullptr, 5, 1 },
        { "both missing", "age", 1, nullptr, kNoAge, nullptr, kNoAge, 0 },
        { "plain string order puts capitals first", "name", 0, "apple", kNoAge, "Banana", kNoAge, 1 },
        { "plain string order, descending", "name", 1, "apple", kNoAge, "Banana", kNoAge, -1 },
        { "case insensitive ascending", "name", 2, "apple", kNoAge, "Banana", kNoAge, -1 },
        { "case insensitive descending", "name", 3, "apple", kNoAge, "Banana", kNoAge, 1 },
        { "case insensitive equal", "name", 2, "apple", kNoAge, "APPLE", kNoAge, 0 },
        { "case sensitive unequal", "name", 0, "apple", kNoAge, "APPLE", kNoAge, 1 },
        { "numbers with direction 2 compare as ascending", "age", 2, nullptr, 1, nullptr, 2, -1 },
        { "numbers with direction 3 compare as ascending", "age", 3, nullptr, 1, nullptr, 2, -1 },
        { "direction 3 keeps missing values first", "name", 3, nullptr, kNoAge, "apple", kNoAge, -1 },
        { "an undefined direction compares as ascending", "age", 7, nullptr, 2, nullptr, 1, 1 },
        { "a key no object has", "height", 0, "a", 1, "b", 2, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SortPerson* first = SortPerson::create(c.firstName, c.firstAge, nullptr);
        SortPerson* second = SortPerson::create(c.secondName, c.secondAge, nullptr);
        GNSortOrdering* sort = ordering(c.key, c.direction);
        // The sign alone is not enough here: the answer has to be exactly -1, 0 or 1.
        EXPECT_EQ(GNCompareObjectsBySortOrderings(first, second, sort), c.expected);
        // A list of that one ordering answers the same.
        EXPECT_EQ(GNCompareObjectsBySortOrderings(first, second, GNList::createWithObjects(sort)), c.expected);
        // Swapping the objects swaps the answer.
        EXPECT_EQ(GNCompareObjectsBySortOrderings(second, first, sort), -c.expected);
    }
}

TEST_F(GNSortOrderingTest, SortsListsByOrderingsInTurn)
{
    // name, age, city
    struct Person {
        const char* name;
        int age;
        const char* city;
    };
    // Chosen with a missing name, a missing age, two people aged 25 and repeated cities, so later
    // orderings have ties to settle. In each case below the orderings together separate all seven
    // people, which makes the expected order independent of how a sort treats equal objects.
    const Person kPeople[] = {
        { "dora", 31, "Bern" },
        { "anton", 40, "Aarau" },
        { "carl", 25, "Bern" },
        { nullptr, 26, "Chur" },
        { "Bea", 32, "Aarau" },
        { "emil", kNoAge, "Bern" },
        { "Fritz", 25, "Chur" },
    };
    struct Key {
        const char* key;
        int32_t direction;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<std::string> expected;  // "-" stands for the person without a name
    };
    // For city and then age descending, Aarau gives anton (40) and Bea (32), Bern gives dora (31),
    // carl (25) and emil, whose missing age goes last, and Chur gives the nameless person (26)
    // before Fritz (25).
    const Case kCases[] = {
        { "name ascending: no name first, capitals before small letters", { { "name", 0 } },
            { "-", "Bea", "Fritz", "anton", "carl", "dora", "emil" } },
        { "name descending: no name last", { { "name", 1 } },
            { "emil", "dora", "carl", "anton", "Fritz", "Bea", "-" } },
        { "name without regard to case", { { "name", 2 } },
            { "-", "anton", "Bea", "carl", "dora", "emil", "Fritz" } },
        { "city, then age descending", { { "city", 0 }, { "age", 1 } },
            { "anton", "Bea", "dora", "carl", "emil", "-", "Fritz" } },
        { "age, then name case insensitive descending", { { "age", 0 }, { "name", 3 } },
            { "emil", "Fritz", "carl", "-", "dora", "Bea", "anton" } },
        { "a key nobody has, then age descending, then name", { { "height", 0 }, { "age", 1 }, { "name", 0 } },
            { "anton", "Bea", "dora", "-", "Fritz", "carl", "emil" } },
    };
    // By the compare function, and with each object's values read once.
    for (const bool valuesReadOnce : { false, true }) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (valuesReadOnce ? ", values read once" : ""));
            // Both lists are built anew for each run, because sorting works in place and a list
            // already sorted by the first route would prove nothing about the second.
            GNList* people = GNList::allocAndInit().detach();
            for (const Person& person : kPeople)
                people->addObject(SortPerson::create(person.name, person.age, person.city));
            GNList* orderings = GNList::allocAndInit().detach();
            for (const Key& key : c.keys)
                orderings->addObject(ordering(key.key, key.direction));
            // Both routes must give the same order. In the second one the orderings travel as the
            // user data that the list hands to the compare function.
            if (valuesReadOnce)
                GNSortListBySortOrderings(people, orderings);
            else
                people->sortUsingFunction(&GNCompareObjectsBySortOrderings, orderings);
            EXPECT_EQ(labelsOf(people), c.expected);
            orderings->release();
            people->release();
        }
    }
}

// Sorted with each object's values read once, objects equal in every
// ordering keep their order, and a list of one or no orderings is left as
// it is.
TEST_F(GNSortOrderingTest, SortingWithValuesReadOnceKeepsTheOrderOfEqualObjects)
{
    GNList* people = GNList::allocAndInit().detach();
    for (const char* name : { "carl", "Bea", "Carl", "anton", "CARL" })
        people->addObject(SortPerson::create(name, 25, "Bern"));
    // The first sort runs with this list still empty, so the people must stay in the order they
    // were added.
    GNList* orderings = GNList::allocAndInit().detach();
    GNSortListBySortOrderings(people, orderings);
    EXPECT_EQ(labelsOf(people), (std::vector<std::string> { "carl", "Bea", "Carl", "anton", "CARL" }));
    // Direction 2 makes "carl", "Carl" and "CARL" equal, so they keep the order in which they were
    // added. A case sensitive order would put "CARL" first, which lets the check tell a stable
    // sort from an accidental one.
    orderings->addObject(ordering("name", 2));
    GNSortListBySortOrderings(people, orderings);
    EXPECT_EQ(labelsOf(people), (std::vector<std::string> { "anton", "Bea", "carl", "Carl", "CARL" }));
    orderings->release();
    people->release();
}

TEST_F(GNSortOrderingTest, ObjectsEqualInEveryOrderingCompareEqual)
{
    // The two differ only in the first letter's case, which the name ordering with direction 2
    // ignores. City and age tie as well, so all three orderings are gone through without a
    // decision.
    SortPerson* first = SortPerson::create("carl", 25, "Bern");
    SortPerson* twin = SortPerson::create("Carl", 25, "Bern");
    GNList* orderings = GNList::createWithObjects(ordering("city", 0), ordering("age", 1), ordering("name", 2));
    EXPECT_EQ(GNCompareObjectsBySortOrderings(first, twin, orderings), 0);
    EXPECT_EQ(GNCompareObjectsBySortOrderings(twin, first, orderings), 0);
    // An empty list of orderings finds every pair equal.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(first, SortPerson::create("x", 1, "y"), GNList::createWithObjects()), 0);
    // A later ordering still decides when the earlier ones tie.
    orderings->addObject(ordering("name", 0));
    // The added case sensitive ordering is reached after three ties, and 'c' (99) against 'C' (67)
    // gives 1.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(first, twin, orderings), 1);
}

namespace {

// Holds plain pointers without retaining them, so a record is useful only while the test's pool
// keeps the objects alive.
struct RecordedCall {
    GNObject* first;
    GNObject* second;
    void* userData;
};
// A global, because the compare function is a plain function pointer and its user data is already
// taken by the ordering. Tests clear it before a comparison so that calls from earlier ones are
// not counted.
std::vector<RecordedCall> gCalls;

// Notes its arguments and returns a fixed answer, so the result depends on what the ordering does
// with it: -42 becomes -1 when ascending and 1 when descending.
int recordingCompare(GNObject* first, GNObject* second, void* userData)
{
    gCalls.push_back({ first, second, userData });
    // Far from -1 and 1: the ordering reduces the answer.
    return -42;
}

} // namespace

TEST_F(GNSortOrderingTest, CompareFunctionReceivesTheValuesAndTheOrdering)
{
    struct Case {
        const char* what;
        int32_t direction;
        int expected;
    };
    constexpr Case kCases[] = {
        { "ascending", 0, -1 },
        { "descending negates", 1, 1 },
        { "the function wins over case insensitive comparison", 2, -1 },
    };
    SortPerson* first = SortPerson::create("apple", 1, nullptr);
    SortPerson* second = SortPerson::create("Banana", 2, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSortOrdering* sort = ordering("name", c.direction);
        sort->setCompareFunction(&recordingCompare);
        gCalls.clear();
        EXPECT_EQ(GNCompareObjectsBySortOrderings(first, second, sort), c.expected);
        // Stops the test here unless there was exactly one call, since the checks below read the
        // first record.
        ASSERT_EQ(gCalls.size(), 1u);
        // Compares by identity: the function must receive the very object stored under the key,
        // not an equal copy of it.
        EXPECT_EQ(gCalls[0].first, first->getValueForKey(GNString::createWithCString("name")));
        EXPECT_EQ(gCalls[0].second, second->getValueForKey(GNString::createWithCString("name")));
        EXPECT_EQ(gCalls[0].userData, sort);
    }

    // A missing value never reaches the function.
    GNSortOrdering* sort = ordering("city", 0);
    sort->setCompareFunction(&recordingCompare);
    gCalls.clear();
    // Neither person has a city, so the two are equal. Had the function been called, its -42 would
    // have shown up as -1.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(first, second, sort), 0);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(GNSortOrderingTest, ComparisonObjectComparesTheFormattedTexts)
{
    struct Case {
        const char* what;
        // A function instead of an object, so that the comparison object is created inside the
        // loop, while the fixture's pool is in place.
        GNObject* (*comparisonObject)();
        int expected;
    };
    // The ages 10 and 9 are picked because the two kinds of comparison disagree on them: as
    // numbers 10 is greater, giving 1, but as text "10" starts with '1' and sorts before "9",
    // giving -1.
    const Case cases[] = {
        { "values compared as numbers", [] { return static_cast<GNObject*>(nullptr); }, 1 },
        { "a formatter's texts compared: \"10\" before \"9\"",
            [] { return static_cast<GNObject*>(GNNumberFormatter::create()); }, -1 },
        { "a comparison object that is no formatter compares the values", [] { return GNObject::create(); }, 1 },
    };
    SortPerson* older = SortPerson::create("a", 10, nullptr);
    SortPerson* younger = SortPerson::create("b", 9, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNSortOrdering* sort = ordering("age", GNSortOrdering::Ascending);
        sort->setComparisonObject(c.comparisonObject());
        EXPECT_EQ(GNCompareObjectsBySortOrderings(older, younger, sort), c.expected);
    }
}

TEST_F(GNSortOrderingTest, OrderingsThatAreNotOrderingsAreAssertionFailures)
{
    struct Case {
        const char* what;
        // The compare function takes its orderings as a void pointer, so the compiler cannot
        // reject a wrong object and the check has to happen at run time.
        void* (*sortOrders)();
    };
    const Case kCases[] = {
        { "null", []() -> void* { return nullptr; } },
        { "an object that is neither a list nor an ordering", []() -> void* { return GNObject::createObject(); } },
        { "a list holding something else",
            []() -> void* {
                return GNList::createWithObjects(ordering("name", 0), GNString::createWithCString("name"));
            } },
    };
    // Both are named "a", so the valid ordering at the head of the mixed list ties and cannot
    // settle the comparison before the string behind it matters.
    SortPerson* first = SortPerson::create("a", 1, nullptr);
    SortPerson* second = SortPerson::create("a", 2, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Created outside raisedBy, so that only an exception from the comparison itself is
        // recorded.
        void* sortOrders = c.sortOrders();
        // A comparison gives -1, 0 or 1, so a 5 that is still there afterwards shows that no
        // result was returned.
        int result = 5;
        auto raised = raisedBy([&] { result = GNCompareObjectsBySortOrderings(first, second, sortOrders); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(": sortOrders."), std::string::npos) << raised.reason;
        EXPECT_EQ(result, 5);
    }
}
