#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNSet.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Reads three bools.
class UAFlags : public GNObject {
    GN_DECLARE_CLASS(UAFlags)
public:
    void initWithCoder(GNCoder* coder) override
    {
        for (bool& flag : flags)
            flag = coder->decodeBool();
    }
    bool flags[3] = { true, true, true };
};
GN_DEFINE_CLASS(UAFlags, GNObject) { }

// Counts its frees.
class UACounted : public GNObject {
    GN_DECLARE_CLASS(UACounted)
public:
    static int& frees()
    {
        static int count = 0;
        return count;
    }
    ~UACounted() override { ++frees(); }
};

GN_DEFINE_CLASS(UACounted, GNObject) { }

namespace {

GNData* prefix(GNData* data, int64_t length)
{
    return GNData::createWithBytes(data->bytes(), length);
}

class GNUnarchiverTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        char pattern[] = "/tmp/gn-unarchiver-XXXXXX";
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
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(_folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string _folder;
};

TEST_F(GNUnarchiverTest, DamagedAndHostileGraphsFailWithALogLine)
{
    struct Case {
        const char* name;
        GNData* data;
        const char* logged;
    };
    auto list = [](int32_t count, std::vector<int32_t> numbers) {
        return [=](GNTypedStream* s) {
            s->writeChar('N');
            s->writeChar('N');
            s->writeInt(count);
            for (int32_t n : numbers)
                s->writeInt(n);
        };
    };
    const Case cases[] = {
        { "unknown class", handWrittenGraph({ { "NoSuchClass", 0 } }, { 1 }, nullptr), "NoSuchClass" },
        { "class not allowed", handWrittenGraph({ { "GNArchiver", 0 } }, { 1 }, nullptr), "objects of class GNArchiver are not allowed" },
        { "class number past the table", handWrittenGraph({ { "GNList", 3 } }, { 2 }, nullptr), "class number 2 is outside" },
        { "class number 0", handWrittenGraph({ { "GNList", 3 } }, { 0 }, nullptr), "class number 0 is outside" },
        { "object number past the table", handWrittenGraph({ { "GNList", 3 } }, { 1 }, list(1, { 9 })), "object number 9 is outside" },
        { "negative object number", handWrittenGraph({ { "GNList", 3 } }, { 1 }, list(1, { -1 })), "object number -1 is outside" },
        { "count beyond the data", handWrittenGraph({ { "GNList", 3 } }, { 1 }, list(1000000, { 1 })), "Decoding GNList failed." },
        { "no objects", handWrittenGraph({}, {}, nullptr), "the graph holds no objects" },
        { "negative class number", handWrittenGraph({ { "GNList", 3 } }, { -5 }, nullptr), "class number -5 is outside" },
        { "a dictionary of numbers", handWrittenGraph({ { "GNDictionary", 0 }, { "GNNumber", 2 } }, { 1, 2 }, [](GNTypedStream* s) {
              s->writeInt(2);
              s->writeInt(2);
              s->writeChar('i');
              s->writeInt(5);
          }), "Decoding GNDictionary failed." },
        { "a value holding a pointer", handWrittenGraph({ { "GNValue", 0 } }, { 1 }, [](GNTypedStream* s) {
              s->writeChar('^');
              s->writeBytes("12345678", 8);
          }), "Decoding GNValue failed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GNObject* root = reinterpret_cast<GNObject*>(1);
        Raised raised = raisedBy([&] { root = GNUnarchiver::create()->getRootObjectForData(c.data); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(root, nullptr);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
    }
}

// A list that fails to decode lets go of the members it took: a member that
// holds the list (here the list itself) would otherwise keep it, and every
// other member, alive after the reader drops the graph.
TEST_F(GNUnarchiverTest, AFailedGraphFreesAListThatHoldsItself)
{
    const struct {
        const char* what;
        std::vector<int32_t> members;
        int32_t count;
    } cases[] = {
        { "the list, then the counted object, then the data ends", { 1, 2 }, 3 },
        { "the counted object, then the list, then the data ends", { 2, 1 }, 3 },
        { "the list, then a number past the table", { 1, 2, 7 }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UACounted::frees() = 0;
        LogCapture log;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNData* data = handWrittenGraph({ { "GNList", 3 }, { "UACounted", 0 } }, { 1, 2 }, [&](GNTypedStream* s) {
                s->writeChar('N');
                s->writeChar('N');
                s->writeInt(c.count);
                for (int32_t member : c.members)
                    s->writeInt(member);
            });
            GNUnarchiver* reader = GNUnarchiver::create();
            reader->allowClassname("UACounted");
            EXPECT_EQ(reader->getRootObjectForData(data), nullptr);
        }
        EXPECT_TRUE(log.contains("Decoding GNList failed.") || log.contains("object number 7 is outside"))
            << (log.lines().empty() ? "" : log.lines().back());
        EXPECT_EQ(UACounted::frees(), 1) << "the graph outlived the failed decode";
    }
}

// A list, set or dictionary that holds itself, directly or through other
// collections, could never be freed by counted references: both readers
// refuse such a graph with a log line and free every object of it. A graph
// that only shares a collection between two holders reads as before.
TEST_F(GNUnarchiverTest, GraphsWhereACollectionHoldsItselfAreRefusedAndFreed)
{
    // Each builder answers the root and adds to `made` every collection it
    // made, so that the test can take its own graph apart after writing it.
    using Build = std::function<GNObject*(std::vector<GNObject*>& made)>;
    // Keyed archives hold no set members: the set graph is for the binary
    // archive only.
    const struct {
        const char* what;
        Build build;
        bool refused;
        bool keyedToo;
    } graphs[] = {
        { "a list holding itself",
            [](std::vector<GNObject*>& made) {
                GNList* list = GNList::createWithObjects(UACounted::create());
                list->addObject(list);
                made.push_back(list);
                return list;
            },
            true, true },
        { "a list holding itself through a dictionary",
            [](std::vector<GNObject*>& made) {
                GNList* list = GNList::createWithObjects(UACounted::create());
                GNDictionary* dictionary = GNDictionary::create();
                dictionary->setObjectForKey(list, GNString::createWithCString("back"));
                list->addObject(dictionary);
                made.insert(made.end(), { list, dictionary });
                return list;
            },
            true, true },
        { "a dictionary holding itself through a set and a list",
            [](std::vector<GNObject*>& made) {
                GNDictionary* dictionary = GNDictionary::create();
                GNList* list = GNList::createWithObjects(UACounted::create(), dictionary);
                GNSet* set = GNSet::create();
                set->addObject(list);
                dictionary->setObjectForKey(set, GNString::createWithCString("set"));
                made.insert(made.end(), { dictionary, list, set });
                return dictionary;
            },
            true, false },
        { "a list shared by two holders",
            [](std::vector<GNObject*>& made) {
                GNList* shared = GNList::createWithObjects(UACounted::create());
                GNList* root = GNList::createWithObjects(shared, GNList::createWithObjects(shared), shared);
                made.push_back(root);
                return root;
            },
            false, true },
    };
    const struct {
        const char* what;
        std::function<GNData*(GNObject*)> write;
        std::function<GNObject*(GNData*)> read;
        const char* logged;
        bool keyed;
    } readers[] = {
        { "the binary archive", [](GNObject* root) { return GNArchiver::create()->getDataForRootObject(root); },
            [](GNData* data) {
                GNUnarchiver* reader = GNUnarchiver::create();
                reader->allowClassname("UACounted");
                return reader->getRootObjectForData(data);
            },
            "GNUnarchiver: the graph holds a list, set or dictionary that contains itself.", false },
        { "the keyed archive", [](GNObject* root) { return GNKeyValueArchiver::create()->getDataForRootObject(root); },
            [](GNData* data) {
                GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
                reader->allowClassname("UACounted");
                return reader->getRootObjectForData(data);
            },
            "GNKeyValueUnarchiver: the archive holds a list, set or dictionary that contains itself.", true },
    };
    for (const auto& reader : readers) {
        for (const auto& graph : graphs) {
            if (reader.keyed && !graph.keyedToo)
                continue;
            SCOPED_TRACE(std::string(reader.what) + ", " + graph.what);
            LogCapture log;
            GNObject* read = nullptr;
            {
                GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                GNRef<GNData> data;
                {
                    GNOwned<GNAutoreleasePool> writing = GNAutoreleasePool::allocAndInit();
                    std::vector<GNObject*> made;
                    data = reader.write(graph.build(made));
                    for (GNObject* collection : made) {
                        if (auto* list = dynamic_cast<GNList*>(collection))
                            list->removeAllObjects();
                        else if (auto* set = dynamic_cast<GNSet*>(collection))
                            set->removeAllObjects();
                        else
                            static_cast<GNDictionary*>(collection)->removeAllObjects();
                    }
                }
                ASSERT_NE(data.get(), nullptr);
                UACounted::frees() = 0;
                read = reader.read(data);
                EXPECT_EQ(read == nullptr, graph.refused);
                EXPECT_EQ(log.contains(reader.logged), graph.refused)
                    << (log.lines().empty() ? "" : log.lines().back());
            }
            // The read graph, refused or dropped with the pool, is freed whole.
            EXPECT_EQ(UACounted::frees(), 1) << "the graph outlived the read";
        }
    }
}

TEST_F(GNUnarchiverTest, EveryTruncationOfAValidGraphFails)
{
    GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithDouble(2.5),
        GNString::createWithCString("real"), GNList::createWithObjects(GNString::createWithCString("x")),
        GNString::createWithCString("list"));
    GNData* data = GNArchiver::create()->getDataForRootObject(dictionary);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(GNUnarchiver::create()->getRootObjectForData(data)->isEqual(dictionary));
    LogCapture log;
    for (int64_t length = 1; length < data->getLength(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(GNUnarchiver::create()->getRootObjectForData(prefix(data, length)), nullptr);
    }
}

TEST_F(GNUnarchiverTest, OnlyYIsTrue)
{
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassname("UAFlags");
    auto* flags = dynamic_cast<UAFlags*>(reader->getRootObjectForData(handWrittenGraph({ { "UAFlags", 0 } }, { 1 }, [](GNTypedStream* s) {
        s->writeChar('Y');
        s->writeChar('N');
        s->writeChar('y');
    })));
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->flags[0]);
    EXPECT_FALSE(flags->flags[1]);
    EXPECT_FALSE(flags->flags[2]);
}

TEST_F(GNUnarchiverTest, ChunkReadersAnswerNullForMissingTagsAndForeignFiles)
{
    GNDictionary* chunks = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(7),
        GNString::createWithCString("VRSN"), GNString::createWithCString("text"), GNString::createWithCString("INFO"),
        GNList::create(), GNString::createWithCString("DATA"));
    ASSERT_TRUE(GNArchiver::create()->writeObjectsToFile(chunks, path("a.mar")));
    write("other.txt", "PK\3\4 not an archive");
    // A chunk whose length runs far past the end of the file.
    write("long.mar", std::string("GNOAINFO\x7F\xFF\xFF\xF0", 12) + "abc");

    GNUnarchiver* reader = GNUnarchiver::create();
    GNString* midi = GNString::createWithCString("MIDI");
    EXPECT_EQ(reader->readNumberForTag(GNString::createWithCString("VRSN"), path("a.mar"))->getIntValue(), 7);
    ASSERT_NE(reader->readDataForTag(GNString::createWithCString("INFO"), path("a.mar")), nullptr);
    EXPECT_EQ(reader->readDataForTag(GNString::createWithCString("INFO"), path("a.mar"))->getLength(), 4);
    EXPECT_TRUE(reader->hasTag(GNString::createWithCString("DATA"), path("a.mar")));
    EXPECT_FALSE(reader->hasTag(midi, path("a.mar")));
    EXPECT_FALSE(reader->isArchiveFile(path("other.txt")));
    EXPECT_FALSE(reader->isArchiveFile(path("missing.mar")));

    struct Case {
        const char* name;
        std::function<GNObject*()> read;
        const char* logged;
    };
    const Case cases[] = {
        { "missing tag", [&] { return reader->readObjectsFromFile(midi, path("a.mar")); }, "GNArchiveTagNotFoundException" },
        { "three characters", [&] { return reader->readStringForTag(GNString::createWithCString("VRS"), path("a.mar")); },
            "Archive chunk keys have to be 4 chars long." },
        { "three characters, objects", [&] { return reader->readObjectsFromFile(GNString::createWithCString("VRS"), path("a.mar")); },
            "Archive chunk keys have to be 4 chars long." },
        { "not an archive", [&] { return reader->readNumberForTag(midi, path("other.txt")); }, "'GNOA' missing" },
        { "payload past the end", [&] { return reader->readDataForTag(GNString::createWithCString("INFO"), path("long.mar")); },
            "GNCodingException" },
        { "string past the end", [&] { return reader->readStringForTag(GNString::createWithCString("INFO"), path("long.mar")); },
            "GNCodingException" },
        { "missing file", [&] { return reader->readObjectsFromFile(midi, path("missing.mar")); }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GNObject* result = reinterpret_cast<GNObject*>(1);
        Raised raised = raisedBy([&] { result = c.read(); });
        EXPECT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(result, nullptr);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

} // namespace
