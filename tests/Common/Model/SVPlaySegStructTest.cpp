/*
 * Exercises a playable segment of a sound file: when it starts and stops, how its ring buffers are
 * sized, filled and refilled, and how it follows changes of its times. The first tests build
 * segments by hand with makeSegment, or with makeStreamingSegment when a file has to feed the
 * rings; the last two reach the segment through a wave and a wave segment. A streaming segment
 * needs its file client and its prepared rings before it starts, because starts and refills are
 * checked to allocate nothing. The play margin, the cache time and the count of unprepared starts
 * are static and outlive a single test.
 */
#include "Common/Model/SVPlaySegStruct.h"

#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/StalledBuffer.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
// With 44100 samples a second, one frame of the time table spans 441 samples.
constexpr int32_t kFramesPerSecond = 100;

GNAudioTimeStamp* stampAt(double songTime)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setSongTime(songTime);
    return stamp;
}

// A segment playing `count` source samples from `first` in the song-time
// range from `start` on, through an identity time table.
GNRef<SVPlaySegStruct> makeSegment(double start, int64_t first, int64_t count, int32_t algorithm)
{
    GNRef<SVPlaySegStruct> segment = SVPlaySegStruct::allocAndInit();
    // Integer division rounds down: 88200 samples give 200 frames, and 1000 give 2. The count has
    // to be at least 441, since with no frames the table below would divide zero by zero.
    const auto frames = static_cast<int32_t>(count * kFramesPerSecond / static_cast<int64_t>(kRate));
    // One entry more than there are frames, because the table holds both ends: 200 frames need 201
    // entries running from 0.0 to 1.0.
    std::vector<double> table(static_cast<size_t>(frames) + 1);
    for (int32_t i = 0; i <= frames; ++i)
        table[static_cast<size_t>(i)] = static_cast<double>(i) / frames;
    segment->setSampleRate(kRate);
    segment->setFrameRate(kFramesPerSecond);
    segment->setFrameRange(0, frames);
    segment->setSampleRange(first, count);
    segment->setPlayArray(SVPlaySegStruct::TimeTableArray,
        GNData::createWithBytes(table.data(), static_cast<int64_t>(table.size() * sizeof(double))));
    // The length in song time equals the length of the source at its own rate, so 88200 samples
    // from 10 s on end at 12 s.
    const double end = start + static_cast<double>(count) / kRate;
    segment->setPlayTimes(1.0, start, end, start, end);
    segment->setRenderModeIndex(algorithm);
    return segment;
}

// Keeps each streaming segment together with its client and file until TearDown, so tests can work
// with plain pointers and need no cleanup of their own.
class SVPlaySegStructTest : public EngineTest {
protected:
    void TearDown() override
    {
        // The margin is shared by all segments, so a value left by one test would change when
        // segments start in the next.
        SVPlaySegStruct::setPlayMargin(0.0);
        for (auto& [segment, client, file] : _streaming) {
            // The segment lets go of the client before the file removes it, so it is not left
            // pointing at a client that is gone.
            segment->setSoundFileClient(nullptr);
            file->removeClient(client);
        }
        // Drops the segments and files while the engine fixture is still up; the base class is
        // torn down last.
        _streaming.clear();
        EngineTest::TearDown();
    }

    // A segment that streams from a 200000-frame file (mono or stereo).
    SVPlaySegStruct* makeStreamingSegment(double start, int64_t first, int64_t count, int32_t algorithm, int32_t channels)
    {
        // The file is made once and then reused, so the channel count matters only for the call
        // that makes it. A test that changes channels has to reset _file first.
        if (!_file)
            _file = makeCachedTestFile(_folder / (channels == 2 ? "stereo.wav" : "mono.wav"), 200000, channels, kRate);
        GNRef<SVPlaySegStruct> segment = makeSegment(start, first, count, algorithm);
        segment->setStereo(channels == 2);
        GNSoundFileClient* client = _file->createClient();
        segment->setSoundFileClient(client);
        // Comes after the render mode, the stereo flag and the client are set, since the number of
        // rings depends on the first two: none for mode 0, one for mono, two for stereo.
        segment->prepareRingBuffers();
        _streaming.push_back({ segment, client, _file });
        // The reference kept in _streaming holds the segment, so this plain pointer stays valid
        // until TearDown.
        return segment.get();
    }

    CountingTimerHooks _timers;
    // Declared before the file and the segments, so it is destroyed after them.
    TemporaryFolder _folder;
    GNRef<GNSoundFile> _file;
    std::vector<std::tuple<GNRef<SVPlaySegStruct>, GNSoundFileClient*, GNRef<GNSoundFile>>> _streaming;
};

} // namespace

TEST(SVPlaySegStructRings, SizesArePowersOfTwoAboveTheSegmentUpToOneAndAFifthSeconds)
{
    // The size is the first power of two strictly above the sample count, which is why 1024
    // samples need 2048. The cap is the power of two above 1.2 seconds: 52920 samples at 44100
    // give 65536, and 115200 at 96000 give 131072. Counts of zero or less get the cap as well.
    const struct {
        int64_t samples;
        double rate;
        int32_t size;
    } cases[] = {
        { 1000, 44100.0, 1024 },
        { 1024, 44100.0, 2048 },
        { 441000, 44100.0, 65536 },  // ten seconds
        { 480000, 48000.0, 65536 },
        { 960000, 96000.0, 131072 },
        { 1, 44100.0, 2 },
        { 0, 44100.0, 65536 },       // no length: the largest
        { -20, 44100.0, 65536 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(SVPlaySegStruct::getRingBufferSize(c.samples, c.rate), c.size);
    }
}

// The segment sounds from 10 s to 12 s, and the margin widens that range on both sides. With a
// margin of 4 s, position 13 lies inside the range up to 16. Near a cycle end the distance to that
// end counts instead: 29.95 is 0.05 s away and starts the segment, while 25 is 5 s away and does
// not.
TEST_F(SVPlaySegStructTest, StartsWithinTheMarginOrAheadOfACycleBack)
{
    const struct {
        const char* name;
        double margin;
        double position;
        bool cycle;
        bool started;
    } cases[] = {
        { "a second before, margin 128 s", 128.0, 9.0, false, true },
        { "a second before, no margin", 0.0, 9.0, false, false },
        { "at the start, no margin", 0.0, 10.0, false, true },
        { "a second after the end, no margin", 0.0, 13.0, false, false },
        { "a second after the end, margin 4 s", 4.0, 13.0, false, true },
        // The cycle runs from 10 s to 30 s: 0.05 s before its end the
        // segment at its start is about to sound again.
        { "just before the cycle end", 4.0, 29.95, true, true },
        { "just before the cycle end, cycle off", 4.0, 29.95, false, false },
        { "the cycle end further than the margin", 4.0, 25.0, true, false },
    };
    GNRef<GNAudioTimeManager> source = GNAudioTimeManager::allocAndInit();
    source->_setCycleRange(stampAt(10.0), stampAt(30.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<SVPlaySegStruct> segment = makeSegment(10.0, 0, 88200, 2);
        segment->setTimeSource(source);
        // Margin and cycle mode must be in place before the update, which decides from them at
        // once.
        source->_setCycleMode(c.cycle ? 1 : 0);
        SVPlaySegStruct::setPlayMargin(c.margin);
        segment->updateForPlayPosition(stampAt(c.position));
        EXPECT_EQ(segment->isStarted(), c.started);
        // A silent track passes no stamp: the segment stops.
        segment->updateForPlayPosition(nullptr);
        // Every row ends stopped, including the rows where the segment had not started, so a null
        // stamp has to be harmless there too.
        EXPECT_FALSE(segment->isStarted());
    }
}

// The window is centred on the source position, half a ring of 32768 samples to each side, then
// moved to fit. One second in is sample 45100, so the window begins at 12332. After the end it is
// pushed back to finish with the segment at sample 89200, beginning at 23664. Before the start,
// 1000 - 32768 would be negative and the window begins at 0.
TEST_F(SVPlaySegStructTest, AStartReadsTheWindowAroundItsSourcePositionInsideTheSegment)
{
    // Two seconds from sample 1000 on, played from 5 s; rings of 65536.
    const struct {
        const char* name;
        double time;
        int32_t window;
    } cases[] = {
        { "before the start: from the start", 3.0, 0 },
        { "a second in", 6.0, 1000 + 44100 - 32768 },
        { "after the end: the last window", 9.0, 1000 + 88200 - 65536 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SVPlaySegStruct* segment = makeStreamingSegment(5.0, 1000, 88200, 2, 1);
        // Puts the whole file into the cache first, so the result depends on the choice of window
        // and not on what had been read by then.
        segment->getSoundFileClient()->loadRange(0, 200000, 0.0, 0.0);
        segment->startAtTime(c.time);
        ASSERT_TRUE(segment->isStarted());
        GNAudioRingBuffer* ring = segment->getRingBuffer(0);
        ASSERT_NE(ring, nullptr);
        // 88200 samples are longer than 1.2 seconds, so the ring has the capped size and cannot
        // hold the whole segment.
        EXPECT_EQ(ring->size, 65536);
        EXPECT_EQ(ring->position, c.window);
        // A source sample is stored at its own position masked to the ring size, not at an offset
        // from the start of the window.
        EXPECT_EQ(ring->samples[c.window & ring->mask], cachedFrameValue(c.window, 0));
        EXPECT_EQ(segment->getRefusedRefillCount(), 0);
    }
}

TEST_F(SVPlaySegStructTest, RingsAreMadeBeforeAStartAndOnlyForSegmentsThatStream)
{
    const struct {
        const char* name;
        int32_t algorithm;
        int32_t channels;
        int32_t rings;
    } cases[] = {
        { "a click-like segment of algorithm 0", 0, 2, 0 },
        { "mono", 2, 1, 1 },
        { "stereo", 5, 2, 2 },
    };
    // The count is static and may already stand above zero from other tests, so only its growth is
    // checked.
    const int64_t unprepared = SVPlaySegStruct::getUnpreparedStartCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the next call create a file with the channel count of this row. The earlier file
        // lives on through _streaming, where its segment still needs it.
        _file.reset();
        SVPlaySegStruct* segment = makeStreamingSegment(0.0, 0, 1000, c.algorithm, c.channels);
        // Checked before the start, so the rings must come from the preparation. It is an ASSERT
        // because the loops below use the rings without a null check.
        ASSERT_EQ(segment->getRingBufferCount(), c.rings);
        {
            // A start allocates nothing: the rings exist already.
            GNNoAllocationScope tripwire;
            segment->startAtTime(0.0);
        }
        EXPECT_TRUE(segment->isStarted());
        // The start takes over the render mode index as the current mode.
        EXPECT_EQ(segment->getCurrentMode(), c.algorithm);
        for (int32_t channel = 0; channel < c.rings; ++channel)
            EXPECT_EQ(segment->getRingBuffer(channel)->size, 1024);
        // Nothing read for a segment that does not stream.
        if (c.rings == 0)
            EXPECT_EQ(segment->getRingBuffer(0), nullptr);
        else
            EXPECT_EQ(segment->getRingBuffer(0)->samples[5], cachedFrameValue(5, 0));
        EXPECT_EQ(segment->getRefusedRefillCount(), 0);
    }
    // The segment of algorithm 0 started without rings, and that too must not count as unprepared,
    // because it needs none.
    EXPECT_EQ(SVPlaySegStruct::getUnpreparedStartCount(), unprepared);
}

TEST_F(SVPlaySegStructTest, RefillsTheCacheCannotServeAreRefusedAndCounted)
{
    // The cache keeps a fifth of a second past what was asked for.
    const double after = GNSoundFile::getCacheTimeAfterPosition();
    // Set before the segment is made, since the preparation already reads ahead by this time; 0.2
    // s are 8820 frames. The setting is static, so the old value is put back at the end of the
    // test.
    GNSoundFile::setCacheTimeAfterPosition(0.2);
    SVPlaySegStruct* segment = makeStreamingSegment(0.0, 0, 150000, 2, 2);
    const struct {
        const char* name;
        int64_t start;
        // The order of the rows matters: the last one shows that a refusal leaves the earlier
        // window in the cache and the segment able to refill again.
        bool served;
    } cases[] = {
        { "inside the window read beforehand", 100, true },
        { "far beyond it", 140000, false },
        { "the first window again", 0, true },
    };
    // A refused read is logged by the cache; a real-time thread starts the
    // log's writer when it registers.
    GNLogStartWriter();
    int64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool served = false;
        {
            GNNoAllocationScope tripwire;
            // Runs under the no-allocation scope for refused refills too, so the path that fails
            // has to be as free of allocation as the one that succeeds.
            served = segment->refillRingBuffers(c.start, 2000);
        }
        EXPECT_EQ(served, c.served);
        refused += c.served ? 0 : 1;
        // The count adds up over the life of the segment and is not reset by a refill that
        // succeeds, so it stays at 1 for the third row.
        EXPECT_EQ(segment->getRefusedRefillCount(), refused);
    }
    GNSoundFile::setCacheTimeAfterPosition(after);
}

// The return value tells whether the stop was clean: false when the wait for the buffer ran out,
// true when there was nothing to wait for. The flags are cleared even after a timeout. A plain
// stop of a segment that was not started leaves the running flag alone, and force is what makes
// such a segment stop as well.
TEST_F(SVPlaySegStructTest, StopsClearTheFlagsAndGiveUpWaitingForABufferThatNeverEnds)
{
    const struct {
        const char* name;
        bool started;
        bool force;
        bool running;  // afterwards
        bool waited;
    } cases[] = {
        { "plain stop of a started segment", true, false, false, true },
        { "plain stop of a segment never started does nothing", false, false, true, false },
        { "forced stop of a segment never started", false, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<SVPlaySegStruct> segment = makeSegment(0.0, 0, 44100, 2);
        if (c.started)
            segment->startAtTime(0.0);
        // Set by hand because no audio is rendered here; without it the test could not tell a
        // cleared flag from one that had not been set.
        segment->setIsRunning(true);
        StalledBuffer stalled(_manager);
        // The wait is measured on the test clock, moving in steps of 0.1, so the timeout passes
        // without real waiting.
        _clock.step.store(0.1);
        const double before = _clock.time.load();
        const bool stopped = segment->stop(c.force);
        const double waited = _clock.time.load() - before;
        // The buffer is ended and the clock stopped before the checks, so the next row begins from
        // a quiet state.
        stalled.end();
        _clock.step.store(0.0);
        EXPECT_FALSE(segment->isStarted());
        EXPECT_EQ(segment->isRunning(), c.running);
        EXPECT_EQ(stopped, !c.waited);
        if (c.waited) {
            EXPECT_GE(waited, SVPlaySegStruct::kHandOverTimeout);
            // The clock moves in steps and can overshoot the timeout, hence the allowance of 0.25,
            // a little more than two steps.
            EXPECT_LT(waited, SVPlaySegStruct::kHandOverTimeout + 0.25);
        } else {
            EXPECT_EQ(waited, 0.0);
        }
    }
}

// A jump of 0.5 s gives a first step of 0.05 and leaves 0.45 pending; -0.3 gives -0.03 and leaves
// -0.27, so the sign is kept. A jump of 0.0015 is taken in one step and leaves nothing, which is
// what ends a correction: tenths alone would shrink without reaching zero.
TEST_F(SVPlaySegStructTest, APendingCorrectionIsTakenATenthAtATimeAndWholeWhenSmall)
{
    const struct {
        double jump;        // segment seconds the new times move playback by
        double firstStep;
        bool stillPending;
    } cases[] = {
        { 0.5, 0.05, true },
        { 0.0015, 0.0015, false },
        { -0.3, -0.03, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jump);
        GNRef<SVPlaySegStruct> segment = makeSegment(0.0, 0, 441000, 3);
        // The segment must count as running and have a position before its times change, because
        // the correction is there to carry playback over from the old times to the new ones.
        segment->setIsRunning(true);
        segment->setPosition(2.0);
        // Moving the segment earlier by the jump keeps the source position
        // by playing the jump further on.
        segment->setPlayTimes(1.0, -c.jump, 10.0 - c.jump, -c.jump, 10.0 - c.jump);
        // The correction is recorded by the change of times but not yet applied. If it is wrong
        // here, the step below would say nothing.
        ASSERT_NEAR(segment->getPositionCorrection(), c.jump, 1e-12);
        double step = 0.0;
        {
            GNNoAllocationScope tripwire;
            step = segment->takePositionCorrectionStep();
        }
        EXPECT_NEAR(step, c.firstStep, 1e-12);
        EXPECT_EQ(segment->isPositionCorrectionPending(), c.stillPending);
        EXPECT_NEAR(segment->getPositionCorrection(), c.jump - c.firstStep, 1e-12);
    }
}

// A clipping check of a wave reaches the segments already playing it: a
// clipped wave's interpolation is not clamped, a clean one's is.
TEST_F(SVPlaySegStructTest, AClippingCheckReachesTheSegmentsAlreadyPlayingTheWave)
{
    const struct {
        const char* name;
        float peak;
        bool clamped;
    } cases[] = {
        { "clean", 0.5f, true },
        { "clipped", 1.5f, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = _folder / (std::string(c.name) + "-peak.wav");
        std::vector<float> tone = sineSamples(220.0, 4.0);
        // A single altered sample is enough to decide the result: 1.5 lies beyond full scale at
        // 1.0, and 0.5 lies within it. The file holds floats, so the peak is written without being
        // cut off.
        tone[1000] = c.peak;
        writeFloatWave(path, { tone }, kRate);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(path), 2);
        ASSERT_NE(wave, nullptr);
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
        ASSERT_TRUE(segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave));
        // The check reaches the segment through its place among the wave's clients, so it has to
        // join before the check runs. It leaves again at the end of the row, before its reference
        // goes.
        wave->addClient(segment);
        // What the segment was told before the check runs again.
        segment->getPlaySegment()->setClipInterpolation(!c.clamped);
        wave->checkForClipping();
        EXPECT_EQ(wave->isClipped(), !c.clamped);
        EXPECT_EQ(segment->getPlaySegment()->getClipInterpolation(), c.clamped);
        wave->removeClient(segment);
    }
}

// A wave segment makes no rings and no FFT memory and has nothing read
// while it only waits to play (a phrase made for a look or a later press);
// it is prepared before any buffer can reach it: by its engine's run, or
// when it joins the chain of a track whose engine runs already.
TEST_F(SVPlaySegStructTest, AWaveSegmentPreparesItsPlaySegmentToStreamBeforeItPlays)
{
    const struct {
        const char* name;
        int32_t channels;
        int32_t rings;
        bool joinsARunningTrack;
    } cases[] = {
        { "mono, its engine runs", 1, 1, false },
        { "stereo, it joins a running track", 2, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = _folder / (std::string(c.name) + ".wav");
        const std::vector<float> tone = sineSamples(220.0, 4.0);
        // Each channel gets the same tone, so the detected period is the same for mono and stereo.
        writeFloatWave(path, std::vector<std::vector<float>>(static_cast<size_t>(c.channels), tone), kRate);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(path), 2);
        ASSERT_NE(wave, nullptr);
        // Fetched outside the inner block, because the client count is read once more after the
        // segment is gone.
        GNSoundFile* file = wave->getSoundFile();
        {
            // The pool sits inside the block, so objects it still holds are let go before that
            // last count.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNRef<SVWaveSegment> segment = SVWaveSegment::allocAndInit();
            ASSERT_TRUE(segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave));
            segment->updateStereoFlag();
            SVPlaySegStruct* play = segment->getPlaySegment();
            // Mode 0 would make no rings, and the later checks would then fail for the wrong
            // reason.
            ASSERT_NE(play->getRenderModeIndex(), 0);
            ASSERT_NE(play->getSoundFileClient(), nullptr);
            EXPECT_EQ(play->getSoundFileClient()->getSoundFile(), file);
            EXPECT_EQ(file->getClientCount(), 1);
            EXPECT_TRUE(play->waitsForPlayback());
            EXPECT_EQ(play->getRingBufferCount(), 0);
            EXPECT_EQ(play->getFFTState(), nullptr);

            GNRef<SVTrack> track = SVTrack::allocAndInit();
            // The two rows reach the preparation by different ways. A separate engine is given the
            // segment before it runs, and its run prepares it. The track's own renderer runs first
            // with an empty chain, so joining the chain has to do the preparing.
            GNRef<SVSonavireProcessor> engine = c.joinsARunningTrack ? GNRef<SVSonavireProcessor>(track->getRenderer())
                                                                     : SVSonavireProcessor::allocAndInit();
            if (!c.joinsARunningTrack)
                engine->setFirstSegment(play);
            // Rate and output format are set before the run, which prepares segments for them.
            engine->setSampleRate(kRate);
            engine->setOutputChannelFormat(GNAudioStereo);
            engine->run();
            if (c.joinsARunningTrack)
                track->_addWaveSegmentToPlayChain(segment);
            EXPECT_FALSE(play->waitsForPlayback());
            EXPECT_EQ(play->getRingBufferCount(), c.rings);
            ASSERT_NE(play->getRingBuffer(0), nullptr);
            EXPECT_NE(play->getFFTState(), nullptr);
            EXPECT_EQ(play->getRingBuffer(0)->size, SVPlaySegStruct::getRingBufferSize(play->getSampleCount(), kRate));
            // The wave's period curve from the segment's first frame.
            ASSERT_NE(play->getSourceCurveValues(SVPlaySegStruct::PeriodCurveArray), nullptr);
            // The tone has 220 Hz, so one period is 44100 / 220, about 200.45 samples.
            EXPECT_FLOAT_EQ(play->getSourceCurveValues(SVPlaySegStruct::PeriodCurveArray)[0],
                static_cast<float>(kRate / 220.0));
            // The start window is cached already: a start reads it at once,
            // as the audio thread does, allocating nothing.
            {
                GNNoAllocationScope tripwire;
                play->startAtTime(play->getPlayStart());
            }
            EXPECT_EQ(play->getRefusedRefillCount(), 0);
            // This compares the static count with zero rather than with an earlier reading, so it
            // also requires that no test before it in the same process started an unprepared
            // segment.
            EXPECT_EQ(SVPlaySegStruct::getUnpreparedStartCount(), 0);
            // Taken down from the inside out: first the segment stops, then the engine, and only
            // then does the segment leave the chain, when nothing renders it any more.
            play->stop(true);
            engine->stop();
            if (c.joinsARunningTrack)
                track->_removeWaveSegmentFromPlayChain(segment);
            else
                engine->setFirstSegment(nullptr);
        }
        // The client goes with the segment.
        EXPECT_EQ(file->getClientCount(), 0);
    }
}
