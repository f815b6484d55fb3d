/*
 * Tests the conversions between bytes and UTF-16 units, the character tables behind the 8-bit
 * sets, UTF-8 legality, URL escaping and byte-order marks. Expected results come from three
 * sources: hand-written rows, glibc's iconv as an independent reference, and round trips that must
 * return the text they started from. Conversions run mainly through decode() and encode(), which
 * supply the buffer, call GNStringEncoding and check the terminator before handing back a string
 * of exactly the reported length. The tests share constant tables but no mutable state, so they
 * can run in any order, and SCOPED_TRACE names the row that failed.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Returns an empty string when the conversion refuses its input, so a refusal and an empty input
// look alike here; callers that care compare against a non-empty source.
std::u16string decode(const std::string& bytes, int32_t encoding)
{
    // One unit per byte is enough room for the encodings used here: a four-byte UTF-8 sequence
    // gives two units, an 8-bit character gives one. The extra unit is for the terminator, and the
    // nonzero filler makes sure that a zero found there was written by the conversion.
    std::vector<char16_t> units(bytes.size() + 1, 0xBEEF);
    int32_t count = GNStringEncoding::convertBytesToCharacters(bytes.data(), units.data(), encoding,
        static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(units[static_cast<size_t>(count)], 0) << "terminating unit";
    // Takes the length from the count instead of stopping at the first zero, so a NUL inside the
    // text, as in the bytes of "a\0b", stays part of the result.
    return std::u16string(units.data(), static_cast<size_t>(count));
}

// The buffer is exactly as large as getMaximumByteCount() promises, so each call also puts that
// promise to use. The maximum has to include the terminator, because bytes[count] is read after
// the conversion: a maximum without it would leave no element to look at for text of the widest
// kind.
std::string encode(const std::u16string& units, int32_t encoding)
{
    std::vector<char> bytes(size_t(GNStringEncoding::getMaximumByteCount(encoding, int32_t(units.size()))), '\x7E');
    int32_t count = GNStringEncoding::convertCharactersToBytes(units.data(), bytes.data(), encoding,
        static_cast<int32_t>(units.size()));
    // Looks at one terminating byte, also for two-byte units; the test of the whole Unicode
    // terminator further down checks the second one.
    EXPECT_EQ(bytes[static_cast<size_t>(count)], 0) << "terminating byte";
    return std::string(bytes.data(), static_cast<size_t>(count));
}

std::string hex(const std::string& bytes)
{
    std::string out;
    // Two digits, a space and the terminating zero fill the four characters. The loop reads the
    // bytes as unsigned char for that reason: a negative char would be widened and 0xE9 would
    // print as FFFFFFE9.
    char hex[4];
    for (unsigned char byte : bytes) {
        snprintf(hex, sizeof hex, "%02X ", byte);
        out += hex;
    }
    return out;
}

// glibc's converter, independent of ours. convert() answers nothing when it
// refuses the input (an illegal or incomplete sequence).
class Iconv {
public:
    // The order of the arguments is that of iconv_open, target first. A pair of names that cannot
    // be opened is recorded as a test failure, but the object stays usable: convert() then answers
    // nothing for each input.
    Iconv(const char* to, const char* from)
        : _converter(iconv_open(to, from))
    {
        if (!isOpen())
            ADD_FAILURE() << "iconv cannot convert from " << from << " to " << to;
    }
    ~Iconv()
    {
        if (isOpen())
            iconv_close(_converter);
    }
    // The descriptor has one owner. A copy would close it a second time in its destructor.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // iconv_open reports failure as -1 cast to its descriptor type, not as null.
    bool isOpen() const { return _converter != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> convert(const std::string& input)
    {
        if (!isOpen())
            return std::nullopt;
        // Puts the converter back into its initial state. One object serves thousands of inputs,
        // and what a refused or incomplete sequence left behind must not change the next answer.
        iconv(_converter, nullptr, nullptr, nullptr, nullptr);
        // Roomy enough that iconv does not stop for lack of space, which would look like a
        // refusal. One input byte gets 4 * 1 + 8 = 12 output bytes, while it becomes a single
        // two-byte unit in UTF-16LE.
        std::string output(4 * input.size() + 8, '\0');
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* out = output.data();
        size_t outLeft = output.size();
        size_t result = iconv(_converter, &in, &inLeft, &out, &outLeft);
        // Input left over counts as a refusal too. A result above zero is accepted, since iconv
        // uses it to count conversions that cannot be reversed.
        if (result == static_cast<size_t>(-1) || inLeft != 0)
            return std::nullopt;
        // iconv lowers outLeft by what it wrote: a 12-byte buffer with 10 bytes left is cut to the
        // 2 that hold the result.
        output.resize(output.size() - outLeft);
        return output;
    }

private:
    iconv_t _converter;
};

// Writes the low byte first by arithmetic, whatever the order of the machine, because the
// converters are opened with the explicit name UTF-16LE. The unit 0x20AC becomes the bytes AC 20.
std::string unitsAsUTF16LE(const std::u16string& units)
{
    std::string bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The inverse of unitsAsUTF16LE(). The casts to uint8_t matter: a negative char would be
// sign-extended and its set upper bits would overwrite the high byte. A single byte left at the
// end is dropped, and empty input gives no units.
std::u16string unitsFromUTF16LE(const std::string& bytes)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return units;
}

// Copies memory instead of splitting units, so the bytes follow the order of the machine. That is
// the form in which GNStringEncodingUnicode is read and written.
std::string machineOrderBytes(const std::u16string& units)
{
    std::string bytes(units.size() * 2, '\0');
    memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// --- Character tables -----------------------------------------------------------

struct TableShape {
    int32_t encoding;
    size_t entries;      // without the terminating entry
    bool listsDelete;
    size_t highEntries;  // entries for 0x80-0xFF
};

// The totals add up from the parts: 31 controls (0x01-0x1F), one for DEL where it is listed, and
// the high entries. Windows Latin 1 has 31 + 1 + 123 = 155, Mac OS Roman 31 + 0 + 128 = 159. A
// change to a table has to be matched in the total and in the part it belongs to.
constexpr TableShape kTableShapes[] = {
    { GNStringEncodingMacOSRoman, 159, false, 128 },     // controls and the full upper half
    { GNStringEncodingWindowsLatin1, 155, true, 123 },   // five bytes of 0x80-0x9F undefined
    { GNStringEncodingISOLatin1, 160, true, 128 },       // 0x80-0xFF as U+0080-U+00FF
    { GNStringEncodingNextStep, 159, false, 128 },       // full upper half, 0xFE and 0xFF as U+FFFD
    { GNStringEncodingASCII, 31, false, 0 },             // controls only
};

TEST(GNStringEncoding, TablesListControlsAndTheirUpperHalfOnly)
{
    for (const TableShape& shape : kTableShapes) {
        SCOPED_TRACE(shape.encoding);
        const GNCharacterTableEntry* table = GNStringEncoding::getCharacterTable(shape.encoding);
        // An ASSERT, since the loop below reads through the pointer.
        ASSERT_NE(table, nullptr);
        size_t entries = 0;
        size_t high = 0;
        bool listsDelete = false;
        std::vector<bool> controls(0x20, false);
        // The entry with byte 0 ends the table. Byte 0 can therefore not be listed itself, which
        // is why a NUL decodes to U+FFFD in the 8-bit sets.
        for (; table[entries].byte != 0; ++entries) {
            const GNCharacterTableEntry& entry = table[entries];
            EXPECT_FALSE(entry.byte >= 0x20 && entry.byte <= 0x7E) << "printable ASCII is never listed";
            if (entry.byte < 0x20) {
                // Control bytes stand for the code point of the same number in each of the sets.
                EXPECT_EQ(entry.character, entry.byte);
                controls[entry.byte] = true;
            }
            listsDelete = listsDelete || entry.byte == 0x7F;
            high += entry.byte >= 0x80;
        }
        EXPECT_EQ(entries, shape.entries);
        EXPECT_EQ(high, shape.highEntries);
        EXPECT_EQ(listsDelete, shape.listsDelete);
        // Starts at 1 because 0 is the end mark. Together with the exact total this also rules out
        // duplicates among the controls making up for a missing one.
        for (int control = 1; control < 0x20; ++control)
            EXPECT_TRUE(controls[control]) << "control byte " << control;
    }
}

TEST(GNStringEncoding, OnlyTheEightBitSetsHaveTables)
{
    // Codes without a table must answer null, so that a caller can tell them from a set whose
    // table it may walk.
    for (int32_t encoding : { 5, 6, 1000, 1001, 9999, -1 }) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(GNStringEncoding::getCharacterTable(encoding), nullptr);
    }
}

// --- 8-bit conversions ----------------------------------------------------------

struct ByteCharacter {
    int32_t encoding;
    uint8_t byte;
    char16_t character;
};

// Read from byte to character. U+FFFD is the answer for a byte that the set does not define; the
// conversion goes on and still yields one unit per byte, unlike UTF-8, where a bad sequence
// empties the whole result.
constexpr ByteCharacter kDecodings[] = {
    { GNStringEncodingWindowsLatin1, 0x80, 0x20AC },  // the euro sign
    { GNStringEncodingWindowsLatin1, 0x81, 0xFFFD },  // undefined in the code page
    { GNStringEncodingWindowsLatin1, 0x9F, 0x0178 },  // last of the special range
    { GNStringEncodingWindowsLatin1, 0xE9, 0x00E9 },  // Latin 1 half
    { GNStringEncodingWindowsLatin1, 0x00, 0xFFFD },  // NUL is not in any table
    { GNStringEncodingMacOSRoman, 0x80, 0x00C4 },
    { GNStringEncodingMacOSRoman, 0xDB, 0x20AC },
    { GNStringEncodingMacOSRoman, 0x7F, 0xFFFD },     // DEL is not listed
    { GNStringEncodingNextStep, 0x80, 0x00A0 },
    { GNStringEncodingNextStep, 0xA9, 0x2019 },
    { GNStringEncodingNextStep, 0xC1, 0x02CB },
    { GNStringEncodingNextStep, 0xA4, 0x2044 },
    { GNStringEncodingNextStep, 0xAE, 0xFB01 },
    { GNStringEncodingNextStep, 0xAF, 0xFB02 },
    { GNStringEncodingNextStep, 0xFF, 0xFFFD },
    { GNStringEncodingISOLatin1, 0x80, 0x0080 },
    { GNStringEncodingASCII, 0x41, 0x0041 },
    { GNStringEncodingASCII, 0x0A, 0x000A },
    { GNStringEncodingASCII, 0x7F, 0xFFFD },
    { GNStringEncodingASCII, 0xE9, 0xFFFD },
    { 7, 0x41, 0x0041 },                              // a code without a table keeps ASCII letters
    { 7, 0x0A, 0xFFFD },                              // ... and nothing else
};

TEST(GNStringEncoding, DecodesSingleBytes)
{
    for (const ByteCharacter& c : kDecodings) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " byte " << int(c.byte));
        EXPECT_EQ(decode(std::string(1, static_cast<char>(c.byte)), c.encoding), std::u16string(1, c.character));
    }
}

// Read from character to byte. 0x1A is the substitute for a character that the set cannot express,
// so a text keeps its length in the 8-bit sets even where characters are lost.
constexpr ByteCharacter kEncodings[] = {
    { GNStringEncodingWindowsLatin1, 0x80, 0x20AC },
    { GNStringEncodingWindowsLatin1, 0x1A, 0x4E00 },  // not in the code page
    { GNStringEncodingWindowsLatin1, 0x1A, 0xFFFD },
    { GNStringEncodingWindowsLatin1, 0x1A, 0x0000 },  // a 0 unit never becomes NUL
    { GNStringEncodingISOLatin1, 0x1A, 0x20AC },
    { GNStringEncodingMacOSRoman, 0xDB, 0x20AC },
    { GNStringEncodingNextStep, 0xFE, 0xFFFD },       // listed twice: the first entry wins
    { GNStringEncodingASCII, 0x1A, 0x00E9 },
    { GNStringEncodingASCII, 0x7E, 0x007E },
    { 42, 0x1A, 0x00E9 },
};

TEST(GNStringEncoding, EncodesSingleCharacters)
{
    for (const ByteCharacter& c : kEncodings) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " character " << int(c.character));
        EXPECT_EQ(encode(std::u16string(1, c.character), c.encoding), std::string(1, static_cast<char>(c.byte)));
    }
}

TEST(GNStringEncoding, EveryMappedByteRoundTrips)
{
    for (const TableShape& shape : kTableShapes) {
        SCOPED_TRACE(shape.encoding);
        for (int byte = 1; byte < 256; ++byte) {
            std::string one(1, static_cast<char>(byte));
            std::u16string character = decode(one, shape.encoding);
            ASSERT_EQ(character.size(), 1u);
            // Such a byte has no character to come back from. The skip also covers 0xFE and 0xFF
            // of NextStep, which share U+FFFD: 0xFF would be encoded as 0xFE and fail.
            if (character[0] == 0xFFFD)
                continue;
            EXPECT_EQ(encode(character, shape.encoding), one) << "byte " << byte;
        }
    }
}

// The single-character helpers and the table-driven conversion are two ways to the same mapping
// and have to change together. That includes the undefined bytes: 0x81 decodes to U+FFFD both
// ways, and U+FFFD encodes to 0x1A both ways.
TEST(GNStringEncoding, WindowsLatin1HelpersAgreeWithTheTable)
{
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::u16string viaTable = decode(std::string(1, static_cast<char>(byte)), GNStringEncodingWindowsLatin1);
        EXPECT_EQ(GNStringEncoding::decodeWindowsLatin1(static_cast<uint8_t>(byte)), viaTable[0]);
        EXPECT_EQ(std::string(1, static_cast<char>(GNStringEncoding::encodeWindowsLatin1(viaTable[0]))),
            encode(viaTable, GNStringEncodingWindowsLatin1));
    }
}

// --- Cross-check against glibc's iconv -----------------------------------------

// Where our character tables and glibc disagree; our tables hold.
struct TableDifference {
    int32_t encoding;
    uint8_t byte;            // decoding direction: byte -> character
    char16_t ours;
    char16_t glibc;          // 0: glibc refuses the byte
};

// The list is checked from both sides. A difference that is not listed fails the test, and so does
// a listed one that no longer occurs, so rows can be neither forgotten nor left behind.
constexpr TableDifference kDecodingDifferences[] = {
    { GNStringEncodingMacOSRoman, 0x7F, 0xFFFD, 0x007F },  // DEL is not in our table
    { GNStringEncodingMacOSRoman, 0xC6, 0x2206, 0x0394 },  // increment, not Greek capital delta
    { GNStringEncodingMacOSRoman, 0xF0, 0xF8FF, 0xE01E },  // the Apple logo's private-use code point
    { GNStringEncodingASCII, 0x7F, 0xFFFD, 0x007F },       // DEL is not in our table
};

struct EncodingDifference {
    int32_t encoding;
    char16_t character;      // encoding direction: character -> byte
    uint8_t ours;
    uint8_t glibc;           // 0x1A where glibc refuses the character
};

// A byte that the two sides map differently takes two rows here, one for each character. For 0xC6
// in Mac OS Roman, U+0394 gives 0x1A with us and 0xC6 with glibc, while U+2206 gives 0xC6 with us
// and 0x1A with glibc. DEL takes one row per set, since our tables have no character in its place.
constexpr EncodingDifference kEncodingDifferences[] = {
    { GNStringEncodingMacOSRoman, 0x007F, 0x1A, 0x7F },
    { GNStringEncodingMacOSRoman, 0x0394, 0x1A, 0xC6 },
    { GNStringEncodingMacOSRoman, 0x2206, 0xC6, 0x1A },
    { GNStringEncodingMacOSRoman, 0xE01E, 0x1A, 0xF0 },
    { GNStringEncodingMacOSRoman, 0xF8FF, 0xF0, 0x1A },
    { GNStringEncodingASCII, 0x007F, 0x1A, 0x7F },
};

struct IconvName {
    int32_t encoding;
    const char* name;
};

// NeXTSTEP is missing: glibc has no converter for it.
constexpr IconvName kIconvNames[] = {
    { GNStringEncodingWindowsLatin1, "CP1252" },
    { GNStringEncodingMacOSRoman, "MACINTOSH" },
    { GNStringEncodingISOLatin1, "ISO-8859-1" },
    { GNStringEncodingASCII, "ASCII" },
};

TEST(GNStringEncoding, EightBitDecodingMatchesIconvExceptTheListedDifferences)
{
    std::vector<bool> seen(std::size(kDecodingDifferences), false);
    for (const IconvName& set : kIconvNames) {
        SCOPED_TRACE(set.name);
        Iconv toUnits("UTF-16LE", set.name);
        for (int byte = 1; byte < 256; ++byte) {
            std::string one(1, static_cast<char>(byte));
            std::optional<std::string> reference = toUnits.convert(one);
            // 0 can mark a refusal because the loop leaves out byte 0, the one byte of these sets
            // that stands for U+0000.
            char16_t glibc = reference ? unitsFromUTF16LE(*reference).at(0) : 0;
            char16_t ours = decode(one, set.encoding).at(0);
            // A refusal by glibc and our U+FFFD are the same answer. Where glibc refuses 0x81 in
            // CP1252, its 0 is compared as 0xFFFD and the byte passes without a row in the list.
            if (ours == (glibc ? glibc : 0xFFFD))
                continue;
            bool listed = false;
            for (size_t i = 0; i < std::size(kDecodingDifferences); ++i) {
                const TableDifference& d = kDecodingDifferences[i];
                // All four values have to match, so a row excuses one exact pair of answers: if
                // either side later changes its mind about the byte, the difference is reported
                // again.
                if (d.encoding == set.encoding && d.byte == byte && d.ours == ours && d.glibc == glibc)
                    listed = seen[i] = true;
            }
            EXPECT_TRUE(listed) << "byte " << byte << ": ours " << int(ours) << ", glibc " << int(glibc);
        }
    }
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "listed difference " << i << " no longer occurs";
}

TEST(GNStringEncoding, EightBitEncodingMatchesIconvExceptTheListedDifferences)
{
    std::vector<bool> seen(std::size(kEncodingDifferences), false);
    for (const IconvName& set : kIconvNames) {
        SCOPED_TRACE(set.name);
        Iconv toBytes(set.name, "UTF-16LE");
        // The counter is wider than a unit on purpose: a char16_t can never exceed 0xFFFF, and the
        // loop would not end. Unit 0 is left out because we write 0x1A for it where iconv writes a
        // NUL.
        for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
            // Half a surrogate pair is not valid UTF-16 input for iconv, so there is no reference
            // to compare with.
            if (unit >= 0xD800 && unit <= 0xDFFF)
                continue;
            std::u16string character(1, static_cast<char16_t>(unit));
            std::optional<std::string> reference = toBytes.convert(unitsAsUTF16LE(character));
            // Uses our substitute for a refusal, which makes "cannot be expressed" compare equal
            // on both sides. U+001A itself also gives 0x1A and needs no special case.
            uint8_t glibc = reference ? static_cast<uint8_t>(reference->at(0)) : 0x1A;
            uint8_t ours = static_cast<uint8_t>(encode(character, set.encoding).at(0));
            if (ours == glibc)
                continue;
            bool listed = false;
            for (size_t i = 0; i < std::size(kEncodingDifferences); ++i) {
                const EncodingDifference& d = kEncodingDifferences[i];
                if (d.encoding == set.encoding && d.character == unit && d.ours == ours && d.glibc == glibc)
                    listed = seen[i] = true;
            }
            EXPECT_TRUE(listed) << "unit " << unit << ": ours " << int(ours) << ", glibc " << int(glibc);
        }
    }
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "listed difference " << i << " no longer occurs";
}

TEST(GNStringEncoding, UTF8EncodingMatchesIconvForTheWholeBasicPlaneAndPairs)
{
    // Gathers the 65,535 units from 1 up, less the 2,048 surrogates, into one text, so that a
    // single conversion on each side covers them all.
    std::u16string all;
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit < 0xD800 || unit > 0xDFFF)
            all.push_back(static_cast<char16_t>(unit));
    }
    // Pairs at the edges of the supplementary planes.
    all += u"\U00010000\U0001F600\U0010FFFF";
    std::optional<std::string> reference = Iconv("UTF-8", "UTF-16LE").convert(unitsAsUTF16LE(all));
    ASSERT_TRUE(reference.has_value());
    std::string ours = encode(all, GNStringEncodingUTF8);
    // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both strings of about
    // 188,000 bytes on a failure. The offset of the first mismatch is enough to find the
    // character.
    EXPECT_TRUE(ours == *reference) << "first difference at byte "
                                    << std::mismatch(ours.begin(), ours.end(), reference->begin(), reference->end()).first
            - ours.begin();
    EXPECT_EQ(decode(ours, GNStringEncodingUTF8), all);
}

// Short sequences over every lead byte: whatever glibc accepts we decode to
// the same units, whatever it refuses gives us no units, except for encoded
// surrogates, which we let through so that lone surrogates survive a round trip.
TEST(GNStringEncoding, UTF8DecodingMatchesIconvExceptForEncodedSurrogates)
{
    // The range ED A0 80 to ED BF BF is what the code points U+D800 to U+DFFF look like in the
    // three-byte form. Standard UTF-8 forbids it, so iconv refuses it.
    auto isEncodedSurrogate = [](const std::string& bytes) {
        return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xED && static_cast<uint8_t>(bytes[1]) >= 0xA0
            && static_cast<uint8_t>(bytes[1]) <= 0xBF && static_cast<uint8_t>(bytes[2]) >= 0x80
            && static_cast<uint8_t>(bytes[2]) <= 0xBF;
    };
    std::vector<std::string> samples;
    for (int lead = 0; lead < 256; ++lead) {
        for (int second = 0; second < 256; ++second)
            samples.push_back({ static_cast<char>(lead), static_cast<char>(second) });
        // These second bytes lie on both sides of the limits that depend on the lead byte: 0x9F
        // and 0xA0 for 0xE0 and 0xED, 0x8F and 0x90 for 0xF0 and 0xF4. 0x41 and 0xC0 are no
        // continuation bytes at all.
        for (int second : { 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0 }) {
            for (int third : { 0x41, 0x80, 0xBF }) {
                samples.push_back({ static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third) });
                // With a lead of 0xF0 to 0xF4 the added 0x80 can complete a four-byte character.
                // After a complete three-byte one it is a stray continuation byte, and the whole
                // sample must be refused.
                samples.push_back({ static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                    static_cast<char>(0x80) });
            }
        }
    }
    Iconv toUnits("UTF-16LE", "UTF-8");
    int surrogates = 0;
    for (const std::string& sample : samples) {
        std::optional<std::string> reference = toUnits.convert(sample);
        std::u16string expected = reference ? unitsFromUTF16LE(*reference) : std::u16string();
        std::u16string ours = decode(sample, GNStringEncodingUTF8);
        // Applies to samples of exactly three bytes. A surrogate followed by the extra 0x80 is
        // illegal for us as well and goes to the plain comparison below, with an empty result
        // expected.
        if (!reference && sample.size() == 3 && isEncodedSurrogate(sample)) {
            ++surrogates;
            // Puts the code point together from the payload bits; the lead 0xED contributes
            // 0xD000. For ED A0 80 the second byte gives 0x20 << 6 = 0x800 and the third gives 0,
            // which makes 0xD800.
            char16_t surrogate = static_cast<char16_t>(0xD000 | ((static_cast<uint8_t>(sample[1]) & 0x3F) << 6)
                | (static_cast<uint8_t>(sample[2]) & 0x3F));
            EXPECT_EQ(ours, std::u16string(1, surrogate)) << hex(sample);
            continue;
        }
        EXPECT_EQ(ours, expected) << hex(sample);
    }
    // Makes sure that the samples reached the exception above; otherwise changed samples could
    // leave it untested without a failure.
    EXPECT_GT(surrogates, 0);
}

TEST(GNStringEncoding, UTF16WithByteOrderMarkMatchesIconv)
{
    const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
    for (char16_t mark : { char16_t(0xFEFF), char16_t(0xFFFE) }) {
        SCOPED_TRACE(int(mark));
        std::u16string units = text;
        // 0xFFFE is the mark U+FEFF with its bytes exchanged, so the units after it have to be
        // exchanged too: 0x20AC is stored as 0xAC20.
        if (mark == 0xFFFE) {
            for (char16_t& unit : units)
                unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        }
        std::string bytes = machineOrderBytes(std::u16string(1, mark) + units);
        // The source name UTF-16, without an order, makes iconv read the mark and leave it out of
        // the result; the target name UTF-16LE adds none. Our decoder has to drop the mark in the
        // same way.
        std::optional<std::string> reference = Iconv("UTF-16LE", "UTF-16").convert(bytes);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(decode(bytes, GNStringEncodingUnicode), unitsFromUTF16LE(*reference));
        EXPECT_EQ(decode(bytes, GNStringEncodingUnicode), text);
    }
}

// --- UTF-8 ---------------------------------------------------------------------

struct UTF8Case {
    const char* what;
    // A std::string carries its length, which the row with the NUL needs: from a plain literal it
    // would end after "a".
    std::string bytes;
    std::u16string units;  // empty: the whole conversion gives nothing
};

// One bad sequence voids the whole conversion, including the good text before it: "abc" followed
// by C3 28 gives nothing, not "abc". In the supplementary row F0 9F 98 80 is U+1F600; less 0x10000
// that is 0xF600, whose upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200 give
// 0xDE00.
const UTF8Case kUTF8Decodings[] = {
    { "two-byte e acute", "\xC3\xA9", u"\u00E9" },
    { "ASCII", "abc", u"abc" },
    { "illegal second byte", "\xC3\x28", u"" },
    { "good text before an illegal sequence", "abc\xC3\x28", u"" },
    { "lead byte cut off at the end", "ab\xE2", u"" },
    { "stray continuation byte", "\x80", u"" },
    { "overlong slash", "\xC0\xAF", u"" },
    { "overlong three-byte", "\xE0\x80\xAF", u"" },
    { "beyond U+10FFFF", "\xF4\x90\x80\x80", u"" },
    { "five-byte form", "\xF8\x88\x80\x80\x80", u"" },
    { "supplementary character", "\xF0\x9F\x98\x80", u"\xD83D\xDE00" },
    { "encoded surrogate passes", "\xED\xA0\x80", u"\xD800" },
    { "replacement character", "\xEF\xBF\xBD", u"\uFFFD" },
    { "NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3) },
};

TEST(GNStringEncoding, DecodesUTF8Strictly)
{
    for (const UTF8Case& c : kUTF8Decodings) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes, GNStringEncodingUTF8), c.units);
    }
}

// The rows sit on the edges where the length changes: 0x7F and 0x80, 0x7FF and 0x800. A high
// surrogate joins with a low one directly after it into four bytes; in the wrong order each
// becomes three bytes of its own, six in all.
const UTF8Case kUTF8Encodings[] = {
    { "pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00" },
    { "lone high surrogate", "\xED\xA0\x80", u"\xD800" },
    { "low before high is two lone surrogates", "\xED\xB8\x80\xED\xA0\xBD", u"\xDE00\xD83D" },
    { "last one-byte", "\x7F", u"\x7F" },
    { "first two-byte", "\xC2\x80", u"\x80" },
    { "last two-byte", "\xDF\xBF", u"\x7FF" },
    { "first three-byte", "\xE0\xA0\x80", u"\x800" },
    { "last unit", "\xEF\xBF\xBF", u"\xFFFF" },
};

TEST(GNStringEncoding, EncodesUTF8)
{
    for (const UTF8Case& c : kUTF8Encodings) {
        SCOPED_TRACE(c.what);
        // Compares the hex forms, so that a failure prints readable bytes.
        EXPECT_EQ(hex(encode(c.units, GNStringEncodingUTF8)), hex(c.bytes));
    }
}

struct LegalityCase {
    std::vector<uint8_t> bytes;
    bool legal;
};

// The limits of the second byte depend on the lead: at least 0xA0 after 0xE0, at least 0x90 after
// 0xF0, at most 0x8F after 0xF4. The rows pair the last refused value with the first accepted one,
// such as E0 9F 80 with E0 A0 80. After 0xED there is no narrower limit, which is what lets
// surrogates through.
const LegalityCase kLegality[] = {
    { { 0x41 }, true },
    { { 0x80 }, false },                    // continuation byte as lead
    { { 0xC1, 0xBF }, false },              // overlong lead
    { { 0xC2, 0x80 }, true },
    { { 0xC2, 0xC0 }, false },              // second byte too big
    { { 0xC2, 0x7F }, false },              // second byte too small
    { { 0xE0, 0x9F, 0x80 }, false },        // overlong after 0xE0
    { { 0xE0, 0xA0, 0x80 }, true },
    { { 0xE1, 0x80, 0x7F }, false },        // third byte
    { { 0xED, 0xA0, 0x80 }, true },         // surrogates pass
    { { 0xF0, 0x8F, 0x80, 0x80 }, false },  // overlong after 0xF0
    { { 0xF0, 0x90, 0x80, 0x80 }, true },
    { { 0xF4, 0x8F, 0xBF, 0xBF }, true },   // U+10FFFF
    { { 0xF4, 0x90, 0x80, 0x80 }, false },  // beyond U+10FFFF
    { { 0xF4, 0x41, 0x80, 0x80 }, false },  // second byte no continuation byte
    { { 0xF5, 0x80, 0x80, 0x80 }, false },  // lead above 0xF4
    { { 0xF0, 0x90, 0x80, 0xC0 }, false },  // fourth byte
    { { 0xF8, 0x88, 0x80, 0x80, 0x80 }, false },  // five bytes are never legal
};

TEST(GNStringEncoding, JudgesUTF8Sequences)
{
    for (const LegalityCase& c : kLegality) {
        SCOPED_TRACE(hex(std::string(c.bytes.begin(), c.bytes.end())));
        // The length passed is the number of bytes in the row, that is, of one whole sequence; the
        // function judges a single sequence and not a text.
        EXPECT_EQ(GNStringEncoding::isLegalUTF8Sequence(static_cast<int32_t>(c.bytes.size()), c.bytes.data()),
            c.legal);
    }
}

// --- URL percent encoding -----------------------------------------------------------

struct URLCase {
    std::string text;
    std::string escaped;
};

// Letters and digits stay, a space becomes "+", and the other bytes shown here become "%" with two
// upper-case digits. The input is raw bytes: 0xE9 is escaped as it stands, with no regard to an
// encoding.
const URLCase kEscapes[] = {
    { "a b&c", "a+b%26c" },
    { "AZaz09", "AZaz09" },
    { "\xE9/", "%E9%2F" },
    { "", "" },
};

TEST(GNStringEncoding, EscapesURLBytes)
{
    for (const URLCase& c : kEscapes) {
        SCOPED_TRACE(c.text);
        // The count takes in the terminating zero. With the limit of 3 * count - 3 bytes this
        // leaves three for each byte of text: "a b&c" passes 6, may use 15 and writes 7. The empty
        // text passes 1 and writes nothing but the terminator.
        const int32_t count = static_cast<int32_t>(c.text.size()) + 1;
        std::vector<char> out(static_cast<size_t>(3 * count), '\x7E');
        int32_t written = GNStringEncoding::escapeURLBytes(c.text.c_str(), out.data(), count);
        EXPECT_EQ(written, static_cast<int32_t>(c.escaped.size()));
        EXPECT_STREQ(out.data(), c.escaped.c_str());
    }
}

TEST(GNStringEncoding, EscapingThatDoesNotFitFailsTerminated)
{
    // Two input bytes allow 3 * 2 - 3 = 3 output bytes: one escape fits, two do not.
    std::vector<char> out(8, '\x7E');
    // Failure is reported by -1, not by a shortened count. The buffer then holds the escapes that
    // did fit, ended by a zero, and never half of one.
    EXPECT_EQ(GNStringEncoding::escapeURLBytes("&&", out.data(), 2), -1);
    EXPECT_STREQ(out.data(), "%26");
}

// Read from the escaped form to the text. Malformed escapes are kept as literal characters and do
// not make the conversion fail, and the digits may be in lower case.
const URLCase kUnescapes[] = {
    { "AB", "%41%42" },
    { "J", "%4a" },
    { "%zz", "%zz" },           // not hexadecimal: stands for itself
    { "100%", "100%" },         // cut off at the end: stands for itself
    { "%4", "%4" },
    { "a+b", "a+b" },           // "+" is only ever written, never read back
    { "\xE2\x82\xAC", "%80" },  // the byte is read as Windows Latin 1 (UTF-8 of the euro sign here)
};

TEST(GNStringEncoding, DecodesPercentEscapes)
{
    for (const URLCase& c : kUnescapes) {
        SCOPED_TRACE(c.escaped);
        std::u16string units = decode(c.escaped, GNStringEncodingURL);
        // The units are turned into UTF-8 so that they can be compared with a byte string: "%80"
        // gives U+20AC and then E2 82 AC.
        EXPECT_EQ(encode(units, GNStringEncodingUTF8), c.text);
    }
}

// Latin 1 characters are escaped as their ISO 8859-1 byte, every other
// character as its UTF-8 bytes: no text is lost, however long its escapes.
TEST(GNStringEncoding, EncodesURLLatin1AsBytesAndOtherCharactersAsUTF8)
{
    struct Case {
        std::u16string text;
        std::string escaped;
    };
    // U+00FF and U+0100 mark the border between the two forms: the first is the single byte %FF,
    // the second the UTF-8 pair %C4%80. The literal in the last row is split in two because a hex
    // escape would otherwise take the "b" as another digit.
    const Case cases[] = {
        { u"a b\u00E9", "a+b%E9" },
        { u"\u20AC", "%E2%82%AC" },
        { u"\u00FF\u0100", "%FF%C4%80" },
        { u"\U0001F600!", "%F0%9F%98%80%21" },
        { u"\u4E00\u97F3", "%E4%B8%80%E9%9F%B3" },
        { u"a\xD800" u"b", "a%ED%A0%80b" },  // a lone surrogate as UTF-8 writes it
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.text, GNStringEncodingURL), c.escaped) << c.escaped;

    // Every unit escaped to its widest: nine bytes each.
    std::u16string wide(2000, u'\u4E00');
    std::string escaped;
    for (int i = 0; i < 2000; ++i)
        escaped += "%E4%B8%80";
    // 2,000 units grow to 18,000 bytes. As encode() allocates what getMaximumByteCount() returns,
    // this also requires the maximum for URLs to allow nine bytes a unit and the terminator.
    EXPECT_EQ(encode(wide, GNStringEncodingURL), escaped);
    std::u16string symbols(5000, u'&');
    EXPECT_EQ(encode(symbols, GNStringEncodingURL).size(), 15000u);
}

// --- Round trips ------------------------------------------------------------------

struct RoundTrip {
    int32_t encoding;
    std::u16string text;
};

// Each text keeps to characters that its encoding can express; another one would come back as
// U+001A. In the Unicode row U+FEFF stands at the end, because at the start it would be taken for
// a byte-order mark and dropped.
const RoundTrip kRoundTrips[] = {
    { GNStringEncodingMacOSRoman, u"Caf\u00E9 \u2206 \u20AC \uF8FF \u02C7" },
    { GNStringEncodingWindowsLatin1, u"Caf\u00E9 \u20AC \u0152\u017E \u00FF" },
    { GNStringEncodingISOLatin1, u"Caf\u00E9 \u0085 \u00FF" },
    { GNStringEncodingNextStep, u"Caf\u00E9 \u2019 \u02CB \uFB01\uFB02 \u0141\u0142" },
    { GNStringEncodingASCII, u"Plain text\t\r\n~" },
    { GNStringEncodingUnicode, u"\u4E00\u20AC \U0001F600 \uFEFF" },
    { GNStringEncodingUTF8, u"\u4E00\u20AC \U0001F600 \xD800 lone" },
    { GNStringEncodingURL, u"key=caf\u00E9&100%/?" },  // no space: "+" is never read back
    { 7, u"only letters and spaces" },
};

TEST(GNStringEncoding, TextsRoundTripThroughEachEncoding)
{
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.encoding);
        std::string bytes = encode(c.text, c.encoding);
        EXPECT_EQ(decode(bytes, c.encoding), c.text) << hex(bytes);
    }
}

// --- UTF-16 and byte-order marks ------------------------------------------------------

struct MarkCase {
    const char* what;
    std::string bytes;
    bool found;
    // True when the units after the mark have to have their bytes exchanged to be in machine
    // order.
    bool swap;
};

// The marks are built with machineOrderBytes(), so the expected swap values hold on machines of
// either byte order. The odd-length row does begin with a valid mark and is still turned down,
// since three bytes cannot be whole units.
const MarkCase kMarks[] = {
    { "mark in machine order", machineOrderBytes(u"\uFEFFa"), true, false },
    { "mark in the other order", machineOrderBytes(u"\uFFFEa"), true, true },
    { "no mark", machineOrderBytes(u"ab"), false, false },
    { "odd length", machineOrderBytes(u"\uFEFF") + "x", false, false },
    { "one byte", "\xFF", false, false },
};

TEST(GNStringEncoding, DetectsByteOrderMarks)
{
    for (const MarkCase& c : kMarks) {
        SCOPED_TRACE(c.what);
        int32_t encoding = -1;
        // Starts as the opposite of the expected value, and the encoding as -1, so a function that
        // reports a mark without filling in its results fails.
        bool swap = !c.swap;
        EXPECT_EQ(GNStringEncoding::detectByteOrderMark(c.bytes.data(), static_cast<int32_t>(c.bytes.size()),
                      &encoding, &swap),
            c.found);
        if (c.found) {
            EXPECT_EQ(encoding, GNStringEncodingUnicode);
            EXPECT_EQ(swap, c.swap);
        }
    }
}

// Uses literal bytes where the table above uses machine order, which pins down which of the two
// marks means little-endian.
TEST(GNStringEncoding, LittleEndianMarkBytesReadAsMachineOrderOnThisMachine)
{
    int32_t encoding = -1;
    bool swap = true;
    ASSERT_TRUE(GNStringEncoding::detectByteOrderMark("\xFF\xFE", 2, &encoding, &swap));
    EXPECT_EQ(swap, std::endian::native != std::endian::little);
}

TEST(GNStringEncoding, UnicodeIsMachineOrderUnitsWithAWholeTerminator)
{
    // Four bytes of text, two for the terminator and three to spare, filled with a nonzero value
    // so that the zeros checked below must have been written.
    std::vector<char> bytes(9, '\x7E');
    const std::u16string text = u"a\u20AC";
    // The input length counts units, the result counts bytes, and the terminator is not part of
    // it: two units give 4.
    EXPECT_EQ(GNStringEncoding::convertCharactersToBytes(text.data(), bytes.data(), GNStringEncodingUnicode, 2), 4);
    EXPECT_EQ(std::string(bytes.data(), 4), machineOrderBytes(text));
    // Both bytes have to be zero. With a single one, a reader of units would find 0x7E in the
    // other half and run past the end of the text.
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0);
    // An odd last byte is not a unit.
    EXPECT_EQ(decode(machineOrderBytes(text) + "z", GNStringEncodingUnicode), text);
}

// --- Refusals ----------------------------------------------------------------------

TEST(GNStringEncoding, RefusedArgumentsFailTheirAssertions)
{
    char16_t units[4] = {};
    char bytes[8] = {};
    struct Case {
        // The source text of the failed condition, parameter name included. Renaming a parameter
        // of these functions therefore means changing the row as well.
        const char* text;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "sourceEncoding != GNStringEncodingUndefined",
            [&] { GNStringEncoding::convertBytesToCharacters("ab", units, GNStringEncodingUndefined, 2); } },
        { "destEncoding != GNStringEncodingUndefined",
            [&] { GNStringEncoding::convertCharactersToBytes(u"ab", bytes, GNStringEncodingUndefined, 2); } },
        { "dataSource", [] { GNStringEncoding::detectByteOrderMark(nullptr, 2, nullptr, nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The reason has to quote the condition between ": " and a period, which ensures that the
        // intended assertion failed and not some other one.
        EXPECT_NE(raised.reason.find(std::string(": ") + c.text + "."), std::string::npos) << raised.reason;
    }
}

} // namespace
