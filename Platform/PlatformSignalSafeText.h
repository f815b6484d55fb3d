#pragma once

#include <cstddef>
#include <cstdint>

// A line of text built in a fixed buffer, without allocating, locking or
// calling anything a signal handler must not call. Text beyond the buffer is
// cut off.
class PlatformSignalSafeText {
public:
    static constexpr size_t kCapacity = 1024;

    PlatformSignalSafeText& append(const char* text);
    PlatformSignalSafeText& append(const char* text, size_t length);
    PlatformSignalSafeText& appendDecimal(int64_t value);
    // The decimal text of a magnitude, after "-" when negative, written into
    // `out` (room for kMaxDecimalLength bytes, no terminator); answers its
    // length. Anything may call it: it allocates and calls nothing.
    static constexpr size_t kMaxDecimalLength = 21;
    static size_t formatDecimal(uint64_t magnitude, bool negative, char* out);
    // Zero-padded to `digits` places, after "0x" when `prefix` is set.
    PlatformSignalSafeText& appendHex(uint64_t value, int digits = 16, bool prefix = true);
    void clear() { _length = 0; }

    const char* getText() const { return _buffer; }
    size_t getLength() const { return _length; }

    // Writes all of it, going on after interruptions; false on failure.
    bool writeTo(int fd) const { return writeAll(fd, _buffer, _length); }
    // Any bytes, likewise; async-signal-safe, and the one such loop of the layer.
    static bool writeAll(int fd, const char* bytes, size_t length);

private:
    char _buffer[kCapacity];
    size_t _length = 0;
};
