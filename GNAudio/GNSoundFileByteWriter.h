#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Builds the body of one chunk in memory, little- or big-endian, before it is
// written with its header in one write.
class GNSoundFileByteWriter {
public:
    explicit GNSoundFileByteWriter(bool bigEndian)
        : _bigEndian(bigEndian)
    {
    }

    const std::vector<uint8_t>& getBytes() const { return _bytes; }
    int64_t getLength() const { return static_cast<int64_t>(_bytes.size()); }

    void writeBytes(const void* bytes, int64_t count)
    {
        const auto* start = static_cast<const uint8_t*>(bytes);
        _bytes.insert(_bytes.end(), start, start + count);
    }
    void writeZeros(int64_t count) { _bytes.insert(_bytes.end(), static_cast<size_t>(count), 0); }
    void writeUInt8(uint8_t value) { _bytes.push_back(value); }
    void writeUInt16(uint16_t value) { writeUnsigned(value, 2); }
    void writeUInt32(uint32_t value) { writeUnsigned(value, 4); }
    void writeUInt64(uint64_t value) { writeUnsigned(value, 8); }

    // The data's first bytes in a field of that size, zero-filled; all zero
    // without data.
    void writeDataField(GNData* data, int64_t fieldLength)
    {
        int64_t count = 0;
        if (data && data->getLength() > 0) {
            count = std::min(fieldLength, data->getLength());
            data->lock();
            writeBytes(data->bytes(), count);
            data->unlock();
        }
        writeZeros(fieldLength - count);
    }

    // A text in encoding code 4 cut to the field, zero-filled.
    void writeTextField(GNString* text, int64_t fieldLength)
    {
        std::vector<uint8_t> bytes = textBytes(text);
        const int64_t count = std::min(fieldLength, static_cast<int64_t>(bytes.size()));
        writeBytes(bytes.data(), count);
        writeZeros(fieldLength - count);
    }

    // The 8-bit bytes of a text in encoding code 4, without a terminator.
    static std::vector<uint8_t> textBytes(GNString* text)
    {
        std::vector<uint8_t> bytes;
        if (!text || text->getLength() == 0)
            return bytes;
        GNData* data = text->getDataInEncodingWithoutTerminator(GNStringEncodingASCII);
        if (data && data->getLength() > 0) {
            data->lock();
            const auto* start = static_cast<const uint8_t*>(data->bytes());
            bytes.assign(start, start + data->getLength());
            data->unlock();
        }
        return bytes;
    }

private:
    void writeUnsigned(uint64_t value, int32_t size)
    {
        for (int32_t i = 0; i < size; ++i) {
            const int32_t shift = 8 * (_bigEndian ? size - 1 - i : i);
            _bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

    std::vector<uint8_t> _bytes;
    bool _bigEndian;
};
