// The editor application's transport as the time manager's delegate: the
// song time of every buffer (cycle wrap, scrubbing, winding), the play flags
// that last one playback, the actions that start and stop it, tempo tapping,
// jog events, and the failures of the device and the run loop. Buffers are
// driven by the test on the shared transport with a fake device.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVTransportBarController.h"
#include "Common/UserInterface/SVTransportBarViewController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMTCReceiver.h"
#include "GNAudio/GNMTCSender.h"
#include "GNAudio/GNMidiClockReceiver.h"
#include "GNAudio/GNMidiClockSender.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindowController.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"

#include "tests/Common/UserInterface/TransportFixture.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StartedProgram.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

struct Alert {
    std::string title;
    std::string message;
};

class TransportApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(TransportApplication)
public:
    std::vector<Alert> alerts;
    // The answers of the next alerts in turn; then 0.
    std::vector<int32_t> answers;
    // The results of the next saves in turn; then true.
    std::vector<bool> saveResults;
    int32_t saves = 0;
    int32_t terminations = 0;
    int32_t fatalEnds = 0;

    int32_t showAlert(GNString* title, GNString* message, GNString*, GNString*, GNString*) override
    {
        alerts.push_back({ title ? title->getUTF8String() : "", message ? message->getUTF8String() : "" });
        if (answers.empty())
            return 0;
        const int32_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void terminate() override { ++terminations; }
    // Set in a death test: the fatal error ends the process for real.
    bool endsForReal = false;
    void terminateAfterFatalError() override
    {
        if (endsForReal)
            SVSonavireApplication::terminateAfterFatalError();
        ++fatalEnds;
    }
    bool saveCurrentDocumentAs() override
    {
        ++saves;
        if (saveResults.empty())
            return true;
        const bool result = saveResults.front();
        saveResults.erase(saveResults.begin());
        return result;
    }

    // The mixer window needs the resources of the program; these tests
    // switch the mixer on the device alone.
    void withoutMixerWindow() { _usesMixerWindow = false; }

    // The arrangement becomes current as a window's would: its mixer first.
    void makeCurrent(SVArrangement* arrangement)
    {
        if (arrangement)
            arrangement->createMixer();
        _currentArrangement.store(arrangement);
    }
};

GN_DEFINE_CLASS(TransportApplication, SVSonavireApplication) { }

class SVSonavireApplicationTransportTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return TransportApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        transport.setUp(app());
        manager = transport.manager;
        device = transport.device;
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        app()->makeCurrent(arrangement);
        rate = device->getSampleRate();
        ASSERT_GT(rate, 0.0);
    }

    void TearDown() override
    {
        if (manager->isPlaying())
            manager->stopPlaying();
        app()->makeCurrent(nullptr);
        resetEngine();
        if (GNAudioMixer* mixer = arrangement->getMixerIfAny())
            mixer->setDevice(nullptr);
        arrangement.reset();
        device.reset();
        transport.tearDown();
        WindowTest::TearDown();
    }

    TransportApplication* app() { return static_cast<TransportApplication*>(application); }

    void perform(const char* name) { app()->performAction(GNAction::createWithName(text(name))); }

    // A tap action timed by the system time.
    void tap(const char* name, double time)
    {
        GNAction* action = GNAction::createWithName(text(name));
        action->getArguments()->setObjectForKey(GNNumber::createWithDouble(time), text("GNAudioSystemTimeKey"));
        app()->performAction(action);
    }

    GNNotification* deviceFailure(const char* reason)
    {
        GNNotification* notification = GNNotification::create();
        notification->setName(text("GNAudioDeviceProcessingExceptionNotification"));
        notification->setSender(device);
        GNDictionary* info = GNDictionary::create();
        info->setObjectForKey(text(reason), text("exception"));
        notification->setUserInfo(info);
        return notification;
    }

    // The frames of a buffer of the seconds.
    int32_t framesFor(double seconds) const { return static_cast<int32_t>(std::lround(seconds * rate)); }

    // One buffer as the device runs it; answers its song time.
    double runBuffer(int32_t frames)
    {
        stamp->invalidate();
        stamp->setSystemTime(systemTime);
        systemTime += frames / rate;
        manager->willProcessBuffer(frames);
        const double songTime = stamp->isSongTimeValid() ? stamp->getSongTime() : std::nan("");
        manager->didProcessBuffer();
        return songTime;
    }

    // Starts from the song time with the cycle given and answers the first
    // buffer's song time.
    double firstBuffer(double start, double cycleStart, double cycleStop, double increment)
    {
        manager->_setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(cycleStart),
            GNAudioTimeStamp::timeStampWithSongTime(cycleStop));
        manager->_setCycleMode(1);
        manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(start), nullptr);
        manager->startPlayback();
        const double songTime = runBuffer(framesFor(increment));
        manager->stopPlaying();
        return songTime;
    }

    ScopedEnvironment environment { { "GN_MIDI", "loopback" }, { "GN_AUDIO_DRIVER", "fake" },
        { "GN_AUDIO_OUTPUT", "fake" } };
    GNPreferences* preferences = nullptr;
    GNAudioTimeManager* manager = nullptr;
    GNRef<RecordingDevice> device;
    GNRef<SVArrangement> arrangement;
    TransportFixture transport;
    GNAudioTimeStamp* stamp = transport.stamp;
    double rate = 0.0;
    double systemTime = 100.0;
};

TEST_F(SVSonavireApplicationTransportTest, ABufferCrossingTheCycleEndStartsACycleEarlier)
{
    const struct {
        const char* what;
        double start, cycleStart, cycleStop, increment, expected;
    } cases[] = {
        { "7.95 crosses 8: restarts at 3.95", 7.95, 4.0, 8.0, 0.1, 3.95 },
        { "8.05 is half a buffer past: not wrapped", 8.05, 4.0, 8.0, 0.1, 8.05 },
        { "a cycle of 0.01 s never wraps", 4.005, 4.0, 4.01, 0.1, 4.005 },
        { "inside the cycle", 5.0, 4.0, 8.0, 0.1, 5.0 },
        { "a bar at 100 bpm, shorter buffers", 4.79, 2.4, 4.8, 0.02, 2.39 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(firstBuffer(c.start, c.cycleStart, c.cycleStop, c.increment), c.expected, 1e-4);
    }
    // With a play-range end the cycle does not wrap.
    manager->_setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(4.0), GNAudioTimeStamp::timeStampWithSongTime(8.0));
    manager->_setCycleMode(1);
    manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(7.95), GNAudioTimeStamp::timeStampWithSongTime(9.0));
    manager->startPlayback();
    EXPECT_NEAR(runBuffer(framesFor(0.1)), 7.95, 1e-9);
}

TEST_F(SVSonavireApplicationTransportTest, SpacePlaysFromThePositionAndCyclesOverThePlayRange)
{
    // 100 bpm, so the play range of one bar lasts 2.4 s.
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), 100.0, false);
    arrangement->setPlayRange(false, 2.4, 4.8, 0);
    arrangement->setLoopState(true);
    arrangement->_setArrCurrentPos(3.0);
    perform("SVTogglePlayingAction");
    ASSERT_TRUE(manager->isPlaying());
    const int32_t frames = framesFor(0.05);
    const double increment = frames / rate;
    std::vector<double> times;
    for (int32_t i = 0; i < 80; ++i)
        times.push_back(runBuffer(frames));
    EXPECT_NEAR(times.front(), 3.0, 1e-9);
    int32_t wraps = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        if (step < 0) {
            ++wraps;
            EXPECT_NEAR(step, increment - 2.4, 1e-9) << "wraps by the play range's length";
        } else {
            EXPECT_NEAR(step, increment, 1e-9);
        }
        EXPECT_GE(times[i], 2.4 - 1e-9);
        EXPECT_LT(times[i], 4.8 + increment / 2);
    }
    EXPECT_EQ(wraps, 1);
    // The environment carries the arrangement's tempo and signature; the
    // beats follow the tempo map.
    GNAudioTimeEnvironment* environment = manager->getTimeEnvironment();
    ASSERT_NE(environment, nullptr);
    EXPECT_DOUBLE_EQ(environment->getTempo(), 100.0);
    EXPECT_NEAR(stamp->getBeat(), stamp->getSongTime() * 100.0 / 60.0, 1e-6);
    EXPECT_NEAR(app()->getAudibleSongTime(), stamp->getSongTime() - device->getInputLatency(), 1e-9);

    perform("SVTogglePlayingAction");
    EXPECT_FALSE(manager->isPlaying());
    // Stopped: the next buffer converts nothing.
    stamp->invalidate();
    manager->willProcessBuffer(frames);
    manager->didProcessBuffer();
    EXPECT_FALSE(stamp->isSongTimeValid());
}

TEST_F(SVSonavireApplicationTransportTest, BeatsAndTempoFollowTheTempoMapAcrossItsDefinitionsAndItsEdits)
{
    SVTimeTrack* track = arrangement->getTimeTrack();
    GNList* bars = GNList::create();
    for (const auto& [tempo, start] : { std::pair { 120.0, 0.0 }, { 60.0, 2.0 }, { 90.0, 6.0 } }) {
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(tempo == 90.0 ? 3 : 4, 4, tempo, start);
        bars->addObject(definition);
    }
    track->_setBarPositions(bars);
    perform("SVStartPlayingAction");
    const auto expectOnMap = [&](double songTime) {
        EXPECT_NEAR(stamp->getBeat(), track->getQuartersForTime(songTime), 1e-9) << songTime;
        EXPECT_DOUBLE_EQ(manager->getTimeEnvironment()->getTempo(), track->getTempoAtTime(songTime)) << songTime;
    };
    for (int32_t i = 0; i < 160; ++i)
        expectOnMap(runBuffer(framesFor(0.05)));
    int32_t numerator = 0;
    int32_t denominator = 0;
    manager->getTimeEnvironment()->getSignature(&numerator, &denominator);
    EXPECT_EQ(numerator, 3);
    // The definition in force changes its tempo but not where it starts:
    // the callback's entry covers the same times in the new map.
    GNList* faster = GNList::create();
    for (const auto& [tempo, start] : { std::pair { 120.0, 0.0 }, { 60.0, 2.0 }, { 150.0, 6.0 } }) {
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(tempo == 150.0 ? 3 : 4, 4, tempo, start);
        faster->addObject(definition);
    }
    track->_setBarPositions(faster);
    for (int32_t i = 0; i < 5; ++i)
        expectOnMap(runBuffer(framesFor(0.05)));
    EXPECT_DOUBLE_EQ(manager->getTimeEnvironment()->getTempo(), 150.0);
    // The map shrinks to one definition while playing: the callback's last
    // entry no longer exists.
    GNList* one = GNList::create();
    SVBarTimeDefinition* only = SVBarTimeDefinition::create();
    only->setSignatureTempoAndTime(4, 4, 100.0, 0.0);
    one->addObject(only);
    track->_setBarPositions(one);
    for (int32_t i = 0; i < 20; ++i)
        expectOnMap(runBuffer(framesFor(0.05)));
    // Back before the start: the first definition holds.
    perform("SVStopPlayingAction");
    arrangement->_setArrCurrentPos(-1.0);
    perform("SVStartPlayingAction");
    expectOnMap(runBuffer(framesFor(0.05)));
}

TEST_F(SVSonavireApplicationTransportTest, TheBufferCallbackAllocatesNothing)
{
    arrangement->setPlayRange(false, 1.0, 3.0, 0);
    arrangement->setLoopState(true);
    // The senders time their messages by the current device's buffers.
    GNAudioDevice::setCurrentDevice(device);
    for (const bool master : { false, true }) {
        SCOPED_TRACE(master ? "as sync master: the clock goes back at each wrap" : "without sync");
        if (master) {
            for (const char* key : { "SVMidiClockSlave", "SVMTCSlave" })
                preferences->setObjectForKey(text("All"), text(key));
            app()->setSyncMaster(true);
            ASSERT_NE(dynamic_cast<GNMidiClockSender*>(manager->getClockSender()), nullptr);
        }
        perform("SVStartPlayingAction");
        ASSERT_TRUE(manager->isPlaying());
        const int32_t frames = framesFor(0.02);
        runBuffer(frames);
        {
            GNNoAllocationScope tripwire;
            for (int32_t i = 0; i < 300; ++i)
                runBuffer(frames);
            // An export starts and stops the play segments from the buffer.
            app()->setExporting(true);
            for (int32_t i = 0; i < 50; ++i)
                runBuffer(frames);
            app()->setExporting(false);
            // Scrubbing and winding on the same path.
            app()->setSyncTimeFromDevice(true);
            app()->setRunningSongTime(2.5);
            for (int32_t i = 0; i < 50; ++i)
                runBuffer(frames);
        }
        app()->setSyncTimeFromDevice(false);
        perform("SVStopPlayingAction");
    }
    app()->setSyncMaster(false);
}

// Space with the cursor a little before a phrase plays its first note whole:
// the read-ahead the editor's preferences give (half the file cache's 10 s)
// starts the note's play segment as the playback starts. Without it the
// segment started only when the 0.25 s playback timer next looked, and the
// note lost its beginning (0.22 s left of 0.45 s from 3 pixels before it).
// The buffers render the phrase's track as the device thread does, faster
// than the timer ever fires; at 100 bpm as well as 120.
TEST_F(SVSonavireApplicationTransportTest, SpaceFromJustBeforeAPhraseSoundsItsFirstNoteWhole)
{
    TemporaryFolder folder;
    GNSoundFile::setSynchronousCacheFill(true);
    SVSourceWave* wave = recordedPhraseWave(folder / "Phrase.wav");
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    app()->makeCurrent(phrase.get());
    // The file cache's default duration, as the start-up applies it.
    preferences->setObjectForKey(GNNumber::createWithInt(10), text("SVAudioCacheDuration"));
    SVPreferences::getSharedPreferences()->applyCacheDuration();
    ASSERT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), 5.0);

    SVTrack* track = phrase->getTrackAtIndex(0);
    auto* segment = static_cast<SVWaveSegment*>(track->getMelody()->getAllWaveSegments()->getObjectAtIndex(0));
    SVPlaySegStruct* playSegment = segment->getPlaySegment();
    SVMelodyNote* note = noteAt(track->getMelody()->getNotes(), 0);
    const double noteStart = note->getStartTime();
    const double noteEnd = note->getEndTime();
    ASSERT_GT(noteEnd - noteStart, 0.3);
    const double soundStart = std::min(noteStart, playSegment->getPlayStart());
    const int32_t frames = framesFor(0.01);
    SVSonavireProcessor* renderer = track->getRenderer();
    renderer->setSampleRate(rate);
    renderer->setBufferSize(frames);
    renderer->setOutputChannelFormat(GNAudioStereo);
    renderer->prepareToRun();
    std::vector<float> left(static_cast<size_t>(frames));
    std::vector<float> right(static_cast<size_t>(frames));

    const struct {
        double tempo;
        double lead;  // seconds the cursor stands before the phrase sounds
        // An export with no start margin at all: each buffer starts and
        // stops the segments around its own time.
        bool exporting;
    } cases[] = { { 120.0, 0.02, false }, { 120.0, 0.13, false }, { 100.0, 0.02, false }, { 100.0, 1.7, false },
        { 100.0, 0.02, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.lead << " s before"
                                        << (c.exporting ? ", exporting" : ""));
        setPhraseTempo(phrase.get(), c.tempo);
        phrase->_setArrCurrentPos(soundStart - c.lead);
        app()->setExporting(c.exporting);
        SVPlaySegStruct::setPlayMargin(c.exporting ? 0.0 : 5.0);
        perform("SVStartPlayingAction");
        ASSERT_TRUE(manager->isPlaying());
        EXPECT_EQ(playSegment->isStarted(), !c.exporting) << "started as the playback starts";
        // Rendered to the note's end; each 10 ms buffer's loudest sample.
        std::vector<std::pair<double, float>> peaks;
        while (peaks.empty() || peaks.back().first < noteEnd) {
            stamp->invalidate();
            stamp->setSystemTime(systemTime);
            systemTime += frames / rate;
            manager->willProcessBuffer(frames);
            ASSERT_TRUE(stamp->isSongTimeValid());
            const double songTime = stamp->getSongTime();
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outputs[] = { left.data(), right.data() };
            renderer->process(nullptr, outputs, frames);
            manager->didProcessBuffer();
            float peak = 0.0f;
            for (float sample : left)
                peak = std::max(peak, std::fabs(sample));
            peaks.emplace_back(songTime, peak);
        }
        perform("SVStopPlayingAction");
        // Every buffer of the note, away from its fade-in and its end, sounds.
        int32_t heard = 0;
        for (const auto& [songTime, peak] : peaks) {
            if (songTime < noteStart + 0.03 || songTime + frames / rate > noteEnd - 0.03)
                continue;
            EXPECT_GT(peak, 0.05f) << "silent at " << songTime << " s (the note spans " << noteStart << " to "
                                   << noteEnd << " s)";
            ++heard;
        }
        EXPECT_GT(heard, 20);
        // Nothing before the phrase.
        EXPECT_LT(peaks.front().second, 1e-4f);
    }
    app()->setExporting(false);
    app()->makeCurrent(arrangement);
    phrase->dismantle();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
    GNSoundFile::setSynchronousCacheFill(false);
}

// The arrangements the hook was handed, in turn (null: none).
static std::vector<SVArrangement*> gHandedArrangements;

static void recordHandedArrangement(SVArrangement* arrangement)
{
    gHandedArrangements.push_back(arrangement);
}

// Switching the current controller between two documents' phrases: only
// the current arrangement's track renders its play chain, the one left
// stops its play segments (they no longer stream), the tone-scale window
// shows the current arrangement's scale, and the transport bar's hook is
// handed each new arrangement, then none once no controller is left.
TEST_F(SVSonavireApplicationTransportTest, TheCurrentControllersArrangementAloneHasItsTracksActive)
{
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Phrase.wav");
    ASSERT_NE(wave, nullptr);
    struct Opened {
        SVArrangementDocument* document = SVArrangementDocument::create();
        GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
        SVTrack* track = nullptr;
    } a, b;
    for (Opened* opened : { &a, &b }) {
        opened->document->addWindowController(opened->controller.get());
        opened->track = addPhraseTrack(opened->document->getArrangement(), wave);
        ASSERT_NE(opened->track->getPlayChain(), nullptr);
    }
    const auto active = [](const Opened& opened) {
        return opened.track->isPlayChainConnected()
            && opened.track->getRenderer()->getFirstSegment() == opened.track->getPlayChain();
    };
    const auto inactive = [](const Opened& opened) {
        return !opened.track->isPlayChainConnected() && opened.track->getRenderer()->getFirstSegment() == nullptr
            && !opened.track->getPlayChain()->isStarted();
    };
    gHandedArrangements.clear();
    SVSonavireApplication::setTransportBarArrangementHook(&recordHandedArrangement);
    app()->withoutMixerWindow();
    // The marker menus follow the current arrangement.
    app()->createMainMenu();

    RKToneScaleController* toneScales = RKToneScaleController::getSharedController();
    app()->setCurrentController(a.controller.get());
    EXPECT_EQ(app()->getCurrentArrangement(), a.document->getArrangement());
    EXPECT_TRUE(active(a));
    EXPECT_EQ(toneScales->getToneScale(), a.document->getArrangement()->getToneScale());
    a.track->getPlayChain()->startAtTime(0.0);
    ASSERT_TRUE(a.track->getPlayChain()->isStarted());

    app()->setCurrentController(b.controller.get());
    EXPECT_EQ(app()->getCurrentArrangement(), b.document->getArrangement());
    EXPECT_TRUE(inactive(a)) << "the arrangement left stops streaming";
    EXPECT_TRUE(active(b));
    EXPECT_EQ(toneScales->getToneScale(), b.document->getArrangement()->getToneScale());

    app()->setCurrentController(a.controller.get());
    EXPECT_TRUE(active(a)) << "active again once current";
    EXPECT_TRUE(inactive(b));

    app()->setCurrentController(nullptr);
    EXPECT_EQ(app()->getCurrentArrangement(), nullptr);
    EXPECT_TRUE(inactive(a));
    ASSERT_NE(toneScales->getToneScale(), nullptr);
    EXPECT_NE(toneScales->getToneScale(), a.document->getArrangement()->getToneScale()) << "no arrangement's scale";
    EXPECT_EQ(gHandedArrangements, (std::vector<SVArrangement*> { a.document->getArrangement(),
                                       b.document->getArrangement(), a.document->getArrangement(), nullptr }));

    SVSonavireApplication::setTransportBarArrangementHook(nullptr);
    app()->makeCurrent(arrangement);
    for (Opened* opened : { &a, &b })
        opened->document->getArrangement()->dismantle();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

// The start-up's transport bar follows the current controller's
// arrangement through the hook the start-up installs: its locator fields
// show each document's own range, and it lets go of the arrangement once
// no controller is current. The bar's own observing is stopped so that
// only the hook can bring it the new arrangement.
TEST_F(SVSonavireApplicationTransportTest, TheStartUpsTransportBarFollowsTheCurrentController)
{
    searchDefinitionsBesideProgram();
    app()->withoutMixerWindow();
    app()->createMainMenu();
    app()->setupTransport();
    ASSERT_EQ(SVSonavireApplication::getTransportBarArrangementHook(),
        &SVTransportBarController::followCurrentArrangement);
    SVTransportBarController* bar = SVTransportBarController::getSharedInstanceIfAny();
    ASSERT_NE(bar, nullptr);
    SVTransportBarViewController* controls = bar->getViewController();
    ASSERT_NE(controls, nullptr);
    controls->stopObserving();

    struct Opened {
        double start, end;
        SVArrangementDocument* document = SVArrangementDocument::create();
        GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    };
    Opened kOpened[] = { { 1.5, 7.25 }, { 3.0, 4.5 } };
    for (Opened& opened : kOpened) {
        opened.document->addWindowController(opened.controller.get());
        opened.document->getArrangement()->setPlayRange(false, opened.start, opened.end, 0);
    }
    for (int32_t i : { 0, 1, 0 }) {
        SCOPED_TRACE(i);
        app()->setCurrentController(kOpened[i].controller.get());
        EXPECT_EQ(controls->getArrangement(), kOpened[i].document->getArrangement());
        EXPECT_NEAR(controls->getPlayStartField()->getFloatValue(), kOpened[i].start, 1e-3);
        EXPECT_NEAR(controls->getPlayEndField()->getFloatValue(), kOpened[i].end, 1e-3);
    }
    app()->setCurrentController(nullptr);
    EXPECT_EQ(controls->getArrangement(), nullptr);

    SVTransportBarController::releaseSharedInstance();
    SVSonavireApplication::setTransportBarArrangementHook(nullptr);
    app()->makeCurrent(arrangement);
    for (Opened& opened : kOpened)
        opened.document->getArrangement()->dismantle();
}

// The transport bar's tempo and signature fields reach the application,
// not the melody window: the application hands them to the current melody
// window, which sets the definition the bar names (100 bpm 3/4 to start,
// so that no default passes for a change).
TEST_F(SVSonavireApplicationTransportTest, TheBarsTempoAndSignatureReachTheCurrentMelodyWindow)
{
    app()->withoutMixerWindow();
    GNRef<SVArrangementDocument> document = SVArrangementDocument::create();
    SVEditorController* window = document->createEditorController(nullptr);
    ASSERT_NE(window, nullptr);
    SVTimeTrack* track = document->getArrangement()->getTimeTrack();
    struct Case {
        const char* action;
        float value;
        double tempo;
        int32_t numerator, denominator;
    };
    const Case kCases[] = {
        { "SVTransportBarSetTempoAction", 140.0f, 140.0, 3, 4 },
        { "SVTransportBarSetTempoAction", 2000.0f, 960.0, 3, 4 },
        { "SVTransportBarSetNumeratorAction", 5.0f, 100.0, 5, 4 },
        { "SVTransportBarSetDenominatorAction", 8.0f, 100.0, 3, 8 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.value);
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(3, 4, 100.0, 0.0);
        track->_setBarPositions(GNList::createWithObjects(definition));
        track->updateClickTable();
        app()->setCurrentController(nullptr);
        app()->setCurrentController(window);
        GNControl* sender = GNControl::create();
        sender->setFloatValue(c.value);
        GNAction* action = GNAction::createWithName(text(c.action));
        action->setSender(sender);
        action->getArguments()->setObjectForKey(definition, text("barTimeDefinition"));
        app()->performAction(action);
        auto* changed = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(0));
        EXPECT_NEAR(changed->getTempo(), c.tempo, 1e-6);
        EXPECT_EQ(changed->getSignatureNum(), c.numerator);
        EXPECT_EQ(changed->getSignatureDenom(), c.denominator);
    }
    // Without a melody window the actions go nowhere and change nothing.
    app()->setCurrentController(nullptr);
    SVBarTimeDefinition* kept = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(0));
    const double tempo = kept->getTempo();
    GNControl* sender = GNControl::create();
    sender->setFloatValue(77.0f);
    GNAction* action = GNAction::createWithName(text("SVTransportBarSetTempoAction"));
    action->setSender(sender);
    app()->performAction(action);
    EXPECT_EQ(kept->getTempo(), tempo);

    app()->makeCurrent(arrangement);
    document->closeAllWindows();
    document->close();
}

// A jump of the play range or the cycle during a playback stops the current
// document's play segments (the next refresh starts those near the new
// position); standing, a change leaves them.
TEST_F(SVSonavireApplicationTransportTest, ARangeOrCycleChangeWhilePlayingStopsTheCurrentDocumentsSegments)
{
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Phrase.wav");
    ASSERT_NE(wave, nullptr);
    SVArrangementDocument* document = SVArrangementDocument::create();
    GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    document->addWindowController(controller.get());
    SVTrack* track = addPhraseTrack(document->getArrangement(), wave);
    SVPlaySegStruct* playSegment = track->getPlayChain();
    ASSERT_NE(playSegment, nullptr);
    app()->withoutMixerWindow();
    app()->setCurrentController(controller.get());
    ASSERT_EQ(app()->getCurrentDocument(), document);

    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "the loop switched on", [&] { app()->setLoopState(true); } },
        { "the loop switched off", [&] { app()->setLoopState(false); } },
        { "the arrangement's play range handed to the transport", [&] { app()->playRangeDidChange(); } },
        { "the time manager's cycle moved", [&] {
             manager->setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(0.5),
                 GNAudioTimeStamp::timeStampWithSongTime(2.75));
         } },
    };
    for (const bool playing : { true, false }) {
        if (playing) {
            perform("SVStartPlayingAction");
            ASSERT_TRUE(manager->isPlaying());
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (playing ? " while playing" : " standing"));
            playSegment->startAtTime(0.0);
            ASSERT_TRUE(playSegment->isStarted());
            c.change();
            EXPECT_EQ(playSegment->isStarted(), !playing);
        }
        if (playing) {
            perform("SVStopPlayingAction");
            ASSERT_FALSE(manager->isPlaying());
        }
    }
    playSegment->updateForPlayPosition(nullptr);
    app()->setCurrentController(nullptr);
    app()->makeCurrent(arrangement);
    document->getArrangement()->dismantle();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

// A playback of its own (sync mode 0, not scrubbing) records from the
// cycle start when punching in and up to the cycle stop when punching out;
// scrubbing or following an outside transport punches nothing.
TEST_F(SVSonavireApplicationTransportTest, PunchingTakesTheCycleEndsOnlyInAPlaybackOfItsOwn)
{
    GNAudioMixer* mixer = arrangement->getMixerIfAny();
    ASSERT_NE(mixer, nullptr);
    manager->_setCycleRange(GNAudioTimeStamp::timeStampWithSongTime(2.0), GNAudioTimeStamp::timeStampWithSongTime(6.0));
    const struct {
        bool punchIn, punchOut;
        int32_t syncMode, playMode;
        bool wantIn, wantOut;
    } cases[] = {
        { true, false, 0, GNAudioTimeManager::PlayModeAsynchronous, true, false },
        { false, true, 0, GNAudioTimeManager::PlayModeAsynchronous, false, true },
        { true, true, 0, GNAudioTimeManager::PlayModeAsynchronous, true, true },
        { false, false, 0, GNAudioTimeManager::PlayModeAsynchronous, false, false },
        { true, true, 0, GNAudioTimeManager::PlayModeScrubbing, false, false },
        { true, true, 1, GNAudioTimeManager::PlayModeAsynchronous, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.punchIn << ", out " << c.punchOut << ", sync mode "
                                        << c.syncMode << ", play mode " << c.playMode);
        app()->setPunchIn(c.punchIn);
        app()->setPunchOut(c.punchOut);
        EXPECT_EQ(app()->isPunchIn(), c.punchIn);
        EXPECT_EQ(app()->isPunchOut(), c.punchOut);
        manager->setSyncMode(c.syncMode);
        app()->startPlayingWithMode(c.playMode);
        ASSERT_TRUE(manager->isPlaying());
        EXPECT_EQ(mixer->getPunchInTimeStamp(), c.wantIn ? manager->getCycleStart() : nullptr);
        EXPECT_EQ(mixer->getPunchOutTimeStamp(), c.wantOut ? manager->getCycleStop() : nullptr);
        manager->stopPlaying();
    }
    manager->setSyncMode(0);
}

// Render-thread playback: the time manager's timer and its queueing of the
// host's start and stop go off, the cache times and the start margin become
// 3600 s, and a phrase far after the play-range start streams at once; the
// preferences leave it again on a device that is no ReWire 2 client (or with
// the preference off), and the cache duration applies again.
TEST_F(SVSonavireApplicationTransportTest, RenderThreadPlaybackStreamsEverythingUntilThePreferencesLeaveIt)
{
    TemporaryFolder folder;
    SVSourceWave* wave = recordedPhraseWave(folder / "Phrase.wav");
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> phrase = phraseArrangement(wave);
    app()->makeCurrent(phrase.get());
    SVPlaySegStruct* playSegment = phrase->getTrackAtIndex(0)->getPlayChain();
    ASSERT_NE(playSegment, nullptr);
    preferences->setObjectForKey(GNNumber::createWithInt(5), text("SVAudioCacheDuration"));
    SVPreferences::getSharedPreferences()->applyCacheDuration();
    ASSERT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), 2.5);
    manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(-10.0), nullptr);
    SVPreferences::setRenderThreadPlaybackFunction([](bool enter) {
        auto* application = static_cast<SVSonavireApplication*>(GNApplication::getApplication());
        enter ? application->enterRenderThreadPlayback() : application->leaveRenderThreadPlayback();
    });

    // The time manager's three flags, the start margin and the cache times.
    const auto expectTransport = [&](bool timerOn, double margin, double after, double before) {
        EXPECT_EQ(manager->isPlaybackTimerEnabled(), timerOn);
        EXPECT_EQ(manager->queuesHostStart(), timerOn);
        EXPECT_EQ(manager->queuesHostStop(), timerOn);
        EXPECT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), margin);
        EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeAfterPosition(), after);
        EXPECT_DOUBLE_EQ(GNSoundFile::getCacheTimeBeforePosition(), before);
    };
    for (const bool preferenceOff : { false, true }) {
        SCOPED_TRACE(preferenceOff ? "the preference switched off" : "a device that is no ReWire 2 client");
        app()->enterRenderThreadPlayback();
        expectTransport(false, 3600.0, 3600.0, 3600.0);
        EXPECT_TRUE(playSegment->isStarted()) << "12 s after the play-range start";
        // A changed cache duration waits for the end of render-thread playback.
        SVPreferences::getSharedPreferences()->applyCacheDuration();
        EXPECT_DOUBLE_EQ(SVPlaySegStruct::getPlayMargin(), 3600.0);

        if (preferenceOff)
            preferences->setObjectForKey(GNNumber::createWithBool(false), text("SVEnableToStartPlaybackInRenderThread"));
        SVPreferences::getSharedPreferences()->applyHardwarePreferences();
        expectTransport(true, 2.5, 1.0, 4.0);
        app()->updatePlaySegmentsForTime(nullptr);
        EXPECT_FALSE(playSegment->isStarted());
    }
    SVPreferences::setRenderThreadPlaybackFunction(nullptr);
    preferences->setObjectForKey(nullptr, text("SVEnableToStartPlaybackInRenderThread"));
    app()->makeCurrent(arrangement);
    phrase->dismantle();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

TEST_F(SVSonavireApplicationTransportTest, ThePlaybackRateIsOneForTheOriginalDespiteWindingAndSpeed)
{
    arrangement->setPlayTempoDirectly(1.5);
    app()->setSpeedFactor(2.0);
    EXPECT_DOUBLE_EQ(app()->getPlaybackRate(), 3.0);
    manager->setFastForward(true);
    EXPECT_DOUBLE_EQ(app()->getPlaybackRate(), 9.0);
    manager->setFastRewind(true);
    EXPECT_DOUBLE_EQ(app()->getPlaybackRate(), 9.0) << "fast forward counts before rewind";
    app()->setPlayOriginal(true);
    EXPECT_DOUBLE_EQ(app()->getPlaybackRate(), 1.0);
    app()->makeCurrent(nullptr);
    app()->setPlayOriginal(false);
    EXPECT_DOUBLE_EQ(app()->getPlaybackRate(), 1.0);
}

TEST_F(SVSonavireApplicationTransportTest, PlayFlagsLastOnePlaybackAndTheCursorEndsWithIt)
{
    app()->setPlayOriginal(true);
    app()->setPlayDetectedPitch();
    perform("SVStartPlayingAction");
    manager->setFastForward(true);
    runBuffer(framesFor(0.05));
    EXPECT_TRUE(app()->isPlayingOriginal());
    // The delegate keeps no cursor over the arrangement once it heard of the
    // stop: a buffer that still comes converts nothing.
    app()->audioTimeManagerDidStopPlaying(manager);
    stamp->invalidate();
    manager->willProcessBuffer(framesFor(0.05));
    manager->didProcessBuffer();
    EXPECT_FALSE(stamp->isSongTimeValid());
    EXPECT_FALSE(app()->isPlayingOriginal());
    EXPECT_FALSE(app()->isPlayingDetectedPitch());
    EXPECT_FALSE(app()->isPlaybackFromMidiInput());
    EXPECT_FALSE(manager->isFastForward());
    perform("SVStopPlayingAction");
    EXPECT_FALSE(manager->isPlaying());
}

TEST_F(SVSonavireApplicationTransportTest, StopWhileStoppedGoesToThePlayRangeStartThenTheFirstNote)
{
    arrangement->setPlayRange(false, 2.0, 6.0, 0);
    arrangement->_setArrCurrentPos(4.0);
    perform("SVStopPlayingAction");
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), 2.0);
    // Already at the start: the earliest note (none: the arrangement's answer).
    perform("SVStopPlayingAction");
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), arrangement->getEarliestNoteStartTime());
    // The transport stands where the arrangement does.
    ASSERT_NE(manager->getPlayRangeStart(), nullptr);
    EXPECT_DOUBLE_EQ(manager->getPlayRangeStart()->getSongTime(), arrangement->getCurrentPosition());
}

// Playing, the left locator plays on from the play-range start; the right
// one from the play-range end.
TEST_F(SVSonavireApplicationTransportTest, TheLocatorsWhilePlayingRestartPlaybackThere)
{
    struct LocatorCase {
        const char* action;
        double expected;
    };
    for (const LocatorCase& c : { LocatorCase { "SVGoToLeftLocatorAction", 2.0 },
             LocatorCase { "SVGoToRightLocatorAction", 6.0 } }) {
        SCOPED_TRACE(c.action);
        arrangement->setPlayRange(false, 2.0, 6.0, 0);
        arrangement->setLoopState(false);
        arrangement->_setArrCurrentPos(4.0);
        perform("SVTogglePlayingAction");
        ASSERT_TRUE(manager->isPlaying());
        const int32_t frames = framesFor(0.05);
        for (int32_t i = 0; i < 4; ++i)
            runBuffer(frames);
        perform(c.action);
        EXPECT_TRUE(manager->isPlaying());
        EXPECT_NEAR(runBuffer(frames), c.expected, 1e-9);
        perform("SVStopPlayingAction");
        ASSERT_FALSE(manager->isPlaying());
    }
}

// Play on the transport bar starts where the bar put the position: typed
// into its position field (inside the cycled range, before it, or with the
// cycle off) or set by its locator buttons, also after a playback that
// ended somewhere else. Bars of 2.4 s at 100 bpm; the range is the second.
TEST_F(SVSonavireApplicationTransportTest, PlayOnTheBarStartsWhereTheBarPutThePosition)
{
    searchDefinitionsBesideProgram();
    app()->withoutMixerWindow();
    app()->createMainMenu();
    app()->setupTransport();
    SVTransportBarController* shared = SVTransportBarController::getSharedInstanceIfAny();
    ASSERT_NE(shared, nullptr);
    SVTransportBarViewController* bar = shared->getViewController();
    ASSERT_NE(bar, nullptr);
    bar->setArrangement(arrangement);
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), 100.0, false);
    arrangement->setPlayRange(false, 2.4, 4.8, 0);
    const int32_t frames = framesFor(0.05);

    struct Case {
        const char* what;
        bool cycle;
        double typed;
        GNButton* button;
        double expected;
    };
    const Case kCases[] = {
        { "typed inside the cycled range", true, 3.0, nullptr, 3.0 },
        { "typed before the cycled range", true, 1.2, nullptr, 1.2 },
        { "typed after the range, no cycle", false, 6.0, nullptr, 6.0 },
        { "left locator from before the range", true, 1.2, bar->getGoToLeftLocatorButton(), 2.4 },
        { "left locator from inside the range", false, 3.6, bar->getGoToLeftLocatorButton(), 2.4 },
        { "right locator from inside the range", false, 3.6, bar->getGoToRightLocatorButton(), 4.8 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        app()->setLoopState(c.cycle);
        bar->getPlayPositionField()->setFloatValue(static_cast<float>(c.typed));
        bar->getPlayPositionField()->sendAction();
        if (c.button)
            c.button->sendAction();
        EXPECT_NEAR(bar->getPlayPositionField()->getFloatValue(), c.expected, 1e-4) << "the bar shows another position";
        bar->getPlayButton()->sendAction();
        ASSERT_TRUE(manager->isPlaying());
        EXPECT_NEAR(runBuffer(frames), c.expected, 1e-4);
        // Played on for a while, so that the next case starts from a
        // transport that stopped somewhere else.
        for (int32_t i = 0; i < 30; ++i)
            runBuffer(frames);
        bar->getStopButton()->sendAction();
        ASSERT_FALSE(manager->isPlaying());
    }
    bar->setArrangement(nullptr);
    SVTransportBarController::releaseSharedInstance();
    SVSonavireApplication::setTransportBarArrangementHook(nullptr);
}

TEST_F(SVSonavireApplicationTransportTest, BarStepsGoToBarStartsAndBeforeTheFirstBarToBarMinusOne)
{
    SVTimeTrack* track = arrangement->getTimeTrack();
    const double bar = track->getSecondsPerBarAtTime(0.0);
    arrangement->_setArrCurrentPos(bar * 1.5);
    perform("SVGotoNextBarAction");
    EXPECT_NEAR(arrangement->getCurrentPosition(), bar * 2, 1e-9);
    perform("SVGotoPreviousBarAction");
    EXPECT_NEAR(arrangement->getCurrentPosition(), bar, 1e-9);
    arrangement->_setArrCurrentPos(bar * 0.5);
    perform("SVGotoPreviousBarAction");
    EXPECT_NEAR(arrangement->getCurrentPosition(), track->getTimeForBarBeatTick(-1, 1, 1, 0), 1e-9);
    EXPECT_LT(arrangement->getCurrentPosition(), 0.0);
}

TEST_F(SVSonavireApplicationTransportTest, WithoutAnArrangementBeatsConvertAtTheEnvironmentsTempoOr120)
{
    app()->makeCurrent(nullptr);
    manager->setTimeEnvironment(nullptr);
    EXPECT_DOUBLE_EQ(app()->audioTimeManagerGetSongTimeForBeat(manager, 2.0), 1.0);
    app()->makeCurrent(arrangement);
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), 100.0, false);
    EXPECT_NEAR(app()->audioTimeManagerGetSongTimeForBeat(manager, 2.0), 1.2, 1e-9);
    EXPECT_NEAR(app()->audioTimeManagerGetBeatForSongTime(manager, 1.2), 2.0, 1e-9);
}

TEST_F(SVSonavireApplicationTransportTest, ScrubbingFollowsTheRunningSongTimeWithoutOvershoot)
{
    arrangement->_setArrCurrentPos(1.0);
    perform("SVStartPlayingAction");
    runBuffer(framesFor(0.01));
    app()->setSyncTimeFromDevice(true);
    ASSERT_TRUE(app()->isScrubbing());
    app()->setRunningSongTime(2.0);
    double last = 0.0;
    for (int32_t i = 0; i < 2000; ++i) {
        last = runBuffer(framesFor(0.01));
        EXPECT_LE(last, 2.0 + 1e-12);
    }
    EXPECT_NEAR(last, 2.0, 0.01);
    perform("SVStopPlayingAction");
    EXPECT_FALSE(app()->isScrubbing());
}

TEST_F(SVSonavireApplicationTransportTest, AJogEventWhilePlayingFirstOnlySwitchesToScrubbing)
{
    arrangement->_setArrCurrentPos(1.0);
    perform("SVStartPlayingAction");
    runBuffer(framesFor(0.01));
    app()->handleJogWheel(1, 10.0, 24.0);
    EXPECT_TRUE(app()->isScrubbing());
    const double running = app()->getRunningSongTime();
    app()->handleJogWheel(1, 10.25, 4.0);
    EXPECT_GT(app()->getRunningSongTime(), running);
    perform("SVStopPlayingAction");

    // Stopped, a jog event moves the position itself.
    arrangement->_setArrCurrentPos(1.0);
    app()->handleJogWheel(-1, 20.0, 4.0);
    EXPECT_LT(arrangement->getCurrentPosition(), 1.0);
}

TEST_F(SVSonavireApplicationTransportTest, AJogWithoutPositiveScaleOrRealTimeIsIgnoredAndSaidOnce)
{
    LogCapture log;
    arrangement->_setArrCurrentPos(1.0);
    app()->handleJogWheel(3, 5.0, 0.0);
    app()->handleJogWheel(3, std::numeric_limits<double>::quiet_NaN(), 24.0);
    app()->handleJogWheel(3, 6.0, -1.0);
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), 1.0);
    EXPECT_EQ(log.count("handleJogWheel"), 1);
}

TEST_F(SVSonavireApplicationTransportTest, QuarterTapsEveryPointSixSecondsGiveOneHundredBpm)
{
    // Tapping corrects a map near the taps: it starts at 102 bpm.
    SVTimeTrack* track = arrangement->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), 102.0, false);
    perform("SVTakeTimeFromTempoTappingAction");
    ASSERT_TRUE(app()->getRecordingExternalTempoFlag());
    perform("SVStartPlayingAction");
    const int32_t frames = framesFor(0.01);
    // Taps on the virtual clock: one every 0.6 s, timed by system time.
    double nextTap = systemTime + 0.3;
    for (int32_t buffer = 0; buffer < 500; ++buffer) {
        runBuffer(frames);
        while (nextTap <= systemTime) {
            tap("SVTempoTappingQuarterBeatAction", nextTap);
            nextTap += 0.6;
        }
    }
    ASSERT_NE(app()->getTempoTaps(), nullptr);
    EXPECT_GE(app()->getTempoTaps()->getCount(), 7);
    perform("SVStopPlayingAction");
    app()->handlePlaybackStopped();
    EXPECT_NEAR(track->getTempoAtTime(2.0), 100.0, 0.5);
    EXPECT_NEAR(track->getTempoAtTime(4.0), 100.0, 0.5);
    EXPECT_FALSE(app()->getRecordingExternalTempoFlag());
    EXPECT_NE(app()->getLastTempoTaps(), nullptr);
}

TEST_F(SVSonavireApplicationTransportTest, ACancelledTappingRunLeavesTheTempoMap)
{
    perform("SVTakeTimeFromTempoTappingAction");
    perform("SVStartPlayingAction");
    for (int32_t i = 0; i < 4; ++i) {
        runBuffer(framesFor(0.3));
        tap("SVTempoTappingQuarterBeatAction", systemTime);
    }
    app()->stopRecordingExternalTempo();
    perform("SVStopPlayingAction");
    app()->handlePlaybackStopped();
    EXPECT_DOUBLE_EQ(arrangement->getTimeTrack()->getTempoAtTime(1.0), 120.0);
    EXPECT_EQ(app()->getLastTempoTaps(), nullptr);
}

TEST_F(SVSonavireApplicationTransportTest, SyncWithoutPortsAttachesNothing)
{
    preferences->setObjectForKey(text("None"), text("SVMidiClockSlave"));
    preferences->setObjectForKey(text("None"), text("SVMTCSlave"));
    preferences->setObjectForKey(text("None"), text("SVMidiClockMaster"));
    preferences->setObjectForKey(text("None"), text("SVMTCMaster"));
    app()->answers = { 1, 1 };
    perform("SVToggleSyncMasterAction");
    perform("SVToggleSyncSlaveAction");
    EXPECT_TRUE(app()->isSyncMaster());
    EXPECT_TRUE(app()->isSyncSlave());
    EXPECT_EQ(manager->getClockSender(), nullptr);
    EXPECT_EQ(manager->getMtcSender(), nullptr);
    EXPECT_EQ(manager->getClockReceiver(), nullptr);
    EXPECT_EQ(manager->getMtcReceiver(), nullptr);
    ASSERT_EQ(app()->alerts.size(), 2u);
    EXPECT_EQ(app()->alerts[0].title, "Send MIDI Sync");
    EXPECT_EQ(app()->alerts[1].title, "Receive MIDI Sync");
}

TEST_F(SVSonavireApplicationTransportTest, SyncOnEveryPortAttachesSendersAndReceiversOnlyWhileRunningAlone)
{
    ASSERT_GT(GNMidiPort::getDestinationPorts()->getCount(), 0) << "the loop-back backend offers ports";
    for (const char* key : { "SVMidiClockSlave", "SVMTCSlave", "SVMidiClockMaster", "SVMTCMaster" })
        preferences->setObjectForKey(text("All"), text(key));
    // Inside a host the components stay as they are; the change is told.
    manager->setSyncMode(GNAudioTimeManager::SyncModeBridgeClient);
    app()->setSyncMaster(true);
    EXPECT_EQ(manager->getClockSender(), nullptr);
    app()->setSyncMaster(false);
    manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);

    app()->setSyncMaster(true);
    EXPECT_NE(dynamic_cast<GNMidiClockSender*>(manager->getClockSender()), nullptr);
    auto* timeCode = dynamic_cast<GNMTCSender*>(manager->getMtcSender());
    ASSERT_NE(timeCode, nullptr);
    EXPECT_EQ(timeCode->getFrameRateType(), app()->getSmpteType());
    EXPECT_EQ(manager->getClockReceiver(), nullptr);
    app()->setSyncSlave(true);
    EXPECT_NE(dynamic_cast<GNMidiClockReceiver*>(manager->getClockReceiver()), nullptr);
    auto* received = dynamic_cast<GNMTCReceiver*>(manager->getMtcReceiver());
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->ignoresHours(), app()->getSmpteIgnoresHours());
    app()->setSyncMaster(false);
    app()->setSyncSlave(false);
    EXPECT_EQ(manager->getClockSender(), nullptr);
    EXPECT_EQ(manager->getMtcSender(), nullptr);
    EXPECT_EQ(manager->getClockReceiver(), nullptr);
    EXPECT_EQ(manager->getMtcReceiver(), nullptr);
}

// Reads what left the loop-back port as lines of hexadecimal bytes, one
// line a send, and the SMPTE type of the run; mido parses them. Checks that
// playback starts with song position 0 and continue (never start), that 24
// clocks come a quarter (the 2 s cycle at 120 bpm: 96 before the wrap), that
// the wrap sends stop, song position 0 and continue, and that every full
// time code frame's rate bits name the SMPTE type. Prints the counts; exits
// 1 with the reason.
constexpr const char* kLoopbackSyncScript = R"(
import sys, mido
lines = open(sys.argv[1]).read().split()
smpte = int(sys.argv[2])
parser = mido.Parser()
for line in lines:
    parser.feed(bytes.fromhex(line))
messages = list(parser)
def fail(reason):
    print(reason); sys.exit(1)
# What the clock sends; stopped, it tells each new position.
clock = [m for m in messages if m.type in ('songpos', 'continue', 'stop', 'start', 'clock')]
kinds = [m.type for m in clock]
print('sent', [k for k in kinds if k != 'clock'], kinds.count('clock'), 'clocks')
if 'start' in kinds:
    fail('a start was sent')
if 'continue' not in kinds:
    fail('no continue')
go = kinds.index('continue')
if go == 0 or kinds[go - 1] != 'songpos' or clock[go - 1].pos != 0:
    fail('the start does not tell position 0 first')
stop = kinds.index('stop', go)
clocks = kinds[go:stop].count('clock')
print('clocksBeforeWrap', clocks)
if abs(clocks - 96) > 1:
    fail('%d clocks in the 4 quarters of the cycle' % clocks)
if kinds[stop:stop + 3] != ['stop', 'songpos', 'continue'] or clock[stop + 1].pos != 0:
    fail('the wrap sends %s' % kinds[stop:stop + 3])
rates = set((m.frame_value >> 1) & 3 for m in messages if m.type == 'quarter_frame' and m.frame_type == 7)
print('rateBits', sorted(rates))
if rates != {smpte}:
    fail('rate bits %s for SMPTE type %d' % (sorted(rates), smpte))
)";

// As sync master on the loop-back port: what the port sends, read with mido,
// for each SMPTE type. The buffers run on the audio clock a little ahead of
// it; the port sends each message when its time has come.
TEST_F(SVSonavireApplicationTransportTest, AsSyncMasterTheLoopbackPortCarriesClockPositionsAndTimeCode)
{
    auto* loopback = dynamic_cast<PlatformMidiLoopback*>(PlatformMidi::getShared());
    ASSERT_NE(loopback, nullptr);
    std::mutex sentLock;
    std::vector<std::vector<uint8_t>> sent;
    loopback->setSendObserver([&](int32_t, const std::vector<uint8_t>& bytes) {
        const std::lock_guard<std::mutex> hold(sentLock);
        sent.push_back(bytes);
    });
    for (const char* key : { "SVMidiClockSlave", "SVMTCSlave" })
        preferences->setObjectForKey(text("All"), text(key));
    arrangement->setPlayRange(false, 0.0, 2.0, 0);
    arrangement->setLoopState(true);
    // The senders time their messages by the current device's buffers.
    GNAudioDevice::setCurrentDevice(device);
    const int32_t frames = device->getPreferredBufferSize();
    ASSERT_GT(frames, 0);
    app()->createMainMenu();
    TemporaryFolder folder;
    for (int32_t smpte = 0; smpte < 4; ++smpte) {
        SCOPED_TRACE(testing::Message() << "SMPTE type " << smpte);
        // The menu takes the stored type; the time code sender the menu's.
        preferences->setObjectForKey(GNNumber::createWithInt(smpte), text("SVSmpteType"));
        app()->createMainMenu();
        ASSERT_EQ(app()->getSmpteType(), smpte);
        app()->setSyncMaster(true);
        app()->handArrangementToTransport();
        {
            const std::lock_guard<std::mutex> hold(sentLock);
            sent.clear();
        }
        systemTime = GNAudioGetTime() + 0.05;
        perform("SVStartPlayingAction");
        ASSERT_TRUE(manager->isPlaying());
        // 2.5 s of buffers, each run just before its time as a device runs
        // it: the cycle of 2 s wraps once.
        const double end = systemTime + 2.5;
        while (systemTime < end) {
            while (GNAudioGetTime() < systemTime - 0.005)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            runBuffer(frames);
        }
        // Every message is due by the end of the last buffer.
        while (GNAudioGetTime() < systemTime + 0.1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        perform("SVStopPlayingAction");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app()->setSyncMaster(false);
        const std::string file = (folder / ("sent" + std::to_string(smpte) + ".txt")).string();
        {
            const std::lock_guard<std::mutex> hold(sentLock);
            std::ofstream out(file);
            for (const std::vector<uint8_t>& bytes : sent) {
                for (uint8_t byte : bytes)
                    out << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
                out << '\n';
            }
        }
        std::string output;
        const int result = runTool({ "/usr/bin/python3", "-c", kLoopbackSyncScript, file, std::to_string(smpte) }, &output);
        EXPECT_EQ(result, 0) << output;
    }
    loopback->setSendObserver(nullptr);
}

// As sync slave of a 100 bpm MIDI clock played into the loop-back port
// (song position 0, continue, a clock every 25 ms), the transport starts on
// its own and its song time moves as the 120 bpm map turns the master's
// beats into seconds: 100 / 120 of the clock's time, within 1 %.
// Each message is stamped with the moment it is due, as a driver stamps what
// arrives, and everything due by a buffer's start is delivered before that
// buffer runs: a test thread that a loaded machine holds back delivers late
// but never out of order with the buffers or stamped with its own delay.
TEST_F(SVSonavireApplicationTransportTest, AsSyncSlaveTheSongTimeFollowsAHundredBpmClock)
{
    auto* loopback = dynamic_cast<PlatformMidiLoopback*>(PlatformMidi::getShared());
    ASSERT_NE(loopback, nullptr);
    preferences->setObjectForKey(text("All"), text("SVMidiClockMaster"));
    GNAudioDevice::setCurrentDevice(device);
    const int32_t frames = device->getPreferredBufferSize();
    ASSERT_GT(frames, 0);
    // The port's stamps count from its opening; a stamp counted from just
    // before it is a few microseconds early throughout, which moves no rate.
    const double opened = GNAudioGetTime();
    app()->setSyncSlave(true);
    ASSERT_NE(manager->getClockReceiver(), nullptr);
    auto arriveAt = [&](double time, const uint8_t* bytes, int32_t length) {
        const auto milliseconds = static_cast<uint64_t>(std::llround(std::max(0.0, time - opened) * 1000.0));
        ASSERT_TRUE(loopback->setSourceMillisecondsForTesting(0, milliseconds));
        loopback->receive(0, bytes, length);
    };

    const double clockInterval = 60.0 / 100.0 / 24.0;
    systemTime = GNAudioGetTime() + 0.01;
    const uint8_t start[] = { 0xF2, 0, 0, 0xFB };
    arriveAt(systemTime, start, 4);
    double nextClock = systemTime + clockInterval;
    std::vector<std::pair<double, double>> followed;  // system time, song time
    const double end = systemTime + 3.0;
    while (systemTime < end) {
        // Each buffer runs when its time comes, as a device runs it.
        while (GNAudioGetTime() < systemTime - 0.005)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (; nextClock <= systemTime; nextClock += clockInterval) {
            const uint8_t clock = 0xF8;
            arriveAt(nextClock, &clock, 1);
        }
        loopback->waitUntilDelivered();
        manager->processRequests();
        if (manager->isPlaying()) {
            const double songTime = runBuffer(frames);
            if (std::isfinite(songTime))
                followed.emplace_back(systemTime, songTime);
        } else {
            systemTime += frames / rate;
        }
    }
    ASSERT_GT(followed.size(), 100u) << "the clock did not start the transport";
    EXPECT_EQ(manager->getPlayMode(), GNAudioTimeManager::PlayModeSynchronous);
    // The last two seconds, after the receiver has settled on the rate.
    const double lastTime = followed.back().first;
    const double lastSong = followed.back().second;
    auto from = std::find_if(followed.begin(), followed.end(),
        [&](const std::pair<double, double>& one) { return one.first >= lastTime - 2.0; });
    ASSERT_NE(from, followed.end());
    const double rate = (lastSong - from->second) / (lastTime - from->first);
    EXPECT_NEAR(rate, 100.0 / 120.0, 0.01 * 100.0 / 120.0);
    app()->setSyncSlave(false);
}

TEST_F(SVSonavireApplicationTransportTest, TheHostTransportSyncTogglesTheTimeManagersFlag)
{
    const bool before = manager->followsHostTransport();
    perform("SVToggleSyncHostTransportAction");
    EXPECT_EQ(manager->followsHostTransport(), !before);
    perform("SVToggleSyncHostTransportAction");
    EXPECT_EQ(manager->followsHostTransport(), before);
}

TEST_F(SVSonavireApplicationTransportTest, PortamentoItemsFollowTheActionsTag)
{
    const struct {
        int32_t tag;
        float seconds;
    } cases[] = { { 0, 0.001f }, { 1, 0.03f }, { 2, 0.1f }, { 5, 0.03f } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
        item->setTag(c.tag);
        GNAction* action = GNAction::createWithName(text("SVTakeArrangementPortamentoAction"));
        action->setMenuItem(item);
        app()->performAction(action);
        EXPECT_FLOAT_EQ(arrangement->getPortamentoTime(), c.seconds);
    }
}

TEST_F(SVSonavireApplicationTransportTest, ACancelledSaveAsAndQuitKeepsTheProgramAndReloadRunsTheDevice)
{
    // "Save As & Quit", the save cancelled: the question returns; then
    // "Reload device driver" runs the device again.
    app()->answers = { 1, 0 };
    app()->saveResults = { false };
    app()->handleNotification(deviceFailure("the driver fell over"));
    EXPECT_EQ(app()->terminations, 0);
    EXPECT_EQ(app()->saves, 1);
    ASSERT_GE(app()->alerts.size(), 2u);
    EXPECT_EQ(app()->alerts[0].message, "Processing audio caused a fatal error. the driver fell over");

    // Saved: the program ends.
    app()->alerts.clear();
    app()->answers = { 1 };
    app()->saveResults = { true };
    app()->handleNotification(deviceFailure("the driver fell over"));
    EXPECT_EQ(app()->terminations, 1);
}

// A device that ran out of buffers says so as its chain stops, through
// the notification the application observes: one alert "Audio Device",
// under the key as spelt in the tables; a stop without an underrun says
// nothing.
TEST_F(SVSonavireApplicationTransportTest, ADeviceThatRanOutOfBuffersSaysSoOnceAsItStops)
{
    app()->addObservers();
    const struct {
        const char* what;
        bool underrun;
        size_t alerts;
    } cases[] = {
        { "a stop after an underrun", true, 1 },
        { "a stop without one", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app()->alerts.clear();
        device->setBufferUnderrunOccurred(c.underrun);
        device->stopChain(device.get(), nullptr);
        ASSERT_EQ(app()->alerts.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(app()->alerts[0].title, "Audio Device");
            EXPECT_EQ(app()->alerts[0].message,
                "A buffer underun occured. Please increase the buffer size to avoid underruns.");
        }
    }
}

TEST_F(SVSonavireApplicationTransportTest, ARunLoopExceptionQuitsAfterSaveAndQuitOnlyOnceSaved)
{
    GNException* exception = GNException::createWithNameReasonAndUserInfo(
        text("GNInternalInconsistencyException"), text("broken"), nullptr);
    app()->answers = { 1, 1, 0 };
    app()->saveResults = { false, false };
    app()->handleRunLoopException(exception);
    EXPECT_EQ(app()->fatalEnds, 0) << "two failed saves, then Ignore";
    EXPECT_EQ(app()->saves, 2);
    ASSERT_EQ(app()->alerts.size(), 3u);
    EXPECT_EQ(app()->alerts[0].title, "Internal Error");
    EXPECT_EQ(app()->alerts[0].message, "Runloop exception GNInternalInconsistencyException, reason: broken");
    app()->answers = { 1 };
    app()->handleRunLoopException(exception);
    EXPECT_EQ(app()->fatalEnds, 1);
    app()->answers = { 2 };
    app()->handleRunLoopException(exception);
    EXPECT_EQ(app()->fatalEnds, 2);
}

TEST_F(SVSonavireApplicationTransportTest, AFatalErrorStoresItsDescriptionBeforeEnding)
{
    app()->handleFatalError(text("the list lost a note"));
    GNObject* stored = preferences->getObjectForKey(text("GNAssertionDescription"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<GNString*>(stored)->getUTF8String(), "Error: the list lost a note\n");
    EXPECT_EQ(app()->fatalEnds, 1);
    std::ifstream in(GNPreferences::getPreferencesFilePath()->getPosixPath()->getUTF8String());
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("GNAssertionDescription"), std::string::npos) << written;
}

} // namespace

// The process really ends, with exit code 1, and the description it stored
// is in the preferences file it leaves, for the next start to report.
class SVSonavireApplicationTransportDeathTest : public SVSonavireApplicationTransportTest { };

TEST_F(SVSonavireApplicationTransportDeathTest, AFatalErrorEndsTheProcessWithItsDescriptionWritten)
{
    preferences->setObjectForKey(nullptr, text("GNAssertionDescription"));
    preferences->writeToStore();
    const std::string path = GNPreferences::getPreferencesFilePath()->getPosixPath()->getUTF8String();
    const auto written = [&path] {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(written().find("the ended process lost a note"), std::string::npos);
    // The process that ends runs this program again, with preferences of its
    // own: it is told to keep this test's file (and, running this test
    // again, finds that name already set).
    const char* inherited = std::getenv("GN_ENDED_PROCESS_PREFERENCES");
    const std::string kept = inherited ? inherited : path;
    ScopedEnvironment keeping { { "GN_ENDED_PROCESS_PREFERENCES", kept.c_str() } };
    EXPECT_EXIT(
        {
            GNPreferences::setPreferencesFilePath(
                GNFilePath::createWithPosixPath(text(std::getenv("GN_ENDED_PROCESS_PREFERENCES"))));
            app()->endsForReal = true;
            app()->handleFatalError(text("the ended process lost a note"));
        },
        testing::ExitedWithCode(1), "");
    const std::string left = written();
    EXPECT_NE(left.find("GNAssertionDescription"), std::string::npos) << left;
    EXPECT_NE(left.find("Error: the ended process lost a note"), std::string::npos) << left;
}
