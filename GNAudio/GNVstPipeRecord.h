#pragma once

#include "GNAudio/GNAudioClientRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the VST plug-in ("VST Bridge") sends the VST pipe client device over
// its process bridge, after the common header of the client records: the
// fields of each kind, the channel blocks of a track's input and the
// entries of a tempo map packet. The plug-in is another program: a field
// the record is too short to hold reads as 0, and the blocks and entries
// are taken only where the record holds them whole. Plain functions; any
// thread.
class GNVstPipeRecord {
public:
    enum Kind : int32_t {
        KindHostState = 0,
        KindHostStopped = 1,
        KindAudioBlock = 2,
        KindTrackInput = 3,
        KindTrackSetUp = 4,
        KindTempoMap = 5,
    };
    // A song time of this value means none is given.
    static constexpr double kNoSongTime = GNAudioClientRecord::kNoSongTime;
    static constexpr size_t kInputBlocksOffset = 56;
    static constexpr size_t kBlockHeaderSize = 16;
    static constexpr size_t kTempoEntriesOffset = 24;
    static constexpr size_t kTempoEntrySize = 40;

    static int32_t intAt(const uint8_t* record, size_t size, size_t offset);
    static double doubleAt(const uint8_t* record, size_t size, size_t offset);

    // Kind 3: the samples of its channel blocks (at 56: the block count at
    // 48; each block its length, channel, first frame and frame count, the
    // samples 16 bytes after its start, the next block its length further).
    // The frame count of the last block counts for all. False, with nothing
    // read, when the count is outside 1 ... maximumBlocks, a block does not
    // lie within the record, its length is not a multiple of 4 or below 16,
    // a block holds fewer samples than that frame count, or the frame count
    // is outside 1 ... maximumFrames. `record` is aligned for floats.
    static bool readInputBlocks(const uint8_t* record, size_t size, int32_t maximumBlocks, int32_t maximumFrames,
        const float** samples, int32_t* blockCount, int32_t* frameCount);

    using TempoEntry = GNAudioClientRecord::TempoEntry;
    // Kind 5: the entries (count at 20, from offset 24) and whether the packet
    // is the last one (a negative marker at 16). False, with no entries, when
    // the count is negative or the entries do not fit into the record.
    static bool readTempoEntries(const uint8_t* record, size_t size, std::vector<TempoEntry>* entries, bool* last);
};
