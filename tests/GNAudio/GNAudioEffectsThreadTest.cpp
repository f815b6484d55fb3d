// The built-in effects and the recordings with a real-time thread against
// the user-interface thread: parameters edited while the audio thread
// filters, and sound files written out by the flush timer while the audio
// thread queues a mixdown. Run under ThreadSanitizer too.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/GNSimpleLimiter.h"
#include "GNAudio/GNSimpleReverb.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/GNAudio/support/RecordingFixtures.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFrames = 64;

using GNAudioEffectsThreadTest = EngineTest;

// Runs `buffer` `count` times on a real-time thread under the allocation
// tripwire while `edit` runs on this thread until the buffers are done;
// answers the number of edits made.
int64_t renderWhileEditing(int32_t count, const std::function<void(int32_t)>& buffer,
    const std::function<void(int64_t)>& edit)
{
    std::atomic<bool> done { false };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(256);
        for (int32_t b = 0; b < count; ++b) {
            GNNoAllocationScope tripwire;
            buffer(b);
        }
        GNThread::unregisterRealTimeThread();
        done.store(true, std::memory_order_release);
    });
    int64_t edits = 0;
    while (!done.load(std::memory_order_acquire))
        edit(edits++);
    audio.join();
    return edits;
}

// The response to an impulse at the start of a buffer, into `response`.
void impulseResponse(GNParametricEqualizer* equalizer, std::vector<float>& response)
{
    static float impulse[kFrames] = { 1.0f };
    float* in[1] = { impulse };
    float* out[1] = { response.data() };
    equalizer->reset();
    equalizer->process(in, out, kFrames);
}

GNOwned<GNPeakingEqualizer> peaking(float gain)
{
    GNOwned<GNPeakingEqualizer> equalizer = GNPeakingEqualizer::allocAndInit();
    equalizer->setSampleRate(44100.0);
    equalizer->setBufferSize(kFrames);
    equalizer->setInputChannelFormat(GNAudioMono);
    equalizer->setOutputChannelFormat(GNAudioMono);
    equalizer->setFreq(2000.0f);
    equalizer->setQ(3.0f);
    equalizer->setDbGain(gain);
    equalizer->run();
    return equalizer;
}

} // namespace

// Each buffer is filtered with the coefficients of one gain or of the
// other, never with a mix of both.
TEST_F(GNAudioEffectsThreadTest, EqualizerGainEditsReachWholeBuffersOnly)
{
    auto first = peaking(9.0f);
    auto second = peaking(-9.0f);
    std::vector<float> responses[2] = { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    impulseResponse(first, responses[0]);
    impulseResponse(second, responses[1]);
    auto equalizer = peaking(9.0f);
    std::vector<float> response(kFrames);
    std::atomic<int32_t> mixed { 0 };
    int32_t seen[2] = { 0, 0 };
    const int64_t edits = renderWhileEditing(
        20000,
        [&](int32_t) {
            impulseResponse(equalizer, response);
            if (response == responses[0])
                ++seen[0];
            else if (response == responses[1])
                ++seen[1];
            else
                mixed.fetch_add(1, std::memory_order_relaxed);
        },
        [&](int64_t edit) {
            equalizer->setDbGain(edit % 2 ? 9.0f : -9.0f);
            equalizer->setParameterValue(edit % 2 ? 9.0f : -9.0f, 0);
        });
    EXPECT_GT(edits, 2);
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(seen[0] + seen[1], 0);
    for (GNParametricEqualizer* e : { first.get(), second.get(), equalizer.get() })
        e->stop();
}

// The reverb's and the limiter's parameters change while they process: the
// output stays finite, the limiter's below 1.
TEST_F(GNAudioEffectsThreadTest, ReverbAndLimiterParametersChangeWhileTheyProcess)
{
    GNOwned<GNSimpleReverb> reverb = GNSimpleReverb::allocAndInit();
    GNOwned<GNSimpleLimiter> limiter = GNSimpleLimiter::allocAndInit();
    for (GNAudioProcessor* processor : { static_cast<GNAudioProcessor*>(reverb.get()), static_cast<GNAudioProcessor*>(limiter.get()) }) {
        processor->setSampleRate(44100.0);
        processor->setBufferSize(kFrames);
        processor->setInputChannelFormat(GNAudioStereo);
        processor->setOutputChannelFormat(GNAudioStereo);
        processor->run();
    }
    std::vector<float> left(kFrames), right(kFrames);
    std::atomic<int32_t> bad { 0 };
    const int64_t edits = renderWhileEditing(
        5000,
        [&](int32_t b) {
            for (int32_t i = 0; i < kFrames; ++i) {
                left[static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(b * kFrames + i));
                right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
            }
            float* buffers[2] = { left.data(), right.data() };
            reverb->process(buffers, buffers, kFrames);
            limiter->process(buffers, buffers, kFrames);
            for (int32_t i = 0; i < kFrames; ++i)
                if (!(std::fabs(left[static_cast<size_t>(i)]) < 1.0f) || !(std::fabs(right[static_cast<size_t>(i)]) < 1.0f))
                    bad.fetch_add(1, std::memory_order_relaxed);
        },
        [&](int64_t edit) {
            const float value = static_cast<float>(edit % 10) / 10.0f;
            reverb->setParameterValue(value, static_cast<int32_t>(edit % GNSimpleReverb::kStoredParameterCount));
            limiter->setParameterValue(1.0f + 4.0f * value, 0);
            limiter->setParameterValue(0.5f + 0.4f * value, 1);
        });
    EXPECT_GT(edits, 2);
    EXPECT_EQ(bad.load(), 0);
    reverb->stop();
    limiter->stop();
}

// A live mixdown: the audio thread queues every buffer while this thread's
// flush timer writes them out, and the file holds every frame played. The
// buffers fit the ring's ten seconds: the audio thread here is not paced by
// a clock, so that a longer run would drop frames by design.
TEST_F(GNAudioEffectsThreadTest, TheFlushTimerWritesAMixdownWhileTheAudioThreadQueuesIt)
{
    FlushTimers timers;
    TemporaryFolder folder;
    RecordingRig rig(256, false);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo, "DC")->setIsMarkedForExport(true);
    rig.mixer->setRecordingPath(GNFilePath::createWithPosixPath(
        GNString::createWithCString((folder / "threads.wav").string().c_str())));
    rig.mixer->setSoundFileSampleFormat(GNAudioSampleFormatFloat32);
    rig.mixer->setRecordingMode(GNAudioMixerRecordMixdown);
    ASSERT_TRUE(rig.mixer->startRecording());
    rig.render();
    LogCapture log;
    constexpr int32_t kBuffers = 1500;
    renderWhileEditing(
        kBuffers - 1, [&](int32_t) { rig.device->renderNextBuffer(); },
        [&](int64_t) {
            GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
            timers.fire();
            pool->release();
        });
    rig.mixer->stopRecording();
    EXPECT_FALSE(log.contains("fell behind"));
    const IndependentRead read = readWithLibsndfile(folder / "threads.wav", "float32");
    ASSERT_EQ(read.frames, kBuffers * 256);
    int64_t wrong = 0;
    for (int64_t i = 0; i < read.frames; ++i)
        wrong += read.float32[static_cast<size_t>(2 * i)] != 0.25f || read.float32[static_cast<size_t>(2 * i + 1)] != -0.5f;
    EXPECT_EQ(wrong, 0);
}
