/*
 * Writes property lists below a registry key and checks them from two sides: as objects, by
 * reading the tree back and comparing its printed shape, and as raw keys and values, by asking the
 * registry backend directly. SetUp has to run first, because it selects the in-memory backend and
 * builds the key that the helpers address. The later tests turn the path around and plant raw
 * values, so that the reader meets edited, damaged or read-only trees. Failures are expected as a
 * null dictionary, a false result or an error number together with a log message, not as an
 * exception.
 */
#include "GNFoundation/GNRegistryPropertyList.h"

#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListShape.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Has to name the same tree as the HKEY_CURRENT_USER prefix of _path, or the raw checks would look
// in a different place from the one the dictionaries are written to.
constexpr PlatformRegistryRoot kUser = PlatformRegistryRoot::CurrentUser;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Goes through c_str(), so the text ends at the first zero byte.
GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Sets the type code and the raw byte directly, so that the number is of type 'c' rather than an
// integer: 'x' shows up as c120 in a shape, where an int would show as i120.
GNNumber* charNumber(char value)
{
    GNNumber* number = GNNumber::create();
    number->setValueWithTypeAndBytes('c', &value);
    return number;
}

class GNRegistryPropertyListTest : public PoolTest {
protected:
    // The key ends in the running test's name, which gives DatesKeepTheirTime the path
    // HKEY_CURRENT_USER\Software\Orvo\DatesKeepTheirTime. Entries left by one test therefore
    // cannot turn up in the subkey lists or shapes of another.
    void SetUp() override
    {
        PoolTest::SetUp();
        // Selected before a test touches the registry, so that the writes and the raw reads meet
        // in the same backend.
        PlatformRegistry::useBackend("memory");
        // Each test works below a key of its own.
        _key = std::string("Software\\Orvo\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        _path = "HKEY_CURRENT_USER\\" + _key;
    }

    // The subkey is appended to _key as it stands, so it is either empty or starts with a
    // backslash. The result of the read is not looked at; the text filled in beforehand makes a
    // value that was not delivered fail a comparison with a telling message.
    PlatformRegistryValue value(const std::string& subkey, const std::string& name)
    {
        PlatformRegistryValue result;
        result.kind = PlatformRegistryValue::String;
        result.text = "(missing)";
        PlatformRegistry::get()->readValue(kUser, _key + subkey, name, &result);
        return result;
    }

    std::string text(const std::string& subkey, const std::string& name) { return value(subkey, name).text; }

    // Returns the names in the order the backend lists them, which the pruning test compares as
    // well. A key without children gives an empty vector.
    std::vector<std::string> subkeys(const std::string& subkey)
    {
        std::vector<std::string> names;
        PlatformRegistry::get()->getSubkeys(kUser, _key + subkey, &names);
        return names;
    }

    // The result is null when the path or the tree is refused. Reading a missing key in the user's
    // tree creates it and gives an empty dictionary.
    GNDictionary* readBack() { return GNDictionary::createWithRegistryPath(str(_path)); }

    std::string _key;
    std::string _path;
};

} // namespace

// Puts one entry of each kind into a single dictionary and compares the whole shape, which also
// shows the type of a number and not just its amount.
TEST_F(GNRegistryPropertyListTest, EveryValueComesBack)
{
    // The zero byte comes first, so data that was handled as C text anywhere on the way would come
    // back empty.
    const unsigned char bytes[] = { 0x00, 0xff, 0x10 };
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(str("text \xe9"), str("string"));
    dictionary->setObjectForKey(str(""), str("empty string"));
    dictionary->setObjectForKey(GNNumber::createWithBool(true), str("bool"));
    dictionary->setObjectForKey(GNNumber::createWithInt(-7), str("int"));
    // The smallest 64-bit integer has no positive counterpart, so a conversion that parsed the
    // digits first and negated them afterwards would overflow here.
    dictionary->setObjectForKey(GNNumber::createWithLongLong(std::numeric_limits<int64_t>::min()), str("64-bit"));
    dictionary->setObjectForKey(charNumber('x'), str("char"));
    // 0.1f widened to a double is 0.10000000149011612, while the double below prints as 0.1. The
    // pair shows that a float comes back as a float and is not rounded through the other type.
    dictionary->setObjectForKey(GNNumber::createWithFloat(0.1f), str("float"));
    dictionary->setObjectForKey(GNNumber::createWithDouble(0.1), str("double"));
    dictionary->setObjectForKey(GNData::createWithBytes(bytes, 3), str("data"));
    dictionary->setObjectForKey(GNData::createWithLength(0), str("no data"));
    // The two empty containers must come back as [] and {}, so a node's kind has to be stored even
    // when it has no children.
    dictionary->setObjectForKey(GNList::createWithObjects(str("a"), GNList::create(), GNDictionary::create()), str("list"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(str(_path)));

    // Subkeys are listed by name, so the entries come back sorted.
    EXPECT_EQ(propertyListShape(readBack()),
        "{'64-bit':l-9223372036854775808,'bool':b1,'char':c120,'data':<00ff10>,'double':d0.1,"
        "'empty string':'','float':f0.10000000149011612,'int':i-7,'list':['a',[],{}],'no data':<>,"
        "'string':'text \xc3\xa9'}");
}

// Pins the layout itself, which a round trip alone would not notice changing. A node's unnamed
// value holds its kind, "Value" holds the content as text, and a number's "Type" holds its type
// code as one binary byte.
TEST_F(GNRegistryPropertyListTest, WritesOneKeyPerNode)
{
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(GNNumber::createWithFloat(0.5f), str("half"));
    dictionary->setObjectForKey(GNNumber::createWithBool(false), str("flag"));
    // Above 2147483647, so it does not fit 32 bits and must be stored with the type code 'l'.
    dictionary->setObjectForKey(GNNumber::createWithLongLong(3000000000LL), str("big"));
    dictionary->setObjectForKey(GNList::createWithObjects(str("x")), str("list"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(str(_path)));

    struct Case {
        // Relative to the test's own key; an empty one means the root of the written tree.
        const char* subkey;
        const char* name;
        const char* text;
    };
    // List elements are subkeys numbered from 1, so the only element of the list is found under
    // \list\1.
    const Case cases[] = {
        { "", "", "Dict" },
        { "\\half", "", "Number" },
        { "\\half", "Value", "0.5" },
        { "\\flag", "Value", "NO" },
        { "\\big", "Value", "3000000000" },
        { "\\list", "", "List" },
        { "\\list\\1", "", "String" },
        { "\\list\\1", "Value", "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subkey) + " " + c.name);
        EXPECT_EQ(text(c.subkey, c.name), c.text);
    }
    EXPECT_EQ(value("\\half", "Type").bytes, std::vector<uint8_t>({ 'f' }));
    EXPECT_EQ(value("\\big", "Type").bytes, std::vector<uint8_t>({ 'l' }));
}

// Elements 4 and 5 and the entry "gone" have to be deleted by the second write. The reader takes
// list elements by number until one is missing, so leftovers would make the shorter list read as
// five elements again.
TEST_F(GNRegistryPropertyListTest, RewritingPrunesWhatIsGone)
{
    GNList* five = GNList::createWithObjects(str("1"), str("2"), str("3"), str("4"), str("5"));
    GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(five, str("list"), str("x"), str("gone"));
    ASSERT_TRUE(dictionary->writeToRegistryPath(str(_path)));
    EXPECT_EQ(subkeys("\\list").size(), 5u);

    GNList* three = GNList::createWithObjects(str("1"), str("2"), str("3"));
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(three, str("list"))->writeToRegistryPath(str(_path)));
    EXPECT_EQ(subkeys("\\list"), (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(subkeys(""), (std::vector<std::string> { "list" }));
    EXPECT_EQ(propertyListShape(readBack()), "{'list':['1','2','3']}");
}

// The writer compares a stored leaf by what it reads as, not by its text. The hand-edited "yes"
// serves as a marker: it survives only if the leaf is really left alone.
TEST_F(GNRegistryPropertyListTest, UnchangedLeavesAreNotWrittenAgain)
{
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(true), str("flag"))
                    ->writeToRegistryPath(str(_path)));
    // Edited by hand: "yes" reads as true as well, so writing true again
    // leaves the text alone, while writing false replaces it.
    PlatformRegistry::get()->setValue(kUser, _key + "\\flag", "Value", { PlatformRegistryValue::String, "yes", 0, {} });
    // Makes sure that the edited text counts as true; otherwise the next write would have a reason
    // to replace it.
    EXPECT_EQ(propertyListShape(readBack()), "{'flag':b1}");
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(true), str("flag"))
                    ->writeToRegistryPath(str(_path)));
    EXPECT_EQ(text("\\flag", "Value"), "yes");
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false), str("flag"))
                    ->writeToRegistryPath(str(_path)));
    // The stored value now differs in meaning, so the marker gives way to the writer's own text
    // for false.
    EXPECT_EQ(text("\\flag", "Value"), "NO");
}

TEST_F(GNRegistryPropertyListTest, PathsAndTrees)
{
    struct Case {
        std::string path;
        const char* shape;
    };
    // The machine tree is filled through a call of its own, since writing a dictionary there is
    // refused, as the end of this test checks.
    PlatformRegistry::get()->setMachineValue("Software\\Vendor\\Settings", "", { PlatformRegistryValue::String, "Dict", 0, {} });
    PlatformRegistry::get()->setMachineValue("Software\\Vendor\\Settings\\name", "", { PlatformRegistryValue::String, "String", 0, {} });
    PlatformRegistry::get()->setMachineValue("Software\\Vendor\\Settings\\name", "Value", { PlatformRegistryValue::String, "machine", 0, {} });
    const Case cases[] = {
        { _path + "\\missing", "{}" },                             // created, and empty
        { "HKEY_CURRENT_USER\\Software", "null" },                 // two components
        { "HKEY_CLASSES_ROOT\\Software\\Orvo", "null" },           // no such tree
        { "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Settings", "{'name':'machine'}" },  // read-only, but there
        { "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Missing", "null" },                 // cannot be created
    };
    // A null dictionary has the shape "null" and an empty one "{}", so the table can tell a
    // refused path from a key that was just created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(propertyListShape(GNDictionary::createWithRegistryPath(str(c.path))), c.shape);
    }
    // The key exists and can be read, but that does not make it writable.
    EXPECT_FALSE(GNDictionary::create()->writeToRegistryPath(str("HKEY_LOCAL_MACHINE\\Software\\Vendor\\Settings")));
    EXPECT_FALSE(GNDictionary::create()->writeToRegistryPath(str("HKEY_CURRENT_USER\\Software")));
}

// Every entry but the list is broken in a way of its own: a number without its value, a type code
// the reader does not know, a string stored as a number, an object of garbage bytes, a node
// without a kind. Each is left out while its neighbour is still read.
TEST_F(GNRegistryPropertyListTest, DamagedTreesReadWhatTheyCan)
{
    auto set = [&](const std::string& subkey, const std::string& name, PlatformRegistryValue value) {
        PlatformRegistry::get()->setValue(kUser, _key + subkey, name, value);
    };
    const PlatformRegistryValue kDict { PlatformRegistryValue::String, "Dict", 0, {} };
    set("", "", kDict);
    set("\\number without value", "", { PlatformRegistryValue::String, "Number", 0, {} });
    set("\\number without value", "Type", { PlatformRegistryValue::Binary, "", 0, { 'i' } });
    set("\\unknown type", "", { PlatformRegistryValue::String, "Number", 0, {} });
    set("\\unknown type", "Type", { PlatformRegistryValue::Binary, "", 0, { 'q' } });
    set("\\unknown type", "Value", { PlatformRegistryValue::String, "1", 0, {} });
    set("\\string as number", "", { PlatformRegistryValue::String, "String", 0, {} });
    set("\\string as number", "Value", { PlatformRegistryValue::Number, "", 5, {} });
    set("\\garbage object", "", { PlatformRegistryValue::String, "Whatever", 0, {} });
    set("\\garbage object", "Value", { PlatformRegistryValue::Binary, "", 0, { 1, 2, 3 } });
    set("\\list with gap", "", { PlatformRegistryValue::String, "List", 0, {} });
    set("\\list with gap\\1", "", { PlatformRegistryValue::String, "String", 0, {} });
    set("\\list with gap\\1", "Value", { PlatformRegistryValue::String, "first", 0, {} });
    set("\\list with gap\\3", "", { PlatformRegistryValue::String, "String", 0, {} });
    set("\\list with gap\\3", "Value", { PlatformRegistryValue::String, "after the gap", 0, {} });
    set("\\no kind", "Value", { PlatformRegistryValue::String, "x", 0, {} });
    // The list lacks element 2, so reading stops after "first" and element 3 is not moved up. The
    // empty exception name checked below means that nothing was raised on the way.
    Raised raised = raisedBy([&] { EXPECT_EQ(propertyListShape(readBack()), "{'list with gap':['first']}"); });
    EXPECT_EQ(raised.name, "");

    // Nested deeper than any list we write: refused as a whole.
    std::string deep;
    // Each pass goes one level further down and marks that key as a dictionary, so the chain of
    // 260 passes the limit of 256. The readable list from above is still there, yet the result is
    // null rather than a partial dictionary.
    for (int i = 0; i < 260; ++i) {
        deep += "\\d";
        set(deep, "", kDict);
    }
    LogCapture log;
    EXPECT_EQ(readBack(), nullptr);
    EXPECT_TRUE(log.contains("nested deeper than 256 levels"));
}

// The whole tree has to be checked before the first value is written. Otherwise "kept" could
// already have become "new" by the time the bad key, one list and one dictionary further down, is
// met.
TEST_F(GNRegistryPropertyListTest, TreesThatCannotBeStoredChangeNothing)
{
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(str("old"), str("kept"))->writeToRegistryPath(str(_path)));
    // A backslash separates the components of a registry path, so "a\b" used as a name would turn
    // into two nested keys.
    for (const char* key : { "", "a\\b", "a/b" }) {
        SCOPED_TRACE(key);
        LogCapture log;
        // The bad key sits below entries that could be written.
        GNDictionary* inner = GNDictionary::createWithObjectsAndKeys(str("x"), str("fine"), str("y"), str(key));
        GNDictionary* tree = GNDictionary::createWithObjectsAndKeys(str("new"), str("kept"),
            GNList::createWithObjects(inner), str("list"));
        EXPECT_FALSE(tree->writeToRegistryPath(str(_path)));
        EXPECT_TRUE(log.contains("cannot store the key"));
        EXPECT_EQ(propertyListShape(readBack()), "{'kept':'old'}");
    }

    // Deeper than a reader takes.
    GNDictionary* deep = GNDictionary::create();
    // Wraps the dictionary of the previous pass into a new one, which gives more than 256 levels
    // before the outermost dictionary is added.
    for (int i = 0; i < 260; ++i)
        deep = GNDictionary::createWithObjectsAndKeys(deep, str("d"));
    LogCapture log;
    EXPECT_FALSE(GNDictionary::createWithObjectsAndKeys(deep, str("deep"))->writeToRegistryPath(str(_path)));
    EXPECT_TRUE(log.contains("nested deeper than 256 levels"));
    // The tree stored at the start of the test has to survive this refusal too.
    EXPECT_EQ(propertyListShape(readBack()), "{'kept':'old'}");
}

// Objects without a node kind of their own are stored as "Object". The reader decides by class
// which of them it creates: an unaccepted one costs its own entry and a log message, not the rest
// of the dictionary.
TEST_F(GNRegistryPropertyListTest, ObjectsOutsideThePropertyListTravelArchived)
{
    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    storage->setEncoding(GNStorage::EncodingInt32);
    // -70000 does not fit 16 bits, so an element that lost its upper half would not compare equal
    // below.
    for (int32_t value : { 7, -70000 })
        storage->addElement(&value);
    // A class outside the value classes is written, but the reader does not
    // create it.
    GNAttributeType* type = GNAttributeType::createWithNameAndClassname(str("Title"), str("GNString"));
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(storage, str("storage"), type, str("type"))
                    ->writeToRegistryPath(str(_path)));
    EXPECT_EQ(text("\\storage", ""), "Object");
    EXPECT_EQ(text("\\type", ""), "Object");

    LogCapture log;
    GNDictionary* back = readBack();
    ASSERT_NE(back, nullptr);
    auto* backStorage = dynamic_cast<GNStorage*>(back->getObjectForKey(str("storage")));
    ASSERT_NE(backStorage, nullptr);
    ASSERT_EQ(backStorage->getCount(), 2);
    EXPECT_EQ(*static_cast<int32_t*>(backStorage->getElementAtIndex(1)), -70000);
    EXPECT_EQ(back->getObjectForKey(str("type")), nullptr);
    EXPECT_TRUE(log.contains("GNAttributeType"));
}

// Covers zero, a time before 1970 and one beyond 2147483647 seconds, where a signed 32-bit count
// ends.
TEST_F(GNRegistryPropertyListTest, DatesKeepTheirTime)
{
    // Dates travel archived; each must come back as the time it was, not as
    // the time it was read.
    const double seconds[] = { 0.0, 1111928702.0, -86400.0 * 365, 4102444800.0 };
    GNDictionary* dictionary = GNDictionary::create();
    // The cast gives whole-number names such as "-31536000"; std::to_string on the double itself
    // would add decimals.
    for (double value : seconds)
        dictionary->setObjectForKey(GNDate::createWithSecondsSince1970(value), str(std::to_string(int64_t(value))));
    ASSERT_TRUE(dictionary->writeToRegistryPath(str(_path)));
    GNDictionary* back = readBack();
    ASSERT_NE(back, nullptr);
    for (double value : seconds) {
        SCOPED_TRACE(value);
        EXPECT_EQ(text("\\" + std::to_string(int64_t(value)), ""), "Object");
        auto* date = dynamic_cast<GNDate*>(back->getObjectForKey(str(std::to_string(int64_t(value)))));
        ASSERT_NE(date, nullptr);
        // Exact comparison is fine here, because these whole numbers have an exact form as
        // doubles.
        EXPECT_EQ(date->getSecondsSince1970(), value);
    }
}

// Deleting is recursive, as "inner" has a child of its own, and deleting a name that does not
// exist counts as success.
TEST_F(GNRegistryPropertyListTest, DeletesPaths)
{
    ASSERT_TRUE(GNDictionary::createWithObjectsAndKeys(GNDictionary::createWithObjectsAndKeys(str("v"), str("k")),
        str("inner"), str("x"), str("other"))
                    ->writeToRegistryPath(str(_path)));
    EXPECT_EQ(GNRegistryDeletePath(GNRegistryRootCurrentUser, str(_key), str("inner")), 0);
    EXPECT_EQ(subkeys(""), (std::vector<std::string> { "other" }));
    EXPECT_EQ(GNRegistryDeletePath(GNRegistryRootCurrentUser, str(_key), str("never there")), 0);
    // Without a name the path as a whole is the target, so "other" goes as well.
    EXPECT_EQ(GNRegistryDeletePath(GNRegistryRootCurrentUser, str(_key), nullptr), 0);
    EXPECT_TRUE(subkeys("").empty());

    PlatformRegistry::get()->setMachineValue("Software\\Vendor\\Fixed\\Sub", "", { PlatformRegistryValue::String, "Dict", 0, {} });
    LogCapture log;
    // The failure comes back as the error number itself, and the log repeats it in hexadecimal and
    // decimal.
    EXPECT_EQ(GNRegistryDeletePath(GNRegistryRootLocalMachine, str("Software\\Vendor\\Fixed"), str("Sub")), 5);
    EXPECT_TRUE(log.contains("GNRegistryDeletePath failed for 'Sub' Error 0x00000005 (5)"));
}
