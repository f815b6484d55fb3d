/*
 * Checks that object graphs survive being archived and read back, and that the stored form stays
 * the same. The small classes at the top write their fields in a fixed order and read them in that
 * order, some of them depending on the version found for their class. The tests build graphs from
 * them, archive these to memory or into a temporary folder, and then compare exact bytes, walk the
 * head of the stream, or decode the result and inspect it. The fixture supplies the folder, plain
 * file access and an unarchiver that accepts the node classes.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// --- Test classes -------------------------------------------------------------------

// Writes one int, 7, and nothing else.
class X : public GNObject {
    GN_DECLARE_CLASS(X)
public:
    // Neither coder method calls GNObject's, so the int is the whole body of an X, which the
    // golden stream below depends on. The 7 goes out whatever value holds; as a new X starts at 0,
    // finding 7 afterwards shows that decoding took place.
    void encodeWithCoder(GNCoder* coder) override { coder->encodeInt(7); }
    void initWithCoder(GNCoder* coder) override { value = coder->decodeInt(); }
    int32_t value = 0;
};
GN_DEFINE_CLASS(X, GNObject) { }

// A node of a graph: a name, a child written in full, a neighbour written as
// a reference, a rectangle; class version 4.
class ACNode : public GNObject {
    GN_DECLARE_CLASS(ACNode)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        GNObject::encodeWithCoder(coder);
        // The class definition of ACNode declares no version, so the 4 that a decoded node reports
        // comes from this call.
        coder->setVersionForClassname("ACNode", 4);
        // The fields carry no names in these calls, so initWithCoder has to read them in exactly
        // this order. A field added on one side alone would shift everything behind it.
        coder->encodeObject(name);
        coder->encodeObject(child);
        // A reference does not by itself put the neighbour into the archive. If the node is also
        // written in full somewhere in the graph, both places come back as one object; otherwise
        // the neighbour reads as null.
        coder->encodeObjectReference(neighbour);
        coder->encodeRect(frame);
        // The error is set after the fields have gone out, so the archiver has to notice it once
        // the method returns and give up the whole graph.
        if (failWhileWriting)
            coder->setErrorMessage(GNString::createWithCString("cannot write this node"));
    }
    void initWithCoder(GNCoder* coder) override
    {
        GNObject::initWithCoder(coder);
        version = coder->getVersionForClassname("ACNode");
        name = static_cast<GNString*>(coder->decodeObject());
        // The casts of the two nodes give null for an absent object as well as for one of another
        // class, and they accept an ACNewNode because it derives from ACNode.
        child = dynamic_cast<ACNode*>(coder->decodeObject());
        // The same call reads an object written in full and one written as a reference; the
        // difference exists only on the writing side.
        neighbour = dynamic_cast<ACNode*>(coder->decodeObject());
        frame = coder->decodeRect();
    }
    void releaseObjects() override
    {
        name.reset();
        child.reset();
        neighbour.reset();
        GNObject::releaseObjects();
    }
    GNRef<GNString> name;
    GNRef<ACNode> child;
    GNRef<ACNode> neighbour;
    GNRect frame {};
    // Filled by decoding alone; a node made in memory keeps 0, whatever version it is written
    // with.
    int32_t version = 0;
    bool failWhileWriting = false;
};
GN_DEFINE_CLASS(ACNode, GNObject) { }

// What an old archive calls ACOldNode is read as an ACNewNode.
class ACNewNode : public ACNode {
    // Both coder methods are inherited, so an archived ACNode can be decoded as this class without
    // a change in the order of fields.
    GN_DECLARE_CLASS(ACNewNode)
};
GN_DEFINE_CLASS(ACNewNode, ACNode) { }

// Classes that name themselves through one buffer, as a coder helper that
// builds the name in place would: the same address names another class each
// time.
char gClassNameBuffer[32];

// The two subclasses override just the getters, and the coder methods here reach them through
// virtual calls. An object writes no fields of its own: the version looked up while reading is all
// there is to compare.
class ACBufferNamed : public GNObject {
    GN_DECLARE_CLASS(ACBufferNamed)
public:
    virtual const char* getNameToCode() const { return "ACBufferNamed"; }
    virtual int32_t getVersionToCode() const { return 1; }
    void encodeWithCoder(GNCoder* coder) override
    {
        // The name is good only until the next object is encoded, which overwrites the buffer, so
        // a coder that recognised names by their address would mix the classes up. There is room
        // for 31 characters and the terminator; the longest name used here has 13.
        std::snprintf(gClassNameBuffer, sizeof gClassNameBuffer, "%s", getNameToCode());
        coder->setVersionForClassname(gClassNameBuffer, getVersionToCode());
    }
    // Reading passes the literal itself, so the shared buffer plays a part in writing only.
    void initWithCoder(GNCoder* coder) override { version = coder->getVersionForClassname(getNameToCode()); }
    int32_t version = 0;
};
GN_DEFINE_CLASS(ACBufferNamed, GNObject) { }

// Its version 2 differs from the 5 of ACSecondNamed and from the base's 1, so a version taken from
// the wrong class shows up in the result.
class ACFirstNamed : public ACBufferNamed {
    GN_DECLARE_CLASS(ACFirstNamed)
public:
    const char* getNameToCode() const override { return "ACFirstNamed"; }
    int32_t getVersionToCode() const override { return 2; }
};
GN_DEFINE_CLASS(ACFirstNamed, ACBufferNamed) { }

class ACSecondNamed : public ACBufferNamed {
    GN_DECLARE_CLASS(ACSecondNamed)
public:
    const char* getNameToCode() const override { return "ACSecondNamed"; }
    int32_t getVersionToCode() const override { return 5; }
};
GN_DEFINE_CLASS(ACSecondNamed, ACBufferNamed) { }
// A base whose version 2 added a second value. Like most classes it
// announces no version while writing: its class declares it.
class ACVersionedBase : public GNObject {
    GN_DECLARE_CLASS(ACVersionedBase)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        GNObject::encodeWithCoder(coder);
        coder->encodeInt(first);
        coder->encodeInt(second);
    }
    void initWithCoder(GNCoder* coder) override
    {
        GNObject::initWithCoder(coder);
        // Asks by the name of this class and not by that of the object. For an ACPlainChild the
        // object's own version is 0, and going by that would skip second although it is in the
        // stream.
        baseVersion = coder->getVersionForClassname("ACVersionedBase");
        first = coder->decodeInt();
        // A version 0 stream holds one int here. Reading a second one regardless would swallow the
        // first value of the subclass and leave every later read one value off.
        if (baseVersion >= 2)
            second = coder->decodeInt();
    }
    int32_t first = 0;
    int32_t second = -1;  // -1: not read
    // Starts at -1 so that a version of 0 found in an archive can be told from decoding that did
    // not run.
    int32_t baseVersion = -1;
};
GN_DEFINE_CLASS(ACVersionedBase, GNObject)
{
    // This number goes into the class table of new archives. Whoever changes what encodeWithCoder
    // writes has to raise it and give initWithCoder a branch for the older form.
    declaration.version(2);
}

// A subclass of version 0 that writes a value of its own after the base's.
class ACPlainChild : public ACVersionedBase {
    GN_DECLARE_CLASS(ACPlainChild)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        // The base's part has to go first here and in initWithCoder, as own is found only by its
        // place behind it.
        ACVersionedBase::encodeWithCoder(coder);
        coder->encodeInt(own);
    }
    void initWithCoder(GNCoder* coder) override
    {
        ACVersionedBase::initWithCoder(coder);
        own = coder->decodeInt();
    }
    int32_t own = 0;
};
GN_DEFINE_CLASS(ACPlainChild, ACVersionedBase) { }

// Two classes below the versioned one, the middle one of version 0.
class ACGrandchild : public ACPlainChild {
    // Adds no fields, so its stream body equals that of ACPlainChild; what differs is the distance
    // to the versioned base.
    GN_DECLARE_CLASS(ACGrandchild)
};
GN_DEFINE_CLASS(ACGrandchild, ACPlainChild) { }

// A versioned class below a class of version 0 below a versioned one.
class ACVersionedGrandchild : public ACPlainChild {
    GN_DECLARE_CLASS(ACVersionedGrandchild)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        ACPlainChild::encodeWithCoder(coder);
        coder->encodeInt(extra);
    }
    void initWithCoder(GNCoder* coder) override
    {
        ACPlainChild::initWithCoder(coder);
        // The version belongs to this class alone. The 2 of ACVersionedBase would fail this
        // comparison, so extra would stay at -1 if the two were confused.
        if (coder->getVersionForClassname("ACVersionedGrandchild") >= 5)
            extra = coder->decodeInt();
    }
    int32_t extra = -1;
};
GN_DEFINE_CLASS(ACVersionedGrandchild, ACPlainChild)
{
    declaration.version(5);
}

// Keeps the "progress" of every progress notification.
class ACProgressObserver : public GNObject {
    GN_DECLARE_CLASS(ACProgressObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        // Expects a GNNumber under "progress" in the user info, so register this observer only for
        // notifications that carry one.
        auto* progress = static_cast<GNNumber*>(
            notification->getUserInfo()->getObjectForKey(GNString::createWithCString("progress")));
        values.push_back(progress->getFloatValue());
    }
    std::vector<float> values;
};
GN_DEFINE_CLASS(ACProgressObserver, GNObject) { }

namespace {

// Copies the bytes out for comparison with a literal. Null data gives an empty vector, so a graph
// that could not be archived appears as a failed comparison instead of a crash.
std::vector<uint8_t> bytesOf(GNData* data)
{
    if (!data)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

// The defaulted comparison covers name and version, which lets whole class tables be compared as
// vectors.
struct ClassEntry {
    std::string name;
    int32_t version = 0;
    bool operator==(const ClassEntry&) const = default;
};

// GoogleTest finds this through argument-dependent lookup when it prints a failed comparison, so
// it has to stay in the namespace of ClassEntry.
void PrintTo(const ClassEntry& entry, std::ostream* out)
{
    *out << entry.name << " version " << entry.version;
}

// The class table at the head of an object-graph stream; the stream is left
// at the object count.
std::vector<ClassEntry> readClassTable(GNTypedStream* stream)
{
    // The mark is read to move past it and then dropped; the number of classes follows it.
    int32_t mark = 0;
    int32_t count = 0;
    stream->readInt(&mark);
    stream->readInt(&count);
    std::vector<ClassEntry> entries;
    // One string object serves all rounds. Its text is copied into the entry before the next
    // readString replaces it.
    GNString* name = GNString::create();
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        ClassEntry entry;
        // The object table names classes by this number. It is not kept, as the position says the
        // same for these streams: the first entry is class 1.
        stream->readInt(&number);
        stream->readInt(&entry.version);
        stream->readString(name);
        entry.name = name->getCString();
        entries.push_back(entry);
    }
    return entries;
}

// Makes a node with a name only: child and neighbour are null and the frame is all zeros. Inside
// the body the local variable hides the function.
ACNode* node(const char* name)
{
    ACNode* node = ACNode::create();
    node->name = GNString::createWithCString(name);
    return node;
}

class GNArchiverTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array, and _folder can be taken from it only after the call.
        char pattern[] = "/tmp/gn-archiver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }
    GNFilePath* path(const std::string& name)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder + "/" + name).c_str()));
    }
    std::vector<uint8_t> read(const std::string& name)
    {
        // A file that cannot be opened yields an empty vector, so an absent file fails the
        // comparison of its contents. Binary mode keeps the bytes as they are.
        std::ifstream in(_folder + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the contents are in the file
        // before the archiver gets to it.
        std::ofstream(_folder + "/" + name, std::ios::binary) << bytes;
    }
    GNUnarchiver* nodeReader()
    {
        GNUnarchiver* unarchiver = GNUnarchiver::create();
        // Covers ACNode and ACNewNode. X is no relative of theirs, so a test that reads an X has
        // to allow it as well.
        unarchiver->allowClassnameAndSubclasses("ACNode");
        return unarchiver;
    }
    std::string _folder;
};

TEST_F(GNArchiverTest, WritesTheGoldenChunkFileAndGraphStream)
{
    GNArchiver* archiver = GNArchiver::create();
    // The dictionary takes each value before its key, here and in the tests below: 1512 is the
    // content and "VRSN" the tag.
    ASSERT_TRUE(archiver->writeObjectsToFile(
        GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(1512), GNString::createWithCString("VRSN")),
        path("v.mar")));
    // The tag is followed by the length of the content as four bytes, high byte first. The number
    // takes four bytes as well: 1512 is 5 * 256 + 232, which gives 0, 0, 0x05, 0xE8.
    EXPECT_EQ(read("v.mar"),
        (std::vector<uint8_t> { 'G', 'N', 'O', 'A', 'V', 'R', 'S', 'N', 0, 0, 0, 4, 0, 0, 0x05, 0xE8 }));

    ASSERT_TRUE(archiver->writeObjectsToFile(
        GNDictionary::createWithObjectsAndKeys(GNString::createWithCString("ab"), GNString::createWithCString("INFO")),
        path("i.mar")));
    // A string chunk holds the bare characters: the length is 2 and no terminator follows "ab".
    EXPECT_EQ(read("i.mar"), (std::vector<uint8_t> { 'G', 'N', 'O', 'A', 0x49, 0x4E, 0x46, 0x4F, 0, 0, 0, 2, 'a', 'b' }));

    // int 1, int 1, int 1, int 0, the string X, int 1, int 1, int 7
    EXPECT_EQ(bytesOf(archiver->getDataForRootObject(X::create())),
        (std::vector<uint8_t> { 0x69, 0, 0, 0, 1, 0x69, 0, 0, 0, 1, 0x69, 0, 0, 0, 1, 0x69, 0, 0, 0, 0, 0x2A, 0x69, 0,
            0, 0, 1, 'X', 0x69, 0, 0, 0, 1, 0x69, 0, 0, 0, 1, 0x69, 0, 0, 0, 7 }));
}

TEST_F(GNArchiverTest, SeveralChunksRoundTripWithVersionsAndClassNameReplacements)
{
    ACNode* root = node("root");
    ACNode* shared = node("shared");
    root->child = shared;
    root->neighbour = shared;  // archived in full as the child
    root->frame = GNRect { { 1.5f, -2 }, { 30, 40 } };
    ACNode* lonely = node("lonely");
    shared->neighbour = lonely;  // only referenced: not archived
    // A number, a string and two object graphs stand side by side, so each way of reading a tag
    // has a chunk to find.
    GNDictionary* chunks = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(3),
        GNString::createWithCString("VRSN"), GNString::createWithCString("a melody"), GNString::createWithCString("INFO"),
        root, GNString::createWithCString("DATA"), GNList::createWithObjects(X::create(), node("second")),
        GNString::createWithCString("MORE"));
    GNArchiver* archiver = GNArchiver::create();
    ASSERT_TRUE(archiver->writeObjectsToFile(chunks, path("song.mar")));

    GNUnarchiver* reader = nodeReader();
    reader->allowClassname("X");
    EXPECT_TRUE(reader->isArchiveFile(path("song.mar")));
    EXPECT_EQ(reader->readNumberForTag(GNString::createWithCString("VRSN"), path("song.mar"))->getIntValue(), 3);
    EXPECT_EQ(textOf(reader->readStringForTag(GNString::createWithCString("INFO"), path("song.mar"))), "a melody");
    auto* decoded = dynamic_cast<ACNode*>(reader->readObjectsFromFile(GNString::createWithCString("DATA"), path("song.mar")));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->version, 4);
    EXPECT_EQ(textOf(decoded->name), "root");
    ASSERT_NE(decoded->child.get(), nullptr);
    // Pointer equality is the point here: an equal copy of the shared node would not do.
    EXPECT_EQ(decoded->neighbour.get(), decoded->child.get());
    EXPECT_EQ(textOf(decoded->child->name), "shared");
    // The node "lonely" was reachable through this reference alone, so there is nothing for it to
    // resolve to.
    EXPECT_EQ(decoded->child->neighbour.get(), nullptr);
    EXPECT_EQ(decoded->frame.origin.x, 1.5f);
    EXPECT_EQ(decoded->frame.origin.y, -2.0f);
    EXPECT_EQ(decoded->frame.size.height, 40.0f);
    auto* more = dynamic_cast<GNList*>(reader->readObjectsFromFile(GNString::createWithCString("MORE"), path("song.mar")));
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(more->getCount(), 2);
    EXPECT_EQ(static_cast<X*>(more->getObjectAtIndex(0))->value, 7);

    // The same archive, its node class read under another name.
    reader->setReplacementClassname(GNString::createWithCString("ACNode"), GNString::createWithCString("ACNewNode"));
    // The file is not written again; the replacement works in the reader, which accepts ACNewNode
    // because nodeReader allowed the subclasses of ACNode too.
    GNObject* replaced = reader->readObjectsFromFile(GNString::createWithCString("DATA"), path("song.mar"));
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(replaced->isMemberOfClassWithName("ACNewNode"));
    EXPECT_EQ(textOf(static_cast<ACNode*>(replaced)->name), "root");
}

TEST_F(GNArchiverTest, ObjectsStandOnceAndImmutableOnesComeFirst)
{
    GNString* text = GNString::createWithCString("same");
    text->setImmutable();
    // The number goes in ahead of the string on purpose, so that the order of the list differs
    // from the order expected in the object table.
    GNList* list = GNList::createWithObjects(GNNumber::createWithInt(3), text, text);
    GNArchiver* archiver = GNArchiver::create();
    GNData* data = archiver->getDataForRootObject(list);
    ASSERT_NE(data, nullptr);
    // The object table: the list, then the immutable string right behind it,
    // then the number found before it.
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    // Walks the raw stream, since the decoded list would not reveal the order of the table. The
    // reads have to follow the layout: class table, object count, then one class number per
    // object.
    stream->initForReadingWithData(data);
    std::vector<std::string> classes;
    for (const ClassEntry& entry : readClassTable(stream.get()))
        classes.push_back(entry.name);
    int32_t objectCount = 0;
    stream->readInt(&objectCount);
    // The list has three entries, but two of them are the same string. With the list itself that
    // makes three objects, not four.
    EXPECT_EQ(objectCount, 3);
    EXPECT_EQ(classes, (std::vector<std::string> { "GNList", "GNNumber", "GNString" }));
    std::vector<int32_t> objectClasses(3);
    for (int32_t& number : objectClasses)
        stream->readInt(&number);
    // Read against the class table, 1 is GNList, 3 is GNString and 2 is GNNumber: the string has
    // moved ahead of the number.
    EXPECT_EQ(objectClasses, (std::vector<int32_t> { 1, 3, 2 }));

    auto* back = dynamic_cast<GNList*>(archiver->getRootObjectForData(data));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getCount(), 3);
    // Both entries lead to one object again, and each object keeps its own mutability: the string
    // was made immutable, the number was not.
    EXPECT_EQ(back->getObjectAtIndex(1), back->getObjectAtIndex(2));
    EXPECT_FALSE(back->getObjectAtIndex(1)->isMutable());
    EXPECT_TRUE(back->getObjectAtIndex(0)->isMutable());
}

TEST_F(GNArchiverTest, BadKeysRaiseAndLeaveTheOldFile)
{
    write("keep.mar", "old document");
    struct Case {
        GNObject* key;
        GNObject* value;
        const char* reason;
    };
    // In turn: a string key of seven characters, a key that is no string, and a proper tag whose
    // value has the wrong type. The reasons are compared in full, so a change to the wording in
    // the archiver has to be made here too.
    const Case cases[] = {
        { GNString::createWithCString("SEVENCH"), GNString::createWithCString("x"),
            "GNArchiver::writeObjectsToFile: All keys have to be strings of a length of 4 ascii chars." },
        { GNNumber::createWithInt(4), GNString::createWithCString("x"),
            "GNArchiver::writeObjectsToFile: All keys have to be strings" },
        { GNString::createWithCString("VRSN"), GNString::createWithCString("1"),
            "GNArchiver::writeObjectsToFile: The version 'VERS' has to be a GNNumber." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        GNDictionary* chunks = GNDictionary::create();
        chunks->setObjectForKey(c.value, c.key);
        // A new dictionary and a new archiver for each case keep one failure from influencing the
        // next; the file on disk is the one thing they share.
        Raised raised = raisedBy([&] { GNArchiver::create()->writeObjectsToFile(chunks, path("keep.mar")); });
        EXPECT_EQ(raised.name, "GNCodingException");
        EXPECT_EQ(raised.reason, c.reason);
        // Read again after each case, as the exception alone would not show whether the file had
        // already been emptied when it was raised.
        std::vector<uint8_t> bytes = read("keep.mar");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old document");
    }
}

TEST_F(GNArchiverTest, AFailingGraphLeavesTheOldFileAndNoNeighbourIsTouched)
{
    write("f.mar", "old document");
    // This is the very name that getSecureFilePath derives from "f.mar", as the end of the test
    // shows. A writer that used it without looking would destroy the neighbour.
    write("f.ma-", "a file of the user's");
    ACNode* failing = node("failing");
    failing->failWhileWriting = true;
    GNArchiver* archiver = GNArchiver::create();
    archiver->setWritesSecurely(true);
    // An error set by an object while encoding is reported as false, unlike the bad keys above,
    // which raise an exception. In memory the same graph gives null.
    EXPECT_FALSE(archiver->writeObjectsToFile(
        GNDictionary::createWithObjectsAndKeys(failing, GNString::createWithCString("DATA")), path("f.mar")));
    std::vector<uint8_t> old = read("f.mar");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old document");
    EXPECT_EQ(archiver->getDataForRootObject(failing), nullptr);

    // Secure writing replaces the document whole and leaves the neighbour.
    EXPECT_TRUE(archiver->writeObjectsToFile(
        GNDictionary::createWithObjectsAndKeys(node("fine"), GNString::createWithCString("DATA")), path("f.mar")));
    EXPECT_TRUE(nodeReader()->hasTag(GNString::createWithCString("DATA"), path("f.mar")));
    std::vector<uint8_t> neighbour = read("f.ma-");
    EXPECT_EQ(std::string(neighbour.begin(), neighbour.end()), "a file of the user's");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, so the names are sorted. Exactly two of
    // them also means that no temporary file stays behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "f.ma-", "f.mar" }));

    EXPECT_EQ(textOf(archiver->getSecureFilePath(path("a.mar"))->getLastPathComponent()), "a.ma-");
    // A path that already ends in "-" gets "+" instead, so the result differs from the path it was
    // derived from.
    EXPECT_EQ(textOf(archiver->getSecureFilePath(path("a.ma-"))->getLastPathComponent()), "a.ma+");
}

TEST_F(GNArchiverTest, BareGraphFilesRoundTrip)
{
    GNArchiver* archiver = GNArchiver::create();
    ASSERT_TRUE(archiver->writeRootObjectToFilePath(node("bare"), path("bare.gno")));
    GNUnarchiver* reader = nodeReader();
    EXPECT_TRUE(reader->isTypedStreamFile(path("bare.gno")));
    // A graph written without tags has to be told apart from a chunk file, so one check must
    // accept it and the other must refuse it. Reading it back takes no tag either.
    EXPECT_FALSE(reader->isArchiveFile(path("bare.gno")));
    auto* back = dynamic_cast<ACNode*>(reader->decodeRootObjectFromFile(path("bare.gno")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->name), "bare");
}

TEST_F(GNArchiverTest, CompressedGraphsRoundTrip)
{
    GNArchiver* archiver = GNArchiver::create();
    archiver->setCompressor(GNCompressor::getSharedCompressorWithName(GNString::createWithCString("GNBzip2Compressor")));
    // The archiver does the reading as well in this test, so it needs the allowance that
    // nodeReader gives elsewhere.
    archiver->allowClassnameAndSubclasses("ACNode");
    GNData* data = archiver->getDataForRootObject(node("packed"));
    ASSERT_NE(data, nullptr);
    // "BZh" opens every bzip2 stream. Without this check the round trip would also pass if the
    // compressor were ignored.
    EXPECT_EQ(std::string(static_cast<const char*>(data->bytes()), 3), "BZh");
    auto* back = dynamic_cast<ACNode*>(archiver->getRootObjectForData(data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->name), "packed");
}

TEST_F(GNArchiverTest, ProgressIsPostedEveryThirdObjectOf250)
{
    GNList* list = GNList::create();
    // 249 numbers and the list that holds them make the 250 objects.
    for (int i = 0; i < 249; ++i)
        list->addObject(GNNumber::createWithInt(i));
    GNData* data = GNArchiver::create()->getDataForRootObject(list);
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->setPostsProgressNotifications(true);
    GNOwned<ACProgressObserver> observer = ACProgressObserver::allocAndInit();
    GNString* name = GNString::createWithCString("GNCodingProgressNotification");
    // The reader is passed as the object to observe, and the removal below repeats the same three
    // arguments. The observer has to be taken out before it goes out of scope.
    GNNotificationCenter::getDefaultCenter()->addObserver(observer.get(), name, reader);
    ASSERT_NE(reader->getRootObjectForData(data), nullptr);
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer.get(), name, reader);
    // Every third index from 0 to 249 gives 249 / 3 + 1 = 84 notifications.
    ASSERT_EQ(observer->values.size(), 84u);  // objects 0, 3, ..., 249
    EXPECT_EQ(observer->values[0], 0.0f);
    // The value is the index of the object divided by the count: 3 / 250 is 0.012. The last one is
    // 249 / 250, so progress ends just short of 1.
    EXPECT_FLOAT_EQ(observer->values[1], 0.012f);
    EXPECT_FLOAT_EQ(observer->values.back(), 249.0f / 250.0f);
}

// Archives are stored files: these graphs keep the bytes they were first
// written with, whatever the archiver does inside.
TEST_F(GNArchiverTest, SmallGraphsKeepTheirBytes)
{
    struct Case {
        const char* name;
        // Holds a function and not a finished graph, so the objects are made only when their case
        // runs.
        std::function<GNObject*()> build;
        std::vector<uint8_t> bytes;
    };
    auto immutable = [](const char* text) {
        GNString* string = GNString::createWithCString(text);
        string->setImmutable();
        return string;
    };
    const Case cases[] = {
        { "strings, immutable and mutable, each held twice",
            [&] {
                GNString* a = immutable("a");
                GNString* b = GNString::createWithCString("b");
                // Five entries but only three strings, which makes four objects with the list.
                // Mutable and immutable strings alternate, so their rearrangement in the object
                // table affects the bytes.
                return GNList::createWithObjects(a, b, a, immutable("c"), b);
            },
            {
            0x69, 0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69, 0x00,
            0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x03, 0x2A, 0x69, 0x00, 0x00,
            0x00, 0x06, 0x47, 0x4E, 0x4C, 0x69, 0x73, 0x74, 0x69, 0x00, 0x00, 0x00,
            0x02, 0x69, 0x00, 0x00, 0x00, 0x03, 0x2A, 0x69, 0x00, 0x00, 0x00, 0x08,
            0x47, 0x4E, 0x53, 0x74, 0x72, 0x69, 0x6E, 0x67, 0x69, 0x00, 0x00, 0x00,
            0x04, 0x69, 0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69,
            0x00, 0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x02, 0x63, 0x4E, 0x63,
            0x4E, 0x69, 0x00, 0x00, 0x00, 0x05, 0x69, 0x00, 0x00, 0x00, 0x04, 0x69,
            0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x04, 0x69, 0x00, 0x00,
            0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x01,
            0x62, 0x69, 0x00, 0x00, 0x00, 0x02, 0x63, 0x00, 0x63, 0x4E, 0x69, 0x00,
            0x00, 0x00, 0x01, 0x62, 0x69, 0x00, 0x00, 0x00, 0x02, 0x62, 0x00, 0x63,
            0x4E, 0x69, 0x00, 0x00, 0x00, 0x01, 0x62, 0x69, 0x00, 0x00, 0x00, 0x02,
            0x61, 0x00, 0x63, 0x4E } },
        { "nodes with shared, back and outside references",
            [&] {
                // Held twice, as the name of the middle node and as an entry of the list, and
                // still expected once.
                GNString* shared = immutable("shared");
                ACNode* top = node("top");
                ACNode* middle = ACNode::create();
                // Set directly because node() would make a mutable string of its own.
                middle->name = shared;
                ACNode* leaf = node("leaf");
                top->child = middle;
                middle->child = leaf;
                top->neighbour = leaf;  // written in full further down
                ACNode* first = node("first");
                leaf->neighbour = first;  // back to an earlier node
                middle->neighbour = node("lonely");  // only referenced: not written
                top->frame = GNRect { { 1.5f, -2 }, { 30, 40 } };
                // Twelve objects in all: the list, four nodes, six strings and a number. The leaf
                // is reached as a child, as a neighbour and as the last entry, while "lonely" and
                // its name stay out.
                return GNList::createWithObjects(first, top, GNNumber::createWithInt(7), shared, immutable("constant"),
                    GNString::createWithCString("mutable"), leaf);
            },
            {
            0x69, 0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x04, 0x69, 0x00,
            0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x03, 0x2A, 0x69, 0x00, 0x00,
            0x00, 0x06, 0x47, 0x4E, 0x4C, 0x69, 0x73, 0x74, 0x69, 0x00, 0x00, 0x00,
            0x02, 0x69, 0x00, 0x00, 0x00, 0x04, 0x2A, 0x69, 0x00, 0x00, 0x00, 0x06,
            0x41, 0x43, 0x4E, 0x6F, 0x64, 0x65, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69,
            0x00, 0x00, 0x00, 0x03, 0x2A, 0x69, 0x00, 0x00, 0x00, 0x08, 0x47, 0x4E,
            0x53, 0x74, 0x72, 0x69, 0x6E, 0x67, 0x69, 0x00, 0x00, 0x00, 0x04, 0x69,
            0x00, 0x00, 0x00, 0x03, 0x2A, 0x69, 0x00, 0x00, 0x00, 0x08, 0x47, 0x4E,
            0x4E, 0x75, 0x6D, 0x62, 0x65, 0x72, 0x69, 0x00, 0x00, 0x00, 0x0C, 0x69,
            0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00,
            0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x03,
            0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00,
            0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00,
            0x02, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x04, 0x63,
            0x4E, 0x63, 0x4E, 0x69, 0x00, 0x00, 0x00, 0x07, 0x69, 0x00, 0x00, 0x00,
            0x08, 0x69, 0x00, 0x00, 0x00, 0x09, 0x69, 0x00, 0x00, 0x00, 0x0C, 0x69,
            0x00, 0x00, 0x00, 0x05, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00,
            0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x0B, 0x69, 0x00, 0x00, 0x00, 0x01,
            0x62, 0x69, 0x00, 0x00, 0x00, 0x08, 0x6D, 0x75, 0x74, 0x61, 0x62, 0x6C,
            0x65, 0x00, 0x63, 0x4E, 0x69, 0x00, 0x00, 0x00, 0x01, 0x62, 0x69, 0x00,
            0x00, 0x00, 0x09, 0x63, 0x6F, 0x6E, 0x73, 0x74, 0x61, 0x6E, 0x74, 0x00,
            0x63, 0x4E, 0x69, 0x00, 0x00, 0x00, 0x01, 0x62, 0x69, 0x00, 0x00, 0x00,
            0x05, 0x6C, 0x65, 0x61, 0x66, 0x00, 0x63, 0x4E, 0x69, 0x00, 0x00, 0x00,
            0x01, 0x62, 0x69, 0x00, 0x00, 0x00, 0x07, 0x73, 0x68, 0x61, 0x72, 0x65,
            0x64, 0x00, 0x63, 0x4E, 0x69, 0x00, 0x00, 0x00, 0x01, 0x62, 0x69, 0x00,
            0x00, 0x00, 0x04, 0x74, 0x6F, 0x70, 0x00, 0x63, 0x4E, 0x69, 0x00, 0x00,
            0x00, 0x01, 0x62, 0x69, 0x00, 0x00, 0x00, 0x06, 0x66, 0x69, 0x72, 0x73,
            0x74, 0x00, 0x63, 0x4E, 0x69, 0x00, 0x00, 0x00, 0x07, 0x69, 0x00, 0x00,
            0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x00, 0x62, 0x69, 0x00, 0x00, 0x00,
            0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x06, 0x69, 0x00,
            0x00, 0x00, 0x0A, 0x69, 0x00, 0x00, 0x00, 0x0B, 0x62, 0x69, 0x00, 0x00,
            0x00, 0x10, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
            0xF0, 0x41, 0x00, 0x00, 0x20, 0x42, 0x69, 0x00, 0x00, 0x00, 0x05, 0x69,
            0x00, 0x00, 0x00, 0x0B, 0x69, 0x00, 0x00, 0x00, 0x00, 0x62, 0x69, 0x00,
            0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x04,
            0x69, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x08, 0x62, 0x69,
            0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x69, 0x69, 0x00,
            0x00, 0x00, 0x07 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new archiver, so no state is carried over. If this fails after a change
        // to the archiver, files already stored are affected, so replacing the expected bytes is
        // not the remedy.
        EXPECT_EQ(bytesOf(GNArchiver::create()->getDataForRootObject(c.build())), c.bytes);
    }
}

// Thousands of objects, a third of them immutable and every fifth held twice,
// come back in their places, each shared one as one object.
TEST_F(GNArchiverTest, LargeGraphsKeepEveryObjectAndItsSharing)
{
    GNList* list = GNList::create();
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) {
        // The multiplication gives every string a different text, so an object in the wrong place
        // cannot pass by chance. The largest product, 4999 * 7919, is below 40 million and fits an
        // int.
        GNString* text = GNString::createWithCString(("take " + std::to_string(i * 7919)).c_str());
        if (i % 3 == 0)
            text->setImmutable();
        list->addObject(text);
        texts.push_back(text->getCString());
        // The second entry directly follows the first, which lets the check below compare
        // neighbours only. 1000 of the 5000 strings are doubled, making 6000 entries.
        if (i % 5 == 0) {
            list->addObject(text);
            texts.push_back(text->getCString());
        }
    }
    GNArchiver* archiver = GNArchiver::create();
    auto* back = dynamic_cast<GNList*>(archiver->getRootObjectForData(archiver->getDataForRootObject(list)));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getCount(), list->getCount());
    for (int32_t i = 0; i < back->getCount(); ++i) {
        GNObject* element = back->getObjectAtIndex(i);
        // ASSERT stops at the first entry that differs; one lost object would otherwise report
        // every entry behind it.
        ASSERT_EQ(textOf(static_cast<GNString*>(element)), texts[static_cast<size_t>(i)]) << "at " << i;
        ASSERT_EQ(element->isMutable(), list->getObjectAtIndex(i)->isMutable()) << "at " << i;
        const bool sharedWithPrevious = i > 0 && list->getObjectAtIndex(i) == list->getObjectAtIndex(i - 1);
        // Works in both directions: it fails when a shared string comes back as two and when two
        // strings are merged into one. Entries 0 and 1 must be one object, entries 1 and 2 must
        // not.
        if (i > 0)
            ASSERT_EQ(element == back->getObjectAtIndex(i - 1), sharedWithPrevious) << "at " << i;
    }
}

// Each class gets its own version even when the names are built in one
// buffer, one class after the other.
TEST_F(GNArchiverTest, ClassNamesBuiltInOneBufferKeepTheirVersions)
{
    // The first class comes back after the second has used the buffer, so both a stale version and
    // an overwritten one would be noticed.
    GNList* list = GNList::createWithObjects(ACFirstNamed::create(), ACSecondNamed::create(), ACFirstNamed::create());
    GNArchiver* archiver = GNArchiver::create();
    GNData* data = archiver->getDataForRootObject(list);
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassname("GNList");
    reader->allowClassname("ACFirstNamed");
    reader->allowClassname("ACSecondNamed");
    auto* back = dynamic_cast<GNList*>(reader->getRootObjectForData(data));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getCount(), 3);
    struct Expected {
        int32_t index;
        const char* className;
        int32_t version;
    };
    for (const Expected& expected : { Expected { 0, "ACFirstNamed", 2 }, Expected { 1, "ACSecondNamed", 5 },
             Expected { 2, "ACFirstNamed", 2 } }) {
        SCOPED_TRACE(expected.index);
        GNObject* element = back->getObjectAtIndex(expected.index);
        // Has to hold before the static_cast below, which does no check of its own.
        ASSERT_TRUE(element->isMemberOfClassWithName(expected.className));
        EXPECT_EQ(static_cast<ACBufferNamed*>(element)->version, expected.version);
    }
}

TEST_F(GNArchiverTest, EveryClassOfTheChainReadsItsPartWithItsOwnVersion)
{
    struct Case {
        const char* className;
        // The class table: the object's class, then the superclasses that
        // have a version.
        std::vector<ClassEntry> classTable;
    };
    const Case kCases[] = {
        // The superclass's version 2 part holds a value the subclass must not take for its own.
        { "ACPlainChild", { { "ACPlainChild", 0 }, { "ACVersionedBase", 2 } } },
        // The versioned class two up, past a middle class of version 0.
        { "ACGrandchild", { { "ACGrandchild", 0 }, { "ACVersionedBase", 2 } } },
        // Versions at both ends of the chain, each read by its own class.
        { "ACVersionedGrandchild", { { "ACVersionedGrandchild", 5 }, { "ACVersionedBase", 2 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.className);
        // The case knows its class by name only, so the object comes from the class description,
        // and init and autorelease are called by hand.
        auto* made = dynamic_cast<ACPlainChild*>(getClassDescriptionWithName(c.className)->createNewObject());
        ASSERT_NE(made, nullptr);
        made->init();
        made->autorelease();
        // Every member gets a value of its own, so a read that is out of step is visible: if the
        // base skipped second, own would come back as 22.
        made->first = 11;
        made->second = 22;
        made->own = 33;
        if (auto* versioned = dynamic_cast<ACVersionedGrandchild*>(made))
            versioned->extra = 44;
        GNArchiver* archiver = GNArchiver::create();
        GNData* data = archiver->getDataForRootObject(made);
        ASSERT_NE(data, nullptr);
        GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
        stream->initForReadingWithData(data);
        // The middle class ACPlainChild is absent from the tables of its two subclasses because
        // its version is 0. The object's own class is listed even at version 0.
        EXPECT_EQ(readClassTable(stream.get()), c.classTable);

        GNUnarchiver* reader = GNUnarchiver::create();
        // One call covers the three cases, as each of their classes descends from ACVersionedBase.
        reader->allowClassnameAndSubclasses("ACVersionedBase");
        auto* back = dynamic_cast<ACPlainChild*>(reader->getRootObjectForData(data));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isMemberOfClassWithName(c.className));
        EXPECT_EQ(back->baseVersion, 2);
        EXPECT_EQ(back->first, 11);
        EXPECT_EQ(back->second, 22);
        EXPECT_EQ(back->own, 33);
        if (auto* versioned = dynamic_cast<ACVersionedGrandchild*>(back))
            EXPECT_EQ(versioned->extra, 44);
    }
}

TEST_F(GNArchiverTest, AnArchiveWithoutItsSuperclassesVersionsReadsThemAsVersion0)
{
    // As archives written before superclasses were tabled hold them: only the
    // object's class, and the base's part as its version 0 wrote it.
    GNData* data = GNData::create();
    {
        // The block ends the life of the writing stream before the data is read.
        GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
        stream->initForWritingWithData(data);
        // In the order that readClassTable expects: the mark, one class, its number 1, its version
        // 0 and its name. Then come one object and its class number 1, followed by the values.
        stream->writeInt(1);
        stream->writeInt(1);
        stream->writeInt(1);
        stream->writeInt(0);
        stream->writeString(GNString::createWithCString("ACPlainChild"));
        stream->writeInt(1);
        stream->writeInt(1);
        stream->writeInt(11);  // the base's one value
        stream->writeInt(33);  // the subclass's value
        stream->finishWriting();
    }
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassnameAndSubclasses("ACVersionedBase");
    auto* back = dynamic_cast<ACPlainChild*>(reader->getRootObjectForData(data));
    ASSERT_NE(back, nullptr);
    // A superclass that the class table does not list counts as version 0, so the base takes the
    // 11 and leaves second at its initial -1.
    EXPECT_EQ(back->baseVersion, 0);
    EXPECT_EQ(back->first, 11);
    EXPECT_EQ(back->second, -1);
    // The decisive value: had the base assumed its current version 2, it would have taken the 33
    // as second and left nothing for own.
    EXPECT_EQ(back->own, 33);
}

} // namespace
