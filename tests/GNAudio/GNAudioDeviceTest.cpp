// The device base and the null device: the per-buffer entry with its
// processing lock, exceptions and overload rule, the configuration setters,
// and the choice of the default device with its alerts.
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes each frame's sample index (as the transport's stamp gives it) into
// every output channel, and remembers the first index of every buffer. It
// can raise, take time on the test clock, or wait for the test to let it go.
class IndexSource : public GNAudioProcessor {
public:
    // The inputs are ignored. Frame i of a buffer whose stamp says 1024 gets the value 1024 + i in
    // each output channel, so a test can read off an output sample which moment of the transport
    // it was rendered for.
    void process(float**, float** outputs, int32_t frameCount) override
    {
        // Set before the wait below, so a test that sees it true knows the buffer has entered the
        // chain and is being held there.
        inside.store(true);
        while (holdInside.load())
            std::this_thread::yield();
        GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getTimeStamp();
        // Without a stamp, or with one whose sample index is not valid, the buffer is recorded as
        // -1, which no correct position in these tests equals.
        const int64_t index = stamp && stamp->isSampleIndexValid() ? stamp->getSampleIndex() : -1;
        // Recording stops once the reserved room is used up. Growing the vector here would
        // allocate on the device thread, which the allocation test forbids.
        if (indexes.size() < indexes.capacity())
            indexes.push_back(index);
        // Counted before either raise, so calls tells how often the chain was reached, not how
        // often a buffer was completed.
        calls.fetch_add(1);
        // The test clock stands still while the code runs, so a processing time exists only
        // because it is advanced here. With no clock the buffer takes no time.
        if (clock)
            clock->advance(processingTime);
        // Both raises come before a sample is written. The outputs then still hold what the test
        // put there, and silence afterwards must be the device's doing.
        if (raise == 1)
            GNException::raiseWithName("TestProcessingException");
        if (raise == 2)
            throw std::runtime_error("not a framework exception");
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = static_cast<float>(index + i);
        // Reached only when the buffer runs to its end; a buffer that raises leaves the flag true.
        inside.store(false);
    }

    std::vector<int64_t> indexes;
    // Atomic, like inside and holdInside, because the test thread reads or writes it while another
    // thread may be rendering.
    std::atomic<int> calls { 0 };
    // 0 renders normally, 1 raises a framework exception, 2 throws a standard C++ one. It keeps
    // its value until the test changes it, so it has to be reset before a buffer that should
    // succeed.
    int raise = 0;
    TestClock* clock = nullptr;
    // Seconds on the test clock that each buffer takes; used only while clock is set.
    double processingTime = 0.0;
    std::atomic<bool> inside { false };
    std::atomic<bool> holdInside { false };

protected:
    // The base is initialised first, then the room for 64 indexes is reserved while allocating is
    // still allowed, long before a device thread calls process.
    void initObject() override
    {
        GNAudioProcessor::initObject();
        indexes.reserve(64);
        setOutputChannelFormat(GNAudioStereo);
    }
};

// Counts the notifications it observes.
class CountingObserver : public GNObject {
public:
    // Sender and user info are kept as plain pointers to the latest notification's objects. They
    // are overwritten by the next one, and the count is never reset here.
    void handleNotification(GNNotification* notification) override
    {
        ++count;
        lastSender = notification->getSender();
        lastUserInfo = notification->getUserInfo();
    }
    int count = 0;
    GNObject* lastSender = nullptr;
    GNObject* lastUserInfo = nullptr;
};

// source -> gain (x 0.5) -> device, started as an export starts the null device.
struct Chain {
    // The driver is loaded only if it is not yet, so a device that was activated beforehand keeps
    // the driver and settings it has. The caller owns the device and must let it outlive the
    // chain, whose destructor still uses it.
    explicit Chain(GNAudioNullDevice* device)
        : device(device)
    {
        source = GNAllocAndInit<IndexSource>();
        gain = TestGainProcessor::allocAndInit();
        gain->setInputChannelFormat(GNAudioStereo);
        gain->setOutputChannelFormat(GNAudioStereo);
        gain->setParameterValue(0.5f, 0);
        GNAudioProcessorConnect(source, gain);
        GNAudioProcessorConnect(gain, device);
        if (!device->isDriverLoaded())
            device->loadDriver();
    }
    // The device is stopped before the gain is taken out, so the connections are not cut while the
    // chain is running.
    ~Chain()
    {
        device->stop();
        gain->disconnectFromNeighbours();
    }

    float output(int32_t channel, int32_t frame) const { return device->getDeviceOutputBuffers()[channel][frame]; }
    // Compares with exactly 0, over both channels and the whole buffer size. One leftover sample
    // of a previous buffer makes the result false.
    bool isSilent() const
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < device->getBufferSize(); ++i)
                if (output(c, i) != 0.0f)
                    return false;
        return true;
    }
    // Puts a known non-zero value into the device's buffers before a render. Without it a buffer
    // that was merely left untouched could pass for a silenced one.
    void fillOutputs(float value)
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < device->getBufferSize(); ++i)
                device->getDeviceOutputBuffers()[c][i] = value;
    }

    GNAudioNullDevice* device;
    GNRef<IndexSource> source;
    GNRef<TestGainProcessor> gain;
};

// The rendering thread is the user-interface thread here, as it is for an
// export: its pool is not drained after every buffer.
class GNAudioDeviceTest : public EngineTest {
protected:
    // Brings the transport into play without waiting: play only begins an asynchronous start, and
    // finishStarting completes it. Notifications are off for that time and on again before the
    // test goes on, so the start adds none to those a test observes.
    void startTransport()
    {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        manager->setPostsNotifications(false);
        manager->play(GNAudioTimeManager::PlayModeAsynchronous);
        manager->finishStarting();
        manager->setPostsNotifications(true);
    }
};

} // namespace

TEST_F(GNAudioDeviceTest, TheNullDeviceDrivesAChainBufferByBuffer)
{
    // Has to be stored before the device is activated, since the activation is what applies the
    // default settings; the 1024 frames checked below come from here.
    GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithInt(1024),
        GNString::createWithCString("GNDefaultAudioBufferSize"));
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    // Current, with its default settings: still stereo.
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    EXPECT_EQ(textOf(device->getName()), "Null Device");
    EXPECT_EQ(device->getSampleRate(), 44100.0);
    EXPECT_EQ(device->getBufferSize(), 1024);
    EXPECT_EQ(device->getOutputChannelCount(), 2);
    EXPECT_EQ(device->getInputChannelCount(), 0);
    EXPECT_TRUE(device->isProcessingOffline());
    Chain chain(device);
    device->run();
    // The stamp stands at 0 after run and moves on by one buffer before the chain is rendered. The
    // source therefore sees 1024 in its first buffer, not 0.
    EXPECT_EQ(device->getTimeStamp()->getSampleIndex(), 0);

    for (int64_t buffer = 1; buffer <= 3; ++buffer) {
        SCOPED_TRACE(buffer);
        device->renderNextBuffer();
        // Buffer 2 starts at 2048, so after the gain its first frame is 1024.0; the last frame of
        // buffer 1 is 0.5 * (1024 + 1023) = 1023.5.
        EXPECT_EQ(chain.source->indexes.back(), 1024 * buffer);
        EXPECT_EQ(device->getTimeStamp()->getSystemTime(), 0.0);
        EXPECT_FLOAT_EQ(chain.output(0, 0), 0.5f * (1024 * buffer));
        EXPECT_FLOAT_EQ(chain.output(1, 1023), 0.5f * (1024 * buffer + 1023));
    }
    // A processor that follows the device renders offline with it.
    EXPECT_TRUE(chain.gain->isProcessingOffline());

    // A restart begins at 0 again.
    device->stop();
    EXPECT_FALSE(chain.gain->isRunning());
    device->run();
    EXPECT_EQ(device->getTimeStamp()->getSampleIndex(), 0);
    device->renderNextBuffer();
    // The source's list is not cleared by stop, so the three indexes of the first run stay in
    // front of the 1024 of the second.
    EXPECT_EQ(chain.source->indexes, (std::vector<int64_t> { 1024, 2048, 3072, 1024 }));
}

// A device thread that renders without having registered gets a pool of its
// own for its buffers, which goes when the thread ends.
TEST_F(GNAudioDeviceTest, AnUnregisteredDeviceThreadsPoolGoesWithTheThread)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    Chain chain(device);
    device->run();
    // A weak reference, so that holding it does not itself keep the pool alive past the thread.
    GNWeak<GNAutoreleasePool> kept;
    std::thread audio([&] {
        device->renderNextBuffer();
        // Asked for only after a buffer, as it is the rendering that gives this thread its pool.
        // The second buffer must find the same pool and not make another.
        kept = GNAutoreleasePool::getCurrentPool();
        // A failure here leaves only the thread's function; the test itself goes on to the join.
        ASSERT_NE(kept.get(), nullptr);
        device->renderNextBuffer();
        EXPECT_EQ(GNAutoreleasePool::getCurrentPool(), kept.get());
    });
    // The pool may be checked only after the join, when the thread has ended and released it.
    audio.join();
    EXPECT_EQ(chain.source->calls.load(), 2);
    EXPECT_EQ(kept.get(), nullptr);
}

TEST_F(GNAudioDeviceTest, WhileProcessingIsLockedBuffersAreSilentAndTheTransportIsLeftAlone)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    Chain chain(device);
    RecordingDelegate delegate;
    GNAudioTimeManager::getSharedTimeManager()->setDelegate(&delegate);
    startTransport();
    device->run();
    device->renderNextBuffer();
    // One buffer rendered before the lock gives the counts a starting value of 1, against which
    // the locked buffers are measured.
    EXPECT_EQ(delegate.willProcess.load(), 1);

    // Locked twice to show that locks are counted: one unlock must not let buffers through again.
    GNAudioDevice::lockProcessing();
    GNAudioDevice::lockProcessing();
    EXPECT_TRUE(GNAudioDevice::isProcessingLocked());
    // The first round renders with two locks held, the second with one. Each fills the outputs
    // with 7 first, so the silence must have been written, and neither may reach the delegate or
    // the source.
    for (int locks = 2; locks > 0; --locks) {
        chain.fillOutputs(7.0f);
        device->renderNextBuffer();
        EXPECT_TRUE(chain.isSilent());
        EXPECT_EQ(delegate.willProcess.load(), 1);
        EXPECT_EQ(delegate.didProcess.load(), 1);
        EXPECT_EQ(chain.source->calls.load(), 1);
        GNAudioDevice::unlockProcessing();
    }
    EXPECT_FALSE(GNAudioDevice::isProcessingLocked());
    device->renderNextBuffer();
    EXPECT_EQ(delegate.willProcess.load(), 2);
    EXPECT_FALSE(chain.isSilent());
    // An unlock without a lock is refused.
    EXPECT_EQ(raisedBy([] { GNAudioDevice::unlockProcessing(); }).name, "GNAssertionException");
    EXPECT_FALSE(GNAudioDevice::isProcessingLocked());
}

namespace {

// Where a buffer raises: 1 a processor with a framework exception, 2 a
// processor with another C++ exception, 3 the delegate before the buffer, 4
// the delegate after it.
class RaisingDelegate : public RecordingDelegate {
public:
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frames) override
    {
        // The call is recorded before the raise, here and in the method below, so the test can
        // compare how many buffers were opened and closed even when the delegate itself raises.
        RecordingDelegate::audioTimeManagerWillProcessBuffer(manager, frames);
        if (raiseBefore)
            GNException::raiseWithName("TestTransportException");
    }
    void audioTimeManagerDidProcessBuffer(GNAudioTimeManager* manager) override
    {
        RecordingDelegate::audioTimeManagerDidProcessBuffer(manager);
        if (raiseAfter)
            GNException::raiseWithName("TestTransportException");
    }
    bool raiseBefore = false;
    bool raiseAfter = false;
};

// One way for a buffer to fail. processorRaises is handed to the source's raise, the two flags to
// the delegate; each row of the table sets just one of them.
struct RaiseCase {
    const char* where;
    int processorRaises;
    bool delegateBefore;
    bool delegateAfter;
};

constexpr RaiseCase kRaiseCases[] = {
    { "a processor raises a framework exception", 1, false, false },
    { "a processor throws another C++ exception", 2, false, false },
    { "the transport's delegate raises before the buffer", 0, true, false },
    { "the transport's delegate raises after the buffer", 0, false, true },
};

} // namespace

// The four failures run on one device and one running transport, with a good buffer after each.
// That shows both the handling of the failure and that nothing of it carries over into the next
// case.
TEST_F(GNAudioDeviceTest, ABufferThatRaisesIsSilentPostsOneNotificationAndClosesTheTransport)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    Chain chain(device);
    RaisingDelegate delegate;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setDelegate(&delegate);
    startTransport();
    GNOwned<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // No sender is given, so notifications of any device are counted and the check of the sender
    // below has a meaning.
    center->addObserver(observer, GNAudioDeviceGetProcessingExceptionNotification(), nullptr);
    device->run();

    for (const RaiseCase& c : kRaiseCases) {
        SCOPED_TRACE(c.where);
        observer->count = 0;
        chain.source->raise = c.processorRaises;
        delegate.raiseBefore = c.delegateBefore;
        delegate.raiseAfter = c.delegateAfter;
        // When the delegate raises after the buffer, the chain has already written its samples, so
        // the device must overwrite them and not just skip the rendering.
        chain.fillOutputs(7.0f);
        device->renderNextBuffer();
        // The notification is queued by the rendering and reaches the observer only when the queue
        // is fired, so the count is checked after this.
        center->fireQueuedNotifications();
        EXPECT_TRUE(chain.isSilent());
        EXPECT_EQ(observer->count, 1);
        EXPECT_EQ(observer->lastSender, device.get());
        auto* userInfo = dynamic_cast<GNDictionary*>(observer->lastUserInfo);
        ASSERT_NE(userInfo, nullptr);
        EXPECT_EQ(userInfo->getCount(), 0);
        EXPECT_FALSE(manager->isInsideBuffer());
        EXPECT_FALSE(manager->isPreparingBuffer());
        // Every buffer the transport prepared was closed once.
        EXPECT_EQ(delegate.willProcess.load(), delegate.didProcess.load());

        // The next buffer renders as if nothing had happened.
        chain.source->raise = 0;
        // The delegate is quietened as well as the source, otherwise the check of the next buffer
        // would meet the same exception again.
        delegate.raiseBefore = delegate.raiseAfter = false;
        device->renderNextBuffer();
        center->fireQueuedNotifications();
        EXPECT_FALSE(chain.isSilent());
        // Still 1: the good buffer posted nothing, and the failed one was not reported a second
        // time.
        EXPECT_EQ(observer->count, 1);
    }
    center->removeObserver(observer, nullptr, nullptr);
}

namespace {

// Loads the processor takes per buffer (0 renders at once), whether the
// preference to ignore underruns is on, and which buffers are silent.
struct LoadCase {
    // Text for the failure trace; the other fields describe one run of the device, buffer by
    // buffer.
    const char* what;
    // Each entry is a share of the buffer's period: 0.96 means the source uses 96% of the time
    // until the next buffer is due.
    std::vector<double> loads;
    bool ignoreUnderruns;
    // Needs one entry for each load, as both lists are read with the same index.
    std::vector<bool> silent;
};

} // namespace

// Plays each row on a fresh device whose time is the test clock, so loads are exact and do not
// depend on the speed of the machine. The limit lies between 0.94 and 0.96, and it takes two
// measured loads above it in a row to silence a buffer.
TEST_F(GNAudioDeviceTest, TwoBuffersAtAnOverloadSilenceTheNext)
{
    // The time one buffer of 1024 frames lasts at 44100 Hz, about 23.2 ms.
    const double period = 1024.0 / 44100.0;
    // In the first row buffer 0 has no load, buffers 1 and 2 are overloaded and buffer 3 is
    // silent. Buffer 4, measured over the longer gap, is no overload, so 5 and 6 are the next pair
    // and 7 is silent. In the last row a 0.5 stands between the later overloads, so no pair forms.
    const std::vector<LoadCase> cases = {
        // The first buffer after a start has no load; after a silent buffer the
        // next one is measured against the whole gap.
        { "two loads of 0.96 silence the third buffer, which lets the load fall",
            { 0.96, 0.96, 0.96, 0.96, 0.96, 0.96, 0.96, 0.96 }, false,
            { false, false, false, true, false, false, false, true } },
        { "with the preference set nothing is skipped", { 0.96, 0.96, 0.96, 0.96, 0.96 }, true,
            { false, false, false, false, false } },
        { "0.94 is no overload", { 0.94, 0.94, 0.94, 0.94 }, false, { false, false, false, false } },
        { "an overload between light buffers is forgiven", { 0.96, 0.96, 0.5, 0.96, 0.5, 0.96 }, false,
            { false, false, false, false, false, false } },
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch belongs to the class and not to one device, so each row sets it, also when it
        // is false.
        GNAudioDevice::setIgnoreBufferUnderruns(c.ignoreUnderruns);
        GNOwned<RecordingDevice> device = RecordingDevice::allocAndInit();
        Chain chain(device);
        // The source advances the same clock that the device measures with; this is how a load
        // comes about.
        chain.source->clock = &_clock;
        device->run();
        for (size_t buffer = 0; buffer < c.loads.size(); ++buffer) {
            SCOPED_TRACE(buffer);
            chain.source->processingTime = c.loads[buffer] * period;
            // Tells whether this buffer reaches the source. A skipped buffer must be silent and
            // must also leave the chain uncalled, or the load would not fall.
            const int callsBefore = chain.source->calls.load();
            chain.fillOutputs(7.0f);
            device->renderNextBuffer();
            EXPECT_EQ(chain.isSilent(), c.silent[buffer]);
            EXPECT_EQ(chain.source->calls.load() == callsBefore, c.silent[buffer]);
            // The driver's time between buffers.
            const double spent = chain.source->calls.load() == callsBefore ? 0.0 : c.loads[buffer] * period;
            // Makes each round last exactly one period. At a load of 0.96 the source has used 0.96
            // of it and 0.04 is added here; a skipped buffer used nothing, so the whole period is
            // added.
            _clock.advance(period - spent);
        }
        EXPECT_GE(device->getProcessingLoad(), 0.0f);
        // Stopping also clears the measured load, so a stopped device does not go on showing that
        // of its last buffer.
        device->stop();
        EXPECT_EQ(device->getProcessingLoad(), 0.0f);
    }
}

namespace {

// A device with 8 inputs and 6 outputs that records the configuration
// changes its chain hears.
class ChannelDevice : public GNAudioDevice {
public:
    // Read from fields, so a test can lower the limits of an existing device and look at the
    // supported counts again.
    int32_t getMaxInputChannelCount() override { return maxInputs; }
    int32_t getMaxOutputChannelCount() override { return maxOutputs; }
    int32_t maxInputs = 8;
    int32_t maxOutputs = 6;
};

// Sits before the device in the chain and keeps will and did calls in one list, so their order and
// pairing can be compared in a single check.
class ChangeRecorder : public GNAudioProcessor {
public:
    void willChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind* kind) override
    {
        changes.push_back("will " + textOf(kind->getName()));
    }
    void didChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind* kind) override
    {
        changes.push_back("did " + textOf(kind->getName()));
    }
    std::vector<std::string> changes;
};

// Turns a framework list into a vector that can be compared as a whole. The cast is unchecked, so
// the list may hold only GNNumber objects.
std::vector<int32_t> intsOf(GNList* list)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < list->getCount(); ++i)
        values.push_back(static_cast<GNNumber*>(list->getObjectAtIndex(i))->getIntValue());
    return values;
}

} // namespace

TEST_F(GNAudioDeviceTest, ConfigurationSettersKeepToWhatTheDeviceSupports)
{
    GNOwned<ChannelDevice> device = GNAllocAndInit<ChannelDevice>();
    GNOwned<ChangeRecorder> recorder = GNAllocAndInit<ChangeRecorder>();
    // The recorder hears of changes only as a neighbour of the device, so it is connected before
    // the first setter is called.
    GNAudioProcessorConnect(recorder, device);
    GNOwned<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter::getDefaultCenter()->addObserver(observer,
        GNAudioDeviceGetDidChangeConfigurationNotification(), device);

    // 100 is not a supported size, so the setter takes 4096 in its place. That differs from the
    // size before, so it counts as a change and is announced.
    device->setBufferSize(100);
    EXPECT_EQ(device->getBufferSize(), 4096);
    device->setSampleRate(12345.0);
    EXPECT_EQ(device->getSampleRate(), 44100.0);  // the default, which it had: no change
    device->setSampleRate(96000.0);
    EXPECT_EQ(device->getSampleRate(), 96000.0);
    // Two changes out of three calls: the buffer size and the 96000 Hz. The refused 12345 Hz ended
    // at the rate already set and was announced to no one.
    EXPECT_EQ(observer->count, 2);
    EXPECT_EQ(recorder->changes, (std::vector<std::string> { "will bufferSizeChangeKind", "did bufferSizeChangeKind",
                                     "will sampleRateChangeKind", "did sampleRateChangeKind" }));

    // Counts outside the range are brought to its nearest end: 9 becomes the maximum of 8, and -3
    // becomes 0.
    device->setInputChannelCount(9);
    EXPECT_EQ(device->getInputChannelCount(), 8);
    device->setOutputChannelCount(-3);
    EXPECT_EQ(device->getOutputChannelCount(), 0);
    device->setOutputChannelCount(4);
    EXPECT_EQ(device->getOutputChannelCount(), 4);
    EXPECT_EQ(observer->count, 2);  // channel counts post nothing
    // Both lists stop at the device's maximum. Inputs may be switched off or odd, outputs are
    // offered in pairs only, so a maximum of 6 gives 2, 4 and 6.
    EXPECT_EQ(intsOf(device->getSupportedInputChannelCounts()), (std::vector<int32_t> { 0, 1, 2, 3, 4, 6, 8 }));
    EXPECT_EQ(intsOf(device->getSupportedOutputChannelCounts()), (std::vector<int32_t> { 2, 4, 6 }));
    // The limits of the lists: with no outputs the only choice is 0, and a negative maximum gives
    // an empty list, not one with 0 in it.
    device->maxOutputs = 0;
    device->maxInputs = -1;
    EXPECT_EQ(intsOf(device->getSupportedOutputChannelCounts()), (std::vector<int32_t> { 0 }));
    EXPECT_TRUE(intsOf(device->getSupportedInputChannelCounts()).empty());
    // The latency is one buffer at the current rate: 4096 / 96000, about 42.7 ms. It follows both
    // settings changed above.
    EXPECT_DOUBLE_EQ(device->getOutputLatency(), 4096.0 / 96000.0);

    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
    GNAudioProcessorDisconnect(recorder, device);
}

// Runs load and save twice, first with the restoring of channel counts off and then on. Sample
// rate, buffer size and device name do not depend on that switch.
TEST_F(GNAudioDeviceTest, DefaultSettingsRestoreChannelCountsOnlyWhenAsked)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto key = [](const char* text) { return GNString::createWithCString(text); };
    preferences->setObjectForKey(GNNumber::createWithDouble(48000.0), key("GNDefaultAudioSampleRate"));
    preferences->setObjectForKey(GNNumber::createWithInt(999), key("GNDefaultAudioBufferSize"));
    // Stored counts of 2 differ from the device's 8 and 6, so a load that wrongly used them would
    // show.
    preferences->setObjectForKey(GNNumber::createWithInt(2), key("GNDefaultAudioInputChannelCount"));
    preferences->setObjectForKey(GNNumber::createWithInt(2), key("GNDefaultAudioOutputChannelCount"));

    GNOwned<ChannelDevice> device = GNAllocAndInit<ChannelDevice>();
    device->loadDefaultSettings();
    EXPECT_EQ(device->getSampleRate(), 48000.0);
    EXPECT_EQ(device->getBufferSize(), 4096);  // 999 is not a size it supports
    EXPECT_EQ(device->getInputChannelCount(), 8);
    EXPECT_EQ(device->getOutputChannelCount(), 6);
    // Removed before saving, so that finding them still absent proves the save did not write them.
    preferences->setObjectForKey(nullptr, key("GNDefaultAudioInputChannelCount"));
    preferences->setObjectForKey(nullptr, key("GNDefaultAudioOutputChannelCount"));
    device->saveDefaultSettings();
    EXPECT_EQ(preferences->getIntForKey(key("GNDefaultAudioBufferSize")), 4096);
    // A device that was given no name is stored under this text.
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(preferences->getObjectForKey(key("GNDefaultAudioDeviceName")))),
        "Undefined device");
    EXPECT_EQ(preferences->getObjectForKey(key("GNDefaultAudioInputChannelCount")), nullptr);
    EXPECT_EQ(preferences->getObjectForKey(key("GNDefaultAudioOutputChannelCount")), nullptr);

    // A switch of the class that governs both directions: from here on the counts are read by the
    // load and written by the save.
    GNAudioDevice::setRestoresChannelCounts(true);
    preferences->setObjectForKey(GNNumber::createWithInt(3), key("GNDefaultAudioInputChannelCount"));
    preferences->setObjectForKey(GNNumber::createWithInt(4), key("GNDefaultAudioOutputChannelCount"));
    device->loadDefaultSettings();
    EXPECT_EQ(device->getInputChannelCount(), 3);
    EXPECT_EQ(device->getOutputChannelCount(), 4);
    // Changed after the load, so the 2 found in the preferences must come from the save and not be
    // the 4 stored above.
    device->setOutputChannelCount(2);
    device->saveDefaultSettings();
    EXPECT_EQ(preferences->getIntForKey(key("GNDefaultAudioOutputChannelCount")), 2);
}

namespace {

// Three devices registered once for the whole program, as hardware devices are.
struct RegisteredDevices {
    RecordingDevice* broken;
    RecordingDevice* good;
    RecordingDevice* spare;
};

// The function's static is built on the first call, so the devices are registered once whichever
// test runs first. They are registered in the order broken, good, spare, and the fallback tries
// them in that order.
RegisteredDevices& registeredDevices()
{
    static RegisteredDevices devices = [] {
        // detach gives up the owning reference without releasing the device, so the three stay
        // alive for the rest of the program while the registry refers to them.
        RegisteredDevices made {};
        made.broken = RecordingDevice::createNamed("Broken Card").detach();
        made.good = RecordingDevice::createNamed("Good Card").detach();
        made.spare = RecordingDevice::createNamed("Spare Card").detach();
        GNAudioDevice::registerDevice(made.broken);
        GNAudioDevice::registerDevice(made.good);
        GNAudioDevice::registerDevice(made.spare);
        return made;
    }();
    return devices;
}

// Which device of the three loads, which one is loaded already, and what the
// preference names.
struct ChoiceCase {
    const char* what;
    // Null stores no preference for this case.
    const char* preferred;
    bool brokenLoads, goodLoads, spareLoads;
    // When it is set, the test loads Spare Card before the choice is made; null means no driver is
    // loaded beforehand.
    const char* alreadyLoaded;
    const char* chosen;
    // The complete texts expected, in order. An empty list means the choice must stay silent.
    std::vector<std::string> alerts;
};

} // namespace

// Each case sets up the three shared devices afresh and lets getDefaultDevice choose. In the
// second case Broken Card is preferred but fails, Good Card is the first registered device that
// loads, and a single alert names both.
TEST_F(GNAudioDeviceTest, TheDefaultDeviceFallsBackThroughTheRegisteredDevices)
{
    RegisteredDevices& devices = registeredDevices();
    GNAudioDevice::setAlertFunction(recordDeviceAlert);
    const std::vector<ChoiceCase> cases = {
        { "the preferred device loads", "Spare Card", true, true, true, nullptr, "Spare Card", {} },
        { "a preferred device that fails is named once, with the device used", "Broken Card", false, true, true,
            nullptr, "Good Card",
            { "Audio Device: Device Broken Card cannot be used: The driver is missing. Using Good Card instead." } },
        { "without a preference the first that loads is used, silently", nullptr, false, false, true, nullptr,
            "Spare Card", {} },
        { "a device already loaded is used as it is, silently", "Broken Card", false, false, true, "Spare Card",
            "Spare Card", {} },
        { "when nothing loads the null device is used", nullptr, false, false, false, nullptr, "Null Device",
            { "Audio Device: No device available." } },
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each case: a row without a preference stores nothing, so it relies on the one
        // of the row before being gone.
        resetEngine();
        recordedDeviceAlerts().clear();
        // The devices outlive the case, so drivers and error texts are cleared by hand. The size
        // of 512 is a marker: it survives only if no default settings are loaded, which would make
        // it 4096.
        for (RecordingDevice* device : { devices.broken, devices.good, devices.spare }) {
            device->unloadDriver();
            device->clearErrorMessage();
            device->setBufferSize(512);
        }
        devices.broken->loadable = c.brokenLoads;
        devices.good->loadable = c.goodLoads;
        devices.spare->loadable = c.spareLoads;
        // Comes after loadable is set, since that decides whether the load succeeds.
        if (c.alreadyLoaded)
            devices.spare->loadDriver();
        if (c.preferred)
            GNPreferences::getSharedPreferences()->setObjectForKey(GNString::createWithCString(c.preferred),
                GNString::createWithCString("GNDefaultAudioDeviceName"));
        // Opened after the preparations, so that it holds only what the choice itself logs.
        LogCapture log;

        GNAudioDevice* chosen = GNAudioDevice::getDefaultDevice();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(textOf(chosen->getName()), c.chosen);
        EXPECT_EQ(GNAudioDevice::getCurrentDevice(), chosen);
        EXPECT_TRUE(chosen->isDriverLoaded());
        // Default settings come with a driver loaded now, not with one loaded before.
        EXPECT_EQ(chosen->getBufferSize(), c.alreadyLoaded ? 512 : 4096);
        // In the case with a loaded device Broken Card is preferred and could not load, yet no
        // alert appears: the loaded device is taken before the preference is tried.
        EXPECT_EQ(recordedDeviceAlerts(), c.alerts);
        EXPECT_EQ(log.contains("No driver for registered audio devices loadable."), c.chosen == std::string("Null Device"));
        // Asked again, the choice stands and nothing is shown twice.
        EXPECT_EQ(GNAudioDevice::getDefaultDevice(), chosen);
        EXPECT_EQ(recordedDeviceAlerts(), c.alerts);
    }
    GNAudioDevice::setAlertFunction(nullptr);
}

// A choice by the user is treated unlike the choice at the start: the device stays current though
// it has no driver, and no other device takes its place.
TEST_F(GNAudioDeviceTest, ChoosingADeviceThatCannotLoadSaysWhyAndKeepsIt)
{
    RegisteredDevices& devices = registeredDevices();
    GNAudioDevice::setAlertFunction(recordDeviceAlert);
    recordedDeviceAlerts().clear();
    // The devices are shared with the test above, so their state is set here in full and does not
    // depend on which test ran before.
    devices.good->loadable = true;
    devices.broken->loadable = false;
    devices.broken->unloadDriver();
    devices.broken->clearErrorMessage();
    // Gives the program a working current device first, so the test can see that choosing another
    // one unloads its driver.
    GNAudioDevice::activateDevice(devices.good);
    GNOwned<CountingObserver> observer = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter::getDefaultCenter()->addObserver(observer,
        GNAudioDeviceGetDefaultDeviceDidChangeNotification(), nullptr);

    GNAudioDevice::setCurrentDevice(devices.broken);
    EXPECT_EQ(GNAudioDevice::getCurrentDevice(), devices.broken);
    EXPECT_FALSE(devices.good->isDriverLoaded());
    EXPECT_EQ(recordedDeviceAlerts(), (std::vector<std::string> { "Audio Device: Cannot use Broken Card: The driver is missing." }));
    EXPECT_EQ(observer->count, 1);
    EXPECT_EQ(observer->lastSender, devices.broken);
    // The chosen name is stored although the driver failed to load, so the user's choice is not
    // lost.
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(GNPreferences::getSharedPreferences()->getObjectForKey(
                  GNString::createWithCString("GNDefaultAudioDeviceName")))),
        "Broken Card");

    // Without the application's alert function the alert goes to the log,
    // its texts written out, and counts as its first button.
    GNAudioDevice::setAlertFunction(nullptr);
    LogCapture log;
    // Choosing the same failing device again raises the alert again; it is not held back because
    // it was shown before.
    GNAudioDevice::setCurrentDevice(devices.broken);
    EXPECT_TRUE(log.contains("Audio Device: Cannot use Broken Card: The driver is missing."));
    // The result is the index of the button, so 0 stands for "Yes". No one has to answer, and the
    // call returns at once.
    EXPECT_EQ(GNAudioDeviceRunAlert(GNString::createWithCString("Audio IO"), GNString::createWithCString("Connect?"),
                  GNString::createWithCString("Yes"), GNString::createWithCString("No")),
        0);
    EXPECT_TRUE(log.contains("Audio IO: Connect?"));
    // Still the one alert from before: with the function removed, the later ones went to the log
    // alone.
    EXPECT_EQ(recordedDeviceAlerts().size(), 1u);

    GNNotificationCenter::getDefaultCenter()->removeObserver(observer, nullptr, nullptr);
}

TEST_F(GNAudioDeviceTest, UnderrunsAreReportedWhenTheChainStopsAndTheApplicationsEndStopsTheDevice)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    Chain chain(device);
    GNOwned<CountingObserver> underruns = GNAllocAndInit<CountingObserver>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Only underruns of this device are counted.
    center->addObserver(underruns, GNAudioDeviceGetBufferUnderrunNotification(), device);

    device->run();
    device->renderNextBuffer();
    device->stop();
    // An ordinary run followed by a stop must post nothing, so the single notification below can
    // only come from the flag.
    EXPECT_EQ(underruns->count, 0);
    device->run();
    // Setting the flag only notes the underrun; stopping the chain is what posts the notification.
    device->setBufferUnderrunOccurred(true);  // as a driver's thread does
    device->stop();
    EXPECT_EQ(underruns->count, 1);
    EXPECT_EQ(underruns->lastSender, device.get());
    device->run();  // a new run starts without the old underrun
    EXPECT_FALSE(device->hasBufferUnderrunOccurred());
    device->stop();
    EXPECT_EQ(underruns->count, 1);

    // Either end of the program stops the device and unloads its driver.
    GNOwned<GNObject> application = GNObject::allocAndInit();
    for (const char* name : { "GNApplicationWillTerminateNotification", "GNProcessWillExitOnErrorNotification" }) {
        SCOPED_TRACE(name);
        // Each round ends with the driver unloaded, so it is loaded again before the device can
        // run.
        device->loadDriver();
        device->run();
        // Posted at once and not queued, so the device has already reacted when the next line
        // looks at it.
        center->postNotification(GNString::createWithCString(name), application, nullptr, GNPostNow, 0);
        EXPECT_FALSE(device->isRunning());
        EXPECT_FALSE(device->isDriverLoaded());
        EXPECT_FALSE(chain.gain->isRunning());
    }

    // Driver failures add up in the error text.
    device->appendErrorMessage(GNString::createWithCString("No driver."));
    // The second text is joined to the first with a space; neither replaces the other.
    device->appendHardwareChangedMessage();
    EXPECT_EQ(textOf(device->getErrorMessage()),
        "No driver. The hardware configuration has changed. Please restart the application.");
    device->clearErrorMessage();
    // Clearing gives null and not an empty text, so a caller can tell by the pointer whether there
    // is an error.
    EXPECT_EQ(device->getErrorMessage(), nullptr);
    center->removeObserver(underruns, nullptr, nullptr);
}

// Shows that a lock returns only when no buffer is inside the chain, for the first locker and for
// those that find the count already raised. The source holds the buffer, and the clock's wait hook
// lets it go only once the test thread itself has waited.
TEST_F(GNAudioDeviceTest, EveryLockerWaitsForTheBufferInProgressOnTheDeviceThread)
{
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    Chain chain(device);
    device->run();
    // Set before the thread starts, or the buffer could be through before anyone tries to lock.
    chain.source->holdInside.store(true);

    // A buffer is under way on the device's thread and stays inside the
    // chain until the test lets it go.
    std::atomic<bool> bufferDone { false };
    std::thread audio([&] {
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(64);
        device->renderNextBuffer();
        pool->drain();
        bufferDone.store(true);
        GNThread::unregisterRealTimeThread();
    });
    // Goes on only when the buffer is really inside the chain, so both lockers come after its
    // start.
    while (!chain.source->inside.load())
        std::this_thread::yield();

    // A first locker waits for it...
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> testThreadSteps { 0 };
    // Runs at every step of a waiting locker, on that locker's thread. Only steps of the test
    // thread count, and its fourth (fetch_add returns 3) releases the buffer. A second lock that
    // did not wait would find the source still inside, and the check after it would fail.
    _clock.onWaitStep = [&] {
        if (std::this_thread::get_id() == testThread && testThreadSteps.fetch_add(1) == 3)
            chain.source->holdInside.store(false);
        std::this_thread::yield();
    };
    std::atomic<bool> firstLocked { false };
    std::thread firstLocker([&] {
        GNAudioDevice::lockProcessing();
        firstLocked.store(true);
    });
    // A first step on the clock shows that the first locker has arrived and is waiting, which
    // makes the test thread the second one.
    while (_clock.steps.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(firstLocked.load());

    // ... and so does a second one, although the count is not 0 any more:
    // the buffer began before either of them.
    GNAudioDevice::lockProcessing();
    EXPECT_FALSE(chain.source->inside.load());
    EXPECT_GE(testThreadSteps.load(), 4);
    audio.join();
    firstLocker.join();
    // The hook refers to local variables, so it is removed before they go, and only after the
    // other locker, which may still call it, has been joined.
    _clock.onWaitStep = nullptr;
    EXPECT_TRUE(firstLocked.load());
    EXPECT_EQ(chain.source->calls.load(), 1);

    // Locked: the next buffer does not reach the chain.
    device->renderNextBuffer();
    EXPECT_EQ(chain.source->calls.load(), 1);
    // One unlock for each locker; the test thread gives back the other thread's lock too.
    GNAudioDevice::unlockProcessing();
    GNAudioDevice::unlockProcessing();
    device->renderNextBuffer();
    EXPECT_EQ(chain.source->calls.load(), 2);
}

// Leads one device through ordinary, overloaded, skipped and locked buffers inside a scope that
// trips on an allocation. The counts at the end prove that each of these paths was really taken.
TEST_F(GNAudioDeviceTest, EveryPathOfABufferAllocatesNothingOnTheDeviceThread)
{
    GNOwned<RecordingDevice> device = RecordingDevice::allocAndInit();
    Chain chain(device);
    chain.source->clock = &_clock;
    RecordingDelegate delegate;
    GNAudioTimeManager::getSharedTimeManager()->setDelegate(&delegate);
    startTransport();
    device->run();
    const double period = 1024.0 / 44100.0;
    // Renders one buffer and fills its period up on the clock, with nothing spent if the source
    // was not called. It runs on the device thread within the scope, so it must not allocate
    // either.
    auto render = [&](double load) {
        chain.source->processingTime = load * period;
        const int before = chain.source->calls.load();
        device->renderNextBuffer();
        _clock.advance(period - (chain.source->calls.load() == before ? 0.0 : load * period));
    };

    std::thread deviceThread([&] {
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(64);
        (void)pool;
        // Kept outside the scope, so what a first buffer has to set up once is not held against
        // the later ones.
        render(0.1);  // the first buffer after the start
        {
            // Covers the code up to the closing brace, locking and unlocking included.
            GNNoAllocationScope tripwire;
            render(0.1);   // an ordinary buffer
            render(0.96);  // two overloaded buffers...
            render(0.96);
            render(0.96);  // ... and the silent one after them
            GNAudioDevice::lockProcessing();
            render(0.1);   // a buffer while processing is locked
            GNAudioDevice::unlockProcessing();
            render(0.1);
        }
        GNThread::unregisterRealTimeThread();
    });
    // The counts are read after the join, when no buffer can change them any more.
    deviceThread.join();
    // Of seven buffers five reach the source: the one after the overloads and the locked one do
    // not.
    EXPECT_EQ(chain.source->calls.load(), 5);
    // One more than the source's calls: the buffer silenced for overload still passes through the
    // transport, while the locked one leaves it alone.
    EXPECT_EQ(delegate.willProcess.load(), 6);
    EXPECT_EQ(delegate.didProcess.load(), 6);
}
