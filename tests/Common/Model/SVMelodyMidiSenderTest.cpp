// The melody's MIDI sender: each buffer's events leave in time order,
// stamped where the buffer plays them, without allocating; a relocation
// seeks and ends what its counts say sounds; a stop resets the melody's
// channels; an inactive sender is silent; the closing messages end what
// sounds; and new events, play-range changes and stops are handed over
// while another thread sends.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotificationCenter.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace {

// Keeps what it receives in a fixed table, so that receiving allocates
// nothing.
class FixedRecorder : public GNMidiComponent {
public:
    struct Message {
        uint8_t status;
        uint8_t key;
        double time;
    };
    void receivePacket(GNMidiEventPacket* packet) override
    {
        GNData* data = packet->getData();
        const uint8_t* bytes = data ? static_cast<const uint8_t*>(data->bytes()) : nullptr;
        const int32_t at = count.load(std::memory_order_relaxed);
        if (bytes && at < kSize)
            messages[at] = { bytes[0], bytes[1], packet->getTime() };
        const auto length = data ? static_cast<int32_t>(data->getLength()) : 0;
        for (int32_t i = 0; i < length && byteCount < kByteSize; ++i)
            stream[byteCount++] = bytes[i];
        count.store(at + 1, std::memory_order_release);
    }
    // Every byte received, in order, as hex pairs (for the goldens).
    std::string hex(int32_t from = 0) const
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (int32_t i = from; i < byteCount; ++i) {
            text += digits[stream[i] >> 4];
            text += digits[stream[i] & 15];
        }
        return text;
    }
    static constexpr int32_t kSize = 64;
    static constexpr int32_t kByteSize = 4096;
    Message messages[kSize] {};
    std::atomic<int32_t> count { 0 };
    uint8_t stream[kByteSize] {};
    int32_t byteCount = 0;
};

class SVMelodyMidiSenderTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        sender = GNRef<SVMelodyMidiSender>::adopt(SVMelodyMidiSender::allocAndInit().detach());
        recorder = GNRef<FixedRecorder>::adopt(GNAllocAndInit<FixedRecorder>().detach());
        GNMidiConnect(sender, recorder);
        sender->setActive(true);
    }
    void TearDown() override
    {
        sender->setActive(false);
        sender->removeAllConnections();
        sender.reset();
        recorder.reset();
        arrangement->dismantle();
        arrangement.reset();
        PoolTest::TearDown();
    }
    // 120 bpm: a quarter note is half a second.
    SVTimeTrack* timeTrack() { return arrangement->getTimeTrack(); }
    // Buffers of 0.1 s from `from` to `to`, the system clock 100 s ahead of
    // the song, under the allocation tripwire.
    void play(double from, double to)
    {
        for (double t = from; t < to - 1e-9; t += 0.1) {
            GNNoAllocationScope tripwire;
            sender->sendEventsInSongTimeRange(t, t + 0.1, 100.0 + t, 0.1);
        }
    }

    GNRef<SVArrangement> arrangement;
    GNRef<SVMelodyMidiSender> sender;
    GNRef<FixedRecorder> recorder;
};

TEST_F(SVMelodyMidiSenderTest, EachBufferSendsItsEventsInTimeOrderWithoutAllocating)
{
    // As a melody makes them: the note's bend comes after its note off.
    GNList* packets = GNList::create();
    packets->addObject(SVMelody::createMidiEvent(0x92, 60, 100, 1.0));
    packets->addObject(SVMelody::createMidiEvent(0x82, 60, 64, 2.0));
    packets->addObject(SVMelody::createMidiEvent(0xE2, 0, 64, 0.5));
    ASSERT_TRUE(sender->setEvents(packets, timeTrack()));
    ASSERT_EQ(sender->getEventCount(), 3);

    play(0.0, 0.7);
    ASSERT_EQ(recorder->count.load(), 2);
    EXPECT_TRUE(sender->isNoteSounding(2, 60));
    play(0.7, 1.5);
    struct Expected {
        uint8_t status;
        double time;
    };
    const Expected expected[] = { { 0xE2, 100.25 }, { 0x92, 100.5 }, { 0x82, 101.0 } };
    ASSERT_EQ(recorder->count.load(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder->messages[i].status, expected[i].status);
        EXPECT_NEAR(recorder->messages[i].time, expected[i].time, 1e-9);
    }
    EXPECT_FALSE(sender->isNoteSounding(2, 60));
    EXPECT_EQ(sender->getEventPosition(), 3);

    // Played again from 0.4 s: the note on and off once more.
    play(0.4, 1.5);
    ASSERT_EQ(recorder->count.load(), 5);
    EXPECT_EQ(recorder->messages[3].status, 0x92);
    EXPECT_EQ(recorder->messages[4].status, 0x82);
}

TEST_F(SVMelodyMidiSenderTest, AnInactiveSenderIsSilentAndClosingEndsWhatSounds)
{
    GNList* packets = GNList::create();
    packets->addObject(SVMelody::createMidiEvent(0x9F, 72, 90, 0.2));
    packets->addObject(SVMelody::createMidiEvent(0x90, 127, 90, 0.4));
    packets->addObject(SVMelody::createMidiEvent(0x8F, 72, 64, 4.0));
    ASSERT_TRUE(sender->setEvents(packets, timeTrack()));
    sender->setActive(false);
    play(0.0, 0.5);
    EXPECT_EQ(recorder->count.load(), 0);
    sender->setActive(true);
    play(0.0, 0.5);
    ASSERT_EQ(recorder->count.load(), 2);
    sender->sendClosingMessages();
    ASSERT_EQ(recorder->count.load(), 4);
    // Note offs for both keys, and nothing sounds any more.
    EXPECT_EQ(recorder->messages[2].status, 0x80);
    EXPECT_EQ(recorder->messages[2].key, 127);
    EXPECT_EQ(recorder->messages[3].status, 0x8F);
    EXPECT_EQ(recorder->messages[3].key, 72);
    EXPECT_FALSE(sender->isNoteSounding(15, 72));
    sender->sendClosingMessages();
    EXPECT_EQ(recorder->count.load(), 4);
}

TEST(SVMelodyMidiSenderThreads, NewEventsAreHandedOverWhileAnotherThreadSends)
{
    GNAutoreleasePool* outer = GNAutoreleasePool::allocAndInit().detach();
    GNRef<SVArrangement> arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    GNRef<SVMelodyMidiSender> sender = GNRef<SVMelodyMidiSender>::adopt(SVMelodyMidiSender::allocAndInit().detach());
    GNRef<FixedRecorder> recorder = GNRef<FixedRecorder>::adopt(GNAllocAndInit<FixedRecorder>().detach());
    GNMidiConnect(sender, recorder);
    sender->setActive(true);
    std::atomic<bool> stop { false };
    std::atomic<int64_t> passes { 0 };
    std::thread audio([&] {
        double t = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            GNNoAllocationScope tripwire;
            sender->sendEventsInSongTimeRange(t, t + 0.01, t, 0.01);
            t = t >= 2.0 ? 0.0 : t + 0.01;
            // Now and then the transport stops and starts again.
            if (passes.fetch_add(1, std::memory_order_relaxed) % 97 == 96) {
                sender->timeManagerDidStopPlaying(nullptr);
                sender->timeManagerWillStartPlaying(nullptr);
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNList* packets = GNList::create();
        for (int n = 0; n < 8; ++n) {
            packets->addObject(SVMelody::createMidiEvent(0x90, 60 + n, 100, 0.5 * n + 0.01 * (i % 5)));
            packets->addObject(SVMelody::createMidiEvent(0x80, 60 + n, 64, 0.5 * n + 0.4));
        }
        EXPECT_TRUE(sender->setEvents(i % 7 == 6 ? nullptr : packets, arrangement->getTimeTrack()));
        // The play range changes while the other thread sends.
        GNNotificationCenter::getDefaultCenter()->postNotification(GNAudioTimeManagerGetPlayRangeChangedNotification(),
            arrangement, nullptr, GNPostNow, 0);
        pool->release();
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(passes.load(), 0);
    sender->setActive(false);
    sender->removeAllConnections();
    arrangement->dismantle();
    sender.reset();
    recorder.reset();
    arrangement.reset();
    outer->release();
}

// What ends notes: counts per key and channel, the switch-off on a jump,
// the resets at stop with the melody's pitch bend and envelope, and
// buffers that follow one another never counting as jumps.
class MelodySenderResets : public SVMelodyMidiSenderTest {
protected:
    // The sender plays the melody of a track with these settings.
    SVMelody* sendingMelody(int32_t channel, bool pitchBend, int32_t bendMode, bool envelope)
    {
        SVMelody* melody = arrangement->addNewTrack()->getMelody();
        melody->_setMidiSendChannel(channel);
        melody->_setShouldUsePitchBend(pitchBend);
        melody->_setPitchBendMode(bendMode);
        melody->_setShouldUseEnvelope(envelope);
        melody->_setEnvelopeCtrlNum(11);
        sender->setMelody(melody);
        return melody;
    }
    // Packets of (status, key, velocity, quarter) in the order given.
    static GNList* events(std::initializer_list<std::array<double, 4>> list)
    {
        GNList* packets = GNList::create();
        for (const auto& e : list)
            packets->addObject(SVMelody::createMidiEvent(static_cast<uint8_t>(e[0]), static_cast<uint8_t>(e[1]),
                static_cast<uint8_t>(e[2]), e[3]));
        return packets;
    }
    // Buffers of `step` seconds from `from` to `to`, each under the tripwire.
    void playInSteps(double from, double to, double step)
    {
        for (double t = from; t < to - 1e-9; t += step) {
            GNNoAllocationScope tripwire;
            sender->sendEventsInSongTimeRange(t, t + step, 100.0 + t, step);
        }
    }
    void stop()
    {
        GNNoAllocationScope tripwire;
        sender->timeManagerDidStopPlaying(nullptr);
    }
    static std::string allOff(int32_t channel)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (int32_t key = 0; key < 128; ++key) {
            text += '8';
            text += digits[channel];
            text += digits[key >> 4];
            text += digits[key & 15];
            text += "00";
        }
        return text;
    }
};

TEST_F(MelodySenderResets, CountsSaturateAtBothEnds)
{
    struct Case {
        int32_t ons;
        int32_t offs;
        int32_t count;
    };
    const Case cases[] = {
        { 2, 1, 1 },
        { 1, 3, 0 },      // never below 0
        { 130, 0, 127 },  // never above 127
        { 130, 2, 125 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ons << " on, " << c.offs << " off");
        GNList* packets = GNList::create();
        for (int32_t i = 0; i < c.ons; ++i)
            packets->addObject(SVMelody::createMidiEvent(0x95, 61, 90, 0.1));
        for (int32_t i = 0; i < c.offs; ++i)
            packets->addObject(SVMelody::createMidiEvent(0x85, 61, 0, 0.2));
        ASSERT_TRUE(sender->setEvents(packets, timeTrack()));
        playInSteps(0.0, 0.2, 0.1);
        EXPECT_EQ(sender->getNoteCount(5, 61), c.count);
        EXPECT_EQ(sender->getNoteCount(5, 60), 0);
        sender->sendClosingMessages();
        EXPECT_EQ(sender->getNoteCount(5, 61), 0);
    }
}

TEST_F(MelodySenderResets, JumpEndsExactlyTheCountedNotesAndContinuesThere)
{
    struct Case {
        const char* name;
        double jumpTo;
        const char* expected;  // after the jump, up to 3 s
    };
    // Two note ons of key 0x40 and one off, on channel 2; at 2 s key 0x43.
    const Case cases[] = {
        { "forward", 1.5, "824040" "924364" },
        { "backward", 0.0, "824040" "924064" "924064" "824000" "924364" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sender->setEvents(events({ { 0x92, 0x40, 0x64, 0.1 }, { 0x92, 0x40, 0x64, 0.2 },
                                                  { 0x82, 0x40, 0x00, 0.3 }, { 0x92, 0x43, 0x64, 4.0 } }),
            timeTrack()));
        recorder->byteCount = 0;
        playInSteps(0.0, 0.5, 0.1);
        ASSERT_EQ(recorder->hex(), "924064924064824000");
        EXPECT_EQ(sender->getNoteCount(2, 0x40), 1);
        playInSteps(c.jumpTo, 3.0, 0.1);
        // One note off (velocity 64) for the one count, then from there on.
        EXPECT_EQ(recorder->hex(9), c.expected);
        EXPECT_EQ(sender->getNoteCount(2, 0x43), 1);
        sender->sendClosingMessages();
    }
}

TEST_F(MelodySenderResets, StopResetsTheMelodysChannelsWithItsControllers)
{
    struct Case {
        const char* name;
        int32_t channel;
        bool pitchBend;
        int32_t bendMode;
        bool envelope;
        std::string expected;
    };
    const Case cases[] = {
        { "plain", 3, false, 0, false, allOff(3) },
        { "pitch bend", 3, true, 1, false, allOff(3) + "E30040" },
        { "envelope", 9, false, 2, true, allOff(9) + "B90B7F" },
        { "two channels", 3, true, 2, false, allOff(3) + "E30040" + allOff(4) + "E40040" },
        { "two channels and envelope", 6, true, 2, true,
            allOff(6) + "E60040" + "B60B7F" + allOff(7) + "E70040" + "B70B7F" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sendingMelody(c.channel, c.pitchBend, c.bendMode, c.envelope);
        const uint8_t on = static_cast<uint8_t>(0x90 | c.channel);
        ASSERT_TRUE(sender->setEvents(events({ { double(on), 60, 100, 0.1 } }), timeTrack()));
        sender->timeManagerWillStartPlaying(nullptr);
        playInSteps(0.0, 0.2, 0.1);
        recorder->byteCount = 0;
        stop();
        EXPECT_EQ(recorder->hex(), c.expected);
        EXPECT_EQ(sender->getNoteCount(c.channel, 60), 0);
        // Nothing sent since: a second stop sends nothing.
        recorder->byteCount = 0;
        stop();
        EXPECT_EQ(recorder->hex(), "");
    }
}

TEST_F(MelodySenderResets, FollowingBuffersNeverCountAsJumps)
{
    struct Case {
        int32_t frames;
        double sampleRate;
    };
    // At 180 bpm 4096 frames are more than a tenth of a beat.
    const Case cases[] = { { 4096, 44100 }, { 4096, 22050 }, { 64, 96000 }, { 512, 48000 } };
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getBarTimeDefinitionAtTime(0), 180, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " at " << c.sampleRate);
        // A note held from the first quarter to the sixth.
        ASSERT_TRUE(sender->setEvents(events({ { 0x90, 0x30, 0x50, 1.0 }, { 0x80, 0x30, 0x00, 6.0 } }), timeTrack()));
        recorder->byteCount = 0;
        playInSteps(0.0, 2.5, c.frames / c.sampleRate);
        EXPECT_EQ(recorder->hex(), "903050803000");
    }
}

TEST_F(MelodySenderResets, PlayRangeChangeEndsWhatSoundsAtTheNextBuffer)
{
    ASSERT_TRUE(sender->setEvents(events({ { 0x91, 0x3C, 0x64, 0.1 }, { 0x81, 0x3C, 0x00, 8.0 } }), timeTrack()));
    playInSteps(0.0, 0.3, 0.1);
    recorder->byteCount = 0;
    GNNotificationCenter::getDefaultCenter()->postNotification(GNAudioTimeManagerGetPlayRangeChangedNotification(),
        arrangement, nullptr, GNPostNow, 0);
    playInSteps(0.3, 0.4, 0.1);
    EXPECT_EQ(recorder->hex(), "813C40");
    EXPECT_EQ(sender->getNoteCount(1, 0x3C), 0);
}

} // namespace
