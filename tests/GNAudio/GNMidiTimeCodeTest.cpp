// MIDI time code: the sender's quarter frames and full frames at every
// frame rate, and the receiver that assembles them and steers the transport.
#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMTCReceiver.h"
#include "GNAudio/GNMTCSender.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr double kRate = 44100.0;
constexpr double kIncrement = kFrames / kRate;

using Bytes = std::vector<uint8_t>;

class OffsetDelegate : public GNAudioTimeManagerDelegate {
public:
    double audioTimeManagerGetSyncOffset(GNAudioTimeManager*) override { return offset; }
    double offset = 0.0;
};

class GNMidiTimeCodeTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        _device = activateNullDevice(kFrames);
        _manager->setSongTimeIncrement(kIncrement);
        _manager->setDelegate(&_delegate);
        _stamp = GNAudioTimeStamp::allocAndInit();
        _manager->setCurrentTimeStamp(_stamp);
        _sender = GNMTCSender::allocAndInit();
        _port = GNAllocAndInit<RecordingComponent>();
        _connection = GNMidiConnect(_sender, _port);
    }
    void TearDown() override
    {
        _connection->disconnect();
        EngineTest::TearDown();
    }

    void startTransport()
    {
        _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        _port->clear();
    }

    // One buffer of the transport; the system time follows the song time.
    void runBuffer(double songTime)
    {
        _stamp->invalidate();
        _stamp->setSongTime(songTime);
        _stamp->setSystemTime(songTime + 100.0);
        _manager->willProcessBuffer(kFrames);
        _manager->didProcessBuffer();
    }

    // Buffers from the song time on until `count` quarter frames went out.
    std::vector<ReceivedMessage> quarterFramesFrom(double songTime, size_t count)
    {
        std::vector<ReceivedMessage> frames;
        for (int buffer = 0; frames.size() < count && buffer < 1000; ++buffer) {
            runBuffer(songTime + buffer * kIncrement);
            for (const ReceivedMessage& message : _port->takeMessages())
                frames.push_back(message);
        }
        frames.resize(std::min(frames.size(), count));
        return frames;
    }

    OffsetDelegate _delegate;
    GNRef<GNAudioNullDevice> _device;
    GNRef<GNAudioTimeStamp> _stamp;
    GNRef<GNMTCSender> _sender;
    GNRef<RecordingComponent> _port;
    GNMidiConnection* _connection = nullptr;
};

} // namespace

TEST_F(GNMidiTimeCodeTest, AFullFrameIsTheTenByteMessage)
{
    _sender->setFrameRateType(1);
    _clock.time.store(5.0);
    const double seconds = 3600 + 2 * 60 + 3 + 4 / 25.0;
    EXPECT_NEAR(_sender->sendFullFrame(seconds, 9.0), seconds, 1e-9);
    std::vector<ReceivedMessage> sent = _port->takeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (Bytes { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7 }));
    EXPECT_EQ(sent[0].time, 9.0);

    // A negative time is the start; a start sends the play range's start,
    // less the sync offset, now.
    _sender->sendFullFrame(-2.0, 9.0);
    EXPECT_EQ(_port->takeMessages()[0].bytes, (Bytes { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x20, 0, 0, 0, 0xF7 }));
    _delegate.offset = 1.0;
    _manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(11.5), nullptr);  // sent while stopped
    std::vector<ReceivedMessage> position = _port->takeMessages();
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(position[0].bytes, (Bytes { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x20, 0, 10, 12, 0xF7 }));
    EXPECT_EQ(position[0].time, 5.0);
    EXPECT_DOUBLE_EQ(_sender->getNextQuarterFrameTime(), 10.48);
}

TEST_F(GNMidiTimeCodeTest, QuarterFramesCarryTheTimePieceByPiece)
{
    _sender->setFrameRateType(3);
    startTransport();
    const double hours23 = 23 * 3600.0;
    std::vector<ReceivedMessage> frames = quarterFramesFrom(hours23, 9);
    std::vector<Bytes> bytes;
    for (const ReceivedMessage& frame : frames)
        bytes.push_back(frame.bytes);
    EXPECT_EQ(bytes, (std::vector<Bytes> { { 0xF1, 0x00 }, { 0xF1, 0x10 }, { 0xF1, 0x20 }, { 0xF1, 0x30 },
                         { 0xF1, 0x40 }, { 0xF1, 0x50 }, { 0xF1, 0x67 }, { 0xF1, 0x77 }, { 0xF1, 0x02 } }));
    // Each at its own moment inside the buffers: a quarter frame is 1/120 s at 30 frames.
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_NEAR(frames[k].time, hours23 + 100.0 + k / 120.0, 1e-6) << k;
}

TEST_F(GNMidiTimeCodeTest, AJumpOfMoreThanHalfASecondStartsAgainAtPieceZero)
{
    _sender->setFrameRateType(1);
    startTransport();
    std::vector<ReceivedMessage> before = quarterFramesFrom(10.0, 3);
    EXPECT_EQ(before.back().bytes, (Bytes { 0xF1, 0x2A }));  // message type 2: the seconds' low nibble
    // Less than half a second on: the quarter frames go on.
    runBuffer(10.2);
    EXPECT_NE(_sender->getPiece(), 0);
    _port->clear();
    // 20 s: a new frame from message type 0, 00:00:20:00.
    std::vector<ReceivedMessage> after = quarterFramesFrom(20.0, 4);
    EXPECT_EQ(after[0].bytes, (Bytes { 0xF1, 0x00 }));
    EXPECT_EQ(after[2].bytes, (Bytes { 0xF1, 0x24 }));
    EXPECT_EQ(after[3].bytes, (Bytes { 0xF1, 0x31 }));
}

TEST_F(GNMidiTimeCodeTest, EveryFrameRateTheReceiverDecodesCanBeSent)
{
    struct Case {
        int32_t type;      // asked for
        int32_t sentType;  // sent and decoded
        double quarterFrame;
    };
    const Case cases[] = {
        { 0, 0, 1 / 96.0 },    // 24 frames per second
        { 1, 1, 1 / 100.0 },   // 25
        { 2, 2, 1 / 119.88 },  // 29.97 drop-frame
        { 3, 3, 1 / 120.0 },   // 30
        { 5, 2, 1 / 119.88 },  // 29.97 drop-frame under its other number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        resetEngine();
        _device = activateNullDevice(kFrames);
        _manager->setSongTimeIncrement(kIncrement);
        _manager->setCurrentTimeStamp(_stamp);
        GNOwned<GNMTCReceiver> receiver = GNMTCReceiver::allocAndInit();
        receiver->setIgnoresHours(false);
        GNMidiConnection* listening = GNMidiConnect(_sender, receiver);
        _sender->setFrameRateType(c.type);
        EXPECT_EQ(_sender->getFrameRateType(), c.sentType);
        startTransport();
        // 1:02:03 and some frames, sent a quarter frame at a time over two frames.
        const double song = 3723.5;
        std::vector<ReceivedMessage> frames = quarterFramesFrom(song, 16);
        GNAudioSMPTETime expected {};
        GNAudioConvertSecondsToSMPTE(&expected,
            GNAudioRoundSecondsToSMPTEFrame(song, c.sentType) + 8 * c.quarterFrame, c.sentType);
        GNAudioSMPTETime received = receiver->getTime();
        EXPECT_EQ(received.frameRateType, c.sentType);
        EXPECT_EQ(received.hours, 1);
        EXPECT_EQ(received.minutes, 2);
        EXPECT_EQ(received.seconds, 3);
        EXPECT_EQ(received.frames, expected.frames);
        EXPECT_DOUBLE_EQ(receiver->getQuarterFrameDuration(), c.quarterFrame);
        listening->disconnect();
        _manager->stopPlaying();
    }
}

TEST_F(GNMidiTimeCodeTest, RatesNoReceiverDecodesAreRefusedWithAMessage)
{
    _sender->setFrameRateType(1);
    for (int32_t type : { 4, -1, 6, 7 }) {
        SCOPED_TRACE(type);
        LogCapture log;
        _sender->setFrameRateType(type);
        EXPECT_EQ(_sender->getFrameRateType(), 1);
        EXPECT_DOUBLE_EQ(_sender->getQuarterFrameDuration(), 0.01);
        EXPECT_TRUE(log.contains("cannot be sent as MIDI time code"));
        EXPECT_TRUE(log.contains("the sender keeps type 1"));
    }
}

namespace {

// The eight quarter frames of a time, 0.01 s apart from `start` on.
void sendTime(GNMTCReceiver* receiver, GNAudioSMPTETime time, double start)
{
    for (int messageType = 0; messageType < 8; ++messageType) {
        uint8_t bytes[2];
        GNMidiFillQuarterFrame(bytes, messageType, time);
        receiver->receivePacket(
            GNMidiEventPacket::packetWithEvent(GNMidiEvent::createWithBytes(bytes[0], bytes[1], 0), start + messageType * 0.01));
    }
}

} // namespace

TEST_F(GNMidiTimeCodeTest, TheReceiverFollowsTheMasterAndStartsTheTransport)
{
    struct Case {
        const char* what;
        bool ignoresHours;
        double songTime;
    };
    const Case cases[] = {
        { "hours are ignored by default: 01:02:03:04 is 00:02:03:04", true, 123.16 },
        { "or taken as they come", false, 3723.16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        GNOwned<GNMTCReceiver> receiver = GNMTCReceiver::allocAndInit();
        receiver->setIgnoresHours(c.ignoresHours);
        const double start = 50.0;
        sendTime(receiver, GNAudioSMPTETime { 1, 1, 2, 3, 4 }, start);
        EXPECT_TRUE(receiver->isRunning());
        EXPECT_EQ(receiver->getTime().hours, c.ignoresHours ? 0 : 1);
        // The time refers to the first quarter frame's arrival.
        EXPECT_NEAR(receiver->getSongTimeAtSystemTime(start), c.songTime, 1e-9);
        EXPECT_NEAR(receiver->getSongTimeAtSystemTime(start + 1.0), c.songTime + 1.0, 1e-9);
        // The first frame places the transport, the next one starts it.
        fireQueued();
        ASSERT_NE(_manager->getPlayRangeStart(), nullptr);
        EXPECT_NEAR(_manager->getPlayRangeStart()->getSongTime(), c.songTime, 1e-9);
        EXPECT_FALSE(_manager->isPlaying());
        sendTime(receiver, GNAudioSMPTETime { 1, 1, 2, 3, 6 }, start + 0.08);
        fireQueued();
        EXPECT_TRUE(_manager->isPlaying());
        EXPECT_EQ(_manager->getPlayMode(), GNAudioTimeManager::PlayModeSynchronous);
    }
}

TEST_F(GNMidiTimeCodeTest, WhileHoldingTheReceiverOnlyWatchesForTheMasterToStop)
{
    GNOwned<GNMTCReceiver> receiver = GNMTCReceiver::allocAndInit();
    sendTime(receiver, GNAudioSMPTETime { 1, 0, 0, 10, 0 }, 50.0);
    fireQueued();
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeSynchronous);
    receiver->hold();
    EXPECT_TRUE(receiver->isHolding());

    // The master goes silent: the first question after the time-out asks
    // the transport to stop, once.
    _clock.time.store(50.07 + 0.05);
    receiver->getSongTimeAtSystemTime(50.1);
    EXPECT_EQ(_manager->getRequestCount(), 0);
    _clock.time.store(50.07 + 0.5);
    receiver->getSongTimeAtSystemTime(50.6);
    receiver->getSongTimeAtSystemTime(50.7);
    EXPECT_EQ(_manager->getRequestCount(), 1);
    fireQueued();
    EXPECT_FALSE(_manager->isPlaying());

    // A full frame while holding asks for a stop; after resuming within 0.2 s
    // its time becomes the transport's start.
    GNMidiSystemExclusiveEvent* fullFrame = GNMidiSystemExclusiveEvent::create();
    fullFrame->setFullFrameTime(GNAudioSMPTETime { 1, 0, 0, 42, 0 });
    receiver->hold();
    receiver->receivePacket(GNMidiEventPacket::packetWithEvent(fullFrame, 60.0));
    EXPECT_EQ(_manager->getRequestCount(), 1);
    fireQueued();
    _clock.advance(0.1);
    receiver->resume();
    EXPECT_FALSE(receiver->isHolding());
    fireQueued();
    EXPECT_NEAR(_manager->getPlayRangeStart()->getSongTime(), 42.0, 1e-9);
}
