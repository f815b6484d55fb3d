// Thirty-two players, each with its own client, read cached files at once
// on the null device: the rendering thread copies from the caches while
// another thread fills them (as the fill timer does), and no buffer misses a
// frame. A player's sequence goes from file to file on the rendering thread
// while the timer prepares each next file on the user-interface thread. Run
// under ThreadSanitizer too.
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileCache.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNThread.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFiles = 8;
constexpr int32_t kPlayersPerFile = 4;
constexpr int32_t kPlayers = kFiles * kPlayersPerFile;
constexpr int32_t kFrames = 1024;
constexpr int32_t kBuffers = 200;
constexpr int32_t kBuffersPerFill = 16;
constexpr int64_t kFileFrames = 250000;

int64_t startOf(int32_t player)
{
    return static_cast<int64_t>(player % kPlayersPerFile) * 7919;
}

// Mixes the players in order into its stereo output.
class PlayerMix : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < 2; ++c)
            std::fill(outputs[c], outputs[c] + frameCount, 0.0f);
        float* scratch[] = { left.data(), right.data() };
        for (GNAudioFilePlayer* player : players) {
            player->process(nullptr, scratch, frameCount);
            for (int32_t i = 0; i < frameCount; ++i) {
                outputs[0][i] += left[static_cast<size_t>(i)];
                outputs[1][i] += right[static_cast<size_t>(i)];
            }
        }
    }
    std::vector<GNAudioFilePlayer*> players;
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
};

using GNAudioFilePlayerThreadTest = EngineTest;

} // namespace

TEST_F(GNAudioFilePlayerThreadTest, ThirtyTwoClientsPlayCachedFilesWithoutUnderrun)
{
    TemporaryFolder folder;
    std::vector<GNRef<GNSoundFile>> files;
    for (int32_t f = 0; f < kFiles; ++f)
        files.emplace_back(makeCachedTestFile(folder / ("f" + std::to_string(f) + ".wav"), kFileFrames, 1, 44100));
    GNOwned<GNAudioNullDevice> device = activateNullDevice(kFrames);
    ASSERT_EQ(device->getBufferSize(), kFrames);
    GNRef<PlayerMix> mix = GNAllocAndInit<PlayerMix>();
    mix->setOutputChannelFormat(GNAudioStereo);
    std::vector<GNRef<GNAudioFilePlayer>> players;
    for (int32_t p = 0; p < kPlayers; ++p) {
        GNRef<GNAudioFilePlayer> player = GNAudioFilePlayer::allocAndInit();
        player->setOutputChannelFormat(GNAudioStereo);
        player->setSampleRate(44100);
        player->setBufferSize(kFrames);
        GNSoundFile* file = files[static_cast<size_t>(p / kPlayersPerFile)];
        player->setSoundFileWithRange(file, 0, file->getSampleCount(), startOf(p));
        player->run();
        mix->players.push_back(player.get());
        players.push_back(player);
    }
    for (auto& file : files)
        EXPECT_EQ(file->getClientCount(), kPlayersPerFile);
    GNAudioProcessorConnect(mix, device);
    if (!device->isDriverLoaded())
        device->loadDriver();
    device->run();

    // The fill thread stands in for the fill timers; each pass fills every
    // file's cache and counts itself.
    std::atomic<bool> done { false };
    std::atomic<int64_t> passes { 0 };
    std::thread filler([&] {
        while (!done.load(std::memory_order_acquire)) {
            for (auto& file : files)
                file->getReadCache()->fillNow();
            passes.fetch_add(1, std::memory_order_acq_rel);
        }
    });

    LogCapture log;
    std::atomic<int64_t> mismatches { 0 };
    std::thread renderer([&] {
        GNThread::registerRealTimeThread(256);
        for (int32_t buffer = 0; buffer < kBuffers; ++buffer) {
            if (buffer % kBuffersPerFill == 0) {
                // A whole pass that began after this point: the requests of
                // every buffer so far are filled.
                const int64_t seen = passes.load(std::memory_order_acquire);
                while (passes.load(std::memory_order_acquire) < seen + 2)
                    std::this_thread::yield();
            }
            {
                GNNoAllocationScope tripwire;
                device->renderNextBuffer();
            }
            float* const* outputs = device->getDeviceOutputBuffers();
            for (int32_t i = 0; i < kFrames; ++i) {
                float expected = 0.0f;
                for (int32_t p = 0; p < kPlayers; ++p)
                    expected += cachedFrameValue(startOf(p) + static_cast<int64_t>(buffer) * kFrames + i, 0);
                if (outputs[0][i] != expected || outputs[1][i] != expected)
                    mismatches.fetch_add(1, std::memory_order_relaxed);
            }
        }
        GNThread::unregisterRealTimeThread();
    });
    renderer.join();
    done.store(true, std::memory_order_release);
    filler.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(log.count("unnderrun"), 0);
    for (size_t p = 0; p < players.size(); ++p)
        EXPECT_EQ(players[p]->getPlayPosition(), startOf(static_cast<int32_t>(p)) + int64_t { kBuffers } * kFrames);

    device->stop();
    mix->disconnectFromNeighbours();
    for (auto& player : players)
        player->stop();
    for (auto& file : files) {
        EXPECT_EQ(file->getClientCount(), 0);
        EXPECT_EQ(file->getReadCache(), nullptr);
    }
}

// The rendering thread plays a sequence of short files without a pause
// between buffers, so it reaches each file's end while the user-interface
// thread's timer steps release the file left behind and open and hand over
// the next: every file plays whole and in the sequence's order, with at most
// silence between two of them, and no step touches what a buffer reads. The
// sequence ends with its first file again, so it goes round and round.
TEST_F(GNAudioFilePlayerThreadTest, ASequenceGoesOnOnTheRenderingThreadWhileTheTimerThreadPreparesTheNextFile)
{
    constexpr int32_t kSequenceFiles = 48;
    constexpr int32_t kRounds = 8;
    constexpr int32_t kBufferFrames = 256;
    TemporaryFolder folder;
    GNList* sequence = GNList::create();
    std::vector<float> round;
    for (int32_t f = 0; f < kSequenceFiles; ++f) {
        const int64_t frames = 300 + 97 * (f % 7);
        GNSoundFile* file = makeCachedTestFile(folder / ("s" + std::to_string(f) + ".wav"), frames, 1, 44100);
        sequence->addObject(file->getFilePath());
        for (int64_t i = 0; i < frames; ++i)
            round.push_back(cachedFrameValue(i, 0));
    }
    sequence->addObject(sequence->getObjectAtIndex(0));
    std::vector<float> expected;
    for (int32_t r = 0; r < kRounds; ++r)
        expected.insert(expected.end(), round.begin(), round.end());
    GNRef<GNAudioFilePlayer> player = GNAudioFilePlayer::allocAndInit();
    player->setOutputChannelFormat(GNAudioStereo);
    player->setSampleRate(44100);
    player->setBufferSize(kBufferFrames);
    player->playSoundFile(GNSoundFile::createForReadingAtPath(static_cast<GNFilePath*>(sequence->getObjectAtIndex(0))));
    player->setSoundFileSequence(sequence);
    player->run();

    // The buffers that played frames, one after the other in room made
    // beforehand; a buffer that played nothing is rendered over. Between two
    // buffers the thread does next to nothing, so that the timer steps meet
    // it at every point of its buffers.
    const size_t tapeBuffers = expected.size() / kBufferFrames + 2 * kRounds * kSequenceFiles + 2;
    std::vector<float> tape(tapeBuffers * kBufferFrames);
    std::atomic<size_t> taped { 0 };
    std::atomic<bool> done { false };
    std::thread renderer([&] {
        GNThread::registerRealTimeThread(256);
        std::vector<float> right(kBufferFrames);
        size_t buffers = 0;
        while (!done.load(std::memory_order_acquire)) {
            float* outputs[] = { tape.data() + buffers * kBufferFrames, right.data() };
            const int64_t before = player->getPlayPosition();
            {
                GNNoAllocationScope tripwire;
                player->process(nullptr, outputs, kBufferFrames);
            }
            if (player->getPlayPosition() != before && buffers + 1 < tapeBuffers)
                taped.store(++buffers, std::memory_order_release);
        }
        GNThread::unregisterRealTimeThread();
    });
    // The frames played so far: those of the buffers taped, which the
    // rendering thread no longer writes, less the silence.
    std::vector<float> played;
    size_t scanned = 0;
    auto scanTape = [&] {
        const size_t end = taped.load(std::memory_order_acquire) * kBufferFrames;
        for (; scanned < end; ++scanned)
            if (tape[scanned] != 0.0f)
                played.push_back(tape[scanned]);
        return played.size() >= expected.size();
    };
    const bool playedAll = waitUntil(
        [&] {
            player->timerStep();
            fireQueued();
            return scanTape();
        },
        60.0);
    done.store(true, std::memory_order_release);
    renderer.join();
    EXPECT_TRUE(playedAll) << played.size() << " of " << expected.size() << " frames played";
    played.resize(std::min(played.size(), expected.size()));
    EXPECT_TRUE(played == expected) << "the files play whole and in the sequence's order";
    player->setSoundFileSequence(nullptr);
    player->stop();
    player->timerStep();
}
