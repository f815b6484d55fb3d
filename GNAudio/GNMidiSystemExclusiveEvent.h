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
    GNData* getData();

    // The ten-byte full-frame time-code message F0 7F 00 01 01 hr mn sc fr F7.
    void setFullFrameTime(const GNAudioSMPTETime& time);
    bool isFullFrameTimeCode() const;
    // All zero unless the data is a full-frame message.
    GNAudioSMPTETime getFullFrameTime() const;

protected:
    void releaseObjects() override;

private:
    GNRef<GNData> _data;
};
