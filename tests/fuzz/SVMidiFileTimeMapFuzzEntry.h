#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a standard MIDI file into a tempo map, as "Take Tempo
// from Midi File..." does: the time-map reader, its check of the map, and a
// time track built from a map that passes it. A damaged file must end in
// "GNMidiFileReaderException" or a refused map, never in a crash, a hang, a
// read out of bounds or a bar that starts at no finite time. Answers whether
// the bytes parsed.
bool SVMidiFileTimeMapFuzzEntry(const uint8_t* data, size_t size);
