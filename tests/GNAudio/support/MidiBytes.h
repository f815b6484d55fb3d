/*
 * Copies MIDI events and data blocks into byte vectors that no longer depend on their source.
 */
#pragma once

#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNData.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// An event as the bytes it travels as.
inline Bytes bytesOf(GNMidiEvent* event)
{
    const uint8_t* bytes = event->getBytes();
    return Bytes(bytes, bytes + event->getByteCount());
}

inline Bytes bytesOf(GNData* data)
{
    // Null and empty data both give an empty vector.
    if (!data || data->getLength() == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return Bytes(bytes, bytes + data->getLength());
}
