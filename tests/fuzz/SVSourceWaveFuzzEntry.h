#pragma once

#include <cstddef>
#include <cstdint>

// The readers of melody-definition files and of source-wave archives, fed
// with any bytes. Both read against one fixed sound file (1 s of a 220 Hz
// sine at 44100 Hz, mono, written once per process into a temporary folder),
// the file being read; a wave that comes back is queried as the note model
// and the SVD writer query it (frames, samples, zero crossings, the curves
// made on demand, the period starts and the MIDI entry), archived again and
// dropped from the pool. A damaged or hostile input must end in a null
// result, never in a crash, a hang, an exception or a sanitizer report.
// Each answers whether a wave came back.

// The bytes as an SVD file: a "GNOA" chunk file or an older bare graph.
bool SVSvdFileFuzzEntry(const uint8_t* data, size_t size);
// The bytes as the "DATA" chunk alone: a bare object graph whose root is
// the source wave.
bool SVSourceWaveArchiveFuzzEntry(const uint8_t* data, size_t size);
