/*
 * Holds one message in either of two stores: a data object made by setData, or a reserved buffer
 * that copyBytes fills without allocating. The sign of _reservedLength tells which one is current,
 * and the readers go by it. The full-frame time code methods write through setData but read from
 * whichever store is current. reserveBytes has to run before copyBytes, with enough room for the
 * message.
 */
#include "GNAudio/GNMidiSystemExclusiveEvent.h"

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNRuntime.h"

#include <cstring>

GN_DEFINE_CLASS(GNMidiSystemExclusiveEvent, GNMidiEvent) { }

GNMidiSystemExclusiveEvent::GNMidiSystemExclusiveEvent() = default;
GNMidiSystemExclusiveEvent::~GNMidiSystemExclusiveEvent()
{
    GNFree(_reserved);
}

bool GNMidiSystemExclusiveEvent::isSystemExclusive() const
{
    return true;
}

int32_t GNMidiSystemExclusiveEvent::getByteCount() const
{
    // Zero counts as well: an empty copied message still hides _data.
    if (_reservedLength >= 0)
        return _reservedLength;
    return _data ? static_cast<int32_t>(_data->getLength()) : 0;
}

const uint8_t* GNMidiSystemExclusiveEvent::getBytes() const
{
    if (_reservedLength >= 0)
        return _reserved;
    return _data && _data->getLength() ? static_cast<const uint8_t*>(_data->bytes()) : nullptr;
}

void GNMidiSystemExclusiveEvent::setData(const void* bytes, int32_t length)
{
    // Made without the autorelease pool, which a MIDI input thread may lack.
    GNOwned<GNData> data = GNData::allocAndInit();
    data->setBytes(bytes, length);
    _data = std::move(data);
    // Hands the readers over to _data; the reserved room stays allocated for later copies.
    _reservedLength = -1;
    setBytes(0xF0, 0xF7, 0);
}

GNData* GNMidiSystemExclusiveEvent::getData()
{
    return _reservedLength >= 0 ? nullptr : _data.get();
}

void GNMidiSystemExclusiveEvent::reserveBytes(int32_t capacity)
{
    // The room only grows, so a smaller request keeps the buffer and its message.
    if (capacity <= _reservedCapacity)
        return;
    auto* room = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(capacity)));
    if (_reservedLength > 0)
        std::memcpy(room, _reserved, static_cast<size_t>(_reservedLength));
    GNFree(_reserved);
    _reserved = room;
    _reservedCapacity = capacity;
}

bool GNMidiSystemExclusiveEvent::copyBytes(const uint8_t* bytes, int32_t length) noexcept
{
    if (!bytes || length < 0 || length > _reservedCapacity)
        return false;
    std::memcpy(_reserved, bytes, static_cast<size_t>(length));
    // _data stays retained but hidden, since releasing it here could free memory on the audio
    // thread.
    _reservedLength = length;
    setBytes(0xF0, 0xF7, 0);
    return true;
}

void GNMidiSystemExclusiveEvent::setFullFrameTime(const GNAudioSMPTETime& time)
{
    // Byte 5 shares the rate type (bits 5 and 6) with the hours (bits 0 to 4): type 3 at 10 hours
    // gives 96 + 10 = 0x6A.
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
    // The length comes first: getBytes is null for an event without data.
    return getByteCount() == 10 && bytes[1] == 0x7F && bytes[3] == 0x01;
}

GNAudioSMPTETime GNMidiSystemExclusiveEvent::getFullFrameTime() const
{
    GNAudioSMPTETime time {};
    if (!isFullFrameTimeCode())
        return time;
    const uint8_t* bytes = getBytes();
    // Undoes the packing: 0x6A >> 5 is 3, and 0x6A & 0x1F is 10.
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
