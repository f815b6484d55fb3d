#include "GNAudio/GNBridgeHostRecord.h"

#include <cstring>

namespace {

// The field at `offset`, or 0 when the record ends before it does.
template <typename T>
T fieldAt(const uint8_t* bytes, size_t size, size_t offset)
{
    T value {};
    if (offset + sizeof(T) <= size)
        std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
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
    if (fieldAt<uint32_t>(bytes, size, 0) != kVersion)
        return Status::VersionConflict;
    record->kind = fieldAt<int32_t>(bytes, size, 4);
    record->stereoTrackMask = fieldAt<int32_t>(bytes, size, 8);
    record->recordTrackMask = fieldAt<int32_t>(bytes, size, 12);
    record->sampleRate = fieldAt<double>(bytes, size, 16);
    record->position = fieldAt<double>(bytes, size, 24);
    record->trackMask = fieldAt<int32_t>(bytes, size, 32);
    record->frameCount = fieldAt<int32_t>(bytes, size, 36);
    record->inputChannelCount = fieldAt<int32_t>(bytes, size, 40);
    record->hostPlaying = fieldAt<int32_t>(bytes, size, 44);
    record->cycleOn = fieldAt<int32_t>(bytes, size, 48);
    record->cycleStart = fieldAt<double>(bytes, size, 52);
    record->cycleEnd = fieldAt<double>(bytes, size, 60);
    record->tempo = fieldAt<double>(bytes, size, 68);
    record->signatureDenominator = fieldAt<int32_t>(bytes, size, 84);
    record->signatureNumerator = fieldAt<int32_t>(bytes, size, 88);
    if (record->kind == KindHostInput && record->frameCount >= 1 && record->frameCount <= maximumFrames
        && (record->inputChannelCount == 1 || record->inputChannelCount == 2)) {
        const size_t needed = kInputOffset
            + static_cast<size_t>(record->frameCount) * static_cast<size_t>(record->inputChannelCount) * sizeof(float);
        if (needed <= size)
            record->inputSamples = reinterpret_cast<const float*>(bytes + kInputOffset);
    }
    return Status::Accepted;
}
