#pragma once

#include <cstddef>
#include <cstdint>

// The program and key-mapping document readers, fed with any bytes. A
// program that comes back is used as the instrument uses it: its parameter
// masks for every key, the tempo its mappings take, each mapping's pitch,
// formant and playback preparation, an archive of it again, then its
// mappings cleared and freed. A key mapping (or an arrangement, which a
// key-mapping document may hold instead) is archived again and let go. A
// damaged or hostile input must end in a null result, never in a crash, a
// hang, an exception or a sanitizer report. Each answers whether a document
// came back.
bool OVProgramDocumentFuzzEntry(const uint8_t* data, size_t size);
bool OVKeyMappingDocumentFuzzEntry(const uint8_t* data, size_t size);
