// The wave view while the arrangement plays on the test backend's clocked
// device: drawing and clicks on the user-interface thread read the play
// state, the source wave's samples and curves while the device's thread
// runs the time manager. A click while playing leaves the position. The
// thread-sanitizer pass runs this program too.
#include "Common/UserInterface/SVTestWaveView.h"

#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNLog.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/Common/UserInterface/WaveViewEnvelopes.h"
#include "tests/Common/UserInterface/WaveViewFixtures.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds a two-second stereo melody (96000 samples at 48000) in a view inside a clip view, so that
// the test can draw, click and follow the position on its own thread while the device runs. The
// fixture keeps references to the arrangement and the waves; the melody, clip and view are plain
// pointers it never releases.
class SVTestWaveViewThreadTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNAudioClock::setClock(nullptr);
        // Hands the sound file timers to the test, which fires them itself once a round.
        GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        window = makeTopLevelWindow(1830, 570);
        clip = GNClipView::create();
        clip->setEnclosingFrame(GNRect { { 0, 0 }, { 1830, 570 } });
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<ShowingWaveView>().autorelease();
        view->setFrame(0, 0, 1830, 570);
        clip->setDocumentView(view);
        std::vector<float> samples(96000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i % 100) / 100.0f;
        melody = addMelodyOfSamples(arrangement, folder / "wave.wav", { samples, samples }, 48000, 0.005, waves);
        ASSERT_NE(melody, nullptr);
        view->arrangement = arrangement;
        view->edited = melody;
        view->fitToArrangement();
    }
    void TearDown() override
    {
        view = nullptr;
        window->orderOut();
        window->release();
        arrangement->dismantle();
        arrangement.reset();
        waves.clear();
        // The hooks are static, so they would outlast this fixture if they were not reset.
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        WindowTest::TearDown();
    }

    GNRef<SVArrangement> arrangement;
    std::vector<GNRef<SVSourceWave>> waves;
    SVMelody* melody = nullptr;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    ShowingWaveView* view = nullptr;
    TemporaryFolder folder;
};

} // namespace

TEST_F(SVTestWaveViewThreadTest, DrawingAndClicksRunWhileTheDeviceThreadPlays)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNRef<GNAudioClockedNullDevice> device =
        GNAudioClockedNullDevice::createWithRenderPath(filePathOf(folder / "render.wav"));
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(device->isRunning());
    // Differs from the 0.25 s that is clicked below, so a click that wrongly moved the position
    // would show.
    view->setCurrentPosition(0.125);
    manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    ASSERT_TRUE(manager->isPlaying());

    LogCapture log;
    int32_t rounds = 0;
    size_t lines = 0;
    const bool played = waitUntil([&] {
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        view->drawRect(view->getVisibleRect());
        context->unlockFocus();
        lines += envelopeLinesOf(context->drawings).size();
        // x 1400 is (1400 - 1000) / 1600 = 0.25 s, sample 12000. The x is the view's own, so
        // scrolling by the next line does not change what is clicked.
        view->mouseDown(1000 + 0.25f * 1600, 100, 0, 1);
        view->followCurrentPosition();
        ManualSoundFileTimers::fire();
        return ++rounds >= 20;
    }, 20.0);
    // Checked before the stop: had playback ended early, the later rounds would not have tested
    // clicks while playing.
    EXPECT_TRUE(manager->isPlaying());
    // Everything is shut down before the ASSERT on the wait, because a failing ASSERT returns at
    // once and would leave the device running into the next test.
    manager->stopPlaying();
    device->stop();
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();
    ASSERT_TRUE(played);
    GNLogFlush();
    // Every click logged the samples under it; none moved the position.
    EXPECT_EQ(log.count("pos: 12000  0.250000"), rounds);
    EXPECT_EQ(view->getCurrentPosition(), 0.125);
    // A drawing gives two polylines, the maxima and minima of a single layer, although the file is
    // stereo.
    EXPECT_EQ(lines, static_cast<size_t>(2 * rounds));
    // Stopped, a click moves it.
    view->mouseDown(1000 + 0.5f * 1600, 100, 0, 1);
    EXPECT_DOUBLE_EQ(view->getCurrentPosition(), 0.5);
}
