/*
 * Checks how strings are made from bytes, turned back into bytes and kept in files, with the
 * encoding given as a number. Small helpers copy data and text into standard strings, so whole
 * contents are compared, zero bytes included. Each test opens its own autorelease pool before it
 * creates any object.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The length is passed along, so zero bytes inside UTF-16 text do not cut the data short.
GNData* dataOf(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Null and empty data both give "", so bytes() is called only when there is something to copy.
std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    return std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
}

std::u16string unitsOf(GNString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    int32_t encoding;
    std::u16string expected;
};

TEST(GNStringData, TextFromBytes)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // Inputs with zero bytes state their length, as a plain literal would end at the first zero.
    // "\xFF\xFE" stands apart from "A" because the hex escape would otherwise take the "A" as a
    // digit. In the last row 0x28 cannot continue the sequence 0xC3 begins, so each byte becomes a
    // character of its own.
    const DecodeCase cases[] = {
        { "empty", "", 1, u"" },
        { "UTF-8", "caf\xC3\xA9", 1000, u"caf\u00E9" },
        { "undefined reads UTF-8", "caf\xC3\xA9", 9999, u"caf\u00E9" },
        { "byte-order mark wins", std::string("\xFF\xFE" "A\0B\0", 6), 1, u"AB" },
        { "swapped byte-order mark", std::string("\xFE\xFF\0A\0B", 6), 1000, u"AB" },
        { "UTF-16 without a mark", std::string("A\0B\0", 4), 5, u"AB" },
        { "Windows Latin 1", "\x80 5", 1, u"\u20AC 5" },
        // Not UTF-8: read as Windows Latin 1 instead of nothing.
        { "malformed UTF-8 falls back", "caf\xE9 \x80", 1000, u"caf\u00E9 \u20AC" },
        { "malformed under undefined", "\xC3\x28", 9999, u"\u00C3(" },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        GNString* string = GNString::createWithDataAndEncoding(dataOf(c.bytes), c.encoding);
        EXPECT_EQ(unitsOf(string), c.expected);
        EXPECT_FALSE(string->isMutable());
    }
}

TEST(GNStringData, BytesInEncodings)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNString* text = GNString::createWithCString("caf\xE9");
    // The plain call appends a zero character: four bytes of text and one more make 5. Encoding 5
    // uses two bytes a character, so the same text takes 4 * 2 + 2 = 10.
    EXPECT_EQ(bytesOf(text->getDataInEncoding(1)), std::string("caf\xE9\0", 5));
    EXPECT_EQ(bytesOf(text->getDataInEncodingWithoutTerminator(1000)), "caf\xC3\xA9");
    EXPECT_EQ(bytesOf(text->getDataInEncoding(5)), std::string("c\0a\0f\0\xE9\0\0\0", 10));
    // Even the empty string gets its terminator; only the variant without one yields no bytes.
    EXPECT_EQ(bytesOf(GNString::getEmptyString()->getDataInEncoding(1)), std::string("\0", 1));
    EXPECT_EQ(GNString::getEmptyString()->getDataInEncodingWithoutTerminator(1)->getLength(), 0);
}

TEST(GNStringData, FilesRoundTripAndNeverComeBackEmpty)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/gn-string-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString((folder + "/notes.txt").c_str()));
    // A missing file gives null, unlike the empty file at the end, which gives a string of length
    // 0.
    EXPECT_EQ(GNString::createWithContentsOfFilePath(path), nullptr);
    GNString* text = GNString::createWithCString("Gr\xFC\xDF" "e");
    EXPECT_TRUE(text->writeToFilePath(path));
    std::ifstream in(folder + "/notes.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "Gr\xFC\xDF" "e");
    // Windows Latin 1 bytes are no UTF-8: read back as they were, never as "".
    GNString* back = GNString::createWithContentsOfFilePath(path);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(text));
    // The file now holds UTF-8, and reading it without naming an encoding must still give the same
    // text.
    EXPECT_TRUE(text->writeToFilePathInEncoding(path, 1000));
    EXPECT_TRUE(GNString::createWithContentsOfFilePath(path)->isEqual(text));
    EXPECT_TRUE(GNString::getEmptyString()->writeToFilePath(path));
    EXPECT_EQ(GNString::createWithContentsOfFilePath(path)->getLength(), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
