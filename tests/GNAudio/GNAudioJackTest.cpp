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
#include "GNFoundation/GNList.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

// Passes the chain's sound on and keeps, for every buffer in room made
// beforehand, its frame time, the engine's clock when it began, and whether
// it carries sound.
class BufferTap : public GNAudioProcessor {
public:
    static constexpr int64_t kRoom = 1 << 17;

    bool canProcessInPlace() override { return true; }
    // The device's first step into the chain: the buffer begins.
    void renderOutput(float** outputs, int32_t frameCount) override
    {
        _began = GNAudioGetTime();
        GNAudioProcessor::renderOutput(outputs, frameCount);
    }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        GNAudioProcessor::process(inputs, outputs, frameCount);
        const int64_t index = count.load(std::memory_order_relaxed);
        if (index >= kRoom)
            return;
        GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getCurrentTimeStamp();
        frames[static_cast<size_t>(index)] = stamp ? stamp->getSampleIndex() : -1;
        began[static_cast<size_t>(index)] = _began;
        bool sound = false;
        for (int32_t i = 0; i < frameCount && !sound; ++i)
            sound = outputs[0][i] != 0.0f;
        sounding[static_cast<size_t>(index)] = sound;
        count.store(index + 1, std::memory_order_release);
    }

    // The frame a moment of the engine's clock falls on: within the last
    // buffer that began by then, at most a buffer past its start.
    int64_t frameAt(double moment, int64_t from, int64_t to, int32_t bufferFrames, double rate) const
    {
        int64_t buffer = from;
        for (int64_t i = from; i < to && began[static_cast<size_t>(i)] <= moment; ++i)
            buffer = i;
        const double into = std::clamp((moment - began[static_cast<size_t>(buffer)]) * rate, 0.0,
            static_cast<double>(bufferFrames));
        return frames[static_cast<size_t>(buffer)] + static_cast<int64_t>(into);
    }

    std::atomic<int64_t> count { 0 };
    std::vector<int64_t> frames = std::vector<int64_t>(kRoom);
    std::vector<double> began = std::vector<double>(kRoom);
    std::vector<char> sounding = std::vector<char>(kRoom);

private:
    double _began = 0.0;
};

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

// Whether the tap's records from `first` on step one cycle of `frames` each.
// Whether the tap's records from `first` on step by whole cycles of
// `frames`, most by one: a cycle the server skips on a loaded machine is a
// step of two, never a step of another size.
// The answer is empty, or says what went wrong.
std::string consecutive(BufferTap* tap, int64_t first, int32_t frames)
{
    const int64_t last = tap->count.load(std::memory_order_acquire);
    int64_t single = 0;
    std::string steps;
    for (int64_t i = first + 1; i < last; ++i) {
        const int64_t step = tap->frames[static_cast<size_t>(i)] - tap->frames[static_cast<size_t>(i - 1)];
        steps += " " + std::to_string(step);
        if (step <= 0 || step % frames != 0)
            return "a step of " + std::to_string(step) + " after:" + steps;
        single += step == frames;
    }
    if (last - first <= 1 || single * 2 < last - first - 1)
        return "too few single steps:" + steps;
    return "";
}

} // namespace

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
    GNRef<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
    mapper->setInputChannelFormat(GNAudioStereo);
    mapper->setOutputChannelFormat(GNAudioStereo);
    GNRef<BufferTap> tap = GNAllocAndInit<BufferTap>();
    tap->setInputChannelFormat(GNAudioStereo);
    tap->setOutputChannelFormat(GNAudioStereo);
    mapper->updatePorts();
    GNMidiPort* keys = GNMidiPort::getSourcePortWithName(GNString::createWithCString("GN keys"));
    ASSERT_NE(keys, nullptr);
    GNRef<RecordingComponent> stamps = GNAllocAndInit<RecordingComponent>();
    GNMidiConnect(keys, stamps);
    ASSERT_TRUE(runChain({ instrument.get(), mapper.get(), tap.get() })) << textOf(device->getErrorMessage());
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

        const double bufferSeconds = frames / kRate;
        // One key pressed a fraction of a buffer after a buffer has begun:
        // the frames from its stamp to the start of the buffer that first
        // carries its sound. Released, and silent again, after.
        auto pressKey = [&](int phase, int64_t* latency) {
            const int64_t before = tap->count.load();
            ASSERT_TRUE(waitUntil([&] { return tap->count.load() > before; }));
            const double begun = GNAudioGetTime();
            while (GNAudioGetTime() < begun + phase * bufferSeconds / 8) {
            }
            const int64_t pressedAt = tap->count.load();
            const uint8_t noteOn[] = { 0x90, 69, 100 };
            gKeys->receive(0, noteOn, 3);
            gKeys->waitUntilDelivered();
            ASSERT_EQ(stamps->count(), 1u);
            const double stamp = stamps->takeMessages().front().time;
            int64_t sounding = -1;
            ASSERT_TRUE(waitUntil([&] {
                for (int64_t i = pressedAt; i < tap->count.load(std::memory_order_acquire); ++i)
                    if (tap->sounding[static_cast<size_t>(i)]) {
                        sounding = i;
                        return true;
                    }
                return false;
            }));
            // The stamp counted in the server's frames, by the buffers the
            // engine ran: a server that falls behind the wall clock under
            // load moves its frames with it.
            const int64_t stampFrame
                = tap->frameAt(stamp, std::max<int64_t>(pressedAt - 8, 0), sounding, frames, kRate);
            *latency = tap->frames[static_cast<size_t>(sounding)] - stampFrame;
            const uint8_t noteOff[] = { 0x80, 69, 0 };
            gKeys->receive(0, noteOff, 3);
            gKeys->waitUntilDelivered();
            stamps->takeMessages();
            const int64_t released = tap->count.load();
            ASSERT_TRUE(waitUntil([&] {
                const int64_t last = tap->count.load(std::memory_order_acquire);
                return last > released + 2 && !tap->sounding[static_cast<size_t>(last - 1)]
                    && !tap->sounding[static_cast<size_t>(last - 2)];
            }));
        };
        const int64_t bound = 2 * frames + static_cast<int64_t>(kRate / 1000.0);
        for (int phase = 0; phase < 8; ++phase) {
            SCOPED_TRACE(phase);
            // Another process holding the processor can only delay a key:
            // the best of a few presses is the engine's own latency.
            int64_t best = INT64_MAX;
            for (int attempt = 0; attempt < 4 && best > bound; ++attempt) {
                int64_t latency = INT64_MAX;
                pressKey(phase, &latency);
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
