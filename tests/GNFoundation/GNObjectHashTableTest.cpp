/*
 * Checks which objects an object hash table finds and how long it keeps them alive, both when it
 * matches by identity and when it matches by equality. Tokens with the same value are equal yet
 * distinct objects, which is what tells the two modes apart. Ownership is tested by taking the
 * tokens' retain counts before a table is filled and comparing them while it holds the objects and
 * after it is gone. Tables from makeTable are released by the test, while those from
 * createWithObjects go away with an autorelease pool.
 */
#include "GNFoundation/GNObjectHashTable.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNHashTable.h"
#include "GNFoundation/GNObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// An object equal to any other token of the same value, with a hash that
// follows the value.
class Token : public GNObject {
public:
    static Token* create(int value)
    {
        auto* token = GNAllocAndInit<Token>().detach(); // +1
        // The value feeds both the hash and equality, so it is set here, before any table can see
        // the token, and does not change afterwards.
        token->_value = value;
        return token;
    }

    bool isEqual(GNObject* other) override
    {
        // dynamic_cast gives null for a null pointer as well as for an object of another class, so
        // both compare as unequal.
        auto* token = dynamic_cast<Token*>(other);
        return token && token->_value == _value;
    }

    // Equal tokens must hash alike, or a lookup with a twin would search in the wrong place and
    // miss the stored token.
    GNHash getHash() override { return static_cast<GNHash>(_value); }

private:
    int _value = 0;
};

// Tokens 0 .. count-1, each owned by the fixture (+1).
class Tokens {
public:
    explicit Tokens(int count)
    {
        for (int value = 0; value < count; ++value)
            _tokens.push_back(Token::create(value));
    }
    // Gives back only the creation references. A table that released a token too often would leave
    // this loop touching a freed object.
    ~Tokens()
    {
        for (Token* token : _tokens)
            token->release();
    }
    // A copy would release the same tokens a second time in its destructor.
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;

    Token* operator[](size_t index) const { return _tokens[index]; }
    const std::vector<Token*>& all() const { return _tokens; }

    // The counts come in index order, so two snapshots can be compared as whole vectors.
    std::vector<int32_t> retainCounts() const
    {
        std::vector<int32_t> counts;
        for (Token* token : _tokens)
            counts.push_back(token->getRetainCount());
        return counts;
    }

private:
    std::vector<Token*> _tokens;
};

// A capacity of 0 reserves no room for the test's objects, so tests that add thirty of them rely
// on the table growing by itself.
GNObjectHashTable* makeTable(bool usesIdentity) // +1
{
    GNObjectHashTable* table = GNObjectHashTable::allocAndInit().detach();
    table->initWithCapacityUsingIdentity(0, usesIdentity);
    return table;
}

// The order of a walk through the table is no part of what is tested, so the pointers are sorted
// by address. An object stored twice appears twice. The pointers are borrowed: they stay valid
// only as long as someone else holds the objects.
std::vector<GNObject*> heldObjects(const GNObjectHashTable* table)
{
    std::vector<GNObject*> objects;
    table->forEachObject([&objects](GNObject* object) { objects.push_back(object); });
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Takes its list by value, so the caller's order is kept, and sorts it the same way as heldObjects
// so that the two can be compared directly.
std::vector<GNObject*> sortedObjects(std::vector<GNObject*> objects)
{
    std::sort(objects.begin(), objects.end());
    return objects;
}

} // namespace

// The member check accepts the exact class only, while the kind check also accepts the ancestors,
// so the table is a kind of GNHashTable without being a member of it.
TEST(GNObjectHashTable, IsRegisteredUnderTheHashTable)
{
    GNObjectHashTable* table = GNObjectHashTable::allocAndInit().detach();
    EXPECT_TRUE(table->isMemberOfClassWithName("GNObjectHashTable"));
    EXPECT_TRUE(table->isKindOfClassWithName("GNHashTable"));
    EXPECT_TRUE(table->isKindOfClassWithName("GNObject"));
    EXPECT_FALSE(table->isMemberOfClassWithName("GNHashTable"));
    table->release();

    GNHashTable* plain = GNHashTable::allocAndInit().detach();
    plain->initWithCapacity(0);
    EXPECT_TRUE(plain->isMemberOfClassWithName("GNHashTable"));
    EXPECT_TRUE(plain->isKindOfClassWithName("GNObject"));
    plain->release();
}

TEST(GNObjectHashTable, ContainsObjectByIdentityOrByEquality)
{
    // The case table is constexpr and cannot hold tokens made at run time, so each row names the
    // kind of probe and the loop picks the object.
    enum class Probe { Stored, EqualTwin, OtherValue, Null };
    struct Case {
        const char* what;
        bool usesIdentity;
        Probe probe;
        bool expected;
    };
    constexpr Case kCases[] = {
        { "identity: the stored object", true, Probe::Stored, true },
        { "identity: an equal but distinct object", true, Probe::EqualTwin, false },
        { "identity: an object of another value", true, Probe::OtherValue, false },
        { "identity: null", true, Probe::Null, false },
        { "equality: the stored object", false, Probe::Stored, true },
        { "equality: an equal but distinct object", false, Probe::EqualTwin, true },
        { "equality: an object of another value", false, Probe::OtherValue, false },
        { "equality: null", false, Probe::Null, false },
    };
    // Enough objects to make the table grow past its first size.
    constexpr int kStored = 30;
    Tokens stored(kStored);
    Tokens twins(kStored);
    // The stored values run from 0 to 29, so a token of value 31 equals none of them.
    Token* other = Token::create(kStored + 1);

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNObjectHashTable* table = makeTable(c.usesIdentity);
        for (Token* token : stored.all())
            table->addObject(token);
        // Probing every index, not just one, would show an object that got lost while the table
        // grew.
        for (int i = 0; i < kStored; ++i) {
            GNObject* probe = nullptr;
            switch (c.probe) {
            case Probe::Stored: probe = stored[i]; break;
            case Probe::EqualTwin: probe = twins[i]; break;
            case Probe::OtherValue: probe = other; break;
            case Probe::Null: probe = nullptr; break;
            }
            EXPECT_EQ(table->containsObject(probe), c.expected) << i;
        }
        table->release();
    }
    other->release();
}

TEST(GNObjectHashTable, HoldsItsObjectsUntilItIsReleased)
{
    // Duplicates are stored, and held, once per addition.
    constexpr bool kModes[] = { true, false };
    for (bool usesIdentity : kModes) {
        SCOPED_TRACE(usesIdentity ? "identity" : "equality");
        Tokens tokens(30);
        // The baseline for the counts. A token starts at 1, so in the full table most stand at 2
        // and token 7, added twice, at 3.
        const std::vector<int32_t> initial = tokens.retainCounts();
        GNObjectHashTable* table = makeTable(usesIdentity);
        for (Token* token : tokens.all())
            table->addObject(token);
        table->addObject(tokens[7]);
        table->addObject(nullptr); // not stored

        std::vector<int32_t> expected = initial;
        for (int32_t& count : expected)
            ++count;
        expected[7] += 1;
        EXPECT_EQ(tokens.retainCounts(), expected);

        std::vector<GNObject*> added(tokens.all().begin(), tokens.all().end());
        added.push_back(tokens[7]);
        EXPECT_EQ(heldObjects(table), sortedObjects(added));

        // The release has to return one hold per addition, including both for token 7.
        table->release();
        EXPECT_EQ(tokens.retainCounts(), initial);
    }
}

TEST(GNObjectHashTable, WithRetainingDisabledLeavesCountsAloneOverItsWholeLife)
{
    constexpr bool kModes[] = { true, false };
    for (bool usesIdentity : kModes) {
        SCOPED_TRACE(usesIdentity ? "identity" : "equality");
        Tokens tokens(30);
        const std::vector<int32_t> initial = tokens.retainCounts();
        GNObjectHashTable* table = makeTable(usesIdentity);
        // Called while the table is still empty, so no object has been retained by it yet.
        table->disableRetaining();
        for (Token* token : tokens.all()) {
            table->addObject(token);
            EXPECT_TRUE(table->containsObject(token));
        }
        EXPECT_EQ(tokens.retainCounts(), initial);
        EXPECT_EQ(heldObjects(table).size(), tokens.all().size());

        // A table that did not retain must not release either: that would take each token's only
        // reference and free it under its owner.
        table->release();
        EXPECT_EQ(tokens.retainCounts(), initial);
    }
}

TEST(GNObjectHashTable, CreateWithObjectsHoldsEveryLiveObjectArgument)
{
    // This test has no fixture to supply a pool, so it makes its own before the first table is
    // created.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    Tokens tokens(3);
    int notAnObject = 42;
    const std::vector<int32_t> initial = tokens.retainCounts();

    struct Case {
        const char* what;
        GNObjectHashTable* table;
        std::vector<GNObject*> expected;
    };
    // Neither a null nor a pointer to a plain int ends the argument list: both are skipped and the
    // objects after them are still stored.
    const Case kCases[] = {
        { "objects only", GNObjectHashTable::createWithObjects(tokens[0], tokens[1], tokens[2]),
            { tokens[0], tokens[1], tokens[2] } },
        { "a plain int among them", GNObjectHashTable::createWithObjects(tokens[0], &notAnObject, tokens[2]),
            { tokens[0], tokens[2] } },
        { "a plain int first", GNObjectHashTable::createWithObjects(reinterpret_cast<GNObject*>(&notAnObject), tokens[1]),
            { tokens[1] } },
        { "null among them", GNObjectHashTable::createWithObjects(tokens[1], static_cast<GNObject*>(nullptr), tokens[2]),
            { tokens[1], tokens[2] } },
        { "a single object", GNObjectHashTable::createWithObjects(tokens[2]), { tokens[2] } },
    };
    // Equality mode: a distinct token of the same value counts as held.
    Tokens twins(3);
    // All five tables are alive at once, so the holds add up over the rows: token 0 is in two
    // tables, token 1 in three and token 2 in four, for counts of 3, 4 and 5.
    std::vector<int32_t> held(tokens.all().size(), 0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(heldObjects(c.table), sortedObjects(c.expected));
        for (size_t i = 0; i < tokens.all().size(); ++i) {
            bool expected = std::find(c.expected.begin(), c.expected.end(), tokens[i]) != c.expected.end();
            EXPECT_EQ(c.table->containsObject(twins[i]), expected) << i;
            held[i] += expected ? 1 : 0;
        }
    }
    for (size_t i = 0; i < tokens.all().size(); ++i)
        EXPECT_EQ(tokens[i]->getRetainCount(), initial[i] + held[i]) << i;

    // The tables are autoreleased: the pool takes them, and their holds, away.
    pool->release();
    EXPECT_EQ(tokens.retainCounts(), initial);
}

// This table never gets the call that chooses a mode. That the twin is found shows it matches by
// equality.
TEST(GNObjectHashTable, TableMadeWithPlainInitWorksInEqualityMode)
{
    Tokens tokens(2);
    Token* twin = Token::create(0);
    GNObjectHashTable* table = GNObjectHashTable::allocAndInit().detach();
    // A lookup before the first addition must answer false, with nothing stored to search.
    EXPECT_FALSE(table->containsObject(tokens[0]));

    table->addObject(tokens[0]);
    EXPECT_TRUE(table->containsObject(twin));
    EXPECT_FALSE(table->containsObject(tokens[1]));
    EXPECT_EQ(tokens[0]->getRetainCount(), 2);

    table->release();
    EXPECT_EQ(tokens[0]->getRetainCount(), 1);
    twin->release();
}
