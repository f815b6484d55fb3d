/*
 * Checks the clipboard's conversions between numbered formats with their byte blocks and the named
 * targets other programs use, first as static functions without any clipboard, then through the
 * headless one. Tables give the input and the exact bytes or lists expected. Export and import are
 * checked separately, then the choice of formats and targets, and the headless case joins them: a
 * published store is read as targets, and foreign targets are read back as formats. Format numbers
 * of our own are given at run time, so the tests ask for them by name.
 */
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the bytes as they are, 0 bytes included, and adds no terminator.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// UTF-16 units in the machine's order, and the 0 unit.
std::vector<uint8_t> unicodeBlock(const std::u16string& text)
{
    // One unit more than the text, zeroed beforehand, so the terminator is already there after the
    // copy: u"ab" gives 6 bytes. A 0 inside the text is copied like any other unit.
    std::vector<uint8_t> block((text.size() + 1) * 2, 0);
    std::memcpy(block.data(), text.data(), text.size() * 2);
    return block;
}

std::vector<uint8_t> latin1Block(const std::string& text)
{
    std::vector<uint8_t> block = bytesOf(text);
    block.push_back(0);
    return block;
}

TEST(PlatformClipboardTest, FormatNamesAndNumbersStayTheSameForTheRun)
{
    struct Case {
        std::string name;
        bool registered;  // a number of 0xC000 and above
        uint32_t number;  // the standard ones'
    };
    // A standard name gives its fixed number. Any other name gets a registered one, so "cf_text"
    // must not end up as format 1.
    const std::vector<Case> cases = {
        { "CF_TEXT", false, 1 },
        { "CF_UNICODETEXT", false, 13 },
        { "CF_HDROP", false, 15 },
        { "CF_LOCALE", false, 16 },
        { "GNStringPboardType", true, 0 },
        { "cf_text", true, 0 },  // names are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t number = PlatformClipboard::registerFormat(c.name);
        if (c.registered)
            EXPECT_GE(number, uint32_t { PlatformClipboardFormatFirstRegistered });
        else
            EXPECT_EQ(number, c.number);
        // Registering a name again is a lookup: it gives the number already assigned, and the
        // number leads back to the exact name.
        EXPECT_EQ(PlatformClipboard::registerFormat(c.name), number);
        EXPECT_EQ(PlatformClipboard::getFormatName(number), c.name);
    }
    // An empty name, one of 256 characters and one with a 0 byte inside are refused with 0, which
    // is no format's number.
    for (const std::string& unusable : { std::string(), std::string(256, 'x'), std::string("a\0b", 3) })
        EXPECT_EQ(PlatformClipboard::registerFormat(unusable), 0u);
    EXPECT_EQ(PlatformClipboard::getFormatName(0), "");
    EXPECT_EQ(PlatformClipboard::getFormatName(17), "");
    // This number lies in the registered range, but no name was given it.
    EXPECT_EQ(PlatformClipboard::getFormatName(0xFFFF), "");
}

TEST(PlatformClipboardTest, OurBlocksReachOtherProgramsAsTheirTargets)
{
    uint32_t own = PlatformClipboard::registerFormat("GNObjectIDsPboardType");
    struct Case {
        const char* what;
        uint32_t format;
        std::vector<uint8_t> block;
        std::string target;
        bool converts;
        std::string bytes;
    };
    // U+1D11E is a surrogate pair in the block and one sequence of four bytes in UTF-8, while half
    // a pair becomes U+FFFD. Byte 0x80 is the euro sign in Windows Latin 1 but has no such meaning
    // in ISO 8859-1, hence the question mark. Paths are escaped byte by byte, so the two bytes of
    // the u umlaut give %C3%BC, and each URI ends in CR LF. Some literals are split because a hex
    // escape would otherwise take the following letter as another digit.
    const std::vector<Case> cases = {
        { "text as UTF-8", 13, unicodeBlock(u"Gr\u00FC\u00DFe \u266A \U0001D11E"), "UTF8_STRING", true,
            "Gr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAA \xF0\x9D\x84\x9E" },
        { "text stops at its 0 unit", 13, unicodeBlock(std::u16string(u"ab\0cd", 5)), "text/plain;charset=utf-8", true, "ab" },
        { "a lone surrogate", 13, unicodeBlock(u"a\xD800" u"b"), "UTF8_STRING", true, "a\xEF\xBF\xBD" "b" },
        { "8-bit text as ISO 8859-1", 1, latin1Block("caf\xE9 \x80"), "STRING", true, "caf\xE9 ?" },
        { "text is not offered as a file list", 13, unicodeBlock(u"x"), "text/uri-list", false, "" },
        { "files as URIs", 15, PlatformClipboard::makeFileListBlock({ "/tmp/a b.txt", "/m\xC3\xBCsic/#1" }),
            "text/uri-list", true, "file:///tmp/a%20b.txt\r\nfile:///m%C3%BCsic/%231\r\n" },
        { "an empty file list", 15, PlatformClipboard::makeFileListBlock({}), "text/uri-list", false, "" },
        { "our own format as it is", own, bytesOf(std::string("\x01\x00\x02", 3)),
            "application/x-gn-GNObjectIDsPboardType", true, std::string("\x01\x00\x02", 3) },
        { "our own format under another name", own, bytesOf("x"), "application/x-gn-Other", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        // A wrong answer ends the whole test here, since the bytes would mean nothing after it.
        ASSERT_EQ(PlatformClipboard::exportBlock(c.format, c.target, c.block, &bytes), c.converts);
        if (c.converts)
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
    // The order counts: UTF8_STRING comes first. The extra parentheses keep the commas between the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(PlatformClipboard::getTargetsForFormat(13), (std::vector<std::string> { "UTF8_STRING", "text/plain;charset=utf-8" }));
    EXPECT_EQ(PlatformClipboard::getTargetsForFormat(own),
        (std::vector<std::string> { "application/x-gn-GNObjectIDsPboardType" }));
    EXPECT_TRUE(PlatformClipboard::getTargetsForFormat(0xFFF0).empty());
}

TEST(PlatformClipboardTest, OtherProgramsTargetsBecomeOurBlocks)
{
    struct Case {
        const char* what;
        uint32_t format;
        std::string target;
        std::string bytes;
        bool converts;
        std::vector<uint8_t> block;
    };
    // In "a\xC3(\xF5" the 0xC3 lacks its second byte, so it alone is replaced and the bracket
    // survives; 0xF5 can start nothing in UTF-8. The overlong C0 AF gives two replacement
    // characters, never a slash. Of the eight lines in the URI list three remain: an empty host
    // and localhost both count as this machine, and a bare absolute path is taken as it stands. A
    // line is dropped for another scheme or host, a cut-off escape or an escaped 0 byte. Lines may
    // end in LF alone.
    const std::vector<Case> cases = {
        { "UTF-8 as UTF-16", 13, "UTF8_STRING", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E", true,
            unicodeBlock(u"Gr\u00FC\u00DFe \U0001D11E") },
        { "bad UTF-8 bytes become replacement characters", 13, "text/plain;charset=UTF-8", "a\xC3(\xF5", true,
            unicodeBlock(u"a\uFFFD(\uFFFD") },
        { "an overlong form is refused", 13, "UTF8_STRING", "\xC0\xAF", true, unicodeBlock(u"\uFFFD\uFFFD") },
        { "ISO 8859-1 as UTF-16", 13, "STRING", "caf\xE9", true, unicodeBlock(u"caf\u00E9") },
        { "UTF-8 as Windows Latin 1", 1, "UTF8_STRING", "\xE2\x82\xAC caf\xC3\xA9 \xE2\x99\xAA", true,
            latin1Block("\x80 caf\xE9 ?") },
        { "text ends at a 0 byte", 1, "STRING", std::string("ab\0c", 4), true, latin1Block("ab") },
        { "file URIs, absolute paths, comments and other hosts", 15, "text/uri-list",
            "# a comment\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/etc/x\nhttp://example.org/y\r\n"
            "file://elsewhere/z\r\n/home/u/plain name\r\nfile:///bad%2\r\nfile:///nul%00byte\r\n",
            true, PlatformClipboard::makeFileListBlock({ "/tmp/a b.txt", "/etc/x", "/home/u/plain name" }) },
        { "a URI list without files", 15, "text/uri-list", "http://example.org/\r\n", false, {} },
        { "a text target gives no file list", 15, "UTF8_STRING", "/tmp/x", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block;
        ASSERT_EQ(PlatformClipboard::importBlock(c.format, c.target, bytesOf(c.bytes), &block), c.converts);
        // When the import is refused, nothing is asked of the block.
        if (c.converts)
            EXPECT_EQ(block, c.block);
    }
}

TEST(PlatformClipboardTest, OfferedTargetsGiveFormatsAndTheTargetToReadEachFrom)
{
    uint32_t reference = PlatformClipboard::registerFormat("GNObjectReferencePboardType");
    struct Case {
        const char* what;
        std::vector<std::string> targets;
        std::vector<uint32_t> formats;
        std::string unicodeFrom;
        std::string textFrom;
    };
    // Either kind of text target gives both text formats, because each can be converted from it.
    // Formats come in an order of their own, text before files before ours, whatever the order of
    // the targets. Given a choice, format 13 reads UTF8_STRING, which can carry any character, and
    // format 1 reads STRING. Without a usable target the choice is an empty name.
    const std::vector<Case> cases = {
        { "UTF-8 text", { "TARGETS", "UTF8_STRING", "STRING" }, { 13, 1 }, "UTF8_STRING", "STRING" },
        { "8-bit text only", { "STRING" }, { 13, 1 }, "STRING", "STRING" },
        { "files and our format before text",
            { "text/uri-list", "application/x-gn-GNObjectReferencePboardType", "text/plain;charset=utf-8" },
            { 13, 1, 15, reference }, "text/plain;charset=utf-8", "text/plain;charset=utf-8" },
        { "nothing we read", { "image/png", "TIMESTAMP" }, {}, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformClipboard::getFormatsForTargets(c.targets), c.formats);
        EXPECT_EQ(PlatformClipboard::chooseTargetForFormat(13, c.targets), c.unicodeFrom);
        EXPECT_EQ(PlatformClipboard::chooseTargetForFormat(1, c.targets), c.textFrom);
    }
}

TEST(PlatformClipboardTest, FileListBlocksReadBackAndDamagedOnesStopAtTheDamage)
{
    const std::vector<std::string> paths = { "/a", "/b c", "/d\xC3\xA9" };
    EXPECT_EQ(PlatformClipboard::readFileListBlock(PlatformClipboard::makeFileListBlock(paths)), paths);
    // Neither an empty path nor one with a 0 byte could be told from a terminator in the block, so
    // both are left out and the rest is kept.
    EXPECT_EQ(PlatformClipboard::makeFileListBlock({ "", std::string("/x\0y", 4), "/z" }),
        PlatformClipboard::makeFileListBlock({ "/z" }));
    struct Case {
        const char* what;
        std::string block;
        std::vector<std::string> paths;
    };
    // Each path ends in a 0 byte and an empty name ends the list. A path without its 0 byte is not
    // returned, as it may be cut short. The lengths are passed because a string built from the
    // literal alone would stop at the first 0.
    const std::vector<Case> cases = {
        { "empty", "", {} },
        { "no final terminator", std::string("/a\0/b", 5), { "/a" } },
        { "ends after the first path", std::string("/a\0", 3), { "/a" } },
        { "stops at the empty name", std::string("/a\0\0/b\0\0", 8), { "/a" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlatformClipboard::readFileListBlock(bytesOf(c.block)), c.paths);
    }
}

TEST(PlatformClipboardTest, TheHeadlessClipboardHoldsOurDataUntilAnotherProgramTakesIt)
{
    PlatformClipboard* clipboard = PlatformClipboard::useBackend("headless");
    ASSERT_NE(clipboard, nullptr);
    EXPECT_STREQ(clipboard->getName(), "headless");
    // Holds only as long as nothing was put on this clipboard earlier in the run.
    EXPECT_EQ(clipboard->getContents(), nullptr);

    std::shared_ptr<PlatformDataStore> ours = PlatformDataStore::create();
    ours->setData(13, unicodeBlock(u"mine"));
    ours->setData(1, latin1Block("mine"));
    clipboard->publish(ours);
    EXPECT_TRUE(clipboard->holds(ours.get()));
    // Our own data comes back as the very object published, not as a converted copy.
    EXPECT_EQ(clipboard->getContents(), ours);
    // The targets follow the order in which the store got its formats: two for 13, then the one
    // for 1.
    EXPECT_EQ(clipboard->getOfferedTargets(),
        (std::vector<std::string> { "UTF8_STRING", "text/plain;charset=utf-8", "STRING" }));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(clipboard->readOfferedTarget("UTF8_STRING", &bytes));
    // The conversion drops the block's terminating 0 unit.
    EXPECT_EQ(bytes, bytesOf("mine"));
    EXPECT_FALSE(clipboard->readOfferedTarget("text/uri-list", &bytes));

    // Another program takes it: ours is let go, theirs is read converted.
    clipboard->offerForeignData({ { "UTF8_STRING", bytesOf("theirs \xE2\x82\xAC") }, { "image/png", bytesOf("png") } });
    EXPECT_FALSE(clipboard->holds(ours.get()));
    std::shared_ptr<PlatformDataObject> theirs = clipboard->getContents();
    ASSERT_NE(theirs, nullptr);
    // The PNG target has no format here and is passed over, while the one text target gives both
    // text formats.
    EXPECT_EQ(theirs->getFormats(), (std::vector<uint32_t> { 13, 1 }));
    std::vector<uint8_t> block;
    ASSERT_TRUE(theirs->getData(1, &block));
    // Read as format 1, the euro sign's three UTF-8 bytes become the single byte 0x80.
    EXPECT_EQ(block, latin1Block("theirs \x80"));
    EXPECT_FALSE(theirs->getData(15, &block));
    // Another program's data can be read but not written to.
    EXPECT_FALSE(theirs->setData(13, block));

    // Publishing null empties the clipboard, foreign data included.
    clipboard->publish(nullptr);
    EXPECT_EQ(clipboard->getContents(), nullptr);
    EXPECT_TRUE(clipboard->getOfferedTargets().empty());
}

TEST(PlatformClipboardTest, ADataStoreKeepsOneBlockPerFormatInTheOrderFirstStored)
{
    std::shared_ptr<PlatformDataStore> store = PlatformDataStore::create();
    // Format 0 stands for no format, so nothing is stored under it.
    EXPECT_FALSE(store->setData(0, bytesOf("x")));
    EXPECT_TRUE(store->setData(15, bytesOf("first")));
    EXPECT_TRUE(store->setData(13, bytesOf("text")));
    // The second block for 15 replaces the first but keeps its place, so the formats stay 15, 13.
    EXPECT_TRUE(store->setData(15, bytesOf("second")));
    EXPECT_EQ(store->getFormats(), (std::vector<uint32_t> { 15, 13 }));
    std::vector<uint8_t> block;
    ASSERT_TRUE(store->getData(15, &block));
    EXPECT_EQ(block, bytesOf("second"));
    EXPECT_FALSE(store->getData(1, &block));
}

} // namespace
