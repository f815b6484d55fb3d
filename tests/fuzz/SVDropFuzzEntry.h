#pragma once

#include <cstddef>
#include <cstdint>

// Feeds what a sound file dragged onto a melody view brings: the bytes are a
// "SVTimeRangePBoardType" text, then a forged definition file's
// "timeSignatures" and notes, the view's snap and bar length, the file's
// tempo and a position. Every answer must be finite; a bar start never lies
// beyond the position it holds; an offset stays within its grid; the range
// takes no more notes than there are. Otherwise it raises
// "GNInternalInconsistencyException". Answers whether the text named a
// region of the file.
bool SVDropFuzzEntry(const uint8_t* data, size_t size);
