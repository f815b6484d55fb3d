#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a Scala scale file. A damaged or hostile file must end
// in the reader's alert and no scale, never in a crash, a hang, an exception
// or a huge allocation. Answers whether a scale was made.
bool RKToneScaleScalaFuzzEntry(const uint8_t* data, size_t size);

// Reads the bytes as the engine's own tone-scale file and uses the scale it
// holds. Damaged files give no scale; no class but the scale's own is made.
// Answers whether a scale was read.
bool RKToneScaleFileFuzzEntry(const uint8_t* data, size_t size);
