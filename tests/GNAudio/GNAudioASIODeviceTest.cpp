// The callback device "JACK" on the fake callback driver: it takes the
// server's rate, size and ports, renders each cycle of a running device,
// silences every other, and goes through its reset when the server changes
// its size or ends.
#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Passes its input on, counts its buffers and keeps, in room made beforehand,
// the sample index of every buffer's stamp. Counts the buffers it is asked
// for while its own buffers are released, between a stop and a run.
class StampTap : public GNAudioProcessor {
public:
    bool canProcessInPlace() override { return true; }
    void prepareToRun() override
    {
        GNAudioProcessor::prepareToRun();
        prepared.store(true, std::memory_order_release);
    }
    void releaseBuffers() override
    {
        prepared.store(false, std::memory_order_release);
        GNAudioProcessor::releaseBuffers();
    }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        if (!prepared.load(std::memory_order_acquire))
            buffersWhileReleased.fetch_add(1, std::memory_order_relaxed);
        GNAudioProcessor::process(inputs, outputs, frameCount);
        GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getCurrentTimeStamp();
        if (stamp && indexes.size() < indexes.capacity())
            indexes.push_back(stamp->getSampleIndex());
        if (allocates.load(std::memory_order_acquire))
            indexes.reserve(indexes.capacity() * 2);
        buffers.fetch_add(1, std::memory_order_release);
    }
    std::vector<int64_t> indexes = std::vector<int64_t>();
    std::atomic<int64_t> buffers { 0 };
    // Set, the next buffer makes room for more indexes: an allocation.
    std::atomic<bool> allocates { false };
    std::atomic<bool> prepared { false };
    std::atomic<int64_t> buffersWhileReleased { 0 };

protected:
    void initObject() override
    {
        GNAudioProcessor::initObject();
        indexes.reserve(1024);
    }
};

// The server's thread runs its cycles under the allocation tripwire.
class GNAudioASIODeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useTestPreferences()->setObjectForKey(nullptr, GNString::createWithCString("GNDefaultAudioBufferSize"));
        PlatformAudioDriver::setShared(&fake);
    }

    void TearDown() override
    {
        if (device) {
            device->stop();
            device->unloadDriver();
        }
        if (tap)
            tap->disconnectFromNeighbours();
        if (source)
            source->disconnectFromNeighbours();
        GNAudioDevice::resetCurrentDevice();
        device.reset();
        PlatformAudioDriver::setShared(nullptr);
        EngineTest::TearDown();
    }

    // source -> tap -> device, the device current and loaded.
    void makeChain()
    {
        device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
        source = TestSourceProcessor::allocAndInit();
        source->setOutputChannelFormat(GNAudioStereo);
        tap = GNAllocAndInit<StampTap>();
        tap->setInputChannelFormat(GNAudioStereo);
        tap->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(source, tap);
        GNAudioProcessorConnect(tap, device);
        ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    }

    // The cycle's outputs, each port's first sample.
    std::vector<float> cycle()
    {
        fake.runCycle();
        std::vector<float> first;
        for (const std::vector<float>& port : fake.getOutputs())
            first.push_back(port.front());
        return first;
    }

    PlatformFakeAudioDriver fake;
    GNRef<GNAudioASIODevice> device;
    GNRef<TestSourceProcessor> source;
    GNRef<StampTap> tap;
};

} // namespace

TEST_F(GNAudioASIODeviceTest, LoadingTakesTheServersRateSizeAndPorts)
{
    struct ServerCase {
        double rate;
        int32_t size;
        int32_t inputs;
        int32_t outputs;
        int32_t buffers;  // output ports made: at most 64
    };
    const ServerCase cases[] = {
        { 48000, 256, 2, 2, 2 },
        { 44100, 64, 0, 8, 8 },
        { 96000, 1024, 80, 70, 64 },  // more ports than a device takes
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.size);
        fake.setSampleRate(c.rate);
        fake.setBufferSize(c.size);
        fake.setPhysicalPorts(c.inputs, c.outputs);
        LogCapture log;
        GNAudioASIODevice* asio = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
        asio->loadDriver();
        ASSERT_TRUE(asio->isDriverLoaded());
        EXPECT_EQ(fake.getClientName(), "JACK");
        EXPECT_TRUE(fake.isClientActive());
        EXPECT_EQ(fake.getConnectedOutputCount(), c.buffers);
        EXPECT_EQ(asio->getSampleRate(), c.rate);
        EXPECT_EQ(asio->getBufferSize(), c.size);
        EXPECT_EQ(asio->getDefaultBufferSize(), c.size);
        GNList* sizes = asio->getSupportedBufferSizes();
        ASSERT_EQ(sizes->getCount(), 1);
        EXPECT_EQ(static_cast<GNNumber*>(sizes->getObjectAtIndex(0))->getIntValue(), c.size);
        EXPECT_EQ(asio->getMaxInputChannelCount(), c.inputs);
        EXPECT_EQ(asio->getOutputChannelCount(), c.outputs);
        EXPECT_EQ(log.count("ASIO Initialized: version 2 driver version 1 name JACK."), 1);
        const std::string size = std::to_string(c.size);
        EXPECT_EQ(log.count("ASIO: BufferSize (min: " + size + ", max: " + size + ", preferred: " + size
                      + ", granularity: 0);"),
            1);
        EXPECT_EQ(log.count("ASIO: SetSampleRate("), 1);
        asio->unloadDriver();
        EXPECT_FALSE(fake.isClientOpen());
    }
}

TEST_F(GNAudioASIODeviceTest, WithoutAServerTheLoadFailsOnceAndLoadingNeverStartsOne)
{
    fake.setServerRunning(false);
    LogCapture log;
    GNAudioASIODevice* asio = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    asio->loadDriver();
    asio->loadDriver();  // the same device does not try again
    EXPECT_FALSE(asio->isDriverLoaded());
    EXPECT_FALSE(fake.isClientOpen());
    EXPECT_EQ(textOf(asio->getErrorMessage()), "Cannot load ASIO driver.");
    EXPECT_EQ(log.count("GNAudioASIODevice::loadDriver(): Cannot load ASIO driver."), 1);
    EXPECT_EQ(log.count("JACK: No fake server is running."), 1);
    EXPECT_EQ(asio->getMaxOutputChannelCount(), 0);
    EXPECT_TRUE(asio->getSupportedBufferSizes()->getCount() == 0);
    EXPECT_EQ(asio->getDefaultSampleRate(), 44100.0);
}

TEST_F(GNAudioASIODeviceTest, CyclesRenderTheRunningChainAndAreSilentOtherwise)
{
    fake.setPhysicalPorts(0, 4);
    makeChain();
    device->setOutputChannelCount(2);
    source->setLevel(0.75f);  // the right channel is 1.5: clipped
    // Loaded, not running: every port silent, whatever the server left in it.
    EXPECT_EQ(cycle(), (std::vector<float> { 0, 0, 0, 0 }));
    device->run();
    ASSERT_TRUE(device->isRunning());
    cycle();  // the server's thread registers with the runtime at its first cycle
    const uint64_t first = fake.getFrameTime();
    GNAudioDevice::setChecksAudioThread(true);  // each cycle under the allocation tripwire
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(fake.runCycle());
    GNAudioDevice::setChecksAudioThread(false);
    EXPECT_EQ(cycle(), (std::vector<float> { 0.75f, 1.0f, 0, 0 })) << "ports beyond the device's channels stay silent";
    // Consecutive frame times: each stamp one cycle after the one before.
    ASSERT_GE(tap->indexes.size(), 9u);
    for (size_t i = tap->indexes.size() - 9; i < tap->indexes.size(); ++i)
        EXPECT_EQ(tap->indexes[i], static_cast<int64_t>(first + (i - (tap->indexes.size() - 9)) * 256));
    device->stop();
    EXPECT_EQ(cycle(), (std::vector<float> { 0, 0, 0, 0 }));
}

// The server's thread runs cycles while the user-interface thread loads the
// driver again and runs the device: each load takes the server's latencies,
// which the cycles of the new client read from its first cycle on. The
// cycles pause while the device stops and unloads.
TEST_F(GNAudioASIODeviceTest, CyclesOnTheServersThreadWhileTheUserInterfaceThreadReloadsTheDriver)
{
    fake.setPhysicalPorts(0, 2);
    makeChain();
    std::atomic<bool> done { false };
    std::atomic<bool> paused { false };
    std::atomic<bool> idle { false };
    std::atomic<int64_t> cycles { 0 };
    std::thread server([&] {
        while (!done.load(std::memory_order_acquire)) {
            const bool pausing = paused.load(std::memory_order_acquire);
            idle.store(pausing, std::memory_order_release);
            if (!pausing && fake.runCycle())
                cycles.fetch_add(1, std::memory_order_release);
            else
                std::this_thread::yield();
        }
    });
    auto waitForCycles = [&] {
        const int64_t seen = cycles.load(std::memory_order_acquire);
        return waitUntil([&] { return cycles.load(std::memory_order_acquire) >= seen + 2; });
    };
    auto pauseCycles = [&] {
        paused.store(true, std::memory_order_release);
        return waitUntil([&] { return idle.load(std::memory_order_acquire); });
    };
    struct LatencyCase {
        double rate;
        int32_t inputFrames;
        int32_t outputFrames;
    };
    const LatencyCase cases[] = { { 48000, 64, 128 }, { 44100, 0, 1024 }, { 96000, 512, 32 }, { 48000, 0, 0 } };
    bool cyclesCame = true;
    // Each load meets the cycles at another point: a few rounds of them.
    for (int load = 0; load < 20; ++load) {
        const LatencyCase& c = cases[load % std::size(cases)];
        SCOPED_TRACE(load);
        cyclesCame &= pauseCycles();
        device->unloadDriver();
        fake.setSampleRate(c.rate);
        fake.setLatencies(c.inputFrames, c.outputFrames);
        paused.store(false, std::memory_order_release);
        device->loadDriver();
        ASSERT_TRUE(device->isDriverLoaded());
        cyclesCame &= waitForCycles();
        const int64_t rendered = tap->buffers.load(std::memory_order_acquire);
        device->run();
        cyclesCame &= waitForCycles();
        EXPECT_GT(tap->buffers.load(std::memory_order_acquire), rendered)
            << "the running device renders the new client's cycles";
        EXPECT_EQ(device->getInputLatency(), c.inputFrames / c.rate);
        EXPECT_EQ(device->getOutputLatency(), c.outputFrames / c.rate);
    }
    cyclesCame &= pauseCycles();
    device->stop();
    done.store(true, std::memory_order_release);
    server.join();
    EXPECT_TRUE(cyclesCame);
}

// The server's thread cycles on without a pause while the user-interface
// thread stops and runs the device, which releases the chain's buffers and
// makes them anew: a stop that meets a cycle after it found the device
// running waits for that cycle, so no cycle renders a chain whose buffers
// are released and each cycle's ports hold either the whole rendered chain or
// silence. The server's input ports are many and long, so that the cycles
// spend a while on them before they render.
TEST_F(GNAudioASIODeviceTest, StopsAndRunsWhileTheServersThreadCyclesFreely)
{
    fake.setBufferSize(4096);
    fake.setPhysicalPorts(64, 2);
    makeChain();
    source->setLevel(0.25f);
    device->run();
    std::atomic<bool> done { false };
    std::atomic<int64_t> cycles { 0 };
    std::atomic<int64_t> sounding { 0 };
    std::atomic<int64_t> torn { 0 };
    std::atomic<int64_t> asked { 0 };
    std::thread server([&] {
        while (!done.load(std::memory_order_acquire)) {
            asked.fetch_add(1, std::memory_order_release);
            if (!fake.runCycle(0.5f))
                continue;
            const std::vector<std::vector<float>> outputs = fake.getOutputs();
            const bool silent = outputs[0].front() == 0.0f && outputs[1].front() == 0.0f;
            bool whole = true;
            for (size_t port = 0; port < outputs.size(); ++port) {
                const float expected = silent ? 0.0f : 0.25f * static_cast<float>(port + 1);
                for (float sample : outputs[port])
                    whole = whole && sample == expected;
            }
            torn.fetch_add(whole ? 0 : 1, std::memory_order_relaxed);
            sounding.fetch_add(silent ? 0 : 1, std::memory_order_release);
            cycles.fetch_add(1, std::memory_order_release);
        }
    });
    auto waitFor = [&](const std::atomic<int64_t>& counter) {
        const int64_t seen = counter.load(std::memory_order_acquire);
        return waitUntil([&] { return counter.load(std::memory_order_acquire) >= seen + 2; });
    };
    // How long a cycle takes here, from asking for it to asking for the next.
    bool cyclesCame = waitFor(cycles);
    const auto measured = std::chrono::steady_clock::now();
    const int64_t measuredFrom = asked.load(std::memory_order_acquire);
    cyclesCame &= waitUntil([&] { return asked.load(std::memory_order_acquire) >= measuredFrom + 8; });
    const auto cycleTime = (std::chrono::steady_clock::now() - measured) / 8;
    // Each stop meets the cycle asked for last at another point of it, from
    // its start to its end: the busy wait sets where, it waits for nothing.
    constexpr int kPoints = 16;
    for (int round = 0; round < 10 * kPoints; ++round) {
        cyclesCame &= waitFor(sounding);
        const int64_t cycle = asked.load(std::memory_order_acquire);
        cyclesCame &= waitUntil([&] { return asked.load(std::memory_order_acquire) > cycle; });
        const auto point = std::chrono::steady_clock::now() + cycleTime * (round % kPoints) / kPoints;
        while (std::chrono::steady_clock::now() < point)
            continue;
        device->stop();
        cyclesCame &= waitFor(cycles);
        device->run();
    }
    cyclesCame &= waitFor(sounding);
    done.store(true, std::memory_order_release);
    server.join();
    EXPECT_TRUE(cyclesCame) << "every run renders the cycles after it";
    EXPECT_EQ(torn.load(), 0) << "no cycle mixes a rendered chain with silence";
    EXPECT_EQ(tap->buffersWhileReleased.load(), 0) << "no cycle renders the chain a stop released";
}

namespace {

class ConfigurationObserver : public GNObject {
    GN_DECLARE_CLASS(ConfigurationObserver)
public:
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

GN_DEFINE_CLASS(ConfigurationObserver, GNObject) { }

// Runs the host's loop until the condition holds, at most five seconds of
// the queue's clock.
bool runHostUntil(GNAudioEngineHost* host, const std::function<bool()>& condition)
{
    for (int pass = 0; pass < 500 && !condition(); ++pass)
        host->runOnce(0.01);
    return condition();
}

} // namespace

TEST_F(GNAudioASIODeviceTest, ASizeChangeAndTheServersEndTakeTheResetPath)
{
    // The host's mixer takes a null device, so the fake server's one client
    // is the test's device.
    CurrentNullDeviceScope nullDevice;
    GNOwned<GNAudioEngineHost> host = GNAudioEngineHost::allocAndInit();
    host->start();
    makeChain();
    device->run();
    cycle();
    GNRef<ConfigurationObserver> observer = GNAllocAndInit<ConfigurationObserver>();
    GNNotificationCenter::getDefaultCenter()->addObserver(observer, GNAudioDeviceGetDidChangeConfigurationNotification(),
        device);

    LogCapture log;
    // The server tells its clients on a thread of its own.
    std::thread([this] { fake.changeBufferSize(128); }).join();
    EXPECT_TRUE(device->isDriverResetPending());
    EXPECT_TRUE(device->isDriverResetRequested());
    EXPECT_EQ(cycle(), (std::vector<float> { 0, 0 })) << "silent until the reset";
    ASSERT_TRUE(runHostUntil(host.get(), [&] { return observer->count == 1; }));
    EXPECT_FALSE(device->isDriverResetPending());
    EXPECT_FALSE(device->hasResetTimer());
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(device->getBufferSize(), 128);
    EXPECT_EQ(log.count("JACK: the server's buffer size is now 128 frames."), 1);
    EXPECT_EQ(log.count("ASIO Initialized: version 2 driver version 1 name JACK."), 1);
    EXPECT_EQ(log.count("ASIO: BufferSize (min: 128, max: 128, preferred: 128, granularity: 0);"), 1);
    cycle();
    EXPECT_EQ(cycle(), (std::vector<float> { 0.25f, 0.5f })) << "rendering again at the new size";

    // A vanished server: the reset finds none and the device ends stopped.
    log.clear();
    std::thread([this] { fake.shutDown("the server ended"); }).join();
    EXPECT_FALSE(fake.runCycle());
    ASSERT_TRUE(runHostUntil(host.get(), [&] { return observer->count == 2; }));
    EXPECT_FALSE(device->isRunning());
    EXPECT_FALSE(device->isDriverLoaded());
    EXPECT_EQ(textOf(device->getErrorMessage()), "Cannot load ASIO driver.");
    EXPECT_EQ(log.count("JACK: the server has shut the client down: the server ended"), 1);
    EXPECT_EQ(log.count("GNAudioASIODevice::loadDriver(): Cannot load ASIO driver."), 1);
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
}

using GNAudioASIODeviceDeathTest = GNAudioASIODeviceTest;

// With the audio-thread check on, as GN_CHECK_AUDIO_THREAD=1 turns it on at
// start-up, a cycle whose render allocates ends the program with a report;
// with it off the same cycle runs.
TEST_F(GNAudioASIODeviceDeathTest, TheAudioThreadCheckEndsAProgramWhoseRenderAllocates)
{
    makeChain();
    device->run();
    ASSERT_TRUE(device->isRunning());
    cycle();  // the server's thread registers with the runtime at its first cycle
    tap->allocates.store(true);
    EXPECT_TRUE(fake.runCycle());
    EXPECT_DEATH(
        {
            GNAudioDevice::setChecksAudioThread(true);
            fake.runCycle();
        },
        "Allocation on a thread that must not allocate");
}

TEST(GNAudioThreadCheck, IsOnExactlyWhenTheEnvironmentSaysOne)
{
    const struct {
        const char* value;
        bool on;
    } kCases[] = { { "1", true }, { "0", false }, { "yes", false }, { "", false }, { nullptr, false } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("GN_CHECK_AUDIO_THREAD", c.value, 1);
        else
            unsetenv("GN_CHECK_AUDIO_THREAD");
        GNAudioDevice::setChecksAudioThread(!c.on);
        GNAudioDevice::takeAudioThreadCheckFromEnvironment();
        EXPECT_EQ(GNAudioDevice::checksAudioThread(), c.on);
    }
    unsetenv("GN_CHECK_AUDIO_THREAD");
    GNAudioDevice::setChecksAudioThread(false);
}
