#include "tests/fuzz/GNAudioClientRecordFuzzEntry.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNFoundation/GNException.h"

#include <cstring>
#include <vector>

bool GNAudioClientRecordFuzzEntry(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes that arrived, so that a read past them
    // shows under the address sanitizer.
    std::vector<uint8_t> received(data, data + size);
    GNAudioClientRecord::Header header;
    if (!GNAudioClientRecord::readHeader(received.data(), received.size(), &header))
        return false;
    GN_ASSERT_TEXT(header.length >= GNAudioClientRecord::kHeaderSize && header.length <= size,
        "an accepted record lies within the bytes that arrived");
    uint8_t written[GNAudioClientRecord::kHeaderSize];
    GNAudioClientRecord::writeHeader(written, header.kind, header.length);
    GN_ASSERT_TEXT(std::memcmp(written, received.data(), sizeof written) == 0,
        "an accepted header reads back as it arrived");
    return true;
}
