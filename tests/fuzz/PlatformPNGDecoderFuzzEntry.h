#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the bytes as a PNG file twice: in one pass where the layout allows
// it, and by libpng alone. Both must agree, on refusing the file or on every
// stored pixel word; a disagreement ends the program (a finding). Neither may
// crash or read out of bounds. Answers whether the bytes made an image.
bool PlatformPNGDecoderFuzzEntry(const uint8_t* data, size_t size);
