/*
 * Drives the keyed archiver and unarchiver from both ends: graphs built in memory are written and
 * read back, and hand-written XML archives are read to see how odd or damaged input is handled.
 * KeyedRecord is the probe for this; it writes and reads its fields under matching keys, so a
 * field lost or changed on the way shows up in a comparison. A reader creates classes such as
 * KeyedRecord only after their names have been allowed or when a delegate supplies the object, so
 * that setup has to come before the read. The cache of parsed files is a static switch shared by
 * all readers, and the file fixture turns it off again after its test.
 */
#include "GNFoundation/GNKeyValueArchiver.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNCompressor.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListShape.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Makes the string values that go into the graphs, and the names handed to setters and lookups.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The callers here pass string literals, whose characters last as long as the program. Keep it
// that way: the text of a temporary buffer would not.
GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

// An object that writes every kind of keyed value through its own coding
// operations (it declares no keys of its own), and counts its awakenings.
class KeyedRecord : public GNObject {
    // Goes together with the GN_DEFINE_CLASS line after the class, which stands at global scope.
    GN_DECLARE_CLASS(KeyedRecord)
public:
    // Writes "count" and "items" in any case and the other keys only for a full record. That keeps
    // a plain record small enough to compare its whole XML text, while the round trip sets full to
    // cover the remaining kinds of value.
    void encodeWithCoder(GNCoder* coder) override
    {
        GNObject::encodeWithCoder(coder);
        coder->encodeIntForKey(count, key("count"));
        // The list becomes a dictionary of its own in the archive, and this record stores just its
        // number under "@items". A string is written in place under its plain key instead.
        coder->encodeObjectForKey(items.get(), key("items"));
        // The flag itself is not archived, so a record that was read back has full as false even
        // when all its keys were present.
        if (!full)
            return;
        coder->encodeBoolForKey(flag, key("flag"));
        coder->encodeCharForKey(letter, key("letter"));
        coder->encodeFloatForKey(ratio, key("ratio"));
        coder->encodeDoubleForKey(precise, key("precise"));
        coder->encodeRectForKey(frame, key("frame"));
        coder->encodeSizeForKey(size, key("size"));
        coder->encodePointForKey(origin, key("origin"));
        // The length goes along with the pointer, so a zero byte inside the data does not end it.
        coder->encodeBytesForKey(bytes.data(), static_cast<int32_t>(bytes.size()), key("bytes"));
        coder->encodeBytesForKey(block.data(), static_cast<int32_t>(block.size()), key("block"));
        coder->encodeObjectForKey(name.get(), key("name"));
        coder->encodeObjectForKey(child.get(), key("child"));
        // A reference does not put the object into the archive. It comes back if something else
        // archived the object, as happens with the parent that is also the root, and otherwise
        // reads as null, as onlyReferenced does in the round trip.
        coder->encodeObjectReferenceForKey(parent.get(), key("parent"));
        coder->encodeObjectReferenceForKey(onlyReferenced.get(), key("onlyReferenced"));
    }

    // Reads all keys without asking whether the record was full. A key that is not in the archive
    // gives null for an object, so a dictionary with nothing but "@id" and "@isa" is still a valid
    // record.
    void initWithCoder(GNCoder* coder) override
    {
        GNObject::initWithCoder(coder);
        count = coder->decodeIntForKey(key("count"));
        // Each dynamic_cast in this method turns an object of another class into null, so an
        // archive cannot place, say, a record where a list or string belongs.
        items = dynamic_cast<GNList*>(coder->decodeObjectForKey(key("items")));
        flag = coder->decodeBoolForKey(key("flag"));
        letter = coder->decodeCharForKey(key("letter"));
        ratio = coder->decodeFloatForKey(key("ratio"));
        precise = coder->decodeDoubleForKey(key("precise"));
        frame = coder->decodeRectForKey(key("frame"));
        size = coder->decodeSizeForKey(key("size"));
        origin = coder->decodePointForKey(key("origin"));
        int32_t length = 0;
        const void* stored = coder->decodeBytesWithReturnedLengthForKey(&length, key("bytes"));
        // With a null pointer the range runs from null to null and leaves bytes empty, whatever
        // length holds. Otherwise the bytes are copied into the record, which then no longer
        // depends on the coder's buffer.
        bytes.assign(static_cast<const char*>(stored), static_cast<const char*>(stored) + (stored ? length : 0));
        // The second way to read bytes: the caller supplies the buffer and its capacity, here 256,
        // instead of receiving a pointer and a length.
        coder->decodeBytesForKey(block.data(), static_cast<int32_t>(block.size()), key("block"));
        name = dynamic_cast<GNString*>(coder->decodeObjectForKey(key("name")));
        child = dynamic_cast<KeyedRecord*>(coder->decodeObjectForKey(key("child")));
        // Read with the same call as child, although it was written as a reference; the difference
        // between the two exists only on the writing side.
        parent = dynamic_cast<KeyedRecord*>(coder->decodeObjectForKey(key("parent")));
        // Kept without a cast because the tests put different classes here: a string in the round
        // trip and another record in the key lookup test.
        onlyReferenced = coder->decodeObjectForKey(key("onlyReferenced"));
    }

    // Counts instead of setting a flag, so that an object awakened twice, perhaps because it is
    // reached along two paths, can be told from one awakened once.
    void awakeFromCoder(GNObject*) override { ++awakenings; }

    // Set by a test before archiving; it selects how much encodeWithCoder writes.
    bool full = false;
    int32_t count = 0;
    GNRef<GNList> items;
    bool flag = false;
    char letter = 0;
    float ratio = 0;
    double precise = 0;
    GNRect frame {};
    GNSize size {};
    GNPoint origin {};
    std::string bytes;
    std::array<uint8_t, 256> block {};  // into a buffer of known length
    GNRef<GNString> name;
    GNRef<KeyedRecord> child;
    // Weak because a parent holds its child strongly through child; a strong reference back would
    // close a cycle in which each keeps the other alive.
    GNWeak<KeyedRecord> parent;
    GNRef<GNObject> onlyReferenced;
    int awakenings = 0;
};

GN_DEFINE_CLASS(KeyedRecord, GNObject) { }

namespace {

// The helpers make a new archiver or unarchiver on each call, so allowed class names, the output
// format and the list of decoded objects do not carry over from one read or write to the next.
class GNKeyValueArchiverTest : public PoolTest {
protected:
    // An unarchiver that may create the test's own class.
    GNKeyValueUnarchiver* unarchiver()
    {
        GNKeyValueUnarchiver* result = GNKeyValueUnarchiver::create();
        // Tests that read further classes add their names to the returned reader. GNList,
        // GNDictionary and GNStorage are read in these tests without being allowed by name.
        result->allowClassname("KeyedRecord");
        return result;
    }

    // The format has to be set before getDataForRootObject, which produces the finished bytes in
    // one call.
    GNData* archive(GNObject* root, int32_t format)
    {
        GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
        archiver->setOutputFormat(format);
        return archiver->getDataForRootObject(root);
    }

    // Passes the length explicitly, so the text needs no terminating zero. The result is null when
    // the archive cannot be read.
    GNObject* readXML(const std::string& text)
    {
        return unarchiver()->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size())));
    }
};

// The forms a graph is expected to survive unchanged. Tests loop over them and put the number into
// SCOPED_TRACE, so that a failure names its form.
constexpr int32_t kForms[] = { GNKeyValueArchiver::FormatXML, GNKeyValueArchiver::FormatText,
    GNKeyValueArchiver::FormatBinary };

// Returns a copy that stays valid after the data is unlocked or gone. Null and empty data both
// give an empty string, so a failed archive shows up as a mismatch and not as a crash.
std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    // The pointer from bytes() is used only between lock and unlock; the copy has to be complete
    // before the unlock.
    data->lock();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlock();
    return bytes;
}

// Wraps the given dictionaries as the contents of the "objects" array, the outer shape the
// archiver itself writes. In these archives the root comes first, and an empty argument gives a
// well-formed archive that has no objects.
std::string archiveText(const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>objects</key><array>"
        + objects + "</array></dict></plist>\n";
}

} // namespace

// Compares the whole output byte by byte, so the order of the keys, the tabs and the final newline
// are all fixed by this test. The record is not full, which leaves just "count" and "items" to
// write.
TEST_F(GNKeyValueArchiverTest, WritesOneDictionaryPerObject)
{
    KeyedRecord* record = KeyedRecord::create();
    record->count = 5;
    record->items = GNList::createWithObjects(str("x"));
    // Objects are numbered from 0 with the root first. The record stores its 5 in place, while
    // "@items" holds 1, the "@id" of the second dictionary. That list has its own "count" of 1 and
    // its element under the key "0", where the string stands in place and gets no number.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<plist version=\"1.0\">\n"
                                 "<dict>\n"
                                 "\t<key>objects</key>\n"
                                 "\t<array>\n"
                                 "\t\t<dict>\n"
                                 "\t\t\t<key>@id</key>\n"
                                 "\t\t\t<integer>0</integer>\n"
                                 "\t\t\t<key>@isa</key>\n"
                                 "\t\t\t<string>KeyedRecord</string>\n"
                                 "\t\t\t<key>count</key>\n"
                                 "\t\t\t<integer>5</integer>\n"
                                 "\t\t\t<key>@items</key>\n"
                                 "\t\t\t<integer>1</integer>\n"
                                 "\t\t</dict>\n"
                                 "\t\t<dict>\n"
                                 "\t\t\t<key>@id</key>\n"
                                 "\t\t\t<integer>1</integer>\n"
                                 "\t\t\t<key>@isa</key>\n"
                                 "\t\t\t<string>GNList</string>\n"
                                 "\t\t\t<key>count</key>\n"
                                 "\t\t\t<integer>1</integer>\n"
                                 "\t\t\t<key>0</key>\n"
                                 "\t\t\t<string>x</string>\n"
                                 "\t\t</dict>\n"
                                 "\t</array>\n"
                                 "</dict>\n"
                                 "</plist>\n";
    EXPECT_EQ(bytesOf(archive(record, GNKeyValueArchiver::FormatXML)), expected);
}

// Sends one graph with each kind of keyed value, shared objects and a path back to the root
// through all three forms. The values are picked to break a form that rounds, cuts or fails to
// escape.
TEST_F(GNKeyValueArchiverTest, GraphsComeBackFromEveryForm)
{
    for (int32_t format : kForms) {
        SCOPED_TRACE(format);
        KeyedRecord* root = KeyedRecord::create();
        KeyedRecord* child = KeyedRecord::create();
        root->full = child->full = true;
        root->count = -3;
        root->flag = true;
        root->letter = -2;
        // Neither 0.1f nor 0.1 is exact in binary, and the checks below ask for exact equality, so
        // a form that writes decimals has to read back to the very same float and double.
        root->ratio = 0.1f;
        root->precise = 0.1;
        root->frame = GNRect { { 1.5f, -2 }, { 300, 4e-3f } };
        root->size = GNSize { 7, 8 };
        root->origin = GNPoint { -1, 0.25f };
        // The explicit length of 4 is needed because the literal begins with a zero byte and would
        // otherwise give an empty string. The byte 0xff is not valid UTF-8, and the quote and the
        // angle bracket have a meaning in textual forms.
        root->bytes = std::string("\0\xff\"<", 4);
        // Fills the 256 places with 0 to 255, so each possible byte value makes the trip once.
        for (size_t i = 0; i < root->block.size(); ++i)
            root->block[i] = uint8_t(i);
        // Quotes, angle brackets and a backslash need escaping in one textual form or another; an
        // escape left out or applied twice would change the text.
        root->name = str("a \"quoted\" <name> \\");
        root->child = child;
        // Closes the loop from root to child and back. The root is archived in full anyway, so
        // this reference can be resolved when reading.
        child->parent = root;
        root->onlyReferenced = str("never archived in full");
        // The arguments come in pairs, the value before its key. The number 1 << 40 is
        // 1099511627776, too large for 32 bits, and the empty string checks that a value without
        // characters is kept and not dropped.
        GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithLongLong(1LL << 40), str("big"),
            GNValue::createWithPoint(1, 2), str("point"), child, str("child again"), str(""), str("empty"));
        // With this the child is reached along three paths: the child key, the dictionary and the
        // list. All three must lead back to a single object.
        root->items = GNList::createWithObjects(dictionary, GNDate::createWithSecondsSince1970(1111932330), child,
            GNNumber::createWithBool(false));

        auto* back = dynamic_cast<KeyedRecord*>(unarchiver()->getRootObjectForData(archive(root, format)));
        // An ASSERT and not an EXPECT, because the lines after it use the pointer and must not run
        // with null.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->count, -3);
        EXPECT_TRUE(back->flag);
        EXPECT_EQ(back->letter, -2);
        EXPECT_EQ(back->ratio, 0.1f);
        EXPECT_EQ(back->precise, 0.1);
        EXPECT_EQ(back->frame.origin.x, 1.5f);
        EXPECT_EQ(back->frame.origin.y, -2.0f);
        EXPECT_EQ(back->frame.size.width, 300.0f);
        EXPECT_EQ(back->frame.size.height, 4e-3f);
        EXPECT_EQ(back->size.width, 7.0f);
        EXPECT_EQ(back->size.height, 8.0f);
        EXPECT_EQ(back->origin.x, -1.0f);
        EXPECT_EQ(back->origin.y, 0.25f);
        EXPECT_EQ(back->bytes, std::string("\0\xff\"<", 4));
        EXPECT_EQ(back->block, root->block);
        EXPECT_EQ(textOf(back->name.get()), "a \"quoted\" <name> \\");
        ASSERT_NE(back->child.get(), nullptr);
        EXPECT_EQ(back->child->parent.get(), back);         // a reference to an archived object
        EXPECT_EQ(back->onlyReferenced.get(), nullptr);     // only ever referenced
        ASSERT_NE(back->items.get(), nullptr);
        ASSERT_EQ(back->items->getCount(), 4);
        auto* backDictionary = dynamic_cast<GNDictionary*>(back->items->getObjectAtIndex(0));
        ASSERT_NE(backDictionary, nullptr);
        EXPECT_EQ(propertyListShape(backDictionary->getObjectForKey(str("big"))), "l1099511627776");
        EXPECT_EQ(propertyListShape(backDictionary->getObjectForKey(str("point"))), "v(GNPoint)1.000000,2.000000");
        EXPECT_EQ(propertyListShape(backDictionary->getObjectForKey(str("empty"))), "''");
        EXPECT_EQ(backDictionary->getObjectForKey(str("child again")), back->child.get());  // one object, not two
        EXPECT_EQ(propertyListShape(back->items->getObjectAtIndex(1)), "date@1111932330");
        EXPECT_EQ(back->items->getObjectAtIndex(2), back->child.get());
        EXPECT_EQ(propertyListShape(back->items->getObjectAtIndex(3)), "b0");
        // Once each, although the child was met three times on the way.
        EXPECT_EQ(back->awakenings, 1);
        EXPECT_EQ(back->child->awakenings, 1);
    }
}

// Covers classes that bring their own keyed form: raw elements in a storage, an attribute type and
// a file path, held together by a list as root.
TEST_F(GNKeyValueArchiverTest, ClassesWithTheirOwnKeyedFormsComeBack)
{
    GNStorage* storage = GNStorage::create();
    storage->setRefersToElements(false);
    // Four bytes match the int32_t whose address is passed to addElement below; another size would
    // read too little or past the variable.
    storage->setElementSize(4);
    storage->setEncoding(GNStorage::EncodingInt32);
    // One positive value, one negative, and 70000, which does not fit 16 bits. The loop variable
    // is gone by the time the storage is archived, so the elements have to be held by the storage
    // itself.
    for (int32_t value : { 1, -2, 70000 })
        storage->addElement(&value);
    GNAttributeType* type = GNAttributeType::create();
    type->setName(str("Percent"));
    type->setMaxLength(12);
    GNList* root = GNList::createWithObjects(storage, type,
        GNFilePath::createWithPosixPath(str("/tmp/some folder/file.txt")));
    for (int32_t format : { GNKeyValueArchiver::FormatXML, GNKeyValueArchiver::FormatText }) {
        SCOPED_TRACE(format);
        GNKeyValueUnarchiver* reader = unarchiver();
        reader->allowClassname("GNAttributeType");
        reader->allowClassname("GNFilePath");  // every kind of path is archived as one
        auto* back = dynamic_cast<GNList*>(reader->getRootObjectForData(archive(root, format)));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->getCount(), 3);
        auto* backStorage = dynamic_cast<GNStorage*>(back->getObjectAtIndex(0));
        ASSERT_NE(backStorage, nullptr);
        ASSERT_EQ(backStorage->getCount(), 3);
        // The last element is the telling one: it is right only if the element size and the offset
        // of 8 bytes both came back.
        EXPECT_EQ(*static_cast<int32_t*>(backStorage->getElementAtIndex(2)), 70000);
        auto* backType = dynamic_cast<GNAttributeType*>(back->getObjectAtIndex(1));
        ASSERT_NE(backType, nullptr);
        EXPECT_EQ(textOf(backType->getName()), "Percent");
        EXPECT_EQ(backType->getMaxLength(), 12);
        auto* backPath = dynamic_cast<GNFilePath*>(back->getObjectAtIndex(2));
        ASSERT_NE(backPath, nullptr);
        EXPECT_EQ(textOf(backPath->getPosixPath()), "/tmp/some folder/file.txt");
    }
}

TEST_F(GNKeyValueArchiverTest, ClassDescriptionsComeBackWithTheirProperties)
{
    // A class model's description: its own keys, not those of the class it
    // describes, go into the archive.
    GNClassDescription* description = GNClassDescription::create();
    description->setClassname(str("Melody"));
    description->setSuperClassname(str("GNObject"));
    description->setIsAttributeClass(true);
    // Gives one attribute a type built from a class name. The other gets its type from the C type
    // "i", so both ways of describing a value pass through the archive.
    GNAttributeType* titleType = GNAttributeType::createWithNameAndClassname(str("Title"), str("GNString"));
    titleType->setMaxLength(40);
    description->setAttributes(GNList::createWithObjects(GNAttribute::createWithNameAndType(str("title"), titleType),
        GNAttribute::createWithNameAndType(str("tempo"), GNAttributeType::getTypeForCTypeString(str("i")))));
    GNRelationship* notes = GNRelationship::createToManyRelationship(str("notes"), str("Note"));
    notes->setIsDestinationListOrdered(true);
    description->setRelationships(GNList::createWithObjects(notes));
    description->setActionNames(GNList::createWithObjects(str("play")));

    for (int32_t format : kForms) {
        SCOPED_TRACE(format);
        // Built directly and not through the fixture's helper, since no KeyedRecord occurs here;
        // just the four model classes need to be allowed.
        GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
        for (const char* name : { "GNClassDescription", "GNAttribute", "GNRelationship", "GNAttributeType" })
            reader->allowClassname(name);
        auto* back = dynamic_cast<GNClassDescription*>(reader->getRootObjectForData(archive(description, format)));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(textOf(back->getClassname()), "Melody");
        EXPECT_EQ(textOf(back->getSuperClassname()), "GNObject");
        EXPECT_TRUE(back->isAttributeClass());
        EXPECT_EQ(propertyListShape(back->getActionNames()), "['play']");
        ASSERT_EQ(back->getAttributes()->getCount(), 2);
        // The static_cast relies on the reader having checked the elements: an archive whose
        // attribute list holds another class is refused, as the damaged archives below show.
        auto* title = static_cast<GNAttribute*>(back->getAttributes()->getObjectAtIndex(0));
        auto* tempo = static_cast<GNAttribute*>(back->getAttributes()->getObjectAtIndex(1));
        EXPECT_EQ(textOf(title->getKey()), "title");
        EXPECT_EQ(textOf(title->getType()->getName()), "Title");
        // An object type reports "@" as its C type. The test never set that; it follows from the
        // type having been made with a class name.
        EXPECT_EQ(textOf(title->getType()->getCType()), "@");
        EXPECT_EQ(textOf(title->getType()->getClassname()), "GNString");
        EXPECT_EQ(title->getType()->getMaxLength(), 40);
        EXPECT_EQ(textOf(tempo->getType()->getCType()), "i");
        // The link from an attribute to its description has to point at the new description, not
        // at the one that was archived.
        EXPECT_EQ(title->getOwnerClassDescription(), back);
        ASSERT_EQ(back->getRelationships()->getCount(), 1);
        auto* backNotes = static_cast<GNRelationship*>(back->getRelationships()->getObjectAtIndex(0));
        EXPECT_EQ(textOf(backNotes->getKey()), "notes");
        EXPECT_EQ(textOf(backNotes->getDestinationClassname()), "Note");
        // Compared with the original's value, so the test does not depend on which number stands
        // for a to-many maximum.
        EXPECT_EQ(backNotes->getDestinationCardinality().maximum, notes->getDestinationCardinality().maximum);
        // Not set by this test: the value comes with the relationship that
        // createToManyRelationship returns and has to survive the archive.
        EXPECT_TRUE(backNotes->sourceOwnsDestination());
        EXPECT_TRUE(backNotes->isDestinationListOrdered());
        EXPECT_EQ(backNotes->getOwnerClassDescription(), back);
    }
}

// Stored values of the wrong kind are converted or read as zero; the record as a whole still
// loads.
TEST_F(GNKeyValueArchiverTest, ReadsValuesByTheNumberRule)
{
    // One object whose dictionary holds what other writers or hands put there.
    const std::string text = archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>KeyedRecord</string>"
                                         "<key>count</key><string>12.5</string>"
                                         "<key>flag</key><string>YES</string>"
                                         "<key>frame</key><string>(GNRect)1,2,3,4</string>"
                                         "<key>letter</key><integer>300</integer>"
                                         "<key>precise</key><array/>"
                                         "<key>name</key><string>inline</string>"
                                         "<key>@name</key><integer>0</integer>"
                                         "<key>@parent</key><integer>0</integer>"
                                         "<key>parent</key><string>not a record</string>"
                                         "<key>ratio</key><integer>99999999999</integer>"
                                         "</dict>");
    auto* record = dynamic_cast<KeyedRecord*>(readXML(text));
    ASSERT_NE(record, nullptr);
    // "12.5" is read as 12.5 and then loses its fraction, giving 12.
    EXPECT_EQ(record->count, 12);                   // a string by its float value
    EXPECT_FALSE(record->flag);                     // "YES" has no float value
    EXPECT_EQ(record->frame.size.width, 0.0f);      // only a dictionary is a rectangle
    // 300 is 256 + 44, so the low byte that remains is 44.
    EXPECT_EQ(record->letter, static_cast<char>(300 & 0xff));
    EXPECT_EQ(record->precise, 0.0);                // neither number nor string
    EXPECT_EQ(textOf(record->name.get()), "inline");  // the first of "name" and "@name"
    EXPECT_EQ(record->parent.get(), record);        // the first of "@parent" and "parent"
    // The number is beyond 32 bits, so it must not pass through an int on the way. Floats of this
    // size are 8192 apart; both sides are therefore the nearest one, 99999997952.
    EXPECT_EQ(record->ratio, 99999999999.0f);
}

// A record's key is found as itself or as "@" and the key (an object of the
// archive), the first of the two in the record's order; a record of many
// keys is looked up through a table of its keys and must answer the same.
TEST_F(GNKeyValueArchiverTest, AKeyOrItsReferenceIsFoundTheSameInShortAndLongRecords)
{
    // Without padding the first record has 9 keys, with it 33, so the same expectations are
    // checked on a short and on a long record.
    for (int padding : { 0, 24 }) {
        SCOPED_TRACE(padding);
        std::string pads;
        // KeyedRecord never asks for these keys. They stand before the tested ones and so move
        // their positions as well as raising the number of keys.
        for (int i = 0; i < padding; ++i)
            pads += "<key>pad" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
        // The second dictionary is a bare record that serves as the target of the references to 1.
        // As "@name" it would turn into null in the cast to a string, which makes a wrong choice
        // visible.
        const std::string text = archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>KeyedRecord</string>"
            + pads
            + "<key>name</key><string>inline</string>"
              "<key>@name</key><integer>1</integer>"
              "<key>@parent</key><integer>0</integer>"
              "<key>parent</key><string>not a record</string>"
              "<key>@onlyReferenced</key><integer>1</integer>"
              "<key>@@child</key><integer>1</integer>"
              "<key>count</key><integer>7</integer>"
              "</dict>"
              "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>KeyedRecord</string></dict>");
        auto* record = dynamic_cast<KeyedRecord*>(readXML(text));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(textOf(record->name.get()), "inline");  // "name" comes before "@name"
        EXPECT_EQ(record->parent.get(), record);          // "@parent" comes before "parent"
        auto* other = dynamic_cast<KeyedRecord*>(record->onlyReferenced.get());
        ASSERT_NE(other, nullptr);                        // found only as a reference
        EXPECT_NE(other, record);
        EXPECT_EQ(record->child.get(), nullptr);          // "@@child" is the reference key of "@child" only
        EXPECT_EQ(record->count, 7);
        EXPECT_EQ(record->items.get(), nullptr);          // not in the record
    }
}

// Damage must end in a null root and a line in the log, without an exception and without leaving
// half-read objects in the reader.
TEST_F(GNKeyValueArchiverTest, DamagedArchivesFailWithALogLine)
{
    // The label for the failure message, the archive to read, and a part of the log line that is
    // expected; the match is on a substring, so the rest of the line may vary.
    struct Case {
        const char* what;
        std::string text;
        const char* logged;
    };
    // The class entry alone, shared by the cases that vary the "@id" around it.
    const std::string record = "<key>@isa</key><string>KeyedRecord</string>";
    // The cases range from no usable array of objects, through dictionaries without a proper "@id"
    // or "@isa", to values a class refuses while decoding. An array is an error for "maxLength" of
    // an attribute type, though KeyedRecord reads one as 0 for "precise". In the last case 1000
    // elements of 4 bytes would take 4000 bytes, and the data holds 3.
    const Case cases[] = {
        { "no objects", archiveText(""), "Archive does not contain an object." },
        { "no objects list", "<plist><dict><key>objects</key><string>x</string></dict></plist>",
            "Archive does not contain an object." },
        { "not a property list", "garbage", "XML Parser Error" },
        { "an unknown class", archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>NoSuchClass</string></dict>"),
            "class NoSuchClass" },
        { "a class this archive may not create",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNKeyValueArchiver</string></dict>"),
            "not allowed" },
        { "no identifier", archiveText("<dict>" + record + "</dict>"), "has no \"@id\"" },
        { "no class name", archiveText("<dict><key>@id</key><integer>0</integer></dict>"), "has no \"@isa\"" },
        { "an object that is no dictionary", archiveText("<string>x</string>"), "has no \"@id\"" },
        // a reference to 0 could name either: the second would stand for the first
        { "two objects with one identifier",
            archiveText("<dict><key>@id</key><integer>0</integer>" + record + "<key>@parent</key><integer>0</integer></dict>"
                        "<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNAttributeType</string></dict>"),
            "has the \"@id\" of an earlier one" },
        // the list is filled after its owner took it: code reading the
        // attributes would take the type for an attribute
        { "a to-many list holding an object of another class",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNClassDescription</string>"
                        "<key>@attributes</key><integer>1</integer></dict>"
                        "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>"
                        "<key>count</key><integer>1</integer><key>@0</key><integer>2</integer></dict>"
                        "<dict><key>@id</key><integer>2</integer><key>@isa</key><string>GNAttributeType</string></dict>"),
            "holds an object of another class than GNAttribute" },
        { "a value the object refuses",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNAttributeType</string>"
                        "<key>maxLength</key><array/></dict>"),
            "cannot be decoded" },
        { "numbers that do not describe the bytes",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNStorage</string>"
                        "<key>elementSize</key><integer>4</integer><key>numElements</key><integer>1000</integer>"
                        "<key>bytes</key><data>AAAA</data></dict>"),
            "1000 elements of 4 bytes do not fit 3 bytes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a line logged by an earlier one cannot satisfy the check.
        LogCapture log;
        GNObject* root = nullptr;
        GNKeyValueUnarchiver* reader = unarchiver();
        // These two are allowed so that the reader gets as far as the damage inside them;
        // otherwise it would stop at the class name and log a different reason.
        reader->allowClassname("GNAttributeType");
        reader->allowClassname("GNClassDescription");
        Raised raised = raisedBy([&] {
            root = reader->getRootObjectForData(GNData::createWithBytes(c.text.data(), static_cast<int64_t>(c.text.size())));
        });
        // An empty name means nothing was raised; if something was, its reason is printed with the
        // failure.
        EXPECT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(root, nullptr);
        // Objects created before the damage was met must not remain reachable through the reader.
        EXPECT_EQ(reader->getDecodedObjects()->getCount(), 0);
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
}

TEST_F(GNKeyValueArchiverTest, GraphsThatReachThemselvesAreRead)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // In the first case element 0 of list 0 is the list itself. In the second, keys and objects
    // are both list 1, whose one element is the dictionary, so the dictionary would map itself to
    // itself. In the third, one list serves as attributes and as relationships and holds a string
    // and the description that owns it.
    const Case cases[] = {
        { "a list that holds itself",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNList</string>"
                        "<key>count</key><integer>1</integer><key>@0</key><integer>0</integer></dict>") },
        { "a dictionary keyed by itself",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNDictionary</string>"
                        "<key>@keys</key><integer>1</integer><key>@objects</key><integer>1</integer></dict>"
                        "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>"
                        "<key>count</key><integer>1</integer><key>@0</key><integer>0</integer></dict>") },
        { "a class description whose attributes are a string and itself",
            archiveText("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNClassDescription</string>"
                        "<key>@attributes</key><integer>1</integer><key>@relationships</key><integer>1</integer></dict>"
                        "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>"
                        "<key>count</key><integer>2</integer><key>0</key><string>x</string>"
                        "<key>@1</key><integer>0</integer></dict>") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNKeyValueUnarchiver* reader = unarchiver();
        reader->allowClassname("GNClassDescription");
        GNObject* root = nullptr;
        Raised raised = raisedBy([&] {
            root = reader->getRootObjectForData(GNData::createWithBytes(c.text.data(), static_cast<int64_t>(c.text.size())));
            // Describing the root walks the graph that was read, so a description that followed
            // the cycle without end would show here. A null root is accepted too: the test asks
            // for no exception, not for a particular result.
            if (root)
                root->getShortDescription();
        });
        EXPECT_EQ(raised.name, "") << raised.reason;
        // Breaks the cycle the archive made.
        if (auto* list = dynamic_cast<GNList*>(root))
            list->removeAllObjects();
        if (auto* dictionary = dynamic_cast<GNDictionary*>(root))
            dictionary->removeAllObjects();
        if (auto* description = dynamic_cast<GNClassDescription*>(root))
            description->setAttributes(GNList::create());
    }
}

// Sizes and references in an archive are claims that may not match its contents; the reader keeps
// what is there and leaves out the rest.
TEST_F(GNKeyValueArchiverTest, HostileCollectionsStayWithinWhatTheArchiveHolds)
{
    // The list claims 2147483647 elements, the largest int32_t, but has three places. "@0" gives
    // the dictionary, "@1" names object 77, which does not exist, and "2" gives "last". In the
    // dictionary the keys "a" and "b" face a single value.
    const std::string text = archiveText(
        "<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNList</string>"
        "<key>count</key><integer>2147483647</integer>"                // a count far beyond the places held
        "<key>@0</key><integer>1</integer><key>@1</key><integer>77</integer><key>2</key><string>last</string></dict>"
        "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNDictionary</string>"
        "<key>@keys</key><integer>2</integer><key>@objects</key><integer>3</integer></dict>"
        "<dict><key>@id</key><integer>2</integer><key>@isa</key><string>GNList</string>"
        "<key>count</key><integer>2</integer><key>0</key><string>a</string><key>1</key><string>b</string></dict>"
        "<dict><key>@id</key><integer>3</integer><key>@isa</key><string>GNList</string>"
        "<key>count</key><integer>1</integer><key>0</key><string>only one</string></dict>");
    LogCapture log;
    // The unresolved place is dropped, so "last" moves up to second position, and the key "b" is
    // left out for want of a value.
    EXPECT_EQ(propertyListShape(readXML(text)), "[{'a':'only one'},'last']");
    EXPECT_TRUE(log.contains("the archive holds 2 keys for 1 objects"));
}

TEST_F(GNKeyValueArchiverTest, TheDelegateAndTheCallerMayTakeOver)
{
    struct Delegate : GNKeyValueUnarchiverDelegate {
        // Asked with the raw dictionary before the class name is used. Returning null, as for the
        // list here, leaves the creation to the reader.
        GNObject* createObjectForDictionary(GNKeyValueUnarchiver*, GNDictionary* dictionary) override
        {
            auto* isa = dynamic_cast<GNString*>(dictionary->getObjectForKey(key("@isa")));
            return isa && isa->isEqualToCString("Supplied") ? KeyedRecord::create() : nullptr;
        }
        void unarchiverWillDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject*, GNDictionary*) override
        {
            // An old archive's key read under its new name.
            unarchiver->copyValueFromKeyToKey(key("oldCount"), key("count"));
            events += "will ";
        }
        void unarchiverDidDecodeObject(GNKeyValueUnarchiver*, GNObject*, GNDictionary*) override { events += "did "; }
        // Collects the calls in order, so that a single comparison checks both their number and
        // their sequence.
        std::string events;
    };
    // The reader is given the address of this local, so it is declared before the reader and lives
    // until the decoding is done.
    Delegate delegate;
    GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();  // KeyedRecord is not allowed here
    reader->setDelegate(&delegate);
    reader->setAwakesObjects(false);
    // "Supplied" is not a class; the name means something only to the delegate. The list is not
    // referred to by the root.
    const std::string text = archiveText(
        "<dict><key>@id</key><integer>0</integer><key>@isa</key><string>Supplied</string><key>oldCount</key><integer>4</integer></dict>"
        "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string><key>count</key><integer>0</integer></dict>");
    auto* root = dynamic_cast<KeyedRecord*>(reader->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()))));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->count, 4);
    EXPECT_EQ(root->awakenings, 0);
    // Each object is finished before the next begins, as neither refers to the other.
    EXPECT_EQ(delegate.events, "will did will did ");
    // Two, because the reader decodes all dictionaries of the archive, including one the root does
    // not lead to.
    ASSERT_EQ(reader->getDecodedObjects()->getCount(), 2);
    EXPECT_EQ(reader->getDecodedObjects()->getObjectAtIndex(0), root);
}

namespace {

// Reverses the bytes: enough to show that both directions pass through it.
class ReversingCompressor : public GNCompressor {
    GN_DECLARE_CLASS(ReversingCompressor)
public:
    // Both directions are the same operation, since reversing twice restores the bytes. Data that
    // skipped one of them would not parse.
    GNData* compressData(GNData* data) override { return reversed(data); }
    GNData* decompressData(GNData* data) override { return reversed(data); }

private:
    // Works on a copy, so the caller's data stays as it was. Null or empty input gives empty data.
    static GNData* reversed(GNData* data)
    {
        std::string bytes = bytesOf(data);
        std::reverse(bytes.begin(), bytes.end());
        return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
};

} // namespace

GN_DEFINE_CLASS(ReversingCompressor, GNCompressor) { }

// The compressor sits between the finished archive and the caller, and the archiver that wrote the
// data also reads it back through the same compressor.
TEST_F(GNKeyValueArchiverTest, ACompressorTakesTheWholeArchive)
{
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setCompressor(ReversingCompressor::create());
    GNData* data = archiver->getDataForRootObject(GNList::createWithObjects(str("packed")));
    // These nine characters are "</plist>" and its newline read backwards. The end of the XML
    // standing at the front shows that the compressor got the whole text; no format was set, so
    // XML is also the default.
    EXPECT_EQ(bytesOf(data).substr(0, 9), "\n>tsilp/<");
    EXPECT_EQ(propertyListShape(archiver->getRootObjectForData(data)), "['packed']");

    // Bug reports travel through bzip2; damaged compressed data reads as null.
    archiver->setCompressor(GNBzip2Compressor::getSharedCompressor());
    data = archiver->getDataForRootObject(GNList::createWithObjects(str("report")));
    // The signature at the start of a bzip2 stream, which shows that the data was really
    // compressed and not passed through.
    EXPECT_EQ(bytesOf(data).substr(0, 3), "BZh");
    EXPECT_EQ(propertyListShape(archiver->getRootObjectForData(data)), "['report']");
    // The first 20 bytes keep the signature but cut the stream short, so the failure comes from
    // decompressing and not from an unknown format.
    std::string damaged = bytesOf(data).substr(0, 20);
    LogCapture log;
    EXPECT_EQ(archiver->getRootObjectForData(GNData::createWithBytes(damaged.data(), static_cast<int64_t>(damaged.size()))),
        nullptr);
    EXPECT_TRUE(log.contains("GNKeyValueUnarchiver: the archive cannot be decompressed."));
}

class GNKeyValueArchiverFileTest : public GNKeyValueArchiverTest {
protected:
    // The switch is static and would affect later tests. Turning it off here also covers a test
    // that ended early at a failed ASSERT.
    void TearDown() override
    {
        GNKeyValueUnarchiver::setCachesParsedFiles(false);
        GNKeyValueArchiverTest::TearDown();
    }
    GNFilePath* path(const std::string& name) { return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder.pathOf(name)).c_str())); }

    // A member, so that it exists before the test body runs and is destroyed only after TearDown.
    UserFoldersScope _folder;
};

// Checks reading from disk in all forms, then the cache by changing a file behind its back, and
// last a path that does not exist.
TEST_F(GNKeyValueArchiverFileTest, FilesAreReadInEveryFormAndParsedOnceWhileCached)
{
    for (int32_t format : kForms) {
        SCOPED_TRACE(format);
        GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
        archiver->setOutputFormat(format);
        // Each turn overwrites the same file, and the reader is not told the format, so it has to
        // recognise the form from the contents.
        ASSERT_TRUE(archiver->writeRootObjectToFilePath(GNList::createWithObjects(str("on disk")), path("list.archive")));
        EXPECT_EQ(propertyListShape(unarchiver()->decodeRootObjectFromFile(path("list.archive"))), "['on disk']");
    }

    GNKeyValueUnarchiver::setCachesParsedFiles(true);
    EXPECT_TRUE(GNKeyValueUnarchiver::cachesParsedFiles());
    // The first read with the cache on; it takes the contents the later reads are compared
    // against.
    EXPECT_EQ(propertyListShape(unarchiver()->decodeRootObjectFromFile(path("list.archive"))), "['on disk']");
    GNKeyValueArchiver::create()->writeRootObjectToFilePath(GNList::createWithObjects(str("changed")), path("list.archive"));
    // Still the old contents although the file has changed: with the cache on, the file is not
    // parsed again, even by a new reader.
    EXPECT_EQ(propertyListShape(unarchiver()->decodeRootObjectFromFile(path("list.archive"))), "['on disk']");
    GNKeyValueUnarchiver::setCachesParsedFiles(false);
    // Turning the cache off makes the new contents visible, which also confirms that the write
    // above succeeded.
    EXPECT_EQ(propertyListShape(unarchiver()->decodeRootObjectFromFile(path("list.archive"))), "['changed']");

    LogCapture log;
    // A file that does not exist gives null and a log line with its full path, the same kind of
    // result as a damaged archive.
    EXPECT_EQ(unarchiver()->decodeRootObjectFromFile(path("missing.archive")), nullptr);
    EXPECT_TRUE(log.contains("GNKeyValueUnarchiver: parsing XML from " + _folder.pathOf("missing.archive") + " failed."));
}
