// The VST pipe client device driven by the loop-back host, a child process
// playing the VST plug-in on the two process-bridge channels: the start-up
// record, the audio answers of the mixer's tracks, the transport, the
// own-playback notice, the plug-in's track set-up and input, and the
// records the device must not trust.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNAudio/GNVstPipeRecord.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/ClientLoopbackHost.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/HostInputMixer.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// An audio block request of the plug-in, its two echoed values marking it.
std::string audioBlock(int echo, int playing = 0, double position = 0.0, double tempo = 0.0)
{
    // An audio block is record kind 2: beat position and tempo are doubles at bytes 16 and 24, the
    // playing flag and the two echoes are ints from byte 60 on. The second echo is the first plus
    // one, so tests that send several blocks step their echoes by two to keep the pairs apart.
    return "pipe kind=2 d@16=" + std::to_string(position) + " d@24=" + std::to_string(tempo) + " i@60="
        + std::to_string(playing) + " i@64=" + std::to_string(echo) + " i@68=" + std::to_string(echo + 1);
}

// The list of sixteen per-track counts in an answer: `each` for the first `tracksCounted` entries
// and "0" for the rest, so (8, "1") gives eight ones and eight zeros. The first entry belongs to
// mixer track 1; track 0, the "main" track of start(), has none.
std::string zeroCounts(int tracksCounted, const std::string& each)
{
    std::string counts;
    for (int t = 0; t < 16; ++t)
        counts += (t ? "," : "") + (t < tracksCounted ? each : std::string("0"));
    return counts;
}

// The device's wait for an answer, set for the length of a test.
class AnswerWait {
public:
    // The wait is a static setting of the device class, so it holds for whichever device runs
    // while this object lives. Construct it before start(), or the device's first waits still use
    // the usual time.
    explicit AnswerWait(int32_t milliseconds) { GNAudioPipeClientDevice::setAnswerWaitMilliseconds(milliseconds); }
    ~AnswerWait()
    {
        // Puts back the class's usual wait, not the one found at construction, so these objects
        // are not meant to be nested.
        GNAudioPipeClientDevice::setAnswerWaitMilliseconds(GNAudioPipeClientDevice::kAnswerWaitMilliseconds);
    }
    // A copy's destructor would put the usual wait back while the first object still counts on its
    // own.
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;
};

class GNVstPipeAudioDeviceTest : public LoopbackClientTest<GNVstPipeAudioDevice> {
protected:
    // The plug-in serving 'cbms' (its first `silent` notices and answers
    // unanswered, the others answered `late` ms late), then the device
    // loaded with a mixer of the tracks.
    void start(const std::vector<GNAudioChannelFormat>& tracks, int silent = 0, bool runs = true, int late = 0)
    {
        // The host must report "ready" before the device is loaded, so that the device's first
        // records find a plug-in that serves them.
        _host->sendLine("serve-pipe " + std::to_string(silent) + " " + std::to_string(late));
        ASSERT_EQ(_lines->take("ready", _manager), "ready");
        loadWithMixer(
            [&] {
                // The frame count behind the expected answers: a mono block carries 2048 floats,
                // 8192 bytes.
                _device->setBufferSize(2048);
                // Track 0 plays on the last two outputs, out of the others' way.
                addTrack(GNAudioStereo, "main")->setOutChannels(30, 2);
                // The tracks get outputs side by side from 0, one for mono and two for stereo, so
                // {stereo, mono} gives channels 0-1 and 2. The expected answers name these
                // channels, so a change here changes them too. The remainder by 32 wraps a long
                // list back to the first output.
                int32_t channel = 0;
                for (size_t i = 0; i < tracks.size(); ++i) {
                    GNAudioMixerTrack* track = addTrack(tracks[i], ("track " + std::to_string(i + 1)).c_str());
                    const int32_t width = tracks[i] == GNAudioStereo ? 2 : 1;
                    track->setOutChannels(channel % 32, width);
                    channel += width;
                }
            },
            runs);
    }
    GNAudioMixerTrack* addTrack(GNAudioChannelFormat format, const char* title)
    {
        return addSignalTrack(_mixer, format, title, &_sources);
    }
    // Hands one record to the host and waits for the line telling that the device answered it on
    // the pipe. That says only that the record was received: the worker may handle it much later,
    // so tests wait for an audio line or poll before they look at its effects.
    std::string send(const std::string& record)
    {
        _host->sendLine(record);
        return _lines->take("pipe ", _manager);
    }
};

} // namespace

TEST_F(GNVstPipeAudioDeviceTest, AnIdleDeviceSendsItsStartUpRecordOnceASecond)
{
    start({ GNAudioMono, GNAudioMono }, 0, false);
    // String B is the program's own path; its characters here are ASCII.
    const std::string program = PlatformProcess::getProgramPath();
    // Builds the expected line with its byte length: 40 fixed bytes, then for each string 2 bytes
    // and 2 more per character. With "track 1", "track 2" and "/s/a.orv" that is 40 + 16 + 16 + 18
    // = 90, plus 2 and twice the program path's length.
    auto startUp = [&](const std::vector<std::string>& titles, const std::string& a) {
        size_t length = 40 + 2 + 2 * a.size() + 2 + 2 * program.size();
        std::string names;
        for (const std::string& title : titles) {
            length += 2 + 2 * title.size();
            names += "t=" + title + " ";
        }
        return "startup " + std::to_string(length) + " tracks=" + std::to_string(titles.size()) + " " + names + "a="
            + a + " b=" + program;
    };
    struct Row {
        const char* what;
        // Counted from the row before, not from the start of the test. The third row's 0.6 s on
        // top of the second's 0.5 s makes 1.1 s since the last record, which is why one is due
        // again.
        double secondsLater;
        bool runsWithADocument;
        const char* documentPath;
        std::string startUp;  // "" for none
    };
    const Row rows[] = {
        { "at once, without a document", 0.0, false, nullptr, startUp({}, "") },
        { "not again within a second", 0.5, false, nullptr, "" },
        { "the document's path as string A", 0.6, false, "/s/a.orv", startUp({}, "/s/a.orv") },
        { "a running mixer and an open document: the titles of tracks 1 on", 1.1, true, "/s/a.orv",
            startUp({ "track 1", "track 2" }, "/s/a.orv") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The state is changed before the clock moves on: the advance makes the record due, and
        // the worker may build it at once on its own thread.
        if (row.runsWithADocument) {
            _device->run();
            _device->setHasOpenDocument(true);
        }
        // A null path clears the document, which the record shows as an empty string A.
        _device->setDocumentPath(row.documentPath ? GNString::createWithCString(row.documentPath) : nullptr);
        _clock.advance(row.secondsLater);
        if (!row.startUp.empty())
            EXPECT_EQ(_lines->take("startup", _manager), row.startUp);
        else
            EXPECT_TRUE(_lines->takeAll("startup").empty());
    }
}

// A start-up record tells the state of the moment it falls due: the worker
// held as it reads the time, the document opens and a second passes, and
// the record that goes then names the document, however long the worker
// was held.
TEST_F(GNVstPipeAudioDeviceTest, AStartUpRecordTellsTheDocumentOpenedBeforeItFellDue)
{
    start({ GNAudioMono }, 0, false);
    // Takes the first record, with its empty string A, out of the way. The next one is then due a
    // second later, and the last line of the test cannot mistake this one for it.
    EXPECT_NE(_lines->take("startup", _manager).find(" a= b="), std::string::npos);
    _clock.closeGate();
    // Without this wait the path and the clock could change before the worker reaches the gate,
    // and the test would no longer cover a worker held in the middle of reading the time.
    ASSERT_TRUE(_clock.awaitThreadAtGate());
    _device->setDocumentPath(GNString::createWithCString("/s/a.orv"));
    _clock.advance(1.1);
    _clock.openGate();
    EXPECT_NE(_lines->take("startup", _manager).find(" a=/s/a.orv b="), std::string::npos);
}

TEST_F(GNVstPipeAudioDeviceTest, AudioBlocksAreAnsweredWithTheTracksOwnChannels)
{
    struct Case {
        const char* what;
        std::vector<GNAudioChannelFormat> tracks;
        int mutedTrack;  // 0 for none
        bool runs;
        std::vector<std::string> answers;  // the lines up to the first block
    };
    // With no blocks, an answer is its 96-byte header alone. The echoes are 7 and 8 because the
    // test sends audioBlock(7).
    const std::string empty = "audio 96 blocks=0 echo=7,8 clock=0 counts=" + zeroCounts(0, "0");
    // A block adds a 16-byte header and 2048 floats, 8208 bytes, to the 96 of the answer: four
    // blocks make 96 + 4 * 8208 = 32928, one makes 8304. Eight channels therefore need two
    // answers, the second starting at output 4. In the muted case the mono track's block names
    // output 2, since the stereo track still holds 0 and 1.
    const Case cases[] = {
        { "a stopped mixer: the empty 96-byte answer", { GNAudioMono }, 0, false, { empty } },
        { "8 channels of 2048 frames: 4 blocks in an answer, the other 4 in a second",
            std::vector<GNAudioChannelFormat>(8, GNAudioMono), 0, true,
            { "audio 32928 blocks=4 echo=7,8 clock=0 counts=" + zeroCounts(8, "1") + " 0/0/2048/0.25",
                "audio 32928 blocks=4 echo=7,8 clock=0 counts=" + zeroCounts(8, "1") + " 4/0/2048/0.25" } },
        { "a muted track counts 0 and sends nothing", { GNAudioStereo, GNAudioMono }, 1, true,
            { "audio 8304 blocks=1 echo=7,8 clock=0 counts=0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0 2/0/2048/0.25" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh host and device. The extra pair fits between the SetUp and
        // TearDown that googletest itself calls around the test body, so the calls stay balanced.
        TearDown();
        SetUp();
        // start() puts its "main" track at index 0, so index 1 is the first of the case's own
        // tracks.
        start(c.tracks, 0, c.runs);
        if (c.mutedTrack)
            _mixer->getTrackAtIndex(c.mutedTrack)->setIsMuted(true);
        // The worker renders the block under the allocation tripwire.
        GNAudioDevice::setChecksAudioThread(true);
        EXPECT_EQ(send(audioBlock(7)), "pipe answered");
        // Only the beginning of each line is compared, up to its first block; what follows it in
        // the line is not checked here.
        for (const std::string& expected : c.answers) {
            std::string line = _lines->take("audio", _manager);
            EXPECT_EQ(line.substr(0, expected.size()), expected);
        }
        // The check is a static switch, so it is turned off again before the next case builds its
        // device.
        GNAudioDevice::setChecksAudioThread(false);
    }
}

TEST_F(GNVstPipeAudioDeviceTest, ThePlugInsTransportBecomesQueuedRequests)
{
    start({ GNAudioMono });
    // Kept because the first row's block carries tempo 0 and must leave the tempo as it was.
    const double initialTempo = _manager->getTempo();
    struct Row {
        const char* what;
        std::string record;
        int playing;
        double position;
        double tempo;  // the transport's afterwards; -1: as at the start
    };
    // The rows build on one another: the transport keeps playing from the second row into the
    // third, and the tempo of 100 set there must outlast the tempo 0 of the later blocks.
    const Row rows[] = {
        { "a block while the host stands", audioBlock(1, 0, 0.0, 0.0), 0, 0.0, -1.0 },
        { "the host plays from beat 8 at 100 bpm", audioBlock(2, 1, 8.0, 100.0), 1, 8.0, 100.0 },
        { "tempo 0 is never asked for", audioBlock(3, 1, 12.0, 0.0), 1, 12.0, 100.0 },
        { "the host stands again", audioBlock(4, 0, 12.0, 0.0), 0, 12.0, 100.0 },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        EXPECT_EQ(send(row.record), "pipe answered");
        // The worker takes records in order: once a later block of the same
        // transport is answered, this one's requests are queued.
        const int echo = 90 + 2 * static_cast<int>(i);
        // This block repeats the row's playing state and position but carries tempo 0, so it asks
        // for no tempo of its own. Its echoes, from 90 up, cannot be confused with the rows' 1 to
        // 5.
        EXPECT_EQ(send(audioBlock(echo, row.playing, row.position, 0.0)), "pipe answered");
        EXPECT_FALSE(_lines->takeWith(" echo=" + std::to_string(echo) + ",", _manager).empty());
        // The worker only queues its requests; they take effect when this thread processes them.
        _manager->processRequests();
        EXPECT_EQ(_manager->isPlaying(), row.playing != 0);
        if (row.playing) {
            EXPECT_EQ(_manager->getPlayMode(), GNAudioTimeManager::PlayModeSynchronous);
            // The start stays at beat 8 in the third row too, though that block names beat 12: a
            // block that finds the transport playing does not move the start of the range.
            GNAudioTimeStamp* start = _manager->getPlayRangeStart();
            EXPECT_EQ(start && start->isBeatValid() ? start->getBeat() : -1.0, 8.0);
        }
        EXPECT_EQ(_manager->getTempo(), row.tempo < 0.0 ? initialTempo : row.tempo);
        EXPECT_FALSE(_manager->isTransportLocked()) << "a block unlocks the transport";
    }
    // The host's stop locks the transport until its next block.
    EXPECT_EQ(send(audioBlock(20, 1, 16.0, 0.0)), "pipe answered");
    // No later block marks the moment here, so the test polls: the request may be queued some time
    // after the pipe's answer.
    EXPECT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return _manager->isPlaying();
    }));
    // Kind 1 is the host's stop. Unlike a block with its playing flag at 0, which the loop above
    // shows leaving the transport unlocked, it also locks the transport.
    EXPECT_EQ(send("pipe kind=1"), "pipe answered");
    EXPECT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return !_manager->isPlaying();
    }));
    EXPECT_TRUE(_manager->isTransportLocked());
}

// The device waits for the host's answer long enough in the test that a
// host slowed down by a loaded machine, answering later than the usual
// 200 ms, is not taken for one that does not answer: only the silent
// notices go again, whether the host answers at once or 300 ms late.
TEST_F(GNVstPipeAudioDeviceTest, AnUnansweredOwnPlaybackNoticeIsSentAgain)
{
    for (const int late : { 0, 300 }) {
        SCOPED_TRACE("answers " + std::to_string(late) + " ms late");
        TearDown();
        SetUp();
        // Made anew in each round and before start(), so that 2000 ms applies from the device's
        // first notice and leaves ample room for the answer that comes 300 ms late.
        AnswerWait patient(2000);
        start({ GNAudioMono }, 2, true, late);
        ASSERT_FALSE(_lines->take("startup", _manager).empty());
        _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
        ASSERT_TRUE(_manager->isPlaying());
        // The host leaves two messages unanswered. No audio block is sent in this test, so both
        // are notices: two unanswered copies come first, then a third that is answered and ends
        // the repeating.
        EXPECT_EQ(_lines->take("notice", _manager), "notice own=1 unanswered");
        EXPECT_EQ(_lines->take("notice", _manager), "notice own=1 unanswered");
        EXPECT_EQ(_lines->take("notice", _manager), "notice own=1");
        _manager->stopPlaying();
        EXPECT_EQ(_lines->take("notice", _manager), "notice own=0");
        EXPECT_TRUE(_lines->takeAll("notice").empty()) << "an answered notice is not sent again";
    }
}

TEST_F(GNVstPipeAudioDeviceTest, ThePlugInsTrackSetUpGivesFifteenOfSixteenStereoTracksChannels)
{
    // Sixteen mono tracks start on outputs 0 to 15, so the outputs expected below can only come
    // from the plug-in's set-up.
    start(std::vector<GNAudioChannelFormat>(16, GNAudioMono));
    _device->setHasOpenDocument(true);
    // Bytes 16 ... 31: the sixteen tracks stereo; tracks 1 and 16 record.
    std::string record = "pipe kind=4 length=96 i@80=" + std::to_string(0x8001);
    for (int t = 0; t < 16; ++t)
        record += " b@" + std::to_string(16 + t) + "=2";
    EXPECT_EQ(send(record), "pipe answered");
    // The formats change only once this thread has processed the worker's requests, so the test
    // polls the last track that is to play.
    ASSERT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return _mixer->getTrackAtIndex(15)->getChannelFormat() == GNAudioStereo;
    }));
    struct Expected {
        int track;
        int32_t outChannel;
        bool muted;
        bool recording;
    };
    // Stereo track n lands on output 2 * (n - 1): track 2 on 2, track 15 on 28, track 16 on 30.
    // Outputs 30 and 31 are also those of track 0, and track 16 ends up muted there. The recording
    // flags follow the bits of 0x8001, bit 0 for track 1 and bit 15 for track 16.
    const Expected expected[] = {
        { 1, 0, false, true },
        { 2, 2, false, false },
        { 15, 28, false, false },
        { 16, 30, true, false },
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE("track " + std::to_string(e.track));
        GNAudioMixerTrack* track = _mixer->getTrackAtIndex(e.track);
        EXPECT_EQ(track->getOutChannel(), e.outChannel);
        EXPECT_EQ(track->isMuted(), e.muted);
        EXPECT_EQ(track->isRecording(), e.recording);
    }
    EXPECT_EQ(_mixer->getRecordingMode(), GNAudioMixerRecordTrackInputs);
}

TEST_F(GNVstPipeAudioDeviceTest, ThePlugInsInputReachesItsTrackWithOrWithoutASongTime)
{
    start({ GNAudioMono, GNAudioStereo });
    // The transport is set playing first, so that the input records below arrive during playback.
    EXPECT_EQ(send(audioBlock(1, 1, 4.0, 0.0)), "pipe answered");
    ASSERT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return _manager->isPlaying();
    }));
    struct Row {
        const char* what;
        std::string record;
        std::vector<std::string> calls;
    };
    // Byte 52 counts tracks from 0, so 1 means mixer track 2, the stereo one, and its two blocks
    // are the left and right channels. The double at 16 comes back as the "@6" of the expected
    // call, the one at 32 as its "s3.500000".
    const std::string toTrack2 = "pipe kind=3 blocks=2 frames=256 i@52=1 d@16=6 ";
    // Two blocks of 256 floats need 56 + 2 * (16 + 1024) = 2136 bytes; the third row declares
    // 2132, one float less. The fourth row's track number 9 would be track 10, where the mixer has
    // only tracks 1 and 2.
    const Row rows[] = {
        { "-8765 means no song time", toTrack2 + "d@32=-8765", { "256@1x2:0.1/0.2@6" } },
        { "a song time", toTrack2 + "d@32=3.5", { "256@1x2:0.1/0.2@6s3.500000" } },
        { "a block one sample short is not read", toTrack2 + "d@32=-8765 length=" + std::to_string(56 + 2 * (16 + 1024) - 4),
            {} },
        { "a track that does not exist", "pipe kind=3 blocks=1 frames=256 i@52=9 d@32=-8765", {} },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        // The pipe answers a record it will not use just as it answers a good one; only the
        // mixer's calls tell them apart.
        EXPECT_EQ(send(row.record), "pipe answered");
        const int echo = 50 + 2 * static_cast<int>(i);
        // The worker takes records in order, so once this block is answered the input record
        // before it has been dealt with. For the rows that expect no call, this is what makes an
        // empty list mean something.
        EXPECT_EQ(send(audioBlock(echo, 1, 8.0, 0.0)), "pipe answered");
        EXPECT_FALSE(_lines->takeWith(" echo=" + std::to_string(echo) + ",", _manager).empty());
        EXPECT_EQ(_mixer->takeCalls(), row.calls);
    }
}

TEST_F(GNVstPipeAudioDeviceTest, AHostStopBehindMoreThanTenWaitingRecordsDropsTheWaitingBlocks)
{
    // No answer is answered: the worker waits 200 ms after each while the
    // plug-in sends thirteen blocks and its stop.
    start({ GNAudioMono }, 100);
    // Thirteen, so that even with two blocks already taken, eleven still wait when the stop
    // arrives, more than the ten the rule asks for. The echoes run from 2 to 26.
    for (int block = 1; block <= 13; ++block)
        EXPECT_EQ(send(audioBlock(2 * block)), "pipe answered");
    EXPECT_EQ(send("pipe kind=1"), "pipe answered");
    EXPECT_EQ(send(audioBlock(100)), "pipe answered");
    // The block sent after the stop must still be answered, so the stop drops only what waited
    // before it. Waiting for it also means that the earlier answers have come in before they are
    // counted.
    EXPECT_FALSE(_lines->takeWith(" echo=100,", _manager).empty());
    // The first block or two were taken before the stop came; the rest went.
    const std::vector<std::string> answered = _lines->takeAll("audio");
    // Fatal, because answered[0] is read below.
    ASSERT_GE(answered.size(), 1u);
    EXPECT_LE(answered.size(), 2u);
    EXPECT_NE(answered[0].find(" echo=2,3 "), std::string::npos) << answered[0].substr(0, 60);
}

TEST_F(GNVstPipeAudioDeviceTest, TheInputBlocksAndTempoEntriesAreReadOnlyWithinTheRecord)
{
    // Floats rather than bytes, so that the samples the reader points to are aligned. The size is
    // rounded up to whole floats.
    auto record = [](size_t size) { return std::vector<float>((size + 3) / 4, 0.0f); };
    // Copies the bits, which keeps the integer intact in the float storage and works at unaligned
    // offsets such as 86, where a 30-byte block puts the next one.
    auto putInt = [](std::vector<float>& bytes, size_t at, int32_t value) {
        std::memcpy(reinterpret_cast<uint8_t*>(bytes.data()) + at, &value, 4);
    };
    struct Case {
        const char* what;
        size_t size;
        int32_t count;
        std::vector<std::pair<int32_t, int32_t>> blocks;  // length, frames
        bool read;
        int32_t frames;
    };
    // Blocks start at byte 56, each a 16-byte header and its floats, so length 32 holds 4 frames.
    // The last block's frame count rules: 2 there is fine over a block of 4, but 4 over a block of
    // 24 bytes, with room for 2, is refused. Lengths 30 and 34 fill the 64 bytes exactly, so only
    // their broken samples (14 bytes is 3.5 floats) can cause the refusal.
    const Case cases[] = {
        { "two blocks of 4 frames", 56 + 64, 2, { { 32, 4 }, { 32, 4 } }, true, 4 },
        { "the last block's count counts", 56 + 64, 2, { { 32, 4 }, { 32, 2 } }, true, 2 },
        { "a block holding fewer samples than that", 56 + 56, 2, { { 24, 2 }, { 32, 4 } }, false, 0 },
        { "a block past the end", 56 + 60, 2, { { 32, 4 }, { 32, 4 } }, false, 0 },
        { "a length that is not whole samples", 56 + 64, 2, { { 30, 3 }, { 34, 4 } }, false, 0 },
        { "a length below its header", 56 + 64, 1, { { 8, 0 } }, false, 0 },
        { "no blocks", 56, 0, {}, false, 0 },
        { "more blocks than channels", 56 + 33 * 20, 33, std::vector<std::pair<int32_t, int32_t>>(33, { 20, 1 }), false, 0 },
        { "more frames than the buffers", 56 + 16 + 4 * 2049, 1, { { 16 + 4 * 2049, 2049 } }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> bytes = record(c.size);
        putInt(bytes, 48, c.count);
        size_t at = 56;
        for (const auto& [length, frames] : c.blocks) {
            // Keeps the test itself from writing a header beyond its buffer when a row's lengths
            // run past the record.
            if (at + 16 > c.size)
                break;
            putInt(bytes, at, length);
            putInt(bytes, at + 12, frames);
            // At least 4, so that a row with a zero or negative length would still move forward.
            at += static_cast<size_t>(std::max(length, 4));
        }
        const float* samples[32] = {};
        // Starting at -1 shows that the reader sets both values even when it refuses a record:
        // they must then be 0.
        int32_t blockCount = -1;
        int32_t frames = -1;
        EXPECT_EQ(GNVstPipeRecord::readInputBlocks(reinterpret_cast<const uint8_t*>(bytes.data()), c.size, 32, 2048,
                      samples, &blockCount, &frames),
            c.read);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(blockCount, c.read ? c.count : 0);
    }

    struct TempoCase {
        const char* what;
        size_t size;
        int32_t marker;
        int32_t count;
        bool read;
        bool last;
    };
    // Entries start at byte 24 and take 40 bytes each, so 24 + 80 holds two and a count of 3 is
    // refused. The int at 16 is -1 in the last packet.
    const TempoCase tempoCases[] = {
        { "two entries, not the last packet", 24 + 80, 0, 2, true, false },
        { "the last packet", 24 + 40, -1, 1, true, true },
        { "one entry more than the record holds", 24 + 80, 0, 3, false, false },
        { "a negative count", 24 + 80, 0, -1, false, false },
        { "a record shorter than its own fields", 18, 0, 0, false, false },
    };
    for (const TempoCase& c : tempoCases) {
        SCOPED_TRACE(c.what);
        // At least 24 bytes are allocated, so that the two fields can be written even for the
        // 18-byte record; the reader is still told 18.
        std::vector<float> bytes = record(std::max<size_t>(c.size, 24));
        putInt(bytes, 16, c.marker);
        putInt(bytes, 20, c.count);
        std::vector<GNVstPipeRecord::TempoEntry> entries;
        bool last = false;
        EXPECT_EQ(GNVstPipeRecord::readTempoEntries(reinterpret_cast<const uint8_t*>(bytes.data()), c.size, &entries,
                      &last),
            c.read);
        EXPECT_EQ(entries.size(), c.read ? static_cast<size_t>(std::max(c.count, 0)) : 0u);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(GNVstPipeAudioDeviceTest, TheReceiverAndWorkerThreadsMeetTheUserInterfaceThreadsCalls)
{
    // A bounded number of blocks: the worker renders each while this thread
    // changes the document, reads the device's figures and works the
    // transport's requests, as the user-interface thread does.
    start({ GNAudioMono, GNAudioStereo });
    constexpr int kBlocks = 16;
    for (int block = 0; block < kBlocks; ++block) {
        // Sent without waiting, so that the calls below run while the worker may be rendering. The
        // pipe's answer is taken only at the end of the round.
        _host->sendLine(audioBlock(100 + 2 * block, block % 2, 4.0 * block, 100.0 + block));
        _device->setDocumentPath(GNString::createWithCString(block % 2 ? "/s/a.orv" : "/s/b.orv"));
        _device->setHasOpenDocument(block % 2 == 0);
        const float load = _device->getProcessingLoad();
        EXPECT_GE(load, 0.0f);
        EXPECT_GE(_device->getOutputLatency(), 0.0);
        EXPECT_LE(_device->getWaitingRecordCount(), kBlocks);
        EXPECT_EQ(_lines->take("pipe ", _manager), "pipe answered");
    }
    // Every block answered once, in the order sent.
    const std::string last = " echo=" + std::to_string(100 + 2 * (kBlocks - 1)) + ",";
    // Waiting for the last echo, 130, first means the other fifteen answers have arrived. It is
    // taken out by itself, which leaves exactly kBlocks - 1 lines to check for order.
    ASSERT_FALSE(_lines->takeWith(last, _manager).empty());
    const std::vector<std::string> earlier = _lines->takeAll("audio");
    ASSERT_EQ(earlier.size(), static_cast<size_t>(kBlocks - 1));
    for (int block = 0; block + 1 < kBlocks; ++block)
        EXPECT_NE(earlier[static_cast<size_t>(block)].find(" echo=" + std::to_string(100 + 2 * block) + ","),
            std::string::npos)
            << earlier[static_cast<size_t>(block)].substr(0, 60);
    // Each block asks for a tempo one higher, so the requests must settle on the last block's 100
    // + 15 = 115.
    EXPECT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return _manager->getTempo() == 100.0 + kBlocks - 1;
    }));
}
