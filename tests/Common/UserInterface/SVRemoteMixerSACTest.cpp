// The Radikal SAC surface played over loop-back ports: enabling, the
// identity reply that moves the device to the system channel, the full
// refresh, channel changes, pots, banks, faders, the mute buttons' solo
// mode and the numeric time display.
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "GNAudio/GNMidiEvent.h"
#include "tests/Common/UserInterface/RemoteSurfaceFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The channel is the byte at index 2. The byte at index 8 is the one a test below alters to pose
// as a different device.
SurfaceBytes identityReply(uint8_t channel)
{
    return { 0xF0, 0x7E, channel, 0x06, 0x02, 0x00, 0x01, 0x36, 0x2A, 0x00, 0x00, 0x01, 0x00, 0xF7 };
}

// Addressed to the channel the device listens on now, with the new channel just before the closing
// 0xF7. A device found on 5 is thus moved to 15 by channelChange(5, 15).
SurfaceBytes channelChange(uint8_t from, uint8_t to)
{
    return { 0xF0, 0x00, 0x01, 0x36, 0x2A, from, 0x44, 0x00, 0x00, 0x00, 0x42, to, 0xF7 };
}

class SVRemoteMixerSACTest : public RemoteSurfaceTest {
protected:
    // Pass the address of a pointer to get the arrangement back as well. The surface comes with
    // its first messages already taken, so a following takeSent holds just what the test caused.
    SVRemoteMixerSAC* enabledSac(int32_t tracks, SVArrangement** arrangement = nullptr)
    {
        return enabledSurface<SVRemoteMixerSAC>(tracks, arrangement);
    }

    // A button of the surface: controller 1 pressed, 0 released, on channel 16.
    void press(SVRemoteMixerCtrl* surface, uint8_t button, uint8_t state = 1)
    {
        // The state travels as the controller number and the button as the value: pressing button
        // 37 plays BF 01 25. This fits a surface still on its first system channel, 15.
        play(surface, { 0xBF, state, button });
    }
};

} // namespace

TEST_F(SVRemoteMixerSACTest, EnablingAsksEveryDeviceForItsIdentity)
{
    SVRemoteMixerSAC* surface = makeSurface<SVRemoteMixerSAC>();
    EXPECT_EQ(surface->getMidiSystemChannel(), 15);
    surface->enable();
    SurfaceMessages sent = takeSent(surface);
    // Stops the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (SurfaceBytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
}

TEST_F(SVRemoteMixerSACTest, TheIdentityReplyMovesTheDeviceToTheSystemChannelAndSendsTheWholeState)
{
    SVRemoteMixerSAC* surface = makeSurface<SVRemoteMixerSAC>();
    surface->enable();
    SVArrangement* arrangement = arrangementWithTracks(2);
    trackAt(arrangement, 1)->setGainFloatValue(0.5f);
    trackAt(arrangement, 1)->setIsMuted(true);
    trackAt(arrangement, 0)->setPanFloatValue(-1.0f);
    surface->setArrangement(arrangement);
    // Drops what enabling and setting the arrangement have sent, so that the list below begins
    // with the answer to the identity reply.
    takeSent(surface);

    play(surface, identityReply(5));
    SurfaceMessages sent = takeSent(surface);
    ASSERT_FALSE(sent.empty());
    // The device answered on 5 while the surface's channel is 15. The move must come first,
    // because the state that follows is meant for the new channel.
    EXPECT_EQ(sent.front(), channelChange(5, 15));
    expectGolden(sent, "SACRefresh.txt");

    // The surface remembers what it has sent and passes on differences only, so a second refresh
    // with nothing changed is silent.
    surface->refreshAll();
    EXPECT_TRUE(takeSent(surface).empty());
}

TEST_F(SVRemoteMixerSACTest, IdentityRepliesOfOtherDevicesOrOfNoChannelAreIgnored)
{
    SVRemoteMixerSAC* surface = enabledSac(2);
    LogCapture log;
    // 0x20 is 32, beyond the channels 0 to 15, so this reply is dropped with a log line. The
    // capture has to exist before the message is played.
    play(surface, identityReply(0x20));
    SurfaceBytes other = identityReply(3);
    other[8] = 0x2B;  // another family
    play(surface, other);
    // Cut off before the bytes that identify the device, so the surface has to check the length
    // before it compares them.
    play(surface, { 0xF0, 0x7E, 0x03, 0x06, 0xF7 });
    EXPECT_TRUE(takeSent(surface).empty());
    EXPECT_TRUE(log.contains("names channel 32"));
}

TEST_F(SVRemoteMixerSACTest, AChannelChangeFrom15To3SendsTheMoveThenTheStateOnChannel3)
{
    SVRemoteMixerSAC* surface = enabledSac(2);
    // On an enabled surface the setter itself sends: first the move, still addressed to the old
    // channel 15, then the state on the new one.
    surface->setMidiSystemChannel(3);
    SurfaceMessages sent = takeSent(surface);
    ASSERT_GT(sent.size(), 1u);
    EXPECT_EQ(sent.front(), channelChange(15, 3));
    // Starts after the move message. The rest are three-byte messages whose channel is the low
    // half of the status byte.
    for (size_t i = 1; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].size(), 3u) << i;
        EXPECT_EQ(sent[i][0] & 0x0F, 3) << i;
    }
    // Input now counts on channel 4 only.
    EXPECT_TRUE(surface->acceptsEvent(GNMidiEvent::createWithBytes(0xB3, 1, 34)));
    EXPECT_FALSE(surface->acceptsEvent(GNMidiEvent::createWithBytes(0xBF, 1, 34)));
}

TEST_F(SVRemoteMixerSACTest, PotsTurnThePanInSixteenthsOfAHalfStepAndZeroDoesNothing)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerSAC* surface = enabledSac(2, &arrangement);
    GNAudioMixerTrack* track = trackAt(arrangement, 0);
    // A pot sends a signed step in seven bits, so 127 is one step back and 2 is two steps forward.
    // From the centre the pan goes to -0.03125, stays there on a 0, and then rises by 0.0625 to
    // +0.03125.
    play(surface, { 0xBF, 83, 127 });
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), -0.5f / 16.0f);
    play(surface, { 0xBF, 83, 0 });
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), -0.5f / 16.0f);
    play(surface, { 0xBF, 83, 2 });
    EXPECT_NEAR(track->getPanFloatValue(), 0.5f / 16.0f, 1e-7f);
    // Another channel, and pots without a strip, do nothing.
    play(surface, { 0xB0, 83, 5 });
    play(surface, { 0xBF, 93, 5 });
    EXPECT_NEAR(track->getPanFloatValue(), 0.5f / 16.0f, 1e-7f);
}

namespace {

// The offset is the index of the first track shown, and the light is the LED expected to be on,
// which need not be that of the pressed button.
struct SacBankCase {
    const char* what;
    int32_t tracks;
    uint8_t button;
    int32_t offset;
    int32_t light;
};

// The offsets follow (button - 34) * 8, held between 0 and tracks - 8. Button 37 asks for 24: 40
// tracks allow it, 20 tracks cut it to 12. Button 35 asks for 8, which 5 tracks cut to 0. The
// offset 12 lies between two banks and lights the upper one, 36.
const SacBankCase kSacBankCases[] = {
    { "the last bank of 20", 20, 37, 12, 36 },
    { "the second bank of 20", 20, 35, 8, 35 },
    { "the second bank of 5", 5, 35, 0, 34 },
    { "the first bank", 20, 34, 0, 34 },
    { "the last bank of 40", 40, 37, 24, 37 },
};

} // namespace

TEST_F(SVRemoteMixerSACTest, BankButtonsPickEightTracksAndLightTheirBank)
{
    for (const SacBankCase& c : kSacBankCases) {
        SCOPED_TRACE(c.what);
        SVRemoteMixerSAC* surface = enabledSac(c.tracks);
        press(surface, c.button);
        EXPECT_EQ(surface->getBankOffset(), c.offset);
        EXPECT_EQ(surface->getBankLight(), c.light);
        // Checks all four bank lights, so a light left on from the bank before would show up.
        for (int32_t led = 34; led <= 37; ++led)
            EXPECT_EQ(surface->getLedState(led), led == c.light ? 1 : 0) << led;
        // Each case makes a surface of its own, so this one is switched off before the next is
        // enabled.
        surface->disable();
    }
}

TEST_F(SVRemoteMixerSACTest, FadersMoveAtOnceOnSevenBits)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerSAC* surface = enabledSac(2, &arrangement);
    // Controller 24 belongs to the second strip. The jump from 127 to 100 must reach the gain with
    // the first message, without the fader having to meet the old value.
    play(surface, { 0xBF, 24, 127 });
    play(surface, { 0xBF, 24, 100 });
    EXPECT_FLOAT_EQ(trackAt(arrangement, 1)->getGainFloatValue(), surface->convertFaderValueToGain(100));
    // Converting a position to a gain and back has to give the same position, or a fader would be
    // sent away from where the user put it.
    for (int32_t position : { 0, 1, 64, 100, 127 })
        EXPECT_EQ(surface->convertGainToFaderValue(surface->convertFaderValueToGain(position)), position);
}

TEST_F(SVRemoteMixerSACTest, MuteButtonZeroSwitchesTheStripButtonsToSoloAndBack)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerSAC* surface = enabledSac(2, &arrangement);
    // Button 0 switches the mode, so the strips begin at button 1 and button 2 belongs to the
    // track at index 1.
    press(surface, 2);
    EXPECT_TRUE(trackAt(arrangement, 1)->isMuted());
    press(surface, 0);
    EXPECT_TRUE(surface->isSoloMode());
    EXPECT_EQ(surface->getLedState(0), 1);
    press(surface, 2);
    EXPECT_TRUE(trackAt(arrangement, 1)->isSolo());
    EXPECT_EQ(surface->getLedState(2), 1);
    // The second press of button 0 ends solo mode. Were the state 2 that follows taken for a
    // press, it would turn the mode on again.
    press(surface, 0);
    press(surface, 0, 2);  // state 2 counts as not pressed
    EXPECT_FALSE(surface->isSoloMode());
    EXPECT_EQ(surface->getLedState(0), 0);
}

TEST_F(SVRemoteMixerSACTest, TheSmpteTimeShowsItsDigitsWithPointsFromTheRight)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerSAC* surface = enabledSac(1, &arrangement);
    ASSERT_NE(arrangement->getTimeTrack(), nullptr);
    surface->setSmpteType(1);  // 25 frames a second
    surface->setTimeDisplayMode(2);
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, and 4/25 is frame 4. The extra millisecond
    // keeps rounding from dropping the time into frame 3.
    arrangement->_setArrCurrentPos(3723.0 + 4.0 / 25.0 + 0.001);
    // 255 matches none of the digit values, so each place counts as changed and the whole display
    // is sent.
    surface->getSentTimeText().assign(surface->getSentTimeText().size(), 255);
    // Controller 103 with 0 opens the run at the rightmost place and each 104 fills the next one
    // to the left. A digit with a point has 0x10 added, so "3." goes out as 0x13.
    surface->updateTimeDisplay();
    // 01.02.03.04: the digits from the right, with the points of the
    // second, fourth and sixth digit.
    EXPECT_EQ(takeSent(surface), (SurfaceMessages { { 0xBF, 103, 0 }, { 0xBF, 104, 4 }, { 0xBF, 104, 0 },
                                     { 0xBF, 104, 0x13 }, { 0xBF, 104, 0 }, { 0xBF, 104, 0x12 }, { 0xBF, 104, 0 },
                                     { 0xBF, 104, 0x11 }, { 0xBF, 104, 0 } }));
    // One frame on: the rightmost digit alone.
    arrangement->_setArrCurrentPos(3723.0 + 5.0 / 25.0 + 0.001);
    surface->updateTimeDisplay();
    EXPECT_EQ(takeSent(surface), (SurfaceMessages { { 0xBF, 103, 0 }, { 0xBF, 104, 5 } }));
    surface->updateTimeDisplay();
    EXPECT_TRUE(takeSent(surface).empty());
}
