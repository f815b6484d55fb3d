/*
 * Tests printf-style formatting into GNString, from creating and appending strings to the engine's
 * conversion of one decimal. A format ends in one of three ways: it produces text; it is refused
 * for not fitting its arguments, which yields the format's own text and a log entry; or it stops
 * inside a conversion, which ends the process. The tables hold functions instead of finished
 * strings, so each call keeps its real argument types and runs inside the test body, where logs
 * and exits can be observed.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatEngine.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using GNStringFormatTest = PoolTest;

// Compares the units without any conversion, which the tests with characters outside the 8-bit set
// depend on: in C string form these would be replaced by a substitute.
std::u16string unitsOf(GNString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

std::string bytesOf(GNString* string)
{
    return std::string(string->getCString());
}

GNString* unicode(const std::u16string& units)
{
    return GNString::createWithCharacters(units.data(), static_cast<int32_t>(units.size()));
}

struct FormatCase {
    // Serves as the label of the row and need not be the exact format used: the row "%5%" formats
    // "a%5%b".
    const char* format;
    // A lambda without captures converts to this pointer, so rows with different argument lists
    // fit into one table.
    GNString* (*make)();
    std::string expected;
};

// Rows with a second conversion after a wide one show that the first took exactly its own
// argument: "%ld|%i" would print a wrong 6 otherwise. A width pads but never cuts: "%5.2f" turns
// 3.14159 into 3.14 and adds one space, while "%5.1e" needs seven characters and takes them.
const FormatCase kFormats[] = {
    { "%i files", [] { return GNString::createWithFormat("%i files", 3); }, "3 files" },
    { "100%%", [] { return GNString::createWithFormat("100%%"); }, "100%" },
    { "%5%", [] { return GNString::createWithFormat("a%5%b"); }, "a%b" },
    { "%5.2f", [] { return GNString::createWithFormat("%5.2f", 3.14159); }, " 3.14" },
    { "%0.2f", [] { return GNString::createWithFormat("%0.2f", 2.0f); }, "2.00" },
    { "%5.1e", [] { return GNString::createWithFormat("%5.1e", 12345.0); }, "1.2e+04" },
    { "%lld", [] { return GNString::createWithFormat("%lld|%i", int64_t(1) << 40, 7); }, "1099511627776|7" },
    { "%ld", [] { return GNString::createWithFormat("%ld|%i", 5L, 6); }, "5|6" },
    { "%zd", [] { return GNString::createWithFormat("%zd|%zu", ptrdiff_t(-4), size_t(9)); }, "-4|9" },
    { "plain decimals at their extremes",
        [] { return GNString::createWithFormat("%lld|%lld|%llu|%d|%i|%u", INT64_MIN, INT64_MAX, UINT64_MAX, 0, -42, -1); },
        "-9223372036854775808|9223372036854775807|18446744073709551615|0|-42|4294967295" },
    { "%x of -1", [] { return GNString::createWithFormat("%x", -1); }, "ffffffff" },
    { "%llX of a 64-bit value", [] { return GNString::createWithFormat("%llX", uint64_t(0xABCDEF0123)); },
        "ABCDEF0123" },
    { "%03i", [] { return GNString::createWithFormat("%03i", 7); }, "007" },
    { "%-8s", [] { return GNString::createWithFormat("%-8s|", "ab"); }, "ab      |" },
    { "%s with Windows Latin 1", [] { return GNString::createWithFormat("%s!", "caf\xE9"); }, "caf\xE9!" },
    { "%c", [] { return GNString::createWithFormat("<%c%c>", 'A', '\xE9'); }, "<A\xE9>" },
    { "%@ of null", [] { return GNString::createWithFormat("[%@]", static_cast<GNObject*>(nullptr)); }, "[]" },
    { "%@ of nullptr", [] { return GNString::createWithFormat("[%@]", nullptr); }, "[]" },
    { "%@ of a string", [] { return GNString::createWithFormat("[%@]", GNString::createWithCString("a b")); },
        "[a b]" },
    { "literal text only", [] { return GNString::createWithFormat("plain"); }, "plain" },
    { "empty format", [] { return GNString::createWithFormat(""); }, "" },
    { "null format", [] { return GNString::createWithFormat(nullptr); }, "" },
};

TEST_F(GNStringFormatTest, FormatsPrintfConversionsAndObjects)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.format);
        GNString* string = c.make();
        EXPECT_EQ(bytesOf(string), c.expected);
        // Formatted strings come back immutable, in contrast to those from GNString::create(),
        // which the appending tests use.
        EXPECT_FALSE(string->isMutable());
    }
}

TEST_F(GNStringFormatTest, ObjectsAppearAsTheirDescriptions)
{
    GNObject* object = GNObject::createObject();
    GNString* expected = object->getObjectDescription();
    EXPECT_EQ(bytesOf(GNString::createWithFormat("<%@>", object)), "<" + bytesOf(expected) + ">");
    // A string that would be quoted as a description appears unquoted.
    GNString* spaced = GNString::createWithCString("two words");
    // Guards the premise: if the description were the plain text, the next check could not tell
    // the two apart.
    EXPECT_NE(bytesOf(spaced->getObjectDescription()), "two words");
    EXPECT_EQ(bytesOf(GNString::createWithFormat("%@", spaced)), "two words");
}

TEST_F(GNStringFormatTest, PointersAreNeverCutTo32Bits)
{
    GNObject* object = GNObject::createObject();
    char expected[64];
    snprintf(expected, sizeof expected, "%p|%llX", static_cast<void*>(object),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
    // "%X" would mean a 32-bit unsigned int to the C library. Here the width follows the argument,
    // so the expected text is written with "%llX".
    EXPECT_EQ(bytesOf(GNString::createWithFormat("%p|%X", static_cast<void*>(object),
                  reinterpret_cast<uintptr_t>(object))),
        expected);
}

TEST_F(GNStringFormatTest, UTF16PiecesKeepTheirCharacters)
{
    struct Case {
        const char* what;
        GNString* (*make)();
        std::u16string units;
    };
    // The 8-bit argument "caf\xE9" has to arrive as U+00E9. In the last row 2.25 is exact in
    // binary, so it lies halfway and rounds to the even digit, 2.2, which two spaces then pad to
    // five characters.
    const Case cases[] = {
        { "UTF-16 format", [] { return GNString::createWithFormatString(unicode(u"\u20AC %i \u4E00"), 5); },
            u"\u20AC 5 \u4E00" },
        { "UTF-16 argument", [] { return GNString::createWithFormat("<%@>", unicode(u"\u4E00")); }, u"<\u4E00>" },
        { "8-bit format string", [] { return GNString::createWithFormatString(GNString::createWithCString("%s-%i"),
                                           "caf\xE9", 2); },
            u"caf\u00E9-2" },
        { "conversion inside a UTF-16 format", [] { return GNString::createWithFormatString(unicode(u"\u4E00%5.1f"),
                                                        2.25); },
            u"\u4E00  2.2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unitsOf(c.make()), c.units);
    }
}

// Formats come from translation tables: one that does not fit its arguments
// must never read them as the wrong type.
struct RefusedCase {
    const char* what;
    GNString* (*make)();
    // The expected result as well as the text quoted in the log: a refused format is returned
    // whole.
    const char* format;
};

// Refusal concerns the format as a whole: "%i and %i" with one argument gives back the entire
// format, not "1 and %i". A "*" width is refused even though both of its integers are there.
const RefusedCase kRefusals[] = {
    { "%i with text", [] { return GNString::createWithFormat("%i", "text"); }, "%i" },
    { "%s with a number", [] { return GNString::createWithFormat("<%s>", 3); }, "<%s>" },
    { "%f with an integer", [] { return GNString::createWithFormat("%f", 3); }, "%f" },
    { "%@ with a number", [] { return GNString::createWithFormat("%@", 3); }, "%@" },
    { "%@ with C text", [] { return GNString::createWithFormat("%@", "text"); }, "%@" },
    { "%n", [] { int count = 0; return GNString::createWithFormat("ab%n", &count); }, "ab%n" },
    { "* width", [] { return GNString::createWithFormat("%*d", 3, 4); }, "%*d" },
    { "missing argument", [] { return GNString::createWithFormat("%i and %i", 1); }, "%i and %i" },
    { "%@ in a plain printf format",
        [] {
            // This function hands the caller an owned reference. Detaching and autoreleasing it
            // lets the row return a plain pointer that nobody has to release, like the others.
            GNString* string = GNString::createRetainedWithCFormat("a%@", GNString::getEmptyString()).detach();
            return static_cast<GNString*>(string->autorelease());
        },
        "a%@" },
};

TEST_F(GNStringFormatTest, MismatchedArgumentsAreRefusedAndLogged)
{
    for (const RefusedCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        // Has to exist before the string is made, since the entry is written during the call.
        LogCapture log;
        GNString* string = c.make();
        EXPECT_EQ(bytesOf(string), c.format);
        EXPECT_TRUE(log.contains(std::string("Format \"") + c.format + "\" refused"));
    }
}

TEST_F(GNStringFormatTest, FormatEndingInsideAConversionIsFatal)
{
    struct Case {
        const char* what;
        void (*call)();
        // A regular expression, hence the escaped periods. In the UTF-16 row the message shows
        // \x1A because U+4E00 has no byte in the 8-bit form of the format.
        const char* message;
    };
    const Case cases[] = {
        { "trailing percent", [] { GNString::createWithFormat("100%"); }, "Error while parsing 100%\\." },
        { "unfinished directive", [] { GNString::createWithFormat("%5.2", 1.0); }, "Error while parsing %5\\.2\\." },
        { "UTF-16 format", [] { GNString::createWithFormatString(unicode(u"\u4E00 %"), 1); },
            "Error while parsing \x1A %\\." },
        { "appending",
            [] { GNString::create()->appendFormat("%l", 1); },
            "Error while parsing %l\\." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the statement in a child process, so the exit does not end the test program. The
        // echo is installed in that child before the call, because the message is matched against
        // its error output.
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                c.call();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(GNStringFormatTest, AppendsFormattedText)
{
    // Begins with 8-bit text and then receives a character beyond it; the "1" already there has to
    // survive the change, and later 8-bit text must still fit in.
    GNString* string = GNString::create();
    string->appendFormat("%i", 1);
    string->appendFormat("-%@-", unicode(u"\u4E00"));
    string->appendFormatString(GNString::createWithCString("%s"), "end");
    EXPECT_EQ(unitsOf(string), u"1-\u4E00-end");
    EXPECT_TRUE(string->isMutable());
}

TEST_F(GNStringFormatTest, AppendingARefusedFormatAddsItsText)
{
    GNString* string = GNString::create();
    string->appendCString("x=");
    // Starts after the setup, so that what it holds comes from the refused format.
    LogCapture log;
    string->appendFormat("%i", "not a number");
    EXPECT_EQ(bytesOf(string), "x=%i");
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(GNStringFormatTest, AppendingToAnImmutableStringOnlyLogs)
{
    GNString* string = GNString::createWithCString("Fixed");
    LogCapture log;
    string->appendFormat("%i", 1);
    // The call returns normally and leaves the text alone; the log entry is the only sign of the
    // failure.
    EXPECT_EQ(bytesOf(string), "Fixed");
    EXPECT_TRUE(log.contains("Cannot modify an immutable string Fixed"));
}

TEST_F(GNStringFormatTest, AppendingANullFormatFailsItsAssertion)
{
    GNString* string = GNString::create();
    // Creating from a null format gives an empty string, but appending one raises, and it does so
    // before the string is changed.
    Raised raised = raisedBy([&] { string->appendFormat(nullptr, 1); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find(": format != 0."), std::string::npos) << raised.reason;
    EXPECT_EQ(string->getLength(), 0);
}

TEST_F(GNStringFormatTest, RetainedFormatsBelongToTheCaller)
{
    struct Case {
        GNOwned<GNString> (*make)();
        std::string text;
    };
    // The temporary string of 1,500 characters lives until the end of the full expression, so its
    // c_str() stays valid while the format reads it.
    const Case cases[] = {
        { [] { return GNString::createRetainedWithCFormat("%i-%s", 7, "x"); }, "7-x" },
        // Longer than any fixed buffer: nothing is cut.
        { [] { return GNString::createRetainedWithCFormat("%s", std::string(1500, 'z').c_str()); },
            std::string(1500, 'z') },
        { [] {
             // The list has to be held in a variable, because the call takes a pointer into it and
             // a length. The empty string contributes nothing, which leaves "[2]".
             auto list = GNMakeFormatArguments(GNString::getEmptyString(), 2);
             return GNString::createRetainedWithFormatArguments("[%@%i]", list.data(), list.size());
         },
            "[2]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 10));
        // detach() takes the reference out of its owner, so the count must be exactly 1 and the
        // release() at the end of the loop is what gives the string up.
        GNString* string = c.make().detach();
        EXPECT_EQ(string->getRetainCount(), 1);
        EXPECT_FALSE(string->isMutable());
        EXPECT_EQ(bytesOf(string), c.text);
        string->release();
    }
}

// A plain decimal conversion, which the engine writes itself, reads as the C
// library writes it, cut to the buffer the same way.
TEST(GNFormatEngineTest, PlainDecimalsReadAsTheCLibraryWritesThem)
{
    const long long values[] = { 0, 7, -7, 123456, -123456, INT32_MIN, INT64_MAX, INT64_MIN };
    // A size of 1 has room for the terminator alone, the next two cut the longer numbers, and 32
    // holds each value whole.
    const size_t bufferSizes[] = { 1, 2, 4, 32 };
    for (long long value : values) {
        for (size_t bufferSize : bufferSizes) {
            SCOPED_TRACE(std::to_string(value) + " into " + std::to_string(bufferSize));
            char expected[32];
            int expectedLength = snprintf(expected, bufferSize, "%lld", value);
            // snprintf returns the length the full text would have had, while the engine returns
            // what it wrote. For -123456 and a buffer of 4, 7 becomes 3, the length of "-12".
            if (static_cast<size_t>(expectedLength) >= bufferSize)
                expectedLength = static_cast<int>(bufferSize - 1);
            char buffer[32];
            GNFormatStatus status;
            EXPECT_EQ(GNFormatOneConversion("%lld", 4, GNFormatArgument(value), buffer, bufferSize, &status),
                expectedLength);
            // Cutting the text to the buffer does not count as an error.
            EXPECT_EQ(status, GNFormatStatus::Ok);
            EXPECT_STREQ(buffer, expected);
            // The same bits read as unsigned also cover the largest values: -7 becomes
            // 18446744073709551609.
            char unsignedExpected[32];
            snprintf(unsignedExpected, bufferSize, "%llu", static_cast<unsigned long long>(value));
            GNFormatOneConversion("%llu", 4, GNFormatArgument(static_cast<unsigned long long>(value)), buffer,
                bufferSize, &status);
            EXPECT_STREQ(buffer, unsignedExpected);
        }
    }
}

} // namespace
