/*
 * Checks a set that stores one object per group of equal objects, using tokens that are equal when
 * their numbers are. The fixture holds two distinct objects for each value from 0 to 9, a token
 * and its twin, so a test can see not only which values a set has but which of two equal objects
 * it stored. Tests own the sets they make and release them, while lists and enumerators taken from
 * a set are left unreleased. The cases run from adding and lookup through comparing and combining
 * sets, null ones included, to refilling, enumerating and retain counts.
 */
#include "GNFoundation/GNSet.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEnumerator.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// An object equal to every other token of the same value.
class SetToken : public GNObject {
    GN_DECLARE_CLASS(SetToken)
public:
    static SetToken* create(int value)  // +1
    {
        // detach() hands the reference over to the caller, who must release the token; the fixture
        // does so in TearDown.
        SetToken* token = allocAndInit().detach();
        token->_value = value;
        return token;
    }

    int getValue() const { return _value; }
    // The cast gives null for a null pointer or an object of another class, so both compare as
    // unequal.
    bool isEqual(GNObject* other) override
    {
        auto* token = dynamic_cast<SetToken*>(other);
        return token && token->_value == _value;
    }
    // Built from the same field as isEqual, so that equal tokens have equal hashes. Changing one
    // without the other would break lookups that go by hash.
    GNHash getHash() override { return static_cast<GNHash>(_value); }

private:
    int _value = 0;
};

GN_DEFINE_CLASS(SetToken, GNObject) { }

namespace {

// Tokens 0 .. 9, and a second, equal but distinct, token of each value.
class GNSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _pool = GNAutoreleasePool::allocAndInit().detach();
        // The index equals the value in both vectors. The helpers and tests below depend on this
        // when they use a value as an index.
        for (int value = 0; value < kTokens; ++value) {
            _tokens.push_back(SetToken::create(value));
            _twins.push_back(SetToken::create(value));
        }
    }
    void TearDown() override
    {
        // The pool goes first, so autoreleased lists and enumerators can let go of their tokens
        // while the fixture still holds its own references.
        _pool->release();
        for (SetToken* token : _tokens)
            token->release();
        for (SetToken* token : _twins)
            token->release();
    }

    // A set of the tokens of these values, owned by the caller (+1).
    GNSet* makeSet(std::initializer_list<int> values) { return makeSet(std::vector<int>(values)); }
    // Stores tokens, not twins. The values are used as indexes without a check, so they must lie
    // between 0 and 9.
    GNSet* makeSet(const std::vector<int>& values)
    {
        GNSet* set = GNSet::allocAndInit().detach();
        for (int value : values)
            set->addObject(_tokens[static_cast<size_t>(value)]);
        return set;
    }

    // Sorted, so that tests need not assume an order within the set. Nothing is merged: an equal
    // object stored twice would appear as a repeated value and fail the comparison. The set may
    // hold only SetTokens, because the cast is unchecked.
    static std::vector<int> valuesOf(GNSet* set)
    {
        std::vector<int> values;
        GNList* objects = set->getAllObjects();
        for (int32_t i = 0; i < objects->getCount(); ++i)
            values.push_back(static_cast<SetToken*>(objects->getObjectAtIndex(i))->getValue());
        std::sort(values.begin(), values.end());
        return values;
    }

    // Tokens come first and twins after them, so the count of token 1 is at index 1 and that of
    // twin 1 at index 11.
    std::vector<int32_t> retainCounts() const
    {
        std::vector<int32_t> counts;
        for (SetToken* token : _tokens)
            counts.push_back(token->getRetainCount());
        for (SetToken* token : _twins)
            counts.push_back(token->getRetainCount());
        return counts;
    }

    static constexpr int kTokens = 10;
    GNAutoreleasePool* _pool = nullptr;
    std::vector<SetToken*> _tokens;
    std::vector<SetToken*> _twins;
};

} // namespace

TEST_F(GNSetTest, IsRegisteredUnderItsSuperclass)
{
    GNSet* set = GNSet::allocAndInit().detach();
    EXPECT_TRUE(set->isMemberOfClassWithName("GNSet"));
    EXPECT_TRUE(set->getClassDescription()->getSuperClassname()->isEqualToCString("GNObject"));
    EXPECT_EQ(set->getCount(), 0);
    set->release();
}

TEST_F(GNSetTest, KeepsOneObjectPerEqualityClass)
{
    // Additions by token value; a negative value adds the twin of that value.
    struct Case {
        const char* what;
        std::vector<int> added;
        std::vector<int> expected;
    };
    // With { 5, -5 } the token goes in first and its twin is turned away, giving a count of 1.
    // With { -6, 6, 7 } the twin of 6 stays and token 6 is turned away. The value 0 cannot name
    // its twin this way, as -0 is 0.
    const Case kCases[] = {
        { "distinct objects", { 1, 2, 3 }, { 1, 2, 3 } },
        { "the same object twice", { 4, 4 }, { 4 } },
        { "an equal twin after the original", { 5, -5 }, { 5 } },
        { "the twin first", { -6, 6, 7 }, { 6, 7 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSet* set = GNSet::allocAndInit().detach();
        GNObject* firstAdded = nullptr;
        for (int value : c.added) {
            SetToken* token = value < 0 ? _twins[static_cast<size_t>(-value)] : _tokens[static_cast<size_t>(value)];
            if (!firstAdded)
                firstAdded = token;
            set->addObject(token);
        }
        EXPECT_EQ(valuesOf(set), c.expected);
        EXPECT_EQ(set->getCount(), static_cast<int32_t>(c.expected.size()));
        // The member answered for an equal object is the one stored first.
        int firstValue = static_cast<SetToken*>(firstAdded)->getValue();
        // These compare addresses: whichever of the two equal objects is asked for, the answer
        // must be the stored one and not the probe.
        EXPECT_EQ(set->getMember(_tokens[static_cast<size_t>(firstValue)]), firstAdded);
        EXPECT_EQ(set->getMember(_twins[static_cast<size_t>(firstValue)]), firstAdded);
        set->release();
    }
}

TEST_F(GNSetTest, AnswersMembershipByEqualityAndByIdentity)
{
    // The first answer goes by equality and the second by address; the member is the stored
    // object, which may differ from the probe.
    struct Case {
        const char* what;
        GNObject* probe;
        bool contains;
        bool identical;
        GNObject* member;
    };
    // Only tokens are stored, so twin 2 is contained but not identical, and asking for it returns
    // token 2. A null probe is answered with false and null rather than an error.
    GNSet* set = makeSet({ 1, 2 });
    const Case kCases[] = {
        { "the stored object", _tokens[1], true, true, _tokens[1] },
        { "an equal twin", _twins[2], true, false, _tokens[2] },
        { "an object not in the set", _tokens[3], false, false, nullptr },
        { "null", nullptr, false, false, nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set->containsObject(c.probe), c.contains);
        EXPECT_EQ(set->containsObjectIdenticalTo(c.probe), c.identical);
        EXPECT_EQ(set->getMember(c.probe), c.member);
    }
    set->release();
}

TEST_F(GNSetTest, RemovesTheEqualObjectAndRemovesAll)
{
    GNSet* set = makeSet({ 1, 2, 3 });
    // Token 2 is the stored object, so passing its twin shows that removal goes by equality.
    set->removeObject(_twins[2]);
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 1, 3 }));
    set->removeAllObjects();
    EXPECT_EQ(set->getCount(), 0);
    // After being emptied the set must still accept objects.
    set->addObject(_tokens[4]);
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 4 }));
    set->release();
}

TEST_F(GNSetTest, AddingNullIsAnAssertionFailure)
{
    GNSet* set = makeSet({ 1 });
    // Adding null raises an exception that the test can catch, unlike the removal of an absent
    // object in the next test, which ends the process.
    auto raised = raisedBy([&] { set->addObject(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find(": object."), std::string::npos) << raised.reason;
    // The failed addition must leave the contents as they were.
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 1 }));
    set->release();
}

TEST_F(GNSetTest, RemovingAnAbsentObjectIsTheListsFatalError)
{
    // The block runs in a child process, which has to end with exit code 1 and an error text
    // matching the pattern. The echo is installed inside the block, so it affects only that child.
    // If removeObject returned normally, the block would run to its end and the check would fail.
    // The pattern names GNList because the error comes from the list, not from the set.
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            GNSet* set = makeSet({ 1 });
            set->removeObject(_tokens[2]);
            pool->release();
        },
        ::testing::ExitedWithCode(1), "GNList::removeObject\\(\\): Object .* not in list .*\\.");
}

TEST_F(GNSetTest, ComparesWithOtherSets)
{
    struct Case {
        const char* what;
        std::vector<int> mine;
        std::vector<int> other;  // {-1} stands for a null set
        bool intersects;
        bool equal;
        bool subset;
    };
    // A null set counts as an empty one: an empty set equals it and is a subset of it, while { 1 }
    // is neither. Two empty sets are equal yet do not intersect, as intersecting needs a common
    // object.
    const Case kCases[] = {
        { "disjoint", { 1, 2 }, { 3, 4 }, false, false, false },
        { "overlapping", { 1, 2, 3 }, { 3, 4 }, true, false, false },
        { "proper subset", { 1, 2 }, { 1, 2, 3 }, true, false, true },
        { "proper superset", { 1, 2, 3 }, { 1, 2 }, true, false, false },
        { "equal, added in other orders", { 3, 1, 2 }, { 2, 3, 1 }, true, true, true },
        { "both empty", {}, {}, false, true, true },
        { "empty in a non-empty set", {}, { 1 }, false, false, true },
        { "non-empty against an empty set", { 1 }, {}, false, false, false },
        { "non-empty against null", { 1 }, { -1 }, false, false, false },
        { "empty against null", {}, { -1 }, false, true, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSet* mine = makeSet(c.mine);
        // The marker has to be recognised before makeSet sees it, because -1 would be used as an
        // index into the tokens.
        const bool null = c.other == std::vector<int> { -1 };
        GNSet* other = null ? nullptr : makeSet(c.other);
        EXPECT_EQ(mine->intersectsSet(other), c.intersects);
        EXPECT_EQ(mine->isEqualToSet(other), c.equal);
        EXPECT_EQ(mine->isSubsetOfSet(other), c.subset);
        mine->release();
        if (other)
            other->release();
    }
}

TEST_F(GNSetTest, IsEqualToASetOfEqualButDistinctObjects)
{
    GNSet* mine = makeSet({ 1, 2, 3 });
    // Filled with twins in another order, so neither identity nor the order of adding can make the
    // sets equal.
    GNSet* twins = GNSet::allocAndInit().detach();
    twins->addObject(_twins[3]);
    twins->addObject(_twins[1]);
    twins->addObject(_twins[2]);
    EXPECT_TRUE(mine->isEqualToSet(twins));
    EXPECT_TRUE(twins->isSubsetOfSet(mine));
    // Takes out twin 1 by way of its equal token. The values 2 and 3 remain: no longer equal to {
    // 1, 2, 3 }, but still a subset of it.
    twins->removeObject(_tokens[1]);
    EXPECT_FALSE(mine->isEqualToSet(twins));
    EXPECT_TRUE(twins->isSubsetOfSet(mine));
    mine->release();
    twins->release();
}

TEST_F(GNSetTest, CombinesWithOtherSets)
{
    enum class Operation { Intersect, Minus, Union };
    struct Case {
        const char* what;
        Operation operation;
        std::vector<int> mine;
        std::vector<int> other;  // {-1} stands for a null set
        std::vector<int> expected;
    };
    // Null again acts as an empty set: intersecting with it removes everything, while subtracting
    // or adding it changes nothing.
    const Case kCases[] = {
        { "intersect overlapping", Operation::Intersect, { 1, 2, 3 }, { 2, 3, 4 }, { 2, 3 } },
        { "intersect disjoint", Operation::Intersect, { 1, 2 }, { 3 }, {} },
        { "intersect with a superset", Operation::Intersect, { 1 }, { 1, 2 }, { 1 } },
        { "intersect with null", Operation::Intersect, { 1, 2 }, { -1 }, {} },
        { "minus overlapping", Operation::Minus, { 1, 2, 3 }, { 2, 3, 4 }, { 1 } },
        { "minus disjoint", Operation::Minus, { 1, 2 }, { 3 }, { 1, 2 } },
        { "minus everything", Operation::Minus, { 1, 2 }, { 1, 2, 3 }, {} },
        { "minus null", Operation::Minus, { 1, 2 }, { -1 }, { 1, 2 } },
        { "union overlapping", Operation::Union, { 1, 2 }, { 2, 3 }, { 1, 2, 3 } },
        { "union into an empty set", Operation::Union, {}, { 4, 5 }, { 4, 5 } },
        { "union with null", Operation::Union, { 1 }, { -1 }, { 1 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSet* mine = makeSet(c.mine);
        const bool null = c.other == std::vector<int> { -1 };
        // The other set holds twins: the operations go by equality.
        GNSet* other = nullptr;
        // Built by hand instead of with makeSet, which would store tokens and hide where an object
        // came from.
        if (!null) {
            other = GNSet::allocAndInit().detach();
            for (int value : c.other)
                other->addObject(_twins[static_cast<size_t>(value)]);
        }
        switch (c.operation) {
        case Operation::Intersect: mine->intersectSet(other); break;
        case Operation::Minus: mine->minusSet(other); break;
        case Operation::Union: mine->unionSet(other); break;
        }
        EXPECT_EQ(valuesOf(mine), c.expected);
        // What was there stays the stored object; what came in is the other's.
        GNList* objects = mine->getAllObjects();
        for (int32_t i = 0; i < objects->getCount(); ++i) {
            auto* token = static_cast<SetToken*>(objects->getObjectAtIndex(i));
            // For the union of { 1, 2 } and { 2, 3 }, value 2 was there before and must still be
            // token 2, whereas 3 came in from the other set and must be twin 3.
            const bool wasMine = std::count(c.mine.begin(), c.mine.end(), token->getValue()) > 0;
            EXPECT_EQ(token, wasMine ? _tokens[static_cast<size_t>(token->getValue())]
                                     : _twins[static_cast<size_t>(token->getValue())]);
        }
        mine->release();
        if (other)
            other->release();
    }
}

TEST_F(GNSetTest, CombinesWithItself)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*operation)(GNSet* set);
        std::vector<int> expected;
    };
    // The argument is the set itself or a list taken from it, so an operation that cleared or
    // changed the contents before it had finished reading them would lose objects here.
    // Subtracting a set from itself is the only row that should end empty.
    const Case kCases[] = {
        { "intersect keeps everything", [](GNSet* s) { s->intersectSet(s); }, { 1, 2, 3 } },
        { "minus removes everything", [](GNSet* s) { s->minusSet(s); }, {} },
        { "union changes nothing", [](GNSet* s) { s->unionSet(s); }, { 1, 2, 3 } },
        { "set to itself changes nothing", [](GNSet* s) { s->setSet(s); }, { 1, 2, 3 } },
        { "init with itself changes nothing", [](GNSet* s) { s->initWithSet(s); }, { 1, 2, 3 } },
        { "init with its own list changes nothing", [](GNSet* s) { s->initWithList(s->getAllObjects()); },
            { 1, 2, 3 } },
        { "add its own list changes nothing", [](GNSet* s) { s->addObjectsFromList(s->getAllObjects()); },
            { 1, 2, 3 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSet* set = makeSet({ 1, 2, 3 });
        c.operation(set);
        EXPECT_EQ(valuesOf(set), c.expected);
        set->release();
    }
}

TEST_F(GNSetTest, InitialisersReplaceTheContentsWithoutDuplicates)
{
    struct Case {
        const char* what;
        // The vectors are passed in as arguments because lambdas that capture nothing, as a
        // function pointer requires, cannot reach the fixture's members.
        void (*fill)(GNSet* set, const std::vector<SetToken*>& tokens, const std::vector<SetToken*>& twins);
        std::vector<int> expected;
    };
    // The place of a null matters for initWithObjects: after the first argument it is skipped, so
    // 4, null, 6 gives { 4, 6 }, but as the first argument it gives an empty set even though token
    // 4 follows. An initialiser given only null, be it an object, a list or a set, also leaves the
    // set empty.
    const Case kCases[] = {
        { "objects, with an equal twin among them",
            [](GNSet* s, const auto& t, const auto& w) { s->initWithObjects(t[4], t[5], w[4]); }, { 4, 5 } },
        { "objects, a null one skipped",
            [](GNSet* s, const auto& t, const auto&) { s->initWithObjects(t[4], static_cast<GNObject*>(nullptr), t[6]); },
            { 4, 6 } },
        { "objects starting with null give an empty set",
            [](GNSet* s, const auto& t, const auto&) { s->initWithObjects(nullptr, t[4]); }, {} },
        { "one object", [](GNSet* s, const auto& t, const auto&) { s->initWithObject(t[7]); }, { 7 } },
        { "a null object gives an empty set", [](GNSet* s, const auto&, const auto&) { s->initWithObject(nullptr); },
            {} },
        { "a list with duplicates",
            [](GNSet* s, const auto& t, const auto& w) {
                // Four entries but two values: the twin and the second token 8 are dropped, which
                // leaves { 8, 9 }.
                s->initWithList(GNList::createWithObjects(t[8], w[8], t[9], t[8]));
            },
            { 8, 9 } },
        { "a null list gives an empty set", [](GNSet* s, const auto&, const auto&) { s->initWithList(nullptr); }, {} },
        { "another set",
            [](GNSet* s, const auto& t, const auto&) {
                GNSet* other = GNSet::allocAndInit().detach();
                other->initWithObjects(t[6], t[7]);
                s->initWithSet(other);
                // Released before the contents are checked, so the filled set must not depend on
                // the other one staying alive.
                other->release();
            },
            { 6, 7 } },
        { "a null set gives an empty set", [](GNSet* s, const auto&, const auto&) { s->initWithSet(nullptr); }, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts with 1 and 2, which no row expects, so contents left over from before the call
        // would be noticed.
        GNSet* set = makeSet({ 1, 2 });
        c.fill(set, _tokens, _twins);
        EXPECT_EQ(valuesOf(set), c.expected);
        set->release();
    }
}

TEST_F(GNSetTest, AddsEveryObjectOfAListSkippingNulls)
{
    GNList* list = GNList::allocAndInit().detach();
    // Has to come before the null is added, as the list is meant to accept it.
    list->setAllowsNilObjects(true);
    list->addObject(_tokens[3]);
    list->addObject(nullptr);
    list->addObject(_twins[1]);
    list->addObject(_tokens[3]);
    GNSet* set = makeSet({ 1 });
    // Token 3 goes in once, the null is passed over, and twin 1 is turned away because token 1 is
    // already there.
    set->addObjectsFromList(list);
    // A null list adds nothing and keeps the contents, whereas initWithList with null empties the
    // set.
    set->addObjectsFromList(nullptr);
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 1, 3 }));
    // By address: the original token 1 was not replaced by the twin from the list.
    EXPECT_TRUE(set->containsObjectIdenticalTo(_tokens[1]));
    list->release();
    set->release();
}

TEST_F(GNSetTest, SetSetCopiesTheOtherSetsObjects)
{
    GNSet* set = makeSet({ 1, 2 });
    GNSet* other = makeSet({ 3, 4 });
    set->setSet(other);
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 3, 4 }));
    // The two sets stay independent.
    other->addObject(_tokens[5]);
    EXPECT_EQ(valuesOf(set), (std::vector<int> { 3, 4 }));
    // A null argument empties the set, in line with null counting as an empty set elsewhere.
    set->setSet(nullptr);
    EXPECT_EQ(set->getCount(), 0);
    set->release();
    other->release();
}

TEST_F(GNSetTest, EnumeratorWalksASnapshot)
{
    GNSet* set = makeSet({ 1, 2, 3 });
    // Taken before the set is changed, so the walk must still give 1, 2 and 3 and must not meet
    // the 9 added later.
    GNEnumerator* enumerator = set->getObjectEnumerator();
    set->removeAllObjects();
    set->addObject(_tokens[9]);
    std::vector<int> walked;
    // A null result marks the end of the walk.
    while (GNObject* object = enumerator->getNextObject())
        walked.push_back(static_cast<SetToken*>(object)->getValue());
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, (std::vector<int> { 1, 2, 3 }));
    set->release();
}

TEST_F(GNSetTest, HoldsItsObjectsUntilReleased)
{
    // Taken as the starting point so that the test checks only the differences the set makes.
    // valuesOf is avoided here, since the list it fetches could hold references of its own.
    const std::vector<int32_t> initial = retainCounts();
    GNSet* set = makeSet({ 1, 2, 3 });
    set->addObject(_twins[1]);  // not stored: an equal object is there
    // A union with itself must not retain the stored objects a second time.
    set->unionSet(set);
    std::vector<int32_t> expected = initial;
    // One reference for each stored token. The count of twin 1, at index 11, stays as it was
    // because the set turned it away.
    for (int value : { 1, 2, 3 })
        ++expected[static_cast<size_t>(value)];
    EXPECT_EQ(retainCounts(), expected);

    set->removeObject(_tokens[2]);
    --expected[2];
    EXPECT_EQ(retainCounts(), expected);

    // Releasing the set must give back the references to tokens 1 and 3 that it still holds.
    set->release();
    EXPECT_EQ(retainCounts(), initial);
}

TEST_F(GNSetTest, DescribesItselfAndItsList)
{
    GNSet* set = makeSet({ 1, 2 });
    // Copied into a std::string, so the later comparisons do not depend on the description
    // object's buffer.
    const std::string list = set->getAllObjects()->getObjectDescription()->getCString();
    // The expected form is the class name, the set's address in hex after "0X", then the
    // description of its list, unchanged.
    const std::string expected = "GNSet (0X" + hexAddress(set) + "), " + list;
    EXPECT_EQ(std::string(set->getObjectDescription()->getCString()), expected);
    // The list part names the stored objects.
    EXPECT_NE(list.find("SetToken (0X" + hexAddress(_tokens[1]) + ")"), std::string::npos) << list;
    set->release();
}
