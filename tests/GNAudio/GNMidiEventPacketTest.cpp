/*
 * Checks a MIDI packet that can hold its content as raw bytes, as a list of events, or as both at
 * once. The tests fill one form through a setter or factory, read the other back through getEvents
 * or getData, and compare both as plain byte vectors. Parsing depends on a running status that the
 * caller may set before the data, and getLastStatus shows what the parse leaves behind. Pointer
 * comparisons mark the places where the packet hands out the same object again instead of an equal
 * one.
 */
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/MidiBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using GNMidiEventPacketTest = PoolTest;

// Each event as the bytes it travels as.
std::vector<Bytes> eventsOf(GNMidiEventPacket* packet)
{
    std::vector<Bytes> events;
    GNList* list = packet->getEvents();
    // An empty packet may return a null list, and the guard turns that into an empty vector, so a
    // case without events can expect {} either way.
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        events.push_back(bytesOf(static_cast<GNMidiEvent*>(list->getObjectAtIndex(i))));
    return events;
}

GNMidiEventPacket* packetWithBytes(const Bytes& bytes, int32_t runningStatus = 0)
{
    GNMidiEventPacket* packet = GNMidiEventPacket::create();
    // Set before the data, so that leading data bytes find their status whenever the packet gets
    // round to parsing.
    packet->setRunningStatus(runningStatus);
    packet->setData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return packet;
}

} // namespace

TEST_F(GNMidiEventPacketTest, RawBytesParseIntoEvents)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t runningStatus;
        std::vector<Bytes> events;
        int32_t statusAfter;
    };
    // A message comes out when its last byte arrives. For 0x90 0x3C 0xF8 0x64 the clock is
    // therefore listed first, since the note still lacks 0x64. Real-time bytes leave the running
    // status alone, while 0xF6 and 0xF7 replace it, and a message that is cut short makes no event
    // but still leaves its status behind.
    const Case cases[] = {
        { "running status", { 0x90, 0x3C, 0x64, 0x3E, 0x64 }, 0, { { 0x90, 0x3C, 0x64 }, { 0x90, 0x3E, 0x64 } }, 0x90 },
        { "running status from before the packet", { 0x3C, 0x64 }, 0x90, { { 0x90, 0x3C, 0x64 } }, 0x90 },
        { "data without a status", { 0x3C, 0x64 }, 0, {}, 0 },
        { "clock before a note", { 0xF8, 0x90, 0x3C, 0x64 }, 0, { { 0xF8 }, { 0x90, 0x3C, 0x64 } }, 0x90 },
        { "clock inside a note", { 0x90, 0x3C, 0xF8, 0x64 }, 0, { { 0xF8 }, { 0x90, 0x3C, 0x64 } }, 0x90 },
        { "clock between notes keeps the running status", { 0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x64 }, 0,
            { { 0x90, 0x3C, 0x64 }, { 0xF8 }, { 0x90, 0x3E, 0x64 } }, 0x90 },
        { "real-time bytes", { 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF9, 0xFD }, 0,
            { { 0xFA }, { 0xFB }, { 0xFC }, { 0xFE }, { 0xFF }, { 0xF9 } }, 0 },  // 0xFD makes nothing
        { "tune request", { 0xF6 }, 0, { { 0xF6 } }, 0xF6 },
        { "program changes", { 0xC5, 0x10, 0x11 }, 0, { { 0xC5, 0x10 }, { 0xC5, 0x11 } }, 0xC5 },
        { "a message cut short by the end", { 0xB0, 0x07 }, 0, {}, 0xB0 },
        { "a message cut short by a status", { 0x90, 0x3C, 0x80, 0x3C, 0x00 }, 0, { { 0x80, 0x3C, 0x00 } }, 0x80 },
        { "song position and pitch bend", { 0xF2, 0x10, 0x20, 0xE3, 0x00, 0x40 }, 0,
            { { 0xF2, 0x10, 0x20 }, { 0xE3, 0x00, 0x40 } }, 0xE3 },
        { "quarter frame and song select", { 0xF1, 0x25, 0xF3, 0x05 }, 0, { { 0xF1, 0x25 }, { 0xF3, 0x05 } }, 0xF3 },
        { "data after the end of an exclusive", { 0xF7, 0x10 }, 0, {}, 0xF7 },
        { "nothing", {}, 0x90, {}, 0x90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNMidiEventPacket* packet = packetWithBytes(c.bytes, c.runningStatus);
        // Events are read before the status, so the status check holds whether parsing runs in the
        // setter or on the first read.
        EXPECT_EQ(eventsOf(packet), c.events);
        EXPECT_EQ(packet->getLastStatus(), c.statusAfter);
        // both forms are kept
        EXPECT_EQ(bytesOf(packet->getData()), c.bytes);
    }
}

TEST_F(GNMidiEventPacketTest, SystemExclusiveDataIsOneEvent)
{
    struct Case {
        Bytes bytes;
        bool logged;
    };
    const Case cases[] = {
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, false },
        { { 0xF0, 0x43, 0xF8, 0x12, 0xF7 }, false },  // a clock inside stays in the message
        { { 0xF0, 0x43, 0x12 }, true },               // no end byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // Capture starts before the packet exists, so a message logged while setting or while
        // parsing is counted.
        LogCapture log;
        GNMidiEventPacket* packet = packetWithBytes(c.bytes);
        GNList* events = packet->getEvents();
        ASSERT_EQ(events->getCount(), 1);
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(0));
        EXPECT_TRUE(event->isSystemExclusive());
        EXPECT_EQ(bytesOf(event), c.bytes);
        // A missing 0xF7 costs one log entry, yet the event still carries the three bytes
        // unchanged.
        EXPECT_EQ(log.count("GNMidiEventPacket inconsistency. If a packet contains system exclusive data, it should "
                            "only one single event which is wrapping the whole data at once."),
            c.logged ? 1 : 0);
    }
}

TEST_F(GNMidiEventPacketTest, EventsBuildTheirBytes)
{
    GNMidiEvent* noteOn = GNMidiEvent::createNoteOn(1, 60, 90);
    GNMidiEvent* program = GNMidiEvent::createWithBytes(0xC1, 5, 0);
    // The program change was created with a third byte of 0, which must not reach the wire: 3 + 2
    // bytes give 5.
    GNMidiEventPacket* packet = GNMidiEventPacket::packetWithEvents(GNList::createWithObjects(noteOn, program), 2.5);
    EXPECT_EQ(packet->getTime(), 2.5);
    EXPECT_EQ(bytesOf(packet->getData()), (Bytes { 0x91, 60, 90, 0xC1, 5 }));
    EXPECT_EQ(packet->getData(), packet->getData());  // built once

    GNMidiSystemExclusiveEvent* exclusive = GNMidiSystemExclusiveEvent::create();
    const Bytes message = { 0xF0, 0x01, 0x02, 0xF7 };
    exclusive->setData(message.data(), 4);
    EXPECT_EQ(bytesOf(GNMidiEventPacket::packetWithEvent(exclusive, 0)->getData()), message);
}

TEST_F(GNMidiEventPacketTest, EachSetterLeavesOneForm)
{
    GNMidiEventPacket* packet = packetWithBytes({ 0x90, 1, 2 });
    // Reading here makes the events exist, so that the append below has a stale list to drop.
    EXPECT_EQ(eventsOf(packet), (std::vector<Bytes> { { 0x90, 1, 2 } }));

    packet->appendByte(0xF8);  // drops the events, keeps the bytes
    EXPECT_EQ(eventsOf(packet), (std::vector<Bytes> { { 0x90, 1, 2 }, { 0xF8 } }));
    EXPECT_EQ(bytesOf(packet->getData()), (Bytes { 0x90, 1, 2, 0xF8 }));

    GNList* events = GNList::createWithObjects(GNMidiEvent::createWithStatus(0xF8));
    packet->setEventsWithTime(events, 4.0);  // drops the bytes
    EXPECT_EQ(packet->getEvents(), events);
    // Left-over bytes would show here as the old four instead of the one clock.
    EXPECT_EQ(bytesOf(packet->getData()), (Bytes { 0xF8 }));

    // The explicit length of 1 keeps the literal's terminating zero out of the data.
    GNData* data = GNData::createWithBytes("\xFA", 1);
    packet->setDataWithTime(data, 5.0);  // the very data object
    EXPECT_EQ(packet->getData(), data);
    EXPECT_EQ(packet->getTime(), 5.0);
    EXPECT_EQ(eventsOf(packet), (std::vector<Bytes> { { 0xFA } }));

    GNMidiEventPacket* empty = GNMidiEventPacket::create();
    EXPECT_EQ(empty->getEvents(), nullptr);
    EXPECT_EQ(empty->getData(), nullptr);
    EXPECT_EQ(empty->getLastStatus(), 0);
}

TEST_F(GNMidiEventPacketTest, NoteOffPacketsAreSharedAndReady)
{
    for (int32_t channel : { 0, 5, 15 }) {
        SCOPED_TRACE(channel);
        GNMidiEventPacket* packet = GNMidiEventPacket::getNoteOffPacketForChannel(channel);
        EXPECT_EQ(GNMidiEventPacket::getNoteOffPacketForChannel(channel), packet);
        EXPECT_EQ(packet->getTime(), 0.0);
        // 128 keys of three bytes each: the status is written out for each key rather than left to
        // running status.
        ASSERT_EQ(packet->getData()->getLength(), 384);
        GNList* events = packet->getEvents();
        ASSERT_EQ(events->getCount(), 128);
        for (int32_t key = 0; key < 128; ++key)
            ASSERT_EQ(bytesOf(static_cast<GNMidiEvent*>(events->getObjectAtIndex(key))),
                (Bytes { static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0 }));
        EXPECT_EQ(packet->getLastStatus(), 0x80 | channel);
    }
}
