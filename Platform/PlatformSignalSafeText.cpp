/*
 * Builds text in a fixed buffer and writes bytes to a descriptor. Every appending method ends in
 * append with a length, which stops at the capacity, and returns the object so that calls can be
 * chained. The buffer gets no terminator, so getText must be read together with getLength.
 */
#include "Platform/PlatformSignalSafeText.h"

#include <cerrno>
#include <unistd.h>

PlatformSignalSafeText& PlatformSignalSafeText::append(const char* text, size_t length)
{
    for (size_t i = 0; i < length && _length < kCapacity; ++i)
        _buffer[_length++] = text[i];
    return *this;
}

PlatformSignalSafeText& PlatformSignalSafeText::append(const char* text)
{
    size_t length = 0;
    // A null pointer appends nothing.
    while (text && text[length])
        ++length;
    return append(text, length);
}

size_t PlatformSignalSafeText::formatDecimal(uint64_t magnitude, bool negative, char* out)
{
    // The largest 64-bit value has 20 digits. They arrive lowest first, 120 as "0", "2", "1", and
    // are copied out backwards.
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    size_t length = 0;
    if (negative)
        out[length++] = '-';
    while (count)
        out[length++] = digits[--count];
    return length;
}

PlatformSignalSafeText& PlatformSignalSafeText::appendDecimal(int64_t value)
{
    char text[kMaxDecimalLength];
    // Negating as unsigned avoids overflow for the lowest int64_t.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return append(text, formatDecimal(magnitude, value < 0, text));
}

PlatformSignalSafeText& PlatformSignalSafeText::appendHex(uint64_t value, int digits, bool prefix)
{
    static const char hex[] = "0123456789abcdef";
    if (prefix)
        append("0x", 2);
    // Four digits use shifts 12, 8, 4 and 0; higher digits of the value are dropped. More than 16
    // digits would shift too far.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        append(&hex[(value >> shift) & 15], 1);
    return *this;
}

bool PlatformSignalSafeText::writeAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the bytes; the loop continues with the rest.
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
