/*
 * Exercises the pasteboards from end to end on a headless clipboard: values are written, then read
 * back both by the program itself and as another program would see them. The fixture empties the
 * general and the drag pasteboard around each test and compares the number of live handles, so a
 * reference that survives clearing fails the test that left it. Besides the pasteboards' own
 * contents, reads are fed from two outside sources: a data object as a drop delivers it, and
 * foreign data offered through the clipboard backend. The cases move from text and raw blocks over
 * coders and archives to live objects, which are stored as handles and must not be readable from
 * outside. Named pasteboards, coders and admitted classes are reached through static calls, so
 * what one test registers can outlast it.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFilePathPasteboardCoder.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPasteboardCoder.h"
#include "GNUserInterface/GNPasteboardKeyCoder.h"
#include "GNUserInterface/GNStringPasteboardCoder.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataStore.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A model object of a document: known to its editing context by a global
// identifier, which twins in other contexts share.
class PBNote : public GNObject {
    GN_DECLARE_CLASS(PBNote)
public:
    // A null identifier leaves the note without a global identifier. The tests use such notes for
    // objects that can be found again by handle but not by identifier.
    static PBNote* createWithIdentifier(const char* identifier)
    {
        PBNote* note = PBNote::create();
        if (identifier)
            note->_globalID = GNString::createWithCString(identifier);
        return note;
    }
    // The pointer is borrowed: the note's own reference keeps the string alive. It is null for a
    // note made without an identifier.
    GNObject* getGlobalID() override { return _globalID.get(); }

    GNRef<GNString> _globalID;

protected:
    // The note drops its own string first and then passes the call on, so that the base class can
    // do its part of the release as well.
    void releaseObjects() override
    {
        _globalID.reset();
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(PBNote, GNObject) { }

// Adds nothing to PBNote but a class description of its own. That is enough to show that admitting
// a class by name also admits its descendants.
class PBAccent : public PBNote {
    GN_DECLARE_CLASS(PBAccent)
};

GN_DEFINE_CLASS(PBAccent, PBNote) { }

// Notes of a class the pasteboards never admit.
class PBSecret : public GNObject {
    GN_DECLARE_CLASS(PBSecret)
};

GN_DEFINE_CLASS(PBSecret, GNObject) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The length is passed along instead of being found by a terminator, so the text may hold any
// bytes. It is narrowed to 32 bits, which is ample for the short literals used here.
GNString* utf8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// Copies the block into a string of exactly the same length, so 0 bytes inside it survive and take
// part in comparisons. A null block gives "(null)", which shows up as a readable mismatch instead
// of a crash.
std::string bytesOf(GNData* data)
{
    if (!data)
        return "(null)";
    // The pointer from bytes() is used only while the data is locked. The copy is finished before
    // the unlock, so the returned string does not depend on the data object any more.
    data->lock();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlock();
    return bytes;
}

GNData* dataOf(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::vector<uint8_t> blockOf(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A null list gives no names, just as an empty one does, so a test that must tell the two apart
// needs a null check of its own. An entry that is no string reaches textOf as null instead of
// being cast unchecked.
std::vector<std::string> namesOf(GNList* list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        names.push_back(textOf(dynamic_cast<GNString*>(list->getObjectAtIndex(i))));
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Holds the two pasteboards and the backend through which a test plays the other program. A test
// may leave contents behind, since TearDown clears both pasteboards, but a handle it registers in
// the table itself must be unregistered by the test.
class PasteboardTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        clipboard = PlatformClipboard::useBackend("headless");
        ASSERT_NE(clipboard, nullptr);
        general = GNPasteboard::getGeneralPasteboard();
        drag = GNPasteboard::getDragPasteboard();
        // Both pasteboards are cleared before the handles are counted. References left from
        // earlier would otherwise be part of the baseline, and letting them go later would make
        // the count fall below it. Clearing is also what makes a pasteboard writable.
        general->clearContents();
        drag->clearContents();
        handlesBefore = GNHandleTable::getCount();
    }

    void TearDown() override
    {
        // The count is compared only after clearing, because a pasteboard rightly holds handles
        // for as long as its references are among its contents.
        general->clearContents();
        drag->clearContents();
        EXPECT_EQ(GNHandleTable::getCount(), handlesBefore) << "the pasteboards let every handle go";
        PoolTest::TearDown();
    }

    // A data object as a drop would hand it over.
    std::shared_ptr<PlatformDataStore> incoming(const std::vector<std::pair<std::string, std::string>>& blocks)
    {
        std::shared_ptr<PlatformDataStore> store = PlatformDataStore::create();
        // The store files each block under the format number that registerFormat gives for the
        // name. Standard names such as CF_TEXT and the program's own type names take the same way
        // in.
        for (const auto& [type, bytes] : blocks)
            store->setData(PlatformClipboard::registerFormat(type), blockOf(bytes));
        return store;
    }

    // The backend and the two pasteboards are borrowed; the fixture never releases them.
    PlatformClipboard* clipboard = nullptr;
    GNPasteboard* general = nullptr;
    GNPasteboard* drag = nullptr;
    // The number of live handles with both pasteboards empty. Tests compare against it with an
    // offset, such as one more while a reference is held.
    int32_t handlesBefore = 0;
};

// --- Text ------------------------------------------------------------------------------------

TEST_F(PasteboardTest, TextRoundTripsAndIsOfferedAsBothTextFormats)
{
    struct Case {
        std::string text;    // UTF-8
        std::string latin1;  // the "CF_TEXT" block without its 0 byte
        std::string theirs;  // what another program reads as UTF8_STRING
    };
    // The literals are split before the "e" because it is a hex digit and would be read as part of
    // the escape in front of it. The euro sign tells the encodings apart: three bytes E2 82 AC in
    // UTF-8, but the single byte 80 in the eight-bit block, which is its place in Windows code
    // page 1252 and not in Latin-1 proper.
    const std::vector<Case> cases = {
        { "plain", "plain", "plain" },
        { "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xFC\xDF" "e \x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" },
        { "two\r\nlines", "two\r\nlines", "two\r\nlines" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        general->clearContents();
        general->setObject(utf8(c.text), str("GNStringPboardType"), 0);
        auto* read = dynamic_cast<GNString*>(general->getObject(str("GNStringPboardType")));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getUTF8String(), c.text);
        // One write yields four entries: the two system formats first, then the program's own type
        // name twice. The list is compared as a whole, so both the order and the repeated name are
        // part of what callers may see.
        EXPECT_EQ(namesOf(general->getTypes()), (std::vector<std::string> { "CF_UNICODETEXT", "CF_TEXT",
                                                    "GNStringPboardType", "GNStringPboardType" }));
        // The eight-bit block carries its terminator, so "plain" is six bytes long here. The
        // string constructor with a count is needed to append a real 0 byte.
        EXPECT_EQ(bytesOf(general->getData(str("CF_TEXT"))), c.latin1 + std::string(1, '\0'));
        std::vector<uint8_t> theirs;
        // Asks the way another program would, by target name. No terminator is expected on this
        // side, in contrast to the CF_TEXT block.
        ASSERT_TRUE(clipboard->readOfferedTarget("UTF8_STRING", &theirs));
        EXPECT_EQ(std::string(theirs.begin(), theirs.end()), c.theirs);
    }

    // Something else than a string writes nothing.
    general->clearContents();
    general->setObject(GNNumber::createWithInt(7), str("GNStringPboardType"), 0);
    EXPECT_EQ(general->getObject(str("GNStringPboardType")), nullptr);
    EXPECT_TRUE(namesOf(general->getTypes()).empty());
}

TEST_F(PasteboardTest, TextIsReadFromTheUnicodeBlockElseTheEightBitOne)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> blocks;
        std::string text;  // UTF-8; "(null)" for nothing
    };
    // The blocks are built with explicit lengths because they contain 0 bytes. A wide unit is two
    // bytes, low byte first: "wide" takes eight bytes plus a 0 unit, ten in all. In the five bytes
    // of "o\0k\0!" the last one is half a unit and is dropped, which leaves "ok". In
    // "caf\xE9\0junk" reading stops at the 0 byte, and E9 becomes the two UTF-8 bytes C3 A9.
    const std::vector<Case> cases = {
        { "both", { { "CF_TEXT", std::string("eight\0", 6) }, { "CF_UNICODETEXT", std::string("w\0i\0d\0e\0\0\0", 10) } },
            "wide" },
        { "eight-bit only, up to its 0 byte", { { "CF_TEXT", std::string("caf\xE9\0junk", 9) } }, "caf\xC3\xA9" },
        { "a wide block without its 0 unit", { { "CF_UNICODETEXT", std::string("o\0k\0!", 5) } }, "ok" },
        { "neither", { { "CF_HDROP", std::string("/a\0\0", 4) } }, "(null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drag->clearContents();
        drag->setIncomingDataObject(incoming(c.blocks));
        auto* read = dynamic_cast<GNString*>(drag->getObject(str("GNStringPboardType")));
        EXPECT_EQ(read ? read->getUTF8String() : "(null)", c.text);
    }
}

// --- Blocks and where they are kept ----------------------------------------------------------

TEST_F(PasteboardTest, OnlyTheFirstOfSeveralBlocksIsKept)
{
    // Runs once for the shared data object and once for the local store, since both must cut a
    // list down to its first block in the same way.
    for (int32_t options : { 0, int32_t { GNPasteboardLocal } }) {
        SCOPED_TRACE(options);
        general->clearContents();
        general->setDataList(GNList::createWithObjects(dataOf("one"), dataOf("two"), dataOf("three")),
            str("GNTakePboardType"), options);
        GNList* read = general->getDataListForType(str("GNTakePboardType"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->getCount(), 1);
        EXPECT_EQ(bytesOf(static_cast<GNData*>(read->getObjectAtIndex(0))), "one");
        EXPECT_EQ(bytesOf(general->getData(str("GNTakePboardType"))), "one");
    }
    // Before the first clearing there is nowhere to write to.
    GNPasteboard* fresh = GNPasteboard::getPasteboardWithName(str("neverCleared"));
    // Neither kind of write raises; both are dropped without a trace. The local value and the
    // outgoing data object stay null, because it is clearContents that prepares a pasteboard for
    // writing.
    fresh->setData(dataOf("x"), str("GNTakePboardType"), 0);
    fresh->setData(dataOf("x"), str("GNOtherPboardType"), GNPasteboardLocal);
    EXPECT_EQ(fresh->getLocalValueForType(str("GNOtherPboardType")), nullptr);
    EXPECT_EQ(fresh->getOutgoingDataObject(), nullptr);
    EXPECT_EQ(GNPasteboard::getPasteboardWithName(nullptr), nullptr);
    // Asking for the same name again gives the same object, so a pasteboard is shared by everyone
    // who knows its name. A null name gives null and not a nameless pasteboard.
    EXPECT_EQ(GNPasteboard::getPasteboardWithName(str("neverCleared")), fresh);
}

// Three writes differ in how far they reach: one is marked local, one is shared, and one is passed
// as shared but has a reference type. For the last one the type overrides the option.
TEST_F(PasteboardTest, LocalDataNeverLeavesTheProgram)
{
    general->setData(dataOf("kept here"), str("GNLocalPboardType"), GNPasteboardLocal);
    general->setData(dataOf("shared"), str("GNSharedPboardType"), 0);
    // A reference type stays in the program even when written for everyone.
    general->setData(dataOf("12345678"), str("GNObjectReferencePboardType"), 0);

    // What another program sees.
    std::vector<std::string> targets = clipboard->getOfferedTargets();
    // The program's own types appear to others under a target name made of the prefix
    // "application/x-gn-" and the type. Comparing the complete list proves that neither the local
    // nor the reference type slipped in beside the shared one.
    EXPECT_EQ(targets, (std::vector<std::string> { "application/x-gn-GNSharedPboardType" }));
    std::vector<uint8_t> theirs;
    EXPECT_TRUE(clipboard->readOfferedTarget("application/x-gn-GNSharedPboardType", &theirs));
    EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "shared");
    EXPECT_FALSE(clipboard->readOfferedTarget("application/x-gn-GNLocalPboardType", &theirs));

    // What the program itself sees: the local types come after the shared ones.
    EXPECT_EQ(namesOf(general->getTypes()),
        (std::vector<std::string> { "GNSharedPboardType", "GNLocalPboardType", "GNObjectReferencePboardType" }));
    EXPECT_EQ(bytesOf(general->getData(str("GNLocalPboardType"))), "kept here");

    // A data object that offers the type is read before the local store.
    general->setIncomingDataObject(incoming({ { "GNLocalPboardType", "dropped" } }));
    EXPECT_EQ(bytesOf(general->getData(str("GNLocalPboardType"))), "dropped");
    general->setIncomingDataObject(nullptr);
    EXPECT_EQ(bytesOf(general->getData(str("GNLocalPboardType"))), "kept here");

    // Once another program takes the clipboard, what was copied here is gone.
    clipboard->offerForeignData({ { "UTF8_STRING", blockOf("elsewhere") } });
    // The bytes were readable a moment ago, so losing the clipboard is what must hide them.
    // Otherwise a paste could bring back an old local copy in place of what the user copied last.
    EXPECT_EQ(general->getData(str("GNLocalPboardType")), nullptr);
    // A lone UTF8_STRING target gives the same four types as text written by this program, so
    // readers need not care which side the text came from.
    EXPECT_EQ(namesOf(general->getTypes()), (std::vector<std::string> { "CF_UNICODETEXT", "CF_TEXT",
                                                "GNStringPboardType", "GNStringPboardType" }));
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(general->getObject(str("GNStringPboardType")))), "elsewhere");
}

TEST_F(PasteboardTest, TheDragPasteboardReadsItsOwnDataAndLeavesTheClipboardAlone)
{
    general->setData(dataOf("on the clipboard"), str("GNSharedPboardType"), 0);
    drag->setObject(str("dragged"), str("GNStringPboardType"), 0);
    drag->setData(dataOf("drag only"), str("GNDragPboardType"), 0);
    // With no drop set, the drag pasteboard reads the very object it writes to. That is how the
    // string set above can be read back without passing through the clipboard.
    EXPECT_EQ(drag->getIncomingDataObject(), drag->getOutgoingDataObject());
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(drag->getObject(str("GNStringPboardType")))), "dragged");
    EXPECT_EQ(clipboard->getOfferedTargets(), (std::vector<std::string> { "application/x-gn-GNSharedPboardType" }));
    // Separation is checked both ways: the drag type must not show up on the general pasteboard,
    // and the general contents must still be there after the writes to the other one.
    EXPECT_EQ(general->getData(str("GNDragPboardType")), nullptr);
    EXPECT_EQ(bytesOf(general->getData(str("GNSharedPboardType"))), "on the clipboard");
}

TEST_F(PasteboardTest, TheFirstOfferedTypeOfAListIsChosen)
{
    general->setObject(str("text"), str("GNStringPboardType"), 0);
    general->setData(dataOf("x"), str("GNLocalPboardType"), GNPasteboardLocal);
    struct Case {
        std::vector<const char*> wanted;
        const char* chosen;
    };
    // The order of the wanted list decides, not the order in which the pasteboard offers its
    // types. In the second case both types are present and getTypes would name CF_TEXT before the
    // local type, yet the local type is chosen because it is asked for first. When nothing
    // matches, or nothing is asked for, the result is null, which textOf shows as "(null)".
    const std::vector<Case> cases = {
        { { "GNPosixPathPboardType", "GNStringPboardType" }, "GNStringPboardType" },
        { { "GNLocalPboardType", "CF_TEXT" }, "GNLocalPboardType" },
        { { "GNPosixPathPboardType" }, "(null)" },
        { {}, "(null)" },
    };
    for (const Case& c : cases) {
        GNList* wanted = GNList::create();
        for (const char* type : c.wanted)
            wanted->addObject(str(type));
        EXPECT_EQ(textOf(general->getAvailableTypeFromList(wanted)), c.chosen);
    }
}

// Passing null for a required argument is a caller's mistake and raises, unlike bad contents of a
// block, which read as null. Each row names a piece of text that the assertion's reason has to
// contain.
TEST_F(PasteboardTest, MissingArgumentsRaiseTheirAssertions)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "no blocks", [&] { general->setDataList(nullptr, str("T"), 0); }, "datas" },
        { "no type for blocks", [&] { general->setDataList(GNList::create(), nullptr, 0); }, "type" },
        { "no data", [&] { general->setData(nullptr, str("T"), 0); }, "data" },
        { "no type for data", [&] { general->setData(dataOf("x"), nullptr, 0); }, "type" },
        { "no type to read", [&] { general->getDataListForType(nullptr); }, "type" },
        { "no list of types", [&] { general->getAvailableTypeFromList(nullptr); }, "list != 0" },
        { "no coder", [] { GNPasteboard::registerCoder(nullptr, str("T")); }, "coder" },
        { "no type for a coder", [] { GNPasteboard::registerCoder(GNPasteboardCoder::create(), nullptr); }, "type" },
        { "no type to look up", [] { GNPasteboard::getCoderForType(nullptr); }, "type" },
        { "nothing to encode", [] { GNPasteboardCoder::create()->encodeObjects(nullptr); }, "o" },
        { "nothing to decode", [] { GNPasteboardKeyCoder::create()->decodeObjects(nullptr); }, "d" },
        { "nothing to write", [&] { GNPasteboardCoder::create()->writeObjects(nullptr, general, str("T")); }, "list" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exception is caught inside raisedBy, so the loop goes on to the next row. A call
        // that raises nothing comes back with an empty name and fails the comparison.
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.reason), std::string::npos) << raised.reason;
    }
}

// --- Coders ------------------------------------------------------------------------------------

TEST_F(PasteboardTest, EachTypeGetsItsCoderAndARegisteredOneReplacesIt)
{
    struct Case {
        const char* type;
        GNClassDescription* coderClass;
    };
    // Three types have a coder class of their own; the last row stands for every other name and
    // falls back to the plain GNPasteboardCoder.
    const std::vector<Case> cases = {
        { "GNStringPboardType", GNStringPasteboardCoder::classDescription() },
        { "GNPosixPathPboardType", GNFilePathPasteboardCoder::classDescription() },
        { "GNClassDescriptionPBoardType", GNPasteboardKeyCoder::classDescription() },
        { "GNAnyOtherPboardType", GNPasteboardCoder::classDescription() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GNPasteboardCoder* coder = GNPasteboard::getCoderForType(str(c.type));
        ASSERT_NE(coder, nullptr);
        EXPECT_EQ(coder->getClassDescription(), c.coderClass);
        EXPECT_EQ(GNPasteboard::getCoderForType(str(c.type)), coder);  // kept for the run
    }
    GNPasteboardKeyCoder* keyCoder = GNPasteboardKeyCoder::create();
    // No other test here uses this type name, so the registration, which is not undone, does not
    // change the coder another test gets.
    GNPasteboard::registerCoder(keyCoder, str("GNRegisteredPboardType"));
    EXPECT_EQ(GNPasteboard::getCoderForType(str("GNRegisteredPboardType")), keyCoder);
}

TEST_F(PasteboardTest, ObjectListsRoundTripThroughEveryRoad)
{
    // The three entries differ in kind, a string, a number and a nested list, so a road that
    // handles just strings would fail the comparison.
    GNList* objects = GNList::createWithObjects(str("a"), GNNumber::createWithInt(2),
        GNList::createWithObjects(str("nested")));
    struct Case {
        const char* what;
        const char* type;
        int32_t options;
        GNPasteboard* pasteboard;
    };
    // The type picks the coder and the option picks the place. GNClassDescriptionPBoardType
    // belongs to the key coder, and stored locally it keeps the list itself instead of an archive
    // of it; the caller sees the same result either way.
    const std::vector<Case> cases = {
        { "through the clipboard", "GNListPboardType", 0, general },
        { "kept locally as an archive", "GNListPboardType", GNPasteboardLocal, general },
        { "kept locally as the list", "GNClassDescriptionPBoardType", GNPasteboardLocal, general },
        { "through a drag", "GNListPboardType", 0, drag },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.pasteboard->clearContents();
        c.pasteboard->setObjects(objects, str(c.type), c.options);
        GNList* read = c.pasteboard->getObjects(str(c.type));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isEqual(objects));
        // getObject gives the last object of a stored list, not the first. For the list above that
        // is the nested list holding "nested".
        EXPECT_TRUE(c.pasteboard->getObject(str(c.type))->isEqual(objects->getLastObject()));
    }
    general->clearContents();
    // An empty list cannot be told from nothing at all: it reads back as null. Callers must
    // therefore treat null as "no objects" and not as a failure.
    general->setObjects(GNList::create(), str("GNListPboardType"), 0);
    EXPECT_EQ(general->getObjects(str("GNListPboardType")), nullptr);
    general->setObject(nullptr, str("GNListPboardType"), 0);
    EXPECT_EQ(general->getObjects(str("GNListPboardType")), nullptr);
}

// A block from outside has to pass several checks before its objects are handed out: it must be a
// complete binary archive, its root must be a list, and the classes in it must be admitted.
// Failing any of them gives null.
TEST_F(PasteboardTest, BlocksThatAreNoListOfAllowedObjectsReadAsNull)
{
    // This archive is the one good block. It is also the source of the shortened one, so that case
    // differs from a readable block by nothing but its missing second half.
    GNData* strings = GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(str("fine")));
    std::string good = bytesOf(strings);
    struct Case {
        const char* what;
        std::string block;
        bool reads;
    };
    const std::vector<Case> cases = {
        { "a list of strings", good, true },
        { "garbage", "\x13\x37 not an archive at all", false },
        { "the archive cut short", good.substr(0, good.size() / 2), false },
        { "an empty block", "", false },
        { "a string, not a list", bytesOf(GNArchiver::create()->getDataForRootObject(str("lone"))), false },
        { "a class no pasteboard admits",
            bytesOf(GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(PBSecret::create()))), false },
        { "a framework class that is no value",
            bytesOf(archiveForgedGraph(GNList::createWithObjects(ForgedObject::createAs("GNFile", 0)))), false },
        { "a key-value archive where a binary one belongs",
            bytesOf(GNKeyValueArchiver::create()->getDataForRootObject(GNList::createWithObjects(str("x")))), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From a drop, and from another program on the clipboard.
        drag->clearContents();
        drag->setIncomingDataObject(incoming({ { "GNListPboardType", c.block } }));
        // Two things are checked at once: whether the list reads, and that no exception gets out.
        // A damaged archive must end as null, because a paste or a drop has no one to catch what
        // decoding raises.
        Raised raised = raisedBy([&] { EXPECT_EQ(drag->getObjects(str("GNListPboardType")) != nullptr, c.reads); });
        EXPECT_EQ(raised.name, "");
        clipboard->offerForeignData({ { "application/x-gn-GNListPboardType", blockOf(c.block) } });
        raised = raisedBy([&] { EXPECT_EQ(general->getObjects(str("GNListPboardType")) != nullptr, c.reads); });
        EXPECT_EQ(raised.name, "");
    }
}

// The order matters: the block has to be refused before the class is allowed, since nothing here
// takes the permission back. The same data object is read twice, so the permission alone makes the
// difference. PBSecret does not derive from PBNote and stays refused.
TEST_F(PasteboardTest, TheProgramsOwnClassesReadOnceAllowedForPasteboards)
{
    GNData* notes = GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(PBAccent::create()));
    drag->setIncomingDataObject(incoming({ { "GNNotesPboardType", bytesOf(notes) } }));
    EXPECT_EQ(drag->getObjects(str("GNNotesPboardType")), nullptr);
    GNPasteboardCoder::allowClassnameForPasteboards("PBNote");
    GNList* read = drag->getObjects(str("GNNotesPboardType"));
    ASSERT_NE(read, nullptr);
    // The archived object is a PBAccent while only PBNote was named. It is admitted through its
    // superclass and still comes back as its own class, not as a plain note.
    EXPECT_EQ(read->getObjectAtIndex(0)->getClassDescription(), PBAccent::classDescription());
}

TEST_F(PasteboardTest, FilePathsArriveWithSlashesAndLeaveAsFileURIs)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> offer;  // another program's targets
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        { "three files from a file manager",
            { { "text/uri-list", "file:///home/u/one.wav\r\nfile:///home/u/two%20takes.wav\r\nfile:///tmp/three.aif\r\n" } },
            { "/home/u/one.wav", "/home/u/two takes.wav", "/tmp/three.aif" } },
        { "backslashes become slashes", { { "text/uri-list", "/media/usb\\Takes\\c.wav\r\n" } },
            { "/media/usb/Takes/c.wav" } },
        { "no file among the URIs", { { "text/uri-list", "https://example.org/\r\n" } }, {} },
        { "no file list at all", { { "UTF8_STRING", "/home/u/one.wav" } }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlatformClipboardTarget> offer;
        for (const auto& [target, bytes] : c.offer)
            offer.emplace_back(target, blockOf(bytes));
        clipboard->offerForeignData(offer);
        GNList* read = general->getObjects(str("GNPosixPathPboardType"));
        std::vector<std::string> paths;
        // A null list leaves the paths empty, so the rows that expect no files pass with null as
        // well as with an empty list.
        for (int32_t i = 0; read && i < read->getCount(); ++i) {
            auto* path = dynamic_cast<GNFilePath*>(read->getObjectAtIndex(i));
            ASSERT_NE(path, nullptr);
            paths.push_back(path->getPosixPath()->getUTF8String());
        }
        EXPECT_EQ(paths, c.paths);
        // The path type is announced as soon as a URI list is offered, whatever it contains. The
        // web address row shows the consequence: the type is listed, yet no path can be read, so a
        // listed type does not promise an object.
        EXPECT_EQ(contains(namesOf(general->getTypes()), "GNPosixPathPboardType"), c.offer[0].first == "text/uri-list");
    }

    // Paths written here reach other programs as a URI list.
    general->clearContents();
    // The plain string is no GNFilePath and is skipped without spoiling the rest, so one URI comes
    // out of two objects. The blank in the path is written as %20.
    general->setObjects(GNList::createWithObjects(GNFilePath::createWithPosixPath(str("/tmp/a b.wav")), str("no path")),
        str("GNPosixPathPboardType"), 0);
    std::vector<uint8_t> theirs;
    ASSERT_TRUE(clipboard->readOfferedTarget("text/uri-list", &theirs));
    EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "file:///tmp/a%20b.wav\r\n");
}

// --- Live objects ------------------------------------------------------------------------------

TEST_F(PasteboardTest, AReferenceNamesItsObjectUntilTheContentsAreCleared)
{
    // The note has an identifier, but the reference does not need it: what is stored is a handle,
    // registered when the reference is written and given up when the contents are cleared.
    PBNote* note = PBNote::createWithIdentifier("n1");
    general->setObjectReference(note, str("GNImageRefPBoardType"));
    EXPECT_EQ(general->getObjectReference(str("GNImageRefPBoardType")), note);
    EXPECT_EQ(GNHandleTable::getCount(), handlesBefore + 1);
    // The block holds a handle of the table, not the address.
    GNData* block = general->getData(str("GNImageRefPBoardType"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getLength(), 8);
    uint64_t handle = 0;
    // Rebuilds the number with the highest byte first: the bytes 01 02 at the end give 1, then 1 *
    // 256 + 2 = 258. The cast to an unsigned byte is needed because char may be signed, and a byte
    // of 80 or more would then set all the higher bits.
    for (char byte : bytesOf(block))
        handle = handle << 8 | static_cast<uint8_t>(byte);
    EXPECT_EQ(GNHandleTable::getObjectForHandle(handle), note);
    EXPECT_NE(handle, reinterpret_cast<uintptr_t>(note));
    EXPECT_TRUE(clipboard->getOfferedTargets().empty());

    general->clearContents();
    EXPECT_EQ(GNHandleTable::getCount(), handlesBefore);
    EXPECT_EQ(general->getObjectReference(str("GNImageRefPBoardType")), nullptr);
}

// Follows one object through its whole life: held by the test and the pasteboard, then by the
// pasteboard alone, then by nobody. The reference must keep the object alive and must not bring
// back a dead one.
TEST_F(PasteboardTest, AReferenceWhoseObjectWasReleasedReadsAsNull)
{
    // detach leaves the test with a reference that it gives up itself further down. An object left
    // to the pool could still be alive after the clearing, and the check that it is gone would
    // mean nothing.
    PBNote* note = PBNote::allocAndInit().detach();
    general->setObjectReference(note, str("GNObjectReferencePboardType"));
    // The bytes are taken into a separate data object before the clearing, so that the stale
    // handle can be written back afterwards.
    GNData* block = GNData::createWithData(general->getData(str("GNObjectReferencePboardType")));
    note->release();  // the pasteboard still holds it
    ASSERT_TRUE(GNIsValidObject(note));
    EXPECT_EQ(general->getObjectReference(str("GNObjectReferencePboardType")), note);

    general->clearContents();
    EXPECT_FALSE(GNIsValidObject(note));
    // The same bytes written back name nothing.
    general->setData(block, str("GNObjectReferencePboardType"), GNPasteboardLocal);
    EXPECT_EQ(general->getObjectReference(str("GNObjectReferencePboardType")), nullptr);
}

// A valid handle is not enough to get at an object. The pasteboard must have issued it for its
// present contents, so bytes made up or copied from elsewhere lead nowhere even while the object
// lives.
TEST_F(PasteboardTest, OnlyHandlesThePasteboardHoldsAreRead)
{
    // Bytes naming a live object that these contents never referred to.
    PBNote* other = PBNote::create();
    uint64_t handle = GNHandleTable::registerObject(other);
    std::string block;
    // Lays the handle out with the highest byte first, as the pasteboard does: the shift runs from
    // 56 down to 0 in steps of 8. For 258 the last two bytes are 1 (shift 8) and 2 (shift 0). The
    // block is thus well formed, and a refusal cannot be put down to its shape.
    for (int i = 0; i < 8; ++i)
        block += static_cast<char>(handle >> (56 - 8 * i));
    general->setData(dataOf(block), str("GNObjectReferencePboardType"), GNPasteboardLocal);
    EXPECT_EQ(general->getObjectReference(str("GNObjectReferencePboardType")), nullptr);
    // The test registered this handle itself and no pasteboard holds it, so clearing would not
    // remove it. Left in the table, it would make the count in TearDown one too high.
    GNHandleTable::unregisterHandle(handle);

    // Two pasteboards referring to one object share its handle; it lives
    // until both let go.
    PBNote* shared = PBNote::create();
    general->setObjectReference(shared, str("GNObjectReferencePboardType"));
    drag->setObjectReference(shared, str("GNObjectReferencePboardType"));
    // Two references raise the count by one, not by two, since both use the same entry. Clearing
    // the general pasteboard must therefore not remove the entry while the drag pasteboard still
    // needs it.
    EXPECT_EQ(GNHandleTable::getCount(), handlesBefore + 1);
    general->clearContents();
    EXPECT_EQ(drag->getObjectReference(str("GNObjectReferencePboardType")), shared);
    drag->clearContents();
    EXPECT_EQ(GNHandleTable::getCount(), handlesBefore);
}

// Copied objects travel in two forms. Handles lead back to the very same objects, but only for the
// context they came from; identifiers let another context look up its own objects.
TEST_F(PasteboardTest, ObjectsOfAnEditingContextComeBackByHandleOrByIdentifier)
{
    GNEditingContext* home = GNEditingContext::create();
    GNEditingContext* other = GNEditingContext::create();
    GNEditingContext* stranger = GNEditingContext::create();
    PBNote* first = PBNote::createWithIdentifier("n1");
    PBNote* second = PBAccent::createWithIdentifier("n2");
    home->registerObject(first);
    home->registerObject(second);
    // The same notes in another document.
    PBNote* firstTwin = PBNote::createWithIdentifier("n1");
    PBNote* secondTwin = PBAccent::createWithIdentifier("n2");
    other->registerObject(firstTwin);
    other->registerObject(secondTwin);
    general->setObjectsForEditingContext(GNList::createWithObjects(first, second), home);

    struct Case {
        const char* what;
        GNEditingContext* context;
        GNClassDescription* description;
        std::vector<GNObject*> objects;  // empty: null
    };
    // The class applies to the contents as a whole and does not sort out single objects: where it
    // fits, both notes come back, and where it does not, the result is null.
    const std::vector<Case> cases = {
        { "the same context gets the objects themselves", home, nullptr, { first, second } },
        { "another context gets its objects of the same identifiers", other, nullptr, { firstTwin, secondTwin } },
        { "a context without them gets nothing", stranger, nullptr, {} },
        { "no context gets nothing", nullptr, nullptr, {} },
        { "a class every object is of", home, PBNote::classDescription(), { first, second } },
        { "a class one of the copied classes is", other, PBAccent::classDescription(), { firstTwin, secondTwin } },
        { "a class none of them is", home, GNString::classDescription(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* read = general->getObjectsForEditingContext(c.context, c.description);
        std::vector<GNObject*> objects;
        for (int32_t i = 0; read && i < read->getCount(); ++i)
            objects.push_back(read->getObjectAtIndex(i));
        EXPECT_EQ(objects, c.objects);
        // canProvideObjects looks at the class and not at whether the context can find anything.
        // It is true even for the stranger and for no context, where reading gives nothing, so
        // callers still have to check the list for null.
        EXPECT_EQ(general->canProvideObjects(c.context, c.description),
            c.description != GNString::classDescription());
    }

    // Only the identifiers reach other programs.
    EXPECT_EQ(clipboard->getOfferedTargets(), (std::vector<std::string> { "application/x-gn-GNObjectIDsPboardType" }));

    // Objects without identifiers come back only by handle.
    general->clearContents();
    // Its home context finds the note through the handle. The other context has neither the
    // handle's origin nor an identifier to search by, so it gets null and not an empty list.
    PBNote* anonymous = PBNote::createWithIdentifier(nullptr);
    home->registerObject(anonymous);
    general->setObjectsForEditingContext(GNList::createWithObjects(anonymous), home);
    GNList* same = general->getObjectsForEditingContext(home, nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->getObjectAtIndex(0), anonymous);
    EXPECT_EQ(general->getObjectsForEditingContext(other, nullptr), nullptr);
}

TEST_F(PasteboardTest, AnotherProgramsReferencesAreNeverRead)
{
    // Another program offers our reference types with bytes that would name
    // a live object of ours, and identifiers of no object here.
    PBNote* note = PBNote::createWithIdentifier("n1");
    general->setObjectsForEditingContext(GNList::createWithObjects(note), nullptr);
    // Real reference bytes from this program are kept while they are valid, then offered back as
    // foreign data. Refusing them must depend on where they come from, as the bytes themselves are
    // correct.
    GNData* references = general->getData(str("GNObjectReferencePboardType"));
    ASSERT_NE(references, nullptr);
    GNEditingContext* context = GNEditingContext::create();
    clipboard->offerForeignData({
        { "application/x-gn-GNObjectReferencePboardType", blockOf(bytesOf(references)) },
        { "application/x-gn-GNEditingContextReferencePboardType", blockOf("\0\0\0\0\0\0\0\1") },
        { "application/x-gn-GNImageRefPBoardType", blockOf("\0\0\0\0\0\0\0\1") },
    });
    // The foreign reference types are not even listed, so code that looks at getTypes before
    // reading will not try them.
    std::vector<std::string> types = namesOf(general->getTypes());
    EXPECT_TRUE(types.empty()) << types.size();
    // Each type is tried by three ways of reading, raw block, reference and object list, because a
    // refusal in one of them would not protect the others.
    for (const char* type : { "GNObjectReferencePboardType", "GNEditingContextReferencePboardType", "GNImageRefPBoardType" }) {
        SCOPED_TRACE(type);
        EXPECT_EQ(general->getData(str(type)), nullptr);
        EXPECT_EQ(general->getObjectReference(str(type)), nullptr);
        EXPECT_EQ(general->getObjects(str(type)), nullptr);
    }
    EXPECT_FALSE(general->canProvideObjects(context, nullptr));
    EXPECT_EQ(general->getObjectsForEditingContext(nullptr, nullptr), nullptr);
    EXPECT_EQ(general->getObjectsForEditingContext(context, nullptr), nullptr);
}

TEST_F(PasteboardTest, IdentifiersGoToAFileWhosePathIsOffered)
{
    struct Case {
        std::vector<const char*> identifiers;
        const char* fileName;  // null: nothing written
    };
    // The file name starts with the class. A single identifier is added after it, while two or
    // more are left out of the name. Slashes become underscores, so "up/../and/out" turns into
    // "up_.._and_out", one file name that cannot lead into another directory.
    const std::vector<Case> cases = {
        { { "n1" }, "PBNote.n1.gids" },
        { { "n1", "n2" }, "PBNote.gids" },
        { { "up/../and/out" }, "PBNote.up_.._and_out.gids" },
        { { nullptr }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName ? c.fileName : "none");
        general->clearContents();
        GNList* notes = GNList::create();
        for (const char* identifier : c.identifiers)
            notes->addObject(PBNote::createWithIdentifier(identifier));
        EXPECT_EQ(general->setObjectsAsGlobalIDFile(notes), c.fileName != nullptr);
        // With no identifier to write, the call returns false and leaves the outgoing data object
        // without any format. There is no path to look at then, so the remaining checks are
        // skipped.
        if (!c.fileName) {
            EXPECT_TRUE(general->getOutgoingDataObject()->getFormats().empty());
            continue;
        }
        GNList* paths = general->getObjects(str("GNPosixPathPboardType"));
        ASSERT_NE(paths, nullptr);
        auto* path = dynamic_cast<GNFilePath*>(paths->getObjectAtIndex(0));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(textOf(path->getLastPathComponent()), c.fileName);
        // The offered path has to lead to a file that already exists, because a receiver gets the
        // path alone and opens the file itself.
        EXPECT_TRUE(path->isFile());
    }
}

} // namespace
