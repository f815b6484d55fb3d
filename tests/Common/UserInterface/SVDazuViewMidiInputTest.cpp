// The melody view's MIDI keyboard in the application's MIDI-in modes: keys
// transposing the arrangement or the melody, a key stepping to the next note
// while the transport stands (playing it at the key's frequency, or giving
// it the key's pitch), keys addressing tracks by channel.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"

#include "tests/Common/UserInterface/TransportFixture.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/MelodyKeyboardView.h"
#include "tests/support/MelodyNoteFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class KeyboardApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(KeyboardApplication)
public:
    void makeCurrent(SVArrangement* arrangement)
    {
        if (arrangement)
            arrangement->createMixer();
        _currentArrangement.store(arrangement);
    }
    void setModes(int32_t inMode, int32_t channelMode)
    {
        _midiInMode = inMode;
        _midiChannelMode = channelMode;
    }
    int32_t showAlert(GNString*, GNString* message, GNString*, GNString*, GNString*) override
    {
        alerts.push_back(message ? message->getUTF8String() : "");
        return 0;
    }
    std::vector<std::string> alerts;
};

GN_DEFINE_CLASS(KeyboardApplication, SVSonavireApplication) { }

// An arrangement of two tracks: the first melody has notes at 0.5-1,
// 2-2.5 and 4-4.5 s, the second none; the view shows the first.
class SVDazuViewMidiInputTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return KeyboardApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        transport.setUp(app());
        manager = transport.manager;
        device = transport.device;
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        empty = arrangement->addNewTrack()->getMelody();
        // The notes lie in a wave segment of a detected source wave, so that
        // they have their times.
        SVSourceWave* wave = sourceWaveWithFrames(5.0, 100.0);
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(502, 0.3f)));
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(502, 1.0f)));
        wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(502, 6000.0f)));
        SVWaveSegment* segment = segmentWithNotes(wave, 0.5, 4.0, { { 0.5, 1.0 }, { 2.0, 2.5 }, { 4.0, 4.5 } });
        addNotesToMelody(melody, segment->getNotes());
        segment->_setMelody(melody);
        melody->_setAllWaveSegments(GNList::createWithObjects(segment));
        segment->updatePlayData();
        app()->makeCurrent(arrangement);
        view = GNAllocAndInit<MelodyKeyboardView>();
        view->arrangement = arrangement;
        view->setDisplayedMelodies(GNList::createWithObjects(melody));
        view->setCurrentMelody(melody);
        ASSERT_EQ(view->getCurrentMelody(), melody);
    }

    void TearDown() override
    {
        if (manager->isPlaying())
            manager->stopPlaying();
        view->setDisplayedMelodies(nullptr);
        view.reset();
        app()->makeCurrent(nullptr);
        resetEngine();
        if (GNAudioMixer* mixer = arrangement->getMixerIfAny())
            mixer->setDevice(nullptr);
        arrangement->dismantle();
        arrangement.reset();
        device.reset();
        transport.tearDown();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    KeyboardApplication* app() { return static_cast<KeyboardApplication*>(application); }
    void press(int32_t key, int32_t channel = 0) { view->handleMidiEvent(GNMidiEvent::createNoteOn(channel, key, 100), 1.0); }
    void release(int32_t key, int32_t channel = 0) { view->handleMidiEvent(GNMidiEvent::createNoteOff(channel, key, 0), 1.1); }
    SVMelodyNote* note(int32_t index) { return noteAt(melody->getNotes(), index); }

    GNAudioTimeManager* manager = nullptr;
    GNRef<RecordingDevice> device;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
    SVMelody* empty = nullptr;
    GNRef<MelodyKeyboardView> view;
    TransportFixture transport;
    GNAudioTimeStamp* stamp = transport.stamp;
};

} // namespace

TEST_F(SVDazuViewMidiInputTest, KeysTransposeFromC3)
{
    const struct {
        int32_t key;
        float ratio;
    } cases[] = { { 60, 1.0f }, { 72, 2.0f }, { 48, 0.5f }, { 67, 1.4983071f } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        app()->setModes(3, 0);
        press(c.key);
        release(c.key);
        EXPECT_FLOAT_EQ(arrangement->getPitch(), c.ratio) << "mode 3: the arrangement";
        app()->setModes(4, 0);
        press(c.key);
        release(c.key);
        EXPECT_FLOAT_EQ(melody->getPitchRatio(), c.ratio) << "mode 4: the melody";
    }
}

TEST_F(SVDazuViewMidiInputTest, StoppedAKeyPlaysOnlyTheNextNoteAtItsFrequency)
{
    app()->setModes(1, 0);
    // The position stands in the first note: the key plays the second.
    app()->setCurrentPosition(0.7);
    press(72);
    EXPECT_EQ(view->getStepInputNote(), note(1));
    EXPECT_NEAR(melody->getMidiPlayFrequency(), 523.25, 0.01);
    ASSERT_TRUE(manager->isPlaying());
    EXPECT_TRUE(app()->isPlaybackFromMidiInput());
    ASSERT_NE(manager->getPlayRangeStop(), nullptr);
    // The transport plays that note's span once, and stops at its end.
    EXPECT_DOUBLE_EQ(manager->getPlayRangeStart()->getSongTime(), note(1)->getStartTime());
    EXPECT_DOUBLE_EQ(manager->getPlayRangeStop()->getSongTime(), note(1)->getEndTime());
    EXPECT_LT(note(1)->getEndTime(), note(2)->getEndTime());
    // The next key while the key's playback runs steps on from that note.
    release(72);
    press(60);
    EXPECT_EQ(view->getStepInputNote(), note(2));
    EXPECT_NEAR(melody->getMidiPlayFrequency(), 261.63, 0.01);
    // Past the last note the steps begin again with the first.
    press(62);
    EXPECT_EQ(view->getStepInputNote(), note(0));
    // Stopping ends the key's frequency.
    manager->stopPlaying();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(GNAudioTimeManagerGetDidStopPlayingNotification(),
        manager);
    view->endKeyPlaying();
    EXPECT_LT(melody->getMidiPlayFrequency(), 0.0f);
}

TEST_F(SVDazuViewMidiInputTest, InEditingModeTheNextNoteTakesTheKeysPitch)
{
    app()->setModes(2, 1);  // the channel mode counts as 0 in mode 2
    app()->setCurrentPosition(0.0);
    press(67, 5);
    EXPECT_EQ(view->getStepInputNote(), note(0));
    EXPECT_NEAR(note(0)->getPitch(), 6700.0f, 0.5f);
    EXPECT_LT(melody->getMidiPlayFrequency(), 0.0f) << "editing plays the note's own new pitch";
}

TEST_F(SVDazuViewMidiInputTest, ChannelsAddressTracksWithNotesAndReleasesOnlyTheirHeldKey)
{
    app()->setModes(3, 1);
    // Channel 1 is the track without notes: ignored.
    press(72, 1);
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 1.0f);
    EXPECT_EQ(view->getHeldKey(1), -1);
    press(72, 0);
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    EXPECT_EQ(view->getHeldKey(0), 72);
    // A release of another key leaves the held one.
    release(71, 0);
    EXPECT_EQ(view->getHeldKey(0), 72);
    release(72, 0);
    EXPECT_EQ(view->getHeldKey(0), -1);
    // Mode 0 and system messages do nothing.
    app()->setModes(0, 0);
    press(48);
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    app()->setModes(3, 0);
    view->handleMidiEvent(GNMidiEvent::createWithStatus(0xF8), 1.0);
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
}

TEST_F(SVDazuViewMidiInputTest, WhilePlayingThePlayCursorShowsTheSongTimeBeingHeard)
{
    app()->setCurrentPosition(2.0);
    app()->handArrangementToTransport();
    app()->startTimeManagerPlayback();
    ASSERT_TRUE(manager->isPlaying());
    for (int32_t buffer = 0; buffer < 3; ++buffer) {
        stamp->invalidate();
        manager->willProcessBuffer(256);
        manager->didProcessBuffer();
    }
    double played = 0.0;
    ASSERT_TRUE(manager->getPlayedSongTime(&played));
    // The device's latency lies between the buffer's song time and what is heard.
    EXPECT_GT(device->getInputLatency(), 0.0);
    EXPECT_DOUBLE_EQ(view->getCurrentTime(), app()->getAudibleSongTime());
    EXPECT_NEAR(view->getCurrentTime(), played - device->getInputLatency(), 1e-9);
    manager->stopPlaying();
    EXPECT_DOUBLE_EQ(view->getCurrentTime(), arrangement->getCurrentPosition());
}

TEST_F(SVDazuViewMidiInputTest, TheFollowingViewStopsAtTheStepsEndAndSaysAnUnderrunOnce)
{
    app()->setModes(1, 0);
    app()->setCurrentPosition(0.7);
    press(72);
    ASSERT_TRUE(manager->isPlaying());
    const double end = manager->getPlayRangeStop()->getSongTime();
    for (int32_t buffer = 0; buffer < 2000 && !manager->hasReachedPlayRangeStop(); ++buffer) {
        stamp->invalidate();
        manager->willProcessBuffer(256);
        manager->didProcessBuffer();
        view->showPlayPosition();
        if (manager->isPlaying())
            EXPECT_LT(app()->getCurrentTimeStampSongTime(), end + 0.01);
    }
    view->showPlayPosition();
    EXPECT_FALSE(manager->isPlaying()) << "the key's note played to its end, no further";
    EXPECT_TRUE(app()->alerts.empty());

    // A device that runs out of buffers stops the transport; said once.
    app()->setCurrentPosition(0.0);
    app()->handArrangementToTransport();
    app()->startTimeManagerPlayback();
    device->_requestsStop.store(true);
    stamp->invalidate();
    manager->willProcessBuffer(256);
    manager->didProcessBuffer();
    view->showPlayPosition();
    view->showPlayPosition();
    EXPECT_FALSE(manager->isPlaying());
    ASSERT_EQ(app()->alerts.size(), 1u);
    EXPECT_EQ(app()->alerts[0], "A buffer underun occured. Please increase the buffer size to avoid underruns.");
    device->_requestsStop.store(false);
}

namespace {

// Buffers of the transport until the song time reaches `until`, the
// editing view's tick after each; answers the last buffer's song time.
double playBuffer(GNAudioTimeManager* manager, GNAudioTimeStamp* stamp, SVDazuView* view, double* systemTime)
{
    stamp->invalidate();
    stamp->setSystemTime(*systemTime);
    *systemTime += 0.01;
    manager->willProcessBuffer(441);
    const double songTime = stamp->getSongTime();
    manager->didProcessBuffer();
    view->midiRecordingTick();
    return songTime;
}

double playUntil(GNAudioTimeManager* manager, GNAudioTimeStamp* stamp, SVDazuView* view, double* systemTime,
    double until)
{
    double songTime = -1.0;
    for (int32_t buffer = 0; buffer < 100000 && songTime < until; ++buffer)
        songTime = playBuffer(manager, stamp, view, systemTime);
    return songTime;
}

} // namespace

TEST_F(SVDazuViewMidiInputTest, KeysHeldWhilePlayingBecomeThePitchesOfTheNotesTheySpan)
{
    app()->setModes(2, 0);
    const float untouched = note(2)->getPitch();
    app()->setCurrentPosition(0.0);
    app()->handArrangementToTransport();
    app()->startTimeManagerPlayback();
    double systemTime = 100.0;
    // Pressed in the first note, held across its end into the second,
    // released there.
    playUntil(manager, stamp, view, &systemTime, 0.6);
    view->handleMidiEvent(GNMidiEvent::createNoteOn(0, 67, 100), systemTime);
    EXPECT_TRUE(view->isMidiRecording());
    playUntil(manager, stamp, view, &systemTime, 2.3);
    // The key was split at the first note's end: that note has its pitch.
    EXPECT_NEAR(note(0)->getPitch(), 6700.0f, 0.5f);
    view->handleMidiEvent(GNMidiEvent::createNoteOff(0, 67, 0), systemTime);
    playUntil(manager, stamp, view, &systemTime, 2.45);
    manager->stopPlaying();
    view->midiRecordingTick();
    EXPECT_NEAR(note(1)->getPitch(), 6700.0f, 0.5f);
    EXPECT_FLOAT_EQ(note(2)->getPitch(), untouched) << "after the release";
    EXPECT_FALSE(view->isMidiRecording());
    EXPECT_TRUE(view->getRecordedKeys().empty());
}

TEST_F(SVDazuViewMidiInputTest, AKeyHeldAcrossACycleWrapIsReleasedAtTheEndAndPressedAgainAtTheStart)
{
    app()->setModes(2, 0);
    const float untouched = note(2)->getPitch();
    arrangement->setPlayRange(false, 0.0, 3.0, 0);
    arrangement->setLoopState(true);
    app()->setCurrentPosition(1.5);
    app()->handArrangementToTransport();
    app()->startTimeManagerPlayback();
    double systemTime = 100.0;
    playUntil(manager, stamp, view, &systemTime, 2.2);
    view->handleMidiEvent(GNMidiEvent::createNoteOn(0, 72, 100), systemTime);
    // Past the wrap, into the first note.
    double songTime = 2.2;
    bool wrapped = false;
    for (int32_t buffer = 0; buffer < 1000 && !(wrapped && songTime >= 0.7); ++buffer) {
        const double next = playBuffer(manager, stamp, view, &systemTime);
        wrapped = wrapped || next < songTime;
        songTime = next;
    }
    ASSERT_TRUE(wrapped);
    // The part before the wrap is applied at the wrap.
    EXPECT_NEAR(note(1)->getPitch(), 7200.0f, 0.5f);
    view->handleMidiEvent(GNMidiEvent::createNoteOff(0, 72, 0), systemTime);
    playUntil(manager, stamp, view, &systemTime, 0.95);
    manager->stopPlaying();
    view->midiRecordingTick();
    EXPECT_NEAR(note(0)->getPitch(), 7200.0f, 0.5f) << "pressed again at the cycle's start";
    EXPECT_FLOAT_EQ(note(2)->getPitch(), untouched) << "outside the cycle";
}

TEST_F(SVDazuViewMidiInputTest, TheActiveViewTakesTheKeysTheApplicationsQueueReceived)
{
    app()->createMidiQueue();
    ASSERT_NE(app()->getMidiQueue(), nullptr);
    app()->setModes(3, 0);
    view->activate();
    // A keyboard's packet arrives on the MIDI thread; the queue tells the
    // user-interface thread when it is idle.
    app()->getMidiQueue()->receivePacket(GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(0, 72, 90), 1.0));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    EXPECT_EQ(view->getHeldKey(16), 72);
    // An inactive view takes none.
    view->deactivate();
    app()->getMidiQueue()->receivePacket(GNMidiEventPacket::packetWithEvent(GNMidiEvent::createNoteOn(0, 48, 90), 2.0));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    app()->getMidiQueue()->removeAllConnections();
}
