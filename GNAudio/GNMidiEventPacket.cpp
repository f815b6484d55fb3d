/*
 * Converts a batch of MIDI messages between raw bytes and event objects, in either direction and
 * only when asked. Setting one form drops the other; getEvents and getData then rebuild the
 * missing form through parseData and buildData and keep it. The running status links packets of
 * one stream: parsing starts from it and stores the status it ended with, unless the data is
 * system exclusive. It therefore has to be set before the first getEvents, because a kept list is
 * not parsed again.
 */
#include "GNAudio/GNMidiEventPacket.h"

#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <array>

// Registered without a superclass name, as it always was.
GN_DEFINE_ROOT_CLASS(GNMidiEventPacket) { }

namespace {

// Data bytes of a message with that running status; 0 when data bytes under
// it mean nothing.
int dataBytesFor(int32_t status)
{
    // A system status is compared whole, a channel status without its channel. Status 0, meaning
    // none known yet, falls to the default, so data bytes ahead of the first status are ignored.
    switch (status >= 0xF0 ? status : (status & 0xF0)) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
    case 0xF2: return 2;
    case 0xC0:
    case 0xD0:
    case 0xF1:
    case 0xF3: return 1;
    default: return 0;
    }
}

// System real-time bytes may arrive anywhere, even between the data bytes of
// another message; they neither end that message nor change the running status.
bool isRealTime(uint8_t byte)
{
    return byte >= 0xF8;
}

// The single-byte messages that make an event the moment they are read.
bool makesEventAtOnce(uint8_t byte)
{
    // 0xFD is missing here although isRealTime covers it, so the parser skips it without an event.
    // 0xF6 is the one entry that is not a real-time byte.
    switch (byte) {
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF: return true;
    default: return false;
    }
}

void addEvent(GNList* events, uint8_t status, uint8_t parameter1, uint8_t parameter2)
{
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    event->setBytes(status, parameter1, parameter2);
    events->addObject(event);
}

} // namespace

GNMidiEventPacket* GNMidiEventPacket::packetWithEvents(GNList* events, double time)
{
    GNMidiEventPacket* packet = GNMidiEventPacket::create();
    packet->setEventsWithTime(events, time);
    return packet;
}

GNMidiEventPacket* GNMidiEventPacket::packetWithEvent(GNMidiEvent* event, double time)
{
    GNMidiEventPacket* packet = GNMidiEventPacket::create();
    packet->setEventWithTime(event, time);
    return packet;
}

GNMidiEventPacket* GNMidiEventPacket::getNoteOffPacketForChannel(int32_t channel)
{
    // Made once, kept for the life of the process. Each packet is parsed and
    // asked for its last status here, before any thread can share it, so
    // that no later request writes into it.
    static GNList* const packets = [] {
        // Detached from its owner, so the list is not released when the initializer returns.
        GNList* list = GNList::allocAndInit().detach();
        for (int c = 0; c < 16; ++c) {
            // Zero-filled, so the velocity bytes need no write. On channel 2, key 60 occupies
            // bytes 180 to 182: 0x82, 60, 0.
            std::array<uint8_t, 384> bytes {};
            for (int key = 0; key < 128; ++key) {
                bytes[3 * key] = static_cast<uint8_t>(0x80 | c);
                bytes[3 * key + 1] = static_cast<uint8_t>(key);
            }
            GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
            packet->setData(bytes.data(), static_cast<int32_t>(bytes.size()));
            packet->getEvents();
            packet->getLastStatus();
            list->addObject(packet);
        }
        return list;
    }();
    return static_cast<GNMidiEventPacket*>(packets->getObjectAtIndex(channel));
}

GNMidiEventPacket::GNMidiEventPacket() = default;
GNMidiEventPacket::~GNMidiEventPacket() = default;

// The time and the running status stay as they were, and the next parse starts from that running
// status.
void GNMidiEventPacket::setData(const void* bytes, int32_t length)
{
    _events.reset();
    _data.reset();
    GNOwned<GNData> data = GNData::allocAndInit();
    data->setBytes(bytes, length);
    _data = std::move(data);
}

void GNMidiEventPacket::appendByte(uint8_t byte)
{
    // A list parsed earlier no longer matches the longer data. Events that were set without data
    // are dropped as well, not turned into bytes first.
    _events.reset();
    if (!_data)
        _data = GNData::allocAndInit();
    _data->appendBytes(&byte, 1);
}

void GNMidiEventPacket::setEvents(GNList* events)
{
    // The packet's own list may be passed back after a change: it is kept, while the data is
    // dropped so that getData builds it anew.
    if (_events.get() != events)
        _events = events;
    _data.reset();
}

void GNMidiEventPacket::setEventsWithTime(GNList* events, double time)
{
    setEvents(events);
    _time = time;
}

void GNMidiEventPacket::setEventWithTime(GNMidiEvent* event, double time)
{
    GNOwned<GNList> events = GNList::allocAndInit();
    events->addObject(event);
    setEvents(events);
    _time = time;
}

void GNMidiEventPacket::setDataWithTime(GNData* data, double time)
{
    _events.reset();
    if (_data.get() != data)
        _data = data;
    _time = time;
}

GNList* GNMidiEventPacket::getEvents()
{
    // An empty list counts as parsed. Data without a complete message therefore answers an empty
    // list, not null, and is not parsed again.
    if (!_events && _data)
        parseData();
    return _events;
}

GNData* GNMidiEventPacket::getData()
{
    if (!_data && _events)
        buildData();
    return _data;
}

void GNMidiEventPacket::parseData()
{
    GNOwned<GNList> events = GNList::allocAndInit();
    const int64_t length = _data->getLength();
    // The byte pointer is used only between lock and unlock, so whatever keeps it must copy before
    // the unlock.
    _data->lock();
    const auto* bytes = length ? static_cast<const uint8_t*>(_data->bytes()) : nullptr;
    // Only the first byte decides. All the data then becomes one event, even when the closing 0xF7
    // is missing and the log line is written. The running status is not touched on this path.
    if (length > 0 && bytes[0] == 0xF0) {
        if (bytes[length - 1] != 0xF7)
            GNLog("GNMidiEventPacket inconsistency. If a packet contains system exclusive data, it should only one "
                  "single event which is wrapping the whole data at once.");
        GNOwned<GNMidiSystemExclusiveEvent> event = GNMidiSystemExclusiveEvent::allocAndInit();
        event->setData(bytes, static_cast<int32_t>(length));
        events->addObject(event);
    } else {
        // With running status 0x90, the data 3C 40 3E 40 makes two note-on events although it
        // holds no status byte.
        int32_t status = _runningStatus;
        int pending = 0;  // data bytes read of the message in progress
        uint8_t parameter1 = 0;
        for (int64_t i = 0; i < length; ++i) {
            const uint8_t byte = bytes[i];
            // Tested before the general status check, because these bytes also have the high bit
            // set and would replace the status. 90 3C F8 40 gives the clock event first, then the
            // whole note on.
            if (isRealTime(byte)) {
                if (makesEventAtOnce(byte))
                    addEvent(events, byte, 0, 0);
                continue;
            }
            if (byte & 0x80) {
                status = byte;
                pending = 0;  // a message cut short by a new status is dropped
                // Of the bytes that get this far, only 0xF6 makes an event here; the others wait
                // for their data bytes.
                if (makesEventAtOnce(byte))
                    addEvent(events, byte, 0, 0);
                continue;
            }
            const int needed = dataBytesFor(status);
            // Skips data bytes that belong to no message, such as those after 0xF6 or before any
            // status.
            if (needed == 0)
                continue;
            if (pending == 0 && needed == 1) {
                // Nothing stays pending, so the next data byte starts another message under the
                // same status: C0 05 06 makes two program changes.
                addEvent(events, static_cast<uint8_t>(status), byte, 0);
            } else if (pending == 0) {
                parameter1 = byte;
                pending = 1;
            } else {
                addEvent(events, static_cast<uint8_t>(status), parameter1, byte);
                // The status is kept, so a further pair of data bytes forms the next message.
                pending = 0;
            }
        }
        // Only the status outlives the parse. A first data byte still waiting for its second makes
        // no event.
        _runningStatus = status;
    }
    _data->unlock();
    _events = std::move(events);
}

void GNMidiEventPacket::buildData()
{
    GNOwned<GNData> data = GNData::allocAndInit();
    const int32_t count = _events->getCount();
    for (int32_t i = 0; i < count; ++i) {
        // The cast is unchecked: the list must hold nothing but GNMidiEvent objects.
        auto* event = static_cast<GNMidiEvent*>(_events->getObjectAtIndex(i));
        // Both calls are virtual, so an event class with a longer message can supply its own
        // bytes. Each short event is written with its status: two note-ons under one status take
        // six bytes, not five.
        if (event->getByteCount() > 0)
            data->appendBytes(event->getBytes(), event->getByteCount());
    }
    _data = std::move(data);
}

int32_t GNMidiEventPacket::getLastStatus()
{
    // A running status that is already set wins without a look at the data. With only events in
    // the packet, the answer is the running status as it stands, even 0.
    if (_runningStatus != 0 || !_data || _data->getLength() == 0)
        return _runningStatus;
    const int64_t length = _data->getLength();
    _data->lock();
    const auto* bytes = static_cast<const uint8_t*>(_data->bytes());
    // Searches from the end, so the first match is the last status. In 90 3C 40 F8 it passes over
    // F8, 40 and 3C and stops at 90.
    for (int64_t i = length - 1; i >= 0; --i) {
        if ((bytes[i] & 0x80) && !isRealTime(bytes[i])) {
            _runningStatus = bytes[i];
            break;
        }
    }
    _data->unlock();
    return _runningStatus;
}

void GNMidiEventPacket::setSource(GNMidiComponent* source)
{
    if (_source.get() != source)
        _source = source;
}

void GNMidiEventPacket::releaseObjects()
{
    _events.reset();
    _data.reset();
    _source.reset();
    GNObject::releaseObjects();
}
