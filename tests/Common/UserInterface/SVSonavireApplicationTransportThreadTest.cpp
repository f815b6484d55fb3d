// The editor application as the time manager's delegate while a device's
// thread runs buffers: the user-interface thread edits the tempo map,
// switches the current arrangement and scrubs meanwhile. The
// thread-sanitizer pass runs this program.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"

#include "tests/Common/UserInterface/TransportFixture.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The subclass stores into _currentArrangement and calls handArrangementToTransport itself, so a
// test can switch arrangements without a window or its controller.
class SwitchingApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(SwitchingApplication)
public:
    // As a window's controller does: playback stops, the new arrangement's
    // mixer is made and the arrangement published, playback starts again.
    void switchTo(SVArrangement* arrangement)
    {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        // Whether the transport runs is read before it is stopped, so a switch made while it
        // stands still leaves it stopped. That is why the first test starts playback itself after
        // its first switchTo.
        const bool playing = manager->isPlaying();
        if (playing)
            manager->stopPlaying();
        // The mixer is made before the store, so a device thread that loads the new pointer does
        // not meet an arrangement whose mixer is still to be created. Storing first would open
        // that gap.
        arrangement->createMixer();
        _currentArrangement.store(arrangement);
        handArrangementToTransport();
        if (playing)
            startTimeManagerPlayback();
    }
};

GN_DEFINE_CLASS(SwitchingApplication, SVSonavireApplication) { }

class SVSonavireApplicationTransportThreadTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return SwitchingApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        // The base set-up comes first, because app() casts the application member and the
        // transport fixture is set up with its result. The cast in app() holds because
        // makeApplication makes a SwitchingApplication.
        WindowTest::SetUp();
        transport.setUp(app());
        manager = transport.manager;
        device = transport.device;
        for (auto* arrangement : { &first, &second }) {
            *arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
            (*arrangement)->setPlayRange(false, 0.0, 2.0, 0);
            (*arrangement)->setLoopState(true);
        }
    }

    void TearDown() override
    {
        if (manager->isPlaying())
            manager->stopPlaying();
        // The transport is stopped before the engine is reset, and the mixers let go of the device
        // before the arrangements and the device are released. getMixerIfAny is used since an
        // arrangement that no test switched to may have no mixer, as second in the client-device
        // test.
        resetEngine();
        for (auto* arrangement : { &first, &second })
            if (GNAudioMixer* mixer = (*arrangement)->getMixerIfAny())
                mixer->setDevice(nullptr);
        first.reset();
        second.reset();
        device.reset();
        transport.tearDown();
        WindowTest::TearDown();
    }

    SwitchingApplication* app() { return static_cast<SwitchingApplication*>(application); }

    GNAudioTimeManager* manager = nullptr;
    GNRef<RecordingDevice> device;
    GNRef<SVArrangement> first;
    GNRef<SVArrangement> second;
    TransportFixture transport;
    GNAudioTimeStamp* stamp = transport.stamp;
};

} // namespace

TEST_F(SVSonavireApplicationTransportThreadTest, TempoEditsSwitchesAndScrubbingWhileADeviceThreadRunsBuffers)
{
    app()->switchTo(first);
    app()->startTimeManagerPlayback();
    ASSERT_TRUE(manager->isPlaying());
    std::atomic<bool> running { true };
    std::atomic<int32_t> buffers { 0 };
    std::atomic<int32_t> badTimes { 0 };
    std::thread deviceThread([&] {
        GNThread::registerRealTimeThread(256);
        while (running.load()) {
            // A pool for each pass releases what one buffer autoreleased, instead of letting it
            // pile up until the thread ends.
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            manager->willProcessBuffer(256);
            manager->didProcessBuffer();
            pool->release();
            // The song time is read right after the buffer, while the other thread may be changing
            // the tempo or the arrangement. NaN and infinity are counted here and checked once
            // after the join.
            const double heard = app()->getAudibleSongTime();
            if (!std::isfinite(heard))
                badTimes.fetch_add(1);
            buffers.fetch_add(1);
            std::this_thread::yield();
        }
        GNThread::unregisterRealTimeThread();
    });
    const auto waitForBuffers = [&](int32_t count) {
        // The wait is relative: called at 40 buffers with a count of 3, it returns at 43. The
        // buffer running at the call may be the first one counted, so at least two begin after it.
        const int32_t target = buffers.load() + count;
        while (buffers.load() < target)
            std::this_thread::yield();
    };
    // Each round waits three times for 3 buffers, so 20 rounds see at least 180, well above the
    // 100 expected at the end.
    for (int32_t round = 0; round < 20; ++round) {
        // Even rounds edit first and switch to second, odd rounds the reverse, so the tempo edit
        // hits the arrangement now playing.
        SVArrangement* current = round % 2 ? second.get() : first.get();
        SVTimeTrack* track = current->getTimeTrack();
        track->setTempoOfBarTimeDefinition(track->getFirstBarTimeDefinition(), 90.0 + round, false);
        waitForBuffers(3);
        app()->setSyncTimeFromDevice(true);
        // The scrubbed times run from 1.0 to 1.95 (round 19) and so stay inside the play range of
        // 0 to 2.
        app()->setRunningSongTime(1.0 + 0.05 * round);
        waitForBuffers(3);
        app()->setSyncTimeFromDevice(false);
        app()->switchTo(round % 2 ? first.get() : second.get());
        waitForBuffers(3);
    }
    running.store(false);
    deviceThread.join();
    EXPECT_EQ(badTimes.load(), 0);
    EXPECT_GT(buffers.load(), 100);
    EXPECT_TRUE(manager->isPlaying());
}

TEST_F(SVSonavireApplicationTransportThreadTest, AClientDevicesThreadStartsPlayingInsideItsBufferWithoutWaitingForIt)
{
    app()->switchTo(first);
    // A client device's host starts the transport from inside the device's
    // buffer: the new time environment is published without waiting for
    // that very buffer to end, and no timer is started off the
    // user-interface thread.
    std::atomic<bool> started { false };
    std::thread deviceThread([&] {
        GNThread::registerRealTimeThread(256);
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        manager->willProcessBuffer(256);
        // The delegate is called by hand between willProcessBuffer and didProcessBuffer. If it
        // waited for the buffer to end it would wait for its own thread, and started would stay
        // false.
        app()->audioTimeManagerWillStartPlaying(manager);
        started.store(true);
        manager->didProcessBuffer();
        pool->release();
        GNThread::unregisterRealTimeThread();
    });
    // The deadline turns a blocked start into a failed expectation with its message, where an
    // open-ended loop would spin on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(started.load()) << "the start waited for its own buffer";
    deviceThread.join();
    EXPECT_NE(manager->getTimeEnvironment(), nullptr);
    // Balances the start that the device thread announced by hand.
    app()->audioTimeManagerDidStopPlaying(manager);
}
