#pragma once

#include <cstdint>

class GNMidiFileReader;

// What a standard MIDI file reader tells while it reads, in file order. A
// delegate overrides the operations it wants; the others do nothing. Each
// operation receives the reader first, which answers the current track, the
// event's absolute tick and the file's division during the call. Pointers
// passed in are valid only during the call.
class GNMidiFileReaderDelegate {
public:
    virtual ~GNMidiFileReaderDelegate() = default;

    virtual void midiFileReaderDidReadHeader(GNMidiFileReader* /*reader*/, uint16_t /*format*/,
        uint16_t /*trackCount*/, uint16_t /*division*/) { }
    // The bytes after the 0xF0 status, the file's 0xF7 included when present;
    // after a running status the status byte comes first.
    virtual void midiFileReaderDidReadSysEx(GNMidiFileReader* /*reader*/, int32_t /*length*/,
        const uint8_t* /*bytes*/) { }
    // Meta events without an operation of their own; the bytes lie in the
    // file's data.
    virtual void midiFileReaderDidReadMetaEvent(GNMidiFileReader* /*reader*/, uint8_t /*type*/, int32_t /*length*/,
        const uint8_t* /*bytes*/) { }
    // Channel messages and the system common and real-time messages a file
    // may hold; missing data bytes are 0.
    virtual void midiFileReaderDidReadChannelMessage(GNMidiFileReader* /*reader*/, uint8_t /*status*/,
        uint8_t /*data1*/, uint8_t /*data2*/) { }
    virtual void midiFileReaderDidReadSequenceNumber(GNMidiFileReader* /*reader*/, uint16_t /*number*/) { }
    // The denominator as a power of two, truncated to a byte.
    virtual void midiFileReaderDidReadTimeSignature(GNMidiFileReader* /*reader*/, uint8_t /*numerator*/,
        uint8_t /*denominator*/, uint8_t /*clocksPerClick*/, uint8_t /*thirtySecondsPerQuarter*/) { }
    // Sharps (positive) or flats (negative) as stored in two's complement;
    // mode 0 major, 1 minor.
    virtual void midiFileReaderDidReadKeySignature(GNMidiFileReader* /*reader*/, uint8_t /*sharpsOrFlats*/,
        uint8_t /*mode*/) { }
    virtual void midiFileReaderDidReadSmpteOffset(GNMidiFileReader* /*reader*/, uint8_t /*hours*/,
        uint8_t /*minutes*/, uint8_t /*seconds*/, uint8_t /*frames*/, uint8_t /*subframes*/) { }
    virtual void midiFileReaderDidReadEndOfTrack(GNMidiFileReader* /*reader*/) { }
    virtual void midiFileReaderDidReadTempo(GNMidiFileReader* /*reader*/, uint32_t /*microsecondsPerQuarter*/) { }
    // Meta types 1 to 9; the text ends with a 0 byte after `length` bytes.
    virtual void midiFileReaderDidReadText(GNMidiFileReader* /*reader*/, uint8_t /*type*/, int32_t /*length*/,
        const char* /*text*/) { }
};
