#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as typed text through every reader of the time, signature,
// note-name and cent formatters (each with its stepping), and as the
// "SVTimeRangePBoardType" text of a 10-second sound file. Every value read
// must be finite and within what its formatter holds values to, and a region
// inside the file; otherwise it raises "GNInternalInconsistencyException".
// Answers whether the text named a region of the file.
bool SVTimeTextFuzzEntry(const uint8_t* data, size_t size);

// The duration of the sound file the region is read against, in seconds.
constexpr double kTimeTextFuzzFileDuration = 10.0;
