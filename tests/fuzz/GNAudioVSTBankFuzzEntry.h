#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes into the test gain and chunk plug-ins as a bank, a preset
// and a parameter state. Damaged or hostile images must load nothing and
// never crash, hang or read out of bounds. Answers whether any plug-in took
// the bytes as a bank or a preset.
bool GNAudioVSTBankFuzzEntry(const uint8_t* data, size_t size);
