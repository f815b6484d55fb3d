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
    while (text && text[length])
        ++length;
    return append(text, length);
}

PlatformSignalSafeText& PlatformSignalSafeText::appendDecimal(int64_t value)
{
    char digits[24];
    size_t count = 0;
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        append("-", 1);
    while (count)
        append(&digits[--count], 1);
    return *this;
}

PlatformSignalSafeText& PlatformSignalSafeText::appendHex(uint64_t value, int digits, bool prefix)
{
    static const char hex[] = "0123456789abcdef";
    if (prefix)
        append("0x", 2);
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
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
