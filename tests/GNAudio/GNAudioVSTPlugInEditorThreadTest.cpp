// A plug-in's editor opened, idled, sent keys and closed on the
// user-interface thread while a real-time thread has the same plug-in
// process buffer after buffer: the editor's calls take the editor lock, the
// processing takes none and allocates nothing. Run under ThreadSanitizer too.
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/plugins/TestPlugInLoading.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFrames = 64;
constexpr int32_t kRounds = 2000;

// Every plug-in has its panel shown.
class ShownEditors : public GNAudioVSTPlugIn::EditorHost {
public:
    bool hasEditorWindow(GNAudioVSTPlugIn*) override { return true; }
    bool resizeEditor(GNAudioVSTPlugIn*, int32_t, int32_t) override { return true; }
    void redisplayEditor(GNAudioVSTPlugIn*) override { }
    void startIdling() override { }
    void stopIdling() override { }
};

class GNAudioVSTPlugInEditorThreadTest : public PoolTest { };

TEST_F(GNAudioVSTPlugInEditorThreadTest, EditorCallsRunBesideProcessingWithoutLocksOrAllocationsOnTheAudioThread)
{
    ShownEditors host;
    GNAudioVSTPlugIn::setEditorHost(&host);
    GNAudioVSTPlugIn::setSettleTime(0.0);
    GNAudioVSTPlugIn* plugIn = loadTestPlugIn("TestGain", "TestGain-0000000a");
    ASSERT_NE(plugIn, nullptr);
    TestPlugInProbe* probe = loadedTestPlugInProbe("TestGain");
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(plugIn->hasEditor());
    plugIn->setInputChannelFormat(2);
    plugIn->setOutputChannelFormat(2);
    plugIn->setBufferSize(kFrames);
    plugIn->setSampleRate(48000.0);
    plugIn->run();

    std::atomic<bool> done { false };
    std::atomic<int64_t> buffers { 0 };
    std::thread audio([&] {
        std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
        float* channels[2] = { left.data(), right.data() };
        GNNoAllocationScope noAllocation;
        while (!done.load(std::memory_order_acquire)) {
            plugIn->process(channels, channels, kFrames);
            buffers.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The editor's calls begin once the audio thread processes: on a busy
    // machine the rounds could otherwise all end before it first runs.
    while (buffers.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    int32_t used = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        plugIn->openEditor(nullptr);
        GNAudioVSTPlugIn::idleEditors();
        used += plugIn->editKeyDown('g' - 1 + round % 3, 0, 0) ? 1 : 0;
        plugIn->closeEditor();
        GNAudioVSTPlugIn::idleEditors();  // closed: not idled
    }
    done.store(true, std::memory_order_release);
    audio.join();
    plugIn->stop();
    GNAudioVSTPlugIn::setEditorHost(nullptr);

    EXPECT_GT(buffers.load(), 0);
    EXPECT_EQ(probe->editOpenCalls, kRounds);
    EXPECT_EQ(probe->editCloseCalls, kRounds);
    EXPECT_EQ(probe->editIdleCalls, kRounds);
    EXPECT_EQ(used, kRounds);
    EXPECT_FALSE(plugIn->isEditorOpen());
}

}  // namespace
