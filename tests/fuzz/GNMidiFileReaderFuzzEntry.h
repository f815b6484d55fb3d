#pragma once

#include <cstddef>
#include <cstdint>

// Parses the bytes as a standard MIDI file with a reader that is its own
// delegate. A damaged or hostile file must end in "GNMidiFileReaderException",
// never in a crash, a hang or a read out of bounds. Answers whether the bytes
// parsed.
bool GNMidiFileReaderFuzzEntry(const uint8_t* data, size_t size);
