// The arrangement player on the headless engine host: the host's mixer plays
// through it, the null device asks for the buffers, the host's loop fires its
// refresh timer on a queue clock the test steps. Nothing but the host's own
// wiring drives it.
#include "Common/Model/SVArrangementPlayer.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/PlayerOnHeadlessHost.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the player's end notices and notes the song time at each.
class EndNotices : public GNObject {
    // The class sits in the unnamed namespace, while its matching GN_DEFINE_CLASS stands at global
    // scope below, so the namespace is closed for that line and opened again after it.
    GN_DECLARE_CLASS(EndNotices)
public:
    // The song time is read when the notice is delivered, so it includes any delay between
    // reaching the end and the refresh that posts it. A sender that is not an SVArrangementPlayer
    // records -1.0, which fails a check such as "greater than 1.0" and does not pass as a real
    // time.
    void handleNotification(GNNotification* notification) override
    {
        if (notification->getName()->isEqualToCString("GNAudioFilePlayerDidPlayRangeNotification")) {
            auto* player = dynamic_cast<SVArrangementPlayer*>(notification->getSender());
            songTimes.push_back(player ? player->getSongTime() : -1.0);
        }
    }
    // One entry per end notice in order of arrival. Nothing clears it during a test, so counts add
    // up over several set-ups of the player.
    std::vector<double> songTimes;
};

} // namespace

GN_DEFINE_CLASS(EndNotices, GNObject) { }

namespace {

// Adds an end-notice observer, a saved play margin and ownership of the test arrangements to the
// headless host. The base set-up runs before this class's own and the base tear-down after it, so
// the observer and the margin are dealt with while the host still stands.
class ArrangementPlayerOnHost : public PlayerOnHeadlessHost {
protected:
    void SetUp() override
    {
        PlayerOnHeadlessHost::SetUp();
        notices = EndNotices::allocAndInit();
        GNNotificationCenter::getDefaultCenter()->addObserver(notices,
            GNString::createWithCString("GNAudioFilePlayerDidPlayRangeNotification"), nullptr);
        // The play margin is static and so shared by the whole process. It is saved here and put
        // back in TearDown, otherwise a test that changes it would shift when segments start in
        // later tests.
        previousMargin = SVPlaySegStruct::getPlayMargin();
    }

    void TearDown() override
    {
        SVPlaySegStruct::setPlayMargin(previousMargin);
        GNNotificationCenter::getDefaultCenter()->removeObserver(notices, nullptr, nullptr);
        PlayerOnHeadlessHost::TearDown();
    }
    void dropArrangements() override
    {
        // Dropping the references alone would not dismantle the arrangements. One that the player
        // has already replaced was dismantled then and is dismantled again here, so dismantle()
        // has to bear a repeated call.
        for (GNRef<SVArrangement>& arrangement : arrangements)
            arrangement->dismantle();
        arrangements.clear();
    }

    // A new arrangement with one track, kept for the tear-down; notes (start
    // and end in song seconds) in its melody when given.
    SVArrangement* arrangementWithNotes(const std::vector<std::pair<double, double>>& spans)
    {
        GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
        SVTrack* track = arrangement->addNewTrack();
        if (!spans.empty()) {
            // The segment covers the wave from 0.0 for 8.0 seconds, so a span's source time is
            // also its song time. Spans should therefore lie between 0 and 8 seconds.
            SVSourceWave* wave = sourceWaveWithFrames(8.0, 100.0);
            addNotesToMelody(track->getMelody(), segmentWithNotes(wave, 0.0, 8.0, spans)->getNotes());
        }
        // The returned pointer is plain, and this entry keeps it valid after the local reference
        // ends.
        arrangements.push_back(arrangement);
        return arrangement;
    }

    GNRef<EndNotices> notices;
    // Owns what arrangementWithNotes() returns. Tests can thus still ask an arrangement for its
    // mixer or undo manager after the player has let go of it.
    std::vector<GNRef<SVArrangement>> arrangements;
    double previousMargin = 0.0;
};

// Being in range depends on an arrangement being set, not on the song position: the 2.0 seconds
// played here run well past the end of an arrangement without notes, which comes at 1.0 second,
// and the answer stays true.
TEST_F(ArrangementPlayerOnHost, AnArrangementIsInRangeFromTheMomentItIsSetUntilItIsDropped)
{
    EXPECT_FALSE(player->isPlayingInRange()) << "no file, no arrangement";
    SVArrangement* arrangement = arrangementWithNotes({});
    player->setArrangement(arrangement);
    EXPECT_TRUE(player->isPlayingInRange()) << "before its first buffer";
    EXPECT_TRUE(arrangement->getMixer()->isRunning());
    play(2.0);
    EXPECT_TRUE(player->isPlayingInRange()) << "after its last note";
    player->setArrangement(nullptr);
    EXPECT_FALSE(player->isPlayingInRange());
    EXPECT_FALSE(arrangement->getMixer()->isRunning()) << "its mixer stops with it";
}

TEST_F(ArrangementPlayerOnHost, WithoutNotesTheEndIsPostedOnceAfterOneSecond)
{
    player->setArrangement(arrangementWithNotes({}));
    EXPECT_EQ(player->getSongTime(), 0.0) << "the earliest start of no notes";
    play(3.0);
    ASSERT_EQ(notices->songTimes.size(), 1u) << "one notice, however many buffers follow the end";
    // Marked in the first buffer past 1.0 s, posted by the next refresh.
    EXPECT_GT(notices->songTimes[0], 1.0);
    // The upper bound adds up the possible delays: the end can be noticed up to one buffer after
    // 1.0 second, the refresh that posts it can come a whole interval later, and the second buffer
    // allows for rendering in whole buffers.
    EXPECT_LE(notices->songTimes[0], 1.0 + SVArrangementPlayer::kRefreshInterval + 2 * bufferSeconds());

    // A new set-up ends anew, once.
    player->setArrangement(arrangementWithNotes({}));
    // Two seconds take the new arrangement past its own end at 1.0 second. The first notice is
    // still in the list, so one more makes two.
    play(2.0);
    EXPECT_EQ(notices->songTimes.size(), 2u);
}

TEST_F(ArrangementPlayerOnHost, ThePrivateSongTimeRunsAtThePlayTempo)
{
    for (double tempo : { 1.0, 2.0, 0.5 }) {
        SCOPED_TRACE(tempo);
        SVArrangement* arrangement = arrangementWithNotes({});
        arrangement->_setArrPlayTempo(tempo);
        player->setArrangement(arrangement);
        // A whole number of buffers leaves no rounding in the played time, which allows the
        // tolerance of 1e-9. At tempo 2.0 the 40 buffers advance the song by 80 buffer lengths, at
        // 0.5 by 20.
        const int32_t buffers = 40;
        play(buffers * bufferSeconds());
        EXPECT_NEAR(player->getSongTime(), tempo * buffers * bufferSeconds(), 1e-9);
    }
}

TEST_F(ArrangementPlayerOnHost, TheSameArrangementStartsAgainFromItsEarliestNoteWithItsSegments)
{
    SVArrangement* arrangement = arrangementWithNotes({ { 2.0, 2.5 }, { 3.0, 4.0 } });
    SVMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
    ASSERT_EQ(melody->getNotes()->getCount(), 2);
    // Dismantling lets the undo manager go.
    GNUndoManager* manager = arrangement->createUndoManager();
    player->setArrangement(arrangement);
    EXPECT_NEAR(player->getSongTime(), 2.0, 1e-6);
    play(0.5);
    // Playback moves in whole buffers, so the position may differ from 2.0 + 0.5 by up to one
    // buffer.
    EXPECT_NEAR(player->getSongTime(), 2.5, bufferSeconds());
    player->setArrangement(arrangement);
    EXPECT_NEAR(player->getSongTime(), 2.0, 1e-6);
    EXPECT_EQ(arrangement->getUndoManager(), manager) << "restarting dismantles nothing";
    EXPECT_TRUE(arrangement->getMixer()->isRunning());

    // Another arrangement takes its place: the old one is dismantled.
    player->setArrangement(arrangementWithNotes({}));
    EXPECT_EQ(arrangement->getUndoManager(), nullptr);
    EXPECT_FALSE(arrangement->getMixer()->isRunning());
}

TEST_F(ArrangementPlayerOnHost, ASoundFileReplacesAPlayingArrangementAndItsPreviewSource)
{
    TemporaryFolder folder;
    // Half a second of sound, 22050 samples, outlasts the 0.3 seconds played after the switch, so
    // the player must still be in range at the end of the test. The peak of 0.25 is what the
    // rendered output is compared with.
    std::vector<float> sine(static_cast<size_t>(0.5 * 44100));
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
    writeMonoWave(folder / "a.wav", sine, 44100);
    GNRef<GNSoundFile> file = GNSoundFile::createForReadingAtPath(filePathOf(folder / "a.wav"));
    ASSERT_NE(file.get(), nullptr);

    SVArrangement* arrangement = arrangementWithNotes({ { 0.0, 1.0 } });
    player->setArrangement(arrangement);
    player->setPreviewSource(GNString::createWithCString("phrase 1"));
    play(0.2);
    player->playSoundFile(file);
    EXPECT_EQ(player->getArrangement(), nullptr);
    EXPECT_EQ(player->getPreviewSource(), nullptr);
    EXPECT_FALSE(arrangement->getMixer()->isRunning());
    const std::vector<float> heard = play(0.3);
    EXPECT_NEAR(*std::max_element(heard.begin(), heard.end()), 0.25f, 0.01f) << "the file sounds";
    EXPECT_TRUE(player->isPlayingInRange());
}

TEST_F(ArrangementPlayerOnHost, TheRefreshTimerStartsAndStopsSegmentsAroundTheSongTime)
{
    SVPlaySegStruct::setPlayMargin(0.5);
    SVArrangement* arrangement = arrangementWithNotes({});
    SVTrack* track = arrangement->getTrackAtIndex(0);
    SVSourceWave* wave = sourceWaveWithFrames(8.0, 100.0);
    struct Range {
        double start;
        double end;
    };
    // With a margin of 0.5 the first segment is due to stop at 1.5 and the second to start at 2.5.
    // Allowing half a second for the timer, the first must have stopped by 2.0 and the second must
    // have started by 3.0, the two moments checked below.
    const Range ranges[] = { { 0.0, 1.0 }, { 3.0, 4.0 } };
    std::vector<SVPlaySegStruct*> segments;
    std::vector<GNRef<SVWaveSegment>> kept;  // the chain does not retain them
    for (const Range& range : ranges) {
        SVWaveSegment* segment = segmentWithNotes(wave, range.start, 1.0, { { range.start, range.end } });
        segment->getPlaySegment()->setPlayRange(range.start, range.end);
        // The segment goes straight into the play chain and not into the melody, so the
        // arrangement still counts as having no notes and starts at 0.0. Its end at 1.0 does not
        // stop the song time, which has to run on to reach the second segment.
        track->_addWaveSegmentToPlayChain(segment);
        segments.push_back(segment->getPlaySegment());
        kept.emplace_back(segment);
    }
    player->setArrangement(arrangement);
    EXPECT_TRUE(segments[0]->isStarted()) << "the set-up prefetches at the start";
    EXPECT_FALSE(segments[1]->isStarted());
    EXPECT_EQ(segments[0]->getTimeSource(), player->getPrivateTimeManager());
    // Only the timer's steps move them: at most half a second late.
    play(2.0);
    EXPECT_FALSE(segments[0]->isStarted()) << "past its end and margin";
    EXPECT_FALSE(segments[1]->isStarted()) << "not yet within its margin";
    play(1.0);
    EXPECT_TRUE(segments[1]->isStarted());
    EXPECT_TRUE(player->hasRefreshTimer());
    // The player lets go first, then the segments leave the chain while "kept" still holds them.
    // Leaving them in would give the chain dangling pointers once "kept" is destroyed. The checks
    // above are EXPECTs, so a failure still reaches this clean-up.
    player->setArrangement(nullptr);
    for (const GNRef<SVWaveSegment>& segment : kept)
        track->_removeWaveSegmentFromPlayChain(segment);
}

// The click of 4/4 at 120 bpm through its hidden channel of the
// arrangement's mixer, through the player and the host's mixer into the
// null device: aubio hears it on the beats; switched off it is silent.
TEST_F(ArrangementPlayerOnHost, TheClickSoundsThroughItsHiddenChannelWhenSwitchedOn)
{
    TemporaryFolder folder;
    for (bool on : { true, false }) {
        SCOPED_TRACE(on);
        SVArrangement* arrangement = arrangementWithNotes({});
        arrangement->setClickState(on);
        GNAudioMixerTrack* click = arrangement->getTimeTrack()->getMixerTrack();
        EXPECT_TRUE(click->isInvisible());
        EXPECT_FALSE(arrangement->getMixer()->getVisibleTracks()->containsObjectIdenticalTo(click));
        player->setArrangement(arrangement);
        const std::vector<float> heard = play(2.2, true);
        // Compares magnitudes, since the loudest sample may be negative; the outer abs then drops
        // its sign.
        const float loudest = std::abs(*std::max_element(heard.begin(), heard.end(),
            [](float a, float b) { return std::abs(a) < std::abs(b); }));
        if (!on) {
            // Switched off, the output must be exactly zero, and there are no onsets to look for.
            EXPECT_EQ(loudest, 0.0f);
            continue;
        }
        ASSERT_GT(loudest, 0.05f);
        const std::filesystem::path wave = folder / "click.wav";
        writeMonoWave(wave, heard, static_cast<int>(device()->getSampleRate()));
        // The minimum gap of 0.1 seconds between onsets keeps one click from being counted twice,
        // and is well below the 0.5 seconds between beats.
        const ProgramRun onsets = runProgram({ "aubioonset", "-i", wave.string(), "-r",
            std::to_string(static_cast<int>(device()->getSampleRate())), "-O", "hfc", "-s", "-70", "-M", "0.1" });
        ASSERT_EQ(onsets.exitCode, 0) << onsets.output;
        const std::vector<double> heardBeats = numbersInColumn(onsets.output, 0);
        // At 120 bpm the beats within 2.2 seconds fall at 0, 0.5, 1.0, 1.5 and 2.0. The extra 0.2
        // seconds give the last click room to be detected, and the next beat at 2.5 stays out.
        ASSERT_EQ(heardBeats.size(), 5u) << onsets.output;
        for (size_t i = 0; i < heardBeats.size(); ++i)
            EXPECT_NEAR(heardBeats[i], 0.5 * static_cast<double>(i), 0.012) << i;
    }
}

// The user-interface thread exchanges arrangements and runs the refresh
// step while another thread renders a fixed number of buffers through the
// player (under ThreadSanitizer in the threads pass).
TEST_F(ArrangementPlayerOnHost, ExchangesHandOverToTheAudioThreadWithoutRaces)
{
    SVArrangement* first = arrangementWithNotes({ { 0.0, 0.5 } });
    SVArrangement* second = arrangementWithNotes({});
    first->setClickState(true);
    second->setClickState(true);
    constexpr int32_t kBuffers = 300;
    std::atomic<int32_t> rendered { 0 };
    std::thread audio([&] {
        for (int32_t b = 0; b < kBuffers; ++b) {
            device()->renderNextBuffer();
            // The release store pairs with the acquire load in the loop below. Storing b + 1 makes
            // the count reach kBuffers after the last buffer is done, which ends that loop.
            rendered.store(b + 1, std::memory_order_release);
        }
    });
    int32_t exchanges = 0;
    while (rendered.load(std::memory_order_acquire) < kBuffers) {
        // The order is first, second, none, then first again. Both arrangements come back after
        // having been replaced, so the player must accept one that it has dismantled before.
        player->setArrangement(exchanges % 3 == 2 ? nullptr : (exchanges % 3 == 0 ? first : second));
        player->refreshPlaySegments();
        ++exchanges;
    }
    audio.join();
    // Shows that at least one exchange took place before the audio thread had finished; without it
    // the test could pass with no overlap at all.
    EXPECT_GT(exchanges, 0);
    // The audio thread has been joined, so this thread renders alone and checks that the player
    // still plays after all the exchanges.
    player->setArrangement(first);
    play(0.1);
    EXPECT_GT(player->getSongTime(), 0.0);
}

} // namespace

namespace {

// Keeps the host program's notification lines and drops its other output, so the expected lists
// need not name messages that may vary.
std::vector<std::string> notificationLines(const std::string& output)
{
    return linesStartingWith(output, "GNAudioFilePlayer");
}

} // namespace

// The host program plays an arrangement file as a user runs it, through
// ALSA's null PCM, and ends at the arrangement's end.
TEST(ArrangementHostProgram, PlaysAnArrangementFileToItsEnd)
{
    TemporaryFolder folder;
    // This test does not use the fixture and so makes its own pool. Declared before the
    // arrangement reference, it is destroyed after it.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->addNewTrack();
    arrangement->setClickState(true);
    const std::filesystem::path song = folder / "song.sar";
    ASSERT_TRUE(SVArrangementFile::writeArrangementToFile(arrangement,
        GNFilePath::createWithPosixPath(GNString::createWithCString(song.c_str()))));
    arrangement->dismantle();
    std::ofstream(folder / "damaged.sar", std::ios::binary) << "GNOA\x00\x00";
    struct Case {
        const char* what;
        const char* file;
        int exitCode;
        // The notification lines expected, in order and complete. An empty list means that the
        // program must not report an end for a file it could not play.
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        { "an arrangement of one empty track and the click", "song.sar", 0,
            { "GNAudioFilePlayerDidPlayRangeNotification" } },
        { "a damaged file", "damaged.sar", 2, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = runProgram({ GN_AUDIO_HOST_PROGRAM, "--device", "ALSA", "--pcm", "null", "play",
            (folder / c.file).string() });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(notificationLines(run.output), c.printed) << run.output;
    }
}
