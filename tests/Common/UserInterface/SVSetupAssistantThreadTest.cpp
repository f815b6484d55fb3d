// The set-up assistant starting a device whose clock thread renders
// buffers: the chosen device's driver loads and it renders, and choosing
// another one while the first still renders hands over to it, while the
// user-interface thread stores the choice. The thread-sanitizer pass runs
// this program.
#include "Common/UserInterface/SVSetupAssistant.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// Counts the buffers the device renders; silence.
class CountingSource : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.0f;
        buffers.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int32_t> buffers { 0 };

protected:
    void initObject() override
    {
        GNAudioProcessor::initObject();
        setOutputChannelFormat(GNAudioStereo);
    }
};

// Two rendering devices registered once for the whole program, as
// hardware devices are.
struct Clocks {
    TemporaryFolder* folder;
    GNAudioClockedNullDevice* first;
    GNAudioClockedNullDevice* second;
};

Clocks& clocks()
{
    static Clocks made = [] {
        Clocks c {};
        c.folder = new TemporaryFolder();  // kept for the program
        auto device = [&](const char* name) {
            GNAudioClockedNullDevice* d = GNAudioClockedNullDevice::createWithRenderPath(
                GNFilePath::createWithPosixPath(text((c.folder->path() / name).string())));
            d->retain();
            GNAudioDevice::registerDevice(d);
            return d;
        };
        c.first = device("first.wav");
        c.second = device("second.wav");
        return c;
    }();
    return made;
}

int32_t indexOf(GNAudioDevice* device)
{
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    for (int32_t i = 0; i < devices->getCount(); ++i)
        if (devices->getObjectAtIndex(i) == device)
            return i;
    return -1;
}

// Its modal run is the user's choice: the device, the switch off, OK.
class ChoosingAssistant : public SVSetupAssistant {
    GN_DECLARE_CLASS(ChoosingAssistant)
public:
    GNAudioDevice* choice = nullptr;

protected:
    void runModal() override
    {
        getDevicePopUp()->setIntValue(indexOf(choice));
        getAskSwitch()->setIntValue(0);
        performAction(GNAction::createWithName(text("performOK")));
    }
    void showAlert(GNString*, GNString* message, GNString*) override
    {
        ADD_FAILURE() << message->getUTF8String();
    }
};

GN_DEFINE_CLASS(ChoosingAssistant, SVSetupAssistant) { }

class SVSetupAssistantThreadTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        preferences->getDictionary()->removeAllObjects();
        clocks();
        GNAudioDevice::resetCurrentDevice();
        // The engine's own monotonic clock drives the devices' threads.
        GNAudioClock::setClock(nullptr);
        GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
        source = GNAllocAndInit<CountingSource>().get();
        assistant = ChoosingAssistant::allocAndInit().get();
    }

    void TearDown() override
    {
        assistant->close();
        assistant.reset();
        source->disconnectFromNeighbours();
        for (GNAudioClockedNullDevice* device : { clocks().first, clocks().second }) {
            if (device->isRunning())
                device->stop();
            if (device->isDriverLoaded())
                device->unloadDriver();
        }
        GNAudioDevice::resetCurrentDevice();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        preferences->getDictionary()->removeAllObjects();
        WindowTest::TearDown();
    }

    // The assistant's choice, then the device started with the source as
    // the application starts its mixer on it; waits for its buffers.
    void chooseAndStart(GNAudioClockedNullDevice* device)
    {
        assistant->choice = device;
        assistant->run();
        ASSERT_EQ(GNAudioDevice::getCurrentDevice(), device);
        source->disconnectFromNeighbours();
        GNAudioProcessorConnect(source.get(), device);
        const int32_t before = source->buffers.load(std::memory_order_acquire);
        device->run();
        ASSERT_TRUE(device->isRunning());
        ASSERT_TRUE(waitUntil([&] { return source->buffers.load(std::memory_order_acquire) >= before + 20; }));
        ManualSoundFileTimers::fire();
    }

    GNPreferences* preferences = nullptr;
    GNRef<CountingSource> source;
    GNRef<ChoosingAssistant> assistant;
};

} // namespace

TEST_F(SVSetupAssistantThreadTest, TheChosenDeviceRendersAndAnotherChoiceTakesOverFromIt)
{
    chooseAndStart(clocks().first);
    auto* stored = dynamic_cast<GNString*>(preferences->getObjectForKey(text("GNDefaultAudioDeviceName")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getUTF8String(), "Render Clock");
    EXPECT_TRUE(preferences->getBoolForKey(text("SVSetupAssistantShouldBeSkipped")));

    // Chosen again while the first one's thread renders.
    preferences->getDictionary()->removeAllObjects();
    assistant->choice = clocks().second;
    assistant->run();
    EXPECT_EQ(GNAudioDevice::getCurrentDevice(), clocks().second);
    clocks().first->stop();
    EXPECT_FALSE(clocks().first->isRunning());
    chooseAndStart(clocks().second);
    EXPECT_TRUE(preferences->getBoolForKey(text("SVSetupAssistantShouldBeSkipped")));
    clocks().second->stop();
    EXPECT_EQ(clocks().first->getDroppedBufferCount(), 0);
    EXPECT_EQ(clocks().second->getDroppedBufferCount(), 0);
}
