#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// A timed MIDI event ready for a standard MIDI file (SVMidiFile writes them):
// a position in quanta (3072 per quarter note) from the start of the file,
// the number of bytes the event carries (its event kind), up to four data
// bytes, a type value saying how it is written, and a float value (the tempo
// of a tempo event).
//
// Producers fill events field by field: raw MIDI messages (type -1, the
// default of a new event) carry their status and data bytes, 1 to 3 of them
// (1 to 4 for a system message); the time track makes the meta events of its
// tempo map (tempo, time and key signature), whose event kinds 1, 4 and 2
// are their byte counts too. User-interface thread.
class SVMidiEvent : public GNObject {
    GN_DECLARE_CLASS(SVMidiEvent)
public:
    // The event kinds of the meta events (the bytes each carries).
    enum : int32_t {
        KindTempo = 1,
        KindKeySignature = 2,
        KindTimeSignature = 4,
    };
    // Type values: how the writer writes the event.
    enum : int32_t {
        TypeRaw = -1,
        TypeTempo = 9,
        TypeTimeSignature = 11,
        TypeKeySignature = 12,
    };

    int32_t getPosition() const { return _position; }
    void setPosition(int32_t quanta) { _position = quanta; }
    // For a raw message: how many of the data bytes are written.
    int32_t getEventKind() const { return _eventKind; }
    void setEventKind(int32_t kind) { _eventKind = kind; }
    // Index 0 to 3; others read 0 and are not stored.
    uint8_t getDataByte(int32_t index) const;
    void setDataByte(int32_t index, uint8_t value);
    int32_t getTypeValue() const { return _typeValue; }
    void setTypeValue(int32_t value) { _typeValue = value; }
    // Beats per minute for a tempo event.
    float getFloatValue() const { return _floatValue; }
    void setFloatValue(float value) { _floatValue = value; }

    // A list comparator (GNList::sortUsingFunction), the order of a track's
    // events: earlier positions first; at one position by the first data
    // byte, unsigned, so that a note off (0x8n) comes before a note on (0x9n).
    static int compareByTime(GNObject* first, GNObject* second, void* userData);

private:
    int32_t _position = 0;
    int32_t _eventKind = 0;
    uint8_t _data[4] = {};
    int32_t _typeValue = TypeRaw;
    float _floatValue = 0.0f;
};
