// The program's choice of its audio device among the registered "ALSA" and
// "JACK": JACK while a server answers, else ALSA, and a device the user
// chose is kept. On the fake drivers, and once against a real `jackd -d
// dummy`, whose ports jack_lsp lists.
#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformAudioOutput.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "Platform/PlatformFakeAudioOutput.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/JackFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The program's own registration, once: ALSA first, then JACK.
void registerProgramDevices()
{
    static const bool registered = [] {
        GNAudioDevice::registerAudioClasses();
        return true;
    }();
    (void)registered;
}

GNAudioDevice* registeredDevice(const char* name)
{
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    for (int32_t i = 0; i < devices->getCount(); ++i)
        if (auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
            textOf(device->getName()) == name)
            return device;
    return nullptr;
}

// The registered devices as a new start of the program finds them: none
// loaded or current, none remembering a load that failed (which only the
// user's choice of the device, or a new start, tries again).
void unloadAll()
{
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    for (int32_t i = 0; i < devices->getCount(); ++i) {
        auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
        device->stop();
        if (device->isDriverLoaded())
            device->unloadDriver();
        device->clearErrorMessage();
        device->willBecomeCurrentDevice();
    }
    GNAudioDevice::resetCurrentDevice();
}

class GNAudioDeviceChoiceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        preferences = useTestPreferences();
        PlatformAudioOutput::setShared(&output);
        PlatformAudioDriver::setShared(&driver);
        registerProgramDevices();
        GNAudioDevice::setAlertFunction(&recordDeviceAlert);
        recordedDeviceAlerts().clear();
    }

    void TearDown() override
    {
        unloadAll();
        GNAudioDevice::setAlertFunction(nullptr);
        PlatformAudioDriver::setShared(nullptr);
        PlatformAudioOutput::setShared(nullptr);
        EngineTest::TearDown();
    }

    GNPreferences* preferences = nullptr;
    PlatformFakeAudioOutput output;
    PlatformFakeAudioDriver driver;
};

} // namespace

TEST_F(GNAudioDeviceChoiceTest, JackIsTakenWhileItsServerAnswersAndAStoredDeviceIsKept)
{
    GNList* names = GNAudioDevice::getRegisteredDeviceNames();
    ASSERT_EQ(names->getCount(), 2);
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(0))), "ALSA") << "the registry keeps ALSA first";
    EXPECT_EQ(textOf(static_cast<GNString*>(names->getObjectAtIndex(1))), "JACK");

    struct Case {
        const char* what;
        bool serverAnswers;
        const char* stored;
        const char* chosen;
        bool alertNamesJack;
    };
    const Case cases[] = {
        { "no device stored, a server answers: JACK", true, nullptr, "JACK", false },
        { "no device stored, no server: ALSA, silently", false, nullptr, "ALSA", false },
        { "ALSA stored, though a server answers: ALSA", true, "ALSA", "ALSA", false },
        { "JACK stored and its server answers: JACK", true, "JACK", "JACK", false },
        { "JACK stored, no server: ALSA, and the user is told", false, "JACK", "ALSA", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unloadAll();
        recordedDeviceAlerts().clear();
        driver.setServerRunning(c.serverAnswers);
        preferences->setObjectForKey(c.stored ? GNString::createWithCString(c.stored) : nullptr,
            GNString::createWithCString("GNDefaultAudioDeviceName"));

        GNAudioDevice* chosen = GNAudioDevice::getDefaultDevice();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(textOf(chosen->getName()), c.chosen);
        EXPECT_TRUE(chosen->isDriverLoaded());
        EXPECT_EQ(driver.isClientOpen(), std::string(c.chosen) == "JACK") << "no client left behind";
        ASSERT_EQ(recordedDeviceAlerts().size(), c.alertNamesJack ? 1u : 0u);
        if (c.alertNamesJack)
            EXPECT_EQ(recordedDeviceAlerts()[0].rfind("Audio Device: Device JACK cannot be used:", 0), 0u)
                << recordedDeviceAlerts()[0];
        EXPECT_EQ(chosen->getErrorMessage(), nullptr);
    }
}

// Without a server at the start the program runs on ALSA; a server started
// afterwards is found when the user chooses JACK on the device page, though
// the choice at the start failed to load it.
TEST_F(GNAudioDeviceChoiceTest, AServerStartedLaterIsFoundWhenTheUserChoosesJack)
{
    unloadAll();
    driver.setServerRunning(false);
    GNAudioDevice* started = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(textOf(started->getName()), "ALSA");
    GNAudioDevice* jack = registeredDevice("JACK");
    ASSERT_NE(jack, nullptr);
    EXPECT_FALSE(jack->isDriverLoaded());

    driver.setServerRunning(true);
    jack->loadDriver();
    EXPECT_FALSE(jack->isDriverLoaded()) << "the device alone does not try a failed driver again";
    GNAudioDevice::setCurrentDevice(jack);
    EXPECT_EQ(GNAudioDevice::getCurrentDevice(), jack);
    EXPECT_TRUE(jack->isDriverLoaded());
    EXPECT_TRUE(driver.isClientOpen());
    EXPECT_FALSE(started->isDriverLoaded());
    EXPECT_TRUE(recordedDeviceAlerts().empty());
}

// Against a real server: JACK is taken and its ports appear; without the
// server ALSA is. Needs jackd (scripts/install-deps installs it).
TEST_F(GNAudioDeviceChoiceTest, ARunningJackdIsTakenAndListsTheDevicesPorts)
{
    std::unique_ptr<PlatformAudioDriver> jack = PlatformCreateJackAudioDriver();
    PlatformAudioDriver::setShared(jack.get());
    {
        JackServer server(256);
        ASSERT_TRUE(server.isReady()) << "jackd -d dummy did not start: " << server.output();
        GNAudioDevice* chosen = GNAudioDevice::getDefaultDevice();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(textOf(chosen->getName()), "JACK");
        ProgramRun ports = runProgram({ "jack_lsp" });
        EXPECT_EQ(ports.exitCode, 0) << ports.output;
        EXPECT_NE(ports.output.find("JACK:out_1"), std::string::npos) << ports.output;
        unloadAll();
        server.stop();
    }
    GNAudioDevice* chosen = GNAudioDevice::getDefaultDevice();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(textOf(chosen->getName()), "ALSA");
    EXPECT_TRUE(recordedDeviceAlerts().empty());
    unloadAll();
    PlatformAudioDriver::setShared(&driver);
}
