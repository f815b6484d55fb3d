// The melody's MIDI sender: each buffer's events leave in time order,
// stamped where the buffer plays them, without allocating; a relocation
// seeks; an inactive sender is silent; the closing messages end what
// sounds; and new events are handed over while another thread sends.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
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
        const uint8_t* bytes = packet->getData() ? static_cast<const uint8_t*>(packet->getData()->bytes()) : nullptr;
        const int32_t at = count.load(std::memory_order_relaxed);
        if (bytes && at < kSize)
            messages[at] = { bytes[0], bytes[1], packet->getTime() };
        count.store(at + 1, std::memory_order_release);
    }
    static constexpr int32_t kSize = 64;
    Message messages[kSize] {};
    std::atomic<int32_t> count { 0 };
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
            passes.fetch_add(1, std::memory_order_relaxed);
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

} // namespace
