#pragma once

#include "GNFoundation/GNFormatEngine.h"

#include <cstddef>
#include <cstring>

// Collects formatted 8-bit text into a buffer the caller owns, cutting what
// does not fit: formatting into it allocates nothing. Objects ("%@") leave
// nothing, for callers that format without objects.
class GNFixedBufferSink final : public GNFormatSink<char> {
public:
    GNFixedBufferSink(char* buffer, size_t capacity)
        : _buffer(buffer)
        , _capacity(capacity)
    {
    }
    void appendFormatText(const char* text, size_t length) override { put(text, length); }
    void appendConvertedBytes(const char* bytes, size_t length) override { put(bytes, length); }
    void appendObject(GNObject*) override { }

    size_t getLength() const { return _length; }
    // Ends the text with a zero byte; the buffer keeps room for it.
    void terminate() { _buffer[_length < _capacity ? _length : _capacity - 1] = 0; }

private:
    void put(const char* text, size_t length)
    {
        // One byte stays free for terminate().
        size_t room = _capacity - 1 - _length;
        if (length > room)
            length = room;
        memcpy(_buffer + _length, text, length);
        _length += length;
    }

    char* _buffer;
    size_t _capacity;
    size_t _length = 0;
};
