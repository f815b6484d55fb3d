// The melody view following playback on the test backend's clocked device:
// the follow timer reads the song time on the user-interface thread while
// the device's own thread advances it buffer by buffer. The thread-sanitizer
// pass runs this program too.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVPreferences.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What the application's delegate does per buffer: the song time of the
// buffer from the frames the device counted (audio thread; allocates
// nothing).
class FramesToSongTime : public GNAudioTimeManagerDelegate {
public:
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t) override
    {
        GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
        if (stamp && stamp->isSampleIndexValid())
            stamp->setSongTime(static_cast<double>(stamp->getSampleIndex()) / 48000.0);
    }
};

class ShowingView : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    SVArrangement* arrangement = nullptr;
};

class SVDazuViewFollowThreadTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        GNAudioClock::setClock(nullptr);
        GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        window = makeTopLevelWindow(400, 300);
        clip = GNClipView::create();
        clip->setEnclosingFrame(GNRect { { 0, 0 }, { 400, 300 } });
        window->getRootView()->addSubview(clip);
        view = GNAllocAndInit<ShowingView>().autorelease();
        view->arrangement = arrangement;
        view->setPixelsPerSecond(100);
        view->setFrame(0, 0, 4000, 300);
        clip->setDocumentView(view);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    void TearDown() override
    {
        view = nullptr;
        window->orderOut();
        window->release();
        arrangement->dismantle();
        arrangement.reset();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        WindowTest::TearDown();
    }

    GNRef<SVArrangement> arrangement;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    ShowingView* view = nullptr;
    TemporaryFolder folder;
};

} // namespace

TEST_F(SVDazuViewFollowThreadTest, TheFollowTimerReadsTheSongTimeWhileTheDeviceThreadAdvancesIt)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    FramesToSongTime delegate;
    manager->setDelegate(&delegate);
    GNRef<GNAudioClockedNullDevice> device =
        GNAudioClockedNullDevice::createWithRenderPath(filePathOf(folder / "render.wav"));
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    ASSERT_TRUE(device->isRunning());
    SVPreferences::setFollowsCursor(true);
    SVPreferences::setSmoothAutoscrolling(false);
    view->activate();
    manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    ASSERT_TRUE(manager->isPlaying());
    view->startFollowTimer();
    ASSERT_NE(view->getFollowTimer(), nullptr);

    // Tick after tick until half a second has played: each tick puts the
    // cursor at a song time published between the moments just before and
    // just after it, never further back than the tick before.
    struct Tick {
        double before;
        float x;
        double after;
    };
    std::vector<Tick> ticks;
    const bool played = waitUntil([&] {
        Tick tick { 0, 0, 0 };
        manager->getPlayedSongTime(&tick.before);
        view->getFollowTimer()->fire();
        tick.x = view->getStoredPlayCursorX();
        manager->getPlayedSongTime(&tick.after);
        ManualSoundFileTimers::fire();
        ticks.push_back(tick);
        return tick.before >= 0.5;
    }, 20.0);
    manager->stopPlaying();
    view->deactivate();
    device->stop();
    device->unloadDriver();
    GNAudioDevice::resetCurrentDevice();
    manager->setDelegate(nullptr);
    ASSERT_TRUE(played);
    ASSERT_GE(ticks.size(), 2u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        if (ticks[i].before > 0) {
            EXPECT_GE(ticks[i].x, view->getXForTime(ticks[i].before) - 1);
            EXPECT_LE(ticks[i].x, view->getXForTime(ticks[i].after));
        }
        if (i > 0)
            EXPECT_GE(ticks[i].x, ticks[i - 1].x);
    }
}
