// The mixer's recordings: mixdowns rendered offline through the null device
// and checked with soxi and sox, track outputs and track inputs written in
// real time through the sound files' write buffers, which the timer (here
// the test's timer hooks) writes out; the sample limit, the punch range,
// the names of track files, failures that the caller hears of, and the
// bridge host's recording folder.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerDelegate.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/GNAudio/support/RecordingFixtures.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

GNFilePath* pathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(text(path.string()));
}

// The song time of each buffer: where the play started plus the frames
// rendered since, as the application's delegate reports it.
class SongTimeDelegate : public GNAudioTimeManagerDelegate {
public:
    double start = 0.0;
    double rate = 44100.0;
    int32_t bufferFrames = 0;
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t) override
    {
        GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
        if (stamp && stamp->isSampleIndexValid())
            stamp->setSongTime(start + static_cast<double>(stamp->getSampleIndex() - bufferFrames - startIndex) / rate);
    }
    void audioTimeManagerWillStartPlaying(GNAudioTimeManager*) override { startIndex = nextIndex; }
    GNObject* audioTimeManagerGetRecordingDirectory(GNAudioTimeManager*) override { return folder; }
    int64_t startIndex = 0;
    int64_t nextIndex = 0;
    GNFilePath* folder = nullptr;
};

// The finished recordings the delegate heard of.
class FinishedRecordings : public GNObject, public GNAudioMixerDelegate {
public:
    void audioMixerDidFinishRecording(GNAudioMixer*, GNAudioMixerTrack* track, GNSoundFile* file) override
    {
        told.emplace_back(track, file);
    }
    std::vector<std::pair<GNAudioMixerTrack*, GNSoundFile*>> told;
};

class GNAudioMixerRecordingTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        _manager->setPostsNotifications(true);
        _manager->setDelegate(&_songTime);
    }
    void play(RecordingRig& rig, double songTime)
    {
        _songTime.start = songTime;
        _songTime.rate = rig.rate;
        _songTime.bufferFrames = rig.frames;
        _songTime.nextIndex = rig.renderedFrames;
        _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        fireQueued();
    }
    void stop()
    {
        _manager->stopPlaying();
        fireQueued();
    }

    SongTimeDelegate _songTime;
    TemporaryFolder _folder;
};

} // namespace

// An export of the mix: the main-out pair (here outputs 3 and 4) after the
// output gains, rendered offline, in three file formats, as soxi and sox
// read the files.
TEST_F(GNAudioMixerRecordingTest, AnOfflineMixdownRecordsTheMainOutPairAsSoxReadsIt)
{
    struct Case {
        const char* file;
        int32_t fileFormat;
        int32_t sampleFormat;
        const char* soxiEncoding;
        const char* soxiBits;
    };
    const Case cases[] = {
        { "mix.wav", GNSoundFileFormatWAVE, GNAudioSampleFormatInt16, "Signed Integer PCM", "16" },
        { "mix.aif", GNSoundFileFormatAIFF, GNAudioSampleFormatInt24, "Signed Integer PCM", "24" },
        { "float.wav", GNSoundFileFormatWAVE, GNAudioSampleFormatFloat32, "Floating Point PCM", "25" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingRig rig(1024, true);
        rig.mixer->setMainOutChannel(2, 2);
        GNRef<SignalSource> sine = GNAllocAndInit<SignalSource>();
        sine->setSignal(Signal::Sine);
        GNAudioMixerTrack* track = rig.addTrack(sine, GNAudioStereo, "Sine");
        track->setIsMarkedForExport(true);
        // Outputs 1-2 get a constant that the mixdown must not hold.
        GNRef<SignalSource> dc = GNAllocAndInit<SignalSource>();
        GNAudioMixerTrack* other = rig.addTrack(dc, GNAudioStereo, "DC");
        other->setIsMarkedForExport(true);
        other->setOutChannelStringValue(text("1-2"));
        rig.mixer->setGainForOutputChannelAtIndex(0.5f, 2);
        const fs::path path = _folder / c.file;
        rig.mixer->setRecordingPath(pathOf(path));
        rig.mixer->setSoundFileFormat(c.fileFormat);
        rig.mixer->setSoundFileSampleFormat(c.sampleFormat);
        ASSERT_TRUE(rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown));
        ASSERT_TRUE(rig.mixer->startRecording());
        for (int32_t b = 0; b < 43; ++b)
            rig.render();
        rig.mixer->stopRecording();

        ProgramRun soxi = runProgram({ "soxi", path.string() });
        ASSERT_EQ(soxi.exitCode, 0) << soxi.output;
        EXPECT_EQ(soxStatistic(soxi.output, "Channels"), "2");
        EXPECT_EQ(soxStatistic(soxi.output, "Sample Rate"), "44100");
        EXPECT_EQ(soxStatistic(soxi.output, "Precision"), std::string(c.soxiBits) + "-bit");
        EXPECT_NE(soxStatistic(soxi.output, "Sample Encoding").find(c.soxiEncoding), std::string::npos) << soxi.output;
        EXPECT_NE(soxStatistic(soxi.output, "Duration").find("= 44032 samples"), std::string::npos) << soxi.output;

        // Left: the sine at half gain (peak 0.25), right: the sine at full
        // gain (peak 0.5); the constants of outputs 1-2 are not there.
        for (const auto& [channel, peak] : { std::pair { "1", 0.25 }, std::pair { "2", 0.5 } }) {
            ProgramRun stat = runProgram({ "sox", path.string(), "-n", "remix", channel, "stat" });
            ASSERT_EQ(stat.exitCode, 0) << stat.output;
            EXPECT_NEAR(std::stod(soxStatistic(stat.output, "Maximum amplitude")), peak, 0.002) << stat.output;
            EXPECT_NEAR(std::stod(soxStatistic(stat.output, "Mean    amplitude")), 0.0, 0.002) << stat.output;
            EXPECT_NEAR(std::stod(soxStatistic(stat.output, "Rough   frequency")), 441.0, 5.0) << stat.output;
        }
    }
}

TEST_F(GNAudioMixerRecordingTest, TheSampleLimitEndsTheMixdownWithinABuffer)
{
    struct Case {
        const char* what;
        int32_t limit;
        std::vector<int64_t> counts;  // the file's frames after each buffer
    };
    const Case cases[] = {
        { "limit 1000 at 512 frames", 1000, { 512, 1000, 1000 } },
        { "limit 1024, two whole buffers", 1024, { 512, 1024, 1024 } },
        { "no limit", -1, { 512, 1024, 1536 } },
        { "limit 0", 0, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRig rig(512, true);
        rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, "DC")->setIsMarkedForExport(true);
        rig.mixer->setRecordingPath(pathOf(_folder / "limited.wav"));
        rig.mixer->setRecordingSampleLimit(c.limit);
        rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
        ASSERT_TRUE(rig.mixer->startRecording());
        GNSoundFile* file = rig.mixer->getRecordingSoundFile();
        ASSERT_NE(file, nullptr);
        for (int64_t expected : c.counts) {
            rig.render();
            EXPECT_EQ(file->getSampleCount(), expected);
        }
        EXPECT_EQ(rig.mixer->getFramesRecorded(), 1536);
    }
}

// A recording that cannot start is logged, leaves nothing recording and
// answers false to the caller, with the reason.
TEST_F(GNAudioMixerRecordingTest, ARecordingThatCannotStartSaysSoToItsCaller)
{
    struct Case {
        const char* what;
        std::function<bool(RecordingRig&, const fs::path&)> start;
        const char* line;
    };
    const Case cases[] = {
        { "mixdown without a path",
            [](RecordingRig& rig, const fs::path&) {
                rig.mixer->startRecording();
                return rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
            },
            "Mixer: Cannot record, no path set." },
        { "mixdown into a folder that does not exist",
            [](RecordingRig& rig, const fs::path& folder) {
                rig.mixer->setRecordingPath(pathOf(folder / "missing" / "mix.wav"));
                rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
                return rig.mixer->startRecording();
            },
            "Mixer: Cannot record, can't open soundfile for writing." },
        { "mixdown without a device",
            [](RecordingRig& rig, const fs::path& folder) {
                rig.mixer->setDevice(nullptr);
                rig.mixer->setRecordingPath(pathOf(folder / "mix.wav"));
                rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
                return rig.mixer->startRecording();
            },
            "Mixer: Cannot record, no device set." },
        { "track outputs without a folder",
            [](RecordingRig& rig, const fs::path&) {
                rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, "Voice")->setIsMarkedForExport(true);
                GNAudioTimeManager::getSharedTimeManager()->startPlayingWithMode(0);
                return rig.mixer->setRecordingMode(GNAudioMixerRecordTrackOutputs);
            },
            "Track: Cannot record, no path set." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRig rig(512, true);
        LogCapture log;
        EXPECT_FALSE(c.start(rig, _folder.path()));
        EXPECT_TRUE(log.contains(c.line));
        ASSERT_NE(rig.mixer->getRecordingFailure(), nullptr);
        EXPECT_EQ(textOf(rig.mixer->getRecordingFailure()).find(c.line), 0u);
        EXPECT_EQ(rig.mixer->getRecordingSoundFile(), nullptr);
        rig.render();
        stop();
        EXPECT_TRUE(fs::is_empty(_folder.path()));
    }
}

TEST_F(GNAudioMixerRecordingTest, TrackFilesAreNamedAfterTheTitleWithTheFirstFreeNumber)
{
    struct Case {
        const char* title;
        std::vector<std::string> existing;
        int32_t fileFormat;
        const char* expected;
    };
    const Case cases[] = {
        { "a/b:c", {}, GNSoundFileFormatWAVE, "abc_1.wav" },
        { "a/b:c", { "abc_1.wav" }, GNSoundFileFormatWAVE, "abc_2.wav" },
        { "a/b:c", { "abc_1.wav", "abc_2.wav" }, GNSoundFileFormatWAVE, "abc_3.wav" },
        // The title is text, not a format.
        { "50% mix", {}, GNSoundFileFormatWAVE, "50% mix_1.wav" },
        { "%@ %d", {}, GNSoundFileFormatWAVE, "%@ %d_1.wav" },
        { "/:\\", {}, GNSoundFileFormatWAVE, "Soundfile_1.wav" },
        { "Take", {}, GNSoundFileFormatAIFF, "Take_1.aif" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryFolder folder;
        for (const std::string& name : c.existing)
            writeBytes(folder / name, { 1 });
        GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
        mixer->setRecordingDirectory(pathOf(folder.path()));
        mixer->setSoundFileFormat(c.fileFormat);
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setTitle(GNString::createWithCString(c.title));
        mixer->addTrack(track);
        GNFilePath* path = track->getRecordingFilePath();
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(textOf(path->getPosixPath()), (folder / c.expected).string());
        // An explicit path wins.
        track->setRecordingFilePath(pathOf(folder / "chosen.wav"));
        EXPECT_EQ(textOf(track->getRecordingFilePath()->getPosixPath()), (folder / "chosen.wav").string());
    }
    // Without a folder, and outside a mixer, there is no path.
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    EXPECT_EQ(track->getRecordingFilePath(), nullptr);
    mixer->addTrack(track);
    EXPECT_EQ(track->getRecordingFilePath(), nullptr);
}

// Input recording in real time: the input buffers go into the write
// buffers on the audio thread, without allocating, and the timer writes
// them out; the punch range decides, buffer by buffer, what is written.
TEST_F(GNAudioMixerRecordingTest, InputRecordingWritesThePunchRangeWidenedByTheTolerance)
{
    constexpr int32_t kFrames = 1024;
    constexpr double kRate = 11025.0;
    struct Case {
        const char* what;
        double punchIn;   // negative: none
        double punchOut;
        double firstWritten;
        double lastWritten;
    };
    const Case cases[] = {
        { "punch 10 to 20 s writes from 9.5 to 20.5 s", 10.0, 20.0, 9.5, 20.5 },
        { "10.0 to 10.05 s is no range: the whole take", 10.0, 10.05, 0.0, 1e9 },
        { "punch in alone", 15.0, -1.0, 14.5, 1e9 },
        { "no punch: the whole take", -1.0, -1.0, 0.0, 1e9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushTimers timers;
        TemporaryFolder folder;
        RecordingRig rig(kFrames, false, kRate);
        rig.mixer->setRecordingDirectory(pathOf(folder.path()));
        rig.mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
        if (c.punchIn >= 0.0)
            rig.mixer->setPunchInTimeStamp(GNAudioTimeStamp::timeStampWithSongTime(c.punchIn));
        if (c.punchOut >= 0.0)
            rig.mixer->setPunchOutTimeStamp(GNAudioTimeStamp::timeStampWithSongTime(c.punchOut));
        GNAudioMixerTrack* track = rig.addTrack(nullptr, GNAudioStereo, "Guitar");
        track->setInChannels(0, 2);
        track->setIsRecording(true);
        ASSERT_TRUE(rig.mixer->setRecordingMode(GNAudioMixerRecordTrackInputs));
        rig.render();  // before the start: nothing is written
        play(rig, 9.0);
        ASSERT_TRUE(track->isRecordingInput());
        GNSoundFile* file = track->getRecordingSoundFile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->hasWriteBuffers());
        // 12 seconds from 9 s; the timer fires about three times a second.
        int64_t expectedFirst = -1;
        int64_t expectedFrames = 0;
        for (int32_t b = 0; b < 130; ++b) {
            const double songTime = 9.0 + static_cast<double>(b) * kFrames / kRate;
            if (songTime >= c.firstWritten && songTime <= c.lastWritten) {
                if (expectedFirst < 0)
                    expectedFirst = rig.renderedFrames;
                expectedFrames += kFrames;
            }
            {
                GNNoAllocationScope tripwire;
                rig.render();
            }
            if (b % 4 == 3)
                timers.fire();
        }
        stop();
        EXPECT_FALSE(track->isRecordingInput());
        ASSERT_TRUE(track->hasFinishedRecordings());
        GNSoundFile* finished = track->dequeueRecording();
        EXPECT_EQ(finished, file);
        EXPECT_EQ(file->getSampleCount(), expectedFrames);
        // The take starts where the play started.
        auto* start = dynamic_cast<GNAudioTimeStamp*>(file->getChunks()->getObjectForKey(text("recordingTime")));
        ASSERT_NE(start, nullptr);
        EXPECT_DOUBLE_EQ(start->getSongTime(), 9.0);
        EXPECT_EQ(rig.mixer->getRecordingMode(), GNAudioMixerRecordingOff);

        const IndependentRead read = readWithLibsndfile(folder / "Guitar_1.wav", "float32");
        ASSERT_EQ(read.channels, 2);
        ASSERT_EQ(read.frames, expectedFrames);
        bool same = true;
        for (int64_t i = 0; i < read.frames && same; ++i)
            for (int32_t ch = 0; ch < 2; ++ch)
                same &= read.float32[static_cast<size_t>(i * 2 + ch)] == inputSample(expectedFirst + i, ch);
        EXPECT_TRUE(same) << "the file holds other frames than those played in the range";
    }
}

// Track outputs in real time: each marked track's output after its gain
// and pan goes through the write buffers into its own file.
TEST_F(GNAudioMixerRecordingTest, TrackOutputsGoThroughTheWriteBuffersAfterGainAndPan)
{
    FlushTimers timers;
    RecordingRig rig(256, false);
    rig.mixer->setRecordingDirectory(pathOf(_folder.path()));
    rig.mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
    GNRef<SignalSource> sine = GNAllocAndInit<SignalSource>();
    sine->setSignal(Signal::Sine);
    GNAudioMixerTrack* stereo = rig.addTrack(sine, GNAudioStereo, "Keys");
    stereo->setGainFloatValue(0.5f);
    stereo->setPanFloatValue(0.5f);
    stereo->setIsMarkedForExport(true);
    GNAudioMixerTrack* mono = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, "Bass");
    mono->setGainFloatValue(2.0f);
    mono->setIsMarkedForExport(true);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, "Unmarked");
    rig.mixer->setRecordingMode(GNAudioMixerRecordTrackOutputs);
    ASSERT_TRUE(rig.mixer->startRecording());
    play(rig, 0.0);
    ASSERT_TRUE(stereo->isRecordingOutput());
    ASSERT_TRUE(mono->isRecordingOutput());
    rig.render();
    for (int32_t b = 1; b < 40; ++b) {
        GNNoAllocationScope tripwire;
        rig.render();
    }
    // The audio thread wrote nothing to the files itself.
    EXPECT_EQ(stereo->getRecordingSoundFile()->getSampleCount(), 0);
    timers.fire();
    EXPECT_EQ(stereo->getRecordingSoundFile()->getSampleCount(), 40 * 256);
    stop();
    rig.mixer->stopRecording();

    EXPECT_FALSE(fs::exists(_folder / "Unmarked_1.wav"));
    const IndependentRead keys = readWithLibsndfile(_folder / "Keys_1.wav", "float32");
    ASSERT_EQ(keys.frames, 40 * 256);
    const IndependentRead bass = readWithLibsndfile(_folder / "Bass_1.wav", "float32");
    ASSERT_EQ(bass.channels, 1);
    ASSERT_EQ(bass.frames, 40 * 256);
    for (int64_t i = 0; i < keys.frames; i += 97) {
        EXPECT_EQ(keys.float32[static_cast<size_t>(i * 2)], (0.5f * 0.5f) * signalValue(Signal::Sine, i, 0)) << i;
        EXPECT_EQ(keys.float32[static_cast<size_t>(i * 2 + 1)], 0.5f * signalValue(Signal::Sine, i, 1)) << i;
        EXPECT_EQ(bass.float32[static_cast<size_t>(i)], 2.0f * signalValue(Signal::DC, i, 0)) << i;
    }
}

// Live mixdown through the write buffers, the real-time path of mode 1.
TEST_F(GNAudioMixerRecordingTest, ARealTimeMixdownQueuesOnTheAudioThreadAndAllocatesNothing)
{
    FlushTimers timers;
    RecordingRig rig(512, false);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo, "DC")->setIsMarkedForExport(true);
    rig.mixer->setRecordingPath(pathOf(_folder / "live.wav"));
    rig.mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
    rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
    ASSERT_TRUE(rig.mixer->startRecording());
    GNSoundFile* file = rig.mixer->getRecordingSoundFile();
    ASSERT_TRUE(file->hasWriteBuffers());
    rig.render();
    for (int32_t b = 1; b < 20; ++b) {
        GNNoAllocationScope tripwire;
        rig.render();
    }
    EXPECT_EQ(file->getSampleCount(), 0);
    rig.mixer->stopRecording();
    const IndependentRead read = readWithLibsndfile(_folder / "live.wav", "float32");
    ASSERT_EQ(read.frames, 20 * 512);
    EXPECT_EQ(read.float32[0], 0.25f);
    EXPECT_EQ(read.float32[1], -0.5f);
}

// A recording that received no samples leaves no file behind, with an
// explicit path or a numbered one, and is not queued; the delegate still
// hears of it.
TEST_F(GNAudioMixerRecordingTest, AnEmptyTrackRecordingLeavesNoFile)
{
    for (bool explicitPath : { true, false }) {
        SCOPED_TRACE(explicitPath ? "explicit path" : "numbered name");
        RecordingRig rig(512, false);
        GNOwned<FinishedRecordings> delegate = GNAllocAndInit<FinishedRecordings>();
        rig.mixer->setDelegate(delegate);
        rig.mixer->setRecordingDirectory(pathOf(_folder.path()));
        GNAudioMixerTrack* track = rig.addTrack(nullptr, GNAudioMono, "Empty");
        if (explicitPath)
            track->setRecordingFilePath(pathOf(_folder / "chosen.wav"));
        track->setIsRecording(true);
        rig.mixer->setRecordingMode(GNAudioMixerRecordTrackInputs);
        play(rig, 0.0);
        ASSERT_TRUE(track->isRecordingInput());
        EXPECT_FALSE(fs::is_empty(_folder.path()));
        stop();
        EXPECT_TRUE(fs::is_empty(_folder.path()));
        EXPECT_FALSE(track->hasFinishedRecordings());
        ASSERT_EQ(delegate->told.size(), 1u);
        EXPECT_EQ(delegate->told[0].first, track);
        rig.mixer->setDelegate(nullptr);
    }
}

// The tracks of one take start and stop at the same buffer. The tracks are
// switched one after the other; here a buffer is rendered in the middle of
// each switch (while a track's write buffers open at the start, and while
// the delegate hears of each finished file at the end), where the audio
// thread may render one. Every file still holds exactly the buffers
// rendered between the two switches.
TEST_F(GNAudioMixerRecordingTest, TheTracksOfOneTakeStartAndStopAtTheSameBuffer)
{
    constexpr int32_t kFrames = 256;
    constexpr int32_t kBuffers = 8;
    static RecordingRig* renderedRig = nullptr;
    struct RenderingDelegate : public GNObject, public GNAudioMixerDelegate {
        void audioMixerDidFinishRecording(GNAudioMixer*, GNAudioMixerTrack*, GNSoundFile*) override
        {
            renderedRig->render();
        }
    };
    struct Case {
        const char* what;
        int32_t mode;
    };
    const Case cases[] = {
        { "track inputs", GNAudioMixerRecordTrackInputs },
        { "track outputs", GNAudioMixerRecordTrackOutputs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushTimers timers;
        TemporaryFolder folder;
        RecordingRig rig(kFrames, false);
        renderedRig = &rig;
        GNSoundFile::setTimerHooks(
            [](GNSoundFile::TimerFunction function, void* argument, double interval) {
                renderedRig->render();
                return FlushTimers::start(function, argument, interval);
            },
            &FlushTimers::stop);
        GNOwned<RenderingDelegate> delegate = GNAllocAndInit<RenderingDelegate>();
        rig.mixer->setDelegate(delegate);
        rig.mixer->setRecordingDirectory(pathOf(folder.path()));
        std::vector<GNAudioMixerTrack*> tracks;
        for (const char* title : { "One", "Two", "Three", "Four" }) {
            GNAudioMixerTrack* track
                = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, title);
            track->setInChannels(0, 1);
            track->setIsRecording(true);
            track->setIsMarkedForExport(true);
            tracks.push_back(track);
        }
        ASSERT_TRUE(rig.mixer->setRecordingMode(c.mode));
        ASSERT_TRUE(rig.mixer->startRecording());
        play(rig, 0.0);
        for (int32_t b = 0; b < kBuffers; ++b)
            rig.render();
        timers.fire();
        stop();
        rig.mixer->stopRecording();
        for (GNAudioMixerTrack* track : tracks) {
            SCOPED_TRACE(track->getTitle()->getCString());
            ASSERT_TRUE(track->hasFinishedRecordings());
            EXPECT_EQ(track->dequeueRecording()->getSampleCount(), int64_t { kBuffers } * kFrames);
        }
        rig.mixer->setDelegate(nullptr);
        renderedRig = nullptr;
    }
}

// A mixer that follows the transport counts recorded frames only while the
// transport plays, and so a track writes only then. Between the start's
// first announcement (when the track opens its file) and the transport
// playing, a real-time device may render buffers: they write nothing, and
// the sample limit gives the file exactly its frames. The limit falls
// within a buffer and on a buffer's end.
TEST_F(GNAudioMixerRecordingTest, TrackOutputsWaitForThePlayAndEndAtTheSampleLimit)
{
    // Renders buffers while the start is announced: after the mixer (which
    // observed first) switched the track's recording on.
    struct RenderWhileStarting : public GNObject {
        void handleNotification(GNNotification*) override
        {
            EXPECT_EQ(track->isRecordingOutput(), true) << "the mixer switched the track on first";
            for (int32_t b = 0; b < buffers; ++b)
                rig->render();
        }
        RecordingRig* rig = nullptr;
        GNAudioMixerTrack* track = nullptr;
        int32_t buffers = 0;
    };
    struct Case {
        const char* what;
        int32_t bufferFrames;
        int32_t limit;
        int32_t buffersWhileStarting;
    };
    const Case cases[] = {
        { "256 frames, two buffers while starting, limit within a buffer", 256, 1000, 2 },
        { "512 frames, one buffer while starting, limit on a buffer's end", 512, 2048, 1 },
        { "128 frames, none while starting", 128, 700, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushTimers timers;
        TemporaryFolder folder;
        // Observing before the mixer exists, it hears the start after it.
        GNOwned<RenderWhileStarting> starting = GNAllocAndInit<RenderWhileStarting>();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(starting, GNAudioTimeManagerGetWillStartPlayingNotification(), nullptr);
        RecordingRig rig(c.bufferFrames, false);
        rig.mixer->setFollowsTransport(true);
        rig.mixer->setRecordingDirectory(pathOf(folder.path()));
        rig.mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
        GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, "Take");
        track->setIsMarkedForExport(true);
        rig.mixer->setRecordingSampleLimit(c.limit);
        ASSERT_TRUE(rig.mixer->setRecordingMode(GNAudioMixerRecordTrackOutputs));
        ASSERT_TRUE(rig.mixer->startRecording());
        starting->rig = &rig;
        starting->buffers = c.buffersWhileStarting;
        starting->track = track;
        play(rig, 0.0);
        center->removeObserver(starting, GNAudioTimeManagerGetWillStartPlayingNotification(), nullptr);
        ASSERT_TRUE(track->isRecordingOutput());
        for (int64_t rendered = 0; rendered < c.limit + 2 * c.bufferFrames; rendered += c.bufferFrames)
            rig.render();
        timers.fire();
        EXPECT_EQ(track->getRecordingSoundFile()->getSampleCount(), c.limit);
        stop();
        rig.mixer->stopRecording();
        rig.mixer->setRecordingSampleLimit(-1);
        const IndependentRead take = readWithLibsndfile(folder / "Take_1.wav", "float32");
        EXPECT_EQ(take.frames, c.limit);
    }
}

// Takes started and stopped while a real-time thread renders without pause:
// every track of a take holds the same number of frames (run under
// ThreadSanitizer too).
TEST_F(GNAudioMixerRecordingTest, TakesSwitchedWhileARealTimeThreadRendersKeepTheirTracksInStep)
{
    constexpr int32_t kTakes = 20;
    _manager->setDelegate(nullptr);
    FlushTimers timers;
    RecordingRig rig(64, false);
    rig.mixer->setRecordingDirectory(pathOf(_folder.path()));
    std::vector<GNAudioMixerTrack*> tracks;
    for (const char* title : { "A", "B", "C", "D", "E", "F", "G", "H" }) {
        GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, title);
        track->setIsMarkedForExport(true);
        tracks.push_back(track);
    }
    // The audio thread renders the buffers the test hands it, about as many
    // around each switch as between: never so many that the write buffers
    // fill before the test's timer writes them out.
    std::atomic<bool> done { false };
    std::atomic<int32_t> buffersToRender { 0 };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(64);
        while (!done.load(std::memory_order_acquire)) {
            if (buffersToRender.load(std::memory_order_acquire) <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            {
                GNNoAllocationScope tripwire;
                rig.device->renderNextBuffer();
            }
            buffersToRender.fetch_sub(1, std::memory_order_acq_rel);
        }
        GNThread::unregisterRealTimeThread();
    });
    int32_t unevenTakes = 0;
    int32_t emptyTakes = 0;
    for (int32_t take = 0; take < kTakes; ++take) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        buffersToRender.fetch_add(40);
        ASSERT_TRUE(rig.mixer->setRecordingMode(GNAudioMixerRecordTrackOutputs));
        ASSERT_TRUE(rig.mixer->startRecording());
        _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        fireQueued();
        for (int32_t i = 0; i < 5; ++i) {
            buffersToRender.fetch_add(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            timers.fire();
        }
        buffersToRender.fetch_add(40);
        _manager->stopPlaying();
        fireQueued();
        rig.mixer->stopRecording();
        std::vector<int64_t> counts;
        for (GNAudioMixerTrack* track : tracks)
            counts.push_back(track->hasFinishedRecordings() ? track->dequeueRecording()->getSampleCount() : 0);
        if (counts.front() == 0)
            ++emptyTakes;
        for (int64_t count : counts)
            if (count != counts.front()) {
                ++unevenTakes;
                break;
            }
        pool->release();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(unevenTakes, 0);
    EXPECT_LT(emptyTakes, kTakes);
}

// A host's record-state request in bridge-client mode hands a mixer that
// records inputs the application's recording folder.
TEST_F(GNAudioMixerRecordingTest, TheBridgeHostsRecordStateRequestGivesTheRecordingFolder)
{
    TemporaryFolder hostFolder;
    _songTime.folder = pathOf(hostFolder.path());
    RecordingRig rig(512, true);
    _manager->setDevice(rig.device);
    rig.mixer->setRecordingDirectory(pathOf(_folder.path()));
    GNAudioMixerTrack* track = rig.addTrack(nullptr, GNAudioMono, "Host");
    track->setIsRecording(true);

    // Another mode: the folder stays.
    _manager->setSyncMode(GNAudioTimeManager::SyncModeBridgeClient);
    _manager->requestBridgeRecordState(1, 0, 1);
    _manager->processRequests();
    EXPECT_EQ(rig.mixer->getRecordingDirectory()->getPosixPath()->getCString(), _folder.path().string());

    rig.mixer->setRecordingMode(GNAudioMixerRecordTrackInputs);
    _manager->requestBridgeRecordState(1, 0, 1);
    _manager->processRequests();
    EXPECT_EQ(rig.mixer->getRecordingDirectory()->getPosixPath()->getCString(), hostFolder.path().string());

    _manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
    play(rig, 0.0);
    for (int32_t b = 0; b < 4; ++b)
        rig.render();
    stop();
    const IndependentRead read = readWithLibsndfile(hostFolder / "Host_1.wav", "int16");
    EXPECT_EQ(read.frames, 4 * 512);
    EXPECT_TRUE(fs::is_empty(_folder.path()));
}
