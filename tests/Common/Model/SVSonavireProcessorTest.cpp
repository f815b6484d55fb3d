/*
 * Drives the play engine one buffer at a time and checks how it picks render modes, reports the
 * rendered range, restarts on cycle jumps, captures pitch and limits its output. The fixture
 * builds a linked chain of segments, some streaming from a cached test file, and places a time
 * stamp in the time manager; the engine reads its position and speed from there when it processes
 * a buffer. Tests of the real-time path run under a scope that trips on allocation, so whatever
 * needs memory is made beforehand. Several counters and switches are shared by the whole program,
 * which is why tests compare differences or reset them afterwards.
 */
#include "Common/Model/SVSonavireProcessor.h"

#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/StreamingSegment.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <xmmintrin.h>
#include <vector>

namespace {

// At this rate a buffer of 512 frames lasts 512 / 44100, about 0.0116 seconds; the tests use that
// as the song time increment of normal speed.
constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 512;

// The play switches as a case sets them, back off afterwards.
struct SwitchesScope {
    // The switches are reached through a global accessor and would carry over into later tests.
    // The destructor sets both to false and does not bring back earlier values, so nested scopes
    // would not restore the outer one.
    SwitchesScope(bool standard, bool tone)
    {
        SVGetPlaySwitches().forcingStandardPlayMode.store(standard);
        SVGetPlaySwitches().forcingTonePlayMode.store(tone);
    }
    ~SwitchesScope()
    {
        SVGetPlaySwitches().forcingStandardPlayMode.store(false);
        SVGetPlaySwitches().forcingTonePlayMode.store(false);
    }
};

// Holds one prepared stereo engine and the segments a test adds to it. The chain the engine walks
// and the _segments list must describe the same segments, so a test that starts over empties both.
class SVSonavireProcessorTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        _engine = SVSonavireProcessor::allocAndInit();
        // Rate, buffer size and channel format are set before prepareToRun(), which checks the
        // format and builds the FFT setups.
        _engine->setSampleRate(kRate);
        _engine->setBufferSize(kFrames);
        _engine->setOutputChannelFormat(GNAudioStereo);
        _engine->prepareToRun();
        _stamp = GNAudioTimeStamp::allocAndInit();
        _manager->setCurrentTimeStamp(_stamp);
    }
    void TearDown() override
    {
        // The stamp and the chain are taken away from the manager and the engine first, so neither
        // refers to them while the segments and clients are released.
        _manager->setCurrentTimeStamp(nullptr);
        _engine->setFirstSegment(nullptr);
        for (auto& [segment, client] : _clients) {
            // The segment gives up its client before the file removes it, so no segment is left
            // with a client that the file no longer knows.
            segment->setSoundFileClient(nullptr);
            _file->removeClient(client);
        }
        _clients.clear();
        // The file's clients hold the file, which holds its clients.
        if (_file && _whole)
            _file->removeClient(_whole);
        _whole = nullptr;
        _segments.clear();
        _engine.reset();
        // The margin is a static setting for all segments, so a test that changed it must not pass
        // it on to the next.
        SVPlaySegStruct::setPlayMargin(0.0);
        EngineTest::TearDown();
    }

    // A ready segment over [start, end) asking for the algorithm, linked
    // after the others; with rings when it streams from the test file.
    SVPlaySegStruct* addSegment(double start, double end, int32_t algorithm, bool streams = false)
    {
        GNRef<SVPlaySegStruct> segment = SVPlaySegStruct::allocAndInit();
        // Control curves run at 100 frames a second. A segment from 5.0 to 6.0 has 44100 samples
        // and 100 frames, and its table has 101 entries because both ends are included.
        const auto count = static_cast<int64_t>((end - start) * kRate);
        const auto frames = static_cast<int32_t>((end - start) * 100.0);
        std::vector<double> table(static_cast<size_t>(frames) + 1);
        // The time table rises evenly from 0 to 1, so the segment plays through its source without
        // stretching. A segment shorter than 0.01 seconds would give zero frames and a division by
        // zero here.
        for (int32_t i = 0; i <= frames; ++i)
            table[static_cast<size_t>(i)] = static_cast<double>(i) / frames;
        segment->setSampleRate(kRate);
        segment->setFrameRate(100.0);
        segment->setFrameRange(0, frames);
        segment->setSampleRange(0, count);
        segment->setPlayArray(SVPlaySegStruct::TimeTableArray,
            GNData::createWithBytes(table.data(), static_cast<int64_t>(table.size() * sizeof(double))));
        const std::vector<float> unity(table.size(), 1.0f);
        segment->setPlayArray(SVPlaySegStruct::AmplitudeArray,
            GNData::createWithBytes(unity.data(), static_cast<int64_t>(unity.size() * sizeof(float))));
        segment->setPlayTimes(1.0, start, end, start, end);
        segment->setRenderModeIndex(algorithm);
        if (streams) {
            // The file is made once, by the first streaming segment, and shared by the later ones.
            // Each segment has a client of its own, while _whole serves only to load the file.
            if (!_file) {
                _file = makeCachedTestFile(_folder / "source.wav", 400000, 2, kRate);
                _whole = _file->createClient();
            }
            GNSoundFileClient* client = _file->createClient();
            // The channel setting and the client come before the rings, since the number of rings
            // follows the channels: two for stereo, one for mono.
            segment->setStereo(true);
            segment->setSoundFileClient(client);
            segment->prepareRingBuffers();
            // The pair is kept so that TearDown() can detach this client from its segment and
            // remove it from the file.
            _clients.push_back({ segment, client });
            // Every part of the file is cached for the modes' refills.
            _whole->loadRange(0, 400000, 0.0, 0.0);
        }
        // The segment is marked ready and linked only after its arrays, times and rings are in
        // place, so the engine never walks over a half-built one.
        segment->setDataReady(true);
        if (!_segments.empty())
            _segments.back()->setNext(segment);
        else
            _engine->setFirstSegment(segment);
        _segments.push_back(segment);
        return segment;
    }

    void startAll(double t)
    {
        for (const GNRef<SVPlaySegStruct>& segment : _segments)
            segment->startAtTime(t);
    }

    // One buffer from song time t, advancing `increment` song seconds.
    void render(double t, double increment)
    {
        // The engine takes its position from the stamp and its speed from the manager's increment,
        // so both are set before process(). A negative increment plays backwards.
        _stamp->setSongTime(t);
        _manager->setSongTimeIncrement(increment);
        // The outputs are cleared so that samples of an earlier buffer cannot be mistaken for new
        // ones.
        std::fill(_left.begin(), _left.end(), 0.0f);
        std::fill(_right.begin(), _right.end(), 0.0f);
        float* outputs[] = { _left.data(), _right.data() };
        _engine->process(nullptr, outputs, kFrames);
    }

    std::pair<int32_t, int32_t> processingRange()
    {
        // -1 is no valid start or length, so a call that wrote nothing would show up in the
        // comparison.
        int32_t start = -1;
        int32_t length = -1;
        _engine->getProcessingRange(&start, &length);
        return { start, length };
    }

    // The modes come in the order the segments were added, which is also the order of the engine's
    // walk.
    std::vector<int32_t> currentModes()
    {
        std::vector<int32_t> modes;
        for (const GNRef<SVPlaySegStruct>& segment : _segments)
            modes.push_back(segment->getCurrentMode());
        return modes;
    }

    CountingTimerHooks _timers;
    TemporaryFolder _folder;
    GNRef<GNSoundFile> _file;
    // A raw pointer to a client that the file manages; it is removed through the file and then set
    // to null.
    GNSoundFileClient* _whole = nullptr;
    GNRef<SVSonavireProcessor> _engine;
    GNRef<GNAudioTimeStamp> _stamp;
    std::vector<GNRef<SVPlaySegStruct>> _segments;
    std::vector<std::pair<GNRef<SVPlaySegStruct>, GNSoundFileClient*>> _clients;
    std::vector<float> _left = std::vector<float>(kFrames);
    std::vector<float> _right = std::vector<float>(kFrames);
};

} // namespace

TEST(SVSonavireProcessorModes, TheModeFollowsTheSwitchesTheSpeedAndTheWalkSoFar)
{
    // The rows show the order of precedence. Algorithm 0 wins over everything, then the standard
    // switch gives 2, then the tone switch gives 1. Without them normal speed keeps the algorithm,
    // while slow play turns 2 into 3 and 5 into 6. Once the walk is sticky, a slow segment that
    // streams takes 4 whatever its own algorithm, as the row with algorithm 2 shows.
    const struct {
        const char* name;
        int32_t algorithm;
        bool standard;
        bool tone;
        bool slow;
        bool streams;
        bool stickyBefore;
        int32_t mode;
        bool stickyAfter;
    } cases[] = {
        { "a click stays a click", 0, true, true, true, false, true, 0, true },
        { "forced standard", 5, true, true, false, true, false, 2, false },
        { "forced tone", 5, false, true, true, true, false, 1, false },
        { "normal speed plays the algorithm", 5, false, false, false, true, false, 5, false },
        { "an algorithm without renderer", 9, false, false, false, true, false, 9, false },
        { "slow tone", 1, false, false, true, true, false, 1, false },
        { "slow direct", 2, false, false, true, true, false, 3, false },
        { "slow time-mapped", 3, false, false, true, true, false, 3, false },
        { "slow FFT turns the walk sticky", 4, false, false, true, true, false, 4, true },
        { "slow grains", 5, false, false, true, true, false, 6, false },
        { "slow anything else", 8, false, false, true, true, false, 6, false },
        { "after a slow FFT segment, one that streams", 2, false, false, true, true, true, 4, true },
        // The FFT mode reads ring buffers: without them the own mode stays.
        { "after a slow FFT segment, one without rings", 2, false, false, true, false, true, 3, true },
        { "a slow FFT segment without rings", 4, false, false, true, false, false, 6, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is passed by address and carries from one segment of a walk to the next, so
        // each case works on its own copy and checks what was left in it.
        bool sticky = c.stickyBefore;
        EXPECT_EQ(SVSonavireProcessor::chooseRenderMode(c.algorithm, c.standard, c.tone, c.slow, c.streams, &sticky),
            c.mode);
        EXPECT_EQ(sticky, c.stickyAfter);
    }
}

TEST_F(SVSonavireProcessorTest, EachSegmentOfAWalkRendersInTheModeTheBufferAsks)
{
    // Song seconds in one buffer at normal speed. A tenth of it counts as slow, and its negative
    // picks the slow modes as well: in the backwards case 2 becomes 3 and 5 becomes 6.
    const double normal = kFrames / kRate;
    const struct {
        const char* name;
        std::vector<std::tuple<int32_t, bool>> segments;  // algorithm, streams
        double increment;
        bool standard;
        std::vector<int32_t> modes;
    } cases[] = {
        { "forward", { { 4, true }, { 2, false }, { 5, true }, { 0, false } }, normal, false, { 4, 2, 5, 0 } },
        { "backwards", { { 2, false }, { 3, false }, { 5, true }, { 6, true }, { 1, false }, { 0, false } }, -normal,
            false, { 3, 3, 6, 6, 1, 0 } },
        { "slow: FFT, then direct", { { 4, true }, { 2, true } }, 0.1 * normal, false, { 4, 4 } },
        { "slow: FFT, then segments without rings", { { 4, true }, { 2, false }, { 0, false } }, 0.1 * normal, false,
            { 4, 3, 0 } },
        { "forced standard", { { 0, false }, { 4, true }, { 5, true } }, normal, true, { 0, 2, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty chain. The engine lets go of the first segment before the
        // list drops its references, and the clients stay in _clients until TearDown().
        _engine->setFirstSegment(nullptr);
        _segments.clear();
        for (const auto& [algorithm, streams] : c.segments)
            addSegment(5.0, 6.0, algorithm, streams);
        // 5.5 lies in the middle of every segment, so forwards or backwards the buffer of about
        // 0.0116 seconds stays inside all of them.
        startAll(5.5);
        // The scope must outlive render(), as the engine reads the switches while it processes.
        SwitchesScope switches(c.standard, false);
        render(5.5, c.increment);
        EXPECT_EQ(currentModes(), c.modes);
    }
}

TEST_F(SVSonavireProcessorTest, TheProcessingRangeCoversWhatTheSegmentsRendered)
{
    const double perFrame = 1.0 / kRate;
    // A range is the first frame and a length. The buffer starts at 10.0, so a segment 100.5
    // frames later is reported from frame 100 with 512 - 100 = 412 frames. The half frame keeps
    // the start away from a whole number, where floating-point rounding could tip it either way.
    // Segments that miss the buffer give an empty range at 0.
    const struct {
        const char* name;
        double start;
        double end;
        std::pair<int32_t, int32_t> range;
    } cases[] = {
        { "a segment from frame 100 on", 10.0 + 100.5 * perFrame, 20.0, { 100, kFrames - 100 } },
        { "a segment under the whole buffer", 5.0, 20.0, { 0, kFrames } },
        { "a segment after the buffer", 11.0, 20.0, { 0, 0 } },
        { "a segment before the buffer", 2.0, 9.0, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _engine->setFirstSegment(nullptr);
        _segments.clear();
        // Algorithm 7 has no renderer: it still counts as rendered.
        addSegment(c.start, c.end, 7);
        startAll(10.0);
        render(10.0, kFrames * perFrame);
        EXPECT_EQ(processingRange(), c.range);
    }
}

TEST_F(SVSonavireProcessorTest, JumpingBackInACycleRestartsEverySegment)
{
    // A restart needs three things together: cycle mode on, a known start of the buffer before,
    // and a jump back of more than 10 ms. From 5.005 to 5.0 is only 5 ms, and resetPlayState()
    // forgets the earlier start.
    const struct {
        const char* name;
        bool cycle;
        double previous;  // start of the buffer before
        bool reset;       // resetPlayState between the buffers
        bool running;     // afterwards
    } cases[] = {
        { "cycle on, five seconds back", true, 10.0, false, false },
        { "cycle off", false, 10.0, false, true },
        { "cycle on, less than 10 ms back", true, 5.005, false, true },
        { "cycle on, after a reset", true, 10.0, true, true },
    };
    // The segment spans every position used below, so a change of its running state comes from the
    // jump and not from leaving the segment.
    addSegment(0.0, 20.0, 7);
    startAll(5.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _manager->_setCycleMode(c.cycle ? 1 : 0);
        // This buffer only gives the engine a previous position to compare with.
        render(c.previous, kFrames / kRate);
        if (c.reset)
            _engine->resetPlayState();
        // The flag is set by hand after the first buffer, so that the one at 5.0 alone decides
        // whether it is cleared.
        _segments[0]->setIsRunning(true);
        render(5.0, kFrames / kRate);
        EXPECT_EQ(_segments[0]->isRunning(), c.running);
    }
    // Cycle mode belongs to the manager and not to the engine, so it is switched off explicitly.
    _manager->_setCycleMode(0);
}

TEST_F(SVSonavireProcessorTest, MoreThanTwoOutputChannelsAreRefused)
{
    // An empty reason means that prepareToRun() is expected to raise nothing.
    const struct {
        GNAudioChannelFormat format;
        std::string reason;
    } cases[] = {
        { GNAudioMono, "" },
        { GNAudioStereo, "" },
        { 3, "Inconsistent Channel Count!" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Each case needs a new engine, because the one in the fixture has already been prepared
        // as stereo.
        GNRef<SVSonavireProcessor> engine = SVSonavireProcessor::allocAndInit();
        engine->setSampleRate(kRate);
        engine->setOutputChannelFormat(c.format);
        const Raised raised = raisedBy([&] { engine->prepareToRun(); });
        EXPECT_EQ(raised.reason, c.reason);
        if (!c.reason.empty())
            EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
    }
}

TEST_F(SVSonavireProcessorTest, ABufferWithoutSongTimeIsLoggedOncePerRun)
{
    const struct {
        const char* name;
        bool withStamp;
        const char* line;
    } cases[] = {
        { "no stamp", false, "SVSonavireProcessor::processSamples(): No song time available." },
        { "a stamp without song time", true, "SVSonavireProcessor::processSamples(): No valid song time available." },
    };
    addSegment(0.0, 20.0, 7);
    startAll(0.0);
    // The log's queue and writer exist before any buffer, as the program's
    // start-up makes them: a test run alone would otherwise make them on its
    // first line, under the tripwire.
    GNLogStartWriter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
        // One case has no stamp at all, the other a stamp whose song time was never set; each has
        // a log line of its own.
        _manager->setCurrentTimeStamp(c.withStamp ? stamp.get() : nullptr);
        LogCapture log;
        float* outputs[] = { _left.data(), _right.data() };
        for (int run = 0; run < 2; ++run) {
            // Preparing starts a new run: the count of buffers without time begins again at zero
            // and the line may be logged once more. Without that the second pass would count 10
            // and not 5.
            _engine->prepareToRun();
            // An arbitrary range that rendering would overwrite, so finding it again shows that
            // the buffers returned early.
            _engine->setProcessingRange(3, 7);
            {
                // Only the buffers run under the tripwire; preparing the engine may allocate.
                GNNoAllocationScope tripwire;
                for (int i = 0; i < 5; ++i)
                    _engine->process(nullptr, outputs, kFrames);
            }
            // Nothing rendered; the range stays as it was.
            EXPECT_EQ(processingRange(), (std::pair<int32_t, int32_t> { 3, 7 }));
            EXPECT_EQ(_engine->getBuffersWithoutTime(), 5);
        }
        // Lines pass through a queue to the writer, so they are flushed before they are counted.
        GNLogFlush();
        // One line for each run.
        EXPECT_EQ(log.count(c.line), 2);
    }
    // The fixture's stamp takes the place of the ones made in the loop.
    _manager->setCurrentTimeStamp(_stamp);
}

// An engine that never plays costs no transformers: they and the FFT
// mode's scratch are made when it is first prepared to run, for every
// size, and kept when it is prepared again (a running engine's scratch
// never moves under the audio thread).
TEST(SVSonavireProcessorFFTSetups, AreMadeWhenFirstPreparedAndKeptAfterwards)
{
    GNRef<SVSonavireProcessor> engine = SVSonavireProcessor::allocAndInit();
    engine->setSampleRate(kRate);
    engine->setBufferSize(kFrames);
    engine->setOutputChannelFormat(GNAudioStereo);
    // Collects the transformer of every supported size, each twice the one before. The analysis
    // table is expected for each size even before the engine is prepared, when the transformers
    // are still null.
    const auto transformers = [&] {
        std::array<GNFastFourierTransformer*, SVSonavireProcessor::kFFTSizeCount> made {};
        for (int32_t i = 0; i < SVSonavireProcessor::kFFTSizeCount; ++i) {
            const float* analysis = nullptr;
            engine->getFFTSetup(SVSonavireProcessor::kSmallestFFTSize << i, &made[static_cast<size_t>(i)], &analysis,
                nullptr, nullptr);
            EXPECT_NE(analysis, nullptr) << i;
        }
        return made;
    };
    EXPECT_FALSE(engine->hasFFTSetups());
    EXPECT_EQ(engine->getFFTWorkBuffers(), nullptr);
    for (GNFastFourierTransformer* transformer : transformers())
        EXPECT_EQ(transformer, nullptr);

    engine->prepareToRun();
    ASSERT_TRUE(engine->hasFFTSetups());
    // The address is kept to show later that preparing again did not replace the buffers.
    SVFFTWorkBuffers* work = engine->getFFTWorkBuffers();
    const auto made = transformers();
    for (int32_t i = 0; i < SVSonavireProcessor::kFFTSizeCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(made[static_cast<size_t>(i)], nullptr);
        EXPECT_EQ(made[static_cast<size_t>(i)]->getTableSize(), SVSonavireProcessor::kSmallestFFTSize << i);
    }

    // Even a changed sample rate leaves the setups alone: they depend on the transform size, so
    // the same pointers must come back.
    engine->setSampleRate(2 * kRate);
    engine->prepareToRun();
    EXPECT_EQ(engine->getFFTWorkBuffers(), work);
    EXPECT_EQ(transformers(), made);
    // A size no engine knows is still refused.
    EXPECT_EQ(raisedBy([&] { engine->getFFTSetup(100, nullptr, nullptr, nullptr, nullptr); }).name, "GNMathException");
}

TEST(SVSonavireProcessorSoftLimit, PassesBelowTheKneeAndBendsAboveItTowardsOne)
{
    // The engine is not called below, but creating it builds the table that the free function
    // SVSoftLimit() reads.
    GNRef<SVSonavireProcessor> engine = SVSonavireProcessor::allocAndInit();
    // Equal bounds demand the exact value, so inputs up to 0.899 pass unchanged. Above the knee
    // only a range is asked for: 1.0 must land between 0.9 and 1.0, and even 50.0 may not exceed
    // 1.0.
    const struct {
        float x;
        float low;
        float high;
    } cases[] = {
        { 0.5f, 0.5f, 0.5f },
        { -0.5f, -0.5f, -0.5f },
        { 0.899f, 0.899f, 0.899f },
        { 1.0f, 0.9f, 1.0f },
        { -2.0f, -1.0f, -0.99f },
        { 50.0f, 0.99f, 1.0f },
    };
    float limits[std::size(cases)] = {};
    {
        // The table was built with the engine.
        GNNoAllocationScope tripwire;
        for (size_t i = 0; i < std::size(cases); ++i)
            limits[i] = SVSoftLimit(cases[i].x);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_GE(limits[i], cases[i].low);
        EXPECT_LE(limits[i], cases[i].high);
    }
    // Everything beyond the table's end takes its last entry.
    EXPECT_EQ(SVSoftLimit(-2.0f), -SVSoftLimit(1.25f));
    // Monotone across the knee, and never past 1.
    float last = SVSoftLimit(0.85f);
    // The steps of 0.001 begin below the knee and run on past the end of the table, so both joins
    // are covered.
    for (float x = 0.85f; x < 1.5f; x += 0.001f) {
        const float y = SVSoftLimit(x);
        ASSERT_GE(y, last) << x;
        ASSERT_LE(y, 1.0f) << x;
        last = y;
    }
}

namespace {

// The application's answer to the will-process-buffer callback: every
// segment of the chain hears the buffer's stamp.
class SegmentDriver : public GNAudioTimeManagerDelegate {
public:
    explicit SegmentDriver(SVSonavireProcessor* engine)
        : _engine(engine)
    {
    }
    // Walks the engine's chain before each buffer, so segments start and stop here and not while
    // process() is rendering them.
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t) override
    {
        for (SVPlaySegStruct* segment = _engine->getFirstSegment(); segment; segment = segment->getNext())
            segment->updateForPlayPosition(manager->getCurrentTimeStamp());
    }

private:
    // Borrowed, not owned: the engine has to outlive the driver.
    SVSonavireProcessor* _engine;
};

} // namespace

TEST_F(SVSonavireProcessorTest, SegmentsStartAndStopBeforeBuffersAndRenderingAllocatesNothing)
{
    // Three streaming segments and a non-streaming one come and go while
    // the transport plays through them, at normal speed, slowly and back.
    addSegment(0.5, 1.5, 2, true);
    addSegment(2.0, 3.0, 3, true);
    addSegment(2.5, 3.5, 4, true);
    addSegment(1.0, 4.0, 0);
    SVPlaySegStruct::setPlayMargin(0.2);
    SegmentDriver driver(_engine);
    // The driver is a local object, so it is taken out of the manager again before the test ends.
    _manager->setDelegate(&driver);
    _manager->play(GNAudioTimeManager::PlayModeAsynchronous);
    _manager->finishStarting();
    // Both counters are static totals that other tests also raise, so only the difference from
    // here on counts.
    const int64_t insideBefore = SVPlaySegStruct::getStartsInsideBufferCount();
    const int64_t unpreparedBefore = SVPlaySegStruct::getUnpreparedStartCount();
    std::vector<int32_t> starts(_segments.size());
    std::vector<int32_t> stops(_segments.size());
    const double normal = kFrames / kRate;
    float* outputs[] = { _left.data(), _right.data() };
    float peak = 0.0f;
    {
        GNNoAllocationScope tripwire;
        double t = 0.0;
        for (int32_t buffer = 0; buffer < 900; ++buffer) {
            // 400 buffers at normal speed reach about 4.64 seconds, past the last end at 4.0.
            // Another 200 at a tenth of the speed lead to about 4.88, and 300 backwards return to
            // about 1.39.
            const double increment = buffer < 400 ? normal : (buffer < 600 ? 0.1 * normal : -normal);
            _stamp->setSongTime(t);
            _manager->setSongTimeIncrement(increment);
            std::array<bool, 4> was {};
            // The state is noted before willProcessBuffer(), because the driver starts and stops
            // segments inside that call.
            for (size_t i = 0; i < _segments.size(); ++i)
                was[i] = _segments[i]->isStarted();
            // The order matters: the delegate hears the stamp first, then the engine renders, then
            // the manager is told that the buffer is over.
            _manager->willProcessBuffer(kFrames);
            _engine->process(nullptr, outputs, kFrames);
            _manager->didProcessBuffer();
            for (int32_t frame = 0; frame < kFrames; ++frame)
                peak = std::max(peak, std::fabs(_left[static_cast<size_t>(frame)]));
            for (size_t i = 0; i < _segments.size(); ++i) {
                // The conditions count as 0 or 1, so each change of state between two snapshots
                // adds one.
                starts[i] += !was[i] && _segments[i]->isStarted();
                stops[i] += was[i] && !_segments[i]->isStarted();
            }
            t += increment;
        }
    }
    _manager->stopPlaying();
    _manager->setDelegate(nullptr);
    for (size_t i = 0; i < _segments.size(); ++i) {
        SCOPED_TRACE(i);
        // Every segment is entered once forwards and once backwards, hence two starts. The run
        // ends near 1.39, still inside the first and the fourth segment, so only the stop on the
        // way forwards is sure for all.
        EXPECT_GE(starts[i], 2);
        EXPECT_GE(stops[i], 1);
    }
    EXPECT_EQ(SVPlaySegStruct::getStartsInsideBufferCount(), insideBefore);
    EXPECT_EQ(SVPlaySegStruct::getUnpreparedStartCount(), unpreparedBefore);
    // The direct segments sounded: their modes ran under the tripwire too.
    EXPECT_GT(peak, 0.1f);
}

TEST_F(SVSonavireProcessorTest, AStartWhileABufferRendersIsCounted)
{
    SVPlaySegStruct* segment = addSegment(0.0, 1.0, 2);
    const int64_t before = SVPlaySegStruct::getStartsInsideBufferCount();
    // Between willProcessBuffer() and didProcessBuffer() the manager counts as rendering. No
    // delegate is set here, so the direct call to startAtTime() is the one start in that time.
    _manager->willProcessBuffer(kFrames);
    segment->startAtTime(0.5);
    _manager->didProcessBuffer();
    EXPECT_EQ(SVPlaySegStruct::getStartsInsideBufferCount(), before + 1);
}

TEST_F(SVSonavireProcessorTest, PlayEngineThreadsChangeSegmentsWhileBuffersRender)
{
    // The user-interface thread moves a segment, turns another between mono
    // and stereo (new rings), gives a third a new client and stops it, all
    // while an audio thread starts, stops and renders them buffer by buffer.
    addSegment(0.5, 1.5, 3, true);
    addSegment(1.0, 2.5, 2, true);
    addSegment(2.0, 3.5, 5, true);
    SVPlaySegStruct::setPlayMargin(0.3);
    SegmentDriver driver(_engine);
    _manager->setDelegate(&driver);
    _manager->play(GNAudioTimeManager::PlayModeAsynchronous);
    _manager->finishStarting();
    // The two atomics are the only signals between the threads: one ends the audio loop, the other
    // shows that buffers keep passing.
    std::atomic<bool> done { false };
    std::atomic<int64_t> buffers { 0 };
    std::thread audio([&] {
        float* outputs[] = { _left.data(), _right.data() };
        double t = 0.0;
        while (!done.load()) {
            _stamp->setSongTime(t);
            _manager->setSongTimeIncrement(kFrames / kRate);
            _manager->willProcessBuffer(kFrames);
            _engine->process(nullptr, outputs, kFrames);
            _manager->didProcessBuffer();
            buffers.fetch_add(1);
            // Time returns to zero after 4.0, beyond the last segment's end at 3.5, so the
            // segments are started and stopped again and again.
            t = t > 4.0 ? 0.0 : t + kFrames / kRate;
        }
    });
    for (int32_t i = 0; i < 120; ++i) {
        // The count is read before the change, and the wait at the end of the loop lasts until it
        // has moved on.
        const int64_t seen = buffers.load();
        switch (i % 4) {
        case 0: {
            // The shift lies between 0 and 0.06 seconds. For i = 4 it is 0.04, which moves the
            // segment to 0.54 to 1.54.
            const double shift = 0.01 * (i % 7);
            _segments[0]->setPlayTimes(1.0, 0.5 + shift, 1.5 + shift, 0.5 + shift, 1.5 + shift);
            break;
        }
        case 1:
            // The rings are prepared again straight after each switch, as their number depends on
            // it. This case comes up 30 times, an even number, so the segment ends as stereo
            // again.
            _segments[1]->setStereo(!_segments[1]->isStereo());
            _segments[1]->prepareRingBuffers();
            break;
        case 2: {
            // The new client is set before the old one is removed, so the segment is never left
            // with a removed client. Since client is a reference into _clients, the assignment
            // makes TearDown() remove the replacement.
            auto& [segment, client] = _clients[2];
            GNSoundFileClient* replacement = _file->createClient();
            segment->setSoundFileClient(replacement);
            _file->removeClient(client);
            client = replacement;
            break;
        }
        default:
            _segments[2]->stop(true);
            break;
        }
        // Each change meets at least one buffer.
        while (buffers.load() == seen)
            std::this_thread::yield();
    }
    // The thread borrows locals of this test, so it is ended and joined before anything it uses
    // goes away.
    done.store(true);
    audio.join();
    _manager->stopPlaying();
    _manager->setDelegate(nullptr);
    // Each of the 120 changes waited for at least one more buffer.
    EXPECT_GE(buffers.load(), 120);
    // The rings follow the last change of channels.
    EXPECT_EQ(_segments[1]->getRingBufferCount(), _segments[1]->isStereo() ? 2 : 1);
}

TEST_F(SVSonavireProcessorTest, ACaptureTargetRecordsTheRenderedPeriodAndVoicing)
{
    // A direct segment whose source sings with a period of 150 samples at
    // voicing 0.8, rendered at the source's rate into a blank target.
    SVPlaySegStruct* segment = addSegment(0.0, 2.0, 2, true);
    // 2.0 seconds at 100 frames a second need 201 values with both ends included.
    const std::vector<float> periods(201, 150.0f);
    const std::vector<float> voicing(201, 0.8f);
    segment->setPlayArray(SVPlaySegStruct::PeriodCurveArray, floatData(periods));
    segment->setPlayArray(SVPlaySegStruct::VoicingCurveArray, floatData(voicing));
    segment->startAtTime(0.0);
    writeFloatWave(_folder / "target.wav", { std::vector<float>(88200) }, kRate);
    SVSourceWave* target = detectedWaveOfFile(posixFilePath(_folder / "target.wav"), 0);
    ASSERT_NE(target, nullptr);
    const auto frames = static_cast<size_t>(target->getFrameCount()) + 1;
    // Both curves start at zero, so any other value found later was written by the capture.
    target->setCurve(SVSourceWave::PitchPeriodCurve, floatData(std::vector<float>(frames, 0.0f)));
    target->setCurve(SVSourceWave::PitchQualityCurve, floatData(std::vector<float>(frames, 0.0f)));
    _engine->setCaptureTarget(target);
    const int32_t buffers = 40;
    // 40 buffers of 512 frames render 20480 samples, about 0.464 seconds of the two-second target.
    for (int32_t i = 0; i < buffers; ++i)
        render(i * kFrames / kRate, kFrames / kRate);
    // The target is detached before its curves are read, so nothing more is captured into them.
    _engine->setCaptureTarget(nullptr);

    const std::vector<float> captured = floatsOf(target->getCurve(SVSourceWave::PitchPeriodCurve));
    const std::vector<float> voiced = floatsOf(target->getCurve(SVSourceWave::PitchQualityCurve));
    const double rendered = buffers * kFrames / kRate;
    const auto reached = static_cast<size_t>(rendered * target->getFrameRate());
    // The segment started at frame 0: unvoiced there, then what it rendered,
    // a control block ahead of the buffers.
    EXPECT_LT(voiced[0], 0.0f);
    for (size_t j = 1; j < reached; ++j) {
        SCOPED_TRACE(j);
        ASSERT_FLOAT_EQ(captured[j], 150.0f);
        ASSERT_NEAR(voiced[j], 0.8f, 1e-6f);
    }
    // Capture may run ahead of the last buffer by a control block. The bound allows 200 samples
    // and one more frame for it; everything later must still be zero.
    const auto ahead = static_cast<size_t>((rendered + 200.0 / kRate) * target->getFrameRate()) + 1;
    for (size_t j = ahead; j < frames; ++j)
        ASSERT_EQ(captured[j], 0.0f) << j;
}

// A buffer renders with denormal numbers flushed to zero: a source of
// denormal samples plays as silence where a quiet normal one still sounds,
// and the caller's floating-point modes come back after the buffer.
TEST_F(RenderModeTest, BuffersRenderWithDenormalNumbersFlushedToZero)
{
    // The smallest normal float is about 1.18e-38. 1e-39 lies below it and is flushed to zero,
    // while 2e-38 lies just above and survives.
    const struct {
        const char* what;
        float sample;
        bool sounds;
    } cases[] = {
        { "a denormal source", 1e-39f, false },
        { "the smallest normal numbers", 2e-38f, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamingSegment rig(folder / "quiet.wav", { std::vector<float>(44100, c.sample) }, 44100.0, 1.0, 2);
        rig.segment->startAtTime(0.0);
        NullDevicePlayback playback(rig.segment);
        // Reads the processor's control register, which holds the flush-to-zero and rounding
        // modes, so that any mode left changed after play() shows up.
        const unsigned int modes = _mm_getcsr();
        const std::vector<float> out = playback.play(0.2);
        EXPECT_EQ(_mm_getcsr(), modes);
        // The first 1024 values are skipped and the answer rests on what follows, so the output
        // has to be longer than that.
        const bool sounded = std::any_of(out.begin() + 1024, out.end(), [](float s) { return s != 0.0f; });
        EXPECT_EQ(sounded, c.sounds);
    }
}
