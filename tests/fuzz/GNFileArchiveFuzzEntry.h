#pragma once

#include <cstddef>
#include <cstdint>

// Opens the bytes as a "GNFA" archive in memory and, when they open, walks
// the whole tree: every path, size and date, every file read whole through
// the streaming reader and in fragments past its end. A damaged archive must end
// in an exception raised at opening or reading, never in a crash, a hang or
// a read out of bounds. Answers whether the bytes opened as an archive.
bool GNFileArchiveFuzzEntry(const uint8_t* data, size_t size);
