#pragma once

#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNRef.h"

class GNData;

// A system exclusive message of any length, kept whole in a data object from
// its start byte 0xF0 to its end byte 0xF7. Once the data is set the status
// is 0xF0 and parameter 1 holds the end byte 0xF7.
class GNMidiSystemExclusiveEvent : public GNMidiEvent {
    GN_DECLARE_CLASS(GNMidiSystemExclusiveEvent)
public:
    GNMidiSystemExclusiveEvent();
    ~GNMidiSystemExclusiveEvent() override;

    bool isSystemExclusive() const override;
    // The data's length and bytes; 0 and null before data is set.
    int32_t getByteCount() const override;
    const uint8_t* getBytes() const override;

    // Keeps a copy of the bytes.
    void setData(const void* bytes, int32_t length);
    // The data set with setData; null while the event holds a copy made by
    // copyBytes (read getBytes then).
    GNData* getData();

    // Room for messages of up to `capacity` bytes, which copyBytes then
    // fills without allocating. User-interface thread.
    void reserveBytes(int32_t capacity);
    int32_t getReservedByteCount() const { return _reservedCapacity; }
    // Copies a message into the room reserved; false, leaving the event as
    // it was, when the message does not fit. Audio thread; allocates nothing.
    bool copyBytes(const uint8_t* bytes, int32_t length) noexcept;

    // The ten-byte full-frame time-code message F0 7F 00 01 01 hr mn sc fr F7.
    void setFullFrameTime(const GNAudioSMPTETime& time);
    bool isFullFrameTimeCode() const;
    // All zero unless the data is a full-frame message.
    GNAudioSMPTETime getFullFrameTime() const;

protected:
    void releaseObjects() override;

private:
    GNRef<GNData> _data;
    uint8_t* _reserved = nullptr;  // owned
    int32_t _reservedCapacity = 0;
    int32_t _reservedLength = -1;  // -1: the event holds _data
};
