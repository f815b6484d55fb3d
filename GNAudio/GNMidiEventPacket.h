#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNList;
class GNMidiComponent;
class GNMidiEvent;

// A batch of MIDI messages with a time stamp and the component that produced
// it: either a list of events or the raw bytes of one or more messages, each
// form made from the other on first request and then both kept. A packet that
// holds system exclusive data holds that one message and nothing else.
//
// A packet has no lock: one thread fills it, after which it is only read. The
// conversions on first request write into the packet, so whoever hands a
// packet to another thread asks for the form the reader needs first (the
// MIDI queue parses raw bytes on the producer's thread).
class GNMidiEventPacket : public GNObject {
    GN_DECLARE_CLASS(GNMidiEventPacket)
public:
    // Autoreleased; the list is retained, not copied.
    static GNMidiEventPacket* packetWithEvents(GNList* events, double time);
    static GNMidiEventPacket* packetWithEvent(GNMidiEvent* event, double time);
    // One of 16 packets made once for the life of the process: note off for
    // every key of the channel (0..15), 384 bytes, time 0. Any other channel
    // is a fatal index error. The packets are shared: never change them.
    static GNMidiEventPacket* getNoteOffPacketForChannel(int32_t channel);

    GNMidiEventPacket();
    ~GNMidiEventPacket() override;

    // Each setter leaves exactly one form set.
    void setData(const void* bytes, int32_t length);
    void appendByte(uint8_t byte);
    void setEvents(GNList* events);
    void setEventsWithTime(GNList* events, double time);
    void setEventWithTime(GNMidiEvent* event, double time);
    // The data object itself is kept.
    void setDataWithTime(GNData* data, double time);

    // Parsed from the data on the first call; null when the packet holds
    // neither form. Owned by the packet.
    GNList* getEvents();
    // Built from the events on the first call; owned by the packet.
    GNData* getData();

    void setTime(double seconds) { _time = seconds; }
    double getTime() const { return _time; }
    // The running status in effect before the packet's data.
    void setRunningStatus(int32_t status) { _runningStatus = status; }
    // The status that stays in effect after the packet: the running status
    // when set, else the last status byte of the data other than a real-time
    // byte (0x80..0xF7), else 0. The answer is kept as the running status.
    int32_t getLastStatus();

    void setSource(GNMidiComponent* source);
    GNMidiComponent* getSource() const { return _source; }

protected:
    void releaseObjects() override;

private:
    void parseData();
    void buildData();

    GNRef<GNList> _events;
    GNRef<GNData> _data;
    double _time = 0.0;
    int32_t _runningStatus = 0;
    GNRef<GNMidiComponent> _source;
};
