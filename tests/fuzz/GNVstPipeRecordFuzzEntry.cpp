/*
 * Feeds one input through the header check and then through both payload readers, whatever kind
 * the header names. What each reader accepts is checked against the record's length, and the
 * samples are read in full, so a wrong bound shows as a failed assertion or a sanitizer report.
 * The kind only picks which reader's answer is returned.
 */
#include "tests/fuzz/GNVstPipeRecordFuzzEntry.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNVstPipeRecord.h"
#include "GNFoundation/GNException.h"

#include <algorithm>
#include <vector>

bool GNVstPipeRecordFuzzEntry(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes that arrived, aligned as the device's
    // record buffer is, so that a read past them shows under the address
    // sanitizer.
    std::vector<float> storage(size / sizeof(float) + 1);
    auto* received = reinterpret_cast<uint8_t*>(storage.data());
    std::copy(data, data + size, received);
    GNAudioClientRecord::Header header;
    if (!GNAudioClientRecord::readHeader(received, size, &header))
        return false;
    // From here on the readers and checks go by the length the header states, not by the size that
    // arrived.
    const size_t length = header.length;
    constexpr int32_t kBlocks = 32;
    constexpr int32_t kFrames = 2048;
    const float* samples[kBlocks] = {};
    int32_t blockCount = 0;
    int32_t frames = 0;
    const bool blocksRead
        = GNVstPipeRecord::readInputBlocks(received, length, kBlocks, kFrames, samples, &blockCount, &frames);
    if (blocksRead) {
        GN_ASSERT_TEXT(blockCount >= 1 && blockCount <= kBlocks && frames >= 1 && frames <= kFrames,
            "the blocks and frames are within the device's");
        // Volatile keeps the compiler from dropping the reads, since nothing uses the sum.
        volatile float sum = 0.0f;
        for (int32_t b = 0; b < blockCount; ++b) {
            // The pointer is one past the block's last sample, so a block may end exactly where
            // the record does.
            GN_ASSERT_TEXT(reinterpret_cast<const uint8_t*>(samples[b] + frames) <= received + length,
                "a block's samples lie within the record");
            for (int32_t i = 0; i < frames; ++i)
                sum = sum + samples[b][i];
        }
    }
    std::vector<GNVstPipeRecord::TempoEntry> entries;
    bool last = false;
    const bool entriesRead = GNVstPipeRecord::readTempoEntries(received, length, &entries, &last);
    if (entriesRead)
        GN_ASSERT_TEXT(GNVstPipeRecord::kTempoEntriesOffset + entries.size() * GNVstPipeRecord::kTempoEntrySize <= length,
            "the entries lie within the record");
    // Every kind is read both ways; what the kind holds decides the answer.
    switch (header.kind) {
    case GNVstPipeRecord::KindTrackInput: return blocksRead;
    case GNVstPipeRecord::KindTempoMap: return entriesRead;
    // Records of other kinds are accepted on their header alone.
    default: return true;
    }
}
