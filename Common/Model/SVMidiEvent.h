#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// A timed MIDI event for standard MIDI file export: a position in quanta
// (3072 per quarter note), an event kind, up to four data bytes, a type value
// and a float value. The time track makes the meta events of its tempo map
// (tempo, time and key signature) as these. A new event holds zeros.
// User-interface thread.
class SVMidiEvent : public GNObject {
    GN_DECLARE_CLASS(SVMidiEvent)
public:
    // Event kinds.
    enum : int32_t {
        KindTempo = 1,
        KindKeySignature = 2,
        KindTimeSignature = 4,
    };
    // Type values: the meta event a kind is written as.
    enum : int32_t {
        TypeTempo = 9,
        TypeTimeSignature = 11,
        TypeKeySignature = 12,
    };

    int32_t getPosition() const { return _position; }
    void setPosition(int32_t quanta) { _position = quanta; }
    int32_t getEventKind() const { return _eventKind; }
    void setEventKind(int32_t kind) { _eventKind = kind; }
    // Index 0 to 3; others read 0 and are not stored.
    uint8_t getDataByte(int32_t index) const;
    void setDataByte(int32_t index, uint8_t value);
    int32_t getTypeValue() const { return _typeValue; }
    void setTypeValue(int32_t value) { _typeValue = value; }
    float getFloatValue() const { return _floatValue; }
    void setFloatValue(float value) { _floatValue = value; }

    // A list comparator (GNList::sortUsingFunction): earlier positions first.
    static int compareByPosition(GNObject* first, GNObject* second, void* userData);

private:
    int32_t _position = 0;
    int32_t _eventKind = 0;
    uint8_t _data[4] = {};
    int32_t _typeValue = 0;
    float _floatValue = 0.0f;
};
