/*
 * Builds short MIDI messages and decodes them again. Note events are filled through setMessage,
 * which checks its arguments; the other create functions go straight to setBytes, which stores
 * what it gets. The queries work from the stored bytes on each call, so a refilled event answers
 * for its new content at once. Song positions are counted in sixteenths on the way in and turned
 * back into quarter notes on the way out.
 */
#include "GNAudio/GNMidiEvent.h"

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNFoundation/GNException.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNMidiEvent, GNObject) { }

GNMidiEvent* GNMidiEvent::createNoteOn(uint8_t channel, uint8_t key, uint8_t velocity)
{
    GNMidiEvent* event = GNMidiEvent::create();
    event->setMessage(0x90, channel, key, velocity);
    return event;
}

GNMidiEvent* GNMidiEvent::createNoteOff(uint8_t channel, uint8_t key, uint8_t velocity)
{
    GNMidiEvent* event = GNMidiEvent::create();
    event->setMessage(0x80, channel, key, velocity);
    return event;
}

GNMidiEvent* GNMidiEvent::createWithStatus(uint8_t status)
{
    GNMidiEvent* event = GNMidiEvent::create();
    event->setBytes(status, 0, 0);
    return event;
}

GNMidiEvent* GNMidiEvent::createWithBytes(uint8_t status, uint8_t parameter1, uint8_t parameter2)
{
    GNMidiEvent* event = GNMidiEvent::create();
    event->setBytes(status, parameter1, parameter2);
    return event;
}

bool GNMidiEvent::isSystemExclusive() const
{
    return false;
}

int32_t GNMidiEvent::getByteCount() const
{
    return getByteCountOfStatus(_bytes[0]);
}

const uint8_t* GNMidiEvent::getBytes() const
{
    return _bytes;
}

void GNMidiEvent::setMessage(uint8_t type, uint8_t channel, uint8_t parameter1, uint8_t parameter2)
{
    GN_ASSERT((channel & 0xF0) == 0);
    GN_ASSERT((parameter1 & 0x80) == 0);
    GN_ASSERT((parameter2 & 0x80) == 0);
    // The type itself is not checked, and bits in its low nibble would mix with the channel: 0x90
    // with channel 3 gives 0x93.
    setBytes(static_cast<uint8_t>(type | channel), parameter1, parameter2);
}

void GNMidiEvent::setBytes(uint8_t status, uint8_t parameter1, uint8_t parameter2) noexcept
{
    // The fourth byte is left at zero, which getMessageWord relies on.
    _bytes[0] = status;
    _bytes[1] = parameter1;
    _bytes[2] = parameter2;
}

uint8_t GNMidiEvent::getType() const noexcept
{
    // A system status has no channel, so masking it would turn both 0xF8 and 0xFA into 0xF0.
    return _bytes[0] < 0xF0 ? static_cast<uint8_t>(_bytes[0] & 0xF0) : _bytes[0];
}

uint8_t GNMidiEvent::getPressure() const noexcept
{
    switch (getType()) {
    case 0xA0: return _bytes[2];
    case 0xD0: return _bytes[1];
    default: return 0;
    }
}

float GNMidiEvent::getPitchBend() const noexcept
{
    // Parameter 1 holds the low seven bits. Bytes 0 and 64 give 8192, hence 0.0; 127 and 127 give
    // 8191/8192.
    const int value = ((_bytes[2] << 7) | _bytes[1]) - 8192;
    return static_cast<float>(value) * (1.0f / 8192.0f);
}

bool GNMidiEvent::isNoteOn() const noexcept
{
    return getType() == 0x90 && _bytes[2] != 0;
}

bool GNMidiEvent::isNoteOff() const noexcept
{
    return getType() == 0x80 || (getType() == 0x90 && _bytes[2] == 0);
}

double GNMidiEvent::setSongPosition(double quarterNotes, bool rounding)
{
    const int32_t n = getSongPositionSixteenths(quarterNotes, rounding);
    // 75 quarter notes are 300 sixteenths, sent as 44 and 2, since 2 x 128 + 44 = 300.
    setBytes(0xF2, static_cast<uint8_t>(n & 0x7F), static_cast<uint8_t>((n >> 7) & 0x7F));
    return getSongPosition();
}

int32_t GNMidiEvent::getSongPositionSixteenths(double quarterNotes, bool rounding) noexcept
{
    // Written as a negation so that NaN, too, becomes 0.
    if (!(quarterNotes > 0.0))
        quarterNotes = 0.0;
    // The position travels in 14 bits of sixteenths: beyond 16383 it
    // saturates, and the answer is what the bytes carry.
    constexpr double kLastSixteenth = 16383.0;
    // When truncating, the small addend keeps a position that arithmetic left just under a
    // sixteenth from losing it. 1.2 quarter notes are 4.8 sixteenths: 5 rounded, 4 truncated. The
    // limit is applied before the cast, so a huge position cannot overflow the integer.
    return static_cast<int32_t>(std::min(std::floor(quarterNotes * 4.0 + (rounding ? 0.5 : 0.00001)), kLastSixteenth));
}

double GNMidiEvent::getSongPosition() const noexcept
{
    return ((_bytes[2] << 7) | _bytes[1]) * 0.25;
}

void GNMidiFillQuarterFrame(uint8_t bytes[2], int32_t messageType, const GNAudioSMPTETime& time) noexcept
{
    uint8_t nibble = 0;
    // Each time field takes two pieces, low nibble first: 59 seconds (0x3B) gives 0xB for type 2
    // and 3 for type 3.
    switch (messageType) {
    case 0: nibble = time.frames & 0x0F; break;
    case 1: nibble = (time.frames >> 4) & 0x0F; break;
    case 2: nibble = time.seconds & 0x0F; break;
    case 3: nibble = (time.seconds >> 4) & 0x0F; break;
    case 4: nibble = time.minutes & 0x0F; break;
    case 5: nibble = (time.minutes >> 4) & 0x0F; break;
    case 6: nibble = time.hours & 0x0F; break;
    // The hours need only one high bit, which leaves room for the rate type in bits 1 and 2: hour
    // 23 with rate type 3 gives 7.
    case 7: nibble = static_cast<uint8_t>(((time.frameRateType & 3) << 1) | ((time.hours >> 4) & 1)); break;
    default: break;
    }
    bytes[0] = 0xF1;
    bytes[1] = static_cast<uint8_t>(((messageType & 7) << 4) | nibble);
}
