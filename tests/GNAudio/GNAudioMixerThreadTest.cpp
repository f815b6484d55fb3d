// Edits of the mixer from the user-interface thread while a real-time thread
// renders buffers through it without pause: tracks inserted and removed and
// slot processors replaced never meet a pass half done, a replaced processor
// is stopped only after the pass has left it, and no buffer is skipped for
// them. Run under ThreadSanitizer too.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBuffers = 100000;
constexpr int32_t kFrames = 64;

using GNAudioMixerThreadTest = EngineTest;

} // namespace

TEST_F(GNAudioMixerThreadTest, TracksAndSlotProcessorsChangeWhileARealTimeThreadRenders)
{
    MixerRig rig(2, kFrames);
    rig.mixer->addInsertSlot();
    GNAudioMixerTrack* steady = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    std::vector<GNRef<ScaleEffect>> effects;

    std::atomic<bool> done { false };
    std::atomic<int64_t> wrongSamples { 0 };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(256);
        for (int32_t buffer = 0; buffer < kBuffers; ++buffer) {
            {
                GNNoAllocationScope tripwire;
                rig.device->renderNextBuffer();
            }
            // The steady track plays 0.25 on the left through a scale of 1
            // or no effect: never a half-made state in between.
            if (rig.device->getDeviceOutputBuffers()[0][0] != 0.25f)
                wrongSamples.fetch_add(1, std::memory_order_relaxed);
        }
        GNThread::unregisterRealTimeThread();
        done.store(true, std::memory_order_release);
    });

    int64_t edits = 0;
    while (!done.load(std::memory_order_acquire)) {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNAudioMixerTrack* added = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioMono, 0.0f);
        GNRef<ScaleEffect> effect = GNAllocAndInit<ScaleEffect>();
        steady->getInsertAtIndex(0)->setProcessor(effect);
        effects.push_back(effect);
        rig.mixer->removeTrack(added);
        edits += 3;
        pool->release();
    }
    audio.join();
    steady->getInsertAtIndex(0)->setProcessor(nullptr);

    EXPECT_GT(edits, 3);
    EXPECT_EQ(wrongSamples.load(), 0);
    // At most one skipped buffer per edit; these edits skip none.
    EXPECT_LE(rig.mixer->getSkippedBufferCount(), edits);
    EXPECT_EQ(rig.mixer->getSkippedBufferCount(), 0);
    int64_t processedWhileStopped = 0;
    for (const GNRef<ScaleEffect>& effect : effects) {
        processedWhileStopped += effect->processedWhileStopped.load();
        EXPECT_FALSE(effect->isRunning());
    }
    EXPECT_EQ(processedWhileStopped, 0);
    EXPECT_EQ(rig.mixer->getTrackCount(), 1);
}

namespace {

// A source that counts the buffers it renders. Armed, it holds the pass
// inside itself until the transport's playing state changes (at most two
// seconds), so that the user-interface thread's start or stop lands between
// this track and the next ones of the same pass.
class GateSource : public SignalSource {
public:
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        SignalSource::process(inputs, outputs, frameCount);
        rendered.fetch_add(1, std::memory_order_relaxed);
        if (!armed.exchange(false, std::memory_order_acq_rel))
            return;
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        const bool wasPlaying = manager->isPlaying();
        holding.store(true, std::memory_order_release);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (manager->isPlaying() == wasPlaying && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        holding.store(false, std::memory_order_release);
    }
    std::atomic<bool> armed { false };
    std::atomic<bool> holding { false };
    std::atomic<int64_t> rendered { 0 };
};

} // namespace

// A mixer that follows the transport starts and stops every track at the
// same buffer, also when the stop arrives while a pass is half through its
// tracks: the pass reads the transport once, as it begins.
TEST_F(GNAudioMixerThreadTest, AStopInTheMiddleOfAPassReachesEveryTrackAtTheSameBuffer)
{
    MixerRig rig(2, kFrames);
    rig.mixer->setFollowsTransport(true);
    std::vector<GNRef<GateSource>> sources;
    for (int32_t t = 0; t < 4; ++t) {
        sources.push_back(GNAllocAndInit<GateSource>());
        rig.addTrack(sources.back().get(), GNAudioMono);
    }
    std::atomic<bool> done { false };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(256);
        while (!done.load(std::memory_order_acquire)) {
            {
                GNNoAllocationScope tripwire;
                rig.device->renderNextBuffer();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        GNThread::unregisterRealTimeThread();
    });
    // The audio thread ends also when a check below gives up the test.
    struct Joined {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Joined()
        {
            done.store(true, std::memory_order_release);
            thread.join();
        }
    } joined { done, audio };

    constexpr int32_t kTakes = 5;
    for (int32_t take = 0; take < kTakes; ++take) {
        SCOPED_TRACE(take);
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        fireQueued();
        ASSERT_TRUE(waitUntil([&] { return sources.back()->rendered.load() > 20; }));
        // The first track holds a pass while the transport stops.
        sources.front()->armed.store(true);
        ASSERT_TRUE(waitUntil([&] { return sources.front()->holding.load(); }));
        _manager->stopPlaying();
        fireQueued();
        for (const GNRef<GateSource>& source : sources)
            EXPECT_EQ(source->rendered.load(), sources.front()->rendered.load());
        for (const GNRef<GateSource>& source : sources)
            source->rendered.store(0);
        pool->release();
    }
}
