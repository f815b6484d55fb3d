#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes as one record the bridge plug-in sent the bridge client
// device. The reader accepts, ignores or reports it; the input samples of an
// accepted host-input record lie within the bytes that arrived and are read
// whole. Answers whether the record was accepted.
bool GNBridgeHostRecordFuzzEntry(const uint8_t* data, size_t size);
