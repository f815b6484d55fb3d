// The headless engine host: its timers behind GNSoundFile's hooks, the
// relay and the distributed center reaching it from other threads, the
// transport's queued requests worked, the default mixer it puts on the
// device, and the program that plays sound files on it, run as a user runs
// it.
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StartedProgram.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

class NameObserver : public GNObject {
    GN_DECLARE_CLASS(NameObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(textOf(notification->getName()));
        onThread = GNThread::getCurrentThread()->isMainThread();
    }
    std::vector<std::string> names;
    bool onThread = false;
};

GN_DEFINE_CLASS(NameObserver, GNObject) { }

class GNAudioEngineHostTest : public HeadlessHostTest {
protected:
    // The host's loop until the condition holds, at most 500 rounds of 10 ms.
    bool runUntil(const std::function<bool()>& condition)
    {
        for (int round = 0; round < 500 && !condition(); ++round)
            host->runOnce(0.01);
        return condition();
    }
};

void writeSine(const std::filesystem::path& path, double hertz, double seconds)
{
    constexpr int kRate = 44100;
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(8000.0 / 32767.0 * std::sin(2.0 * 3.14159265358979 * hertz * i / kRate));
    writeMonoWave(path, samples, kRate);
}

struct Ticks {
    int count = 0;
    GNObject* timer = nullptr;
    int stopAfter = -1;
};

void tick(void* argument)
{
    auto* ticks = static_cast<Ticks*>(argument);
    if (++ticks->count == ticks->stopAfter)
        GNSoundFile::stopRepeatingTimer(ticks->timer);
}

} // namespace

TEST_F(GNAudioEngineHostTest, SoundFileTimersRunOnTheHostsQueue)
{
    Ticks repeating;
    GNRef<GNObject> timer = GNSoundFile::startRepeatingTimer(&tick, &repeating, 0.005);
    ASSERT_NE(timer.get(), nullptr) << "the host installs the hooks";
    repeating.timer = timer;
    ASSERT_TRUE(runUntil([&] { return repeating.count >= 3; }));
    GNSoundFile::stopRepeatingTimer(timer);
    const int stopped = repeating.count;
    for (int round = 0; round < 5; ++round)
        host->runOnce(0.01);
    EXPECT_EQ(repeating.count, stopped);

    // A timer may stop itself while it fires, as the callback device's
    // one-shot reset timer does.
    Ticks once;
    once.stopAfter = 1;
    GNRef<GNObject> oneShot = GNSoundFile::startRepeatingTimer(&tick, &once, 0.0);
    once.timer = oneShot;
    ASSERT_TRUE(runUntil([&] { return once.count == 1; }));
    for (int round = 0; round < 5; ++round)
        host->runOnce(0.01);
    EXPECT_EQ(once.count, 1);
    EXPECT_EQ(GNAudioHostTimer::getScheduledTimerCount(), 0);
}

TEST_F(GNAudioEngineHostTest, OtherThreadsReachTheHostThroughTheRelayAndTheDistributedCenter)
{
    GNRef<NameObserver> observer = GNAllocAndInit<NameObserver>();
    GNNotificationCenter::getDefaultCenter()->addObserver(observer, GNString::createWithCString("GNHostTestRelayed"),
        nullptr);
    GNDistributedNotificationCenter::getSharedCenter()->addObserver(observer,
        GNString::createWithCString("GNHostTestDistributed"), nullptr);
    std::thread([] {
        EXPECT_TRUE(GNRequestNotification("GNHostTestRelayed"));
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNDistributedNotificationCenter::getSharedCenter()->postNotification(
            GNString::createWithCString("GNHostTestDistributed"), GNString::createWithCString("sender"), nullptr,
            GNPostWhenIdle, 0);
    }).join();
    EXPECT_TRUE(observer->names.empty()) << "delivered on the host's thread, by its loop";
    ASSERT_TRUE(runUntil([&] { return observer->names.size() == 2; }));
    EXPECT_EQ(observer->names, (std::vector<std::string> { "GNHostTestRelayed", "GNHostTestDistributed" }));
    EXPECT_TRUE(observer->onThread);
    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
    GNDistributedNotificationCenter::getSharedCenter()->removeObserver(observer, nullptr, nullptr);
}

TEST_F(GNAudioEngineHostTest, TransportRequestsFromOtherThreadsAreWorkedByTheLoop)
{
    const double tempo = _manager->getTempo();
    std::thread([this, tempo] {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        _manager->requestTempo(tempo + 12.0);
    }).join();
    EXPECT_EQ(_manager->getRequestCount(), 1);
    ASSERT_TRUE(runUntil([&] { return _manager->getRequestCount() == 0; }));
    EXPECT_DOUBLE_EQ(_manager->getTempo(), tempo + 12.0);
}

TEST_F(GNAudioEngineHostTest, StartingRegistersTheAudioClassesAndTheFileTypes)
{
    EXPECT_TRUE(GNThread::getCurrentThread()->isMainThread());
    EXPECT_EQ(GNFileType::getFileTypeForExtension(GNString::createWithCString("mid")), GNMidiFileReader::getMidiFileType());
    EXPECT_EQ(GNFileType::getFileTypeForExtension(GNString::createWithCString("fxb")),
        GNAudioVSTPlugIn::getBankFileType());
    EXPECT_EQ(GNFileType::getFileTypeForExtension(GNString::createWithCString("fxp")),
        GNAudioVSTPlugIn::getPresetFileType());
    GNList* names = GNAudioDevice::getRegisteredDeviceNames();
    ASSERT_EQ(names->getCount(), 2);
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(0))), "ALSA");
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(1))), "JACK");
    host->quit(7);
    EXPECT_EQ(host->run(), 7);
}

TEST_F(GNAudioEngineHostTest, StartingPutsTheDefaultMixerOnTheCurrentDeviceAndAFileSoundsThroughIt)
{
    GNAudioMixer* mixer = host->getMixer();
    GNAudioNullDevice* device = nullDevice->device();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->getDevice(), device);
    EXPECT_EQ(device->getInputProcessor(), mixer) << "the mixer renders the device's buffers";

    // The mixer's own player, started by nothing but the device.
    TemporaryFolder folder;
    writeSine(folder / "a.wav", 440.0, 0.5);
    GNRef<GNSoundFile> file = GNSoundFile::createForReadingAtPath(filePathOf(folder / "a.wav"));
    ASSERT_NE(file.get(), nullptr);
    mixer->getFilePlayer()->playSoundFile(file);
    device->run();
    ASSERT_TRUE(mixer->isRunning());
    std::vector<float> left;
    std::vector<float> right;
    const int32_t frames = device->getBufferSize();
    for (int32_t buffer = 0; buffer < 20; ++buffer) {
        device->renderNextBuffer();
        float** outputs = device->getDeviceOutputBuffers();
        left.insert(left.end(), outputs[0], outputs[0] + frames);
        right.insert(right.end(), outputs[1], outputs[1] + frames);
        host->runOnce(0);
    }
    device->stop();
    mixer->getFilePlayer()->playSoundFile(nullptr);
    EXPECT_EQ(left, right) << "a mono file reaches both sides of the main-out pair";
    EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 8000.0 / 32767.0, 0.002);
    writeMonoWave(folder / "heard.wav", left, 44100);
    EXPECT_NEAR(heardPitch(folder / "heard.wav", 44100), 440.0, 1.5);
}

TEST_F(GNAudioEngineHostTest, TheMixerFollowsTheCurrentDeviceAndLeavesItWithTheHost)
{
    GNAudioMixer* mixer = host->getMixer();
    GNOwned<GNAudioNullDevice> other = GNAudioNullDevice::allocAndInit();
    GNAudioDevice::setCurrentDevice(other.get());
    EXPECT_EQ(mixer->getDevice(), other.get());
    EXPECT_EQ(nullDevice->device()->getInputProcessor(), nullptr) << "the mixer left the old device";
    EXPECT_EQ(other->getInputProcessor(), mixer);
    host.reset();
    EXPECT_EQ(other->getInputProcessor(), nullptr) << "the device keeps no link to a mixer that is gone";
    GNAudioDevice::resetCurrentDevice();
    other->unloadDriver();
}

namespace {

struct ProgramCase {
    const char* what;
    std::vector<std::string> files;  // made as sines: "long.wav" 60 s, the others 0.3 s
    std::vector<std::string> extra;  // further arguments
    int exitCode;
    std::vector<std::string> printed;  // the notifications, in order
    // Played in real time by the rendering device instead of into ALSA's
    // null PCM, which takes sound as fast as a thread of the highest
    // real-time priority renders it: on two busy processors that thread can
    // reach the end of a minute's sound before the program's own thread,
    // which waits for a processor, has looked at its time-out.
    bool inRealTime = false;
};

std::vector<std::string> notificationLines(const std::string& output)
{
    return linesStartingWith(output, "GNAudioFilePlayer");
}


} // namespace

TEST(GNAudioHostProgram, PlaysSoundFilesThroughAlsaIntoItsNullDevice)
{
    const ProgramCase cases[] = {
        { "one file: its end ends the run", { "a.wav" }, {}, 0, { "GNAudioFilePlayerDidPlayRangeNotification" } },
        { "two files: the second follows the first", { "a.wav", "b.wav" }, {}, 0,
            { "GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification", "GNAudioFilePlayerDidPlayRangeNotification" } },
        { "a time-out before the end ends the run with 1", { "long.wav" }, { "--timeout", "0" }, 1, {}, true },
        { "a file that cannot be read", { "missing.wav" }, {}, 2, {} },
    };
    TemporaryFolder folder;
    writeSine(folder / "a.wav", 440.0, 0.3);
    writeSine(folder / "b.wav", 660.0, 0.3);
    writeSine(folder / "long.wav", 440.0, 60.0);
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments { GN_AUDIO_HOST_PROGRAM };
        const std::string heard = (folder / "heard.wav").string();
        std::optional<ScopedEnvironment> rendering;
        if (c.inRealTime)
            rendering.emplace(std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", heard.c_str() } });
        else
            arguments.insert(arguments.end(), { "--device", "ALSA", "--pcm", "null" });
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.push_back("play");
        for (const std::string& file : c.files)
            arguments.push_back((folder / file).string());
        ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(notificationLines(run.output), c.printed) << run.output;
        if (c.exitCode == 0 || c.inRealTime)
            EXPECT_NE(run.output.find(c.inRealTime ? "device Render Clock at 48000 Hz" : "device ALSA at 44100 Hz"),
                std::string::npos)
                << run.output;
    }
}

// The audio test backend in the program's own start-up: with GN_AUDIO_RENDER
// set and no device named, the program plays on the rendering device, in
// real time, and leaves the file it heard and a time line per buffer.
TEST(GNAudioHostProgram, TheAudioTestBackendTakesWhatThePlayerPlaysIntoItsFile)
{
    TemporaryFolder folder;
    writeSine(folder / "a.wav", 440.0, 0.3);
    const std::filesystem::path heard = folder / "heard.wav";
    ScopedEnvironment rendering({ { "GN_AUDIO_RENDER", heard.c_str() } });
    ProgramRun run = runProgram({ GN_AUDIO_HOST_PROGRAM, "play", (folder / "a.wav").string() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("device Render Clock at 48000 Hz, 256 frames"), std::string::npos) << run.output;

    std::ifstream table(heard.string() + ".times");
    std::vector<double> starts;
    long long frame = 0;
    double seconds = 0;
    while (table >> frame >> seconds) {
        EXPECT_EQ(frame, static_cast<long long>(starts.size()) * 256);
        starts.push_back(seconds);
    }
    ASSERT_GE(starts.size(), 0.3 * 48000 / 256) << "the whole file played";
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_EQ(soxiFrameCount(heard), static_cast<long long>(starts.size()) * 256);
    EXPECT_NEAR(heardPitch(heard, 48000), 440.0, 2.0);
}

// Asked to end by a signal, the program quits its normal way: it ends with
// 0 ("tone" plays until it is interrupted), the preferences named with
// --preferences keep what the run set (the PCM name), and the rendering
// device's WAVE file is completed, so sox and libsndfile read every frame
// its time table lists.
TEST(GNAudioHostProgram, AnEndingSignalQuitsThroughTheQuitPath)
{
    for (const EndingSignal& c : kEndingSignals) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::filesystem::path wave = folder / "heard.wav";
        const std::filesystem::path preferences = folder / "Preferences.plist";
        const std::string pcm = "pcm-of-signal-" + std::to_string(c.signalNumber);
        StartedProgram program({ GN_AUDIO_HOST_PROGRAM, "--preferences", preferences.string(), "--pcm", pcm, "tone" },
            { "GN_AUDIO_RENDER=" + wave.string(), "GN_MIDI=loopback", "GN_AUDIO_DRIVER=fake", "GN_AUDIO_OUTPUT=fake" });
        ASSERT_TRUE(program.isStarted());
        ASSERT_FALSE(program.readLineContaining("listening to").empty()) << program.getOutput();
        // A recording in progress: buffers written, the header not yet.
        ASSERT_TRUE(waitForRenderedBuffers(wave, 20, 30.0)) << program.getOutput();
        ASSERT_TRUE(program.sendSignal(c.signalNumber));
        EXPECT_EQ(program.wait(30000), 0) << program.getOutput();

        expectCompletedRender(wave);
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        // Read as the program reads them, from its file; the test program's
        // own preferences are set back after.
        useTestPreferences();
        GNRef<GNFilePath> before = GNPreferences::getPreferencesFilePath();
        GNPreferences::setPreferencesFilePath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(preferences.c_str())));
        GNOwned<GNPreferences> stored = GNPreferences::allocAndInit();
        GNRef<GNObject> value = stored->getObjectForKey(GNString::createWithCString("GNDirectSoundPCMName"));
        GNPreferences::setPreferencesFilePath(before);
        ASSERT_NE(value, nullptr) << "the preference was not written";
        EXPECT_TRUE(value->isEqual(GNString::createWithCString(pcm.c_str())));
    }
}

namespace {

// The engine host started as the program starts it; once its loop runs, a
// timer of the host reports a fatal error, after telling the parent the time.
GN_TEST_CHILD(fatalErrorOnTheHost)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNOwned<GNAudioEngineHost> host = GNAudioEngineHost::allocAndInit();
    host->start();
    GNAudioHostTimer::scheduledTimerWithFunction([](void*) {
        sendTimeToParent();
        GNFatalError("Cannot open the %s", "device");
    }, nullptr, 0.0);
    host->run();
    return 99;  // a loop that ended without the fatal error's end
}

} // namespace

// Without a display a fatal error has no one to ask: the host ends with 1
// within 2 s of it.
TEST(GNAudioEngineHostEnd, AFatalErrorEndsTheHost)
{
    TestChildProcess child("fatalErrorOnTheHost", {});
    ASSERT_TRUE(child.isStarted());
    const double seconds = secondsFromToldTimeToEnd(child, 2.0);
    EXPECT_GE(seconds, 0.0) << "the fatal error never came";
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(child.wait(), 1);
}
