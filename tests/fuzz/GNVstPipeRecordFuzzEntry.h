#pragma once

#include <cstddef>
#include <cstdint>

// Plays the bytes as one record the VST plug-in sent the VST pipe client
// device: the header check, then the channel blocks of a track input and
// the entries of a tempo map packet. Whatever is read lies within the bytes
// that arrived and is read whole. Answers whether the record was accepted:
// its header, and for a track input its blocks, for a tempo map its entries.
bool GNVstPipeRecordFuzzEntry(const uint8_t* data, size_t size);
