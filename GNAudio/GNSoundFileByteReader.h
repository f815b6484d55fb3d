#pragma once

#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

#include <cstdint>
#include <cstring>

// Reads the fields of one chunk held in memory, little- or big-endian. Every
// read is checked against the chunk's length: a field that runs past the end
// raises "GNSoundFileCannotReadFileException" with the chunk's name, so that
// a damaged chunk never reads the bytes of its neighbour or of nothing.
class GNSoundFileByteReader {
public:
    GNSoundFileByteReader(const void* bytes, int64_t length, bool bigEndian, const char* chunkName)
        : _bytes(static_cast<const uint8_t*>(bytes))
        , _length(length > 0 && bytes ? length : 0)
        , _bigEndian(bigEndian)
        , _chunkName(chunkName)
    {
    }

    int64_t getPosition() const { return _position; }
    int64_t getLength() const { return _length; }
    int64_t getRemaining() const { return _length - _position; }
    bool canRead(int64_t count) const { return count >= 0 && count <= _length - _position; }

    void skip(int64_t count)
    {
        require(count);
        _position += count;
    }

    void readBytes(void* destination, int64_t count)
    {
        require(count);
        if (count > 0)
            std::memcpy(destination, _bytes + _position, static_cast<size_t>(count));
        _position += count;
    }

    // The next byte, left to be read.
    uint8_t peekUInt8() const
    {
        require(1);
        return _bytes[_position];
    }

    // A copy of the next `count` bytes, autoreleased.
    GNData* readData(int64_t count)
    {
        require(count);
        GNData* data = GNData::createWithBytes(_bytes + _position, count);
        _position += count;
        return data;
    }

    uint8_t readUInt8()
    {
        require(1);
        return _bytes[_position++];
    }
    int8_t readInt8() { return static_cast<int8_t>(readUInt8()); }
    uint16_t readUInt16() { return static_cast<uint16_t>(readUnsigned(2)); }
    int16_t readInt16() { return static_cast<int16_t>(readUInt16()); }
    uint32_t readUInt32() { return static_cast<uint32_t>(readUnsigned(4)); }
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    uint64_t readUInt64() { return readUnsigned(8); }
    int64_t readInt64() { return static_cast<int64_t>(readUInt64()); }
    float readFloat32()
    {
        uint32_t bits = readUInt32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A text of a fixed-size field, ending at its first zero byte; 8-bit text
    // of encoding code 4, autoreleased.
    GNString* readText(int64_t fieldLength)
    {
        require(fieldLength);
        const auto* start = reinterpret_cast<const char*>(_bytes + _position);
        const void* zero = fieldLength > 0 ? std::memchr(start, 0, static_cast<size_t>(fieldLength)) : nullptr;
        const int64_t length = zero ? static_cast<const char*>(zero) - start : fieldLength;
        _position += fieldLength;
        return GNString::createWithBytesAndEncoding(start, static_cast<int32_t>(length), GNStringEncodingASCII);
    }

private:
    void require(int64_t count) const
    {
        if (!canRead(count))
            GNException::raiseWithFormat(GNSoundFileCannotReadFileException,
                "The \"%s\" chunk ends inside a field (%d bytes).", _chunkName, static_cast<int32_t>(_length));
    }

    uint64_t readUnsigned(int32_t size)
    {
        require(size);
        uint64_t value = 0;
        for (int32_t i = 0; i < size; ++i) {
            const uint64_t byte = _bytes[_position + (_bigEndian ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        _position += size;
        return value;
    }

    const uint8_t* _bytes;
    int64_t _length;
    int64_t _position = 0;
    bool _bigEndian;
    const char* _chunkName;
};
