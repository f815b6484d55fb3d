#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a QBF bitmap (our own image format). A damaged or
// hostile file must end in "GNResourceException", never in a crash, an end
// of the program or a read out of bounds. Answers whether the bytes made an
// image.
bool GNImageQBFFuzzEntry(const uint8_t* data, size_t size);
