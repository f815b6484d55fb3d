// The tour's links while a device's thread runs buffers: the user-interface
// thread starts and stops playback and changes the global pitch, formant
// and tempo through help links meanwhile. The thread-sanitizer pass runs
// this program.
#include "Common/UserInterface/SVOnlineHelp.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"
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
#include <cmath>
#include <string>
#include <thread>

namespace {

// Subclassing gives the test access to the application's current arrangement, which it sets
// directly instead of opening a document.
class TourApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(TourApplication)
public:
    void open(SVArrangement* arrangement)
    {
        // The mixer is made first, so the arrangement already has it once it becomes current and
        // reaches the transport.
        arrangement->createMixer();
        _currentArrangement.store(arrangement);
        handArrangementToTransport();
    }
};

GN_DEFINE_CLASS(TourApplication, SVSonavireApplication) { }

class SVOnlineHelpThreadTest : public WindowTest {
protected:
    // app() casts without a check and relies on this override making a TourApplication.
    GNApplication* makeApplication() override { return TourApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        transport.setUp(app());
        manager = transport.manager;
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->setPlayRange(false, 0.0, 2.0, 0);
        app()->open(arrangement.get());
        help = SVOnlineHelp::allocAndInit().get();
    }

    void TearDown() override
    {
        // Playback stops before the mixer loses its device, and the arrangement goes only after
        // both; the transport and the window fixture follow, in the reverse order of SetUp.
        help.reset();
        if (manager->isPlaying())
            manager->stopPlaying();
        resetEngine();
        if (GNAudioMixer* mixer = arrangement->getMixerIfAny())
            mixer->setDevice(nullptr);
        arrangement.reset();
        transport.tearDown();
        WindowTest::TearDown();
    }

    TourApplication* app() { return static_cast<TourApplication*>(application); }

    // The link must name an action, since createActionForLink returns null for one that does not.
    // The action runs on the calling thread, here the test's own.
    void follow(const std::string& link) { help->handleActionLink(SVOnlineHelp::createActionForLink(link)); }

    GNAudioTimeManager* manager = nullptr;
    GNRef<SVArrangement> arrangement;
    GNRef<SVOnlineHelp> help;
    TransportFixture transport;
};

} // namespace

TEST_F(SVOnlineHelpThreadTest, TourLinksStartAndStopPlaybackWhileADeviceThreadRunsBuffers)
{
    std::atomic<bool> running { true };
    std::atomic<int32_t> buffers { 0 };
    // Bad rates are only counted on the device thread and judged after the join.
    std::atomic<int32_t> badRates { 0 };
    std::thread deviceThread([&] {
        GNThread::registerRealTimeThread(256);
        while (running.load()) {
            // A pool for each pass keeps autoreleased objects from piling up while the loop runs.
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            manager->willProcessBuffer(256);
            manager->didProcessBuffer();
            pool->release();
            if (!std::isfinite(app()->getPlaybackRate()))
                badRates.fetch_add(1);
            buffers.fetch_add(1);
            std::this_thread::yield();
        }
        GNThread::unregisterRealTimeThread();
    });
    // Waits until the count has grown by the given number. A pass already under way may supply the
    // first, so waiting for 3 guarantees at least two passes that began after the call.
    const auto waitForBuffers = [&](int32_t count) {
        const int32_t target = buffers.load() + count;
        while (buffers.load() < target)
            std::this_thread::yield();
    };
    for (int32_t round = 0; round < 20; ++round) {
        // Round 7, for example, sends 97 bpm and 100 * (7 % 5) = 200 cents.
        follow("action://SVNullAction?globalTempoBpm=" + std::to_string(90 + round) + "&globalPitchCent="
            + std::to_string(100 * (round % 5)) + "&playPosition=0&play=1");
        waitForBuffers(3);
        EXPECT_TRUE(manager->isPlaying()) << round;
        // The formant changes during playback, while the tempo "nan" must be ignored; taken over,
        // it could show up as a playback rate that is not finite.
        follow("action://SVNullAction?globalFormantCent=-300&globalTempoBpm=nan");
        waitForBuffers(3);
        follow("action://SVNullAction?play=0");
        waitForBuffers(3);
        EXPECT_FALSE(manager->isPlaying()) << round;
    }
    // Cleared before the join, which would otherwise wait forever.
    running.store(false);
    deviceThread.join();
    EXPECT_EQ(badRates.load(), 0);
    // Twenty rounds with three waits of 3 buffers make at least 180.
    EXPECT_GT(buffers.load(), 100);
}
