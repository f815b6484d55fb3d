#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as the output of the plug-in test program: a log, the
// marker and a key-value archive of descriptions. Hostile output must give
// no descriptions, or only descriptions, and never crash. Answers whether
// descriptions came out.
bool GNAudioPlugInTestOutputFuzzEntry(const uint8_t* data, size_t size);
