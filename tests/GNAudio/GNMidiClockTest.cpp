// MIDI clock: the sender in step with the transport, buffer by buffer, and
// the receiver that follows a master's clock.
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiClockReceiver.h"
#include "GNAudio/GNMidiClockSender.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Drives a clock sender and a clock receiver with made-up times, so that each expected beat and
// moment can be worked out exactly. The fixture gives the transport a fixed tempo and one time
// stamp, which runBuffer rewrites before each buffer. What the sender emits is collected by a
// recording port connected to it. The receiver is fed status packets by hand, and its effect on
// the transport is checked after fireQueued has run what was queued.
constexpr int32_t kFrames = 512;
constexpr double kRate = 44100.0;
constexpr double kTempo = 120.0;

using Bytes = std::vector<uint8_t>;

class GNMidiClockTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        _device = activateNullDevice(kFrames);
        _environment = GNAudioTimeEnvironment::allocAndInit();
        _environment->setTempo(kTempo);
        _manager->setTimeEnvironment(_environment);
        // One buffer lasts 512 / 44100 = 0.01161 s, the same step by which the sender test moves
        // beat and system time.
        _manager->setSongTimeIncrement(kFrames / kRate);
        _stamp = GNAudioTimeStamp::allocAndInit();
        // runBuffer changes this object in place and does not hand it over again, so the manager
        // has to go on reading this same stamp.
        _manager->setCurrentTimeStamp(_stamp);
    }

    // One buffer of the transport at that beat and system time.
    void runBuffer(double beat, double systemTime)
    {
        // Clears what the last buffer left, so that the stamp holds just the three values set
        // next.
        _stamp->invalidate();
        _stamp->setBeat(beat);
        // Beat and song time must agree with the tempo: beat 4.25 at 120 bpm is 2.125 s.
        _stamp->setSongTime(beat * 60.0 / kTempo);
        _stamp->setSystemTime(systemTime);
        _manager->willProcessBuffer(kFrames);
        _manager->didProcessBuffer();
    }

    GNRef<GNAudioNullDevice> _device;
    GNRef<GNAudioTimeEnvironment> _environment;
    GNRef<GNAudioTimeStamp> _stamp;
};

} // namespace

TEST_F(GNMidiClockTest, TheSenderInterpolatesClocksInsideTheBuffers)
{
    GNOwned<GNMidiClockSender> sender = GNMidiClockSender::allocAndInit();
    GNOwned<RecordingComponent> port = GNAllocAndInit<RecordingComponent>();
    GNMidiConnection* connection = GNMidiConnect(sender, port);
    // The start is given as 2.125 s of song time, so the sender has to convert it through the
    // tempo to reach beat 4.25.
    _manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(4.25 * 60.0 / kTempo), nullptr);
    // A new range makes a stopped sender announce its position; clearing leaves just the messages
    // of the start itself.
    port->clear();

    // A start sends where the play begins (4.25 quarter notes: 17 sixteenths)
    // and continue, never start.
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    std::vector<ReceivedMessage> messages = port->takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    // The position travels as two 7-bit halves, low half first; 17 fits into the low one.
    EXPECT_EQ(messages[0].bytes, (Bytes { 0xF2, 17, 0 }));
    EXPECT_EQ(messages[1].bytes, (Bytes { 0xFB }));
    // 4.25 beats are exactly 102 clocks, so the first clock is due right at the start.
    EXPECT_DOUBLE_EQ(sender->getNextClockBeat(), 4.25);

    // 120 beats per minute, 512 frames at 44100 Hz: 0.0116 s of song time,
    // 0.557 clocks per buffer.
    const double beatsPerBuffer = kTempo * (kFrames / kRate) / 60.0;
    // A base far from song time shows that clock times come from the stamp's system time.
    const double start = 1000.0;
    std::vector<int> clocksPerBuffer;
    std::vector<double> times;
    for (int buffer = 0; buffer < 40; ++buffer) {
        runBuffer(4.25 + buffer * beatsPerBuffer, start + buffer * kFrames / kRate);
        std::vector<ReceivedMessage> clocks = port->takeMessages();
        clocksPerBuffer.push_back(static_cast<int>(clocks.size()));
        for (const ReceivedMessage& clock : clocks) {
            EXPECT_EQ(clock.bytes, (Bytes { 0xF8 }));
            times.push_back(clock.time);
        }
    }
    // Each clock at its own moment: a 24th of a beat is 1/48 s at 120 bpm.
    ASSERT_EQ(times.size(), static_cast<size_t>(std::floor(40 * beatsPerBuffer * 24.0)) + 1);
    // Clock 1 is due 0.02083 s after the start, 0.0092 s into the second buffer. Stamping it with
    // the beginning of its buffer would miss the tolerance by far.
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR(times[k], start + k / 48.0, 1e-9) << k;
    // Clocks come in about every second buffer, never two in one buffer and
    // never two buffers without one.
    for (size_t buffer = 0; buffer < clocksPerBuffer.size(); ++buffer) {
        EXPECT_LE(clocksPerBuffer[buffer], 1);
        if (buffer > 0) {
            // Two buffers span 1.11 clocks, so a neighbouring pair must hold at least one. The
            // first buffer has no predecessor to pair with.
            EXPECT_GE(clocksPerBuffer[buffer] + clocksPerBuffer[buffer - 1], 1) << buffer;
        }
    }

    _manager->stopPlaying();
    messages = port->takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, (Bytes { 0xFC }));
    EXPECT_FALSE(sender->isPlaying());
    // The connection is undone while sender and port still exist; both are released at the end of
    // the test.
    connection->disconnect();
}

TEST_F(GNMidiClockTest, TheSenderTellsWhereThePlayWillStart)
{
    GNOwned<GNMidiClockSender> sender = GNMidiClockSender::allocAndInit();
    GNOwned<RecordingComponent> port = GNAllocAndInit<RecordingComponent>();
    GNMidiConnection* connection = GNMidiConnect(sender, port);
    // No buffer runs in this test, so each message is expected to carry the time of the test
    // clock.
    _clock.time.store(77.0);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the manager and the
        // sender passed in.
        void (*change)(GNAudioTimeManager*, GNMidiClockSender*);
        std::vector<Bytes> sent;
        double nextClock;
    };
    // The cases share one sender and run in order. The relocation to 1.3 beats is 5.2 sixteenths,
    // sent as 5, so the next clock is at 1.25 and not at 1.3. Its position stands between a stop
    // and a continue.
    const Case cases[] = {
        { "a new start while stopped, in beats", [](GNAudioTimeManager* m, GNMidiClockSender*) {
              GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
              stamp->setBeat(8.0);
              m->setPlayRangeStart(stamp);
          },
            { { 0xF2, 32, 0 } }, 8.0 },
        { "a new start in song time", [](GNAudioTimeManager* m, GNMidiClockSender*) {
              // 200 beats are 800 sixteenths, or 6 x 128 + 32, hence the bytes 0x20 and 0x06.
              m->setPlayRangeStart(GNAudioTimeStamp::timeStampWithSongTime(100.0));  // 200 beats
          },
            { { 0xF2, 0x20, 0x06 } }, 200.0 },
        { "a relocation", [](GNAudioTimeManager*, GNMidiClockSender* s) { s->relocate(1.3); },
            { { 0xFC }, { 0xF2, 5, 0 }, { 0xFB } }, 1.25 },
        { "without a start, from the beginning",
            [](GNAudioTimeManager* m, GNMidiClockSender*) { m->_setPlayRange(nullptr, nullptr); }, { { 0xF2, 0, 0 } },
            0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port->clear();
        c.change(_manager, sender);
        std::vector<Bytes> sent;
        for (const ReceivedMessage& message : port->takeMessages()) {
            sent.push_back(message.bytes);
            EXPECT_EQ(message.time, 77.0);
        }
        // Comparing the whole list also catches a message too many or a wrong order.
        EXPECT_EQ(sent, c.sent);
        EXPECT_DOUBLE_EQ(sender->getNextClockBeat(), c.nextClock);
    }
    connection->disconnect();
}

namespace {

GNMidiEventPacket* statusPacket(uint8_t status, double time)
{
    return GNMidiEventPacket::packetWithEvent(GNMidiEvent::createWithStatus(status), time);
}

} // namespace

TEST_F(GNMidiClockTest, TheReceiverFollowsAMastersClock)
{
    GNOwned<GNMidiClockReceiver> receiver = GNMidiClockReceiver::allocAndInit();
    const double start = 10.0;
    receiver->receivePacket(statusPacket(0xFA, start));
    // A count of -1 means no clock since the start; the first clock brings it to 0.
    EXPECT_EQ(receiver->getClockCount(), -1);
    // Before any clock it reckons with 0.025 s per clock.
    EXPECT_NEAR(receiver->getBeatAtSystemTime(start + 0.05), 1.0 / 24.0, 1e-12);

    // Start puts the transport at beat 0 and starts it synchronously.
    fireQueued();
    EXPECT_TRUE(_manager->isPlaying());
    EXPECT_EQ(_manager->getPlayMode(), GNAudioTimeManager::PlayModeSynchronous);
    EXPECT_EQ(_manager->getPlayRangeStart()->getBeat(), 0.0);

    // The first clock marks beat 0, not 1/24, so clock n stands for beat (n - 1) / 24 and the 25th
    // for beat 1.
    for (int clock = 1; clock <= 25; ++clock) {
        const double time = start + clock * 0.025;
        receiver->receivePacket(statusPacket(0xF8, time));
        if (clock == 1) {
            EXPECT_NEAR(receiver->getBeatAtSystemTime(time), 0.0, 1e-9);
        }
        if (clock == 13) {
            // Clock 13 is 12 steps from the start, and half an interval later the estimate lies
            // midway to the next clock.
            EXPECT_NEAR(receiver->getBeatAtSystemTime(time + 0.0125), 12.5 / 24.0, 1e-9);
        }
    }
    const double last = start + 25 * 0.025;
    EXPECT_EQ(receiver->getClockCount(), 24);
    EXPECT_NEAR(receiver->getBeatAtSystemTime(last), 1.0, 1e-9);

    // Inside a cycle of one beat the position folds back to its start.
    _manager->_setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(0.0), GNAudioTimeStamp::timeStampWithSongTime(0.5));
    _manager->_setCycleMode(1);
    // The cycle ends at 0.5 s, which is beat 1. Unfolded, this position would be 24.5 clocks, half
    // a clock past the end.
    EXPECT_NEAR(receiver->getBeatAtSystemTime(last + 0.0125), 0.5 / 24.0, 1e-9);
    EXPECT_NEAR(receiver->getBeatAtSystemTime(last + 0.25), 10.0 / 24.0, 1e-9);
    // Folding is switched off again so that it plays no part in the checks that follow.
    _manager->_setCycleMode(0);

    // Stop keeps the position: the clocks counted move the base on.
    receiver->receivePacket(statusPacket(0xFC, last + 0.01));
    EXPECT_EQ(receiver->getClockCount(), -1);
    fireQueued();
    EXPECT_FALSE(_manager->isPlaying());

    // A song position moves the transport's start.
    GNMidiEvent* position = GNMidiEvent::create();
    position->setSongPosition(8.0, false);
    receiver->receivePacket(GNMidiEventPacket::packetWithEvent(position, last + 1.0));
    fireQueued();
    // The position is taken over as beats, and on its own it does not start the transport.
    EXPECT_EQ(_manager->getPlayRangeStart()->getBeat(), 8.0);
    EXPECT_FALSE(_manager->isPlaying());
}

TEST_F(GNMidiClockTest, TheReceiverRecordsTheClockForTheTransport)
{
    GNOwned<GNMidiClockReceiver> receiver = GNMidiClockReceiver::allocAndInit();
    const double start = 20.0;
    receiver->receivePacket(statusPacket(0xFB, start));
    fireQueued();  // continue starts the transport
    ASSERT_TRUE(_manager->isPlaying());
    // Clocks 0.02 s apart differ from the 0.025 s assumed at first, so times made up from that
    // assumption would show.
    for (int clock = 1; clock <= 5; ++clock)
        receiver->receivePacket(statusPacket(0xF8, start + clock * 0.02));

    // Recording starts late: the clocks before are filled in from their arrivals.
    receiver->setRecording(true);
    for (int clock = 6; clock <= 12; ++clock)
        receiver->receivePacket(statusPacket(0xF8, start + clock * 0.02));
    // The copy is taken while recording still runs: five earlier clocks and seven new ones.
    GNList* recorded = receiver->createRecordingCopy();
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->getCount(), 12);
    for (int32_t i = 0; i < 12; ++i) {
        auto* stamp = static_cast<GNAudioTimeStamp*>(recorded->getObjectAtIndex(i));
        // Index 0 is the first clock after the continue, at beat 0 and 20.02 s; index 11 is at
        // 11/24 and 20.24 s.
        EXPECT_NEAR(stamp->getBeat(), i / 24.0, 1e-12) << i;
        EXPECT_NEAR(stamp->getSystemTime(), start + (i + 1) * 0.02, 1e-12) << i;
    }

    // The transport gets what was recorded when the recording ends.
    _manager->setRecordsMidiClock(true);
    receiver->setRecording(false);
    fireQueued();
    ASSERT_NE(_manager->getRecordedMidiClock(), nullptr);
    EXPECT_EQ(_manager->getRecordedMidiClock()->getCount(), 12);
    // Once the recording has ended, there is nothing left to copy.
    EXPECT_EQ(receiver->createRecordingCopy(), nullptr);
}
