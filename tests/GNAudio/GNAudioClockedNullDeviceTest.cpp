// The null device's render file, and the audio test backend's device that a
// clock renders in real time into a WAVE file and a time table, checked
// with sox and soxi.
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformClock.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A sine of the amplitude and frequency given in both outputs, its phase
// carried from buffer to buffer. Allocates nothing while it renders.
class SineSource : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        const double step = 2.0 * std::numbers::pi * frequency / getSampleRate();
        for (int32_t i = 0; i < frameCount; ++i) {
            const auto value = static_cast<float>(amplitude * std::sin(phase));
            for (int32_t c = 0; c < getOutputChannelCount(); ++c)
                outputs[c][i] = value;
            phase += step;
        }
        buffers.fetch_add(1, std::memory_order_release);
    }

    std::atomic<int32_t> buffers { 0 };
    double amplitude = 0.5;
    double frequency = 1000.0;
    double phase = 0.0;

protected:
    void initObject() override
    {
        GNAudioProcessor::initObject();
        setOutputChannelFormat(GNAudioStereo);
    }
};

struct TimeLine {
    long long frame;
    double seconds;
};

std::vector<TimeLine> readTimeTable(const std::filesystem::path& path)
{
    std::vector<TimeLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        TimeLine entry {};
        line >> entry.frame >> entry.seconds;
        EXPECT_FALSE(line.fail()) << "a line of two numbers: " << text;
        lines.push_back(entry);
    }
    return lines;
}

// sox's RMS amplitude of the file's first channel.
double rmsOf(const std::filesystem::path& wave)
{
    ProgramRun stat = runProgram({ "sox", wave.string(), "-n", "remix", "1", "stat" });
    EXPECT_EQ(stat.exitCode, 0) << stat.output;
    return std::atof(soxStatistic(stat.output, "RMS     amplitude").c_str());
}

class GNAudioClockedNullDeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useTestPreferences();
        source = GNAllocAndInit<SineSource>();
    }

    void TearDown() override
    {
        source->disconnectFromNeighbours();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        GNAudioDevice::setChecksAudioThread(false);
        EngineTest::TearDown();
    }

    GNRef<SineSource> source;
    TemporaryFolder folder;
};

} // namespace

// Offline rendering with a render file: the file holds exactly the buffers
// rendered, no more and no fewer, at the tone's level.
TEST_F(GNAudioClockedNullDeviceTest, TheNullDeviceAppendsEveryRenderedBufferToItsRenderFile)
{
    struct Case {
        const char* what;
        int32_t bufferSize;
        int32_t buffers;
    };
    const Case cases[] = {
        { "large buffers", 1024, 12 },
        { "small buffers", 256, 40 },
        { "nothing rendered, an empty file", 512, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
        device->setSampleRate(48000.0);
        device->setBufferSize(c.bufferSize);
        GNAudioProcessorConnect(source, device);
        device->loadDriver();
        const std::filesystem::path wave = folder / (std::to_string(c.bufferSize) + ".wav");
        GNRef<GNSoundFile> file = GNSoundFile::createForWritingAtPath(filePathOf(wave), GNSoundFileFormatWAVE,
            GNAudioStereo, 48000.0, GNAudioSampleFormatFloat32);
        ASSERT_NE(file.get(), nullptr);
        device->setRenderFile(file);
        device->run();
        for (int32_t i = 0; i < c.buffers; ++i)
            device->renderNextBuffer();
        device->stop();
        device->setRenderFile(nullptr);
        file->close();
        source->disconnectFromNeighbours();

        EXPECT_EQ(soxiFrameCount(wave), static_cast<long long>(c.buffers) * c.bufferSize);
        if (c.buffers > 0)
            EXPECT_NEAR(rmsOf(wave), 0.5 / std::sqrt(2.0), 0.005);
    }
}

// The test backend's device: a clock renders 256 frames at 48 kHz in real
// time, every buffer under the allocation tripwire; the WAVE file and the
// time table beside it are written off the clock's thread, by the timer
// while the device runs and at its stop, and hold the same buffers.
TEST_F(GNAudioClockedNullDeviceTest, TheClockRendersBuffersIntoTheFileAndTheirStartsIntoTheTimeTable)
{
    // The engine's own monotonic clock, not the test's.
    GNAudioClock::setClock(nullptr);
    GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
    const std::filesystem::path wave = folder / "render.wav";
    GNRef<GNAudioClockedNullDevice> device = GNAudioClockedNullDevice::createWithRenderPath(filePathOf(wave));
    EXPECT_EQ(textOf(device->getTimeTablePath()->getPosixPath()), wave.string() + ".times");
    EXPECT_DOUBLE_EQ(device->getSampleRate(), 48000.0);
    EXPECT_EQ(device->getBufferSize(), 256);
    EXPECT_FALSE(device->isProcessingOffline());
    GNAudioProcessorConnect(source, device);
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    GNAudioDevice::setChecksAudioThread(true);
    device->run();
    ASSERT_TRUE(device->isRunning());

    // While it runs, the writer's timer puts what was rendered on disk.
    ASSERT_TRUE(waitUntil([&] { return source->buffers.load(std::memory_order_acquire) >= 20; }));
    ManualSoundFileTimers::fire();
    EXPECT_GE(readTimeTable(wave.string() + ".times").size(), 19u) << "the buffers rendered before the timer fired";
    ASSERT_TRUE(waitUntil([&] { return source->buffers.load(std::memory_order_acquire) >= 80; }));
    device->stop();
    GNAudioDevice::setChecksAudioThread(false);
    EXPECT_FALSE(device->isRunning());
    // The driver's unloading completes the WAVE file.
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();

    const std::vector<TimeLine> lines = readTimeTable(wave.string() + ".times");
    ASSERT_GE(lines.size(), 80u);
    EXPECT_EQ(device->getDroppedBufferCount(), 0);
    EXPECT_EQ(soxiFrameCount(wave), static_cast<long long>(lines.size()) * 256) << "one line per buffer in the file";
    std::vector<double> steps;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].frame, static_cast<long long>(i) * 256) << "line " << i;
        if (i > 0) {
            EXPECT_GT(lines[i].seconds, lines[i - 1].seconds) << "line " << i;
            steps.push_back(lines[i].seconds - lines[i - 1].seconds);
        }
    }
    std::sort(steps.begin(), steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 256.0 / 48000.0, 0.0005) << "the clock's period, 5.33 ms";
    // From the end of the first tick on: a clock thread that a loaded
    // machine started late makes the buffers due meanwhile up at once, in
    // lines a few microseconds apart.
    size_t first = 0;
    while (first + 1 < lines.size() && lines[first + 1].seconds - lines[first].seconds < 0.1 * 256.0 / 48000.0)
        ++first;
    ASSERT_LT(first + 40, lines.size());
    const double span = lines.back().seconds - lines[first].seconds;
    EXPECT_NEAR(span / static_cast<double>(lines.size() - 1 - first), 256.0 / 48000.0, 0.0008);
    EXPECT_NEAR(rmsOf(wave), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(heardPitch(wave, 48000), 1000.0, 5.0);
}

// A writer that falls more than the rings' ten seconds behind: the clock
// goes on and drops the buffers it has no room for, and every line of the
// table still tells where its buffer lies in the file, so that a time read
// from the table finds the samples rendered then (with the stamp's frame a
// line pointed past them by the time dropped, and a render measured after
// it heard everything that much early).
TEST_F(GNAudioClockedNullDeviceTest, BuffersDroppedWhileTheWriterLagsLeaveEachLineAtItsBufferInTheFile)
{
    GNAudioClock::setClock(nullptr);
    GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
    const std::filesystem::path wave = folder / "render.wav";
    GNRef<GNAudioClockedNullDevice> device = GNAudioClockedNullDevice::createWithRenderPath(filePathOf(wave));
    GNAudioProcessorConnect(source, device);
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(device->isRunning());
    const double period = 256.0 / 48000.0;
    const auto ring = static_cast<int32_t>(GNAudioClockedNullDevice::kRingSeconds / period);
    // The writer's timer stays silent for the ring and 60 buffers more.
    ASSERT_TRUE(waitUntil([&] { return source->buffers.load(std::memory_order_acquire) >= ring + 60; },
        GNAudioClockedNullDevice::kRingSeconds + 10.0));
    ManualSoundFileTimers::fire();
    const int32_t rendered = source->buffers.load(std::memory_order_acquire);
    ASSERT_TRUE(waitUntil([&] { return source->buffers.load(std::memory_order_acquire) >= rendered + 40; }));
    device->stop();
    const int64_t dropped = device->getDroppedBufferCount();
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();

    EXPECT_GE(dropped, 50) << "the buffers beyond the rings' room";
    const std::vector<TimeLine> lines = readTimeTable(wave.string() + ".times");
    ASSERT_GE(lines.size(), static_cast<size_t>(ring + 40));
    EXPECT_EQ(soxiFrameCount(wave), static_cast<long long>(lines.size()) * 256) << "one line per buffer in the file";
    double longestGap = 0.0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].frame, static_cast<long long>(i) * 256) << "line " << i;
        if (i > 0)
            longestGap = std::max(longestGap, lines[i].seconds - lines[i - 1].seconds);
    }
    // The time the dropped buffers took lies between two lines.
    EXPECT_GE(longestGap, 0.5 * static_cast<double>(dropped) * period);
}

namespace {

// A source that, asked once, holds the clock's thread in one buffer for
// the time given, as a processor that waits for the processor would: the
// ticks due meanwhile come together after it. Allocates nothing.
class StallingSource : public SineSource {
public:
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        const double stall = stallSeconds.exchange(0.0, std::memory_order_acq_rel);
        if (stall > 0.0) {
            const double until = PlatformClock::getMonotonicSeconds() + stall;
            while (PlatformClock::getMonotonicSeconds() < until) { }
            stalled.store(true, std::memory_order_release);
        }
        SineSource::process(inputs, outputs, frameCount);
    }

    std::atomic<double> stallSeconds { 0.0 };
    std::atomic<bool> stalled { false };
};

} // namespace

// A clock that falls further behind than a tick makes up loses time: the
// device reports a buffer underrun, as a sound card's driver does, unless
// the preference ignores underruns; a clock that keeps up reports none.
// The tick runs under the allocation tripwire. The longest gap between
// buffer starts in the time table tells how far behind the clock fell,
// the test's stall and whatever the machine added to it.
TEST_F(GNAudioClockedNullDeviceTest, AClockThatFellTooFarBehindReportsAnUnderrun)
{
    GNAudioClock::setClock(nullptr);
    GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
    constexpr double kPeriod = 256.0 / 48000.0;
    const struct {
        const char* what;
        double stall;
        bool ignoreUnderruns;
    } cases[] = {
        { "a stall of 150 buffers", 150 * kPeriod, false },
        { "a stall of 110 buffers", 110 * kPeriod, false },
        { "a stall of 60 buffers, made up", 60 * kPeriod, false },
        { "the longer stall with the preference to ignore underruns", 150 * kPeriod, true },
        { "a clock that keeps up", 0.0, false },
    };
    source->disconnectFromNeighbours();
    GNRef<StallingSource> stalling = GNAllocAndInit<StallingSource>();
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNAudioDevice::setIgnoreBufferUnderruns(c.ignoreUnderruns);
        const std::filesystem::path wave = folder / ("stall" + std::to_string(run++) + ".wav");
        GNRef<GNAudioClockedNullDevice> device = GNAudioClockedNullDevice::createWithRenderPath(filePathOf(wave));
        GNAudioProcessorConnect(stalling, device);
        ASSERT_TRUE(GNAudioDevice::activateDevice(device));
        GNAudioDevice::setChecksAudioThread(true);
        stalling->stalled.store(false);
        stalling->buffers.store(0);
        device->run();
        ASSERT_TRUE(device->isRunning());
        ASSERT_TRUE(waitUntil([&] { return stalling->buffers.load(std::memory_order_acquire) >= 10; }));
        stalling->stallSeconds.store(c.stall, std::memory_order_release);
        if (c.stall > 0.0)
            ASSERT_TRUE(waitUntil([&] { return stalling->stalled.load(std::memory_order_acquire); }));
        const int32_t after = stalling->buffers.load(std::memory_order_acquire);
        ASSERT_TRUE(waitUntil([&] { return stalling->buffers.load(std::memory_order_acquire) >= after + 20; }));
        const bool reported = device->hasBufferUnderrunOccurred();
        device->stop();
        GNAudioDevice::setChecksAudioThread(false);
        device->unloadDriver();
        GNAudioDevice::resetCurrentDevice();
        stalling->disconnectFromNeighbours();

        const std::vector<TimeLine> lines = readTimeTable(wave.string() + ".times");
        ASSERT_GE(lines.size(), 30u);
        double longestGap = 0.0;
        for (size_t i = 1; i < lines.size(); ++i)
            longestGap = std::max(longestGap, lines[i].seconds - lines[i - 1].seconds);
        const double gapInBuffers = longestGap / kPeriod;
        // Within two buffers of the limit the tick's own lateness decides.
        constexpr int32_t kLimit = GNAudioClockedNullDevice::kMaxBuffersPerTick;
        EXPECT_GT(gapInBuffers, c.stall / kPeriod - 1.0) << "the stall shows in the time table";
        if (c.ignoreUnderruns)
            EXPECT_FALSE(reported);
        else if (gapInBuffers < kLimit)
            EXPECT_FALSE(reported) << "longest gap " << gapInBuffers << " buffers, made up";
        else if (gapInBuffers > kLimit + 2)
            EXPECT_TRUE(reported) << "longest gap " << gapInBuffers << " buffers, lost";
    }
    GNAudioDevice::setIgnoreBufferUnderruns(false);
}

// Keys queued for the instrument the device plays are listed beside the
// time table, one line each with the moments between which each was
// queued, while the files are open: a key noted before the device runs or
// after its files are complete is not listed.
TEST_F(GNAudioClockedNullDeviceTest, KeysQueuedWhileItRendersAreListedBesideTheTimeTable)
{
    GNAudioClock::setClock(nullptr);
    GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
    const std::filesystem::path wave = folder / "keys.wav";
    GNRef<GNAudioClockedNullDevice> device = GNAudioClockedNullDevice::createWithRenderPath(filePathOf(wave));
    EXPECT_EQ(textOf(device->getKeyListPath()->getPosixPath()), wave.string() + ".keys");
    GNAudioProcessorConnect(source, device);
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->noteQueuedKey(59, true, 1.0, 1.5);
    device->run();
    ASSERT_TRUE(device->isRunning());
    device->noteQueuedKey(60, true, 12.25, 12.2500005);
    device->noteQueuedKey(127, false, 13.5, 13.75);
    device->unloadDriver();
    device->noteQueuedKey(61, true, 14.0, 14.5);
    GNAudioDevice::resetCurrentDevice();

    std::ifstream in(wave.string() + ".keys");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string> { "60 on 12.250000000 12.250000500", "127 off 13.500000000 13.750000000" }));
}

// A program on the audio test backend, as the program starts: the engine
// host, its mixer on the rendering device (GN_AUDIO_RENDER), recording the
// mixdown into the file named by the first argument, of the file format and
// sample format of the second and third. It tells its parent "recording"
// once the device runs, then every tenth of a second how many frames the
// rendering device's file holds, and goes on until it is killed.
GN_TEST_CHILD(recordUntilKilled)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNAudioEngineHost> host = GNAudioEngineHost::allocAndInit();
    host->start();
    GNAudioMixer* mixer = host->getMixer();
    auto* device = dynamic_cast<GNAudioClockedNullDevice*>(mixer ? mixer->getDevice() : nullptr);
    if (!device)
        return 2;
    mixer->setFollowsTransport(false);
    mixer->setRecordingPath(
        GNFilePath::createWithPosixPath(GNString::createWithCString(arguments.at(0).c_str())));
    mixer->setSoundFileFormat(std::stoi(arguments.at(1)));
    mixer->setSoundFileSampleFormat(std::stoi(arguments.at(2)));
    mixer->setRecordingMode(GNAudioMixerRecordMixdown);
    if (!mixer->startRecording())
        return 3;
    device->run();
    if (!device->isRunning())
        return 4;
    sendLineToParent("recording");
    GNSoundFile::startRepeatingTimer(
        [](void* rendering) {
            GNSoundFile* file = static_cast<GNAudioClockedNullDevice*>(rendering)->getRenderFile();
            sendLineToParent(std::to_string(file ? file->getSampleCount() : 0));
        },
        device, 0.1);
    return host->run();
}

// A recording whose process is killed (SIGKILL: no handler, no close) reads
// up to its last second in libsndfile and in our reader: the rendering
// device's float WAVE file and the mixer's mixdown, in each file format.
TEST_F(GNAudioClockedNullDeviceTest, RecordingsKilledWithTheirProcessReadUpToTheirLastSecond)
{
    struct Case {
        const char* mixdown;
        GNSoundFileFormat fileFormat;
        GNAudioSampleFormat sampleFormat;
    };
    const Case cases[] = {
        { "take.aif", GNSoundFileFormatAIFF, GNAudioSampleFormatInt24 },
        { "take.wav", GNSoundFileFormatWAVE, GNAudioSampleFormatInt16 },
    };
    constexpr double kRate = GNAudioClockedNullDevice::kSampleRate;
    constexpr double kSeconds = 2.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixdown);
        const std::filesystem::path render = folder / (std::string(c.mixdown) + ".render.wav");
        const std::filesystem::path mixdown = folder / c.mixdown;
        TestChildProcess child("recordUntilKilled",
            { mixdown.string(), std::to_string(c.fileFormat), std::to_string(c.sampleFormat) },
            { "GN_AUDIO_RENDER=" + render.string(), "GN_MIDI=loopback" });
        ASSERT_TRUE(child.isStarted());
        ASSERT_EQ(child.readLine(), "recording");
        // The child's reports of what its writer has written: the kill comes
        // once two and a half seconds are on disk.
        for (std::string line = child.readLine(); std::atoll(line.c_str()) < kSeconds * kRate;
             line = child.readLine())
            ASSERT_FALSE(line.empty()) << "the child ended or stopped reporting";
        child.kill(SIGKILL);
        const double killed = PlatformClock::getMonotonicSeconds();
        EXPECT_EQ(child.wait(), -SIGKILL);

        // When the first frame was due, on the same monotonic clock: a clock
        // that started late renders the buffers after it back to back until
        // it is on time again, so the earliest start that any buffer of the
        // time table puts its first frame at, not the first line alone.
        const std::vector<TimeLine> lines = readTimeTable(render.string() + ".times");
        ASSERT_FALSE(lines.empty());
        double firstFrameDue = lines.front().seconds;
        for (const TimeLine& line : lines)
            firstFrameDue = std::min(firstFrameDue, line.seconds - static_cast<double>(line.frame) / kRate);
        const double elapsed = killed - firstFrameDue;
        // A buffer is rendered when its first frame is due, so the frames on
        // disk can run one buffer ahead of the clock when the kill comes.
        EXPECT_GE(elapsed, kSeconds - GNAudioClockedNullDevice::kBufferSize / kRate);
        const auto least = static_cast<int64_t>((elapsed - 1.0) * kRate);
        const std::vector<IndependentRead> reads = readEachWithLibsndfile({ render, mixdown }, "float32");
        for (size_t f = 0; f < reads.size(); ++f) {
            const std::filesystem::path& path = f == 0 ? render : mixdown;
            SCOPED_TRACE(path.filename().string());
            EXPECT_EQ(reads[f].channels, 2);
            EXPECT_EQ(reads[f].sampleRate, static_cast<int>(kRate));
            EXPECT_GE(reads[f].frames, least) << "of " << elapsed << " s";
            std::printf("%s: %.3f s killed, %.3f s read\n", path.filename().c_str(), elapsed, reads[f].frames / kRate);
            GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->getSampleCount(), reads[f].frames);
            file->close();
        }
    }
}

// GN_AUDIO_RENDER registers the device and makes it the default, over a
// device the user chose in an earlier run.
TEST_F(GNAudioClockedNullDeviceTest, TheEnvironmentMakesTheRenderingDeviceTheDefault)
{
    EXPECT_EQ(GNAudioClockedNullDevice::getEnvironmentDevice(), nullptr);
    const std::filesystem::path wave = folder / "environment.wav";
    setenv("GN_AUDIO_RENDER", wave.c_str(), 1);
    GNAudioClockedNullDevice::registerFromEnvironment();
    GNAudioClockedNullDevice::registerFromEnvironment();
    unsetenv("GN_AUDIO_RENDER");
    GNAudioClockedNullDevice* device = GNAudioClockedNullDevice::getEnvironmentDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(GNAudioDevice::getRegisteredDevices()->getIndexOfObjectIdenticalTo(device),
        GNAudioDevice::getRegisteredDevices()->getCount() - 1)
        << "registered once, last";
    EXPECT_EQ(textOf(device->getRenderPath()->getPosixPath()), wave.string());
    GNPreferences::getSharedPreferences()->setObjectForKey(GNString::createWithCString("ALSA"),
        GNString::createWithCString("GNDefaultAudioDeviceName"));
    EXPECT_EQ(GNAudioDevice::getDefaultDevice(), device);
    EXPECT_TRUE(device->isDriverLoaded());
    EXPECT_EQ(textOf(device->getName()), "Render Clock");
    device->unloadDriver();
}
