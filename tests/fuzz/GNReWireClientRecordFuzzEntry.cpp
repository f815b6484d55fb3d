/*
 * Hands the same bytes to both record readers whatever their size, and asserts that what each one
 * accepts keeps its bounds. The size decides only which reader's verdict is returned.
 */
#include "tests/fuzz/GNReWireClientRecordFuzzEntry.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNReWire2Record.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNFoundation/GNException.h"

#include <algorithm>
#include <vector>

bool GNReWireClientRecordFuzzEntry(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes that arrived, so that a read past them
    // shows under the address sanitizer.
    std::vector<uint8_t> received(data, data + size);
    GNReWire2Record::HostRecord record;
    const auto status = GNReWire2Record::readHostRecord(received.data(), size, &record);
    if (status == GNReWire2Record::Status::Accepted)
        GN_ASSERT_TEXT(size == GNReWire2Record::kHostRecordSize && record.protocol == GNReWire2Record::kProtocol,
            "only 64 bytes of protocol 2 are read");
    bool entriesRead = false;
    GNAudioClientRecord::Header header;
    if (GNAudioClientRecord::readHeader(received.data(), size, &header)) {
        std::vector<GNAudioClientRecord::TempoEntry> entries;
        bool last = false;
        entriesRead = GNAudioClientRecord::readTempoEntries(received.data(), header.length,
            GNReWireAudioDevice::kTempoLayout, &entries, &last);
        // With 40-byte entries from offset 40, three entries end at 40 + 3 * 40 = 160, so the
        // header's length must be at least 160.
        if (entriesRead)
            GN_ASSERT_TEXT(GNReWireAudioDevice::kTempoLayout.entriesOffset
                        + entries.size() * GNReWireAudioDevice::kTempoLayout.entrySize
                    <= header.length,
                "the entries lie within the record");
    }
    // At this size the second scheme's verdict is the answer, even if the first reader found
    // entries too.
    if (size == GNReWire2Record::kHostRecordSize)
        return status == GNReWire2Record::Status::Accepted;
    return entriesRead;
}
