// MIDI played into a program's loop-back port from outside it: the program
// started with GN_MIDI=loopback and GN_MIDI_LOOPBACK_INPUT naming `feed`
// reads what is appended to that file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Bytes the program's loop-back MIDI port takes in, appended to its file.
inline void playIntoLoopback(const std::string& feed, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(feed, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
