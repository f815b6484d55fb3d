// The Mackie and Logic Control surfaces played over loop-back ports: what
// enabling, the identity reply and the connection handshake send, fader,
// pot, bank and function-key input, the texts the display shows, and the
// faults of the shared surface base (archives, notifications, the end of
// the program).
#include "Common/UserInterface/SVRemoteMixerLogic.h"
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNNotification.h"
#include "tests/Common/UserInterface/RemoteSurfaceFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

// The identity exchange of the MIDI standard: F0 7E and a device id, then 06 01 to ask or 06 02 to
// answer. The bytes 00 00 66 14 in the reply are the ones that also follow F0 in this surface's
// own messages.
const SurfaceBytes kMackieIdentityReply = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7 };
const SurfaceBytes kIdentityRequest = { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };

class SVRemoteMixerMackieTest : public RemoteSurfaceTest {
protected:
    // What the surface sends while being enabled has already been taken when this returns, so a
    // test can compare the next takeSent() exactly. The arrangement is handed out only if a
    // pointer is passed.
    SVRemoteMixerMackie* enabledMackie(int32_t tracks, SVArrangement** arrangement = nullptr)
    {
        return enabledSurface<SVRemoteMixerMackie>(tracks, arrangement);
    }

    // The text a cell of the display buffer holds, trimmed.
    static std::string cellText(const std::vector<char>& buffer, const SVRemoteMixerCtrl* surface, int32_t cell,
        int32_t row)
    {
        const SVRemoteMixerLayout& layout = surface->getLayout();
        // The buffer holds the rows one after another without separators. With cells seven wide,
        // cell 1 of row 1 starts one whole row plus 7 characters in. The buffer must reach to the
        // end of the cell, as nothing checks it here.
        const int32_t start = (cell + row * layout.cellsPerRow) * layout.cellWidth;
        std::string text(buffer.begin() + start, buffer.begin() + start + layout.cellWidth);
        const size_t first = text.find_first_not_of(' ');
        // A cell of blanks only has no first character; without this case substr would throw for
        // npos.
        return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
};

} // namespace

TEST_F(SVRemoteMixerMackieTest, EnablingAsksForTheIdentityAndTheReplySendsTheWholeStateOnce)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    surface->enable();
    ASSERT_TRUE(surface->isEnabled());
    SurfaceMessages enabling = takeSent(surface);
    ASSERT_FALSE(enabling.empty());
    // Only the first message is fixed here; others may follow the request.
    EXPECT_EQ(enabling.front(), kIdentityRequest);

    SVArrangement* arrangement = arrangementWithTracks(2);
    trackAt(arrangement, 1)->setGainFloatValue(0.5f);
    trackAt(arrangement, 1)->setIsMuted(true);
    trackAt(arrangement, 0)->setPanFloatValue(-1.0f);
    surface->setArrangement(arrangement);
    // Drops what setting the arrangement sent, so that the golden file holds just what the
    // identity reply brings about.
    takeSent(surface);

    play(surface, kMackieIdentityReply);
    expectGolden(takeSent(surface), "MackieRefresh.txt");

    // Nothing changed: nothing goes out.
    surface->refreshAll();
    EXPECT_TRUE(takeSent(surface).empty());

    // One changed character of a title: one display message of one character.
    // "Tr 1" stands centred in the seven characters of cell 0 from offset 1.
    trackAt(arrangement, 0)->setTitle(str("Tr 7"));
    SurfaceMessages renamed = takeSent(surface);
    ASSERT_EQ(renamed.size(), 1u);
    // The byte after 0x12 is the position in the display: the title starts at offset 1 and its
    // digit is the fourth character, so 1 + 3 = 4. The unchanged "Tr " is not sent again.
    EXPECT_EQ(renamed[0], (SurfaceBytes { 0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 4, '7', 0xF7 }));
}

TEST_F(SVRemoteMixerMackieTest, EnablingWithOnePortLeavesTheSurfaceDisabledAndSilent)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    // The destination is still set. Enabling must nevertheless leave no destination port behind,
    // since the surface needs both directions.
    surface->setMidiSourceIdentifier(nullptr);
    surface->enable();
    EXPECT_FALSE(surface->isEnabled());
    EXPECT_EQ(surface->getDestinationPort(), nullptr);
    EXPECT_TRUE(takeSent(surface).empty());
}

TEST_F(SVRemoteMixerMackieTest, AHostQueryIsAnsweredWithTheIdentityRequestAndShortOrForeignSysExIsIgnored)
{
    SVRemoteMixerMackie* surface = enabledMackie(2);
    // This is 18 bytes long: 6 of header, 7 of serial, 4 of challenge and the closing F7. The
    // Mackie surface does not work out a response from them but asks for the identity again.
    play(surface, { 0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 0xF7 });
    EXPECT_EQ(takeSent(surface), SurfaceMessages { kIdentityRequest });
    play(surface, { 0xF0, 0x7E, 0x00, 0x06, 0xF7 });                    // shorter than 7 bytes
    play(surface, { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x01, 0x00, 0xF7 });  // another model's query
    EXPECT_TRUE(takeSent(surface).empty());
}

namespace {

struct BendCase {
    const char* what;
    uint8_t lsb;
    uint8_t msb;
    int32_t position;
};

// A position is msb * 8 + (lsb >> 4). The top is 127 * 8 + 7 = 1023 and the middle 64 * 8 = 512;
// an LSB of 0x7F gives 7, the same as 112 would.
const BendCase kBendCases[] = {
    { "the top", 112, 127, 1023 },
    { "the middle", 0, 64, 512 },
    { "the bottom", 0, 0, 0 },
    { "low bits of the LSB dropped", 0x7F, 0, 7 },
};

} // namespace

TEST_F(SVRemoteMixerMackieTest, PitchBendsMoveTheTrackOfTheirFaderTo10BitPositions)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(3, &arrangement);
    uint64_t milliseconds = 1000;
    for (const BendCase& c : kBendCases) {
        SCOPED_TRACE(c.what);
        surfaceTestPorts().setSourceMillisecondsForTesting(0, milliseconds);
        milliseconds += 1000;  // far apart: each moves at once
        // The low four bits of the status byte name the strip: 0xE2 is strip 2 and so the third
        // track. Track 0 is checked as well, to show that no other fader is moved.
        play(surface, { 0xE2, c.lsb, c.msb });
        EXPECT_FLOAT_EQ(trackAt(arrangement, 2)->getGainFloatValue(), surface->convertFaderValueToGain(c.position));
        EXPECT_FLOAT_EQ(trackAt(arrangement, 0)->getGainFloatValue(), 1.0f);
    }
}

TEST_F(SVRemoteMixerMackieTest, OfTwoBendsAHundredthApartTheSecondAppliesATenthOfASecondLater)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(2, &arrangement);
    GNAudioMixerTrack* track = trackAt(arrangement, 0);
    surfaceTestPorts().setSourceMillisecondsForTesting(0, 5000);
    play(surface, { 0xE0, 0, 64 });
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), surface->convertFaderValueToGain(512));
    // The distance between the bends comes from the time stamps of the port. The test clock is not
    // moved between them; it only drives the delayed update further down.
    surfaceTestPorts().setSourceMillisecondsForTesting(0, 5010);
    play(surface, { 0xE0, 0, 100 });
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), surface->convertFaderValueToGain(512));
    // The second position, 100 * 8 = 800, came 10 ms after the first and is held back, so the gain
    // still belongs to 512.
    EXPECT_TRUE(surface->isFaderPending(0));

    // The two advances lie on either side of the tenth of a second: after 0.09 s the old gain must
    // stand, after 0.11 s the new one.
    clock.advance(0.09);
    dispatchPending();
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), surface->convertFaderValueToGain(512));
    clock.advance(0.02);
    dispatchPending();
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), surface->convertFaderValueToGain(800));
    EXPECT_FALSE(surface->isFaderPending(0));
}

TEST_F(SVRemoteMixerMackieTest, TheFaderLawRoundTripsAndUnityLiesBelowTheTop)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    // Going to a gain and back has to return exactly the same step, or a fader would be sent to a
    // place other than the one it was moved to.
    for (int32_t position : { 0, 1, 100, 512, 800, 1023 })
        EXPECT_EQ(surface->convertGainToFaderValue(surface->convertFaderValueToGain(position)), position) << position;
    // The steps above unity are needed for gains over 1.0, such as the 2.0 in kValueTextCases.
    EXPECT_LT(surface->convertGainToFaderValue(1.0f), 1023);
    EXPECT_EQ(surface->convertGainToFaderValue(0.0f), 0);
}

TEST_F(SVRemoteMixerMackieTest, VPotTicksTurnThePanAndTheRingFollows)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(2, &arrangement);
    GNAudioMixerTrack* track = trackAt(arrangement, 1);
    // Controller 17 is the pot of strip 1, counted from 16. In the value, 64 marks a turn to the
    // left and the rest is the number of ticks, so 65 is one tick left, or 0.5 / 24 of pan.
    play(surface, { 0xB0, 17, 65 });
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), -0.5f / 24.0f);
    play(surface, { 0xB0, 17, 1 });
    play(surface, { 0xB0, 17, 1 });
    // Two ticks right from -0.5 / 24 end at +0.5 / 24. The comparison has a tolerance because the
    // value is a sum of rounded steps.
    EXPECT_NEAR(track->getPanFloatValue(), 0.5f / 24.0f, 1e-7f);
    takeSent(surface);
    // Hard right: ring 11 with the mode bit, and the text.
    play(surface, { 0xB0, 17, 63 });
    // At the step seen above, 63 ticks are worth about 1.31, so one such message is already enough
    // to reach the end. The second shows that the pan stops at 1.0.
    play(surface, { 0xB0, 17, 63 });
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), 1.0f);
    SurfaceMessages sent = takeSent(surface);
    ASSERT_FALSE(sent.empty());
    // The ring of strip 1 is controller 48 + 1 = 49, and it is sent before the text of the
    // display.
    EXPECT_EQ(sent.front(), (SurfaceBytes { 0xB0, 49, 16 + 11 }));
    EXPECT_EQ(cellText(surface->getTemporaryDisplay(), surface, 1, 1), "100>");
    // The pot push centres it again.
    play(surface, { 0x90, 33, 127 });
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), 0.0f);
    EXPECT_EQ(cellText(surface->getTemporaryDisplay(), surface, 1, 1), "<0>");
}

namespace {

struct ValueTextCase {
    const char* what;
    float gain;
    float pan;
    const char* gainText;
    const char* panText;
};

// A gain of 0.5 is 20 * log10(0.5), about -6.0, and 2.0 is about +6.0. Zero has no finite decibel
// value and is shown as "Off". Pans are percentages with an arrow to their side, so 0.25 gives
// "25>".
const ValueTextCase kValueTextCases[] = {
    { "unity and centre", 1.0f, 0.0f, "0.0 db", "<0>" },
    { "silence and hard left", 0.0f, -1.0f, "Off", "<100" },
    // Six characters of a seven-character cell: the unit is cut short.
    { "half and a quarter right", 0.5f, 0.25f, "-6.0 d", "25>" },
    { "above unity", 2.0f, -0.5f, "+6.0 d", "<50" },
};

} // namespace

TEST_F(SVRemoteMixerMackieTest, TheDisplayShowsGainsInDecibelsAndPansAsArrows)
{
    for (const ValueTextCase& c : kValueTextCases) {
        SCOPED_TRACE(c.what);
        SVArrangement* arrangement = nullptr;
        SVRemoteMixerMackie* surface = enabledMackie(1, &arrangement);
        // Away first, so that the value shown is a change.
        trackAt(arrangement, 0)->setGainFloatValue(0.25f);
        // Neither 0.25 nor 0.75 occurs in the cases. A new track already stands at gain 1.0, so
        // without this detour the first case would change nothing and show no text.
        trackAt(arrangement, 0)->setPanFloatValue(0.75f);
        trackAt(arrangement, 0)->setGainFloatValue(c.gain);
        // The gain is read before the pan is set, because both texts go to the same cell and the
        // later one replaces the earlier.
        EXPECT_EQ(cellText(surface->getTemporaryDisplay(), surface, 0, 1), c.gainText);
        trackAt(arrangement, 0)->setPanFloatValue(c.pan);
        EXPECT_EQ(cellText(surface->getTemporaryDisplay(), surface, 0, 1), c.panText);
        // While a value text lasts, it must be in the buffer for temporary texts and also in the
        // one that records what the surface shows.
        EXPECT_EQ(cellText(surface->getShownDisplay(), surface, 0, 1), c.panText);
        // A second later the cell shows its permanent text again.
        clock.advance(1.05);
        dispatchPending();
        EXPECT_EQ(cellText(surface->getShownDisplay(), surface, 0, 1), "Pan");
        // Each case enables a surface of its own, so the one just used is stopped first.
        surface->disable();
    }
}

namespace {

struct BankCase {
    const char* what;
    int32_t tracks;
    int32_t offset;
    uint8_t button;
    int32_t expected;
};

// Buttons 46 and 47 move by banks, 48 and 49 by one track. The last offset is the track count less
// 8, but at least 0: 12 for 20 tracks, 0 for 5. Bank left goes to the multiple of eight below, so
// 13 leads to 8 and not to 5.
const BankCase kBankCases[] = {
    { "bank right with 5 tracks", 5, 0, 47, 0 },
    { "channel right with 5 tracks", 5, 0, 49, 0 },
    { "bank left from 13", 20, 13, 46, 8 },
    { "bank right from 13 stops at the last eight", 20, 13, 47, 12 },
    { "bank left from 8", 20, 8, 46, 0 },
    { "bank right from 0", 20, 0, 47, 8 },
    { "channel left", 20, 8, 48, 7 },
    { "channel right", 20, 8, 49, 9 },
    { "channel left at 0", 20, 0, 48, 0 },
};

} // namespace

TEST_F(SVRemoteMixerMackieTest, BankAndChannelButtonsMoveTheStripsOverTheVisibleTracks)
{
    for (const BankCase& c : kBankCases) {
        SCOPED_TRACE(c.what);
        SVArrangement* arrangement = nullptr;
        SVRemoteMixerMackie* surface = enabledMackie(c.tracks, &arrangement);
        surface->setBankOffset(c.offset);
        play(surface, { 0x90, c.button, 127 });
        EXPECT_EQ(surface->getBankOffset(), c.expected);
        // The offset alone is not enough: the first strip must really reach the track at that
        // index.
        EXPECT_EQ(surface->trackForChannel(0), trackAt(arrangement, c.expected));
        surface->disable();
    }
}

TEST_F(SVRemoteMixerMackieTest, MuteSoloAndRecordButtonsToggleTheTrackOfTheirStrip)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(2, &arrangement);
    // The notes come in groups of eight, one for each strip: record from 0, solo from 8, mute from
    // 16. So 17 mutes strip 1.
    play(surface, { 0x90, 17, 127 });
    EXPECT_TRUE(trackAt(arrangement, 1)->isMuted());
    // The light has the same note number as its button, and it is the one thing a mute changes on
    // the surface.
    EXPECT_EQ(takeSent(surface), SurfaceMessages { (SurfaceBytes { 0x90, 17, 127 }) });
    play(surface, { 0x90, 17, 0 });  // the release does nothing
    EXPECT_TRUE(trackAt(arrangement, 1)->isMuted());
    play(surface, { 0x90, 8, 127 });
    EXPECT_TRUE(trackAt(arrangement, 0)->isSolo());
    // Besides the light of its own strip, a solo on a track lights this common one.
    EXPECT_EQ(surface->getLedState(SVRemoteMixerMackie::kRudeSoloLed), 127);
    play(surface, { 0x90, 0, 127 });
    EXPECT_TRUE(trackAt(arrangement, 0)->isRecording());
    // A strip without a track does nothing.
    play(surface, { 0x90, 23, 127 });
    // Note 23 is the mute button of strip 7. With two tracks that strip has none, so the press has
    // to be dropped before a track is used.
    EXPECT_EQ(surface->trackForChannel(7), nullptr);
}

TEST_F(SVRemoteMixerMackieTest, SelectingAStripBeyondTheTracksClearsTheSelection)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(2, &arrangement);
    // Select buttons start at 24: 25 is strip 1, and 30 below is strip 6, which has no track here.
    play(surface, { 0x90, 25, 127 });
    EXPECT_EQ(surface->getSelectedTrack(), trackAt(arrangement, 1));
    EXPECT_EQ(surface->getLedState(25), 127);
    play(surface, { 0x90, 30, 127 });
    EXPECT_EQ(surface->getSelectedTrack(), nullptr);
    // With the selection gone, the light of the track selected before must go out too.
    EXPECT_EQ(surface->getLedState(25), 0);
}

TEST_F(SVRemoteMixerMackieTest, ASelectedTrackThatLeavesTheMixerIsDroppedNotReached)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(3, &arrangement);
    play(surface, { 0x90, 26, 127 });
    // This reference keeps the track alive after the mixer has removed it, so the test decides
    // when it is freed.
    GNRef<GNAudioMixerTrack> third = trackAt(arrangement, 2);
    ASSERT_EQ(surface->getSelectedTrack(), third.get());
    // Hidden, then removed and freed: the selection holds no reference.
    third->setIsInvisible(true);
    EXPECT_EQ(surface->getSelectedTrack(), nullptr);
    third->setIsInvisible(false);
    play(surface, { 0x90, 26, 127 });
    ASSERT_EQ(surface->getSelectedTrack(), third.get());
    arrangement->getMixer()->removeTrack(third.get());
    // The last reference goes here. From now on the surface may not read through its old pointer,
    // not even to compare the track's state.
    third.reset();
    EXPECT_EQ(surface->getSelectedTrack(), nullptr);
    // Called directly because it needs the selection for the lights; it must find none and turn
    // light 26 off.
    surface->updateSelectLeds();
    EXPECT_EQ(surface->getLedState(26), 0);
}

TEST_F(SVRemoteMixerMackieTest, FunctionKeysPerformOnlyRegisteredActions)
{
    SVRemoteMixerMackie* surface = enabledMackie(1);
    surface->setUserAction(str("Recall"), 2);
    // A string that is not the name of a registered action. It can be stored, but pressing its key
    // must only log a message.
    surface->setUserAction(str("rm -rf /"), 3);
    surface->setUserAction(nullptr, 4);
    // Null is not stored as such: the entry gets a placeholder name, so readers of the list find a
    // string there.
    EXPECT_TRUE(static_cast<GNString*>(surface->getUserActions()->getObjectAtIndex(4))
                    ->isEqualToCString("SVNoUserActionAssigned"));
    LogCapture log;
    // The function keys start at note 54, so 56 is index 2, where "Recall" was put.
    play(surface, { 0x90, 56, 127 });  // F3
    ASSERT_EQ(RecordingApplication::performed.size(), 1u);
    EXPECT_EQ(RecordingApplication::performed[0].name, "Recall");
    play(surface, { 0x90, 56, 0 });    // released
    play(surface, { 0x90, 57, 127 });  // F4: a name no action has
    play(surface, { 0x90, 58, 127 });  // F5: no action
    // Still the one action from the first press: the release and the other two keys have added
    // none.
    EXPECT_EQ(RecordingApplication::performed.size(), 1u);
    EXPECT_TRUE(log.contains("unknown action"));
}

TEST_F(SVRemoteMixerMackieTest, TheSmpteBeatsButtonSwitchesTheTimeDisplayAndItsLights)
{
    SVRemoteMixerMackie* surface = enabledMackie(1);
    EXPECT_EQ(surface->getLedState(SVRemoteMixerMackie::kBeatsLed), 127);
    EXPECT_EQ(surface->getLedState(SVRemoteMixerMackie::kSmpteLed), 0);
    play(surface, { 0x90, 53, 127 });
    EXPECT_EQ(surface->getTimeDisplayMode(), 2);
    EXPECT_EQ(surface->getLedState(SVRemoteMixerMackie::kSmpteLed), 127);
    EXPECT_EQ(surface->getLedState(SVRemoteMixerMackie::kBeatsLed), 0);
    // From mode 1, which is neither the starting display nor the SMPTE one reached above, the
    // button leads to 0 and not on to 2.
    surface->setTimeDisplayMode(1);
    play(surface, { 0x90, 53, 127 });
    EXPECT_EQ(surface->getTimeDisplayMode(), 0);
}

TEST_F(SVRemoteMixerMackieTest, AChangeNotificationWithoutItsKindIsLoggedAndIgnored)
{
    SVRemoteMixerMackie* surface = enabledMackie(1);
    LogCapture log;
    GNOwned<GNNotification> notification = GNNotification::allocAndInit();
    // The notification has the right name but no further information is set on it, which is the
    // case the handler has to survive.
    notification->setName(GNModelObject::getDidChangeNotificationName());
    EXPECT_NO_THROW(surface->handleNotification(notification.get()));
    EXPECT_TRUE(log.contains("without its kind"));
    EXPECT_TRUE(takeSent(surface).empty());
}

TEST_F(SVRemoteMixerMackieTest, AtTheEndOfTheProgramTheClearedStateLeavesBeforeTheHandlerReturns)
{
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledMackie(2, &arrangement);
    // Only differences are sent, so the fader must be away from unity first; otherwise its way
    // back would produce no message to look for.
    trackAt(arrangement, 0)->setGainFloatValue(0.25f);
    takeSent(surface);
    // Real time is measured and not the test clock, since a handler that sleeps would hold up the
    // real thread.
    const auto start = std::chrono::steady_clock::now();
    GNOwned<GNNotification> notification = GNNotification::allocAndInit();
    notification->setName(str("GNApplicationWillTerminateNotification"));
    surface->handleNotification(notification.get());
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Sent, not merely queued, and without sleeping the full second.
    EXPECT_EQ(surface->getDestinationPort()->getPendingCount(), 0);
    EXPECT_LT(waited, 0.9);
    EXPECT_EQ(surface->getArrangement(), nullptr);
    SurfaceMessages sent = takeSent(surface);
    // Fader 1 back at unity, as a surface without an arrangement shows.
    const int32_t unity = surface->convertGainToFaderValue(1.0f);
    // The two data bytes are the reverse of kBendCases: the low three bits of the position go to
    // the top of the LSB, the other seven to the MSB. The message may stand anywhere in the list.
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                  SurfaceBytes { 0xE0, static_cast<uint8_t>((unity & 7) << 4), static_cast<uint8_t>(unity >> 3) }),
        sent.end());
}

TEST_F(SVRemoteMixerMackieTest, UserActionsAndTheSystemChannelSurviveTheArchive)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    surface->setUserAction(str("Recall"), 2);
    surface->setMidiSystemChannel(3);
    auto* copy = binaryRoundTrip<SVRemoteMixerMackie>(surface, { "SVRemoteMixerMackie" });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMidiSystemChannel(), 3);
    ASSERT_EQ(copy->getUserActions()->getCount(), 8);
    EXPECT_TRUE(static_cast<GNString*>(copy->getUserActions()->getObjectAtIndex(2))->isEqualToCString("Recall"));
    EXPECT_TRUE(copy->getMidiSourceIdentifier()->isEqualToCString("Feed"));
    EXPECT_FALSE(copy->isEnabled());
}

TEST_F(SVRemoteMixerMackieTest, DeviceFilesKeepUserActionsAndTheSystemChannel)
{
    // createWithData() gets nothing but the data and must find the class by its name, so the
    // surface classes are registered first.
    SVRemoteMixerCtrl::registerSurfaceClasses();
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    // Index 7 is the last of the eight entries, so a list cut short on the way would be noticed.
    surface->setUserAction(str("Recall"), 7);
    surface->setMidiSystemChannel(9);
    GNData* data = keyValueArchivedGraph(surface);
    ASSERT_NE(data, nullptr);
    auto* copy = dynamic_cast<SVRemoteMixerMackie*>(GNMidiDevice::createWithData(data));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMidiSystemChannel(), 9);
    ASSERT_EQ(copy->getUserActions()->getCount(), 8);
    EXPECT_TRUE(static_cast<GNString*>(copy->getUserActions()->getObjectAtIndex(7))->isEqualToCString("Recall"));

    // A file whose channel is no MIDI channel: the surface's own is kept,
    // so that no message it sends is refused.
    std::string xml(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    // The stored text has to match the writer's output down to its line breaks and tabs. If that
    // layout changes, the assertion below fails and prints the whole file.
    const std::string stored = "<key>midiSystemChannel</key>\n\t\t\t<integer>9</integer>";
    const size_t at = xml.find(stored);
    ASSERT_NE(at, std::string::npos) << xml;
    // The values lie just above the range of 0 to 15, just below it and far outside.
    for (const char* channel : { "16", "-1", "200" }) {
        SCOPED_TRACE(channel);
        std::string forged = xml;
        // Each pass changes a fresh copy, so the position found once in the untouched text stays
        // right for all three.
        forged.replace(at, stored.size(),
            std::string("<key>midiSystemChannel</key>\n\t\t\t<integer>") + channel + "</integer>");
        LogCapture log;
        auto* damaged = dynamic_cast<SVRemoteMixerMackie*>(
            GNMidiDevice::createWithData(GNData::createWithBytes(forged.data(), static_cast<int64_t>(forged.size()))));
        ASSERT_NE(damaged, nullptr);
        EXPECT_EQ(damaged->getMidiSystemChannel(), 0);
        EXPECT_TRUE(log.contains("is not a MIDI channel; channel 0 is kept"));
        // A bad channel costs only the channel: the other settings of the file are still read.
        EXPECT_TRUE(static_cast<GNString*>(damaged->getUserActions()->getObjectAtIndex(7))->isEqualToCString("Recall"));
    }
}

TEST_F(SVRemoteMixerMackieTest, ASystemChannelOutsideTheSixteenKeepsTheOldOne)
{
    SVRemoteMixerMackie* surface = makeSurface<SVRemoteMixerMackie>();
    LogCapture log;
    surface->setMidiSystemChannel(16);
    surface->setMidiSystemChannel(-1);
    // Neither call is clamped to 15 or 0 as the nearest value; both are refused, each with its own
    // line in the log, and the channel stays as it was.
    EXPECT_EQ(surface->getMidiSystemChannel(), 0);
    EXPECT_EQ(log.count("is not a MIDI channel"), 2);
}

// --- Logic Control ------------------------------------------------------------------------------

namespace {

class SVRemoteMixerLogicTest : public SVRemoteMixerMackieTest {
protected:
    // Builds 6 bytes of header, the serial from 0x30 upwards, the challenge and F7. With a serial
    // of 7 that makes 18 bytes; other lengths are for testing refusal.
    static SurfaceBytes query(const SurfaceBytes& challenge, int32_t serialLength = 7)
    {
        SurfaceBytes bytes = { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x01 };
        for (int32_t i = 0; i < serialLength; ++i)
            bytes.push_back(static_cast<uint8_t>(0x30 + i));
        bytes.insert(bytes.end(), challenge.begin(), challenge.end());
        bytes.push_back(0xF7);
        return bytes;
    }

    // The length counts the whole message including F7. For 14 there are 6 bytes of header, 7 of
    // filler and the end byte.
    static SurfaceBytes message(uint8_t kind, int32_t length)
    {
        SurfaceBytes bytes = { 0xF0, 0x00, 0x00, 0x66, 0x10, kind };
        while (static_cast<int32_t>(bytes.size()) < length - 1)
            bytes.push_back(0x31);
        bytes.push_back(0xF7);
        return bytes;
    }
};

// Challenge and response are four bytes each. The response bytes must stay below 0x80 as well,
// because SysEx data has only seven bits.
struct ChallengeCase {
    SurfaceBytes challenge;
    SurfaceBytes response;
};

// Each byte of the reply as the surface checks it, from the four challenge bytes.
const ChallengeCase kChallengeCases[] = {
    { { 0x01, 0x02, 0x03, 0x04 }, { 0x05, 0x05, 0x7B, 0x2F } },
    { { 0x00, 0x00, 0x00, 0x00 }, { 0x0A, 0x00, 0x00, 0x70 } },
    { { 0x7F, 0x7F, 0x7F, 0x7F }, { 0x75, 0x79, 0x7C, 0x00 } },
};

} // namespace

TEST_F(SVRemoteMixerLogicTest, EnablingSendsTheDeviceQuery)
{
    SVRemoteMixerLogic* surface = makeSurface<SVRemoteMixerLogic>();
    surface->enable();
    SurfaceMessages sent = takeSent(surface);
    ASSERT_FALSE(sent.empty());
    // The fifth byte is 0x10 where the Mackie surface has 0x14, and the query takes the place of
    // the identity request.
    EXPECT_EQ(sent.front(), (SurfaceBytes { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7 }));
    EXPECT_TRUE(surface->getConfigControllerClassname()->isEqualToCString("SVRemoteMixerLogicCtrl"));
}

TEST_F(SVRemoteMixerLogicTest, TheHostQueryGetsTheSerialBackWithTheChallengeResponse)
{
    SVRemoteMixerLogic* surface = makeSurface<SVRemoteMixerLogic>();
    surface->enable();
    takeSent(surface);
    for (const ChallengeCase& c : kChallengeCases) {
        // The same surface answers all the challenges in turn, so no response may depend on the
        // one before.
        play(surface, query(c.challenge));
        SurfaceBytes expected = { 0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36 };
        expected.insert(expected.end(), c.response.begin(), c.response.end());
        expected.push_back(0xF7);
        EXPECT_EQ(takeSent(surface), SurfaceMessages { expected });
    }
    // A query of 17 or 19 bytes gets no reply.
    play(surface, query({ 1, 2, 3, 4 }, 6));
    play(surface, query({ 1, 2, 3, 4 }, 8));
    EXPECT_TRUE(takeSent(surface).empty());
}

TEST_F(SVRemoteMixerLogicTest, TheConfirmationBringsOneFullRefreshWithTheLogicModelByte)
{
    SVRemoteMixerLogic* surface = makeSurface<SVRemoteMixerLogic>();
    surface->enable();
    SVArrangement* arrangement = arrangementWithTracks(2);
    trackAt(arrangement, 1)->setGainFloatValue(0.5f);
    trackAt(arrangement, 1)->setIsMuted(true);
    trackAt(arrangement, 0)->setPanFloatValue(-1.0f);
    surface->setArrangement(arrangement);
    takeSent(surface);
    play(surface, message(0x03, 13));
    // Messages of 13 and 15 bytes have the right kind but the wrong length; neither may start the
    // refresh.
    play(surface, message(0x03, 15));
    EXPECT_TRUE(takeSent(surface).empty());
    play(surface, message(0x03, 14));
    SurfaceMessages refresh = takeSent(surface);
    expectGolden(refresh, "LogicRefresh.txt");
    int32_t displayMessages = 0;
    for (const SurfaceBytes& sent : refresh)
        if (sent.size() > 6 && sent[0] == 0xF0) {
            // The size check above comes first, so that index 4 exists. A display message with the
            // Mackie's 0x14 here would mean that the inherited code used the wrong model byte.
            EXPECT_EQ(sent[4], 0x10);
            ++displayMessages;
        }
    // Without this the loop would also pass if the refresh held no display message at all.
    EXPECT_GT(displayMessages, 0);
    // The Mackie's identity reply means nothing to this surface.
    play(surface, kMackieIdentityReply);
    EXPECT_TRUE(takeSent(surface).empty());
}

TEST_F(SVRemoteMixerLogicTest, AConnectionErrorIsLoggedAndChangesNothing)
{
    SVRemoteMixerLogic* surface = makeSurface<SVRemoteMixerLogic>();
    surface->enable();
    takeSent(surface);
    LogCapture log;
    // The message has the length a confirmation needs, so it is its kind, 0x04, that makes it an
    // error.
    play(surface, message(0x04, 14));
    EXPECT_TRUE(log.contains("SVRemoteMixerLogic: Host Connection Error"));
    EXPECT_TRUE(takeSent(surface).empty());
    EXPECT_TRUE(surface->isEnabled());
}
