#pragma once

#include <cstddef>
#include <cstdint>

// Opens the bytes as an AIFF file in memory and, when they open, reads every
// frame of every channel in fragments, a range that sticks out on both ends, and
// copies the chunk dictionary. A damaged or hostile file must end in one of
// the sound-file exceptions at opening or reading, never in a crash, a hang,
// a division by zero or a read out of bounds. Answers whether the bytes
// opened as an AIFF file.
bool GNSoundFileAIFFFuzzEntry(const uint8_t* data, size_t size);
