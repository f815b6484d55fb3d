#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes as what a ReWire program hands the mixer: its device
// information (name, channel count, channel names, stereo pairs, event
// capacity), then a 32-bit mask of the channels tracks listen to, the event
// count it claims for its next drive and its events. The mixer opens it,
// drives one buffer, idles, reads its names and closes it. Whatever the
// program claims, nothing is read or written out of bounds and nothing
// raises. Answers whether the program opened.
bool GNReWireAudioProcessorFuzzEntry(const uint8_t* data, size_t size);
