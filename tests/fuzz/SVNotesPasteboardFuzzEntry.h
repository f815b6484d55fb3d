#pragma once

#include <cstddef>
#include <cstdint>

class SVSourceWave;

// The sound file the seeds' notes name, made (silence, 10 s at 8 kHz) and
// entered into the source-wave pool as a detected wave on first use.
inline constexpr const char* kNotesFuzzSoundFile = "/tmp/SVNotesPasteboardFuzz/Take.wav";

// Reads the bytes as a notes record ("SVNotesPboardType") offered on the
// pasteboard and, when one comes back, uses it as the editor does: its
// pitch pattern, and pastes into an empty melody and after those notes
// again, snapped to the bar. A damaged or hostile record must read as no
// record, never end in a crash, a hang, an exception or a sanitizer
// report. Answers whether a record came back.
bool SVNotesPasteboardFuzzEntry(const uint8_t* data, size_t size);

// Enters the sound file's wave into the pool (once) and answers it (null
// when the file cannot be made).
SVSourceWave* prepareNotesFuzzSoundFile();
