#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as an arrangement file, with the document reader (alerts
// go to the log, the first button taken) and with the preview reader, and
// walks what came back: its tracks, melodies, mixer channels and play
// times. Damage must end in no arrangement, never in a crash, a hang, an
// exception or a read out of bounds. Answers whether the document reader
// gave an arrangement.
bool SVArrangementFileFuzzEntry(const uint8_t* data, size_t size);
