/*
 * Checks the string class from outside: interning, the agreement of the 8-bit and UTF-16 forms of
 * one text, and how edits, comparison, hashing and description behave on either form. Most tests
 * walk a table whose rows hold small functions, so strings are made only when a row runs and not
 * while the tables are set up. The factories eightBit, unicode and mutableCopy choose the form and
 * the mutability under test, while unitsOf and bytesOf read a result back as standard strings.
 * Misuse is checked in two ways: a broken precondition raises an assertion caught in the process,
 * and a change to an immutable string ends a child process.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using GNStringTest = PoolTest;

// Asks for the UTF-16 form and copies as many units as getLength() reports, so the result survives
// later edits of the string. On an 8-bit string this call is also what brings the missing form
// into being.
std::u16string unitsOf(GNString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

// Copies up to the first NUL, so text behind an embedded NUL would not show up in a comparison.
// Where the content is UTF-16, characters the code page lacks arrive here as 0x1A.
std::string bytesOf(GNString* string)
{
    return std::string(string->getCString());
}

// A string whose content is in its 8-bit form, or in its UTF-16 form.
GNString* eightBit(const char* bytes)
{
    // The bytes are read as Windows Latin 1, not as UTF-8: "\x80" is the euro sign U+20AC in the
    // tables below.
    return GNString::createWithCString(bytes);
}

// Gets UTF-16 content by appending units to a new mutable string and freezing it afterwards. The
// result is immutable, so a test that edits it has to go through mutableCopy first.
GNString* unicode(const std::u16string& units)
{
    // detach() takes the new reference from its temporary owner and autorelease() below hands it
    // to the pool, so callers have nothing to release but need a pool in place.
    GNString* string = GNString::allocAndInit().detach();
    string->appendCharacters(units.data(), static_cast<int32_t>(units.size()));
    // Freezing has to come after the append, because appending to an immutable string is a fatal
    // error.
    string->setImmutable();
    return static_cast<GNString*>(string->autorelease());
}

// Appends the source to a new string that is left mutable. The tests that run on both forms count
// on the copy holding its text in the same form as the source.
GNString* mutableCopy(GNString* source)
{
    GNString* string = GNString::allocAndInit().detach();
    string->appendString(source);
    return static_cast<GNString*>(string->autorelease());
}

// --- Interning ----------------------------------------------------------------------

const char kName[] = "Name";
// A second named array, not a repeated literal: two objects are sure to have different addresses,
// while equal literals may be merged into one.
const char kSameTextElsewhere[] = "Name";

TEST_F(GNStringTest, InterningIsByAddress)
{
    GNString* first = GNString::createStaticWithConstCString(kName);
    EXPECT_EQ(GNString::createStaticWithConstCString(kName), first);
    EXPECT_STREQ(first->getCString(), "Name");
    // EXPECT_EQ compares the two pointers here, where EXPECT_STREQ above compares the text.
    EXPECT_EQ(first->getCString(), kName) << "the literal itself, not a copy";
    EXPECT_FALSE(first->isMutable());

    GNString* second = GNString::createStaticWithConstCString(kSameTextElsewhere);
    // Interning looks at the address alone, so the same text elsewhere makes a second string. Code
    // that wants to know whether two texts match must therefore use isEqual, and equal strings
    // must also hash alike.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isEqual(first));
    EXPECT_EQ(second->getHash(), first->getHash());
}

TEST_F(GNStringTest, EmptyStringsShareTheInternedOne)
{
    GNString* empty = GNString::getEmptyString();
    struct Case {
        const char* what;
        std::function<GNString*()> make;
    };
    const Case cases[] = {
        { "static of null", [] { return GNString::createStaticWithConstCString(nullptr); } },
        { "C string of null", [] { return GNString::createWithCString(nullptr); } },
        { "no characters, null pointer", [] { return GNString::createWithCharacters(nullptr, 0); } },
        { "in an encoding, null pointer", [] { return GNString::createWithCStringInEncoding(nullptr, 1000); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares addresses: a new string that merely has no characters would fail here.
        EXPECT_EQ(c.make(), empty);
    }
    EXPECT_EQ(empty->getLength(), 0);
    EXPECT_FALSE(empty->isMutable());
}

TEST_F(GNStringTest, StaticStringsKeepTheirText)
{
    struct Case {
        GNString* (*get)();
        const char* text;
    };
    const Case cases[] = {
        { &GNString::getWhitespaceCharacters, " \t\n\r" },
        { &GNString::getUppercaseLetters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ" },
        { &GNString::getCRLFString, "\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNString* string = c.get();
        // The second call has to return the same object, which is why the row holds the getter and
        // not its result.
        EXPECT_EQ(c.get(), string);
        EXPECT_EQ(bytesOf(string), c.text);
        EXPECT_FALSE(string->isMutable());
    }
}

TEST_F(GNStringTest, ThreadsInterningTheSameLiteralsGetTheSameStrings)
{
    // Static, because interned strings point at the literal itself and outlive this test. The
    // eight rows of the array lie 12 bytes apart, so each has an address of its own to intern by.
    static const char kLiterals[8][12] = { "alpha", "beta", "gamma", "delta", "one", "two", "three", "four" };
    constexpr int kThreads = 6;
    // Sized before any thread starts. Each thread then appends only to its own inner vector, so no
    // lock is needed as long as the outer one does not change.
    std::vector<std::vector<GNString*>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value; by reference the thread would read the loop
        // variable while it changes.
        threads.emplace_back([&found, t] {
            for (int round = 0; round < 50; ++round) {
                for (const char* literal : kLiterals)
                    found[t].push_back(GNString::createStaticWithConstCString(literal));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(found[t].size(), found[0].size());
        for (size_t i = 0; i < found[t].size(); ++i) {
            // Entry i came from literal i % 8: entry 17 belongs to 17 % 8 = 1, "beta". Comparing
            // with what this thread gets now ties the results of all the threads to one string for
            // each literal.
            EXPECT_EQ(found[t][i], GNString::createStaticWithConstCString(kLiterals[i % 8]));
            EXPECT_STREQ(found[t][i]->getCString(), kLiterals[i % 8]);
        }
    }
}

// Immutable strings are shared between threads; the first reader of a missing
// form builds it, and every reader must get the one form that was kept.
TEST_F(GNStringTest, ThreadsReadingSharedStringsSeeOneBuiltForm)
{
    // The narrow strings start without a UTF-16 form and the wide ones without an 8-bit form. Both
    // are made here on one thread, so the threads below race only to build what is missing.
    std::vector<GNString*> narrow;
    std::vector<GNString*> wide;
    for (int i = 0; i < 40; ++i) {
        std::string text = "shared text " + std::to_string(i) + " caf\xE9";
        narrow.push_back(eightBit(text.c_str()));
        // The last part is one to seven letters long: i = 9 gives 9 % 7 + 1 = 3. The leading
        // U+4E00 is outside the code page, so the content has to stay in UTF-16.
        wide.push_back(unicode(u"\u4E00 shared " + std::u16string(static_cast<size_t>(i % 7 + 1), u'\u00E9')));
    }
    constexpr int kThreads = 6;
    // Holds the pointers one thread was given, not copies of the text, because the test is about
    // which buffer was handed out.
    struct Seen {
        std::vector<const char16_t*> units;
        std::vector<const char*> bytes;
        std::vector<GNHash> hashes;
    };
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Everything but the thread number is shared by reference. That works because the vectors
        // keep their size while the threads run and each thread writes only to its own Seen.
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < narrow.size(); ++i) {
                // Asks each string for the form it was not made with, so that several threads may
                // be the first reader at the same time.
                seen[t].units.push_back(narrow[i]->getCharacters());
                seen[t].bytes.push_back(wide[i]->getCString());
                seen[t].hashes.push_back(wide[i]->getHash());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < narrow.size(); ++i) {
        SCOPED_TRACE(i);
        for (int t = 0; t < kThreads; ++t) {
            // Pointer comparison: a thread that was given a form later thrown away would hold
            // another address than the one the string returns now.
            EXPECT_EQ(seen[t].units[i], narrow[i]->getCharacters());
            EXPECT_EQ(seen[t].bytes[i], wide[i]->getCString());
            // The expected hash comes from a mutable copy, so it is worked out anew and not taken
            // from whatever the threads left cached in the shared string.
            EXPECT_EQ(seen[t].hashes[i], mutableCopy(wide[i])->getHash());
        }
        // The code page has one unit for each byte, so both counts agree: "shared text 5 caf\xE9"
        // is 18 bytes and 18 units.
        EXPECT_EQ(narrow[i]->getLength(), static_cast<int32_t>(strlen(narrow[i]->getCString())));
        EXPECT_EQ(bytesOf(mutableCopy(wide[i])), bytesOf(wide[i]));
    }
}

// --- The two forms ----------------------------------------------------------------

struct FormCase {
    const char* what;
    std::string bytes;     // the 8-bit form
    std::u16string units;  // the UTF-16 form
};

// Texts whose two forms convert into each other exactly.
const FormCase kFaithfulForms[] = {
    { "Latin 1 letter", "caf\xE9", u"caf\u00E9" },
    { "euro sign", "\x80", u"\u20AC" },
    { "code page specials", "\x8C\x9E\x99", u"\u0152\u017E\u2122" },
    { "controls", "a\tb\x7F", u"a\tb\u007F" },
    { "empty", "", u"" },
};

// The length is read before and after the UTF-16 form is asked for, since gaining the second form
// must not change it. The bytes are also read after the conversion, to show that the original
// content was kept.
TEST_F(GNStringTest, EightBitTextGainsItsUTF16FormAndKeepsItsBytes)
{
    for (const FormCase& c : kFaithfulForms) {
        SCOPED_TRACE(c.what);
        GNString* string = eightBit(c.bytes.c_str());
        EXPECT_EQ(string->getLength(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(unitsOf(string), c.units);
        EXPECT_EQ(bytesOf(string), c.bytes);
        EXPECT_EQ(string->getLength(), static_cast<int32_t>(c.units.size()));
    }
}

TEST_F(GNStringTest, UTF16TextGivesItsWindowsLatin1Bytes)
{
    for (const FormCase& c : kFaithfulForms) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bytesOf(unicode(c.units)), c.bytes);
    }
    // Characters the code page lacks become 0x1A; the UTF-16 form keeps them.
    struct Lossy {
        std::u16string units;
        std::string bytes;
    };
    // The replacement goes by unit and not by character: U+1F600 is a surrogate pair and so gives
    // two 0x1A bytes. The literal "a\x1A" "b" is split because a hex escape runs on over every hex
    // digit, and "b" is one.
    const Lossy lossy[] = {
        { u"\u4E00", "\x1A" },
        { u"a\u0394b", "a\x1A" "b" },
        { u"\U0001F600", "\x1A\x1A" },
    };
    for (const Lossy& c : lossy) {
        GNString* string = unicode(c.units);
        EXPECT_EQ(bytesOf(string), c.bytes);
        // Read after the 8-bit form was built, so it shows that the lossy bytes did not take the
        // place of the units.
        EXPECT_EQ(unitsOf(string), c.units);
    }
}

TEST_F(GNStringTest, UndefinedCodePageBytesReadAsReplacementCharacters)
{
    // The way back is not symmetric: the code page lacks U+FFFD too, so its byte becomes 0x1A and
    // not 0x81 again. The hash test below rests on this.
    EXPECT_EQ(unitsOf(eightBit("a\x81")), u"a\uFFFD");
}

TEST_F(GNStringTest, UTF8ForTheSystemComesFromTheCharacters)
{
    struct Case {
        const char* what;
        GNString* (*make)();
        std::string utf8;
    };
    // The third row tells the two possible sources apart: its 8-bit form would be three 0x1A
    // bytes, while the characters give three bytes for U+4E00 and four for U+1F600.
    const Case cases[] = {
        { "8-bit Latin 1", [] { return eightBit("caf\xE9"); }, "caf\xC3\xA9" },
        { "8-bit euro", [] { return eightBit("\x80"); }, "\xE2\x82\xAC" },
        { "UTF-16 outside the code page", [] { return unicode(u"\u4E00\U0001F600"); },
            "\xE4\xB8\x80\xF0\x9F\x98\x80" },
        { "empty", [] { return GNString::getEmptyString(); }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.make()->getUTF8String(), c.utf8);
    }
}

// --- Creation in encodings ---------------------------------------------------------

struct DecodeCase {
    const char* what;
    std::string bytes;
    int32_t encoding;
    std::u16string units;
};

// Bytes with a NUL inside are built with an explicit length, as a plain literal would end at the
// NUL. In the marked UTF-16 row FE FF puts the high byte first, so 00 41 is U+0041 and 20 AC is
// U+20AC. Malformed UTF-8 loses the whole text, including the good "ab" in front.
const DecodeCase kCreations[] = {
    { "UTF-8", "caf\xC3\xA9", GNStringEncodingUTF8, u"caf\u00E9" },
    { "undefined reads as UTF-8", "\xE2\x82\xAC", GNStringEncodingUndefined, u"\u20AC" },
    { "malformed UTF-8 gives nothing", "ab\xC3\x28", GNStringEncodingUTF8, u"" },
    { "Mac OS Roman", "\x80\xDB", GNStringEncodingMacOSRoman, u"\u00C4\u20AC" },
    { "NeXTSTEP", "\x80\xA9", GNStringEncodingNextStep, u"\u00A0\u2019" },
    { "Windows Latin 1 ends at a NUL", std::string("ab\0cd", 5), GNStringEncodingWindowsLatin1, u"ab" },
    { "UTF-16 with a swapped mark", std::string("\xFE\xFF\x00\x41\x20\xAC", 6), GNStringEncodingUnicode,
        u"A\u20AC" },
    { "percent escapes", "a%20b%E9", GNStringEncodingURL, u"a b\u00E9" },
};

TEST_F(GNStringTest, CreatesFromBytesInEncodings)
{
    for (const DecodeCase& c : kCreations) {
        SCOPED_TRACE(c.what);
        // The full byte count is passed, embedded NULs included, so a text that ends early does so
        // by the rules of its encoding and not because of the call.
        GNString* string = GNString::createWithBytesAndEncoding(c.bytes.data(), static_cast<int32_t>(c.bytes.size()),
            c.encoding);
        EXPECT_EQ(unitsOf(string), c.units);
        EXPECT_FALSE(string->isMutable());
    }
}

TEST_F(GNStringTest, CreatesFromNulTerminatedBytesInAnEncoding)
{
    // Five bytes decode to three units, since each C3 A9 pair is one letter.
    GNString* string = GNString::createWithCStringInEncoding("\xC3\xA9t\xC3\xA9", GNStringEncodingUTF8);
    EXPECT_EQ(unitsOf(string), u"\u00E9t\u00E9");
}

TEST_F(GNStringTest, CreatesFromCharactersAndCopies)
{
    GNString* fromUnits = GNString::createWithCharacters(u"\u4E00x", 2);
    EXPECT_EQ(unitsOf(fromUnits), u"\u4E00x");
    EXPECT_FALSE(fromUnits->isMutable());

    // createWithString makes a new object even from an immutable source. copyIfMutable, further
    // down, returns an immutable string itself and copies only a mutable one.
    GNString* copy = GNString::createWithString(fromUnits);
    EXPECT_NE(copy, fromUnits);
    EXPECT_EQ(unitsOf(copy), u"\u4E00x");

    // A null source is allowed and gives an immutable string of length 0.
    GNString* emptyCopy = GNString::createWithString(nullptr);
    EXPECT_EQ(emptyCopy->getLength(), 0);
    EXPECT_FALSE(emptyCopy->isMutable());

    EXPECT_EQ(fromUnits->copyIfMutable(), fromUnits);
    GNString* changing = mutableCopy(fromUnits);
    GNString* frozen = changing->copyIfMutable();
    EXPECT_NE(frozen, changing);
    EXPECT_FALSE(frozen->isMutable());
    // Changes the source after the copy was taken; the copy must keep its two characters, which it
    // could not do if it shared the source's buffer.
    changing->appendCString("!");
    EXPECT_EQ(unitsOf(frozen), u"\u4E00x");
}

TEST_F(GNStringTest, CreatesFromCountedBytes)
{
    // The count is shorter than the text, so bytes behind it must be ignored although no NUL ends
    // the range.
    GNString* string = GNString::createWithCStringAndLength("abcdef", 3);
    EXPECT_EQ(bytesOf(string), "abc");
    EXPECT_FALSE(string->isMutable());
}

// One string and the block expected from it. The bytes leave out the terminator, which the test
// checks separately at the index just behind them.
struct EncodeCase {
    const char* what;
    GNString* (*make)();
    int32_t encoding;
    std::string bytes;
};

// Characters the target encoding lacks become 0x1A, as U+4E00 does in Mac OS Roman. Percent
// escapes turn a space into "+" and escape a Latin 1 letter as one byte, %E9. The euro sign is in
// the Windows code page but not in Latin 1, and is escaped as its UTF-8 bytes. The UTF-16 row
// expects the low byte first and no byte order mark.
const EncodeCase kEncodedCopies[] = {
    { "8-bit into Windows Latin 1", [] { return eightBit("caf\xE9"); }, GNStringEncodingWindowsLatin1, "caf\xE9" },
    { "8-bit into UTF-8", [] { return eightBit("caf\xE9"); }, GNStringEncodingUTF8, "caf\xC3\xA9" },
    { "UTF-16 into Mac OS Roman", [] { return unicode(u"\u00C4\u20AC\u4E00"); }, GNStringEncodingMacOSRoman,
        "\x80\xDB\x1A" },
    { "UTF-16 into percent escapes", [] { return unicode(u"a b&\u00E9"); }, GNStringEncodingURL, "a+b%26%E9" },
    { "long text outside Latin 1 into percent escapes", [] { return unicode(std::u16string(300, u'\u20AC')); },
        GNStringEncodingURL, [] {
            // Nine characters for each euro sign, so 300 of them need 2700 bytes: the block must
            // be sized by the escaped text, not by the string's length.
            std::string escaped;
            for (int i = 0; i < 300; ++i)
                escaped += "%E2%82%AC";
            return escaped;
        }() },
    { "empty string", [] { return GNString::getEmptyString(); }, GNStringEncodingUTF8, "" },
    { "UTF-16 units", [] { return unicode(u"A"); }, GNStringEncodingUnicode, std::string("A\0", 2) },
};

TEST_F(GNStringTest, CopiesTheContentIntoAnEncodingInABlockTheCallerFrees)
{
    for (const EncodeCase& c : kEncodedCopies) {
        SCOPED_TRACE(c.what);
        GNString* string = c.make();
        char* block = string->getCStringInEncoding(c.encoding);
        // Stops the test on null, since the checks below read through the pointer.
        ASSERT_NE(block, nullptr);
        // Always a block of its own, even where the 8-bit form would do.
        EXPECT_NE(block, string->getCString());
        // Compares a counted range, because the UTF-16 row has a NUL inside its content.
        EXPECT_EQ(std::string(block, c.bytes.size()), c.bytes);
        EXPECT_EQ(block[c.bytes.size()], 0);
        GNFree(block);
    }
}

// The first byte holds the count, which is why no more than 255 bytes can follow. The buffer of
// 256 is that byte plus the longest text: 300 letters fill it exactly with 255 and the count.
TEST_F(GNStringTest, LengthPrefixedBytesStopAt255)
{
    struct Case {
        std::string text;
        size_t kept;
    };
    const Case cases[] = {
        { "abc", 3 },
        { "", 0 },
        { std::string(255, 'x'), 255 },
        { std::string(300, 'y'), 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        uint8_t buffer[256];
        // Filling the buffer first makes a byte that was not written visible; the count of the
        // empty text, for one, must really be stored as 0.
        memset(buffer, 0xEE, sizeof buffer);
        eightBit(c.text.c_str())->getLengthPrefixedBytes(buffer);
        EXPECT_EQ(buffer[0], c.kept);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), c.kept), c.text.substr(0, c.kept));
    }
}

// getCharAtIndex reads the 8-bit form and accepts the length itself as an index, where it finds
// the terminator. getCharacterAtIndex reads the UTF-16 form, and there the length is already out
// of range. Each works whichever form the string was made in, so the euro sign is 0x80 from one
// and U+20AC from the other.
TEST_F(GNStringTest, ReadsSingleCharacters)
{
    GNString* string = eightBit("caf\xE9");
    EXPECT_EQ(string->getCharAtIndex(3), '\xE9');
    EXPECT_EQ(string->getCharAtIndex(4), '\0') << "the terminator";
    EXPECT_EQ(string->getCharacterAtIndex(3), u'\u00E9');
    GNString* wide = unicode(u"x\u20AC");
    EXPECT_EQ(wide->getCharAtIndex(1), '\x80');
    EXPECT_EQ(wide->getCharacterAtIndex(1), u'\u20AC');
}

// --- Changing ---------------------------------------------------------------------

struct AppendCase {
    const char* what;
    GNString* (*receiver)();
    GNString* (*appended)();
    std::u16string units;
};

// The rows pair the forms in all four ways; as soon as one side has a character outside the code
// page, the result can only be checked as units. The null row appends nothing. Its cast gives the
// lambda the return type that the function pointer needs.
const AppendCase kAppends[] = {
    { "8-bit to 8-bit", [] { return eightBit("ab\xE9"); }, [] { return eightBit("\x80"); }, u"ab\u00E9\u20AC" },
    { "UTF-16 to 8-bit", [] { return eightBit("a"); }, [] { return unicode(u"\u4E00"); }, u"a\u4E00" },
    { "8-bit to UTF-16", [] { return unicode(u"\u4E00"); }, [] { return eightBit("\xE9"); }, u"\u4E00\u00E9" },
    { "UTF-16 to UTF-16", [] { return unicode(u"\u4E00"); }, [] { return unicode(u"\u4E8C"); }, u"\u4E00\u4E8C" },
    { "null", [] { return eightBit("a"); }, [] { return static_cast<GNString*>(nullptr); }, u"a" },
};

TEST_F(GNStringTest, AppendingKeepsEveryCharacter)
{
    for (const AppendCase& c : kAppends) {
        SCOPED_TRACE(c.what);
        GNString* string = mutableCopy(c.receiver());
        GNString* appended = c.appended();
        // Taken before the append, so that the comparison afterwards can show the source was left
        // alone.
        std::string appendedBytes = appended ? bytesOf(appended) : "";
        string->appendString(appended);
        EXPECT_EQ(unitsOf(string), c.units);
        if (appended) {
            EXPECT_EQ(bytesOf(appended), appendedBytes) << "the appended string is unchanged";
        }
    }
}

// Grows one string in 8-bit form and one that holds U+4E00 from the start and so cannot go back to
// bytes. Five hundred single letters make an error in growing the buffer or in tracking its length
// show up as lost or misplaced text.
TEST_F(GNStringTest, ManySmallAppendsBuildTheWholeText)
{
    GNString* bytes = mutableCopy(GNString::getEmptyString());
    GNString* units = mutableCopy(unicode(u"\u4E00"));
    std::string expectedBytes;
    std::u16string expectedUnits = u"\u4E00";
    for (int i = 0; i < 500; ++i) {
        // One letter and its terminator: i = 27 gives 'a' + 1, "b".
        char letter[2] = { static_cast<char>('a' + i % 26), 0 };
        bytes->appendCString(letter);
        units->appendCString(letter);
        expectedBytes += letter;
        expectedUnits += static_cast<char16_t>(letter[0]);
    }
    EXPECT_EQ(bytesOf(bytes), expectedBytes);
    EXPECT_EQ(unitsOf(units), expectedUnits);
}

// Most of these changes are given a pointer into the string's own storage. An edit that freed or
// moved a buffer before copying from it would read memory it no longer owns.
TEST_F(GNStringTest, AStringMayBeChangedWithItsOwnText)
{
    struct Case {
        const char* what;
        std::function<void(GNString*)> change;
        std::u16string units;
    };
    const Case cases[] = {
        { "append itself", [](GNString* s) { s->appendString(s); }, u"abcabc" },
        { "set to itself", [](GNString* s) { s->setString(s); }, u"abc" },
        { "set to its own tail", [](GNString* s) { s->setCString(s->getCString() + 1); }, u"bc" },
        { "append its own bytes", [](GNString* s) { s->appendCStringWithLength(s->getCString(), 2); }, u"abcab" },
        { "set its own units", [](GNString* s) { s->setCharacters(s->getCharacters() + 1, 2); }, u"bc" },
        { "append its own units", [](GNString* s) { s->appendCharacters(s->getCharacters(), 3); }, u"abcabc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A change runs on a new string in each form, because the pointers differ in kind: on
        // UTF-16 content getCString() points into the derived 8-bit form, which a change drops,
        // and not into the content.
        for (bool wide : { false, true }) {
            SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
            GNString* string = mutableCopy(wide ? unicode(u"abc") : eightBit("abc"));
            c.change(string);
            EXPECT_EQ(unitsOf(string), c.units);
        }
    }
}

// An edit with the text before and after it. The edit may run twice, on two strings, so it must
// not keep anything from one run to the next.
struct EditCase {
    const char* what;
    std::function<void(GNString*)> edit;
    std::u16string before;
    std::u16string after;
};

// A range is a start and a length: (1, 2) on four characters removes the second and third, and (3,
// 0) on "abc" inserts at the end. replaceCharacter takes code page bytes, so '\x80' puts in
// U+20AC. Null empties the string in setString and deletes the range in a replacement, whereas
// setCString raises an assertion on it, as a later table shows.
const EditCase kEdits[] = {
    { "truncate by one", [](GNString* s) { s->truncateToLength(2); }, u"ab\u4E00", u"ab" },
    { "truncate to nothing", [](GNString* s) { s->truncateToLength(0); }, u"abc", u"" },
    { "replace a range", [](GNString* s) { s->replaceCharactersInRangeWithString(1, 2, eightBit("XYZ")); },
        u"a\u4E00cd", u"aXYZd" },
    { "replace with null deletes", [](GNString* s) { s->replaceCharactersInRangeWithString(0, 1, nullptr); },
        u"abc", u"bc" },
    { "insert at the end", [](GNString* s) { s->replaceCharactersInRangeWithString(3, 0, unicode(u"\u4E8C")); },
        u"abc", u"abc\u4E8C" },
    { "set one character", [](GNString* s) { s->setCharacterAtIndex(u'\u20AC', 1); }, u"abc", u"a\u20ACc" },
    { "replace a Windows Latin 1 character", [](GNString* s) { s->replaceCharacter('\xE9', '\x80'); },
        u"\u00E9t\u00E9", u"\u20ACt\u20AC" },
    { "set from bytes", [](GNString* s) { s->setCStringWithLength("xyz", 2); }, u"\u4E00", u"xy" },
    { "set to null", [](GNString* s) { s->setString(nullptr); }, u"abc", u"" },
    { "append bytes in an encoding", [](GNString* s) { s->appendBytesInEncoding("\xC3\xA9", 2, 1000); }, u"x",
        u"x\u00E9" },
};

TEST_F(GNStringTest, EditsWorkOnEitherForm)
{
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.what);
        // The same edit on 8-bit content (where the text has one) and on UTF-16 content.
        GNString* wide = mutableCopy(unicode(c.before));
        c.edit(wide);
        EXPECT_EQ(unitsOf(wide), c.after);
        std::string bytes = bytesOf(unicode(c.before));
        // 0x1A in the bytes means that the code page lacks some character of the text, so no 8-bit
        // string could hold it and only the UTF-16 run applies.
        if (bytes.find('\x1A') == std::string::npos) {
            GNString* narrow = mutableCopy(eightBit(bytes.c_str()));
            c.edit(narrow);
            // Compared as units, because an edit can take 8-bit text out of the code page:
            // inserting U+4E8C into "abc" does.
            EXPECT_EQ(unitsOf(narrow), c.after) << "8-bit";
        }
    }
}

TEST_F(GNStringTest, ChangesDropTheStale8BitCache)
{
    GNString* string = mutableCopy(unicode(u"ab"));
    // This read builds the 8-bit form. Without it, and the reads after each change below, there
    // would be no old bytes for the next change to drop.
    EXPECT_EQ(bytesOf(string), "ab");
    string->setCharacterAtIndex(u'\u00E9', 0);
    // The literal is split because "b" is a hex digit and would be taken into the escape.
    EXPECT_EQ(bytesOf(string), "\xE9" "b");
    string->appendCharacters(u"\u20AC", 1);
    EXPECT_EQ(bytesOf(string), "\xE9" "b\x80");
    string->truncateToLength(1);
    EXPECT_EQ(bytesOf(string), "\xE9");
}

struct AssertionCase {
    // The failed condition as it is spelled in the string class, so renaming a variable in an
    // assertion there means changing its row here.
    const char* text;
    std::function<void()> call;
};

TEST_F(GNStringTest, ViolatedPreconditionsRaiseAssertions)
{
    // The limits differ between methods: truncateToLength must really shorten, so 3 is refused for
    // "abc", while getCharAtIndex takes 3 and refuses 5. A count of zero without characters is
    // fine for createWithCharacters, as an earlier test shows, but a negative count is not. The
    // rows with a negative start or length keep the sum of the two within the string, so only the
    // check named in the row can catch them.
    const AssertionCase cases[] = {
        { "newLength < getLength()", [] { mutableCopy(eightBit("abc"))->truncateToLength(3); } },
        { "newLength >= 0", [] { mutableCopy(eightBit("abc"))->truncateToLength(-1); } },
        { "i < _uniCharLength", [] { eightBit("abc")->getCharacterAtIndex(3); } },
        { "i >= 0", [] { eightBit("abc")->getCharAtIndex(-1); } },
        { "i <= getLength()", [] { eightBit("abc")->getCharAtIndex(5); } },
        { "i < getLength()", [] { mutableCopy(eightBit("abc"))->setCharacterAtIndex(u'x', 3); } },
        { "chars", [] { GNString::createWithCharacters(nullptr, 2); } },
        { "numChars > 0", [] { GNString::createWithCharacters(u"a", -1); } },
        { "numChars >= 0", [] { mutableCopy(eightBit(""))->appendBytesInEncoding("a", -1, 1); } },
        { "c != 0", [] { mutableCopy(eightBit(""))->setCString(nullptr); } },
        { "length >= 0", [] { mutableCopy(eightBit(""))->setCStringWithLength("a", -2); } },
        { "range.location+range.length <= getLength()",
            [] { mutableCopy(eightBit("abc"))->replaceCharactersInRangeWithString(2, 2, nullptr); } },
        { "range.location >= 0", [] { mutableCopy(eightBit("abc"))->replaceCharactersInRangeWithString(-1, 1, nullptr); } },
        { "range.length >= 0", [] { mutableCopy(eightBit("abc"))->replaceCharactersInRangeWithString(2, -1, nullptr); } },
        { "destEncoding != GNStringEncodingUndefined", [] { GNFree(eightBit("a")->getCStringInEncoding(9999)); } },
    };
    for (const AssertionCase& c : cases) {
        SCOPED_TRACE(c.text);
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The colon in front and the full stop behind tie the match to the whole condition;
        // "length >= 0" alone would also be found inside "range.length >= 0".
        EXPECT_NE(raised.reason.find(std::string(": ") + c.text + "."), std::string::npos) << raised.reason;
    }
}

struct FatalCase {
    const char* what;
    void (*call)();
    // A regular expression matched against what the child process writes to its error output,
    // hence the escaped brackets and full stops in the last row.
    const char* message;
};

// Covers changes by text, by units, by length and by format, on strings in both forms and on an
// interned one. The last row is a read: index 0 of an empty string is fatal, although in other
// strings an index equal to the length gives the terminator.
const FatalCase kFatalCases[] = {
    { "append", [] { eightBit("Fixed")->appendCString("x"); }, "Cannot modify an immutable string Fixed" },
    { "append a string", [] { eightBit("Fixed")->appendString(eightBit("x")); },
        "Cannot modify an immutable string Fixed" },
    { "set characters", [] { unicode(u"Fixed")->setCharacters(u"x", 1); }, "Cannot modify an immutable string Fixed" },
    { "truncate an interned string", [] { GNString::getUppercaseLetters()->truncateToLength(1); },
        "Cannot modify an immutable string ABCDEFGHIJKLMNOPQRSTUVWXYZ" },
    { "replace a character", [] { eightBit("Fixed")->replaceCharacter('F', 'f'); },
        "Cannot modify an immutable string Fixed" },
    { "append a format string", [] { eightBit("Fixed")->appendFormatString(eightBit("%i"), 1); },
        "Cannot modify an immutable string Fixed" },
    { "first character of an empty string", [] { eightBit("")->getCharAtIndex(0); },
        "GNString::getCharAtIndex\\(\\)\\. Index needs to be positive\\." },
};

TEST_F(GNStringTest, ChangingAnImmutableStringIsFatal)
{
    for (const FatalCase& c : kFatalCases) {
        SCOPED_TRACE(c.what);
        // The call ends the process, so it runs in a child. The echo is installed there too, which
        // leaves the error handling of the test process as it was.
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                c.call();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

// --- Equality, hashing, ordering ---------------------------------------------------

struct OrderCase {
    const char* what;
    GNString* (*a)();
    GNString* (*b)();
    int32_t options;
    // Exactly -1, 0 or 1, because the test also compares with the negated value.
    int order;
};

// The expected order follows the UTF-16 units. By bytes 0x80 would come before 0xE9, but U+20AC
// comes after U+00E9; and 0xE9 read as a signed char would be negative and sort before "a". U+4E00
// and 0x1A have the same 8-bit form and still must differ.
const OrderCase kOrders[] = {
    { "same text, 8-bit and UTF-16", [] { return eightBit("caf\xE9"); }, [] { return unicode(u"caf\u00E9"); }, 0, 0 },
    { "euro in both forms", [] { return unicode(u"\u20AC"); }, [] { return eightBit("\x80"); }, 0, 0 },
    { "mutable and immutable", [] { return mutableCopy(eightBit("abc")); }, [] { return eightBit("abc"); }, 0, 0 },
    { "ignoring case", [] { return eightBit("abc"); }, [] { return eightBit("ABD"); }, 1, -1 },
    { "ignoring case, equal", [] { return eightBit("aBc"); }, [] { return unicode(u"AbC"); }, 1, 0 },
    { "case counts by default", [] { return eightBit("abc"); }, [] { return eightBit("ABC"); }, 0, 1 },
    { "longer", [] { return eightBit("abc"); }, [] { return eightBit("ab"); }, 0, 1 },
    { "shorter", [] { return eightBit("ab"); }, [] { return eightBit("abc"); }, 0, -1 },
    { "by character, not by signed byte", [] { return eightBit("\xE9"); }, [] { return eightBit("a"); }, 0, 1 },
    { "by character, not by byte value", [] { return eightBit("\x80"); }, [] { return eightBit("\xE9"); }, 0, 1 },
    { "same order in either form", [] { return unicode(u"\u20AC"); }, [] { return eightBit("\xE9"); }, 0, 1 },
    { "lost in the 8-bit form still differs", [] { return unicode(u"\u4E00"); }, [] { return eightBit("\x1A"); }, 0,
        1 },
    { "empty strings", [] { return GNString::getEmptyString(); }, [] { return unicode(u""); }, 0, 0 },
};

TEST_F(GNStringTest, OrderAndEqualityFollowTheCharacters)
{
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.what);
        GNString* a = c.a();
        GNString* b = c.b();
        EXPECT_EQ(a->compareWithOptions(b, c.options), c.order);
        // Swapping the operands has to flip the sign, which also runs each pair of forms through
        // the comparison the other way round.
        EXPECT_EQ(b->compareWithOptions(a, c.options), -c.order);
        // compare, isEqual and getHash take no options, so they can agree only with the rows that
        // count case.
        if (c.options == 0) {
            EXPECT_EQ(a->compare(b), c.order);
            EXPECT_EQ(a->isEqual(b), c.order == 0);
            EXPECT_EQ(b->isEqual(a), c.order == 0);
            if (c.order == 0) {
                EXPECT_EQ(a->getHash(), b->getHash());
            }
        }
    }
}

// The hash starts at 0 and for each byte of the 8-bit form becomes hash * 65599 + byte: "ab" gives
// 97 * 65599 + 98 = 6363201. Bytes count as unsigned, so the euro sign adds 128. Byte 0x81 reads
// as U+FFFD and returns as 0x1A, and hashing that value keeps the result the same for equal texts
// in either form.
TEST_F(GNStringTest, HashFoldsTheBytesWith65599)
{
    struct Case {
        GNString* (*make)();
        GNHash hash;
    };
    const Case cases[] = {
        { [] { return GNString::getEmptyString(); }, 0 },
        { [] { return eightBit("ab"); }, GNHash(97) * 65599 + 98 },
        { [] { return unicode(u"\u20ACz"); }, GNHash(0x80) * 65599 + 'z' },
        { [] { return eightBit("\x81"); }, 0x1A },  // an undefined byte hashes as its round trip
    };
    for (const Case& c : cases) {
        GNString* string = c.make();
        SCOPED_TRACE(bytesOf(string));
        EXPECT_EQ(string->getHash(), c.hash);
        EXPECT_EQ(string->getHash(), c.hash) << "cached";
    }
    // A long text overflows 32 bits: the hash is kept at 64.
    GNHash expected = 0;
    for (char c : std::string("a rather long key name"))
        expected = expected * 65599 + static_cast<uint8_t>(c);
    EXPECT_EQ(eightBit("a rather long key name")->getHash(), expected);
    // Makes sure that the sample really exceeds 32 bits; with a shorter text a hash cut to 32 bits
    // could pass unseen.
    EXPECT_GT(expected, GNHash(UINT32_MAX));
}

// Reads the hash before the change on purpose: a value cached at that point and not dropped by the
// append would be returned again.
TEST_F(GNStringTest, MutableStringsHashTheirCurrentText)
{
    GNString* string = mutableCopy(eightBit("a"));
    GNHash before = string->getHash();
    string->appendCString("b");
    EXPECT_NE(string->getHash(), before);
    EXPECT_EQ(string->getHash(), eightBit("ab")->getHash());
}

TEST_F(GNStringTest, EqualityNeedsAString)
{
    GNString* string = eightBit("abc");
    EXPECT_FALSE(string->isEqual(nullptr));
    EXPECT_FALSE(string->isEqual(GNObject::createObject()));
    EXPECT_TRUE(string->isEqual(string));
    EXPECT_TRUE(string->isEqualToCString("abc"));
    EXPECT_TRUE(unicode(u"caf\u00E9")->isEqualToCString("caf\xE9"));
    // The comparison goes by characters, so matching the lossy 8-bit form is not enough: the byte
    // 0x1A stands for U+001A and not for U+4E00.
    EXPECT_FALSE(unicode(u"\u4E00")->isEqualToCString("\x1A"));
    EXPECT_FALSE(string->isEqualToCString(nullptr));
    EXPECT_FALSE(string->isEqualToCString("ab"));
}

// --- Description ------------------------------------------------------------------

TEST_F(GNStringTest, DescriptionQuotesAnythingButPlainLetters)
{
    // A description made of plain letters is the string itself, without a copy. A space, a digit,
    // an accented letter or no text at all brings quotes and therefore another object.
    struct Case {
        GNString* (*make)();
        bool itself;
        std::u16string description;
    };
    const Case cases[] = {
        { [] { return eightBit("Hello"); }, true, u"Hello" },
        { [] { return eightBit("Hello world"); }, false, u"\"Hello world\"" },
        { [] { return eightBit("a1"); }, false, u"\"a1\"" },
        { [] { return GNString::getEmptyString(); }, false, u"\"\"" },
        { [] { return eightBit("\xE9t\xE9"); }, false, u"\"\u00E9t\u00E9\"" },
        { [] { return unicode(u"\u4E00"); }, false, u"\"\u4E00\"" },
    };
    for (const Case& c : cases) {
        GNString* string = c.make();
        SCOPED_TRACE(bytesOf(string));
        GNString* description = string->getObjectDescription();
        // Checks identity both ways: a quoted description must not be the string it describes.
        EXPECT_EQ(description == string, c.itself);
        EXPECT_EQ(unitsOf(description), c.description);
    }
}

} // namespace
