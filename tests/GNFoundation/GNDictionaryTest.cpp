/*
 * Exercises GNDictionary through its public calls and compares the outcome with an expected text
 * or with a plain vector model. Case tables are written in a small notation that parseValue and
 * parseDictionary turn into objects, and render turns dictionaries back into it, so order, nesting
 * and null objects show in one string. Many tests loop over kModes to require the same results
 * from linear search and from the hash index, calling prepareIndex before the steps under test and
 * finishIndex after them. Objects from str, dict and create are autoreleased, while a dictionary
 * made with allocAndInit().detach() belongs to the test, which releases it itself.
 */
#include "GNFoundation/GNDictionary.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A key equal to any other key of the same value, whatever its hash, with a
// hash fixed by the test, so that collisions and signed extremes are chosen.
// It counts the equality questions it is asked.
class DictionaryTestKey : public GNObject {
    GN_DECLARE_CLASS(DictionaryTestKey)
public:
    // detach() takes the reference away from the holder that allocAndInit() returns, and
    // autorelease() passes it to the current pool. A caller that needs the key after the pool is
    // released must retain it or store it in a collection.
    static DictionaryTestKey* create(int value, GNHash hash)  // autoreleased
    {
        DictionaryTestKey* key = allocAndInit().detach();
        key->_value = value;
        key->_hash = hash;
        return static_cast<DictionaryTestKey*>(key->autorelease());
    }

    int getValue() const { return _value; }
    // May be called while the key is stored, which makes its hash differ from the one it was
    // stored under.
    void setHash(GNHash hash) { _hash = hash; }
    // Counts the questions put to this object, not those about it. Tests read it from the probe,
    // so the expected numbers depend on the dictionary calling isEqual() on the key it was given,
    // with the stored key as argument.
    int getEqualityChecks() const { return _equalityChecks; }

    bool isEqual(GNObject* other) override
    {
        // Counted before the type is looked at, so a question about null or about an object of
        // another class counts too.
        ++_equalityChecks;
        // The cast gives null both for a null argument and for another class, and either one makes
        // the answer false.
        auto* key = dynamic_cast<DictionaryTestKey*>(other);
        return key && key->_value == _value;
    }
    // Independent of the value: two equal keys may report different hashes, so a test that wants
    // an equal key found through the index has to give both the same hash.
    GNHash getHash() override { return _hash; }
    // The key with value 7 reads "k7", the same form that render() writes, and the one expected in
    // dictionary descriptions.
    GNString* getObjectDescription() override { return GNString::createWithFormat("k%d", _value); }

private:
    int _value = 0;
    GNHash _hash = 0;
    int _equalityChecks = 0;
};

GN_DEFINE_CLASS(DictionaryTestKey, GNObject) { }

// A dictionary of another class: merging and equality tell it apart.
class DictionaryTestSubclass : public GNDictionary {
    GN_DECLARE_CLASS(DictionaryTestSubclass)
};

GN_DEFINE_CLASS(DictionaryTestSubclass, GNDictionary) { }

namespace {

using GNDictionaryTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The text passes through a C string, so it would end at an embedded null character. The temporary
// from c_str() is only needed during the call.
GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// --- Dictionaries written as text -----------------------------------------
// "{a=1,b={x=2}}": names are strings, "~" is a null object (the dictionary
// then allows nil), "^{...}" is a DictionaryTestSubclass.

GNObject* parseValue(const char*& p);

// Expects p at the opening brace and leaves it just after the closing one, so that a nested call
// hands the position back to its caller. For "{a=1,b={x=2}}" the outer call reads a=1, then b, and
// parseValue re-enters here for "{x=2}".
GNDictionary* parseDictionary(const char*& p, bool subclass)
{
    EXPECT_EQ(*p, '{');
    ++p;
    // Entries are gathered before the dictionary is made, because only the whole text tells
    // whether a null object occurs, and nil has to be allowed before the first one is stored.
    std::vector<std::pair<GNObject*, GNObject*>> entries;  // object, key
    bool hasNil = false;
    // Stops at the closing brace or at the end of the text; the check after the loop tells the two
    // apart.
    while (*p && *p != '}') {
        GNObject* key = parseValue(p);
        EXPECT_EQ(*p, '=');
        ++p;
        GNObject* object = parseValue(p);
        // Covers this level only: in "{a={b=~}}" the inner dictionary allows nil and the outer one
        // does not.
        hasNil = hasNil || !object;
        entries.emplace_back(object, key);
        if (*p == ',')
            ++p;
    }
    EXPECT_EQ(*p, '}');
    // Without the closing brace p already stands on the terminating null and must not move past
    // it.
    if (*p)
        ++p;
    GNDictionary* dictionary = subclass ? DictionaryTestSubclass::create() : GNDictionary::create();
    dictionary->setAllowsNilObjects(hasNil);
    // Stored in the order of the text, which becomes the order of the entries. A name written
    // twice would replace the earlier object and keep its place.
    for (auto& [object, key] : entries)
        dictionary->setObjectForKey(object, key);
    return dictionary;
}

// Chooses by the first character and moves p past what it has read. Digits make a string like
// letters do, so "1" becomes the string "1" and not a number. A null result means "~" and is a
// valid value, not an error.
GNObject* parseValue(const char*& p)
{
    if (*p == '~') {
        ++p;
        return nullptr;
    }
    // Only the mark is consumed here; parseDictionary then checks that a brace follows it.
    if (*p == '^') {
        ++p;
        return parseDictionary(p, true);
    }
    if (*p == '{')
        return parseDictionary(p, false);
    // A name runs over letters and digits and ends at the first other character, so names in the
    // case tables cannot hold spaces or punctuation. The cast to unsigned char is needed because
    // isalnum() is undefined for negative values other than EOF.
    std::string name;
    while (std::isalnum(static_cast<unsigned char>(*p)))
        name += *p++;
    EXPECT_FALSE(name.empty()) << "at: " << p;
    return str(name);
}

// The text has to be exactly one dictionary. Text left over, or a value that is a string or null,
// is recorded as a failure but does not stop the test, and in the second case the result is null.
GNDictionary* dict(const char* text)
{
    const char* p = text;
    GNObject* value = parseValue(p);
    EXPECT_EQ(*p, '\0') << "trailing text in " << text;
    auto* dictionary = dynamic_cast<GNDictionary*>(value);
    EXPECT_NE(dictionary, nullptr) << text;
    return dictionary;
}

// Writes the notation that dict() reads, so "{b=1,a={x=2}}" parsed and rendered gives the same
// text. Keys and objects are walked side by side, which makes the stored order visible. It
// recurses into inner dictionaries without a depth limit, so it must not be given one that holds
// itself. Objects of other classes become "?".
std::string render(GNObject* object)
{
    if (!object)
        return "~";
    if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
        // The class descriptions are compared because a dynamic_cast to GNDictionary succeeds for
        // the subclass as well and could not tell the two apart.
        std::string text = object->getClassDescription() == DictionaryTestSubclass::classDescription() ? "^{" : "{";
        GNList* keys = dictionary->getKeys();
        GNList* objects = dictionary->getObjects();
        // A key list and an object list of different lengths would make the pairs below
        // meaningless.
        EXPECT_EQ(keys->getCount(), objects->getCount());
        for (int32_t i = 0; i < keys->getCount(); ++i) {
            if (i)
                text += ",";
            text += render(keys->getObjectAtIndex(i)) + "=" + render(objects->getObjectAtIndex(i));
        }
        return text + "}";
    }
    if (auto* string = dynamic_cast<GNString*>(object))
        return string->getCString();
    if (auto* key = dynamic_cast<DictionaryTestKey*>(object))
        return "k" + std::to_string(key->getValue());
    return "?";
}

// Writes the elements without brackets, so an empty list gives an empty string, which is how the
// tables say that no key matches.
std::string renderList(GNList* list)
{
    std::string text;
    for (int32_t i = 0; i < list->getCount(); ++i)
        text += (i ? "," : "") + render(list->getObjectAtIndex(i));
    return text;
}

// --- Index modes -----------------------------------------------------------

enum class IndexMode { Off, OnFromStart, OnAfterFilling };

// The name goes into the trace message, so that a failure tells which mode it came from.
struct ModeCase {
    IndexMode mode;
    const char* name;
};

// The two modes with an index reach it by different ways: in one it has to follow each store and
// removal, in the other it is built in one go from entries already there. A mistake in either way
// shows as a difference from the linear search.
constexpr ModeCase kModes[] = {
    { IndexMode::Off, "linear search" },
    { IndexMode::OnFromStart, "index kept up while filling" },
    { IndexMode::OnAfterFilling, "index built after filling" },
};

// Has to run before the steps under test; in the other two modes it does nothing.
void prepareIndex(GNDictionary* dictionary, IndexMode mode)
{
    if (mode == IndexMode::OnFromStart)
        dictionary->setUsesHashIndex(true);
}

// Runs after the steps under test. The check also covers the other modes: with Off it proves that
// no step switched an index on, and with OnFromStart that none switched it off.
void finishIndex(GNDictionary* dictionary, IndexMode mode)
{
    if (mode == IndexMode::OnAfterFilling)
        dictionary->setUsesHashIndex(true);
    EXPECT_EQ(dictionary->usesHashIndex(), mode != IndexMode::Off);
}

} // namespace

// --- Order of entries ------------------------------------------------------

struct OrderCase {
    const char* name;
    const char* steps;  // "k=v" stores, "-k" removes
    const char* expected;
};

// In the third case, "-a" leaves b and c, and "a=4" then counts as a new key, so the result is
// {b=1,c=3,a=4}. In the second case a was never removed, so a=9 stays between b and c.
constexpr OrderCase kOrderCases[] = {
    { "first storage order kept", "b=1 a=2 c=3", "{b=1,a=2,c=3}" },
    { "replacing keeps the position", "b=1 a=2 c=3 a=9", "{b=1,a=9,c=3}" },
    { "removing and storing again goes last", "b=1 a=2 c=3 -a a=4", "{b=1,c=3,a=4}" },
    { "removing the first shifts the rest", "b=1 a=2 c=3 -b", "{a=2,c=3}" },
    { "removing an absent key changes nothing", "b=1 a=2 -z", "{b=1,a=2}" },
    { "removing everything one by one", "b=1 a=2 -a -b", "{}" },
};

// Runs the steps on the dictionary and on a vector of key names at once. The vector predicts the
// return value of a removal and the final count, while the order and the objects are compared with
// the expected text.
TEST_F(GNDictionaryTest, EntriesKeepTheOrderTheirKeysWereFirstStoredIn)
{
    for (const auto& mode : kModes) {
        for (const auto& c : kOrderCases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
            prepareIndex(dictionary, mode.mode);
            std::istringstream steps(c.steps);
            std::vector<std::string> model;  // keys in order
            // Steps are split at white space, so no key or object in them may contain a blank.
            for (std::string step; steps >> step;) {
                if (step[0] == '-') {
                    std::string key = step.substr(1);
                    // removeObjectForKey() returns the position the key had, or -1 if it was
                    // absent. With b, a and c stored, removing a has to return 1.
                    int32_t expected = -1;
                    for (size_t i = 0; i < model.size(); ++i) {
                        if (model[i] == key)
                            expected = static_cast<int32_t>(i);
                    }
                    EXPECT_EQ(dictionary->removeObjectForKey(str(key)), expected) << step;
                    if (expected >= 0)
                        model.erase(model.begin() + expected);
                } else {
                    // "a=9" splits into the key "a" and the object "9".
                    size_t equals = step.find('=');
                    std::string key = step.substr(0, equals);
                    dictionary->setObjectForKey(str(step.substr(equals + 1)), str(key));
                    // A key the model already has is not added again, just as replacing must not
                    // move the entry.
                    if (std::find(model.begin(), model.end(), key) == model.end())
                        model.push_back(key);
                }
            }
            // In the OnAfterFilling mode the index is built here, so the checks below also prove
            // that building it does not disturb the entries.
            finishIndex(dictionary, mode.mode);
            EXPECT_EQ(render(dictionary), c.expected);
            EXPECT_EQ(dictionary->getCount(), static_cast<int32_t>(model.size()));
            dictionary->release();
        }
    }
}

// Uses two separate strings with the same text to tell the stored key object from one that is
// merely equal to it.
TEST_F(GNDictionaryTest, ReplacingKeepsTheStoredKeyObjectAndDropsTheNewOne)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        prepareIndex(dictionary, mode.mode);
        GNString* firstKey = str("a");
        GNString* equalKey = str("a");
        GNString* first = str("1");
        GNString* second = str("2");
        // The strings already have references of their own, so the counts are taken before the
        // first store and compared afterwards instead of being checked against fixed numbers.
        const int32_t keyCount = equalKey->getRetainCount();
        const int32_t firstCount = first->getRetainCount();

        dictionary->setObjectForKey(first, firstKey);
        // Called between the two stores so that the replacement runs with an index in both modes
        // that use one.
        finishIndex(dictionary, mode.mode);
        dictionary->setObjectForKey(second, equalKey);

        EXPECT_EQ(dictionary->getCount(), 1);
        EXPECT_EQ(dictionary->getKeys()->getObjectAtIndex(0), firstKey);
        EXPECT_EQ(dictionary->getObjectForKey(firstKey), second);
        EXPECT_EQ(dictionary->getObjectForKeyIdenticalTo(firstKey), second);
        // A lookup by identity must miss here, although the text is the same, because the
        // dictionary kept firstKey.
        EXPECT_EQ(dictionary->getObjectForKeyIdenticalTo(equalKey), nullptr);
        EXPECT_EQ(equalKey->getRetainCount(), keyCount);  // not kept
        EXPECT_EQ(first->getRetainCount(), firstCount);   // released when replaced
        dictionary->release();
    }
}

// --- The key-hash index ------------------------------------------------------

struct KeyCase {
    // The value alone decides equality and the hash alone decides where an index would look, so
    // the tables can pair them freely.
    int value;
    GNHash hash;
};

// Hashes across the whole signed 64-bit range; 6 and 7 agree in their low 32
// bits, 8, 9 and 10 share one hash without being equal.
constexpr KeyCase kStoredKeys[] = {
    { 1, 0 },
    { 2, 1 },
    { 3, 0xFFFFFFFFFFFFFFFFull },
    { 4, 0x8000000000000000ull },
    { 5, 0x7FFFFFFFFFFFFFFFull },
    { 6, 0x100000000ull },
    { 7, 0x200000000ull },
    { 8, 42 },
    { 9, 42 },
    { 10, 42 },
    { 11, 0xFFFFFFFF00000000ull },
    { 12, 0xFFFFFFFFull },
};

// Never stored: the same hash as stored keys, or a hash between them.
constexpr KeyCase kAbsentKeys[] = {
    { 20, 42 },
    { 21, 43 },
    { 22, 0x8000000000000000ull },
    { 23, 0x300000000ull },
    { 24, 0xFFFFFFFFFFFFFFFFull },
};

// Lets the steps name a key by its value only. An unknown value is reported with ADD_FAILURE,
// since the fatal assertions of the test library need a function that returns void.
GNHash hashOfStoredKey(int value)
{
    for (const auto& stored : kStoredKeys) {
        if (stored.value == value)
            return stored.hash;
    }
    ADD_FAILURE() << "no key " << value;
    return 0;
}

struct IndexCase {
    const char* name;
    // "+v" stores "o<v>" under key v, "=v" stores "p<v>" under key v,
    // "-v" removes key v, "*v" removes the object of key v, "!" removes all,
    // "~" sets the contents to the current entries in reverse order.
    const char* steps;
};

// In "+8 +1 +9 +2 +10 -9" the keys 8, 9 and 10 share a hash. Once 9 is gone, the entries are 8, 1,
// 2, 10, and key 10 has moved from position 4 to 3. An index that did not follow the shift would
// then lead to a wrong entry.
constexpr IndexCase kIndexCases[] = {
    { "every key in table order", "+1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11 +12" },
    { "colliding keys between others", "+10 +3 +9 +5 +8 +4" },
    { "replacing keeps positions", "+8 +9 +10 =9 +1 =8 +1" },
    { "removing the first key shifts every position", "+1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11 +12 -1" },
    { "removing inside a run of equal hashes", "+8 +1 +9 +2 +10 -9" },
    { "removing and storing again puts the key last", "+8 +9 +10 -8 +8" },
    { "removing an absent key", "+1 +2 -3" },
    { "removing by object", "+1 +2 +3 *2 +4 *1" },
    { "removing everything, then storing", "+1 +2 +3 ! +3 +1" },
    { "setting the contents reversed", "+1 +8 +9 +5 +10 ~ +2" },
};

// One expected entry; the position in the model vector is the position in the dictionary. The key
// pointer holds no reference of its own and relies on the pool that create() put the key in.
struct ModelEntry {
    int value;
    std::string object;
    DictionaryTestKey* key;  // the stored key object
};

// Applies the same steps to the dictionary and to the model, then looks up the stored and absent
// keys of both tables and compares the answers. As the model knows nothing of hashes, the three
// modes are held to one and the same result.
TEST_F(GNDictionaryTest, HashIndexOnAndOffGiveTheSameAnswers)
{
    for (const auto& mode : kModes) {
        for (const auto& c : kIndexCases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
            prepareIndex(dictionary, mode.mode);
            std::vector<ModelEntry> model;
            // Returns -1 for an absent key, the value that removeObjectForKey() gives too, so the
            // two can be compared directly.
            auto positionOf = [&model](int value) {
                for (size_t i = 0; i < model.size(); ++i) {
                    if (model[i].value == value)
                        return static_cast<int32_t>(i);
                }
                return -1;
            };

            std::istringstream steps(c.steps);
            for (std::string step; steps >> step;) {
                SCOPED_TRACE(step);
                // The steps "!" and "~" carry no number. They get the value 0, which is in neither
                // key table, and do not use the position.
                const int value = step.size() > 1 ? std::stoi(step.substr(1)) : 0;
                // Taken before the step is applied: it is both the expected result of a removal
                // and the entry of the model to change.
                const int32_t position = positionOf(value);
                switch (step[0]) {
                case '+':
                case '=': {
                    // The letter differs between the two steps, so replacing an object shows in
                    // the rendered text: "+9 =9" turns o9 into p9.
                    std::string object = (step[0] == '+' ? "o" : "p") + std::to_string(value);
                    auto* key = DictionaryTestKey::create(value, hashOfStoredKey(value));
                    dictionary->setObjectForKey(str(object), key);
                    // Only the object changes in the model. The key pointer stays, because the
                    // dictionary goes on holding the key object it was first given.
                    if (position >= 0)
                        model[static_cast<size_t>(position)].object = object;
                    else
                        model.push_back({ value, object, key });
                    break;
                }
                case '-':
                    // The key is a new object equal to the stored one, so the entry has to be
                    // found by hash and equality, not by identity.
                    EXPECT_EQ(dictionary->removeObjectForKey(DictionaryTestKey::create(value, hashOfStoredKey(value))),
                        position);
                    if (position >= 0)
                        model.erase(model.begin() + position);
                    break;
                case '*': {
                    // The position serves as a vector index on the next line, so this step may
                    // only name a key that is stored at that moment.
                    ASSERT_GE(position, 0);
                    std::string object = model[static_cast<size_t>(position)].object;
                    dictionary->removeObject(str(object));
                    // Erases every entry with that text, as removeObject() works on objects and
                    // not on a single key.
                    std::erase_if(model, [&object](const ModelEntry& entry) { return entry.object == object; });
                    break;
                }
                case '!':
                    dictionary->removeAllObjects();
                    model.clear();
                    break;
                case '~': {
                    // Filled with the very key objects of the model, so that the lookups by
                    // identity further down still hold after the contents are replaced.
                    GNDictionary* reversed = GNDictionary::allocAndInit().detach();
                    for (auto entry = model.rbegin(); entry != model.rend(); ++entry)
                        reversed->setObjectForKey(str(entry->object), entry->key);
                    dictionary->setDictionary(reversed);
                    // The dictionary has references of its own to the entries by now, so the
                    // source can go.
                    reversed->release();
                    std::reverse(model.begin(), model.end());
                    break;
                }
                default:
                    FAIL() << "unknown step";
                }
            }
            finishIndex(dictionary, mode.mode);

            std::string expectedOrder = "{";
            // The parentheses around the "k" part make the right operand a std::string; without
            // one, the plus sign would be applied to two character pointers.
            for (size_t i = 0; i < model.size(); ++i)
                expectedOrder += (i ? "," : "") + ("k" + std::to_string(model[i].value)) + "=" + model[i].object;
            EXPECT_EQ(render(dictionary), expectedOrder + "}");

            // Joins both tables into 17 probes. Those from the first table whose key the steps did
            // not leave stored serve as absent keys too.
            std::vector<KeyCase> probes(std::begin(kStoredKeys), std::end(kStoredKeys));
            probes.insert(probes.end(), std::begin(kAbsentKeys), std::end(kAbsentKeys));
            for (const auto& probeKey : probes) {
                SCOPED_TRACE("probe k" + std::to_string(probeKey.value));
                // A new probe for every lookup starts its equality count at zero and is never the
                // stored object itself.
                auto* probe = DictionaryTestKey::create(probeKey.value, probeKey.hash);
                const int32_t position = positionOf(probeKey.value);
                // Must be the first lookup with this probe, because the equality count checked
                // below is meant to cover one search only.
                GNObject* found = dictionary->getObjectForKey(probe);
                if (position < 0) {
                    EXPECT_EQ(found, nullptr);
                    EXPECT_FALSE(dictionary->containsKey(probe));
                    continue;
                }
                const ModelEntry& entry = model[static_cast<size_t>(position)];
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(render(found), entry.object);
                if (mode.mode != IndexMode::Off) {
                    // The index asks only the keys of the same hash that
                    // come before it, and the key itself.
                    int rank = 0;
                    // Counts the stored keys with the probe's hash up to and including its own
                    // position. After "+10 +3 +9 +5 +8 +4", key 8 is at position 4 behind 10 and 9
                    // with the same hash, so finding it has to take 3 questions, and keys 3 and 5
                    // must not be asked.
                    for (int32_t i = 0; i <= position; ++i)
                        rank += model[static_cast<size_t>(i)].key->getHash() == probeKey.hash;
                    EXPECT_EQ(probe->getEqualityChecks(), rank);
                }
                EXPECT_TRUE(dictionary->containsKey(probe));
                // The probe equals a stored key but is another object, so a search by identity
                // finds nothing, while the stored key object finds the entry.
                EXPECT_EQ(dictionary->getObjectForKeyIdenticalTo(probe), nullptr);
                EXPECT_EQ(dictionary->getObjectForKeyIdenticalTo(entry.key), found);
                EXPECT_EQ(dictionary->getObjectForKey(entry.key), found);
            }
            dictionary->release();
        }
    }
}

// An index remembers hashes from the time of storing. This test requires a key that reports
// another hash later to be found all the same, and not to get a second entry.
TEST_F(GNDictionaryTest, KeyWhoseHashChangedIsStillFoundAndNotStoredTwice)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        prepareIndex(dictionary, mode.mode);
        auto* key = DictionaryTestKey::create(1, 5);
        dictionary->setObjectForKey(str("before"), key);
        dictionary->setObjectForKey(str("other"), DictionaryTestKey::create(2, 9));
        finishIndex(dictionary, mode.mode);

        // Changed after finishIndex(), so in both modes with an index the key went in with hash 5
        // and now reports 7.
        key->setHash(7);
        EXPECT_EQ(render(dictionary->getObjectForKey(key)), "before");
        // An equal key with the new hash has to find the entry as well, not just the stored key
        // object.
        EXPECT_EQ(render(dictionary->getObjectForKey(DictionaryTestKey::create(1, 7))), "before");
        // If the search missed the old entry, this would append a second k1 instead of replacing
        // "before".
        dictionary->setObjectForKey(str("after"), DictionaryTestKey::create(1, 7));
        EXPECT_EQ(render(dictionary), "{k1=after,k2=other}");
        dictionary->release();
    }
}

// The two keys have the same value and hash, so only their addresses tell them apart.
TEST_F(GNDictionaryTest, StoringByIdentityGivesEqualKeysEntriesOfTheirOwn)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        prepareIndex(dictionary, mode.mode);
        auto* first = DictionaryTestKey::create(8, 42);
        auto* second = DictionaryTestKey::create(8, 42);
        dictionary->setObjectForKeyIdenticalTo(str("a"), first);
        dictionary->setObjectForKeyIdenticalTo(str("b"), second);
        finishIndex(dictionary, mode.mode);

        EXPECT_EQ(render(dictionary), "{k8=a,k8=b}");
        EXPECT_EQ(render(dictionary->getObjectForKeyIdenticalTo(first)), "a");
        EXPECT_EQ(render(dictionary->getObjectForKeyIdenticalTo(second)), "b");
        // The very key object wins, then the first equal one.
        EXPECT_EQ(render(dictionary->getObjectForKey(second)), "b");
        // This third key is neither of the stored objects, so equality decides and the earlier
        // entry is taken.
        EXPECT_EQ(render(dictionary->getObjectForKey(DictionaryTestKey::create(8, 42))), "a");

        // Storing again under the same key object replaces that entry alone and leaves the equal
        // one as it was.
        dictionary->setObjectForKeyIdenticalTo(str("c"), second);
        EXPECT_EQ(render(dictionary), "{k8=a,k8=c}");
        dictionary->release();
    }
}

// --- Nil objects and fatal errors ------------------------------------------

struct NilCase {
    const char* name;
    bool allowsNil;
    bool byIdentity;
    // Whether the null takes the place of the object stored before it. It also decides the log: a
    // refused null is reported once, a stored one not at all.
    bool stored;
};

constexpr NilCase kNilCases[] = {
    { "refused, by equality", false, false, false },
    { "refused, by identity", false, true, false },
    { "allowed, by equality", true, false, true },
    { "allowed, by identity", true, true, true },
};

// A refusal must leave the dictionary as it was and log one message, by either way of storing.
TEST_F(GNDictionaryTest, NullObjectsAreStoredOnlyWhenAllowed)
{
    const std::string message = "Attempt to insert 0 as an object into a dictionary";
    for (const auto& c : kNilCases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that the messages of one case are not counted in the next.
        LogCapture log;
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        dictionary->setAllowsNilObjects(c.allowsNil);
        EXPECT_EQ(dictionary->allowsNilObjects(), c.allowsNil);
        GNString* key = str("a");
        // An object is stored first, so a refused null shows as the old object still in place, and
        // an accepted one as a replacement.
        dictionary->setObjectForKey(str("1"), key);
        // Storing by identity needs the same key object, or it would add a second entry; storing
        // by equality gets a new, equal string instead.
        if (c.byIdentity)
            dictionary->setObjectForKeyIdenticalTo(nullptr, key);
        else
            dictionary->setObjectForKey(nullptr, str("a"));
        EXPECT_EQ(render(dictionary), c.stored ? "{a=~}" : "{a=1}");
        // A key with a null object still counts as present. getObjectForKey() returns null in that
        // case and for an absent key alike, so containsKey() is the call that tells them apart.
        EXPECT_TRUE(dictionary->containsKey(str("a")));
        EXPECT_EQ(log.count(message), c.stored ? 0 : 1);
        // Asking for a null key is allowed here and gives false, unlike the lookups of the next
        // test, which end the process.
        EXPECT_FALSE(dictionary->containsKey(nullptr));
        dictionary->release();
    }
}

struct FatalCase {
    const char* name;
    // Receives a dictionary with the single entry a=1 that does not allow nil.
    std::function<void(GNDictionary*)> call;
    const char* message;
};

// EXPECT_EXIT runs its statement in a child process, so the fatal error ends that child and not
// the test run. It then checks the exit code and searches for the message in what the child wrote
// to standard error.
TEST_F(GNDictionaryTest, NullKeysAndRefusedNullObjectsAreFatal)
{
    const FatalCase cases[] = {
        { "get", [](GNDictionary* d) { d->getObjectForKey(nullptr); }, "GNDictionary: key is 0" },
        { "get by identity", [](GNDictionary* d) { d->getObjectForKeyIdenticalTo(nullptr); },
            "GNDictionary: key is 0" },
        { "set", [](GNDictionary* d) { d->setObjectForKey(str("1"), nullptr); }, "GNDictionary: key is 0" },
        { "set by identity", [](GNDictionary* d) { d->setObjectForKeyIdenticalTo(str("1"), nullptr); },
            "GNDictionary: key is 0" },
        { "remove", [](GNDictionary* d) { d->removeObjectForKey(nullptr); }, "GNDictionary: key is 0" },
        { "remove object", [](GNDictionary* d) { d->removeObject(nullptr); }, "GNDictionary: object is 0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(str("1"), str("a"));
                c.call(dictionary);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(GNDictionaryTest, RemovingNullFromADictionaryThatAllowsNilIsNotFatal)
{
    GNDictionary* dictionary = dict("{a=~,b=1}");
    ASSERT_TRUE(dictionary->allowsNilObjects());
    // Null matches no entry, not even one whose object is null, so a=~ stays. Removing such an
    // entry takes a removal by its key.
    dictionary->removeObject(nullptr);
    EXPECT_EQ(render(dictionary), "{a=~,b=1}");
    EXPECT_TRUE(dictionary->containsKey(str("a")));
}

TEST_F(GNDictionaryTest, UninitialisedDictionaryRaisesAnAssertion)
{
    const std::vector<std::pair<const char*, std::function<void(GNDictionary*)>>> calls = {
        { "count", [](GNDictionary* d) { d->getCount(); } },
        { "get", [](GNDictionary* d) { d->getObjectForKey(str("a")); } },
        { "set", [](GNDictionary* d) { d->setObjectForKey(str("1"), str("a")); } },
        { "remove", [](GNDictionary* d) { d->removeObjectForKey(str("a")); } },
    };
    for (const auto& entry : calls) {
        const auto& call = entry.second;
        SCOPED_TRACE(entry.first);
        // createNewObject() gives an object on which no initialiser has run, in contrast to
        // allocAndInit() used elsewhere, so the dictionary has no key list yet.
        auto* bare = dynamic_cast<GNDictionary*>(GNDictionary::classDescription()->createNewObject());
        ASSERT_NE(bare, nullptr);
        auto raised = raisedBy([&] { call(bare); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The reason has to name the member that was not set, which shows that the dictionary's
        // own check raised the exception.
        EXPECT_NE(raised.reason.find(": _keys."), std::string::npos) << raised.reason;
        // Releasing a dictionary that was never initialised has to work as well.
        bare->release();
    }
}

// --- Creation --------------------------------------------------------------

struct CreationCase {
    const char* name;
    // Objects and keys alternate, the object first. Slots a case does not fill are null as well,
    // so the count is needed to tell a null argument from the end of the list.
    const char* items[6];  // null stands for a null argument
    int32_t count;
    const char* expected;
    bool logsInconsistent;
};

// A null where an object is due ends the list quietly: in the fourth case only a=1 is stored, and
// the pair 3, c is never reached. An object without a key also ends it but is logged, whether the
// key is null, as with a count of 4, or the list stops there, as with a count of 3.
constexpr CreationCase kCreationCases[] = {
    { "pairs in order", { "1", "a", "2", "b" }, 4, "{a=1,b=2}", false },
    { "a repeated key replaces", { "1", "a", "2", "a" }, 4, "{a=2}", false },
    { "null first object", { nullptr, "a", "2", "b" }, 4, "{}", false },
    { "null object ends the list", { "1", "a", nullptr, "b", "3", "c" }, 6, "{a=1}", false },
    { "last object without key", { "1", "a", "2", nullptr }, 4, "{a=1}", true },
    { "odd count", { "1", "a", "2" }, 3, "{a=1}", true },
    { "nothing", {}, 0, "{}", false },
};

TEST_F(GNDictionaryTest, CreatesFromObjectsAndKeys)
{
    const std::string message = "GNDictionary::createWithObjectsAndKeys(): Inconsistent number of objects and keys.";
    for (const auto& c : kCreationCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GNObject* items[6] = {};
        for (int32_t i = 0; i < c.count; ++i)
            items[i] = c.items[i] ? str(c.items[i]) : nullptr;
        GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeysArray(items, c.count);
        ASSERT_NE(dictionary, nullptr);
        EXPECT_EQ(render(dictionary), c.expected);
        EXPECT_EQ(log.count(message), c.logsInconsistent ? 1 : 0);
    }
    // The form with separate arguments has to follow the same rules, including a null first object
    // that leaves the dictionary empty.
    EXPECT_EQ(render(GNDictionary::createWithObjectsAndKeys(str("1"), str("a"), str("2"), str("b"))), "{a=1,b=2}");
    EXPECT_EQ(render(GNDictionary::createWithObjectsAndKeys(nullptr, str("a"))), "{}");
}

struct CopyCase {
    const char* name;
    const char* target;
    const char* source;  // null: a null dictionary
    const char* expected;
};

// Old contents are replaced and not merged: the second case loses its old order and takes c, b, a
// from the source.
constexpr CopyCase kCopyCases[] = {
    { "null empties", "{a=1,b=2}", nullptr, "{}" },
    { "takes the other's order", "{a=1,b=2}", "{c=3,b=4,a=5}", "{c=3,b=4,a=5}" },
    { "empty source", "{a=1}", "{}", "{}" },
    { "nested kept as they are", "{}", "{x={y=1}}", "{x={y=1}}" },
    { "nil objects of a dictionary that allows them", "{}", "{a=~,b=1}", "{a=~,b=1}" },
};

// Checks two ways of taking another dictionary's contents: setDictionary() on an existing target
// and createWithDictionary(), which makes a new one.
TEST_F(GNDictionaryTest, SetDictionaryAndCopyListTheOthersEntries)
{
    for (const auto& mode : kModes) {
        for (const auto& c : kCopyCases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            GNDictionary* source = c.source ? dict(c.source) : nullptr;
            GNDictionary* target = dict(c.target);
            // The target already holds entries from its text, so in the OnFromStart mode the index
            // has to be emptied and refilled by setDictionary().
            prepareIndex(target, mode.mode);
            // setDictionary() does not carry this setting over from the source, so it has to be
            // made beforehand or the null entries would be skipped.
            if (source && source->allowsNilObjects())
                target->setAllowsNilObjects(true);
            target->setDictionary(source);
            finishIndex(target, mode.mode);
            EXPECT_EQ(render(target), c.expected);

            GNDictionary* copy = GNDictionary::createWithDictionary(source);
            // A dictionary made by createWithDictionary() refuses nil even if its source allows
            // it, so its text would lack those entries; the next test covers that.
            if (!source || !source->allowsNilObjects()) {
                EXPECT_EQ(render(copy), c.expected);
            }
            if (!source)
                continue;
            // Compares addresses: the target must share the key and object instances of the source
            // instead of copying them, and inner dictionaries are shared too.
            for (int32_t i = 0; i < source->getCount(); ++i) {
                GNObject* key = source->getKeys()->getObjectAtIndex(i);
                EXPECT_EQ(target->getKeys()->getObjectAtIndex(i), key);
                EXPECT_EQ(target->getObjectForKey(key), source->getObjects()->getObjectAtIndex(i));
                // Looks up with a newly made string, so the entry is also found by equality after
                // the contents were replaced.
                EXPECT_EQ(target->getObjectForKey(str(render(key).c_str())), source->getObjects()->getObjectAtIndex(i));
            }
        }
    }
}

TEST_F(GNDictionaryTest, CopyIntoADictionaryThatRefusesNilSkipsNilEntries)
{
    LogCapture log;
    GNDictionary* target = dict("{}");
    // Entry b is refused and logged, yet the copying goes on and still stores c after it.
    target->setDictionary(dict("{a=1,b=~,c=3}"));
    EXPECT_EQ(render(target), "{a=1,c=3}");
    EXPECT_EQ(log.count("Attempt to insert 0 as an object into a dictionary"), 1);
    EXPECT_EQ(render(GNDictionary::createWithDictionary(dict("{a=~,b=2}"))), "{b=2}");
}

// --- Merging ---------------------------------------------------------------

struct MergeCase {
    const char* name;
    const char* target;
    const char* source;
    const char* merged;
    const char* added;  // addEntriesFromDictionary replaces inner dictionaries
};

// In the third case merging keeps x, replaces y in place and appends z inside a, while adding
// swaps the whole inner dictionary. Inner dictionaries merge only if both are of the target's
// class; otherwise the one from the source takes the place of the old object, as in the cases with
// "^".
constexpr MergeCase kMergeCases[] = {
    { "disjoint keys append", "{a=1}", "{b=2,c=3}", "{a=1,b=2,c=3}", "{a=1,b=2,c=3}" },
    { "values replaced in place", "{a=1,b=2}", "{b=3,c=4}", "{a=1,b=3,c=4}", "{a=1,b=3,c=4}" },
    { "inner dictionaries merged", "{a={x=1,y=2},b=1}", "{a={y=3,z=4}}", "{a={x=1,y=3,z=4},b=1}",
        "{a={y=3,z=4},b=1}" },
    { "two levels deep", "{a={x={p=1}}}", "{a={x={q=2},y=5}}", "{a={x={p=1,q=2},y=5}}", "{a={x={q=2},y=5}}" },
    { "dictionary replaced by a value", "{a={x=1}}", "{a=2}", "{a=2}", "{a=2}" },
    { "value replaced by a dictionary", "{a=1}", "{a={x=1}}", "{a={x=1}}", "{a={x=1}}" },
    { "inner of another class replaces", "{a={x=1}}", "{a=^{y=2}}", "{a=^{y=2}}", "{a=^{y=2}}" },
    { "inner of the target's own class merges", "^{a=^{x=1}}", "^{a=^{y=2}}", "^{a=^{x=1,y=2}}", "^{a=^{y=2}}" },
    { "inner of a class other than the target's replaces", "{a=^{x=1}}", "{a=^{y=2}}", "{a=^{y=2}}",
        "{a=^{y=2}}" },
    { "empty source", "{a={x=1}}", "{}", "{a={x=1}}", "{a={x=1}}" },
};

TEST_F(GNDictionaryTest, MergeMergesInnerDictionariesWhereAddingReplaces)
{
    for (const auto& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        GNDictionary* source = dict(c.source);

        // Both operations change their target, so each starts from a newly parsed one.
        GNDictionary* merged = dict(c.target);
        merged->mergeDictionary(source);
        EXPECT_EQ(render(merged), c.merged);

        GNDictionary* added = dict(c.target);
        added->addEntriesFromDictionary(source);
        EXPECT_EQ(render(added), c.added);

        // Compared with a fresh parse of the same text, so a change inside an inner dictionary of
        // the source would show as well.
        EXPECT_EQ(render(source), render(dict(c.source)));  // the source is left alone
    }
}

TEST_F(GNDictionaryTest, MergeChangesTheInnerDictionaryInPlace)
{
    GNDictionary* target = dict("{a={x=1}}");
    // Kept as a pointer to prove below that merging alters this very object and does not put a new
    // dictionary in its place.
    GNObject* inner = target->getObjectForKey(str("a"));
    target->mergeDictionary(dict("{a={y=2}}"));
    EXPECT_EQ(target->getObjectForKey(str("a")), inner);
    EXPECT_EQ(render(inner), "{x=1,y=2}");
    // Merging a dictionary into itself, or merging null, must leave the entries as they are.
    target->mergeDictionary(target);
    target->mergeDictionary(nullptr);
    EXPECT_EQ(render(target), "{a={x=1,y=2}}");
}

// --- Queries ---------------------------------------------------------------

struct KeysForObjectCase {
    const char* dictionary;
    const char* object;  // null: a null object
    const char* keys;
};

constexpr KeysForObjectCase kKeysForObjectCases[] = {
    { "{a=1,b=2,c=1}", "1", "a,c" },        // every key, in order
    { "{c=1,a=1,b=1}", "1", "c,a,b" },      // insertion order, not sorted
    { "{a=1,b=2}", "3", "" },               // absent
    { "{a=1,b=2}", nullptr, "" },           // null gives an empty list
    { "{a=~,b=1}", "1", "b" },              // nil objects never match
    { "{a={x=1},b={x=1}}", "{x=1}", "a,b" } // compared by equality
};

// Searches the other way round, from object to keys. The object is parsed separately from the
// dictionary, so a match can come only from equality, and the result is a list even if nothing
// matches.
TEST_F(GNDictionaryTest, KeysForObjectAreEveryMatchingKeyInOrder)
{
    for (const auto& c : kKeysForObjectCases) {
        SCOPED_TRACE(std::string(c.dictionary) + " " + (c.object ? c.object : "null"));
        GNObject* object = nullptr;
        // Without text the object stays null, which must give an empty list and not an error.
        if (c.object) {
            const char* p = c.object;
            object = parseValue(p);
        }
        GNList* keys = dict(c.dictionary)->getKeysForObject(object);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(renderList(keys), c.keys);
    }
}

struct RemoveObjectCase {
    const char* dictionary;
    const char* object;
    const char* expected;
};

constexpr RemoveObjectCase kRemoveObjectCases[] = {
    { "{a=1,b=2,c=1}", "1", "{b=2}" },         // every entry holding it
    { "{a=1,b=2}", "3", "{a=1,b=2}" },         // absent: nothing changes
    { "{a=1,b=2,c=3}", "3", "{a=1,b=2}" },     // the last entry
    { "{a={x=1},b=2}", "{x=1}", "{b=2}" },     // compared by equality
};

TEST_F(GNDictionaryTest, RemoveObjectRemovesEveryEntryHoldingAnEqualObject)
{
    for (const auto& mode : kModes) {
        for (const auto& c : kRemoveObjectCases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.dictionary + " - " + c.object);
            GNDictionary* dictionary = dict(c.dictionary);
            // dict() has already stored the entries, so OnFromStart here means that the index
            // exists before the removal and has to follow it.
            prepareIndex(dictionary, mode.mode);
            const char* p = c.object;
            dictionary->removeObject(parseValue(p));
            finishIndex(dictionary, mode.mode);
            EXPECT_EQ(render(dictionary), c.expected);
            // Removing an entry shifts those behind it. Looking up each remaining key with a new
            // string and comparing with the object list shows that keys, objects and index still
            // agree on the positions.
            for (int32_t i = 0; i < dictionary->getCount(); ++i) {
                GNString* key = str(render(dictionary->getKeys()->getObjectAtIndex(i)));
                EXPECT_EQ(dictionary->getObjectForKey(key), dictionary->getObjects()->getObjectAtIndex(i));
            }
        }
    }
}

// Sets up an object that nothing but two entries keeps alive, then has removeObject() drop both
// while it is still comparing entries with it.
TEST_F(GNDictionaryTest, RemoveObjectKeepsTheObjectAliveWhileRemovingItsLastHolders)
{
    GNObject* object = GNObject::createObject();
    object->retain();  // ours, handed to the dictionary below
    GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
    dictionary->setObjectForKey(object, str("a"));
    dictionary->setObjectForKey(str("1"), str("b"));
    dictionary->setObjectForKey(object, str("c"));
    _pool->release();  // the dictionary's two references are now the only ones
    // A new pool takes over at once, so that _pool does not go on pointing at the released one.
    _pool = GNAutoreleasePool::allocAndInit().detach();
    object->release();
    // The two references are those of the entries a and c. More than that would mean that
    // something else keeps the object alive and the test proves nothing.
    ASSERT_EQ(object->getRetainCount(), 2);

    // Dropping a leaves one reference and dropping c leaves none, so the call has to hold a
    // reference of its own until it is done. The pointer must not be used after this line.
    dictionary->removeObject(object);  // frees it once the search is over
    EXPECT_EQ(render(dictionary), "{b=1}");
    dictionary->release();
}

// --- Equality and descriptions -----------------------------------------------

struct EqualityCase {
    const char* left;
    const char* right;
    bool equal;
};

// The case with "^" holds equal entries and differs only in the class of the dictionary, which is
// enough to make the two unequal.
constexpr EqualityCase kEqualityCases[] = {
    { "{}", "{}", true },
    { "{a=1,b=2}", "{b=2,a=1}", true },            // order does not matter
    { "{a=1}", "{a=1,b=2}", false },               // counts differ
    { "{a=1,b=2}", "{a=1,c=2}", false },           // same count, other key
    { "{a=1}", "{a=2}", false },                   // other object
    { "{a={x=1}}", "{a={x=1}}", true },            // nested, by equality
    { "{a={x=1}}", "{a={x=2}}", false },
    { "{a=~}", "{a=~}", true },                    // a copy of a dictionary with nil
    { "{a=~}", "{a=1}", false },
    { "{a=1}", "^{a=1}", false },                  // other class
};

// Only the right side gets an index, and the question is put in both directions, so that an
// indexed dictionary is compared once as receiver and once as argument.
TEST_F(GNDictionaryTest, EqualityComparesEntriesWhateverTheirOrder)
{
    for (const auto& mode : kModes) {
        for (const auto& c : kEqualityCases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.left + " vs " + c.right);
            GNDictionary* left = dict(c.left);
            GNDictionary* right = dict(c.right);
            prepareIndex(right, mode.mode);
            finishIndex(right, mode.mode);
            EXPECT_EQ(left->isEqual(right), c.equal);
            EXPECT_EQ(right->isEqual(left), c.equal);
            EXPECT_TRUE(left->isEqual(left));
        }
    }
    GNDictionary* dictionary = dict("{a=1}");
    EXPECT_FALSE(dictionary->isEqual(nullptr));
    EXPECT_FALSE(dictionary->isEqual(GNList::createWithObjects(str("a"), str("1"))));
}

struct DescriptionCase {
    const char* dictionary;
    const char* description;
};

// An inner dictionary indents its lines by one more tab and puts the tabs of its own level before
// its opening brace too. That is why the text reads "a = \t{" for the first level and "b = \t\t{"
// for the next one.
constexpr DescriptionCase kDescriptionCases[] = {
    { "{}", "{\n}" },
    { "{a=1}", "{\n\ta = 1;\n}" },
    { "{b=2,a=1}", "{\n\tb = 2;\n\ta = 1;\n}" },
    { "{a=~}", "{\n\ta = nil;\n}" },
    { "{a={x=1},b=2}", "{\n\ta = \t{\n\t\tx = 1;\n\t};\n\tb = 2;\n}" },
    { "{a={b={c=1}}}", "{\n\ta = \t{\n\t\tb = \t\t{\n\t\t\tc = 1;\n\t\t};\n\t};\n}" },
};

TEST_F(GNDictionaryTest, DescriptionListsEntriesOneALineIndentedByNesting)
{
    for (const auto& c : kDescriptionCases) {
        SCOPED_TRACE(c.dictionary);
        GNDictionary* dictionary = dict(c.dictionary);
        GNString* description = dictionary->getObjectDescription();
        EXPECT_STREQ(description->getCString(), c.description);
        EXPECT_FALSE(description->isMutable());
        // The nesting level is back at the top afterwards.
        EXPECT_STREQ(dictionary->getObjectDescription()->getCString(), c.description);
    }
    // A key that is not a string appears with its own description, here "k7".
    GNDictionary* keyed = GNDictionary::createWithObjectsAndKeys(str("1"), DictionaryTestKey::create(7, 7));
    EXPECT_STREQ(keyed->getObjectDescription()->getCString(), "{\n\tk7 = 1;\n}");
}

// Without a stop at the second mention, describing such a cycle would never end.
TEST_F(GNDictionaryTest, ACollectionThatHoldsItselfIsDescribedOnce)
{
    // Directly, and through a list: the inner mention is "(...)" and the
    // description ends.
    GNDictionary* direct = dict("{a=1}");
    // The dictionary now holds a reference to itself, which would keep it alive after its pool is
    // gone; the removal at the end of the test undoes that.
    direct->setObjectForKey(direct, str("self"));
    GNDictionary* throughList = dict("{a=1}");
    GNList* list = GNList::createWithObjects(str("x"), throughList);
    throughList->setObjectForKey(list, str("list"));

    std::string directText = direct->getObjectDescription()->getCString();
    EXPECT_NE(directText.find("self = (...);"), std::string::npos) << directText;
    std::string listText = throughList->getObjectDescription()->getCString();
    EXPECT_NE(listText.find("(x, (...))"), std::string::npos) << listText;

    // Break the cycles so that both are freed.
    direct->removeObjectForKey(str("self"));
    throughList->removeObjectForKey(str("list"));
}

TEST_F(GNDictionaryTest, ShortDescriptionIsClassNameAndAddress)
{
    GNDictionary* dictionary = dict("{a=1}");
    // The text depends on the class and the address only; the entry a=1 does not appear in it.
    EXPECT_EQ(std::string(dictionary->getShortDescription()->getCString()),
        "GNDictionary (0X" + hexAddress(dictionary) + ")");
}

// --- Ownership ---------------------------------------------------------------

struct OwnershipCase {
    const char* name;
    // Works on the dictionary with two keys and two objects of the fixture.
    std::function<void(GNDictionary*, GNObject* const* keys, GNObject* const* objects)> work;
};

// Runs a sequence of calls, releases the dictionary and checks that the keys and objects are back
// at the test's own reference. A count above 1 would mean a reference that was never given back.
TEST_F(GNDictionaryTest, ReleasingTheDictionaryGivesBackEveryReference)
{
    const OwnershipCase cases[] = {
        { "stored", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) { d->setObjectForKey(o[0], k[0]); } },
        { "replaced", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKey(o[0], k[0]);
             d->setObjectForKey(o[1], k[0]);
         } },
        { "one object under two keys", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKey(o[0], k[0]);
             d->setObjectForKey(o[0], k[1]);
         } },
        { "stored by identity", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKeyIdenticalTo(o[0], k[0]);
             // The same key object again, so this replaces o[0] and does not add a second entry.
             d->setObjectForKeyIdenticalTo(o[1], k[0]);
         } },
        { "removed by key", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKey(o[0], k[0]);
             d->setObjectForKey(o[1], k[1]);
             d->removeObjectForKey(k[0]);
         } },
        { "removed by object", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKey(o[0], k[0]);
             d->setObjectForKey(o[0], k[1]);
             d->removeObject(o[0]);
         } },
        { "emptied", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             d->setObjectForKey(o[0], k[0]);
             // Setting null empties the dictionary but leaves it usable, so the next store must
             // work and removeAllObjects() has something to give back.
             d->setDictionary(nullptr);
             d->setObjectForKey(o[1], k[1]);
             d->removeAllObjects();
         } },
        { "copied and merged", [](GNDictionary* d, GNObject* const* k, GNObject* const* o) {
             GNDictionary* other = GNDictionary::allocAndInit().detach();
             other->setObjectForKey(o[0], k[0]);
             other->setObjectForKey(o[1], k[1]);
             d->setDictionary(other);
             // The entries are the same ones setDictionary() has just stored, so merging and
             // adding them again must not leave extra references behind.
             d->mergeDictionary(other);
             d->addEntriesFromDictionary(other);
             other->release();
         } },
    };
    for (const auto& mode : kModes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            // Created without autorelease, so the test holds exactly one reference to each of them
            // and the counts at the end can be compared with 1.
            GNObject* keys[] = { GNAllocAndInit<GNObject>().detach(), GNAllocAndInit<GNObject>().detach() };
            GNObject* objects[] = { GNAllocAndInit<GNObject>().detach(), GNAllocAndInit<GNObject>().detach() };
            GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
            prepareIndex(dictionary, mode.mode);
            c.work(dictionary, keys, objects);
            finishIndex(dictionary, mode.mode);
            dictionary->release();
            for (GNObject* object : { keys[0], keys[1], objects[0], objects[1] }) {
                EXPECT_EQ(object->getRetainCount(), 1);
                // Gives up the test's own reference, the last one if the count was right.
                object->release();
            }
        }
    }
}

// Builds a chain in which the dictionary holds `old` and `old` holds the replacement. Storing the
// replacement drops `old`, which in turn drops the replacement, so the new object has to be
// retained before the old one is released.
TEST_F(GNDictionaryTest, ReplacingWithAnObjectHeldOnlyByTheOldOneKeepsItAlive)
{
    for (bool byIdentity : { false, true }) {
        SCOPED_TRACE(byIdentity ? "by identity" : "by equality");
        GNString* key = str("a");
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        GNDictionary* old = GNDictionary::allocAndInit().detach();
        GNObject* replacement = GNAllocAndInit<GNObject>().detach();
        old->setObjectForKey(replacement, str("inner"));
        replacement->release();  // now held by `old` only
        dictionary->setObjectForKey(old, key);
        old->release();          // now held by `dictionary` only

        if (byIdentity)
            dictionary->setObjectForKeyIdenticalTo(replacement, key);
        else
            dictionary->setObjectForKey(replacement, key);
        ASSERT_EQ(dictionary->getObjectForKey(key), replacement);
        // One reference is left, that of the dictionary: the one from `old` is gone, and none was
        // taken twice.
        EXPECT_EQ(replacement->getRetainCount(), 1);
        dictionary->release();
    }
}

TEST_F(GNDictionaryTest, TakingEntriesFromADictionaryHeldOnlyByThisOneKeepsItAlive)
{
    // The three methods have the same signature, so pointers to them can share one loop.
    const std::pair<const char*, void (GNDictionary::*)(GNDictionary*)> calls[] = {
        { "set", &GNDictionary::setDictionary },
        { "add", &GNDictionary::addEntriesFromDictionary },
        { "merge", &GNDictionary::mergeDictionary },
    };
    for (const auto& entry : calls) {
        const auto& call = entry.second;
        SCOPED_TRACE(entry.first);
        GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
        GNDictionary* inner = GNDictionary::allocAndInit().detach();
        inner->setObjectForKey(str("1"), str("a"));
        inner->setObjectForKey(str("2"), str("b"));
        // Stored under "a", a key that the inner dictionary has as well. Taking over its first
        // entry therefore replaces the inner dictionary while b is still to be read from it.
        dictionary->setObjectForKey(inner, str("a"));
        inner->release();  // now held by `dictionary` only; replacing "a" frees it

        (dictionary->*call)(inner);
        // Entry b can be there only if the source stayed alive until its last entry had been read.
        EXPECT_EQ(render(dictionary), "{a=1,b=2}");
        dictionary->release();
    }
}

// The expected count of 2 is the test's own reference plus one from the dictionary, and it must
// stay so after the same pair is stored again.
TEST_F(GNDictionaryTest, StoringRetainsKeyAndObjectOnce)
{
    GNObject* key = GNAllocAndInit<GNObject>().detach();
    GNObject* object = GNAllocAndInit<GNObject>().detach();
    GNDictionary* dictionary = GNDictionary::allocAndInit().detach();
    dictionary->setObjectForKey(object, key);
    dictionary->setObjectForKey(object, key);  // the same pair again takes nothing more
    EXPECT_EQ(key->getRetainCount(), 2);
    EXPECT_EQ(object->getRetainCount(), 2);
    // A plain GNObject works as a key too, and here the lookup uses the very object that was
    // stored.
    EXPECT_EQ(dictionary->getObjectForKey(key), object);
    dictionary->release();
    EXPECT_EQ(key->getRetainCount(), 1);
    EXPECT_EQ(object->getRetainCount(), 1);
    key->release();
    object->release();
}
