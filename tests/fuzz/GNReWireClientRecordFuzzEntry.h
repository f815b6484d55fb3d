#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes as one record a ReWire host sent a ReWire client device:
// for the process-bridge host, the header check and the entries of a tempo
// map packet (40-byte entries from offset 40); for the second scheme's
// host, the 64-byte record of protocol 2. Whatever is read lies within the
// bytes that arrived. Answers whether the record was accepted by the reader
// its size selects: 64 bytes the second scheme's, any other the first's.
bool GNReWireClientRecordFuzzEntry(const uint8_t* data, size_t size);
