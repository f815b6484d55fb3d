// The buffered device "ALSA": its settings from the preferences, the rates a
// device offers, the 16-bit conversion, feeding by room and by timer, a lost
// ring filled anew, and real ALSA into its "null" device.
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNDirectSoundDevice.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformAudioOutput.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "Platform/PlatformFakeAudioOutput.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/TestProcessors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

GNString* key(const char* text)
{
    return GNString::createWithCString(text);
}

// A source that counts its buffers.
class CountingSource : public TestSourceProcessor {
public:
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        TestSourceProcessor::process(inputs, outputs, frameCount);
        // The count rises only after the base class has filled the outputs, so a count of n means
        // n buffers were really rendered. Relaxed order is enough because the tests read the
        // number alone and draw no conclusion from it about other memory.
        buffers.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> buffers { 0 };
};

// The feeding thread's own work between two calls of the fake stream runs
// under the allocation tripwire while it is armed.
class GNDirectSoundDeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        preferences = useTestPreferences();
        // Each test starts with these settings unset. A ring count or a feeding mode left by one
        // test would otherwise change the numbers the next one expects.
        for (const char* name : { "GNDirectSoundBufferCount", "GNDirectSoundUseNoficiations", "GNDirectSoundPCMName" })
            preferences->setObjectForKey(nullptr, key(name));
        preferences->setObjectForKey(key("null"), key("GNDirectSoundPCMName"));
        // The fake is put in place before a test creates its device. Tests that want real ALSA
        // pass nullptr here instead.
        PlatformAudioOutput::setShared(&fake);
    }

    void TearDown() override
    {
        // The fake is a member of the fixture and is destroyed with it, so the shared pointer is
        // cleared while the fake still exists.
        PlatformAudioOutput::setShared(nullptr);
        EngineTest::TearDown();
    }

    // A device with a counting source, loaded.
    GNDirectSoundDevice* loadedDevice(int32_t bufferSize)
    {
        GNDirectSoundDevice* device = GNDirectSoundDevice::create();
        source = GNAllocAndInit<CountingSource>();
        source->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(source.get(), device);
        device->loadDriver();
        device->setBufferSize(bufferSize);
        return device;
    }

    // The order matters: the device is stopped and unloaded first, so nothing pulls from the
    // source any more when it is disconnected and released.
    void tearDownDevice(GNDirectSoundDevice* device)
    {
        device->stop();
        device->unloadDriver();
        source->disconnectFromNeighbours();
        source.reset();
    }

    GNPreferences* preferences = nullptr;
    PlatformFakeAudioOutput fake;
    GNRef<CountingSource> source;
};

} // namespace

TEST_F(GNDirectSoundDeviceTest, ThePreferencesSetTheRingAndTheFeeding)
{
    struct SettingCase {
        const char* what;
        // Minus one cannot be mistaken for a setting under test, because the smallest count tried
        // is 1.
        int32_t count;  // -1: unset
        int notifications;  // -1: unset, else the value
        int32_t ring;
        bool notifies;
        const char* logged;
    };
    const SettingCase cases[] = {
        { "nothing set: 16 blocks fed by room", -1, -1, 16, true, nullptr },
        { "one block is too few: 2", 1, -1, 2, true, "DirectSound: Using 2 buffers." },
        { "500 blocks are too many: 128", 500, -1, 128, true, "DirectSound: Using 128 buffers." },
        { "a count in range stays", 7, -1, 7, true, "DirectSound: Using 7 buffers." },
        { "notifications off: the timer feeds", -1, 0, 16, false, "DirectSound: Notifications disabled." },
    };
    // ALSA itself, into its "null" device.
    PlatformAudioOutput::setShared(nullptr);
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A negative count removes the setting instead of storing the number, so the first case
        // really meets the default of 16 and not a value left by the case before it.
        preferences->setObjectForKey(c.count < 0 ? nullptr : GNNumber::createWithInt(c.count),
            key("GNDirectSoundBufferCount"));
        preferences->setObjectForKey(c.notifications < 0 ? nullptr : GNNumber::createWithBool(c.notifications != 0),
            key("GNDirectSoundUseNoficiations"));
        // A fresh capture for each case, made before the device exists. The expected line must
        // therefore come from this device, once, and not from an earlier round.
        LogCapture log;
        GNDirectSoundDevice* device = GNDirectSoundDevice::create();
        device->loadDriver();
        ASSERT_TRUE(device->isDriverLoaded());
        // The stored count is held between 2 and 128: 1 becomes 2, 500 becomes 128, and 7 passes
        // through unchanged.
        EXPECT_EQ(device->getBufferCount(), c.ring);
        EXPECT_EQ(device->usesNotifications(), c.notifies);
        // Cases without an expected line leave the log unchecked. They do not claim that nothing
        // was logged.
        if (c.logged)
            EXPECT_EQ(log.count(c.logged), 1);
        EXPECT_EQ(textOf(device->getName()), "ALSA");
        device->unloadDriver();
    }
    // The PCM is the one the preference names.
    PlatformAudioOutput::setShared(&fake);
    GNDirectSoundDevice* device = GNDirectSoundDevice::create();
    device->loadDriver();
    // SetUp stored "null" as the PCM name. The fake records the name it was opened with, which
    // shows that the preference reached the output.
    EXPECT_EQ(fake.getOpenedDeviceName(), "null");
    device->unloadDriver();
    EXPECT_FALSE(fake.isStreamOpen());
}

TEST_F(GNDirectSoundDeviceTest, TheTimerPeriodAndTheLatencyFollowTheBuffer)
{
    struct TimingCase {
        int32_t frames;
        double rate;
        int32_t period;
    };
    // The period is the block's length in whole milliseconds, held between 10 and 100 and then
    // halved as an integer. For example, 4096 frames at 48000 last 85.3 ms, cut to 85, and half of
    // that is 42.
    const TimingCase cases[] = {
        { 2048, 44100, 23 },  // 46 ms, halved
        { 256, 44100, 5 },    // 5 ms, at least 10, halved
        { 8192, 44100, 50 },  // 185 ms, at most 100, halved
        { 4096, 48000, 42 },  // 85 ms, halved and truncated
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.frames);
        GNDirectSoundDevice* device = GNDirectSoundDevice::create();
        device->loadDriver();
        device->setBufferSize(c.frames);
        device->setSampleRate(c.rate);
        EXPECT_EQ(device->getTimerPeriod(), c.period);
        // The ring has its default 16 blocks and is fed by room, so 15 full blocks wait behind the
        // playing one. With 2048 frames at 44100 that is 15 * 46.4 ms, about 0.70 s.
        EXPECT_DOUBLE_EQ(device->getOutputLatency(), 15 * c.frames / c.rate) << "15 blocks ahead of the one playing";
        device->unloadDriver();
    }
    // Timer mode through ALSA into its "null" device.
    PlatformAudioOutput::setShared(nullptr);
    // The setting is stored before the device is created. The devices above were made without it
    // and so were fed by room.
    preferences->setObjectForKey(GNNumber::createWithBool(false), key("GNDirectSoundUseNoficiations"));
    GNDirectSoundDevice* device = GNDirectSoundDevice::create();
    device->loadDriver();
    device->setBufferSize(2048);
    // With the timer the latency no longer follows the ring's length but is one and three quarter
    // blocks: 46.4 ms * 1.75, about 81 ms. No rate is set here, so this also expects 44100 as the
    // default.
    EXPECT_DOUBLE_EQ(device->getOutputLatency(), 2048 / 44100.0 * 1.75);
    // The capture starts just before run(), which is when the timer's line is logged. The 23 in it
    // is the halved period of the 2048-frame case above.
    LogCapture log;
    device->run();
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(log.count("T: 23, 23"), 1);
    device->stop();
    device->unloadDriver();
}

TEST_F(GNDirectSoundDeviceTest, SamplesAreClippedBeforeTheyAreScaledBy32000)
{
    struct ConversionCase {
        float left;
        float right;
        int16_t leftSample;
        int16_t rightSample;
    };
    // Each row becomes one frame, so a single call converts them all and a mix-up between
    // neighbouring frames would show too. The smallest value gives 0.00002 * 32000 = 0.64, which
    // rounding would turn into 1 and truncation turns into 0.
    const ConversionCase cases[] = {
        { 0.5f, -0.5f, 16000, -16000 },
        { 1.0f, -1.0f, 32000, -32000 },    // full scale is 32000, not 32767
        { 1.5f, -3.0f, 32000, -32000 },    // clipped first: never 48000 wrapped round
        { 0.00002f, -0.00002f, 0, 0 },     // truncated toward zero
        { 0.25f, 0.0f, 8000, 0 },          // left and right stay apart
    };
    std::vector<float> left;
    std::vector<float> right;
    for (const ConversionCase& c : cases) {
        left.push_back(c.left);
        right.push_back(c.right);
    }
    float* outputs[] = { left.data(), right.data() };
    // The input is one array per channel, the output is interleaved: two samples for each frame,
    // left at 2 * i and right at 2 * i + 1.
    std::vector<int16_t> frames(2 * left.size());
    {
        // The tripwire covers the conversion alone. The vectors have their full size before it
        // begins, and the expectations, which may allocate, come after it ends.
        GNNoAllocationScope tripwire;
        GNDirectSoundDevice::convertFrames(outputs, frames.data(), static_cast<int32_t>(left.size()));
    }
    for (size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[2 * i], cases[i].leftSample);
        EXPECT_EQ(frames[2 * i + 1], cases[i].rightSample);
    }
}

TEST_F(GNDirectSoundDeviceTest, TheRatesAreThoseTheDeviceOffersAnd44100Always)
{
    struct RateCase {
        const char* what;
        int32_t minimum;
        int32_t maximum;
        bool continuous;
        std::vector<double> rates;
        bool adds44100;
    };
    // The lists are compared in order, so they also fix where 44100 goes: in its place when the
    // range covers it, at the end when it had to be added. With bounds 22050 and 48000 the result
    // is 22050, 48000, 44100. The bound 8000 is left out of both lists that could hold it.
    const RateCase cases[] = {
        { "a continuous range", 8000, 96000, true, { 22050, 44100, 48000, 88200, 96000 }, false },
        { "only its bounds", 22050, 48000, false, { 22050, 48000, 44100 }, true },
        { "bounds the engine does not use", 8000, 192000, false, { 192000, 44100 }, true },
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake.setSampleRateRange(c.minimum, c.maximum, c.continuous);
        LogCapture log;
        GNDirectSoundDevice* device = GNDirectSoundDevice::create();
        // A device answers this before it has a driver, so callers get a usable rate even then.
        EXPECT_EQ(device->getSupportedSampleRates()->getCount(), 1) << "44100 alone before the load";
        device->loadDriver();
        GNList* rates = device->getSupportedSampleRates();
        std::vector<double> offered;
        for (int32_t i = 0; i < rates->getCount(); ++i)
            offered.push_back(static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue());
        EXPECT_EQ(offered, c.rates);
        // The message belongs to the added rate: once when 44100 had to be appended, and not at
        // all when the device's own range covers it.
        EXPECT_EQ(log.count("DirectSound: Device says that it does not seem to support 44100 kHz. Ignoring."),
            c.adds44100 ? 1 : 0);
        if (c.adds44100)
            EXPECT_EQ(log.count("(nothing between)"), 1);
        device->unloadDriver();
    }
}

TEST_F(GNDirectSoundDeviceTest, ADeviceThatCannotBeOpenedLeavesTheDriverUnloadedWithItsError)
{
    // The failure is set before loadDriver(), the call that opens the stream.
    fake.setOpenFails(true);
    LogCapture log;
    GNDirectSoundDevice* device = GNDirectSoundDevice::create();
    device->loadDriver();
    EXPECT_FALSE(device->isDriverLoaded());
    // The failed load leaves its reason on the device. The same text goes to the log, together
    // with a second line naming the PCM and the output's own error.
    EXPECT_EQ(textOf(device->getErrorMessage()), "DirectSoundCreate() failed. (2)");
    EXPECT_EQ(log.count("DirectSoundCreate() failed. (2)"), 1);
    EXPECT_EQ(log.count("ALSA: Cannot open the device \"null\": The fake device cannot be opened."), 1);
    // Running without a driver must have no effect: the device stays stopped, and there is no
    // stream to close afterwards.
    device->run();
    EXPECT_FALSE(device->isRunning());
}

TEST_F(GNDirectSoundDeviceTest, BlocksAreFedAsTheDeviceFreesRoomAndALostRingIsFilledAnew)
{
    constexpr int32_t kFrames = 256;
    // A short ring keeps the sums small: 4 blocks of 256 frames are 1024 frames, or 2048 samples
    // in stereo.
    preferences->setObjectForKey(GNNumber::createWithInt(4), key("GNDirectSoundBufferCount"));
    GNDirectSoundDevice* device = loadedDevice(kFrames);
    // Every block rendered under the allocation tripwire.
    GNAudioDevice::setChecksAudioThread(true);
    device->run();
    ASSERT_TRUE(device->isRunning());
    // The whole ring at once, then playing.
    ASSERT_TRUE(fake.waitForWrittenFrames(4 * kFrames, 5000));
    EXPECT_TRUE(fake.isStreamStarted());
    std::vector<int16_t> samples = fake.takeWrittenSamples();
    ASSERT_EQ(samples.size(), 2u * 4 * kFrames);
    EXPECT_EQ(samples[0], 8000) << "the source's left 0.25";
    EXPECT_EQ(samples[1], 16000) << "and its right 0.5";
    // One block played, one block written.
    fake.advance(kFrames);
    ASSERT_TRUE(fake.waitForWrittenFrames(5 * kFrames, 5000));
    // The ring lost: filled anew in place and playing again.
    fake.loseBuffer();
    // Five blocks were written before the loss and the whole ring of four follows it, which makes
    // nine.
    ASSERT_TRUE(fake.waitForWrittenFrames(9 * kFrames, 5000));
    EXPECT_TRUE(device->isRunning());
    // This is polled because the feeding thread may restart the stream only after the last block
    // of the refill has been counted.
    EXPECT_TRUE(waitUntil([&] { return fake.isStreamStarted(); }));
    // Every block came from the source, the refill included: 4 + 1 + 4. A refill with silence or
    // old samples would leave the count at 5.
    EXPECT_GE(source->buffers.load(), 9);

    GNAudioDevice::setChecksAudioThread(false);
    tearDownDevice(device);
    EXPECT_FALSE(fake.isStreamStarted());
    EXPECT_FALSE(device->isRunning());
}

TEST_F(GNDirectSoundDeviceTest, TheTimerWritesABlockPerTickIntoARingOfSilence)
{
    constexpr int32_t kFrames = 512;
    preferences->setObjectForKey(GNNumber::createWithBool(false), key("GNDirectSoundUseNoficiations"));
    preferences->setObjectForKey(GNNumber::createWithInt(3), key("GNDirectSoundBufferCount"));
    GNDirectSoundDevice* device = loadedDevice(kFrames);
    device->run();
    ASSERT_TRUE(device->isRunning());
    // No wait is needed: run() has already written the ring of silence when it returns. That is 3
    // blocks of 512 frames in two channels, 3072 samples.
    std::vector<int16_t> silence = fake.takeWrittenSamples();
    ASSERT_EQ(silence.size(), 2u * 3 * kFrames);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t sample) { return sample == 0; }));
    // The ring is full, so a tick finds no room and the source has not been asked for anything
    // yet.
    EXPECT_EQ(source->buffers.load(), 0);
    // Room for one block: the next tick fills it, and only it.
    fake.advance(kFrames);
    ASSERT_TRUE(fake.waitForWrittenFrames(4 * kFrames, 5000));
    // The silence was taken out above, so the front sample is the first one the source rendered:
    // 0.25 * 32000 = 8000.
    EXPECT_EQ(fake.takeWrittenSamples().front(), 8000) << "the source's left 0.25";
    EXPECT_FALSE(device->hasBufferUnderrunOccurred());
    // Played past what was written: the device ran dry.
    fake.advance(10 * kFrames);
    EXPECT_TRUE(waitUntil([&] { return device->hasBufferUnderrunOccurred(); }));
    tearDownDevice(device);
}

TEST_F(GNDirectSoundDeviceTest, AlsaPlaysIntoItsNullDeviceInBothModes)
{
    PlatformAudioOutput::setShared(nullptr);
    for (bool notifications : { true, false }) {
        SCOPED_TRACE(notifications ? "fed by room" : "fed by the timer");
        // Each mode gets a new device, because the setting has to be in place before one is
        // created.
        preferences->setObjectForKey(GNNumber::createWithBool(notifications), key("GNDirectSoundUseNoficiations"));
        GNDirectSoundDevice* device = loadedDevice(256);
        ASSERT_TRUE(device->isDriverLoaded()) << textOf(device->getErrorMessage());
        device->run();
        ASSERT_TRUE(device->isRunning()) << textOf(device->getErrorMessage());
        // Forty buffers are more than twice the default ring of 16, so the first fill alone cannot
        // reach the count. The feeding has to go on.
        EXPECT_TRUE(waitUntil([&] { return source->buffers.load() >= 40; }));
        tearDownDevice(device);
        EXPECT_FALSE(device->isRunning());
    }
}

TEST_F(GNDirectSoundDeviceTest, TheBufferedDeviceIsRegisteredFirst)
{
    PlatformFakeAudioDriver noServer;
    // Registration must not depend on a running server: "JACK" is expected in the list all the
    // same.
    noServer.setServerRunning(false);
    PlatformAudioDriver::setShared(&noServer);
    GNAudioDevice::registerAudioClasses();
    GNAudioDevice::registerAudioClasses();  // once is enough: no second set of devices
    GNList* names = GNAudioDevice::getRegisteredDeviceNames();
    ASSERT_EQ(names->getCount(), 2);
    // The position is part of the check, not just the presence: "ALSA" has to come before "JACK".
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(0))), "ALSA");
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(1))), "JACK");
    PlatformAudioDriver::setShared(nullptr);
}
