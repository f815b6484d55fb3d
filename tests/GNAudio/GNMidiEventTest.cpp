/*
 * Checks single MIDI events: how the status byte decides length, type and channel, how the bytes
 * pack into one word, and how notes, bend, song positions and time code are read or written. Plain
 * events carry up to three bytes, while system exclusive events keep a message of free length and
 * mirror its first and last byte in the short fields. Tables of cases are run through fresh events
 * and compared with the expected bytes. Time code is covered both as eight quarter frames and as
 * one full frame message, which pack the same values differently.
 */
#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/support/MidiBytes.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using GNMidiEventTest = PoolTest;

} // namespace

TEST_F(GNMidiEventTest, MessagesAreAsLongAsTheirType)
{
    struct Case {
        uint8_t status;
        int32_t bytes;
        uint8_t type;
    };
    // Below 0xF0 the low four bits are a channel and drop out of the type, so 0x9F gives 0x90.
    // From 0xF0 on the whole byte is the type, so 0xF2 stays 0xF2. The status 0x00 counts as a
    // one-byte message.
    const Case cases[] = {
        { 0x80, 3, 0x80 }, { 0x9F, 3, 0x90 }, { 0xA3, 3, 0xA0 }, { 0xB0, 3, 0xB0 }, { 0xE1, 3, 0xE0 },
        { 0xF2, 3, 0xF2 },  // song position
        { 0xC4, 2, 0xC0 }, { 0xD0, 2, 0xD0 }, { 0xF1, 2, 0xF1 }, { 0xF3, 2, 0xF3 },
        { 0xF8, 1, 0xF8 }, { 0xFA, 1, 0xFA }, { 0xF6, 1, 0xF6 }, { 0x00, 1, 0x00 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        GNMidiEvent* event = GNMidiEvent::createWithBytes(c.status, 0x12, 0x34);
        const std::vector<uint8_t> wire = { c.status, 0x12, 0x34 };
        EXPECT_EQ(event->getByteCount(), c.bytes);
        EXPECT_EQ(bytesOf(event), std::vector<uint8_t>(wire.begin(), wire.begin() + c.bytes));
        EXPECT_EQ(event->getType(), c.type);
        // The channel is the low four bits even for system messages, where 0xF2 gives 2, so
        // callers must test isSystemMessage first if they want a real channel.
        EXPECT_EQ(event->getChannel(), c.status & 0x0F);
        EXPECT_EQ(event->isSystemMessage(), c.status >= 0xF0);
        EXPECT_FALSE(event->isSystemExclusive());
    }
    EXPECT_EQ(bytesOf(GNMidiEvent::createWithStatus(0xFC)), (std::vector<uint8_t> { 0xFC }));
    EXPECT_EQ(bytesOf(GNMidiEvent::createNoteOn(3, 60, 100)), (std::vector<uint8_t> { 0x93, 60, 100 }));
    EXPECT_EQ(bytesOf(GNMidiEvent::createNoteOff(15, 61, 0)), (std::vector<uint8_t> { 0x8F, 61, 0 }));
}

// Hosts pass a message on as one word: the status in the low byte, the data
// bytes above it, and the high byte always zero.
TEST_F(GNMidiEventTest, TheMessageWordHoldsTheBytesInWireOrder)
{
    GNMidiEvent* changed = GNMidiEvent::createNoteOn(0, 60, 100);
    changed->setBytes(0xB2, 0x07, 0x7F);
    GNMidiSystemExclusiveEvent* exclusive = GNMidiSystemExclusiveEvent::create();
    const uint8_t message[] = { 0xF0, 0x7D, 0x01, 0xF7 };
    exclusive->setData(message, sizeof message);
    // The note on packs 0x93, 60 = 0x3C and 100 = 0x64 as 0x93 | 0x3C << 8 | 0x64 << 16 =
    // 0x00643C93. The exclusive message does not fit in a word, so its first and last byte stand
    // for it.
    const struct {
        const char* what;
        GNMidiEvent* event;
        uint32_t word;
    } cases[] = {
        { "note on", GNMidiEvent::createNoteOn(3, 60, 100), 0x00643C93u },
        { "pitch bend, both data bytes high", GNMidiEvent::createWithBytes(0xE1, 0x7F, 0x40), 0x00407FE1u },
        { "one byte", GNMidiEvent::createWithStatus(0xFC), 0x000000FCu },
        { "bytes set again", changed, 0x007F07B2u },
        { "system exclusive: its status and end byte", exclusive, 0x0000F7F0u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event->getMessageWord(), c.word);
    }
}

TEST_F(GNMidiEventTest, SetMessageRefusesBytesThatDoNotFit)
{
    struct Case {
        uint8_t channel;
        uint8_t parameter1;
        uint8_t parameter2;
        const char* assertion;
    };
    const Case cases[] = {
        { 16, 1, 1, "(channel & 0xF0) == 0" },
        { 0, 0x80, 1, "(parameter1 & 0x80) == 0" },
        { 0, 1, 0xFF, "(parameter2 & 0x80) == 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assertion);
        GNMidiEvent* event = GNMidiEvent::createWithBytes(0x90, 1, 2);
        // Bad arguments raise before anything is stored, which the unchanged bytes below confirm.
        // In each case one argument is out of range, so the assertion text tells which check
        // fired.
        const Raised raised = raisedBy([&] { event->setMessage(0xB0, c.channel, c.parameter1, c.parameter2); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(std::string("GNMidiEvent.cpp: ") + c.assertion + "."), std::string::npos);
        EXPECT_EQ(bytesOf(event), (std::vector<uint8_t> { 0x90, 1, 2 }));  // unchanged
    }
    // setBytes stores without checks
    GNMidiEvent* event = GNMidiEvent::create();
    event->setBytes(0x90, 0xFF, 0x80);
    EXPECT_EQ(event->getParameter1(), 0xFF);
}

TEST_F(GNMidiEventTest, ReadsNotesPressureBendAndControllers)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool noteOn;
        bool noteOff;
        uint8_t pressure;
        float pitchBend;
    };
    // The bend is -1 + (first + second * 128) / 8192. With 0x00 and 0x40 that is -1 + 64 * 128 /
    // 8192 = 0, and the highest value, 16383, ends one step short of 1.
    const Case cases[] = {
        { { 0x90, 60, 100 }, true, false, 0, -1.0f + (60 / 8192.0f) + (100 * 128 / 8192.0f) },
        { { 0x90, 60, 0 }, false, true, 0, 0 },  // a note on with velocity 0 is a note off
        { { 0x80, 60, 64 }, false, true, 0, 0 },
        { { 0xA2, 60, 33 }, false, false, 33, 0 },   // polyphonic pressure: the second byte
        { { 0xD2, 44, 33 }, false, false, 44, 0 },   // channel pressure: the first byte
        { { 0xE0, 0x00, 0x00 }, false, false, 0, -1.0f },
        { { 0xE0, 0x00, 0x40 }, false, false, 0, 0.0f },
        { { 0xE0, 0x7F, 0x7F }, false, false, 0, 8191.0f / 8192.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes[0]);
        GNMidiEvent* event = GNMidiEvent::createWithBytes(c.bytes[0], c.bytes[1], c.bytes[2]);
        GNNoAllocationScope tripwire;
        EXPECT_EQ(event->isNoteOn(), c.noteOn);
        EXPECT_EQ(event->isNoteOff(), c.noteOff);
        EXPECT_EQ(event->getPressure(), c.pressure);
        // Bend is compared for 0xE0 statuses alone; the controller getters below return the raw
        // data bytes whatever the status.
        if ((c.bytes[0] & 0xF0) == 0xE0) {
            EXPECT_EQ(event->getPitchBend(), c.pitchBend);
        }
        EXPECT_EQ(event->getControllerNumber(), c.bytes[1]);
        EXPECT_EQ(event->getControllerValue(), c.bytes[2]);
    }
}

TEST_F(GNMidiEventTest, SongPositionsCountSixteenths)
{
    struct Case {
        double position;
        bool rounding;
        uint8_t low;
        uint8_t high;
        double encoded;
    };
    // Positions are stored as position * 4, split into seven low and seven high bits. So 1.2
    // becomes 4.8, cut to 4 or rounded to 5, and 100 becomes 400 = 3 * 128 + 16. The limit is
    // 16383, which is 4095.75.
    const Case cases[] = {
        { -3.0, false, 0, 0, 0.0 },     // before the start counts as the start
        { 1.2, false, 4, 0, 1.0 },      // truncated to a sixteenth
        { 1.2, true, 5, 0, 1.25 },      // rounded to the nearest
        { 0.9999999, false, 4, 0, 1.0 },  // a hair below a sixteenth is that sixteenth
        { 100.0, false, 400 & 0x7F, 400 >> 7, 100.0 },
        { 4095.75, false, 0x7F, 0x7F, 4095.75 },  // the last sixteenth 14 bits hold
        { 4096.0, false, 0x7F, 0x7F, 4095.75 },   // one beyond saturates instead of wrapping to 0
        { 10000.0, false, 0x7F, 0x7F, 4095.75 },  // the answer is what the bytes carry, never more
        { 1e12, false, 0x7F, 0x7F, 4095.75 },     // far beyond an int too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + (c.rounding ? " rounded" : ""));
        GNMidiEvent* event = GNMidiEvent::create();
        // The setter returns the position it stored, so a caller can see how far the request was
        // off.
        EXPECT_EQ(event->setSongPosition(c.position, c.rounding), c.encoded);
        EXPECT_EQ(event->getStatus(), 0xF2);
        EXPECT_EQ(event->getParameter1(), c.low);
        EXPECT_EQ(event->getParameter2(), c.high);
        EXPECT_EQ(event->getSongPosition(), ((c.high << 7) | c.low) * 0.25);
    }
}

TEST_F(GNMidiEventTest, QuarterFramesCarryOneNibbleEach)
{
    const GNAudioSMPTETime time { 3, 23, 45, 31, 29 };  // 23:45:31:29 at 30 frames
    // The high four bits hold the piece number, the low four its value. Even pieces take the low
    // nibble of a field and odd ones the bits above: 29 = 0x1D gives 0x0D, then 0x11. The last
    // value is 3 << 1 | 1 = 7, hence 0x77.
    const uint8_t expected[] = {
        0x0D,  // frames low: 29 = 0x1D
        0x11,  // frames high
        0x2F,  // seconds low: 31 = 0x1F
        0x31,
        0x4D,  // minutes low: 45 = 0x2D
        0x52,
        0x67,  // hours low: 23 = 0x17
        0x77,  // rate type 3 in bits 1-2, hours bit 4
    };
    for (int messageType = 0; messageType < 8; ++messageType) {
        SCOPED_TRACE(messageType);
        uint8_t bytes[2] = {};
        {
            // The inner block ends the scope before the checks and the event creation below.
            GNNoAllocationScope tripwire;
            GNMidiFillQuarterFrame(bytes, messageType, time);
        }
        EXPECT_EQ(bytes[0], 0xF1);
        EXPECT_EQ(bytes[1], expected[messageType]);
        GNMidiEvent* event = GNMidiEvent::createWithBytes(bytes[0], bytes[1], 0);
        EXPECT_EQ(event->getQuarterFramePiece(), messageType);
        EXPECT_EQ(event->getQuarterFrameValue(), expected[messageType] & 0x0F);
    }
    uint8_t bytes[2] = {};
    GNMidiFillQuarterFrame(bytes, 7, GNAudioSMPTETime { 3, 23, 0, 0, 0 });
    EXPECT_EQ(bytes[1], 0x77);
    GNMidiFillQuarterFrame(bytes, 9, time);  // beyond 7: the type bits alone
    EXPECT_EQ(bytes[1], 0x10);
}

TEST_F(GNMidiEventTest, SystemExclusiveEventsKeepTheWholeMessage)
{
    GNMidiSystemExclusiveEvent* event = GNMidiSystemExclusiveEvent::create();
    EXPECT_TRUE(event->isSystemExclusive());
    EXPECT_EQ(event->getByteCount(), 0);
    const uint8_t message[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    event->setData(message, sizeof message);
    EXPECT_EQ(bytesOf(event), std::vector<uint8_t>(message, message + sizeof message));
    EXPECT_EQ(event->getStatus(), 0xF0);
    // For an exclusive event the first parameter is the closing byte of the message, not its
    // second byte.
    EXPECT_EQ(event->getParameter1(), 0xF7);
    EXPECT_FALSE(event->isFullFrameTimeCode());
    // Another kind of exclusive message yields a zeroed time rather than an error; adding the
    // fields lets one check cover the five.
    const GNAudioSMPTETime none = event->getFullFrameTime();
    EXPECT_EQ(none.hours + none.minutes + none.seconds + none.frames + none.frameRateType, 0);
}

TEST_F(GNMidiEventTest, FullFrameTimeCodeRoundTrips)
{
    struct Case {
        GNAudioSMPTETime time;
        std::vector<uint8_t> message;
    };
    // The sixth byte packs rate and hours as rate << 5 | hours: 1 and 1 give 0x21, 3 and 23 give
    // 0x60 | 0x17 = 0x77, and 2 and 0 give 0x40.
    const Case cases[] = {
        { { 1, 1, 2, 3, 4 }, { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7 } },
        { { 3, 23, 59, 59, 29 }, { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x77, 0x3B, 0x3B, 0x1D, 0xF7 } },
        { { 2, 0, 10, 0, 2 }, { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x40, 0x0A, 0x00, 0x02, 0xF7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.hours);
        GNMidiSystemExclusiveEvent* event = GNMidiSystemExclusiveEvent::create();
        event->setFullFrameTime(c.time);
        EXPECT_EQ(bytesOf(event), c.message);
        EXPECT_TRUE(event->isFullFrameTimeCode());
        const GNAudioSMPTETime back = event->getFullFrameTime();
        EXPECT_EQ(back.frameRateType, c.time.frameRateType);
        EXPECT_EQ(back.hours, c.time.hours);
        EXPECT_EQ(back.minutes, c.time.minutes);
        EXPECT_EQ(back.seconds, c.time.seconds);
        EXPECT_EQ(back.frames, c.time.frames);
    }
}
