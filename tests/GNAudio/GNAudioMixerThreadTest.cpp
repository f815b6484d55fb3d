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
