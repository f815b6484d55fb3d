#pragma once

#include "Platform/PlatformMidiStreamParser.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The text file that records what a program sends to its MIDI ports
// (GN_MIDI_RENDER), so that a test outside the program measures its MIDI as
// it measures its sound. One line per message, written and flushed as the
// message leaves:
//
//     <due> <port> <bytes>
//
// `due` is the time the message was due, in seconds of CLOCK_MONOTONIC with
// six decimals (a message due as soon as it can go has the time it left);
// `port` is the index of the port it was sent to; `bytes` are the message's
// bytes in upper-case hex, separated by spaces, running status resolved
// (each line starts with its status byte). Bytes sent in one call are cut
// into their messages; system exclusive is one line from F0 to F7, or a
// part of it when the rest comes in a later call.
//
// Threads: write may be called from any thread but the audio thread; it
// takes a lock and writes to the file.
class PlatformMidiRender {
public:
    // Makes (or empties) the file for `portCount` ports. When it cannot be
    // made, logs "PlatformMidiRender: cannot write the MIDI render <path>:
    // <reason>" on standard error and records nothing.
    PlatformMidiRender(const std::string& path, int32_t portCount);
    ~PlatformMidiRender();
    PlatformMidiRender(const PlatformMidiRender&) = delete;
    PlatformMidiRender& operator=(const PlatformMidiRender&) = delete;

    bool isWriting() const { return _file != nullptr; }
    // Never on the audio thread.
    void write(int32_t port, double dueSeconds, const uint8_t* bytes, int32_t length);

private:
    void writeLineLocked(int32_t port, double dueSeconds, const uint8_t* bytes, int32_t length);

    std::mutex _mutex;
    std::FILE* _file = nullptr;
    std::vector<PlatformMidiStreamParser> _parsers;  // one a port
    std::string _line;
};
