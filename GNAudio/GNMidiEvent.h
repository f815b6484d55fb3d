#pragma once

#include "GNFoundation/GNObject.h"

#include <bit>
#include <cstdint>
#include <cstring>

struct GNAudioSMPTETime;

// One MIDI message of at most three bytes: a channel message (type in the
// high nibble of the status, channel in the low nibble) or a system message
// (status 0xF0 to 0xFF). The status and the data bytes lie next to each other
// in this order, so that getBytes is the message as it travels on the wire.
// Events are mutable records without a lock: one thread fills an event, after
// which any thread may read it.
class GNMidiEvent : public GNObject {
    GN_DECLARE_CLASS(GNMidiEvent)
public:
    // Each answers a new autoreleased event.
    static GNMidiEvent* createNoteOn(uint8_t channel, uint8_t key, uint8_t velocity);
    static GNMidiEvent* createNoteOff(uint8_t channel, uint8_t key, uint8_t velocity);
    // A single-byte message (clock, start, stop, continue).
    static GNMidiEvent* createWithStatus(uint8_t status);
    static GNMidiEvent* createWithBytes(uint8_t status, uint8_t parameter1, uint8_t parameter2);

    virtual bool isSystemExclusive() const;
    // 3 for note off and on, polyphonic pressure, control change, pitch bend
    // and song position; 2 for program change, channel pressure, time-code
    // quarter frame and song select; 1 for any other type.
    virtual int32_t getByteCount() const;
    // The same count for the short message a status byte starts. Audio
    // thread; allocates nothing.
    static constexpr int32_t getByteCountOfStatus(uint8_t status) noexcept
    {
        // Channel messages by their high nibble; data bytes count 1.
        constexpr uint8_t channelCounts[16] = { 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 3, 1 };
        if (status < 0xF0)
            return channelCounts[status >> 4];
        return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    }
    virtual const uint8_t* getBytes() const;

    // Raises "GNAssertionException" for a channel above 15 or a data byte
    // with the high bit set. A system message passes 0xF0 as type and the low
    // nibble as channel.
    void setMessage(uint8_t type, uint8_t channel, uint8_t parameter1, uint8_t parameter2);
    // Without checks.
    void setBytes(uint8_t status, uint8_t parameter1, uint8_t parameter2) noexcept;

    // The rest read the bytes; audio thread; allocate nothing.
    uint8_t getStatus() const noexcept { return _bytes[0]; }
    // The high nibble of a channel message, the whole status of a system one.
    uint8_t getType() const noexcept;
    uint8_t getChannel() const noexcept { return _bytes[0] & 0x0F; }
    uint8_t getParameter1() const noexcept { return _bytes[1]; }
    uint8_t getParameter2() const noexcept { return _bytes[2]; }
    // The three bytes in one little-endian word, the status in its low byte
    // and zero in its high one: one load for hosts that pass the message on
    // as four bytes.
    uint32_t getMessageWord() const noexcept
    {
        uint32_t word;
        std::memcpy(&word, _bytes, sizeof word);
        static_assert(std::endian::native == std::endian::little);
        return word;
    }
    uint8_t getControllerNumber() const noexcept { return _bytes[1]; }
    uint8_t getControllerValue() const noexcept { return _bytes[2]; }
    // Polyphonic pressure: parameter 2; channel pressure: parameter 1; else 0.
    uint8_t getPressure() const noexcept;
    // -1.0 ... +8191/8192.
    float getPitchBend() const noexcept;
    bool isNoteOn() const noexcept;
    // A note on with velocity 0 is a note off.
    bool isNoteOff() const noexcept;
    bool isSystemMessage() const noexcept { return _bytes[0] >= 0xF0; }
    uint8_t getQuarterFramePiece() const noexcept { return _bytes[1] >> 4; }
    uint8_t getQuarterFrameValue() const noexcept { return _bytes[1] & 0x0F; }

    // Encodes a song position message for a position in quarter notes (below
    // 0 counts as 0), rounding to the nearest sixteenth or truncating, at most
    // 16383 sixteenths; answers the position the bytes carry.
    double setSongPosition(double quarterNotes, bool rounding);
    // The sixteenths such a message carries for the position, 0 ... 16383.
    // Audio thread; allocates nothing.
    static int32_t getSongPositionSixteenths(double quarterNotes, bool rounding) noexcept;
    // In quarter notes.
    double getSongPosition() const noexcept;

protected:
    // status, parameter 1, parameter 2, and a zero that lets getMessageWord
    // read the message as one word
    alignas(4) uint8_t _bytes[4] = { 0, 0, 0, 0 };
};

// The MIDI time-code quarter frame of a message type (0..7) of a time: 0xF1,
// then the type in the high nibble and its value in the low one. A type above
// 7 leaves only 0xF1 and the type bits. Audio thread; allocates nothing.
void GNMidiFillQuarterFrame(uint8_t bytes[2], int32_t messageType, const GNAudioSMPTETime& time) noexcept;
