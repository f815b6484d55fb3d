// The "ReWire Devices" window over the tests' ReWire library: a channel
// switched on adds its track (a pair for a stereo channel) to the current
// arrangement's mixer and either row removes it again, a change of
// arrangement mirrors the new mixer's tracks, two programs stay apart, and
// without programs the window is empty with "Start Application" disabled.
#include "Common/UserInterface/SVReWireDevicesController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "Platform/PlatformFakeReWireLibrary.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lets a test swap the current arrangement directly: the setter writes the inherited member and
// posts the notification itself, so no document or window has to be opened for it.
class ArrangementApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(ArrangementApplication)
public:
    // The pointer is stored before the post, so that an observer asking the application for the
    // current arrangement finds the new one. Null is allowed and means no arrangement; TearDown
    // relies on it.
    void setArrangement(SVArrangement* arrangement)
    {
        _currentArrangement = arrangement;
        GNNotificationCenter::getDefaultCenter()->postNotification(
            GNString::createWithCString("SVCurrentArrangmentChangedNotification"), this, nullptr, GNPostNow, 0);
    }
};

GN_DEFINE_CLASS(ArrangementApplication, SVSonavireApplication) { }

// The titles of the mixer's ReWire tracks, in order.
std::vector<std::string> reWireTracks(SVArrangement* arrangement)
{
    std::vector<std::string> titles;
    GNList* tracks = arrangement->getMixer()->getTracks();
    for (int32_t i = 0; i < tracks->getCount(); ++i) {
        // The cast is unchecked and relies on the mixer's list holding nothing but
        // GNAudioMixerTrack objects.
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        if (track->getType() == GNAudioMixerReWireTrack)
            titles.push_back(track->getTitle()->getUTF8String());
    }
    return titles;
}

// Indices count from zero and come in ascending order, while track titles count from one: channel
// index 4 appears here as 4 and in the title as "Dev 5".
std::vector<int32_t> enabledChannels(GNReWireAudioProcessor* device)
{
    std::vector<int32_t> channels;
    for (int32_t c = 0; c < device->getDeviceChannelCount(); ++c)
        if (device->isChannelEnabled(c))
            channels.push_back(c);
    return channels;
}

class SVReWireDevicesControllerTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return ArrangementApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        device = activateNullDevice(256);
        // The fake takes the place of the shared library before a test opens the ReWire subsystem,
        // so the programs found are the ones the test added.
        PlatformReWireLibrary::setShared(&library);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        // The controller does not exist yet when this posts, so it has to take its first
        // arrangement from the application and not from the notification.
        editor()->setArrangement(arrangement.get());
        controller = SVReWireDevicesController::allocAndInit().get();
    }

    // The controller goes first, while the arrangement and the programs it works on still exist.
    // The application is then set to null before the fixture gives up its reference to the
    // arrangement.
    void TearDown() override
    {
        controller->close();
        controller.reset();
        editor()->setArrangement(nullptr);
        arrangement.reset();
        // Closing must be permitted before the subsystem is closed, and the fake stays shared
        // until that is done. It is a member of the fixture, so a shared pointer left behind would
        // outlive it.
        library.setCloseOK(true);
        GNReWireAudioProcessor::closeReWireSubsystem();
        PlatformReWireLibrary::setShared(nullptr);
        GNAudioDevice::resetCurrentDevice();
        device.reset();
        WindowTest::TearDown();
    }

    ArrangementApplication* editor() { return static_cast<ArrangementApplication*>(application); }

    // Programs stand in the order they were added. Opening the subsystem again yields the same
    // objects, which the pointer comparison with getDevice() depends on. The index is not checked
    // here.
    GNReWireAudioProcessor* program(int32_t index)
    {
        return static_cast<GNReWireAudioProcessor*>(GNReWireAudioProcessor::openReWireSubsystem()->getObjectAtIndex(index));
    }

    PlatformFakeReWireLibrary library;
    GNRef<GNAudioNullDevice> device;
    GNRef<SVArrangement> arrangement;
    GNRef<SVReWireDevicesController> controller;
};

} // namespace

TEST_F(SVReWireDevicesControllerTest, WithoutProgramsTheWindowIsEmptyAndCannotStartAnApplication)
{
    controller->createWindow();
    EXPECT_EQ(controller->getDevice(), nullptr);
    EXPECT_EQ(controller->getDevicePopUp()->getItemCount(), 0);
    EXPECT_EQ(controller->getNumberOfRows(controller->getChannelTable()), 0);
    EXPECT_FALSE(controller->getStartButton()->isEnabled());
}

TEST_F(SVReWireDevicesControllerTest, AStereoChannelAddsItsPairAndEitherRowRemovesIt)
{
    // Pair 1 (channels 2 and 3) is stereo.
    library.addDevice("Dev", 8, { 1 });
    // An assertion that stops the test, because program(0) below needs an entry in the list.
    ASSERT_EQ(GNReWireAudioProcessor::openReWireSubsystem()->getCount(), 1);
    controller->createWindow();
    ASSERT_EQ(controller->getDevice(), program(0));
    // The table has a row for each channel, also within a stereo pair: 8 channels give 8 rows, not
    // 7.
    EXPECT_EQ(controller->getNumberOfRows(controller->getChannelTable()), 8);
    EXPECT_TRUE(controller->getStartButton()->isEnabled());
    // The steps build on one another, so their order matters. Row 3 belongs to pair 3 / 2 = 1,
    // which covers channels 2 and 3 and is titled "Dev 3+4". Row 4 falls in pair 2, which is not
    // stereo, so it switches channel 4 alone.
    const struct {
        const char* what;
        int32_t row;
        std::vector<std::string> tracks;
        std::vector<int32_t> channels;
    } steps[] = {
        { "channel index 3 on: the pair 3+4", 3, { "Dev 3+4" }, { 2, 3 } },
        { "the pair's other row off", 2, {}, {} },
        { "channel index 2 on", 2, { "Dev 3+4" }, { 2, 3 } },
        { "channel index 3 off", 3, {}, {} },
        { "a single channel, index 4", 4, { "Dev 5" }, { 4 } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        controller->toggleChannel(step.row);
        // Both sides are compared after each step: the tracks in the mixer and the channel bits in
        // the device must not drift apart.
        EXPECT_EQ(reWireTracks(arrangement.get()), step.tracks);
        EXPECT_EQ(enabledChannels(program(0)), step.channels);
    }
}

TEST_F(SVReWireDevicesControllerTest, AChangeOfArrangementMirrorsItsTracksAndTwoProgramsStayApart)
{
    library.addDevice("First", 4);
    library.addDevice("Second", 4);
    GNReWireAudioProcessor::openReWireSubsystem();
    controller->createWindow();
    controller->toggleChannel(0);
    // The same row now means the second program's channel 0. Choosing another device must leave
    // the first one's track and bit as they are.
    controller->setDevice(program(1));
    controller->toggleChannel(0);
    EXPECT_EQ(reWireTracks(arrangement.get()), (std::vector<std::string> { "First 1", "Second 1" }));
    // Switching the second program's channel off leaves the first's.
    controller->toggleChannel(0);
    EXPECT_EQ(reWireTracks(arrangement.get()), std::vector<std::string> { "First 1" });
    EXPECT_EQ(enabledChannels(program(0)), std::vector<int32_t> { 0 });
    EXPECT_TRUE(enabledChannels(program(1)).empty());

    // Another arrangement without ReWire tracks clears every bit; the first
    // one again sets them from its tracks.
    GNRef<SVArrangement> other = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    editor()->setArrangement(other.get());
    EXPECT_EQ(controller->getArrangement(), other.get());
    EXPECT_TRUE(enabledChannels(program(0)).empty());
    EXPECT_TRUE(enabledChannels(program(1)).empty());
    // The mixer's tracks are what lasts; the device bits are worked out from them again. Only
    // "First 1" was left in this mixer, so only the first program gets channel 0 back.
    editor()->setArrangement(arrangement.get());
    EXPECT_EQ(enabledChannels(program(0)), std::vector<int32_t> { 0 });
    EXPECT_TRUE(enabledChannels(program(1)).empty());
    editor()->setArrangement(nullptr);
    other.reset();
}
