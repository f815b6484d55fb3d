#include "GNAudio/GNMidiSystemExclusiveEvent.h"

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNFoundation/GNData.h"

GN_DEFINE_CLASS(GNMidiSystemExclusiveEvent, GNMidiEvent) { }

GNMidiSystemExclusiveEvent::GNMidiSystemExclusiveEvent() = default;
GNMidiSystemExclusiveEvent::~GNMidiSystemExclusiveEvent() = default;

bool GNMidiSystemExclusiveEvent::isSystemExclusive() const
{
    return true;
}

int32_t GNMidiSystemExclusiveEvent::getByteCount() const
{
    return _data ? static_cast<int32_t>(_data->getLength()) : 0;
}

const uint8_t* GNMidiSystemExclusiveEvent::getBytes() const
{
    return _data && _data->getLength() ? static_cast<const uint8_t*>(_data->bytes()) : nullptr;
}

void GNMidiSystemExclusiveEvent::setData(const void* bytes, int32_t length)
{
    // Made without the autorelease pool, which a MIDI input thread may lack.
    GNOwned<GNData> data = GNData::allocAndInit();
    data->setBytes(bytes, length);
    _data = std::move(data);
    setBytes(0xF0, 0xF7, 0);
}

GNData* GNMidiSystemExclusiveEvent::getData()
{
    return _data;
}

void GNMidiSystemExclusiveEvent::setFullFrameTime(const GNAudioSMPTETime& time)
{
    const uint8_t message[10] = {
        0xF0,
        0x7F,
        0x00,
        0x01,
        0x01,
        static_cast<uint8_t>(((time.frameRateType & 3) << 5) + (time.hours & 0x1F)),
        static_cast<uint8_t>(time.minutes & 0x7F),
        static_cast<uint8_t>(time.seconds & 0x7F),
        static_cast<uint8_t>(time.frames & 0x7F),
        0xF7,
    };
    setData(message, sizeof message);
}

bool GNMidiSystemExclusiveEvent::isFullFrameTimeCode() const
{
    const uint8_t* bytes = getBytes();
    return getByteCount() == 10 && bytes[1] == 0x7F && bytes[3] == 0x01;
}

GNAudioSMPTETime GNMidiSystemExclusiveEvent::getFullFrameTime() const
{
    GNAudioSMPTETime time {};
    if (!isFullFrameTimeCode())
        return time;
    const uint8_t* bytes = getBytes();
    time.frameRateType = bytes[5] >> 5;
    time.hours = bytes[5] & 0x1F;
    time.minutes = bytes[6];
    time.seconds = bytes[7];
    time.frames = bytes[8];
    return time;
}

void GNMidiSystemExclusiveEvent::releaseObjects()
{
    _data.reset();
    GNMidiEvent::releaseObjects();
}
