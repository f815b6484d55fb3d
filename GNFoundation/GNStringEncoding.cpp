/*
 * Converts text between UTF-16 units and bytes: 8-bit character sets, UTF-8, percent-escaped URL
 * text and plain UTF-16. Each 8-bit set starts as a list of its high characters, from which the
 * compiler builds an entry table and then a codec, with a direct lookup for decoding and a sorted
 * array for encoding. The two convert methods pick a converter by encoding code; it fills the
 * caller's buffer, ends it with a 0 and returns the length without that 0. The buffers must be
 * sized beforehand, for encoding with getMaximumByteCount. The tables are constants, so
 * conversions share no changing state.
 */
#include "GNFoundation/GNStringEncoding.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Stands in for a byte that has no character in the set when decoding.
constexpr char16_t kReplacementCharacter = 0xFFFD;
// Stands in for a character that has no byte in the set when encoding.
constexpr uint8_t kSubstituteByte = 0x1A;

// The characters of the bytes 0x80-0xFF; 0 marks a byte the set leaves out.

// The published Mac OS Roman mapping (with the euro sign at 0xDB and the
// Apple logo in the private use area at 0xF0).
constexpr char16_t kMacOSRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7,
    0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5,
    0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9,
    0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248,
    0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7,
    0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD,
    0x02DB, 0x02C7,
};

// Windows code page 1252: 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined.
constexpr char16_t kWindowsLatin1High[128] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
    // 0xA0-0xFF are the Latin 1 characters of the same value.
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD,
    0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The NeXTSTEP character set. The two bytes it leaves free (0xFE, 0xFF) are
// listed as U+FFFD so that they decode like every other unknown byte.
constexpr char16_t kNextStepHigh[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD,
    0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x2019,
    0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022,
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD,
    0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00C6,
    0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5,
    0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF,
    0xFFFD, 0xFFFD,
};

// Each high byte is its own character here, 0x80 to U+0080 up to 0xFF to U+00FF, so the list is
// computed instead of written out.
constexpr std::array<char16_t, 128> isoLatin1High()
{
    std::array<char16_t, 128> high {};
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<char16_t>(0x80 + i);
    return high;
}
constexpr std::array<char16_t, 128> kISOLatin1High = isoLatin1High();
// All zeros, so a table made from it lists no high bytes at all.
constexpr std::array<char16_t, 128> kNoHigh {};

// Runs at compile time, because the number of listed bytes decides the size of the table's array.
constexpr size_t countListed(const char16_t* high)
{
    size_t count = 0;
    for (size_t i = 0; i < 128; ++i)
        count += high[i] != 0;
    return count;
}

// The control bytes 0x01-0x1F, DEL when the set lists it, the listed high
// bytes, and the terminating entry.
template <size_t Size>
constexpr std::array<GNCharacterTableEntry, Size> makeTable(bool listsDelete, const char16_t* high)
{
    std::array<GNCharacterTableEntry, Size> table {};
    size_t used = 0;
    // Byte 0 is left out because an entry with byte 0 marks the end of the table.
    for (int byte = 0x01; byte <= 0x1F; ++byte)
        table[used++] = { static_cast<uint8_t>(byte), static_cast<char16_t>(byte) };
    if (listsDelete)
        table[used++] = { 0x7F, 0x007F };
    for (size_t i = 0; i < 128; ++i) {
        if (high[i])
            table[used++] = { static_cast<uint8_t>(0x80 + i), high[i] };
    }
    table[used++] = { 0, 0 };
    return table;
}

// 31 control bytes, DEL if listed, the high bytes and the end mark. Windows Latin 1 leaves out 5
// of its 128 high bytes, which gives 31 + 1 + 123 + 1 = 156.
constexpr size_t tableSize(bool listsDelete, const char16_t* high)
{
    return 31 + (listsDelete ? 1 : 0) + countListed(high) + 1;
}

constexpr auto kMacOSRomanTable = makeTable<tableSize(false, kMacOSRomanHigh)>(false, kMacOSRomanHigh);
constexpr auto kWindowsLatin1Table = makeTable<tableSize(true, kWindowsLatin1High)>(true, kWindowsLatin1High);
constexpr auto kISOLatin1Table = makeTable<tableSize(true, kISOLatin1High.data())>(true, kISOLatin1High.data());
constexpr auto kNextStepTable = makeTable<tableSize(false, kNextStepHigh)>(false, kNextStepHigh);
constexpr auto kASCIITable = makeTable<tableSize(false, kNoHigh.data())>(false, kNoHigh.data());

// The sizes are written as entries plus end mark, so a character dropped from or added to a list
// by mistake stops the build.
static_assert(kMacOSRomanTable.size() == 159 + 1);
static_assert(kWindowsLatin1Table.size() == 155 + 1);
static_assert(kISOLatin1Table.size() == 160 + 1);
static_assert(kNextStepTable.size() == 159 + 1);
static_assert(kASCIITable.size() == 31 + 1);

// These characters have the same value in all the 8-bit sets here, so the tables leave them out
// and the codecs handle them directly. DEL (0x7F) is not among them and depends on the table.
bool isPrintableASCII(uint32_t value)
{
    return value >= 0x20 && value <= 0x7E;
}

// Fast lookups built from a table: a byte-indexed decoder and the table's
// entries ordered by character for encoding. The ordering is stable, so when a
// character is listed twice the entry that comes first in the table wins.
template <size_t Size>
struct Codec {
    // Has a slot for each possible byte, so decoding needs no range check.
    std::array<char16_t, 256> decoder {};
    std::array<GNCharacterTableEntry, Size> byCharacter {};
    // The entries in use, without the end mark that Size includes.
    size_t count = 0;
};

// Fills the decoder with the replacement character first, then overlays printable ASCII and the
// table's entries. Whatever is not overlaid keeps U+FFFD; that includes byte 0, which no table can
// list.
template <size_t Size>
constexpr Codec<Size> makeCodec(const std::array<GNCharacterTableEntry, Size>& table)
{
    Codec<Size> codec;
    for (auto& character : codec.decoder)
        character = kReplacementCharacter;
    for (int byte = 0x20; byte <= 0x7E; ++byte)
        codec.decoder[byte] = static_cast<char16_t>(byte);
    for (size_t i = 0; table[i].byte != 0; ++i) {
        codec.decoder[table[i].byte] = table[i].character;
        // Insertion keeps equal characters in table order.
        size_t at = codec.count;
        // Strictly greater, so an equal character stays in front. NeXTSTEP lists U+FFFD for 0xFE
        // and then 0xFF; the search finds the first of them, and U+FFFD encodes as 0xFE.
        while (at > 0 && codec.byCharacter[at - 1].character > table[i].character) {
            codec.byCharacter[at] = codec.byCharacter[at - 1];
            --at;
        }
        codec.byCharacter[at] = table[i];
        ++codec.count;
    }
    return codec;
}

constexpr auto kMacOSRomanCodec = makeCodec(kMacOSRomanTable);
constexpr auto kWindowsLatin1Codec = makeCodec(kWindowsLatin1Table);
constexpr auto kISOLatin1Codec = makeCodec(kISOLatin1Table);
constexpr auto kNextStepCodec = makeCodec(kNextStepTable);
constexpr auto kASCIICodec = makeCodec(kASCIITable);

// What an 8-bit conversion works with; codes without a table get only the
// printable ASCII characters.
struct CodecView {
    const char16_t* decoder;
    const GNCharacterTableEntry* byCharacter;
    size_t count;
};

template <size_t Size>
constexpr CodecView viewOf(const Codec<Size>& codec)
{
    return { codec.decoder.data(), codec.byCharacter.data(), codec.count };
}

// Its only entry is the end mark, so count is 0 and the search in encodeWith finds nothing. Even a
// line feed becomes 0x1A with it, and byte 0x0A decodes to U+FFFD.
constexpr Codec<1> kNoTableCodec = makeCodec(std::array<GNCharacterTableEntry, 1> { { { 0, 0 } } });

CodecView codecFor(int32_t encoding)
{
    switch (encoding) {
    case GNStringEncodingMacOSRoman: return viewOf(kMacOSRomanCodec);
    case GNStringEncodingWindowsLatin1: return viewOf(kWindowsLatin1Codec);
    case GNStringEncodingISOLatin1: return viewOf(kISOLatin1Codec);
    case GNStringEncodingNextStep: return viewOf(kNextStepCodec);
    case GNStringEncodingASCII: return viewOf(kASCIICodec);
    default: return viewOf(kNoTableCodec);
    }
}

// Printable ASCII is answered at once, since the tables do not list it. The rest is a binary
// search that relies on byCharacter being sorted by character. A 0 unit is never listed and so
// becomes 0x1A.
uint8_t encodeWith(const CodecView& codec, char16_t character)
{
    if (isPrintableASCII(character))
        return static_cast<uint8_t>(character);
    const GNCharacterTableEntry* end = codec.byCharacter + codec.count;
    const GNCharacterTableEntry* found = std::lower_bound(codec.byCharacter, end, character,
        [](const GNCharacterTableEntry& entry, char16_t value) { return entry.character < value; });
    // lower_bound gives the first entry that is not smaller, which may be a different character,
    // so equality has to be tested as well.
    if (found != end && found->character == character)
        return found->byte;
    return kSubstituteByte;
}

// One byte gives one unit, so the destination needs count + 1 units with the terminator.
int32_t decodeEightBit(const CodecView& codec, const uint8_t* bytes, char16_t* destination, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        destination[i] = codec.decoder[bytes[i]];
    destination[count] = 0;
    return count;
}

int32_t encodeEightBit(const CodecView& codec, const char16_t* characters, char* destination, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        destination[i] = static_cast<char>(encodeWith(codec, characters[i]));
    destination[count] = 0;
    return count;
}

// Judges by the lead byte alone. A stray continuation byte (0x80-0xBF) gets 0, and leads from 0xF8
// up get 4 or 5; both are left for isLegalUTF8Sequence to refuse.
int32_t trailingByteCount(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// Decodes all of the input or nothing: the first malformed or cut-off sequence empties the
// destination and returns 0, which lets a caller fall back to another encoding. Non-empty legal
// input always gives at least one unit, so 0 for a positive count means that the bytes were
// refused.
int32_t decodeUTF8(const uint8_t* bytes, char16_t* destination, int32_t count)
{
    // The destination holds as many units as there are bytes.
    const int32_t capacity = count;
    int32_t written = 0;
    int32_t i = 0;
    auto fail = [&]() {
        destination[0] = 0;
        return 0;
    };
    while (i < count) {
        int32_t extra = trailingByteCount(bytes[i]);
        // The sequence takes extra + 1 bytes, and the legality check reads them all, so they must
        // lie within the input. An 0xE2 with one byte after it has extra 2 and 2 bytes left, and
        // fails.
        if (extra >= count - i)
            return fail();
        // Must come before the mask lookup: it refuses lengths above 4, which keeps extra within
        // the four masks.
        if (!GNStringEncoding::isLegalUTF8Sequence(extra + 1, bytes + i))
            return fail();
        static constexpr uint8_t kLeadMasks[4] = { 0x7F, 0x1F, 0x0F, 0x07 };
        uint32_t codePoint = bytes[i] & kLeadMasks[extra];
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        for (int32_t k = 1; k <= extra; ++k)
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        i += extra + 1;
        if (codePoint <= 0xFFFF) {
            if (written >= capacity)
                return fail();
            destination[written++] = static_cast<char16_t>(codePoint);
        } else if (codePoint <= 0x10FFFF) {
            if (written + 2 > capacity)
                return fail();
            // Above U+FFFF the value is split into a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            codePoint -= 0x10000;
            destination[written++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            destination[written++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            if (written >= capacity)
                return fail();
            destination[written++] = kReplacementCharacter;
        }
    }
    destination[written] = 0;
    return written;
}

// The destination must hold 4 * count bytes and the terminator. A 0 unit is written as a 0 byte,
// so the returned length, not the first NUL, tells where the text ends.
int32_t encodeUTF8(const char16_t* characters, char* destination, int32_t count)
{
    // Computed in 64 bits, because four times a large count does not fit in 32.
    const int64_t capacity = 4 * static_cast<int64_t>(count);
    int64_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t codePoint = characters[i];
        // Only a high surrogate directly followed by a low one is joined, and the low one is then
        // skipped. A surrogate on its own stays a code point by itself and takes three bytes.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < count && characters[i + 1] >= 0xDC00
            && characters[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
            ++i;
        }
        // The limits are where the payload bits run out: 7 bits in one byte, 11 in two, 16 in
        // three.
        int length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint <= 0xFFFF ? 3 : 4;
        if (written + length > capacity) {
            destination[0] = 0;
            return 0;
        }
        auto* out = reinterpret_cast<uint8_t*>(destination + written);
        switch (length) {
        case 1:
            out[0] = static_cast<uint8_t>(codePoint);
            break;
        case 2:
            out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
            out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
        case 3:
            out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
            out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
        default:
            out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
            out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
            out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            break;
        }
        written += length;
    }
    destination[written] = 0;
    return static_cast<int32_t>(written);
}

// Gives -1 for anything that is not a digit, so that decodeURL can leave a malformed escape as it
// stands.
int hexValue(uint8_t digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// Reads each byte, escaped or not, as Windows Latin 1: "%80" gives the euro sign. An escape
// shrinks three bytes to one unit, so count + 1 units are enough for the result.
int32_t decodeURL(const uint8_t* bytes, char16_t* destination, int32_t count)
{
    const CodecView codec = viewOf(kWindowsLatin1Codec);
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        // A "%" without two hexadecimal digits after it (also one cut off by
        // the end of the text) stands for itself: addresses come from outside
        // and a malformed one must not end the program.
        if (byte == '%' && i + 2 < count) {
            int high = hexValue(bytes[i + 1]);
            int low = hexValue(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                byte = static_cast<uint8_t>(high * 16 + low);
                // Skips the two digits; the loop itself steps over the "%".
                i += 2;
            }
        }
        destination[written++] = codec.decoder[byte];
    }
    destination[written] = 0;
    return written;
}

// Works in two steps: the characters become bytes in a temporary buffer, and escapeURLBytes then
// escapes those. U+00E9 becomes the byte E9 and then "%E9"; U+20AC becomes E2 82 AC and then
// "%E2%82%AC".
int32_t encodeURL(const char16_t* characters, char* destination, int32_t count)
{
    // A Latin 1 character is its ISO 8859-1 byte, as addresses have always
    // carried it; any other character is its UTF-8 bytes, so that no text is
    // lost. A 0 unit becomes 0x1A: the escaping stops at a NUL.
    const CodecView latin1 = viewOf(kISOLatin1Codec);
    std::vector<char> bytes;
    // A unit gives at most three bytes, and the one added is for the NUL.
    bytes.reserve(3 * static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
        const char16_t unit = characters[i];
        if (unit < 0x100) {
            bytes.push_back(static_cast<char>(encodeWith(latin1, unit)));
            continue;
        }
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && characters[i + 1] >= 0xDC00
            && characters[i + 1] <= 0xDFFF;
        // Room for what encodeUTF8 may use for two units, 4 * 2 bytes, and its terminator.
        char utf8[9];
        const int32_t length = encodeUTF8(characters + i, utf8, pair ? 2 : 1);
        bytes.insert(bytes.end(), utf8, utf8 + length);
        i += pair ? 1 : 0;
    }
    // The NUL has to be counted in the size passed on, because escapeURLBytes takes one byte off
    // the count for it when it works out its limit.
    bytes.push_back(0);
    int32_t written = GNStringEncoding::escapeURLBytes(bytes.data(), destination, static_cast<int32_t>(bytes.size()));
    if (written < 0) {
        GNLog("Cannot encode URL string");
        destination[0] = 0;
        return 0;
    }
    return written;
}

// The operands widen to int, so the cast is what cuts off the upper bits: 0x4100 gives 0x0041.
char16_t swapUnit(char16_t unit)
{
    return static_cast<char16_t>((unit >> 8) | (unit << 8));
}

// Without a byte-order mark the units are taken in the machine's own byte order. A mark is dropped
// from the text, and one that reads reversed makes every unit be swapped.
int32_t decodeUTF16(const uint8_t* bytes, char16_t* destination, int32_t count)
{
    int32_t encoding = 0;
    bool swap = false;
    int32_t offset = 0;
    // detectByteOrderMark refuses odd counts, so an odd last byte is hidden from it; otherwise it
    // would also hide the mark.
    if (GNStringEncoding::detectByteOrderMark(bytes, count - (count & 1), &encoding, &swap))
        offset = 2;
    // An odd last byte is not a unit.
    int32_t units = (count - offset) / 2;
    // Copied as bytes, since the source need not be aligned for 16-bit access.
    memcpy(destination, bytes + offset, static_cast<size_t>(units) * 2);
    if (swap) {
        for (int32_t i = 0; i < units; ++i)
            destination[i] = swapUnit(destination[i]);
    }
    destination[units] = 0;
    return units;
}

// Writes the units in the machine's byte order and adds no byte-order mark.
int32_t encodeUTF16(const char16_t* characters, char* destination, int32_t count)
{
    memcpy(destination, characters, static_cast<size_t>(count) * 2);
    int32_t written = count * 2;
    destination[written] = 0;
    // A whole 0 unit fits whenever there was at least one unit (2n + 2 <= 4n + 1).
    if (count > 0)
        destination[written + 1] = 0;
    return written;
}

} // namespace

// The size is not returned, so a reader must stop at the entry whose byte is 0. Printable ASCII is
// not listed, and encodings without a table give null.
const GNCharacterTableEntry* GNStringEncoding::getCharacterTable(int32_t encoding)
{
    switch (encoding) {
    case GNStringEncodingMacOSRoman: return kMacOSRomanTable.data();
    case GNStringEncodingWindowsLatin1: return kWindowsLatin1Table.data();
    case GNStringEncodingISOLatin1: return kISOLatin1Table.data();
    case GNStringEncodingNextStep: return kNextStepTable.data();
    case GNStringEncodingASCII: return kASCIITable.data();
    default: return nullptr;
    }
}

// The destination must hold byteCount + 1 units, which is enough for each of the converters. Null
// or empty input still writes the terminator, so at least one unit is needed. A code with no case
// here goes to codecFor, which falls back to printable ASCII only.
int32_t GNStringEncoding::convertBytesToCharacters(const char* bytes, char16_t* destination, int32_t encoding,
    int32_t byteCount)
{
    GN_ASSERT_TEXT(encoding != GNStringEncodingUndefined, "sourceEncoding != GNStringEncodingUndefined");
    if (byteCount <= 0 || !bytes) {
        destination[0] = 0;
        return 0;
    }
    const auto* source = reinterpret_cast<const uint8_t*>(bytes);
    switch (encoding) {
    case GNStringEncodingUTF8: return decodeUTF8(source, destination, byteCount);
    case GNStringEncodingURL: return decodeURL(source, destination, byteCount);
    case GNStringEncodingUnicode: return decodeUTF16(source, destination, byteCount);
    default: return decodeEightBit(codecFor(encoding), source, destination, byteCount);
    }
}

// The destination must have the size given by getMaximumByteCount for the same encoding and count.
// Characters that an 8-bit set lacks become 0x1A and do not make the call fail.
int32_t GNStringEncoding::convertCharactersToBytes(const char16_t* characters, char* destination, int32_t encoding,
    int32_t count)
{
    GN_ASSERT_TEXT(encoding != GNStringEncodingUndefined, "destEncoding != GNStringEncodingUndefined");
    if (count <= 0 || !characters) {
        destination[0] = 0;
        return 0;
    }
    switch (encoding) {
    case GNStringEncodingUTF8: return encodeUTF8(characters, destination, count);
    case GNStringEncodingURL: return encodeURL(characters, destination, count);
    case GNStringEncodingUnicode: return encodeUTF16(characters, destination, count);
    default: return encodeEightBit(codecFor(encoding), characters, destination, count);
    }
}

// Either output may be null, and both are left alone when there is no mark, so callers set their
// defaults first. Odd counts are refused because such data is not whole 16-bit units.
bool GNStringEncoding::detectByteOrderMark(const void* bytes, int32_t byteCount, int32_t* encoding, bool* swap)
{
    GN_ASSERT_TEXT(bytes, "dataSource");
    if (byteCount < 2 || (byteCount & 1))
        return false;
    char16_t first;
    // The first unit is read in the machine's byte order: 0xFEFF means that the data has the same
    // order, 0xFFFE that it has the other one.
    memcpy(&first, bytes, sizeof first);
    if (first != 0xFEFF && first != 0xFFFE)
        return false;
    if (encoding)
        *encoding = GNStringEncodingUnicode;
    if (swap)
        *swap = first == 0xFFFE;
    return true;
}

// The caller must pass the length that the lead byte calls for and make sure that many bytes are
// readable. The cases fall through from the last byte to the second, so a longer sequence also
// passes the checks of the shorter ones.
bool GNStringEncoding::isLegalUTF8Sequence(int32_t length, const uint8_t* bytes)
{
    if (length < 1 || length > 4)
        return false;
    switch (length) {
    case 4:
        if (bytes[3] < 0x80 || bytes[3] > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if (bytes[2] < 0x80 || bytes[2] > 0xBF)
            return false;
        [[fallthrough]];
    case 2: {
        uint8_t second = bytes[1];
        if (second > 0xBF)
            return false;
        // Some leads narrow the range of the second byte. Below A0 after E0, or below 90 after F0,
        // the character would fit a shorter sequence; above 8F after F4 it would pass U+10FFFF, as
        // F4 90 80 80 would be 0x110000.
        switch (bytes[0]) {
        case 0xE0:
            if (second < 0xA0)
                return false;
            break;
        case 0xF0:
            if (second < 0x90)
                return false;
            break;
        case 0xF4:
            // The lower bound too: without it "F4 41 .." would swallow the "A".
            if (second < 0x80 || second > 0x8F)
                return false;
            break;
        default:
            if (second < 0x80)
                return false;
            break;
        }
        [[fallthrough]];
    }
    default:
        break;
    }
    // Refuses continuation bytes used as a lead, C0 and C1, which could only spell ASCII in two
    // bytes, and leads above F4, which lie beyond U+10FFFF.
    return !(bytes[0] >= 0x80 && bytes[0] < 0xC2) && bytes[0] <= 0xF4;
}

// Keeps ASCII letters and digits, turns a space into "+" and escapes everything else, so "a b/c"
// gives "a+b%2Fc". Reading ends at the first NUL or after count bytes; null gives an empty result.
int32_t GNStringEncoding::escapeURLBytes(const char* bytes, char* destination, int32_t count)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    // Three characters for each byte except the NUL, which count must include. For "a b" the count
    // is 4 and the limit 9; a count without the NUL could make the last escape fail.
    const int64_t limit = 3 * static_cast<int64_t>(count) - 3;
    int64_t written = 0;
    for (int32_t i = 0; bytes && i < count && bytes[i]; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        bool keeps = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        int length = (keeps || byte == ' ') ? 1 : 3;
        // Tested before writing, so an escape is never cut in half. On -1 the destination holds
        // the part that did fit, terminated.
        if (written + length > limit) {
            destination[written] = 0;
            return -1;
        }
        if (byte == ' ') {
            destination[written] = '+';
        } else if (keeps) {
            destination[written] = static_cast<char>(byte);
        } else {
            destination[written] = '%';
            destination[written + 1] = kHexDigits[byte >> 4];
            destination[written + 2] = kHexDigits[byte & 0x0F];
        }
        written += length;
    }
    destination[written] = 0;
    return static_cast<int32_t>(written);
}

// An upper bound that includes the terminator, so a count of 0 still gives 1. For one unit it is 5
// bytes, or 10 for URL text, where the euro sign fills 9 of them. encodeUTF8 checks itself against
// the same four bytes a unit, so the two must change together.
int32_t GNStringEncoding::getMaximumByteCount(int32_t encoding, int32_t count)
{
    // A percent escape of a three-byte UTF-8 character takes nine bytes.
    const int32_t perUnit = encoding == GNStringEncodingURL ? 9 : 4;
    return perUnit * count + 1;
}

// Bytes that the table does not list, 0 among them, give U+FFFD.
char16_t GNStringEncoding::decodeWindowsLatin1(uint8_t byte)
{
    return kWindowsLatin1Codec.decoder[byte];
}

// U+20AC gives 0x80. A character outside the set gives 0x1A, and so does 0, so a terminator cannot
// be written through this method.
uint8_t GNStringEncoding::encodeWindowsLatin1(char16_t character)
{
    return encodeWith(viewOf(kWindowsLatin1Codec), character);
}
