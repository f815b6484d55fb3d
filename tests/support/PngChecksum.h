#pragma once

#include <cstddef>
#include <cstdint>

// The checksum a PNG chunk carries (CRC-32) over [begin, end): its type and
// its data. Bit by bit, so that tests that forge or mend chunks do not lean
// on the library the decoder itself uses.
inline uint32_t pngChecksum(const uint8_t* begin, const uint8_t* end)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t* byte = begin; byte != end; ++byte) {
        crc ^= *byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}
