// The audio file player: channels, resampling against a reference computed
// here, ranges with their notification, loops and gapless sequences.
#include "GNAudio/GNAudioFilePlayer.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "tests/GNAudio/support/CachedSoundFiles.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Keeps the notification names in the order they arrive, so a test can compare both what was
// announced and in which order.
class PlayerObserver : public GNObject {
    GN_DECLARE_CLASS(PlayerObserver)
public:
    void handleNotification(GNNotification* notification) override { names.push_back(textOf(notification->getName())); }
    std::vector<std::string> names;
};

GN_DEFINE_CLASS(PlayerObserver, GNObject) { }

class GNAudioFilePlayerTest : public PoolTest {
protected:
    // The observer must be registered before a test makes its player, so that no announcement is
    // missed. The base set-up runs first and its tear-down last, which keeps both around
    // everything the fixture creates.
    void SetUp() override
    {
        PoolTest::SetUp();
        observer = PlayerObserver::allocAndInit();
        GNDistributedNotificationCenter* center = GNDistributedNotificationCenter::getSharedCenter();
        center->addObserver(observer, GNAudioFilePlayer::getDidPlayRangeNotificationName(), nullptr);
        center->addObserver(observer, GNAudioFilePlayer::getDidChooseNextSoundOfSequenceNotificationName(), nullptr);
    }
    void TearDown() override
    {
        // The observer leaves the center before the fixture gives up its reference, so no
        // notification can be sent to it during the rest of the tear-down.
        GNDistributedNotificationCenter::getSharedCenter()->removeObserver(observer, nullptr, nullptr);
        observer.reset();
        PoolTest::TearDown();
    }

    // A running stereo player at the rate, in buffers of `frames`.
    GNAudioFilePlayer* makePlayer(double rate, int32_t frames)
    {
        GNAudioFilePlayer* player = GNAudioFilePlayer::create();
        player->setOutputChannelFormat(GNAudioStereo);
        player->setSampleRate(rate);
        player->setBufferSize(frames);
        // Sizes one buffer per channel. render() takes its frame count from here, so this must run
        // before the first render. The tests call run() themselves, once the file and its range
        // are set.
        outputs.assign(2, std::vector<float>(static_cast<size_t>(frames)));
        return player;
    }

    // Renders one buffer into `outputs`, overwriting the last one. The pointer array is built
    // before the tripwire starts, so only process() runs under the ban on allocation. The player
    // is a source and gets no input buffers.
    void render(GNAudioFilePlayer* player)
    {
        float* buffers[] = { outputs[0].data(), outputs[1].data() };
        GNNoAllocationScope tripwire;
        player->process(nullptr, buffers, static_cast<int32_t>(outputs[0].size()));
    }

    // Queued notifications reach the observer only when the queue is fired. The recorded names are
    // then handed over and cleared, so each call returns just what came since the call before.
    std::vector<std::string> deliveredNotifications()
    {
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        std::vector<std::string> names = observer->names;
        observer->names.clear();
        return names;
    }

    // The player's timer runs on the user-interface thread.
    UserInterfaceThreadScope userInterfaceThread;
    GNRef<PlayerObserver> observer;
    std::vector<std::vector<float>> outputs;
    TemporaryFolder folder;
};

} // namespace

TEST_F(GNAudioFilePlayerTest, AMonoFilePlaysOnEveryOutputAtItsGain)
{
    GNSoundFile* file = makeCachedTestFile(folder / "mono.wav", 20000, 1, 44100);
    GNAudioFilePlayer* player = makePlayer(44100, 1000);
    player->playSoundFile(file);
    player->setGain(0.5f);
    player->run();
    int mismatches = 0;
    for (int64_t buffer = 0; buffer < 5; ++buffer) {
        render(player);
        // Both outputs are compared with file channel 0: sample 5 of buffer 2 must be frame 2005
        // at half its value. Exact comparison works because multiplying by 0.5 only changes a
        // float's exponent.
        for (int32_t i = 0; i < 1000; ++i)
            for (int32_t c = 0; c < 2; ++c)
                mismatches += outputs[c][i] != 0.5f * cachedFrameValue(buffer * 1000 + i, 0);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(player->getPlayPosition(), 5000);
    EXPECT_TRUE(player->isPlayingInRange());
    player->stop();
    // Stopping must also end the player's use of the file, or the file would still count a client.
    EXPECT_EQ(file->getClientCount(), 0);
}

TEST_F(GNAudioFilePlayerTest, OtherRatesAreInterpolatedLinearly)
{
    // A 48000 Hz stereo file on a 44100 Hz player: 1.0884 file frames per
    // output frame.
    GNSoundFile* file = makeCachedTestFile(folder / "fast.wav", 30000, 2, 48000);
    GNAudioFilePlayer* player = makePlayer(44100, 512);
    player->playSoundFile(file);
    player->run();
    const double ratio = 48000.0 / 44100.0;
    // The expected read position in file frames, with its fraction. It runs on across buffers, so
    // a player that dropped the fraction at a buffer's end would drift away from it.
    double l = 0;
    double worst = 0;
    for (int buffer = 0; buffer < 20; ++buffer) {
        render(player);
        for (int32_t i = 0; i < 512; ++i) {
            // Output frame 1 lies at 1.0884, so the expected value is frame 1 plus 0.0884 of the
            // step to frame 2. The 10240 output frames reach only about file frame 11145 of 30000,
            // so w + 1 stays inside the file.
            const auto w = static_cast<int64_t>(std::floor(l));
            for (int32_t c = 0; c < 2; ++c) {
                const double a = cachedFrameValue(w, c);
                const double b = cachedFrameValue(w + 1, c);
                worst = std::max(worst, std::fabs(outputs[c][i] - (a + (l - static_cast<double>(w)) * (b - a))));
            }
            l += ratio;
        }
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_EQ(player->getPlayPosition(), static_cast<int64_t>(std::floor(l)));
    EXPECT_NEAR(static_cast<double>(player->getPlayPosition()) / (20 * 512), 1.0884, 1e-4);
    player->stop();
}

TEST_F(GNAudioFilePlayerTest, TheEndOfARangeIsSilentAndAnnounced)
{
    GNSoundFile* file = makeCachedTestFile(folder / "range.wav", 20000, 1, 44100);
    GNAudioFilePlayer* player = makePlayer(44100, 512);
    // The range is 1000 frames long, so it ends inside the second buffer of 512.
    player->setSoundFileWithRange(file, 0, 1000, 0);
    player->run();
    render(player);
    // Only 512 of the 1000 frames have played, so this step must announce nothing.
    player->timerStep();
    EXPECT_TRUE(deliveredNotifications().empty());
    render(player);  // reaches frame 1000 at output frame 488
    EXPECT_EQ(outputs[0][487], cachedFrameValue(999, 0));
    for (int32_t i = 488; i < 512; ++i)
        EXPECT_EQ(outputs[0][i], 0.0f);
    player->timerStep();
    EXPECT_EQ(deliveredNotifications(), std::vector<std::string> { "GNAudioFilePlayerDidPlayRangeNotification" });
    render(player);
    EXPECT_EQ(outputs[1][0], 0.0f);
    EXPECT_FALSE(player->isPlayingInRange());
    player->stop();
}

TEST_F(GNAudioFilePlayerTest, ALoopGoesOnFromTheRangeStartInTheSameBuffer)
{
    GNSoundFile* file = makeCachedTestFile(folder / "loop.wav", 20000, 1, 44100);
    GNAudioFilePlayer* player = makePlayer(44100, 512);
    player->setLoopMode(true);
    // The 300 is a length: the loop covers frames 100 to 399.
    player->setSoundFileWithRange(file, 100, 300, 100);
    player->run();
    int mismatches = 0;
    for (int64_t buffer = 0; buffer < 4; ++buffer) {
        render(player);
        // Sample 300 must be frame 100 again, in the middle of the first buffer. The second buffer
        // starts at sample 512, which is 212 frames into the second pass, so at frame 312.
        for (int32_t i = 0; i < 512; ++i)
            mismatches += outputs[0][i] != cachedFrameValue(100 + (buffer * 512 + i) % 300, 0);
    }
    EXPECT_EQ(mismatches, 0);
    player->timerStep();
    EXPECT_TRUE(deliveredNotifications().empty());
    // Loop off: the range plays out.
    player->setLoopMode(false);
    // The 2048 samples so far are six passes and 248 frames, so 52 frames of the range are left
    // and end within this buffer.
    render(player);
    render(player);
    player->timerStep();
    EXPECT_EQ(deliveredNotifications(), std::vector<std::string> { "GNAudioFilePlayerDidPlayRangeNotification" });
    player->stop();
}

TEST_F(GNAudioFilePlayerTest, ASequenceSwitchesWithoutAGap)
{
    std::vector<GNSoundFile*> files;
    GNList* sequence = GNList::create();
    for (int i = 0; i < 3; ++i) {
        // The lengths 700, 800 and 900 put the changes inside buffers, at samples 700 and 1500.
        // Different lengths also make a wrong order of files show up, since the reference values
        // depend on frame and channel alone.
        files.push_back(makeCachedTestFile(folder / ("part" + std::to_string(i) + ".wav"), 700 + 100 * i, 1, 44100));
        sequence->addObject(files.back()->getFilePath());
    }
    GNAudioFilePlayer* player = makePlayer(44100, 512);
    player->playSoundFile(GNSoundFile::createForReadingAtPath(files[0]->getFilePath()));
    player->setSoundFileSequence(sequence);
    player->run();
    player->timerStep();  // prepares the second file
    EXPECT_TRUE(player->hasPreparedNextSoundFile());
    // 700 frames of the first, then 800 of the second, then 900 of the third.
    std::vector<float> played;
    for (int buffer = 0; buffer < 6; ++buffer) {
        render(player);
        played.insert(played.end(), outputs[0].begin(), outputs[0].end());
        // Buffer 1 holds samples 512 to 1023 and so the first change. The step has to come now,
        // because the third file is needed at sample 1500, in the very next buffer.
        if (buffer == 1) {
            // The timer releases the first file, announces the change and
            // prepares the third.
            player->timerStep();
            EXPECT_EQ(deliveredNotifications(),
                std::vector<std::string> { "GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification" });
            EXPECT_TRUE(player->hasPreparedNextSoundFile());
        }
    }
    int mismatches = 0;
    for (int64_t i = 0; i < 2400; ++i) {
        // Maps a played sample to a frame of its own file: sample 699 is the first file's last
        // frame, 700 is frame 0 of the second and 1600 is frame 100 of the third.
        const int64_t frame = i < 700 ? i : i < 1500 ? i - 700 : i - 1500;
        mismatches += played[static_cast<size_t>(i)] != cachedFrameValue(frame, 0);
    }
    EXPECT_EQ(mismatches, 0);
    // Six buffers give 3072 samples, so the last 672 lie past the sequence's end.
    for (size_t i = 2400; i < played.size(); ++i)
        EXPECT_EQ(played[i], 0.0f);
    player->timerStep();
    std::vector<std::string> last = deliveredNotifications();
    // Searched for rather than compared with the whole list, because the change to the third file
    // also happened since the last delivery and may be announced here too.
    EXPECT_NE(std::find(last.begin(), last.end(), "GNAudioFilePlayerDidPlayRangeNotification"), last.end());
    // A sequence file that cannot be opened is logged at every step.
    GNList* broken = GNList::createWithObjects(files[2]->getFilePath(), filePathOf(folder / "missing.wav"));
    player->setSoundFileSequence(broken);
    // Capture starts after the sequence is set, so the count covers the two steps alone. Two
    // messages show that a failed opening is tried again.
    LogCapture log;
    player->timerStep();
    player->timerStep();
    EXPECT_EQ(log.count("GNAudioFilePlayer cannot load soundfile of sequence"), 2);
    player->setSoundFileSequence(nullptr);
    player->stop();
}
