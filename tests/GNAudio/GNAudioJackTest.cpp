// The callback device against a real JACK server: the test starts
// `jackd -d dummy` under a name of its own, and stops it. The device runs at
// the server's rate and size with consecutive frame times and reaches the
// server's playback ports; a size change and the server's end take the
// reset path; and a key pressed on a MIDI port sounds within two buffers and
// a millisecond of its stamp, counted in the server's frames.
#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCrashHandler.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/GNAudio/support/KeyLatency.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashingChildren.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

// The ports `jack_lsp -c` lists as connected to the port.
std::vector<std::string> connectionsOf(const std::string& port)
{
    ProgramRun list = runProgram({ "jack_lsp", "-c" });
    std::vector<std::string> connected;
    std::istringstream lines(list.output);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == port;
            continue;
        }
        if (inside)
            connected.push_back(line.substr(line.find_first_not_of(' ')));
    }
    return connected;
}

PlatformMidiLoopback* gKeys = nullptr;

class GNAudioJackTest : public JackHostTest {
protected:
    static void SetUpTestSuite() { gKeys = installLoopbackKeys(); }

    void TearDown() override
    {
        if (device)
            device->stop();
        for (GNAudioProcessor* processor : chain)
            processor->disconnectFromNeighbours();
        chain.clear();
        JackHostTest::TearDown();
    }

    // The processors from first to last, then the device, made current.
    bool runChain(std::vector<GNAudioProcessor*> processors)
    {
        device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
        for (GNAudioProcessor* processor : processors)
            chain.push_back(processor);
        for (size_t i = 0; i + 1 < processors.size(); ++i)
            GNAudioProcessorConnect(processors[i], processors[i + 1]);
        GNAudioProcessorConnect(processors.back(), device);
        if (!GNAudioDevice::activateDevice(device))
            return false;
        device->run();
        return device->isRunning();
    }

    std::vector<GNRef<GNAudioProcessor>> chain;
};

// Whether the tap's records from `first` on step by whole cycles of
// `frames`, most by one. On a loaded machine the server may move on without
// the client: a skipped cycle is a step of two or more. A client woken only
// after the server has begun the next cycle reads that cycle's frame time,
// then reads it again in its next callback: a step of two cycles or more
// followed by a step of none. Any other step is a fault of the device.
// The answer is empty, or says what went wrong.
std::string consecutive(BufferTap* tap, int64_t first, int32_t frames)
{
    const int64_t last = tap->count.load(std::memory_order_acquire);
    int64_t single = 0;
    int64_t previous = frames;
    std::string steps;
    for (int64_t i = first + 1; i < last; ++i) {
        const int64_t step = tap->frames[static_cast<size_t>(i)] - tap->frames[static_cast<size_t>(i - 1)];
        steps += " " + std::to_string(step);
        const bool lateWake = step == 0 && previous >= 2 * frames;
        if ((step <= 0 && !lateWake) || step % frames != 0)
            return "a step of " + std::to_string(step) + " after:" + steps;
        single += step == frames;
        previous = step;
    }
    if (last - first <= 1 || single * 2 < last - first - 1)
        return "too few single steps:" + steps;
    return "";
}

// A client of the server named by JACK_DEFAULT_SERVER, with the crash
// handler installed, whose first cycle overflows the stack of the server's
// thread in this process: a thread of the JACK library, which the runtime
// never started or met.
GN_TEST_CHILD(OverflowInAJackCycle)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(arguments.at(0).c_str())));
    if (!GNInstallCrashHandler())
        return 3;
    std::unique_ptr<PlatformAudioDriver> driver = PlatformCreateJackAudioDriver();
    int error = 0;
    std::unique_ptr<PlatformAudioClient> client = driver->openClient("overflow", &error);
    if (!client || !client->registerPorts(0, 2))
        return 4;
    PlatformAudioDriverCallbacks callbacks;
    callbacks.process = [](void*, float* const*, float* const*, int32_t, uint64_t) noexcept {
        overflowTheStack(nullptr);
    };
    client->setCallbacks(callbacks);
    if (client->activate() != 0)
        return 5;
    pause();
    return 0;
}

} // namespace

// A stack overflow in the process callback, on the JACK library's own
// thread, leaves the crash dump and the log block as on any thread of ours.
TEST(GNAudioJackCrashTest, AStackOverflowInACycleIsReported)
{
    JackServer server(256);
    ASSERT_TRUE(server.isReady()) << "jackd -d dummy did not start (scripts/install-deps installs it): "
                                  << server.output();
    UserFoldersScope folders;
    const std::string folder = folders.getCacheHome() + "/orvo";
    ASSERT_TRUE(PlatformFileSystem::makePrivateDirectory(folder));
    const std::string logPath = folders.getRoot() + "/crash.log";
    TestChildProcess child("OverflowInAJackCycle", { logPath }, crashEnvironment({}, true));
    EXPECT_EQ(child.wait(), -SIGSEGV);
    std::ifstream file(folder + "/gnminidump.dmp", std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dump.rfind("gnminidump 1\n", 0), 0u) << "no dump";
    EXPECT_NE(dump.find("signal 11 SIGSEGV\n"), std::string::npos);
    std::ifstream log(logPath);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Writing " + folder + "/gnminidump.dmp succeeded"), std::string::npos) << logged;
}

TEST_F(GNAudioJackTest, TheDeviceFollowsTheServerUntilTheServerEnds)
{
    JackServer server(256);
    ASSERT_TRUE(server.isReady()) << server.output();
    GNRef<TestSourceProcessor> source = TestSourceProcessor::allocAndInit();
    source->setOutputChannelFormat(GNAudioStereo);
    GNRef<BufferTap> tap = GNAllocAndInit<BufferTap>();
    tap->setInputChannelFormat(GNAudioStereo);
    tap->setOutputChannelFormat(GNAudioStereo);
    ASSERT_TRUE(runChain({ source.get(), tap.get() })) << textOf(device->getErrorMessage());
    EXPECT_EQ(device->getSampleRate(), kRate);
    EXPECT_EQ(device->getBufferSize(), 256);
    ASSERT_TRUE(waitUntil([&] { return tap->count.load() >= 40; }));
    EXPECT_EQ(consecutive(tap, 10, 256), "") << "frame times step one cycle at a time";
    EXPECT_EQ(connectionsOf("JACK:out_1"), std::vector<std::string> { "system:playback_1" });
    EXPECT_EQ(connectionsOf("JACK:out_2"), std::vector<std::string> { "system:playback_2" });

    LogCapture log;
    ProgramRun resize = runProgram({ "jack_bufsize", "128" });
    ASSERT_EQ(resize.exitCode, 0) << resize.output;
    ASSERT_TRUE(runHostUntil([&] { return device->getBufferSize() == 128 && device->isRunning(); }))
        << server.output();
    EXPECT_EQ(log.count("JACK: the server's buffer size is now 128 frames."), 1);
    EXPECT_EQ(log.count("ASIO: BufferSize (min: 128, max: 128, preferred: 128, granularity: 0);"), 1);
    const int64_t resized = tap->count.load();
    ASSERT_TRUE(waitUntil([&] { return tap->count.load() >= resized + 40; }));
    EXPECT_EQ(consecutive(tap, resized + 10, 128), "");

    log.clear();
    server.stop();
    ASSERT_TRUE(runHostUntil([&] { return !device->isDriverLoaded() && !device->hasResetTimer(); }));
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(log.count("JACK: the server has shut the client down"), 1);
    EXPECT_EQ(log.count("GNAudioASIODevice::loadDriver(): Cannot load ASIO driver."), 1);
}

TEST_F(GNAudioJackTest, AKeySoundsWithinTwoBuffersAndAMillisecondWhereverItFallsInABuffer)
{
    JackServer server(64);
    ASSERT_TRUE(server.isReady()) << server.output();
    GNRef<GNTestToneInstrument> instrument = GNTestToneInstrument::allocAndInit();
    KeyLatencyChain chain;
    ASSERT_NE(chain.keys, nullptr);
    GNMidiAudioEventMapper* mapper = chain.mapper;
    BufferTap* tap = chain.tap;
    RecordingComponent* stamps = chain.stamps;
    GNMidiPort* keys = chain.keys;
    ASSERT_TRUE(runChain({ instrument.get(), mapper, tap })) << textOf(device->getErrorMessage());
    // Keys stamped as they arrive, in whole milliseconds, as a driver stamps
    // them.
    gKeys->setStampsOnDelivery(true);

    for (int32_t frames : { 64, 256 }) {
        SCOPED_TRACE(frames);
        if (device->getBufferSize() != frames) {
            ProgramRun resize = runProgram({ "jack_bufsize", std::to_string(frames) });
            ASSERT_EQ(resize.exitCode, 0) << resize.output;
            ASSERT_TRUE(runHostUntil([&] { return device->getBufferSize() == frames && device->isRunning(); }));
        }
        const int64_t started = tap->count.load();
        ASSERT_TRUE(waitUntil([&] { return tap->count.load() >= started + 20; }));

        const int64_t bound = 2 * frames + static_cast<int64_t>(kRate / 1000.0);
        for (int phase = 0; phase < 8; ++phase) {
            SCOPED_TRACE(phase);
            // Another process holding the processor can only delay a key:
            // the best of a few presses is the engine's own latency.
            int64_t best = INT64_MAX;
            for (int attempt = 0; attempt < 4 && best > bound; ++attempt) {
                int64_t latency = INT64_MAX;
                pressKeyAndMeasure(tap, gKeys, stamps, 69, phase, frames, kRate, &latency);
                ASSERT_FALSE(HasFatalFailure());
                best = std::min(best, latency);
            }
            EXPECT_LE(best, bound);
            EXPECT_GE(best, 0) << "no sound before its key";
        }
    }
    gKeys->setStampsOnDelivery(false);
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    stamps->removeAllConnections();
    mapper->disconnectPort(keys);
}
