#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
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
#include "tests/fuzz/FuzzReadGraph.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The next object a value of the graph holds: under the key in keyed
// archives, in order in binary ones.
GNObject* decodeMember(GNCoder* coder, const char* key)
{
    return coder->isKeyedDecoder() ? coder->decodeObjectForKey(GNString::createWithCString(key)) : coder->decodeObject();
}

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

// Holds one other object through a member of its own, not a collection, in
// both kinds of archive ("next" in keyed ones); counts its frees as
// UACounted. A link made while `outside()` is set puts itself there as it
// decodes, as an object that registers itself somewhere would.
class UALink : public UACounted {
    GN_DECLARE_CLASS(UALink)
public:
    static GNList*& outside()
    {
        static GNList* list = nullptr;
        return list;
    }
    void initWithCoder(GNCoder* coder) override
    {
        _next = decodeMember(coder, "next");
        if (outside())
            outside()->addObject(this);
    }
    GNRef<GNObject> _next;

protected:
    void releaseObjects() override
    {
        _next.reset();
        UACounted::releaseObjects();
    }
};
GN_DEFINE_CLASS(UALink, UACounted) { }

// A named node that holds one other object, in both kinds of archive ("name"
// and "next" in keyed ones); counts its frees as UACounted. Nodes of equal
// names are equal.
class UANode : public UACounted {
    GN_DECLARE_CLASS(UANode)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        if (coder->isKeyedEncoder()) {
            coder->encodeObjectForKey(_name, GNString::createWithCString("name"));
            coder->encodeObjectForKey(_next, GNString::createWithCString("next"));
        } else {
            coder->encodeObject(_name);
            coder->encodeObject(_next);
        }
    }
    void initWithCoder(GNCoder* coder) override
    {
        _name = dynamic_cast<GNString*>(decodeMember(coder, "name"));
        _next = decodeMember(coder, "next");
    }
    bool isEqual(GNObject* other) override
    {
        auto* node = dynamic_cast<UANode*>(other);
        return node && _name && _name->isEqual(node->_name);
    }
    GNRef<GNString> _name;
    GNRef<GNObject> _next;

protected:
    void releaseObjects() override
    {
        _name.reset();
        _next.reset();
        UACounted::releaseObjects();
    }
};
GN_DEFINE_CLASS(UANode, UACounted) { }

// Reads one object ("next" in keyed archives) and lets it go, as an object
// that reads a value it no longer keeps does. Made while `outside()` is set,
// it puts itself there as it decodes.
class UAGlancing : public GNObject {
    GN_DECLARE_CLASS(UAGlancing)
public:
    static GNList*& outside()
    {
        static GNList* list = nullptr;
        return list;
    }
    void initWithCoder(GNCoder* coder) override
    {
        decodeMember(coder, "next");
        if (outside())
            outside()->addObject(this);
    }
};
GN_DEFINE_CLASS(UAGlancing, GNObject) { }

// Finds its values damaged, whatever they are.
class UARefusing : public GNObject {
    GN_DECLARE_CLASS(UARefusing)
public:
    void initWithCoder(GNCoder* coder) override
    {
        coder->setErrorMessage(GNString::createWithCString("UARefusing: damaged."));
    }
};
GN_DEFINE_CLASS(UARefusing, GNObject) { }

// A link that takes the object it holds once more as it wakes up, as an
// object that hands itself to its members (a wave segment to its notes)
// does.
class UAWakingLink : public UALink {
    GN_DECLARE_CLASS(UAWakingLink)
public:
    void awakeFromCoder(GNObject* coder) override
    {
        UALink::awakeFromCoder(coder);
        _woken = _next;
    }
    GNRef<GNObject> _woken;

protected:
    void releaseObjects() override
    {
        _woken.reset();
        UALink::releaseObjects();
    }
};
GN_DEFINE_CLASS(UAWakingLink, UALink) { }

// A link that, as the graph wakes, has the reader put a fresh object in its
// place in the reader's table, as an object standing for a shared one does.
class UAReplacingLink : public UALink {
    GN_DECLARE_CLASS(UAReplacingLink)
public:
    void awakeFromUnarchiver(GNObject* coder) override
    {
        UALink::awakeFromUnarchiver(coder);
        if (auto* reader = dynamic_cast<GNCoder*>(coder))
            reader->setReplacementObjectForDecodedObject(this, GNList::create());
    }
};
GN_DEFINE_CLASS(UAReplacingLink, UALink) { }

// Reads nothing and finds itself damaged as it wakes up, as a segment whose
// sound file has gone does.
class UARefusingAwake : public GNObject {
    GN_DECLARE_CLASS(UARefusingAwake)
public:
    void awakeFromCoder(GNObject* coder) override
    {
        GNObject::awakeFromCoder(coder);
        if (auto* reader = dynamic_cast<GNCoder*>(coder))
            reader->setErrorMessage(GNString::createWithCString("UARefusingAwake: gone."));
    }
};
GN_DEFINE_CLASS(UARefusingAwake, GNObject) { }

// Raises as it decodes, or as it wakes up: an object whose code meets
// something it cannot take.
class UARaising : public GNObject {
    GN_DECLARE_CLASS(UARaising)
public:
    void initWithCoder(GNCoder*) override { GNException::raiseWithName("UARaisingException"); }
};
GN_DEFINE_CLASS(UARaising, GNObject) { }

class UARaisingAwake : public GNObject {
    GN_DECLARE_CLASS(UARaisingAwake)
public:
    void awakeFromCoder(GNObject* coder) override
    {
        GNObject::awakeFromCoder(coder);
        GNException::raiseWithName("UARaisingException");
    }
};
GN_DEFINE_CLASS(UARaisingAwake, GNObject) { }

// Takes a list ("items") as it decodes and, as it wakes up, lets go of it:
// whole, or keeping in a list of its own only the members of one class, as
// an object that sorts out what it was given does. While `keeps()` is null
// it keeps nothing.
class UASifting : public GNObject {
    GN_DECLARE_CLASS(UASifting)
public:
    static GNClassDescription*& keeps()
    {
        static GNClassDescription* description = nullptr;
        return description;
    }
    void encodeWithCoder(GNCoder* coder) override
    {
        if (coder->isKeyedEncoder())
            coder->encodeObjectForKey(_items, GNString::createWithCString("items"));
        else
            coder->encodeObject(_items);
    }
    void initWithCoder(GNCoder* coder) override
    {
        _items = dynamic_cast<GNList*>(decodeMember(coder, "items"));
    }
    void awakeFromCoder(GNObject* coder) override
    {
        GNObject::awakeFromCoder(coder);
        GNList* kept = keeps() ? GNList::create() : nullptr;
        for (int32_t i = 0; kept && _items && i < _items->getCount(); ++i)
            if (_items->getObjectAtIndex(i)->getClassDescription() == keeps())
                kept->addObject(_items->getObjectAtIndex(i));
        _items = kept;
    }
    GNRef<GNList> _items;

protected:
    void releaseObjects() override
    {
        _items.reset();
        GNObject::releaseObjects();
    }
};
GN_DEFINE_CLASS(UASifting, GNObject) { }

// A value archived in full ("label", an attribute) and one that may refer
// to an object archived elsewhere ("peer", a relationship that does not own
// its destination), both read through key-value coding.
class UAReferring : public GNObject {
    GN_DECLARE_CLASS(UAReferring)
public:
    GNRef<GNString> _label;
    GNRef<GNObject> _peer;

protected:
    void releaseObjects() override
    {
        _label.reset();
        _peer.reset();
        GNObject::releaseObjects();
    }
};
GN_DEFINE_CLASS(UAReferring, GNObject)
{
    declaration.attribute("_label", &UAReferring::_label, "GNString")
        .toOneRelationship("_peer", &UAReferring::_peer, "GNObject")
        .sourceOwnsDestination(false);
}

namespace {

GNData* prefix(GNData* data, int64_t length)
{
    return GNData::createWithBytes(data->bytes(), length);
}

// The values of objects that each read one object number (links).
std::function<void(GNTypedStream*)> links(std::vector<int32_t> numbers)
{
    return [=](GNTypedStream* s) {
        for (int32_t n : numbers)
            s->writeInt(n);
    };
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

// A node of that name, autoreleased.
UANode* namedNode(const char* name)
{
    UANode* made = UANode::create();
    made->_name = GNString::createWithCString(name);
    return made;
}

// The two kinds of archive a graph goes through: written by its writer, read
// by a new reader that admits the classes named besides the value classes.
struct ArchiveForm {
    const char* what;
    std::function<GNData*(GNObject*)> write;
    std::function<GNObject*(GNData*, const std::vector<const char*>&)> read;
    bool keyed;
};
const ArchiveForm kArchiveForms[] = {
    { "the binary archive", [](GNObject* root) { return GNArchiver::create()->getDataForRootObject(root); },
        [](GNData* data, const std::vector<const char*>& allowed) {
            GNUnarchiver* reader = GNUnarchiver::create();
            for (const char* name : allowed)
                reader->allowClassname(name);
            return reader->getRootObjectForData(data);
        },
        false },
    { "the keyed archive", [](GNObject* root) { return GNKeyValueArchiver::create()->getDataForRootObject(root); },
        [](GNData* data, const std::vector<const char*>& allowed) {
            GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
            for (const char* name : allowed)
                reader->allowClassname(name);
            return reader->getRootObjectForData(data);
        },
        true },
};

// The shapes of two graphs agree: the same classes, list members in order,
// dictionary entries under equal keys, set members, node names and links,
// and an object met again in the first is the object met again at the same
// place in the second, so that loops read back as loops. `reached` gathers
// the objects of the second graph.
bool sameShape(GNObject* written, GNObject* read, std::map<GNObject*, GNObject*>& counterparts,
    std::vector<GNObject*>& reached)
{
    if (!written || !read)
        return written == read;
    if (written->getClassDescription() != read->getClassDescription())
        return false;
    auto known = counterparts.find(written);
    if (known != counterparts.end())
        return known->second == read;
    counterparts[written] = read;
    reached.push_back(read);
    if (auto* list = dynamic_cast<GNList*>(written)) {
        auto* other = static_cast<GNList*>(read);
        if (list->getCount() != other->getCount())
            return false;
        for (int32_t i = 0; i < list->getCount(); ++i)
            if (!sameShape(list->getObjectAtIndex(i), other->getObjectAtIndex(i), counterparts, reached))
                return false;
        return true;
    }
    if (auto* dictionary = dynamic_cast<GNDictionary*>(written)) {
        auto* other = static_cast<GNDictionary*>(read);
        GNList* keys = dictionary->getKeys();
        if (keys->getCount() != other->getCount())
            return false;
        for (int32_t i = 0; i < keys->getCount(); ++i)
            if (!sameShape(dictionary->getObjectForKey(keys->getObjectAtIndex(i)),
                    other->getObjectForKey(keys->getObjectAtIndex(i)), counterparts, reached))
                return false;
        return true;
    }
    if (auto* set = dynamic_cast<GNSet*>(written)) {
        // The sets of these graphs hold one member each.
        auto* other = static_cast<GNSet*>(read);
        return set->getCount() == 1 && other->getCount() == 1
            && sameShape(set->getAllObjects()->getObjectAtIndex(0), other->getAllObjects()->getObjectAtIndex(0),
                counterparts, reached);
    }
    if (auto* node = dynamic_cast<UANode*>(written)) {
        auto* other = static_cast<UANode*>(read);
        return node->_name->isEqual(other->_name) && sameShape(node->_next, other->_next, counterparts, reached);
    }
    return written->isEqual(read);
}

// Takes a graph apart as its owner would: every list, dictionary and set
// lets go of its members and every node of its link.
void takeApart(const std::vector<GNObject*>& objects)
{
    std::vector<GNRef<GNObject>> held(objects.begin(), objects.end());
    for (GNObject* object : objects) {
        if (auto* list = dynamic_cast<GNList*>(object))
            list->removeAllObjects();
        else if (auto* set = dynamic_cast<GNSet*>(object))
            set->removeAllObjects();
        else if (auto* dictionary = dynamic_cast<GNDictionary*>(object))
            dictionary->removeAllObjects();
        else if (auto* node = dynamic_cast<UANode*>(object))
            node->_next.reset();
    }
}

// Graphs in which a list, dictionary, set or object reaches itself, through
// the root or elsewhere, as both writers write them: both readers take them,
// and each reads back in the same shape, its loops still loops. Lists and
// dictionaries compare equal to what was written, and describe themselves,
// without recursing without end. Taken apart by their owner, the graphs
// read are freed whole.
TEST_F(GNUnarchiverTest, GraphsWithLoopsReadBackInTheirShape)
{
    auto node = namedNode;
    auto key = [](const char* text) { return GNString::createWithCString(text); };
    // Keyed archives hold no set members: graphs with a set are for the
    // binary archive only. `equal`: the graph holds no set, whose equality
    // is its identity. `loopShown`: a list or dictionary meets itself in its
    // own description.
    const struct {
        const char* what;
        std::function<GNObject*()> build;
        int nodes;
        bool keyedToo;
        bool equal;
        bool loopShown;
    } graphs[] = {
        { "a list holding itself",
            [&] {
                GNList* list = GNList::createWithObjects(node("a"));
                list->addObject(list);
                return list;
            },
            1, true, true, true },
        { "a list holding a dictionary that holds the list",
            [&] {
                GNList* list = GNList::createWithObjects(node("a"));
                list->addObject(GNDictionary::createWithObjectsAndKeys(list, key("back"), key("x"), key("label")));
                return list;
            },
            1, true, true, true },
        { "a dictionary holding itself",
            [&] {
                GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(node("a"), key("node"));
                dictionary->setObjectForKey(dictionary, key("self"));
                return dictionary;
            },
            1, true, true, true },
        { "two lists holding each other",
            [&] {
                GNList* first = GNList::createWithObjects(node("a"));
                GNList* second = GNList::createWithObjects(first, node("b"));
                first->addObject(second);
                return first;
            },
            2, true, true, true },
        { "a list holding a node that holds the list",
            [&] {
                UANode* inside = node("a");
                GNList* list = GNList::createWithObjects(key("x"), inside);
                inside->_next = list;
                return list;
            },
            1, true, true, false },
        { "a node holding itself",
            [&] {
                UANode* self = node("a");
                self->_next = self;
                return self;
            },
            1, true, false, false },
        { "loops beside the root: a list holding itself and two nodes holding each other",
            [&] {
                GNList* inner = GNList::createWithObjects(node("a"));
                inner->addObject(inner);
                UANode* first = node("b");
                UANode* second = node("c");
                first->_next = second;
                second->_next = first;
                return GNList::createWithObjects(key("x"), inner, first);
            },
            3, true, true, true },
        { "a dictionary holding itself through a set and a list",
            [&] {
                GNDictionary* dictionary = GNDictionary::create();
                GNSet* set = GNSet::create();
                set->addObject(GNList::createWithObjects(node("a"), dictionary));
                dictionary->setObjectForKey(set, key("set"));
                return dictionary;
            },
            1, false, false, true },
    };
    for (const auto& archive : kArchiveForms) {
        for (const auto& graph : graphs) {
            if (archive.keyed && !graph.keyedToo)
                continue;
            SCOPED_TRACE(std::string(archive.what) + ", " + graph.what);
            UACounted::frees() = 0;
            LogCapture log;
            {
                GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                GNObject* written = graph.build();
                GNData* data = archive.write(written);
                ASSERT_NE(data, nullptr);
                GNObject* read = archive.read(data, { "UANode" });
                std::map<GNObject*, GNObject*> counterparts;
                std::vector<GNObject*> readObjects;
                EXPECT_NE(read, nullptr) << (log.lines().empty() ? "" : log.lines().back());
                EXPECT_TRUE(sameShape(written, read, counterparts, readObjects));
                if (read && graph.equal) {
                    EXPECT_TRUE(written->isEqual(read));
                    EXPECT_TRUE(read->isEqual(written));
                }
                if (read)
                    EXPECT_EQ(std::string(read->getObjectDescription()->getCString()).find("(...)") != std::string::npos,
                        graph.loopShown);
                std::vector<GNObject*> writtenObjects;
                for (const auto& [object, counterpart] : counterparts)
                    writtenObjects.push_back(object);
                takeApart(writtenObjects);
                takeApart(readObjects);
            }
            EXPECT_EQ(UACounted::frees(), 2 * graph.nodes) << "a graph outlived its owner";
        }
    }
}

// A refused graph is let go whole, whatever member closes a loop in it: each
// object the reader made lets go of its members, so that two objects holding
// each other through members of their own (no list, set or dictionary) are
// freed too. An object that something outside took while it decoded keeps
// its members and stays as it is. Both readers; the keyed one also lets go of
// objects an archive it accepts leaves unreferenced (a list whose "@0" is
// doubled and whose "@1" is missing). What the graph's objects take from
// each other as they wake up counts as the graph's own: a graph refused
// then is let go whole too.
TEST_F(GNUnarchiverTest, AGraphTheReaderLetsGoIsFreedWhateverLoopsItHolds)
{
    // Binary graphs: class 1 UALink, 2 UARefusing, 3 GNList.
    auto binary = [](std::vector<int32_t> objectClasses, std::function<void(GNTypedStream*)> values) {
        return [=] {
            GNUnarchiver* reader = GNUnarchiver::create();
            reader->allowClassname("UALink");
            reader->allowClassname("UARefusing");
            return reader->getRootObjectForData(
                handWrittenGraph({ { "UALink", 0 }, { "UARefusing", 0 }, { "GNList", 3 } }, objectClasses, values));
        };
    };
    // Binary graphs: class 1 UAWakingLink, 2 UARefusingAwake.
    auto waking = [](std::vector<int32_t> objectClasses, std::function<void(GNTypedStream*)> values) {
        return [=] {
            GNUnarchiver* reader = GNUnarchiver::create();
            reader->allowClassname("UAWakingLink");
            reader->allowClassname("UARefusingAwake");
            return reader->getRootObjectForData(
                handWrittenGraph({ { "UAWakingLink", 0 }, { "UARefusingAwake", 0 } }, objectClasses, values));
        };
    };
    // Binary graphs: class 1 UALink, 2 UAReplacingLink, 3 UARefusingAwake.
    auto replacing = [](std::vector<int32_t> objectClasses, std::function<void(GNTypedStream*)> values) {
        return [=] {
            GNUnarchiver* reader = GNUnarchiver::create();
            reader->allowClassname("UALink");
            reader->allowClassname("UAReplacingLink");
            reader->allowClassname("UARefusingAwake");
            return reader->getRootObjectForData(handWrittenGraph(
                { { "UALink", 0 }, { "UAReplacingLink", 0 }, { "UARefusingAwake", 0 } }, objectClasses, values));
        };
    };
    // Keyed archives as property-list text.
    auto keyed = [](std::string objects) {
        return [=] {
            GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
            reader->allowClassname("UALink");
            reader->allowClassname("UAWakingLink");
            reader->allowClassname("UARefusing");
            reader->allowClassname("UARefusingAwake");
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                               "<key>objects</key><array>" + objects + "</array></dict></plist>";
            return reader->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size())));
        };
    };
    auto link = [](int id, int next, const char* isa = "UALink") {
        std::string element = "<dict><key>@id</key><integer>" + std::to_string(id)
            + "</integer><key>@isa</key><string>" + isa + "</string>";
        if (next >= 0)
            element += "<key>@next</key><integer>" + std::to_string(next) + "</integer>";
        return element + "</dict>";
    };
    const std::string refusing = "<dict><key>@id</key><integer>9</integer><key>@isa</key><string>UARefusing</string></dict>";
    const struct {
        const char* what;
        std::function<GNObject*()> read;
        bool accepted;
        int links;         // links made
        bool outsideTakes; // links put themselves outside as they decode
    } cases[] = {
        { "binary: two links holding each other, then a refusing object", binary({ 1, 1, 2 }, links({ 2, 1 })), false, 2,
            false },
        { "binary: a link holding itself, then a number past the table", binary({ 1, 1 }, links({ 1, 9 })), false, 2,
            false },
        { "binary: a link holding a list that holds it, then the data ends",
            binary({ 1, 3, 1 }, [](GNTypedStream* s) {
                s->writeInt(2);
                s->writeChar('N');
                s->writeChar('N');
                s->writeInt(1);
                s->writeInt(1);
            }),
            false, 2, false },
        { "binary: links taken outside keep their members", binary({ 1, 1, 2 }, links({ 2, 1 })), false, 2, true },
        { "binary: two links that take each other again as they wake, then an object refused as it wakes",
            waking({ 1, 1, 2 }, links({ 2, 1 })), false, 2, false },
        { "binary: two links holding each other, a link replaced as it wakes, then an object refused as it wakes",
            replacing({ 1, 1, 2, 3 }, links({ 2, 1, 4 })), false, 3, false },
        { "keyed: two links holding each other, then a refusing object", keyed(link(0, 1) + link(1, 0) + refusing),
            false, 2, false },
        { "keyed: links taken outside keep their members", keyed(link(0, 1) + link(1, 0) + refusing), false, 2, true },
        { "keyed: two links that take each other again as they wake, then an object refused as it wakes",
            keyed(link(0, 1, "UAWakingLink") + link(1, 0, "UAWakingLink")
                + "<dict><key>@id</key><integer>9</integer><key>@isa</key><string>UARefusingAwake</string></dict>"),
            false, 2, false },
        { "keyed: a list with a doubled \"@0\" and no \"@1\" leaves two links holding each other",
            keyed("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>2</integer><key>@0</key><integer>1</integer>"
                  "<key>@0</key><integer>1</integer></dict>"
                + link(1, -1) + link(2, 3) + link(3, 2)),
            true, 3, false },
        { "keyed: an unreferenced link holds a dictionary that takes the link from its lists as it awakes",
            keyed("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>1</integer><key>@0</key><integer>1</integer></dict>"
                + link(1, -1) + link(2, 3)
                + "<dict><key>@id</key><integer>3</integer><key>@isa</key><string>GNDictionary</string>"
                  "<key>@keys</key><integer>4</integer><key>@objects</key><integer>5</integer></dict>"
                  "<dict><key>@id</key><integer>4</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>1</integer><key>0</key><string>back</string></dict>"
                  "<dict><key>@id</key><integer>5</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>1</integer><key>@0</key><integer>2</integer></dict>"),
            true, 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UACounted::frees() = 0;
        GNOwned<GNList> outside = GNList::allocAndInit();
        UALink::outside() = c.outsideTakes ? outside.get() : nullptr;
        {
            LogCapture log;
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            EXPECT_EQ(c.read() != nullptr, c.accepted);
        }
        UALink::outside() = nullptr;
        if (!c.outsideTakes) {
            EXPECT_EQ(UACounted::frees(), c.links) << "the graph outlived the read";
            continue;
        }
        // Taken before the refusal, so untouched by it.
        ASSERT_EQ(outside->getCount(), c.links);
        EXPECT_EQ(UACounted::frees(), 0);
        for (int32_t i = 0; i < outside->getCount(); ++i)
            EXPECT_NE(static_cast<UALink*>(outside->getObjectAtIndex(i))->_next.get(), nullptr);
        for (int32_t i = 0; i < outside->getCount(); ++i)
            static_cast<UALink*>(outside->getObjectAtIndex(i))->_next.reset();
        outside->removeAllObjects();
        EXPECT_EQ(UACounted::frees(), c.links);
    }
}

// An object handed a list that holds itself, and that lets it go (an object
// reading a value it no longer keeps, a dictionary whose keys are missing or
// fewer than its objects),
// does not hold the list: whether the object is the caller's root or was
// taken outside while the graph was refused, the list and what it holds go
// with the read. Both readers.
TEST_F(GNUnarchiverTest, AnObjectThatLetsGoOfWhatItWasHandedDoesNotKeepItsLoops)
{
    // A list that holds itself and a link: the link's free shows the loop broke.
    const std::string keyedLoop = "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>"
                                  "<key>count</key><integer>2</integer><key>@0</key><integer>1</integer>"
                                  "<key>@1</key><integer>2</integer></dict>"
                                  "<dict><key>@id</key><integer>2</integer><key>@isa</key><string>UALink</string></dict>";
    const std::string glancing = "<dict><key>@id</key><integer>0</integer><key>@isa</key><string>UAGlancing</string>"
                                 "<key>@next</key><integer>1</integer></dict>";
    const std::string refusing = "<dict><key>@id</key><integer>9</integer><key>@isa</key><string>UARefusing</string></dict>";
    auto keyed = [](std::string objects) {
        return [=] {
            GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
            for (const char* name : { "UAGlancing", "UALink", "UARefusing" })
                reader->allowClassname(name);
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                               "<key>objects</key><array>" + objects + "</array></dict></plist>";
            return reader->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size())));
        };
    };
    // Binary: the glancing object, the list (itself, the link), the link,
    // then, when refused, an object that refuses its values.
    auto binary = [](bool refused) {
        return [=] {
            GNUnarchiver* reader = GNUnarchiver::create();
            for (const char* name : { "UAGlancing", "UALink", "UARefusing" })
                reader->allowClassname(name);
            std::vector<int32_t> objects = { 1, 2, 3 };
            if (refused)
                objects.push_back(4);
            return reader->getRootObjectForData(
                handWrittenGraph({ { "UAGlancing", 0 }, { "GNList", 3 }, { "UALink", 0 }, { "UARefusing", 0 } },
                    objects, [](GNTypedStream* s) {
                        s->writeInt(2);
                        s->writeChar('N');
                        s->writeChar('N');
                        s->writeInt(2);
                        s->writeInt(2);
                        s->writeInt(3);
                        s->writeInt(0);
                    }));
        };
    };
    const struct {
        const char* what;
        std::function<GNObject*()> read;
        bool accepted;
        bool outsideTakes;
    } cases[] = {
        { "keyed: a dictionary whose keys are missing, with the list as its objects",
            keyed("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNDictionary</string>"
                  "<key>@keys</key><integer>4</integer><key>@objects</key><integer>1</integer></dict>"
                + keyedLoop),
            true, false },
        { "keyed: the root reads the list and lets it go", keyed(glancing + keyedLoop), true, false },
        { "keyed: a dictionary with fewer keys than objects takes the link and drops the list as it wakes",
            keyed("<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNDictionary</string>"
                  "<key>@keys</key><integer>4</integer><key>@objects</key><integer>1</integer></dict>"
                  "<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>2</integer><key>@0</key><integer>2</integer>"
                  "<key>@1</key><integer>1</integer></dict>"
                  "<dict><key>@id</key><integer>2</integer><key>@isa</key><string>UALink</string></dict>"
                  "<dict><key>@id</key><integer>4</integer><key>@isa</key><string>GNList</string>"
                  "<key>count</key><integer>1</integer><key>0</key><string>link</string></dict>"),
            true, false },
        { "keyed: an object taken outside lets the list go, then the graph is refused",
            keyed(glancing + keyedLoop + refusing), false, true },
        { "binary: the root reads the list and lets it go", binary(false), true, false },
        { "binary: an object taken outside lets the list go, then the graph is refused", binary(true), false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UACounted::frees() = 0;
        GNOwned<GNList> outside = GNList::allocAndInit();
        UAGlancing::outside() = c.outsideTakes ? outside.get() : nullptr;
        {
            LogCapture log;
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            EXPECT_EQ(c.read() != nullptr, c.accepted);
        }
        UAGlancing::outside() = nullptr;
        EXPECT_EQ(UACounted::frees(), 1) << "the list outlived the read";
        // What was taken outside stays as it was.
        if (c.outsideTakes) {
            ASSERT_EQ(outside->getCount(), 1);
            EXPECT_NE(dynamic_cast<UAGlancing*>(outside->getObjectAtIndex(0)), nullptr);
        }
    }
}

// An object that lets go of the list it took as it wakes up, whole or but
// for some members it keeps in a list of its own, leaves no loop of that
// list's alive in a graph either reader accepts: a list that holds itself,
// two nodes that hold each other, a dictionary that holds the list. What it
// kept stays whole, loops and all, for its owner to take apart.
TEST_F(GNUnarchiverTest, WhatAnObjectLetsGoOfAsItWakesDoesNotKeepItsLoops)
{
    auto node = namedNode;
    auto text = [](const char* value) { return GNString::createWithCString(value); };
    const struct {
        const char* what;
        std::function<GNList*()> build;
        int nodes;
    } shapes[] = {
        { "a list holding itself",
            [&] {
                GNList* items = GNList::createWithObjects(text("kept"), node("a"));
                items->addObject(items);
                return items;
            },
            1 },
        { "two nodes holding each other",
            [&] {
                UANode* first = node("a");
                UANode* second = node("b");
                first->_next = second;
                second->_next = first;
                return GNList::createWithObjects(text("kept"), first);
            },
            2 },
        { "a dictionary holding the list",
            [&] {
                GNDictionary* dictionary = GNDictionary::createWithObjectsAndKeys(node("a"), text("node"));
                GNList* items = GNList::createWithObjects(text("kept"), dictionary);
                dictionary->setObjectForKey(items, text("back"));
                return items;
            },
            1 },
    };
    const struct {
        const char* what;
        GNClassDescription* keeps;
    } siftings[] = {
        { "lets go of the list whole", nullptr },
        { "keeps the strings", GNString::classDescription() },
        { "keeps the nodes", UANode::classDescription() },
    };
    for (const auto& archive : kArchiveForms)
        for (const auto& shape : shapes)
            for (const auto& sifting : siftings) {
                SCOPED_TRACE(std::string(archive.what) + ", " + shape.what + ", " + sifting.what);
                UACounted::frees() = 0;
                LogCapture log;
                {
                    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                    GNList* items = shape.build();
                    GNOwned<UASifting> written = UASifting::allocAndInit();
                    written->_items = items;
                    GNData* data = archive.write(written.get());
                    ASSERT_NE(data, nullptr);
                    std::map<GNObject*, GNObject*> counterparts;
                    std::vector<GNObject*> writtenObjects;
                    sameShape(items, items, counterparts, writtenObjects);
                    takeApart(writtenObjects);
                    UASifting::keeps() = sifting.keeps;
                    auto* read = dynamic_cast<UASifting*>(archive.read(data, { "UANode", "UASifting" }));
                    UASifting::keeps() = nullptr;
                    ASSERT_NE(read, nullptr) << (log.lines().empty() ? "" : log.lines().back());
                    // What was kept is whole: its first member, and the
                    // node's link when the shape has one.
                    GNList* kept = read->_items;
                    ASSERT_EQ(kept != nullptr, sifting.keeps != nullptr);
                    if (sifting.keeps == GNString::classDescription()) {
                        ASSERT_EQ(kept->getCount(), 1);
                        EXPECT_TRUE(kept->getObjectAtIndex(0)->isEqual(text("kept")));
                    }
                    std::vector<GNObject*> keptObjects;
                    if (sifting.keeps == UANode::classDescription() && kept->getCount() > 0) {
                        auto* first = static_cast<UANode*>(kept->getObjectAtIndex(0));
                        if (shape.nodes == 2) {
                            ASSERT_NE(first->_next.get(), nullptr);
                            EXPECT_EQ(static_cast<UANode*>(first->_next.get())->_next.get(), first);
                        }
                        std::map<GNObject*, GNObject*> keptCounterparts;
                        sameShape(first, first, keptCounterparts, keptObjects);
                    }
                    takeApart(keptObjects);
                }
                EXPECT_EQ(UACounted::frees(), 2 * shape.nodes) << "a loop outlived the graph";
            }
}

// A graph whose decoding or waking raises, and one whose root is not of the
// class the reader was told to expect (either reader), are let go whole
// before the reader answers: loops among their objects, through members of their own or
// through a list that holds itself, break. The exception goes on to the
// caller.
TEST_F(GNUnarchiverTest, AGraphThatRaisesOrHasARootOfAnotherClassIsLetGoWhole)
{
    // Class 1 UALink, 2 UARaising, 3 UARaisingAwake, 4 GNList.
    const std::vector<ArchivedClass> classes { { "UALink", 0 }, { "UARaising", 0 }, { "UARaisingAwake", 0 },
        { "GNList", 3 } };
    const struct {
        const char* what;
        GNData* data;
        const char* rootClass;
        const char* raised;
        const char* logged;
        int links;
    } cases[] = {
        { "two links holding each other, then an object that raises as it decodes",
            handWrittenGraph(classes, { 1, 1, 2 }, links({ 2, 1 })), nullptr, "UARaisingException", nullptr, 2 },
        { "two links holding each other, then an object that raises as it wakes up",
            handWrittenGraph(classes, { 1, 1, 3 }, links({ 2, 1 })), nullptr, "UARaisingException", nullptr, 2 },
        { "a list holding itself and a link, where a link must be the root",
            handWrittenGraph(classes, { 4, 1 }, [](GNTypedStream* s) {
                s->writeChar('N');
                s->writeChar('N');
                s->writeInt(2);
                s->writeInt(1);
                s->writeInt(2);
                s->writeInt(1);
            }),
            "UALink", "", "the root of the graph is a GNList, not a UALink.", 1 },
        { "two links holding each other, where a list must be the root",
            handWrittenGraph(classes, { 1, 1 }, links({ 2, 1 })), "GNList", "",
            "the root of the graph is a UALink, not a GNList.", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UACounted::frees() = 0;
        LogCapture log;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNUnarchiver* reader = GNUnarchiver::create();
            for (const char* name : { "UALink", "UARaising", "UARaisingAwake" })
                reader->allowClassname(name);
            reader->setRootClassname(c.rootClass);
            GNObject* root = reinterpret_cast<GNObject*>(1);
            Raised raised = raisedBy([&] { root = reader->getRootObjectForData(c.data); });
            EXPECT_EQ(raised.name, c.raised);
            if (raised.name.empty())
                EXPECT_EQ(root, nullptr);
            if (c.logged) {
                EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
                // The caller learns which root was refused.
                const std::string refused = std::string(c.logged).substr(std::string("the root of the graph is a ").size());
                ASSERT_NE(reader->getClassnameOfRefusedRoot(), nullptr);
                EXPECT_EQ(reader->getClassnameOfRefusedRoot(), refused.substr(0, refused.find(',')));
            } else {
                EXPECT_EQ(reader->getClassnameOfRefusedRoot(), nullptr);
            }
        }
        EXPECT_EQ(UACounted::frees(), c.links) << "the graph outlived the read";
    }
    // The keyed reader refuses a root of another class the same way.
    for (const char* rootClass : { "UALink", "GNDictionary" }) {
        SCOPED_TRACE(std::string("keyed: a list holding itself and a link, where the root must be a ") + rootClass);
        UACounted::frees() = 0;
        LogCapture log;
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNKeyValueUnarchiver* keyed = GNKeyValueUnarchiver::create();
            keyed->allowClassname("UALink");
            keyed->setRootClassname(rootClass);
            const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                     "<key>objects</key><array><dict><key>@id</key><integer>0</integer><key>@isa</key>"
                                     "<string>GNList</string><key>count</key><integer>2</integer><key>@0</key>"
                                     "<integer>1</integer><key>@1</key><integer>0</integer></dict><dict><key>@id</key>"
                                     "<integer>1</integer><key>@isa</key><string>UALink</string><key>@next</key>"
                                     "<integer>0</integer></dict></array></dict></plist>";
            EXPECT_EQ(keyed->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()))),
                nullptr);
            EXPECT_TRUE(log.contains((std::string("the root of the graph is a GNList, not a ") + rootClass).c_str()));
        }
        EXPECT_EQ(UACounted::frees(), 1) << "the graph outlived the read";
    }
    // A root of a class expected, or of a subclass of one, reads, and leaves
    // no refused root behind.
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassname("UAWakingLink");
    reader->setRootClassname("GNDictionary");
    reader->addRootClassname("UALink");
    EXPECT_EQ(reader->getRootObjectForData(handWrittenGraph({ { "GNList", 3 } }, { 1 }, [](GNTypedStream* s) {
        s->writeChar('N');
        s->writeChar('N');
        s->writeInt(0);
    })), nullptr);
    EXPECT_STREQ(reader->getClassnameOfRefusedRoot(), "GNList");
    UACounted::frees() = 0;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        auto* root = dynamic_cast<UAWakingLink*>(
            reader->getRootObjectForData(handWrittenGraph({ { "UAWakingLink", 0 } }, { 1 }, links({ 0 }))));
        EXPECT_NE(root, nullptr);
        EXPECT_EQ(reader->getClassnameOfRefusedRoot(), nullptr);
    }
    EXPECT_EQ(UACounted::frees(), 1);
}

// A reference to an object the archive does not hold reads as null where
// it may (a relationship that does not own its destination: the writer
// archives such objects only where something else owns them), and is damage
// where the writer always archives the object in full (an attribute, an
// owned relationship): the archive is refused with a log line, not read with
// a null the reader never expects.
TEST_F(GNUnarchiverTest, AKeyedReferenceToAnObjectTheArchiveDoesNotHoldIsRefusedWhereItMustResolve)
{
    const struct {
        const char* what;
        const char* values;
        bool accepted;
    } cases[] = {
        { "a peer the archive does not hold", "<key>@peer</key><integer>7</integer>", true },
        { "a label the archive does not hold", "<key>@label</key><integer>7</integer>", false },
        { "a label that is no number", "<key>@label</key><string>seven</string>", false },
        { "a label held inline", "<key>label</key><string>seven</string>", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                       "<key>objects</key><array><dict><key>@id</key><integer>0</integer>"
                                       "<key>@isa</key><string>UAReferring</string>")
            + c.values + "</dict></array></dict></plist>";
        GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
        reader->allowClassname("UAReferring");
        LogCapture log;
        auto* read = dynamic_cast<UAReferring*>(
            reader->getRootObjectForData(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()))));
        EXPECT_EQ(read != nullptr, c.accepted);
        if (read)
            EXPECT_EQ(read->_peer.get(), nullptr);
        else
            EXPECT_TRUE(log.contains("\"label\" refers to an object the archive does not hold."))
                << (log.lines().empty() ? "" : log.lines().back());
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

// What a reader takes but an object that never writes a loop refuses: a
// list, set or dictionary reached through collections that holds itself,
// directly or further down. Two ways to one list are no loop; other objects
// end the walk; a chain deeper than any thread's stack is walked.
TEST(GNCoderLoops, ALoopIsFoundThroughListsSetsAndDictionariesOnly)
{
    struct Case {
        const char* what;
        std::function<GNObject*(std::vector<GNRef<GNObject>>&)> make;
        bool loop;
    };
    // Each case keeps the collections it made in `made` and answers the
    // start of the walk.
    const auto list = [](std::vector<GNRef<GNObject>>& made) {
        GNList* made1 = GNList::create();
        made.emplace_back(made1);
        return made1;
    };
    // 200,000 lists, each holding the next; the last holds the first when
    // the chain is closed.
    const auto chain = [&list](std::vector<GNRef<GNObject>>& made, bool closed) {
        GNList* start = list(made);
        GNList* at = start;
        for (int i = 0; i < 200000; ++i) {
            GNList* next = list(made);
            at->addObject(next);
            at = next;
        }
        if (closed)
            at->addObject(start);
        return start;
    };
    const Case cases[] = {
        { "no collection", [](auto&) -> GNObject* { return GNString::createWithCString("x"); }, false },
        { "a list of strings", [&](auto& made) -> GNObject* {
              GNList* l = list(made);
              l->addObject(GNString::createWithCString("a"));
              return l;
          }, false },
        { "a list that holds itself", [&](auto& made) -> GNObject* {
              GNList* l = list(made);
              l->addObject(l);
              return l;
          }, true },
        { "a dictionary value holding a list that holds the dictionary", [&](auto& made) -> GNObject* {
              GNDictionary* d = GNDictionary::create();
              made.emplace_back(d);
              GNList* l = list(made);
              l->addObject(d);
              d->setObjectForKey(l, GNString::createWithCString("k"));
              return d;
          }, true },
        { "a set holding a list that holds the set", [&](auto& made) -> GNObject* {
              GNSet* s = GNSet::create();
              made.emplace_back(s);
              GNList* l = list(made);
              l->addObject(s);
              s->addObject(l);
              return s;
          }, true },
        { "a loop below the start only", [&](auto& made) -> GNObject* {
              GNList* start = list(made);
              GNList* inner = list(made);
              inner->addObject(inner);
              start->addObject(inner);
              return start;
          }, true },
        { "two ways to one list", [&](auto& made) -> GNObject* {
              GNList* start = list(made);
              GNList* left = list(made);
              GNList* right = list(made);
              GNList* shared = list(made);
              left->addObject(shared);
              right->addObject(shared);
              start->addObject(left);
              start->addObject(right);
              start->addObject(shared);
              return start;
          }, false },
        { "a chain of 200,000 lists", [&](auto& made) -> GNObject* { return chain(made, false); }, false },
        { "a chain of 200,000 lists whose last holds the first",
            [&](auto& made) -> GNObject* { return chain(made, true); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        std::vector<GNRef<GNObject>> made;
        GNObject* start = c.make(made);
        EXPECT_EQ(GNCoder::reachesALoopThroughCollections(start), c.loop);
        // Loops let go of, so that nothing outlives the case.
        letGoOfReadGraph(start);
    }
}
