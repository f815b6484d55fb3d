/*
 * Unpacks the bytes of one plug-in record into a GNBridgeHostRecord, field by field at fixed
 * offsets. Length is checked before the version word, and a rejected record leaves the output at
 * its defaults. The samples are not copied: inputSamples points into the caller's bytes, which
 * must outlive its use.
 */
#include "GNAudio/GNBridgeHostRecord.h"

#include "GNAudio/GNAudioClientRecord.h"

namespace {

int32_t intAt(const uint8_t* bytes, size_t size, size_t offset)
{
    return GNAudioClientRecord::readIntAt(bytes, size, offset);
}

double doubleAt(const uint8_t* bytes, size_t size, size_t offset)
{
    return GNAudioClientRecord::readDoubleAt(bytes, size, offset);
}

} // namespace

GNBridgeHostRecord::Status GNBridgeHostRecord::read(const uint8_t* bytes, size_t size, int32_t maximumFrames,
    GNBridgeHostRecord* record)
{
    *record = GNBridgeHostRecord();
    if (size > kMaximumSize)
        return Status::TooLong;
    if (!bytes || size < 8)
        return Status::TooShort;
    if (static_cast<uint32_t>(intAt(bytes, size, 0)) != kVersion)
        return Status::VersionConflict;
    // Only the first 8 bytes are known to exist here, so the size goes along with every later
    // offset.
    record->kind = intAt(bytes, size, 4);
    record->stereoTrackMask = intAt(bytes, size, 8);
    record->recordTrackMask = intAt(bytes, size, 12);
    record->sampleRate = doubleAt(bytes, size, 16);
    record->position = doubleAt(bytes, size, 24);
    record->trackMask = intAt(bytes, size, 32);
    record->frameCount = intAt(bytes, size, 36);
    record->inputChannelCount = intAt(bytes, size, 40);
    record->hostPlaying = intAt(bytes, size, 44);
    record->cycleOn = intAt(bytes, size, 48);
    // Offset 52 is no multiple of 8, so a naturally aligned struct laid over the bytes would not
    // match.
    record->cycleStart = doubleAt(bytes, size, 52);
    record->cycleEnd = doubleAt(bytes, size, 60);
    record->tempo = doubleAt(bytes, size, 68);
    record->signatureDenominator = intAt(bytes, size, 84);
    record->signatureNumerator = intAt(bytes, size, 88);
    // Bounding the count first keeps a negative one from becoming a huge size_t.
    if (record->kind == KindHostInput && record->frameCount >= 1 && record->frameCount <= maximumFrames
        && (record->inputChannelCount == 1 || record->inputChannelCount == 2)) {
        // 512 stereo frames need 512 * 2 * 4 = 4096 bytes after kInputOffset.
        const size_t needed = kInputOffset
            + static_cast<size_t>(record->frameCount) * static_cast<size_t>(record->inputChannelCount) * sizeof(float);
        if (needed <= size)
            record->inputSamples = reinterpret_cast<const float*>(bytes + kInputOffset);
    }
    // Input that fails these checks is still accepted, just without inputSamples set.
    return Status::Accepted;
}
