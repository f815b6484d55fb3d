#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes as one record a host sent a client device over a process
// bridge. The header check accepts it or drops it; an accepted record's
// length lies between the header and the bytes that arrived, and the
// header written back from what was read reads the same. Answers whether
// the record was accepted.
bool GNAudioClientRecordFuzzEntry(const uint8_t* data, size_t size);
