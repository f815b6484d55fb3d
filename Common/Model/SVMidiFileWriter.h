#pragma once

#include <cstdint>
#include <memory>

class GNFile;

// Writes one standard MIDI file of format 1 with 3072 ticks per quarter note
// (the engine's quanta) into an open GNFile, from the file's position on: the
// header chunk, track chunks of events with their delta times, and at the
// end the chunk lengths and the track count patched in place. Numbers are
// written big-endian whatever byte swapping the file is set to.
//
// Every operation answers whether all went well. The first write the file
// refuses, and the first event the format cannot hold (a delta time below 0
// or beyond four bytes, a tempo that does not fit, a message that is not
// one), is logged and ends the writing: the writer writes nothing more and
// answers false from then on, so that a caller never keeps a damaged file.
//
// One write operation owns its writer from the header to close; writers of
// different files may run at once on different threads.
class SVMidiFileWriter {
public:
    static constexpr int32_t kDivision = 3072;
    // The largest number a variable-length quantity of four bytes holds.
    static constexpr uint32_t kLargestVariableLength = 0x0FFFFFFF;

    // Writes the header chunk and begins the first track chunk; null when
    // the file refused a write. The file stays the caller's.
    static std::unique_ptr<SVMidiFileWriter> open(GNFile* file);
    ~SVMidiFileWriter();
    SVMidiFileWriter(const SVMidiFileWriter&) = delete;
    SVMidiFileWriter& operator=(const SVMidiFileWriter&) = delete;

    // Ends a track still open at its last event, then writes "MTrk" with a
    // length to patch; the delta times start from 0 again.
    bool beginTrack();
    // The end-of-track event at `time`, then the chunk's length.
    bool endTrack(int32_t time);
    // Events at `time` (ticks from the start of the file, not before the
    // track's last event): the delta time, then the event.
    bool writeTempo(int32_t time, float beatsPerMinute);
    bool writeTimeSignature(int32_t time, const uint8_t bytes[4]);
    bool writeKeySignature(int32_t time, const uint8_t bytes[2]);
    // A channel message (a status byte 0x80 to 0xEF and the data bytes its
    // kind has, always with the status byte), or a system message (a first
    // byte 0xF0 or above, 1 to 4 bytes), written escaped after F7.
    bool writeMessage(int32_t time, const uint8_t* bytes, int32_t length);

    // The primitives; each counts its bytes into the current chunk.
    bool writeVariableLength(uint32_t value);
    bool writeShort(uint16_t value);
    bool writeLong(uint32_t value);

    // Ends a track still open, writes the number of track chunks into the
    // header and leaves the file after the last chunk.
    bool close();

    // The number of track chunks begun, minus one.
    int32_t getTrackIndex() const { return _trackIndex; }
    // The time of the current track's last event.
    int32_t getLastTime() const { return _lastTime; }

private:
    SVMidiFileWriter(GNFile* file, int64_t start);
    bool writeDelta(int32_t time);
    bool writeBytes(const uint8_t* bytes, int32_t length);
    bool moveTo(int64_t position);
    bool refuse(int32_t time, const char* reason);

    GNFile* _file;            // not owned
    int32_t _trackIndex = -1;
    int32_t _division = kDivision;
    int32_t _chunkBytes = 0;  // written into the current chunk after its length
    int32_t _lastTime = 0;
    int64_t _start;           // where the header begins
    bool _trackOpen = false;
    bool _failed = false;
};
