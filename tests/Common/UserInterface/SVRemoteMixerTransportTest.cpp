// A control surface inside the editor's application: it follows the
// current arrangement as it changes, and its transport buttons start and
// stop the shared transport, whose notifications light its LEDs.
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "tests/Common/UserInterface/RemoteSurfaceFixture.h"
#include "tests/Common/UserInterface/TransportFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Lets a test choose the current arrangement directly, without opening an editor window.
class SurfaceApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(SurfaceApplication)
public:
    void terminate() override { }
    // The arrangement becomes current as a window's would: its mixer first.
    void makeCurrent(SVArrangement* arrangement)
    {
        // The surfaces react to the notification below by reading mixer tracks, so the mixer has
        // to exist by then. Null is allowed and means that no arrangement is current.
        if (arrangement)
            arrangement->createMixer();
        // Stored before the notification is posted, because observers run during the post and must
        // find the new arrangement.
        _currentArrangement.store(arrangement);
        // The spelling of the name must stay as it is, since observers are matched by this exact
        // string.
        GNNotificationCenter::getDefaultCenter()->postNotification(
            GNString::createWithCString("SVCurrentArrangmentChangedNotification"), this, nullptr, GNPostNow, 0);
    }
};

GN_DEFINE_CLASS(SurfaceApplication, SVSonavireApplication) { }

class SVRemoteMixerTransportTest : public RemoteSurfaceTest {
protected:
    // The cast in app() is unchecked and relies on this class being the one made here.
    GNApplication* makeApplication() override { return SurfaceApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        // The base comes first because app() needs the application it makes; the transport is then
        // set up with that application, and the arrangement becomes current last.
        RemoteSurfaceTest::SetUp();
        transport.setUp(app());
        manager = transport.manager;
        arrangement = arrangementWithTracks(2);
        app()->makeCurrent(arrangement);
    }

    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may leave the transport running.
        if (manager->isPlaying())
            manager->stopPlaying();
        app()->makeCurrent(nullptr);
        // Inside the test's pool: what the engine's reset lets go of is freed.
        transport.tearDown();
        RemoteSurfaceTest::TearDown();
    }

    SurfaceApplication* app() { return static_cast<SurfaceApplication*>(application); }

    // Set while the fixture object is being built, so before SetUp starts the transport. Declared
    // ahead of the transport, it also outlives it.
    ScopedEnvironment environment { { "GN_MIDI", "loopback" }, { "GN_AUDIO_DRIVER", "fake" },
        { "GN_AUDIO_OUTPUT", "fake" } };
    TransportFixture transport;
    GNAudioTimeManager* manager = nullptr;
    SVArrangement* arrangement = nullptr;
};

} // namespace

TEST_F(SVRemoteMixerTransportTest, AnEnabledSurfaceFollowsTheCurrentArrangement)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    // The arrangement became current in SetUp, so enabling has to look it up; no notification
    // comes to announce it.
    surface->enable();
    EXPECT_EQ(surface->getArrangement(), arrangement);
    EXPECT_EQ(surface->trackForChannel(1), trackAt(arrangement, 1));
    takeSent(surface);

    SVArrangement* other = arrangementWithTracks(5);
    app()->makeCurrent(other);
    EXPECT_EQ(surface->getArrangement(), other);
    EXPECT_EQ(surface->trackForChannel(4), trackAt(other, 4));
    // The new arrangement's whole state goes out: its fifth strip's fader.
    const int32_t unity = surface->convertGainToFaderValue(1.0f);
    // A fader position has ten bits: the low three go into bits 4 to 6 of the first data byte, the
    // upper seven into the second. Position 805 would give 0x50 and 100. The earlier arrangement
    // had two tracks, so a fifth strip at unity comes from the new one.
    const SurfaceBytes fifthFader = { 0xE4, static_cast<uint8_t>((unity & 7) << 4), static_cast<uint8_t>(unity >> 3) };
    SurfaceMessages sent = takeSent(surface);
    EXPECT_NE(std::find(sent.begin(), sent.end(), fifthFader), sent.end());

    // Disabled, it lets go of the arrangement and follows no more.
    surface->disable();
    EXPECT_EQ(surface->getArrangement(), nullptr);
    app()->makeCurrent(arrangement);
    EXPECT_EQ(surface->getArrangement(), nullptr);
}

namespace {

// The messages and LED numbers of one kind of surface. The value of a lit LED differs too: 127 on
// the Mackie and 1 on the SAC.
struct TransportCase {
    const char* what;
    bool sac;
    SurfaceBytes play;
    SurfaceBytes stopPressed;
    SurfaceBytes stopReleased;
    int32_t playLed;
    int32_t stopLed;
    int32_t on;
};

// The Mackie names the button in the second byte and its state in the third; the SAC has them the
// other way round, so 0xBF, 1, 52 is button 52 pressed.
const TransportCase kTransportCases[] = {
    { "Mackie", false, { 0x90, 94, 127 }, { 0x90, 93, 127 }, { 0x90, 93, 0 }, 94, 93, 127 },
    { "SAC", true, { 0xBF, 1, 52 }, { 0xBF, 1, 51 }, { 0xBF, 0, 51 }, 52, 51, 1 },
};

} // namespace

TEST_F(SVRemoteMixerTransportTest, PlayStartsTheTransportAndStopStopsIt)
{
    for (const TransportCase& c : kTransportCases) {
        SCOPED_TRACE(c.what);
        // One branch is cast to the base class because the two surface types have no common
        // pointer type for the conditional to settle on.
        SVRemoteMixerCtrl* surface = c.sac ? static_cast<SVRemoteMixerCtrl*>(makeSurface<SVRemoteMixerSAC>())
                                           : makeSurface<SVRemoteMixerMackie>();
        surface->enable();
        ASSERT_EQ(surface->getArrangement(), arrangement);
        play(surface, c.play);
        EXPECT_TRUE(manager->isPlaying());
        // The play LED follows the transport's notification, which needs this dispatch to arrive.
        // The stop LED below is lit by the press itself, is checked without a dispatch, and goes
        // out after the release.
        dispatchPending();
        EXPECT_EQ(surface->getLedState(c.playLed), c.on);

        play(surface, c.stopPressed);
        EXPECT_FALSE(manager->isPlaying());
        EXPECT_EQ(surface->getLedState(c.stopLed), c.on);
        play(surface, c.stopReleased);
        dispatchPending();
        EXPECT_EQ(surface->getLedState(c.stopLed), 0);
        EXPECT_EQ(surface->getLedState(c.playLed), 0);
        // Keeps this surface from following the transport while the next case plays.
        surface->disable();
    }
}
