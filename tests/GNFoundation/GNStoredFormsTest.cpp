// Classes whose binary form changed raise their class version and still read
// every older one as it was written. The older forms are written here by
// hand, value by value; the current ones go through the archiver.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNSet.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListShape.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// A parent retains its children; each child keeps its parents in a list that
// does not retain them, a back reference the parents' life guarantees.
class FamilyNode : public GNObject {
    GN_DECLARE_CLASS(FamilyNode)
public:
    static std::atomic<int>& liveCount()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    FamilyNode() { ++liveCount(); }
    ~FamilyNode() override { --liveCount(); }

    void addChild(FamilyNode* child)
    {
        _children->addObject(child);
        child->_parents->addObject(this);
    }

    void encodeWithCoder(GNCoder* coder) override
    {
        GNObject::encodeWithCoder(coder);
        coder->encodeObject(_children);
        coder->encodeObject(_parents);
    }
    void initWithCoder(GNCoder* coder) override
    {
        GNObject::initWithCoder(coder);
        _children = dynamic_cast<GNList*>(coder->decodeObject());
        _parents = dynamic_cast<GNList*>(coder->decodeObject());
    }
    // The parents outlive their children: the back references need not
    // retain them.
    void awakeFromCoder(GNObject* coder) override
    {
        GNObject::awakeFromCoder(coder);
        if (_parents)
            _parents->honourArchivedRetaining();
    }

    GNRef<GNList> _children;
    GNRef<GNList> _parents;

protected:
    void initObject() override
    {
        GNObject::initObject();
        _children = GNList::allocAndInit();
        _parents = GNList::allocAndInit();
        _parents->disableRetaining();
    }
    void releaseObjects() override
    {
        _children.reset();
        _parents.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(FamilyNode, GNObject) { }

namespace {

using GNStoredFormsTest = PoolTest;

void writeBlock(GNTypedStream* stream, const void* bytes, size_t length)
{
    stream->writeBytes(bytes, static_cast<int32_t>(length));
}

template <typename T>
void writeRaw(GNTypedStream* stream, T value)
{
    writeBlock(stream, &value, sizeof value);
}

// A list of two archived objects (numbers 2 and 3) in an archive of version 3.
void writeListOfTwo(GNTypedStream* stream)
{
    writeArchivedBool(stream, false);
    writeArchivedBool(stream, false);
    stream->writeInt(2);
    stream->writeInt(2);
    stream->writeInt(3);
}

} // namespace

// Each older number sits in a list before an int 7: a value read with the
// wrong length would misplace the int too.
TEST_F(GNStoredFormsTest, NumbersOfEveryVersionRead)
{
    constexpr int64_t kWide = 5000000000LL;
    struct Case {
        const char* what;
        int32_t version;
        std::function<void(GNTypedStream*)> number;
        const char* shape;
    };
    const Case cases[] = {
        { "version 1: a 64-bit value as a raw block", 1,
            [](GNTypedStream* s) { s->writeChar('l'); writeRaw(s, kWide); }, "l5000000000" },
        { "version 1: a double as a raw block", 1, [](GNTypedStream* s) { s->writeChar('d'); writeRaw(s, 0.1); },
            "d0.1" },
        { "version 2: a double as a value", 2, [](GNTypedStream* s) { s->writeChar('d'); s->writeDouble(0.1); },
            "d0.1" },
        // The binary coders never wrote encodeInt64: nothing follows the code.
        { "version 2: a 64-bit value wrote nothing", 2, [](GNTypedStream* s) { s->writeChar('l'); }, "l0" },
        { "version 3: a 64-bit value as a raw block", 3,
            [](GNTypedStream* s) { s->writeChar('l'); writeRaw(s, -kWide); }, "l-5000000000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        GNData* data = handWrittenGraph({ { "GNList", 3 }, { "GNNumber", c.version } }, { 1, 2, 2 },
            [&](GNTypedStream* s) {
                writeListOfTwo(s);
                c.number(s);
                s->writeChar('i');
                s->writeInt(7);
            });
        auto* list = dynamic_cast<GNList*>(unarchivedGraph(data, {}));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(propertyListShape(list), std::string("[") + c.shape + ",i7]");
    }

    // The writer says version 3, and 64-bit values come back whole.
    for (int64_t value : { kWide, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() }) {
        GNList* list = GNList::createWithObjects(GNNumber::createWithLongLong(value), GNNumber::createWithInt(7));
        GNData* data = archivedGraph(list);
        EXPECT_EQ(readGraphStreamHead(data).versions["GNNumber"], 3);
        auto* back = dynamic_cast<GNList*>(unarchivedGraph(data, {}));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(propertyListShape(back), propertyListShape(list));
    }
}

TEST_F(GNStoredFormsTest, SetsOfEveryVersionRead)
{
    struct Case {
        const char* what;
        int32_t version;
        const char* members;
    };
    // Version 0 wrote nothing of the set's own: the string after it is the
    // list's only member, and the set reads empty.
    const Case cases[] = {
        { "version 0 held no members", 0, "" },
        { "version 1 holds its member list", 1, "a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNData* data = handWrittenGraph({ { "GNList", 3 }, { "GNSet", c.version }, { "GNList", 3 }, { "GNString", 3 } },
            { 1, 2, 3, 4 }, [&](GNTypedStream* s) {
                // The outer list holds the set and the string.
                writeArchivedBool(s, false);
                writeArchivedBool(s, false);
                s->writeInt(2);
                s->writeInt(2);
                s->writeInt(4);
                if (c.version >= 1)
                    s->writeInt(3);  // the set's member list
                writeArchivedBool(s, false);
                writeArchivedBool(s, false);
                s->writeInt(c.version >= 1 ? 1 : 0);
                if (c.version >= 1)
                    s->writeInt(4);
                writeArchivedString(s, "a");
            });
        auto* outer = dynamic_cast<GNList*>(unarchivedGraph(data, {}));
        ASSERT_NE(outer, nullptr);
        auto* set = dynamic_cast<GNSet*>(outer->getObjectAtIndex(0));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(propertyListShape(set->getAllObjects()), std::string("[") + (c.members[0] ? "'a'" : "") + "]");
        EXPECT_EQ(propertyListShape(outer->getObjectAtIndex(1)), "'a'");
    }

    GNSet* set = GNSet::create();
    set->addObject(GNString::createWithCString("x"));
    set->addObject(GNNumber::createWithInt(3));
    GNData* data = archivedGraph(set);
    EXPECT_EQ(readGraphStreamHead(data).versions["GNSet"], 1);
    auto* back = dynamic_cast<GNSet*>(unarchivedGraph(data, {}));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqualToSet(set));
}

// Version 0 kept the slots as a storage of raw 32-bit slot records (type
// string, size, value location, 16-byte value area) and the objects held
// in a list; version 1 writes the values themselves.
TEST_F(GNStoredFormsTest, MethodInvocationsOfEveryVersionRead)
{
    GNString* target = GNString::createWithCString("t");
    GNString* argument = GNString::createWithCString("x");
    GNMethodInvocation* expected = GNMethodInvocation::createWithTargetSelectorAndSignature(target, "setThing", "v@if",
        argument, 5, 1.5f);

    struct Record {
        char code;
        int32_t size;
        uint32_t location;
        std::vector<uint8_t> value;
    };
    auto recordsOf = [](const std::vector<Record>& records, size_t recordSize) {
        std::vector<uint8_t> bytes(records.size() * recordSize);
        for (size_t i = 0; i < records.size(); ++i) {
            uint8_t* at = bytes.data() + i * recordSize;
            at[0] = uint8_t(records[i].code);
            std::memcpy(at + 4, &records[i].size, 4);
            std::memcpy(at + 8, &records[i].location, 4);
            if (!records[i].value.empty())
                std::memcpy(at + recordSize - 16, records[i].value.data(), records[i].value.size());
        }
        return bytes;
    };
    const float half = 1.5f;
    std::vector<uint8_t> halfBytes(4);
    std::memcpy(halfBytes.data(), &half, 4);
    const std::vector<Record> records = {
        { 'v', 0, 0, {} },
        { '@', 4, 0x00401000, { 0x34, 0x12, 0xCD, 0xAB } },  // a 32-bit pointer to the held object
        { 'i', 4, 0x00401010, { 5, 0, 0, 0 } },
        { 'f', 4, 0x00401020, halfBytes },
    };
    // A value area that starts right after the location, or one aligned
    // for doubles: the area ends the record either way.
    for (size_t recordSize : { size_t(28), size_t(32) }) {
        SCOPED_TRACE(recordSize);
        const std::vector<uint8_t> slots = recordsOf(records, recordSize);
        GNData* data = handWrittenGraph(
            { { "GNMethodInvocation", 0 }, { "GNString", 3 }, { "GNStorage", 1 }, { "GNList", 3 } }, { 1, 2, 3, 4, 2 },
            [&](GNTypedStream* s) {
                writeBlock(s, "setThing", 8);
                writeBlock(s, "v@if", 4);
                s->writeInt(2);  // the target
                s->writeInt(3);  // the slots
                s->writeInt(4);  // the objects held
                writeArchivedString(s, "t");
                s->writeInt(int32_t(recordSize));
                s->writeInt(int32_t(records.size()));
                s->writeInt(0);  // raw bytes
                writeBlock(s, slots.data(), slots.size());
                writeArchivedBool(s, false);
                writeArchivedBool(s, false);
                s->writeInt(1);
                s->writeInt(5);
                writeArchivedString(s, "x");
            });
        auto* read = dynamic_cast<GNMethodInvocation*>(unarchivedGraph(data, { "GNMethodInvocation" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(textOf(read->getObjectDescription()), textOf(expected->getObjectDescription()));
    }

    GNData* data = archivedGraph(expected);
    EXPECT_EQ(readGraphStreamHead(data).versions["GNMethodInvocation"], 1);
    auto* back = dynamic_cast<GNMethodInvocation*>(unarchivedGraph(data, { "GNMethodInvocation" }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->getObjectDescription()), textOf(expected->getObjectDescription()));
}

TEST_F(GNStoredFormsTest, FilePathsTravelAsDiskPaths)
{
    struct Case {
        const char* what;
        std::function<GNFilePath*()> make;
    };
    const Case cases[] = {
        { "a disk path", [] { return GNFilePath::createWithPosixPath(GNString::createWithCString("/Audio/Take 1.wav")); } },
        { "a folder", [] { return GNFilePath::createWithPosixPath(GNString::createWithCString("/Audio/")); } },
        { "a name with markup", [] { return GNFilePath::createWithPosixPath(GNString::createWithCString("/a/<b>&c")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNFilePath* path = c.make();
        GNData* data = archivedGraph(GNList::createWithObjects(path, GNNumber::createWithInt(7)));
        ASSERT_NE(data, nullptr);
        GraphStreamHead head = readGraphStreamHead(data);
        EXPECT_EQ(head.versions["GNFilePath"], 1);
        auto* list = dynamic_cast<GNList*>(unarchivedGraph(data, { "GNFilePath" }));
        ASSERT_NE(list, nullptr);
        auto* back = dynamic_cast<GNFilePath*>(list->getObjectAtIndex(0));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(textOf(back->getPosixPath()), textOf(path->getPosixPath()));
        EXPECT_EQ(propertyListShape(list->getObjectAtIndex(1)), "i7");
    }
    // Written before version 1 with nothing of its own: the value after it
    // is still read in its place.
    GNData* data = handWrittenGraph({ { "GNList", 3 }, { "GNFilePath", 0 }, { "GNNumber", 3 } }, { 1, 2, 3 },
        [](GNTypedStream* s) {
            writeListOfTwo(s);
            s->writeChar('i');
            s->writeInt(7);
        });
    auto* list = dynamic_cast<GNList*>(unarchivedGraph(data, { "GNFilePath" }));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(propertyListShape(list->getObjectAtIndex(1)), "i7");
}

// A list archived as not retaining comes back retaining until its owner,
// which guarantees the elements' life, says otherwise: the graph of parents
// and children frees completely, with no cycle through the back references.
TEST_F(GNStoredFormsTest, BackReferenceListsFormNoCycleWhenRead)
{
    FamilyNode::liveCount() = 0;
    {
        GNOwned<GNAutoreleasePool> outerPool = GNAutoreleasePool::allocAndInit();
        GNOwned<FamilyNode> root = FamilyNode::allocAndInit();
        for (int i = 0; i < 3; ++i) {
            GNOwned<FamilyNode> child = FamilyNode::allocAndInit();
            root->addChild(child.get());
            GNOwned<FamilyNode> grandchild = FamilyNode::allocAndInit();
            child->addChild(grandchild.get());
        }
        GNData* data = archivedGraph(root.get());
        ASSERT_NE(data, nullptr);
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            auto* back = dynamic_cast<FamilyNode*>(unarchivedGraph(data, { "FamilyNode" }));
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->_children->getCount(), 3);
            auto* child = static_cast<FamilyNode*>(back->_children->getObjectAtIndex(0));
            EXPECT_TRUE(child->_parents->isRetainingDisabled());
            EXPECT_EQ(child->_parents->getObjectAtIndex(0), back);
            EXPECT_EQ(FamilyNode::liveCount(), 14);  // the original seven and the copy
        }
    }
    EXPECT_EQ(FamilyNode::liveCount(), 0) << "nodes left in a cycle";
}
