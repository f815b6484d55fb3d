/*
 * Takes numbers, sample blocks and tempo entries out of a record of bytes, leaving single numbers
 * and tempo entries to GNAudioClientRecord. readInputBlocks walks the blocks twice: first to check
 * all of them, then to hand out pointers into the record, so a rejected record leaves no pointers
 * behind.
 */
#include "GNAudio/GNVstPipeRecord.h"

#include "GNAudio/GNAudioClientRecord.h"

#include <algorithm>
#include <cstring>

int32_t GNVstPipeRecord::intAt(const uint8_t* record, size_t size, size_t offset)
{
    return GNAudioClientRecord::readIntAt(record, size, offset);
}

double GNVstPipeRecord::doubleAt(const uint8_t* record, size_t size, size_t offset)
{
    return GNAudioClientRecord::readDoubleAt(record, size, offset);
}

bool GNVstPipeRecord::readInputBlocks(const uint8_t* record, size_t size, int32_t maximumBlocks,
    int32_t maximumFrames, const float** samples, int32_t* blockCount, int32_t* frameCount)
{
    *blockCount = 0;
    *frameCount = 0;
    const int32_t count = intAt(record, size, 48);
    if (count < 1 || count > maximumBlocks)
        return false;
    // Where each block starts and how many samples it holds.
    size_t at = kInputBlocksOffset;
    int32_t lastFrames = 0;
    int32_t fewestHeld = 0;
    for (int32_t b = 0; b < count; ++b) {
        // Comparing at with size first keeps the unsigned subtraction from wrapping round.
        if (at > size || size - at < kBlockHeaderSize)
            return false;
        const int32_t length = intAt(record, size, at);
        if (length < static_cast<int32_t>(kBlockHeaderSize) || length % 4 != 0
            || static_cast<size_t>(length) > size - at)
            return false;
        // A block of 2064 bytes holds (2064 - 16) / 4 = 512 samples. The smallest number is kept
        // because one frame count serves all blocks.
        const int32_t held = (length - static_cast<int32_t>(kBlockHeaderSize)) / 4;
        fewestHeld = b == 0 ? held : std::min(fewestHeld, held);
        lastFrames = intAt(record, size, at + 12);
        at += static_cast<size_t>(length);
    }
    if (lastFrames < 1 || lastFrames > maximumFrames || lastFrames > fewestHeld)
        return false;
    at = kInputBlocksOffset;
    for (int32_t b = 0; b < count; ++b) {
        // Nothing is copied: the pointers are valid only while the record's bytes are.
        samples[b] = reinterpret_cast<const float*>(record + at + kBlockHeaderSize);
        at += static_cast<size_t>(intAt(record, size, at));
    }
    *blockCount = count;
    *frameCount = lastFrames;
    return true;
}

bool GNVstPipeRecord::readTempoEntries(const uint8_t* record, size_t size, std::vector<TempoEntry>* entries,
    bool* last)
{
    return GNAudioClientRecord::readTempoEntries(record, size, { kTempoEntriesOffset, kTempoEntrySize, true },
        entries, last);
}
