#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a binary archive: a "GNOA" chunk file (every chunk
// reader over the usual tags) when they start with the magic, else a bare
// object-graph stream, with the value classes and the description classes
// allowed. Damage must end in a null result, never in a crash, a hang, an
// exception or a read out of bounds. Answers whether a root object came back.
bool GNArchiveFuzzEntry(const uint8_t* data, size_t size);

// Reads the bytes as typed-stream values in memory and through a memory file,
// trying every kind of value in turn until none reads. Answers how many
// values the memory stream read.
int GNTypedStreamFuzzEntry(const uint8_t* data, size_t size);
