#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a bare object-graph stream that may hold a melody note
// with its time handle and bezier segment (the classes a note archive is
// allowed to make), and when a note comes back, uses it as the editor does:
// its pitches and scale steps, its grid and length in quanta, its handle
// limits, pitch moves and transpositions, a copy and a new archive. A damaged
// or hostile archive must end in a null result, never in a crash, a hang, an
// exception or a sanitizer report. Answers whether a note came back.
bool SVMelodyNoteArchiveFuzzEntry(const uint8_t* data, size_t size);
