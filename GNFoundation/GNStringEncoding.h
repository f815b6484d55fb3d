#pragma once

#include <cstddef>
#include <cstdint>

// Encoding codes. They are stored in archives and passed by callers as plain
// integers; a code that is not listed here is still accepted and converts like
// an 8-bit character set without a table (ASCII letters only).
enum GNStringEncodingCode : int32_t {
    GNStringEncodingMacOSRoman = 0,
    GNStringEncodingWindowsLatin1 = 1,  // the 8-bit form of every GNString
    GNStringEncodingISOLatin1 = 2,
    GNStringEncodingNextStep = 3,
    GNStringEncodingASCII = 4,
    GNStringEncodingUnicode = 5,        // UTF-16 in the machine's byte order
    GNStringEncodingUTF8 = 1000,
    GNStringEncodingURL = 1001,         // percent escapes of ISO 8859-1 bytes (UTF-8 beyond Latin 1)
    GNStringEncodingUndefined = 9999,   // refused by the converters
};

// One entry of an 8-bit character table. A table ends with an entry whose byte
// is 0; the printable ASCII bytes 0x20-0x7E are never listed because they
// always stand for themselves.
struct GNCharacterTableEntry {
    uint8_t byte;
    char16_t character;
};

// Converts between the UTF-16 units of strings and byte strings. Pure
// functions over caller-owned buffers: any thread may call them.
class GNStringEncoding {
public:
    GNStringEncoding() = delete;

    // The table of the five 8-bit character sets (codes 0-4); null otherwise.
    static const GNCharacterTableEntry* getCharacterTable(int32_t encoding);

    // Decodes `byteCount` bytes into `destination`, which holds at least
    // byteCount + 1 units, and writes a 0 unit after the result. Answers the
    // number of units written. Malformed UTF-8 gives no units at all; bytes
    // without a character give U+FFFD.
    static int32_t convertBytesToCharacters(const char* bytes, char16_t* destination, int32_t encoding,
        int32_t byteCount);

    // Encodes `count` units into `destination`, which holds at least
    // getMaximumByteCount(encoding, count) bytes, and writes a NUL after the
    // result (a whole 0 unit for UTF-16 when there is room). Answers the
    // number of bytes written. Characters the 8-bit target lacks become the
    // byte 0x1A. Percent escapes carry Latin 1 characters as their ISO 8859-1
    // byte and every other character as its UTF-8 bytes.
    static int32_t getMaximumByteCount(int32_t encoding, int32_t count);
    static int32_t convertCharactersToBytes(const char16_t* characters, char* destination, int32_t encoding,
        int32_t count);

    // Whether the data starts with a UTF-16 byte-order mark; `swap` tells
    // whether the units are in the other byte order.
    static bool detectByteOrderMark(const void* bytes, int32_t byteCount, int32_t* encoding, bool* swap);

    // Whether `length` (1-4) bytes form one well-formed UTF-8 sequence.
    // Encoded surrogates pass: strings may hold lone surrogates and must
    // survive a round trip through UTF-8.
    static bool isLegalUTF8Sequence(int32_t length, const uint8_t* bytes);

    // Escapes the bytes before the NUL, reading at most `count` bytes (the
    // size of the input with its NUL), for a web address: space becomes "+",
    // letters and digits stay, everything else becomes "%XX".
    // `destination` holds at least 3 * count - 2 bytes, and at least one.
    // Answers the length written, or -1 (with the destination terminated)
    // when the result would pass 3 * count - 3 bytes.
    static int32_t escapeURLBytes(const char* bytes, char* destination, int32_t count);

    // The Windows Latin 1 meaning of one byte (U+FFFD for the five bytes the
    // code page leaves undefined), and the byte for one unit (0x1A when the
    // code page lacks it). GNString converts between its forms with these.
    static char16_t decodeWindowsLatin1(uint8_t byte);
    static uint8_t encodeWindowsLatin1(char16_t character);
};
