#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as an imported detection parameter set (a key-value
// archive, XML, text or binary) and uses every value the detection reads.
// A damaged or hostile file must read as no set, never crash, hang or make
// an object of another class. Answers whether a set was read.
bool SVDetectParameterSetFuzzEntry(const uint8_t* data, size_t size);
