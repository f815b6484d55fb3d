// The engine's heartbeat across threads: a device thread renders buffer
// after buffer through the per-buffer entry, with the transport playing and
// MIDI clock and time code going out, while a MIDI thread feeds the
// receivers and the MIDI and user-interface threads lock and unlock
// processing, rewire the chain and move the play range. The device thread
// runs under the allocation tripwire; ThreadSanitizer runs these tests again.
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMTCReceiver.h"
#include "GNAudio/GNMTCSender.h"
#include "GNAudio/GNMidiClockReceiver.h"
#include "GNAudio/GNMidiClockSender.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int32_t kFrames = 256;
constexpr double kRate = 44100.0;

// Counts what reaches it; lock-free, as a port's queue would be.
class CountingPort : public GNMidiComponent {
public:
    void receivePacket(GNMidiEventPacket*) override { received.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> received { 0 };
};

// A constant source that counts the buffers it renders while anyone holds
// the processing lock: there must be none.
class GuardedSource : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        if (holders->load(std::memory_order_seq_cst) != 0)
            violations.fetch_add(1, std::memory_order_relaxed);
        rendered.fetch_add(1, std::memory_order_relaxed);
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.25f;
    }
    std::atomic<int>* holders = nullptr;
    std::atomic<int> violations { 0 };
    std::atomic<int> rendered { 0 };
};

// What the application does at the start of every buffer: places the buffer
// on the song's time line and asks the receivers where their masters are.
class PlacingDelegate : public GNAudioTimeManagerDelegate {
public:
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t) override
    {
        GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
        const double seconds = static_cast<double>(stamp->getSampleIndex()) / kRate;
        stamp->setSongTime(seconds);
        stamp->setBeat(seconds * 2.0);
        stamp->setSystemTime(seconds);
        positions += clockReceiver->getBeatAtSystemTime(seconds) + mtcReceiver->getSongTimeAtSystemTime(seconds);
    }
    GNMidiClockReceiver* clockReceiver = nullptr;
    GNMTCReceiver* mtcReceiver = nullptr;
    double positions = 0.0;
};

// Everything a playing engine has: a device with a chain, the transport
// playing at 120 beats per minute, a clock and a time-code sender on a port,
// and a clock and a time-code receiver for the MIDI thread.
struct Engine {
    Engine()
    {
        resetEngine();
        manager = GNAudioTimeManager::getSharedTimeManager();
        device = activateNullDevice(kFrames);
        source = GNAllocAndInit<GuardedSource>();
        source->holders = &holders;
        source->setOutputChannelFormat(GNAudioStereo);
        gain = makeGain();
        extra = makeGain();
        GNAudioProcessorConnect(source, gain);
        GNAudioProcessorConnect(gain, device);
        // The processor the user-interface thread puts in and takes out,
        // running from the start.
        extra->setBufferSize(kFrames);
        extra->setSampleRate(kRate);
        extra->run();

        environment = GNAudioTimeEnvironment::allocAndInit();
        environment->setTempo(120.0);
        manager->setTimeEnvironment(environment);
        manager->setSongTimeIncrement(kFrames / kRate);
        clockReceiver = GNMidiClockReceiver::allocAndInit();
        mtcReceiver = GNMTCReceiver::allocAndInit();
        delegate.clockReceiver = clockReceiver;
        delegate.mtcReceiver = mtcReceiver;
        manager->setDelegate(&delegate);
        clockSender = GNMidiClockSender::allocAndInit();
        mtcSender = GNMTCSender::allocAndInit();
        mtcSender->setFrameRateType(1);
        port = GNAllocAndInit<CountingPort>();
        clockConnection = GNMidiConnect(clockSender, port);
        mtcConnection = GNMidiConnect(mtcSender, port);
        manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        device->run();
    }
    ~Engine()
    {
        device->stop();
        extra->stop();
        clockConnection->disconnect();
        mtcConnection->disconnect();
        gain->disconnectFromNeighbours();
        extra->disconnectFromNeighbours();
        resetEngine();
    }

    static GNRef<TestGainProcessor> makeGain()
    {
        GNRef<TestGainProcessor> made = TestGainProcessor::allocAndInit();
        made->setInputChannelFormat(GNAudioStereo);
        made->setOutputChannelFormat(GNAudioStereo);
        return made;
    }

    // Under the processing lock: the chain with or without the extra gain.
    void rewire(bool withExtra)
    {
        if (withExtra) {
            GNAudioProcessorConnect(gain, extra);
            GNAudioProcessorConnect(extra, device);
        } else {
            extra->disconnectFromNeighbours();
            GNAudioProcessorConnect(gain, device);
        }
    }

    GNAudioTimeManager* manager = nullptr;
    GNRef<GNAudioNullDevice> device;
    GNRef<GuardedSource> source;
    GNRef<TestGainProcessor> gain;
    GNRef<TestGainProcessor> extra;
    GNRef<GNAudioTimeEnvironment> environment;
    GNRef<GNMidiClockReceiver> clockReceiver;
    GNRef<GNMTCReceiver> mtcReceiver;
    GNRef<GNMidiClockSender> clockSender;
    GNRef<GNMTCSender> mtcSender;
    GNRef<CountingPort> port;
    GNMidiConnection* clockConnection = nullptr;
    GNMidiConnection* mtcConnection = nullptr;
    PlacingDelegate delegate;
    std::atomic<int> holders { 0 };
};

// Renders buffers on a thread of its own, registered with the runtime as a
// driver's callback thread is, every buffer after the first under the
// tripwire, until `enough` answers true (or a minute has passed: on a loaded
// machine the other threads may hold the processing lock through most
// buffers, so a count of buffers would end the run before they had their
// turns); a driver's period passes between buffers. Counts the buffers in `buffers`; `running`
// is cleared when done.
template <typename Enough>
std::thread deviceThread(Engine& engine, std::atomic<int>& buffers, std::atomic<bool>& running, Enough enough)
{
    running.store(true);
    return std::thread([&engine, &buffers, &running, enough] {
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(256);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        engine.device->renderNextBuffer();
        buffers.fetch_add(1);
        {
            GNNoAllocationScope tripwire;
            while (!enough() && std::chrono::steady_clock::now() < deadline) {
                engine.device->renderNextBuffer();
                buffers.fetch_add(1);
                for (int i = 0; i < 4; ++i)
                    std::this_thread::yield();
            }
        }
        (void)pool;
        GNThread::unregisterRealTimeThread();
        running.store(false, std::memory_order_release);
    });
}

void lockFor(Engine& engine, int spins)
{
    GNAudioDevice::lockProcessing();
    engine.holders.fetch_add(1, std::memory_order_seq_cst);
    for (int i = 0; i < spins; ++i)
        std::this_thread::yield();
    engine.holders.fetch_sub(1, std::memory_order_seq_cst);
    GNAudioDevice::unlockProcessing();
}

class GNAudioEngineThreadTest : public PoolTest {
protected:
    UserInterfaceThreadScope _userInterfaceThread;
};

} // namespace

TEST_F(GNAudioEngineThreadTest, ThreadsLockAndUnlockProcessingWhileBuffersFlow)
{
    Engine engine;
    std::atomic<bool> running;
    std::atomic<int> buffers { 0 };
    std::atomic<int> edits { 0 };
    std::atomic<int> midiLocks { 0 };
    std::thread audio = deviceThread(engine, buffers, running, [&] {
        return buffers.load() >= 3000 && engine.source->rendered.load() >= 300 && edits.load() >= 100
            && midiLocks.load() >= 100;
    });

    // The MIDI thread: a master's clock and time code for the receivers, and
    // now and then the processing lock.
    std::thread midi([&] {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNRef<GNMidiEventPacket> clock = GNMidiEventPacket::packetWithEvent(GNMidiEvent::createWithStatus(0xF8), 0.0);
        GNAudioSMPTETime time { 1, 0, 1, 2, 3 };
        int lockedAtBuffer = -1;
        for (int n = 0; running.load(std::memory_order_acquire); ++n) {
            clock->setTime(n * 0.02);
            engine.clockReceiver->receivePacket(clock);
            uint8_t bytes[2];
            GNMidiFillQuarterFrame(bytes, n % 8, time);
            engine.mtcReceiver->receivePacket(GNMidiEventPacket::packetWithEvent(
                GNMidiEvent::createWithBytes(bytes[0], bytes[1], 0), n * 0.01));
            // At most one lock a buffer, as a port's thread that locks now
            // and then does: unpaced, this thread and the next could hold
            // the lock through nearly every buffer of two busy processors.
            if (n % 16 == 0 && buffers.load() != lockedAtBuffer) {
                lockedAtBuffer = buffers.load();
                lockFor(engine, 3);
                midiLocks.fetch_add(1);
            }
            if (n % 64 == 63)
                pool->drain();
        }
        pool->release();
    });

    // The user-interface thread: the graph changes only under the lock; the
    // transport's play range and tempo change without it. An edit a buffer
    // at most, as a user's edits come: the device finds the lock free in
    // some buffers however busy the processors are.
    int editedAtBuffer = -1;
    while (running.load(std::memory_order_acquire)) {
        if (buffers.load() == editedAtBuffer) {
            std::this_thread::yield();
            continue;
        }
        editedAtBuffer = buffers.load();
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNAudioDevice::lockProcessing();
        engine.holders.fetch_add(1, std::memory_order_seq_cst);
        engine.rewire(edits.load() % 2 == 0);
        engine.gain->setParameterValue(1.0f + (edits.load() % 3) * 0.5f, 0);
        engine.holders.fetch_sub(1, std::memory_order_seq_cst);
        GNAudioDevice::unlockProcessing();
        engine.manager->setPlayRangeStop(GNAudioTimeStamp::timeStampWithSongTime(1000.0 + edits.load()));
        GNOwned<GNAudioTimeEnvironment> environment = GNAudioTimeEnvironment::allocAndInit();
        environment->setTempo(100.0 + edits.load() % 40);
        engine.manager->setTimeEnvironment(environment);
        edits.fetch_add(1);
        pool->release();
        std::this_thread::yield();
    }
    audio.join();
    midi.join();
    if (edits.load() % 2 == 1)
        engine.rewire(false);

    EXPECT_EQ(engine.source->violations.load(), 0);
    EXPECT_GE(engine.source->rendered.load(), 300);
    EXPECT_LT(engine.source->rendered.load(), buffers.load());
    EXPECT_GE(edits.load(), 100);
    EXPECT_GE(midiLocks.load(), 100);
    EXPECT_GT(engine.port->received.load(), 0);
    EXPECT_FALSE(engine.manager->isInsideBuffer());
    EXPECT_FALSE(GNAudioDevice::isProcessingLocked());
    EXPECT_EQ(engine.device->getTimeStamp()->getSampleIndex(), static_cast<int64_t>(buffers.load()) * kFrames);
}

TEST_F(GNAudioEngineThreadTest, BuffersFlowWhileAnotherThreadHoldsTheRuntimesLocks)
{
    Engine engine;
    ASSERT_TRUE(runBuffersWhileTheRuntimesLocksAreTaken([&] { engine.device->renderNextBuffer(); },
        [&](int) { engine.device->renderNextBuffer(); }, 2000));
    EXPECT_EQ(engine.source->rendered.load(), 2001);
    EXPECT_GT(engine.port->received.load(), 0);
    EXPECT_FLOAT_EQ(engine.device->getDeviceOutputBuffers()[0][0], 0.25f);
}
