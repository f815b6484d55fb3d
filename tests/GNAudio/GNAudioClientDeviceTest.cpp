// What the client devices share: their preferences, fixed channel counts,
// names and latencies, the processing of one host block with its load and
// latency figures, and the hand-overs of the host's cycle, rate and input.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests drive a client device as a host would: the fixture connects a BlockSource to a
// LoopbackClientDevice, loads its buffers, and each test then calls processClientBlock itself
// instead of waiting for a driver. The device pulls a block from the source into its own output
// buffers, where the tests read it back. Preferences, client buffer figures and the host latency
// offset belong to the class rather than to one device, so tests set what they rely on.
// Notifications and requests take effect only when fireQueued or processRequests is called. The
// last tests move the blocks to a thread of their own and join it before reading plain members.
constexpr int32_t kBufferSize = 256;

// A client with two output channels and buffers of its own, whose shared
// operations the test calls as a concrete client would.
class LoopbackClientDevice : public GNAudioClientDevice {
public:
    using GNAudioClientDevice::getPreloadOutputLatency;
    using GNAudioClientDevice::getStartUpTrackNames;
    using GNAudioClientDevice::makeStartUpRecord;
    using GNAudioClientDevice::handOverCycle;
    using GNAudioClientDevice::handOverHostInput;
    using GNAudioClientDevice::handOverSampleRate;
    using GNAudioClientDevice::loadAndObserveClientPreferences;
    using GNAudioClientDevice::processClientBlock;

    // The buffers themselves are the loaded state: isDriverLoaded only asks whether they exist. A
    // second call therefore returns early and keeps the present buffers instead of replacing them.
    void loadDriver() override
    {
        if (getDeviceOutputBuffers())
            return;
        setDeviceOutputBuffers(GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, getBufferSize(),
            GNAudioBusChannelFormatBit + 2));
    }
    void unloadDriver() override { freeDeviceBuffers(); }
    bool isDriverLoaded() override { return getDeviceOutputBuffers() != nullptr; }
    bool isMirroring() override { return mirroring; }

    bool mirroring = false;

protected:
    // The channel count goes in through setOutputChannelCountDirectly because the public setter
    // raises for a client device. Size and rate are set by qualified calls, which run
    // GNAudioProcessor's versions whatever a subclass overrides. Tests rely on the resulting 256
    // frames, 44100 Hz and two channels.
    void initObject() override
    {
        GNAudioClientDevice::initObject();
        setOutputChannelCountDirectly(2);
        setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessor::setBufferSize(kBufferSize);
        GNAudioProcessor::setSampleRate(44100.0);
    }
};

// Writes 0.5 into both outputs and remembers the frames of each call and
// the host input it was handed; it can raise instead.
class BlockSource : public GNAudioProcessor {
public:
    // The order matters: the call is recorded and announced before a raise, and the outputs are
    // written last. A block that raises thus leaves whatever the buffers held, so any silence
    // found afterwards is the device's doing.
    void process(float**, float** outputs, int32_t frameCount) override
    {
        // Recording stops once the reserved capacity is used up, so push_back never reallocates
        // here. That keeps the source usable inside GNNoAllocationScope and bounds the list in
        // tests that send hundreds of blocks.
        if (framesSeen.size() < framesSeen.capacity())
            framesSeen.push_back(frameCount);
        // Told without ordering anything, so that a thread that waits for
        // it learns nothing else of the block.
        blockStarted.store(true, std::memory_order_relaxed);
        if (raises)
            GNException::raiseWithName("TestProcessingException");
        // Work that keeps the block going a while after its start.
        double sum = 0.0;
        for (int32_t k = 0; k < workPerBlock; ++k)
            sum += std::sin(static_cast<double>(k));
        // Keeping the sum in a member gives the loop a result that is used.
        workDone = sum;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.5f;
    }
    // Reads buffers[0][0] without a check, so it needs at least one channel and one frame. The
    // device must hold back empty hand-overs before they get here.
    void processHostInput(float** buffers, int32_t frameCount, int32_t channel, int32_t channelCount,
        GNAudioTimeStamp* stamp) override
    {
        hostFirstSample = buffers[0][0];
        hostFrames = frameCount;
        hostChannel = channel;
        hostChannelCount = channelCount;
        // A missing stamp or one without a valid beat is recorded as -1, which stays distinct from
        // the initial 0 and from the beat 3.5 that the test hands over.
        hostBeat = stamp && stamp->isBeatValid() ? stamp->getBeat() : -1.0;
    }

    std::vector<int32_t> framesSeen;
    bool raises = false;
    int32_t workPerBlock = 0;
    double workDone = 0.0;
    std::atomic<bool> blockStarted { false };
    float hostFirstSample = 0.0f;
    int32_t hostFrames = 0;
    int32_t hostChannel = -1;
    int32_t hostChannelCount = 0;
    double hostBeat = 0.0;

protected:
    void initObject() override
    {
        GNAudioProcessor::initObject();
        // Reserved once at the start; clear() keeps the capacity, so tests may empty the list
        // between blocks without bringing allocation back into process.
        framesSeen.reserve(64);
        setOutputChannelFormat(GNAudioStereo);
    }
};

// Counts whatever it is registered for, without looking at the notification. The count is a plain
// int, read by the test on the thread that calls fireQueued.
class CountingObserver : public GNObject {
public:
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

class GNAudioClientDeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        _preferences = useTestPreferences();
        // Stored values would outlive a test, so the three keys are emptied first. The queue is
        // then fired before the device exists, which keeps these changes from reaching it later.
        for (const char* key : kKeys)
            _preferences->setObjectForKey(nullptr, GNString::createWithCString(key));
        fireQueued();
        _device = GNAllocAndInit<LoopbackClientDevice>();
        _source = GNAllocAndInit<BlockSource>();
        GNAudioProcessorConnect(_source, _device);
        _device->loadDriver();
    }
    // Taken down in reverse: the device stops before its source is disconnected, and the buffers
    // are freed only once nothing renders into them. The queue is fired after both objects are
    // released, so that nothing queued is left for the next test.
    void TearDown() override
    {
        _device->stop();
        _source->disconnectFromNeighbours();
        _device->unloadDriver();
        _device.reset();
        _source.reset();
        fireQueued();
        EngineTest::TearDown();
    }

    // An empty optional stores a null object, which the loading code treats as a preference that
    // was never written.
    void setPreference(const char* key, std::optional<int32_t> value)
    {
        _preferences->setObjectForKey(value ? GNNumber::createWithInt(*value) : nullptr,
            GNString::createWithCString(key));
    }
    // The dynamic_cast gives null both for a missing object and for one that is not a number;
    // either reads back as an empty optional.
    std::optional<int32_t> preference(const char* key)
    {
        auto* number = dynamic_cast<GNNumber*>(_preferences->getObjectForKey(GNString::createWithCString(key)));
        return number ? std::optional<int32_t>(number->getIntValue()) : std::nullopt;
    }
    // Tests fill with 7.0, a value that neither the source (0.5) nor clearing (0.0) produces, so
    // frames left untouched can be told from rendered and silent ones.
    void fillOutputs(float value)
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBufferSize; ++i)
                _device->getDeviceOutputBuffers()[c][i] = value;
    }
    // The frames at the start of channel 0 that hold the value.
    int32_t framesHolding(float value)
    {
        int32_t n = 0;
        while (n < kBufferSize && _device->getDeviceOutputBuffers()[0][n] == value)
            ++n;
        return n;
    }

    // The tests index this list: 0 is the preferred size, 1 the count and 2 the preload.
    static constexpr const char* kKeys[] = { "GNAudioClientDeviceBufferSize", "GNAudioClientDeviceBufferCount",
        "GNAudioClientDeviceBufferPreload" };
    GNPreferences* _preferences = nullptr;
    GNRef<LoopbackClientDevice> _device;
    GNRef<BlockSource> _source;
};

// The expected figures are what the class uses after loading, the written ones what the
// preferences then hold. They differ where a stored value is out of range: with count 3 and
// preload 5 the class uses preload 2, while the stored 5 stays as it was.
struct PreferenceCase {
    const char* what;
    std::optional<int32_t> size, count, preload;
    int32_t expectedCount, expectedPreload;
    int32_t writtenSize, writtenCount, writtenPreload;
};

const PreferenceCase kPreferenceCases[] = {
    { "none yet: the defaults are written", std::nullopt, std::nullopt, std::nullopt, 8, 2, 2048, 8, 2 },
    { "stored values are kept", 1024, 4, 1, 4, 1, 1024, 4, 1 },
    { "only the count stored", std::nullopt, 16, std::nullopt, 16, 2, 2048, 16, 2 },
    { "no blocks at all is taken as the default", 512, 0, 0, 8, 0, 512, 0, 0 },
    { "a preload beyond the count is taken as the default", 512, 3, 5, 3, 2, 512, 3, 5 },
    { "a negative preload is taken as the default", 512, 8, -1, 8, 2, 512, 8, -1 },
};

} // namespace

TEST_F(GNAudioClientDeviceTest, LoadingTheClientPreferencesWritesTheMissingDefaultsAndKeepsTheHostsFiguresSane)
{
    for (const PreferenceCase& c : kPreferenceCases) {
        SCOPED_TRACE(c.what);
        // All three keys are set for every case, empty ones included, so that no value from the
        // case before, or default written by it, is taken for a stored one.
        setPreference(kKeys[0], c.size);
        setPreference(kKeys[1], c.count);
        setPreference(kKeys[2], c.preload);
        GNAudioClientDevice::loadClientPreferences(kBufferSize);
        EXPECT_EQ(GNAudioClientDevice::getClientBufferSize(), kBufferSize) << "the device's size is the class's";
        EXPECT_EQ(GNAudioClientDevice::getClientBufferCount(), c.expectedCount);
        EXPECT_EQ(GNAudioClientDevice::getClientBufferPreload(), c.expectedPreload);
        EXPECT_EQ(preference(kKeys[0]), c.writtenSize);
        EXPECT_EQ(preference(kKeys[1]), c.writtenCount);
        EXPECT_EQ(preference(kKeys[2]), c.writtenPreload);
        // The preferred size comes from the preferences, unlike getClientBufferSize, which returns
        // the 256 passed to the load. With nothing stored the two are 2048 and 256.
        EXPECT_EQ(GNAudioClientDevice::readPreferredBufferSize(), c.writtenSize > 0 ? c.writtenSize : 2048);
    }
}

TEST_F(GNAudioClientDeviceTest, AChangedClientPreferenceIsLoadedAgainOnceTheDeviceObservesThem)
{
    setPreference(kKeys[1], 8);
    fireQueued();
    // The change is stored and its notification delivered, yet the class must not follow: a device
    // that observed the preferences from its creation would already show 4 below.
    setPreference(kKeys[1], 4);
    fireQueued();
    EXPECT_EQ(GNAudioClientDevice::getClientBufferCount(), 8) << "no device loaded them yet";

    // Loads at once, so the 4 stored earlier counts without a further change. From here on each
    // change is picked up when fireQueued delivers it.
    _device->loadAndObserveClientPreferences();
    EXPECT_EQ(GNAudioClientDevice::getClientBufferCount(), 4);
    setPreference(kKeys[1], 6);
    fireQueued();
    EXPECT_EQ(GNAudioClientDevice::getClientBufferCount(), 6);
    setPreference(kKeys[2], 3);
    fireQueued();
    EXPECT_EQ(GNAudioClientDevice::getClientBufferPreload(), 3);
}

TEST_F(GNAudioClientDeviceTest, TheChannelCountsAreTheClassesOwn)
{
    const std::vector<std::pair<const char*, void (GNAudioDevice::*)(int32_t)>> setters = {
        { "input", &GNAudioDevice::setInputChannelCount },
        { "output", &GNAudioDevice::setOutputChannelCount },
    };
    // Both setters are called through a plain GNAudioDevice pointer, as by a caller that does not
    // know it holds a client. Each must raise, and the output count must still be 2 after either
    // attempt.
    for (const auto& entry : setters) {
        SCOPED_TRACE(entry.first);
        GNAudioDevice* device = _device.get();
        auto setter = entry.second;
        Raised raised = raisedBy([&] { (device->*setter)(4); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find('0'), std::string::npos) << raised.reason;
        EXPECT_EQ(_device->GNAudioDevice::getOutputChannelCount(), 2);
    }
}

TEST_F(GNAudioClientDeviceTest, AClientNamesItselfAndOffersOnlyItsPreferredBufferSize)
{
    EXPECT_STREQ(_device->getName()->getCString(), "Rewire Slave");
    GNList* sizes = _device->getSupportedBufferSizes();
    ASSERT_EQ(sizes->getCount(), 1);
    EXPECT_EQ(static_cast<GNNumber*>(sizes->getObjectAtIndex(0))->getIntValue(), _device->getPreferredBufferSize());

    setPreference(kKeys[2], 3);
    GNAudioClientDevice::loadClientPreferences(2048);
    // The latency uses the class's 2048 frames, not this device's 256: 3 * 2048 / 44100 is about
    // 139 ms.
    EXPECT_DOUBLE_EQ(_device->getPreloadOutputLatency(), 3 * 2048 / 44100.0);
}

namespace {

// Blocks of the host (frames, rate) and the latency the device then reports
// without an offset.
struct LatencyCase {
    const char* what;
    std::vector<std::pair<int32_t, double>> blocks;
    double expected;
};

// Each block is estimated at twice its duration, and the sum is divided by sixteen even while the
// ring is not full. One block of 882 frames at 44100 Hz lasts 20 ms and gives 40 / 16 = 2.5 ms.
// With a seventeenth block of 1764 frames, fifteen slots hold 40 ms and one holds 80 ms: 680 / 16
// = 42.5 ms.
const LatencyCase kLatencyCases[] = {
    { "no block yet", {}, 0.0 },
    { "one block of 20 ms counts a sixteenth of 40 ms", { { 882, 44100.0 } }, 0.0025 },
    { "eight blocks fill half the ring", std::vector<std::pair<int32_t, double>>(8, { 882, 44100.0 }), 0.02 },
    { "sixteen blocks fill it", std::vector<std::pair<int32_t, double>>(16, { 882, 44100.0 }), 0.04 },
    { "a seventeenth block takes the first one's slot",
        [] {
            std::vector<std::pair<int32_t, double>> blocks(16, { 882, 44100.0 });
            blocks.push_back({ 1764, 44100.0 });
            return blocks;
        }(),
        0.0425 },
    { "blocks without frames or a rate are not estimated",
        { { 0, 44100.0 }, { 882, 0.0 }, { 882, -44100.0 }, { -5, 44100.0 } }, 0.0 },
};

} // namespace

TEST_F(GNAudioClientDeviceTest, TheLatencyIsTheHostsOffsetAndTheMeanOfTheLastSixteenBlocks)
{
    for (const LatencyCase& c : kLatencyCases) {
        SCOPED_TRACE(c.what);
        // A new device for each case starts with an empty ring. It is neither run nor fed by a
        // source, so the estimate depends only on the frames and rates of the blocks.
        GNOwned<LoopbackClientDevice> device = GNAllocAndInit<LoopbackClientDevice>();
        device->loadDriver();
        for (const auto& [frames, rate] : c.blocks)
            device->processClientBlock(frames, rate);
        EXPECT_NEAR(device->getOutputLatency(), c.expected, 1e-12);
        GNAudioClientDevice::setHostLatencyOffset(0.125);
        EXPECT_NEAR(device->getOutputLatency(), c.expected + 0.125, 1e-12);
        // The offset is shared by the whole class; left at 0.125 it would be added to the first
        // check of the next case and to later tests.
        GNAudioClientDevice::setHostLatencyOffset(0.0);
        device->unloadDriver();
    }
}

TEST_F(GNAudioClientDeviceTest, TheLoadIsTheBlocksShareOfTheTimeSinceTheLastBlockFinished)
{
    // The source takes a tenth of a second of the test's clock per block.
    struct SlowSource : BlockSource {
        TestClock* clock = nullptr;
        void process(float** inputs, float** outputs, int32_t frameCount) override
        {
            clock->advance(0.1);
            BlockSource::process(inputs, outputs, frameCount);
        }
    };
    GNOwned<SlowSource> slow = GNAllocAndInit<SlowSource>();
    slow->clock = &_clock;
    // The fixture's source gives up its place so that the slow one feeds the device.
    _source->disconnectFromNeighbours();
    GNAudioProcessorConnect(slow, _device);
    _device->run();

    _device->processClientBlock(kBufferSize, 44100.0);
    EXPECT_EQ(_device->getProcessingLoad(), 0.0f) << "no earlier block to measure from";
    _clock.advance(0.3);
    _device->processClientBlock(kBufferSize, 44100.0);
    // The load divides the time in the block by the time from the previous block's end to this
    // one's. The first block ends at 0.1 s, the clock moves to 0.4 s, and the second ends at 0.5
    // s: 0.1 / 0.4 = 0.25. After a pause of 0.9 s it is 0.1 / 1.0.
    EXPECT_NEAR(_device->getProcessingLoad(), 0.1 / 0.4, 1e-6);
    _clock.advance(0.9);
    _device->processClientBlock(kBufferSize, 44100.0);
    EXPECT_NEAR(_device->getProcessingLoad(), 0.1 / 1.0, 1e-6);

    _device->stop();
    EXPECT_EQ(_device->getProcessingLoad(), 0.0f) << "a stopped device has no load";
    // The slow source is owned by this test and released when it ends, before TearDown runs, so it
    // must leave the chain here.
    slow->disconnectFromNeighbours();
}

namespace {

// A renderedFrames of 0 differs from -1: a negative block still asks the source once, with no
// frames, whereas a locked or mirroring device does not ask it at all.
struct BlockCase {
    const char* what;
    int32_t hostFrames;
    bool locked;
    bool mirroring;
    int32_t renderedFrames;  // -1: the source is not asked
    int32_t framesAtLevel;   // frames of channel 0 holding the source's 0.5
};

const BlockCase kBlockCases[] = {
    { "a whole buffer", kBufferSize, false, false, kBufferSize, kBufferSize },
    { "a shorter block", 64, false, false, 64, 64 },
    { "a block beyond the buffers is cut to them", 100000, false, false, kBufferSize, kBufferSize },
    { "a negative block renders nothing", -1, false, false, 0, 0 },
    { "processing locked", kBufferSize, true, false, -1, 0 },
    { "the local mirror playing", kBufferSize, false, true, -1, 0 },
};

} // namespace

TEST_F(GNAudioClientDeviceTest, AHostBlockRendersAtMostTheBuffersAndNothingWhileLockedOrMirroring)
{
    _device->run();
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.what);
        _source->framesSeen.clear();
        _device->mirroring = c.mirroring;
        if (c.locked)
            GNAudioDevice::lockProcessing();
        fillOutputs(7.0f);
        _device->processClientBlock(c.hostFrames, 44100.0);
        // Unlocked straight after the block and before any check, because a failing ASSERT leaves
        // the test at once and would otherwise leave processing locked for the tests that follow.
        if (c.locked)
            GNAudioDevice::unlockProcessing();
        if (c.renderedFrames < 0) {
            EXPECT_TRUE(_source->framesSeen.empty());
        } else {
            // Must be an ASSERT, since the next line reads element 0.
            ASSERT_EQ(_source->framesSeen.size(), 1u);
            EXPECT_EQ(_source->framesSeen[0], c.renderedFrames);
        }
        EXPECT_EQ(framesHolding(0.5f), c.framesAtLevel);
        if (c.locked || c.mirroring)
            EXPECT_EQ(framesHolding(0.0f), kBufferSize) << "the outputs are cleared";
        // The time manager must have left the buffer on each path, including those that skip
        // rendering.
        EXPECT_FALSE(_manager->isInsideBuffer());
    }
    _device->mirroring = false;
}

TEST_F(GNAudioClientDeviceTest, AHostBlockThatRaisesIsSilentAndPostsTheException)
{
    GNOwned<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(observer, GNAudioDeviceGetProcessingExceptionNotification(), nullptr);
    _device->run();
    _source->raises = true;
    // The source raises before it writes, so without clearing by the device these 7.0s would still
    // be there.
    fillOutputs(7.0f);
    _device->processClientBlock(kBufferSize, 44100.0);
    // The observer hears of the exception only when the queue is fired, not during the block.
    fireQueued();
    EXPECT_EQ(framesHolding(0.0f), kBufferSize);
    EXPECT_EQ(observer->count, 1);
    EXPECT_FALSE(_manager->isInsideBuffer());

    _source->raises = false;
    _device->processClientBlock(kBufferSize, 44100.0);
    fireQueued();
    EXPECT_EQ(framesHolding(0.5f), kBufferSize) << "the next block renders as before";
    // Still 1: the good block posts nothing, and the earlier exception is not delivered twice.
    EXPECT_EQ(observer->count, 1);
    center->removeObserver(observer, nullptr, nullptr);
}

TEST_F(GNAudioClientDeviceTest, TheHostsCycleAndSampleRateBecomeRequests)
{
    struct RateCase {
        const char* what;
        double hostRate;
        int32_t requests;
    };
    const RateCase rates[] = {
        { "the device's own rate", 44100.0, 0 },
        { "another rate", 48000.0, 1 },
        { "no rate", 0.0, 0 },
        { "a negative rate", -48000.0, 0 },
    };
    for (const RateCase& c : rates) {
        SCOPED_TRACE(c.what);
        _device->handOverSampleRate(c.hostRate);
        EXPECT_EQ(_manager->getRequestCount(), c.requests);
        // Carrying out the requests empties the queue, so the next case counts from zero. It also
        // makes 48000 the current rate, which the two invalid rates after it must leave alone.
        _manager->processRequests();
        if (c.requests)
            EXPECT_EQ(_manager->getSampleRate(), c.hostRate);
    }

    for (const bool on : { true, false }) {
        SCOPED_TRACE(on ? "cycle on" : "cycle off");
        LoopbackClientDevice::handOverCycle(4.0, 12.5, on);
        // Start, stop and mode travel as one request, so the manager never takes over a new range
        // with an old mode.
        EXPECT_EQ(_manager->getRequestCount(), 1);
        _manager->processRequests();
        double start = 0.0, stop = 0.0;
        // The cycle's ends are stamps and are read back as beats; a stamp that gives no beat ends
        // the test before the values are compared.
        ASSERT_TRUE(_manager->getBeatOfStamp(_manager->getCycleStart(), &start));
        ASSERT_TRUE(_manager->getBeatOfStamp(_manager->getCycleStop(), &stop));
        EXPECT_EQ(start, 4.0);
        EXPECT_EQ(stop, 12.5);
        EXPECT_EQ(_manager->getCycleMode(), on ? 1 : 0);
    }
}

TEST_F(GNAudioClientDeviceTest, TheHostsInputReachesTheProcessorFeedingTheDevice)
{
    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    float* channels[2] = { left.data(), right.data() };
    GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
    stamp->setBeat(3.5);
    _device->handOverHostInput(channels, 64, 5, 2, stamp);
    // The values are there as soon as the call returns; no block has to be processed in between.
    EXPECT_EQ(_source->hostFirstSample, 0.25f);
    EXPECT_EQ(_source->hostFrames, 64);
    EXPECT_EQ(_source->hostChannel, 5);
    EXPECT_EQ(_source->hostChannelCount, 2);
    EXPECT_EQ(_source->hostBeat, 3.5);

    // No hand-over passes -1 frames here, so finding it afterwards shows that none of the three
    // calls, without frames, without buffers or without channels, got through.
    _source->hostFrames = -1;
    _device->handOverHostInput(channels, 0, 5, 2, stamp);
    _device->handOverHostInput(nullptr, 64, 5, 2, stamp);
    _device->handOverHostInput(channels, 64, 5, 0, stamp);
    EXPECT_EQ(_source->hostFrames, -1) << "an empty hand-over reaches no processor";
}

TEST_F(GNAudioClientDeviceTest, HostBlocksAllocateNothingOnTheirThread)
{
    _device->run();
    std::thread hostThread([&] {
        GNThread::registerRealTimeThread(64);
        // Kept outside the scope below: only the blocks after the first are held to allocating
        // nothing.
        _device->processClientBlock(kBufferSize, 44100.0);  // the first block after the start
        {
            GNNoAllocationScope tripwire;
            _device->processClientBlock(kBufferSize, 44100.0);
            // A shorter block at another rate is covered as well, so neither change may cost an
            // allocation.
            _device->processClientBlock(64, 48000.0);
            _device->mirroring = true;
            _device->processClientBlock(kBufferSize, 44100.0);
            _device->mirroring = false;
        }
        GNThread::unregisterRealTimeThread();
    });
    hostThread.join();
    // Four blocks were sent, but the mirrored one never reached the source: 256, 256 and 64 frames
    // remain. The join above makes the list readable from this thread.
    EXPECT_EQ(_source->framesSeen.size(), 3u);
}

TEST_F(GNAudioClientDeviceTest, HostBlocksOnTheirThreadWhileTheUserInterfaceThreadReadsTheFigures)
{
    _device->run();
    std::atomic<bool> done { false };
    std::thread hostThread([&] {
        GNThread::registerRealTimeThread(64);
        for (int i = 0; i < 200; ++i) {
            _clock.advance(0.01);
            _device->processClientBlock(kBufferSize, 44100.0);
        }
        GNThread::unregisterRealTimeThread();
        done.store(true);
    });
    double latency = 0.0;
    float load = 0.0f;
    while (!done.load()) {
        // Both figures are read while the other thread updates them, which is the point of the
        // test; the values themselves are checked after the loop.
        latency = _device->getOutputLatency();
        load = _device->getProcessingLoad();
    }
    hostThread.join();
    EXPECT_GE(load, 0.0f);
    // 200 blocks fill the sixteen slots many times over, so the mean is twice one block's
    // duration, about 11.6 ms. While the ring fills the figure only grows towards that, hence the
    // upper bound on the last value read.
    EXPECT_NEAR(_device->getOutputLatency(), 2.0 * kBufferSize / 44100.0, 1e-12);
    EXPECT_LE(latency, _device->getOutputLatency() + 1e-12);
}

// A client's host keeps sending blocks whether the device runs or not: the
// user-interface thread stopping and starting the device leaves the output
// buffers to the host's thread, which clears them before every block.
TEST_F(GNAudioClientDeviceTest, HostBlocksOnTheirThreadWhileTheUserInterfaceThreadStopsAndStartsTheDevice)
{
    // Blocks that take a while, so that the stops come in the middle of one.
    _source->workPerBlock = 5000;
    _device->run();
    std::atomic<bool> done { false };
    std::atomic<int64_t> blocks { 0 };
    std::thread hostThread([&] {
        GNThread::registerRealTimeThread(64);
        while (!done.load(std::memory_order_acquire)) {
            _device->processClientBlock(kBufferSize, 44100.0);
            blocks.fetch_add(1, std::memory_order_release);
        }
        GNThread::unregisterRealTimeThread();
    });
    // A few blocks in each state, the start with its chain each time; each
    // stop comes while a block renders the chain.
    auto waitForBlocks = [&] {
        const int64_t seen = blocks.load(std::memory_order_acquire);
        return waitUntil([&] { return blocks.load(std::memory_order_acquire) >= seen + 2; });
    };
    // The flag is lowered and then awaited, so a block must enter the source after this point.
    // That works only while the device runs: a stopped one would not ask the source.
    auto waitForABlockRendering = [&] {
        _source->blockStarted.store(false, std::memory_order_relaxed);
        return waitUntil([&] { return _source->blockStarted.load(std::memory_order_relaxed); });
    };
    bool blocksCame = true;
    for (int i = 0; i < 20; ++i) {
        // Failures are gathered rather than asserted: leaving the test here would destroy a thread
        // that is still joinable, which ends the program. The &= also makes every wait take place,
        // even after one has failed.
        blocksCame &= waitForABlockRendering();
        _device->stop();
        blocksCame &= waitForBlocks();
        _device->run();
        blocksCame &= waitForBlocks();
    }
    done.store(true, std::memory_order_release);
    // Joined before the output buffers are read, since the host thread writes them.
    hostThread.join();
    EXPECT_TRUE(blocksCame);
    // The block after the last start rendered the source.
    EXPECT_EQ(framesHolding(0.5f), kBufferSize);
}

namespace {

// The first track is left out of the names, so a mixer with only "Master" offers none. Names are
// expected only with both an open document and a running mixer.
struct StartUpNamesCase {
    const char* what;
    bool hasOpenDocument;
    bool mixerRuns;
    std::vector<const char*> titles;  // of tracks 0 ... n - 1
    std::vector<std::u16string> names;
};

const StartUpNamesCase kStartUpNamesCases[] = {
    { "tracks 1 ... n - 1 of the running mixer", true, true, { "Master", "Bass", "Keys" }, { u"Bass", u"Keys" } },
    { "one track names none", true, true, { "Master" }, {} },
    { "no open document", false, true, { "Master", "Bass" }, {} },
    { "a mixer that does not run", true, false, { "Master", "Bass" }, {} },
};

} // namespace

TEST_F(GNAudioClientDeviceTest, TheStartUpRecordNamesTheRunningMixersTracksAfterTheFirst)
{
    // These figures are looked for in the record below, so they are fixed here: 8 blocks of 256
    // frames.
    setPreference(kKeys[1], 8);
    setPreference(kKeys[2], 2);
    GNAudioClientDevice::loadClientPreferences(kBufferSize);
    _source->disconnectFromNeighbours();
    for (const StartUpNamesCase& c : kStartUpNamesCases) {
        SCOPED_TRACE(c.what);
        GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
        for (const char* title : c.titles) {
            GNAudioMixerTrack* track = GNAudioMixerTrack::create();
            track->setTitle(GNString::createWithCString(title));
            mixer->addTrack(track);
        }
        // Connected before the start, because running the device is what starts the mixer in its
        // chain.
        GNAudioProcessorConnect(mixer, _device);
        if (c.mixerRuns)
            _device->run();
        ASSERT_EQ(mixer->isRunning(), c.mixerRuns);
        EXPECT_EQ(_device->getStartUpTrackNames(c.hasOpenDocument), c.names);

        const std::vector<uint8_t> record = _device->makeStartUpRecord(c.hasOpenDocument, u"", u"");
        GNAudioClientRecord::Header header;
        ASSERT_TRUE(GNAudioClientRecord::readHeader(record.data(), record.size(), &header));
        EXPECT_EQ(header.kind, 0);
        size_t namesLength = 0;
        for (const std::u16string& name : c.names)
            namesLength += 2 + 2 * name.size();
        // After 44 bytes of fixed length, each name takes a two-byte prefix and two bytes per
        // UTF-16 unit. "Bass" and "Keys" take 2 + 8 bytes each, so the first case gives 44 + 20 =
        // 64.
        EXPECT_EQ(header.length, 44 + namesLength);
        EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 16), 2);
        EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 20), 2) << "the device's output channels";
        EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 24), 8);
        EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 28), kBufferSize);
        EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 32), static_cast<int32_t>(c.names.size()));
        _device->stop();
        // The mixer is released at the end of each round, so it must leave the device first; this
        // also frees the place for the next one.
        mixer->disconnectFromNeighbours();
    }
}
