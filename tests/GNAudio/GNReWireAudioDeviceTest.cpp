// The ReWire client device driven by the loop-back host, a child process
// playing the ReWire host's component on the two process-bridge channels:
// the start-up record, the audio answers of the device's eight channels,
// the transport notices the program sends the host, the host's stop and
// tempo map, and the records the device must not trust.
#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/ClientLoopbackHost.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/HostInputMixer.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// An audio block request of the host, its two echoed values marking it.
std::string audioBlock(int echo, int playing = 0, double position = 0.0)
{
    // Each field names a value type and a byte offset: d@16 is a double at byte 16, i@60 an
    // integer at byte 60. audioBlock(7) is answered with "echo=7,8". As a block uses echo and echo
    // + 1, tests that send many step the echo by 2 to keep the pairs apart.
    return "rewire kind=2 d@16=" + std::to_string(position) + " i@60=" + std::to_string(playing)
        + " i@64=" + std::to_string(echo) + " i@68=" + std::to_string(echo + 1);
}

// Part of the answer line that is compared as a whole, so any count other than 0 fails the
// comparison.
const std::string kNoCounts = "counts=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// Two lines follow an audio block: "rewire answered" when the record has been accepted, and later
// an "audio" line with the result. The first alone does not show that the record has been worked.
// A test that depends on a record's effect therefore sends a block behind it with
// sendBlockAndAwait() and then works the time manager's queue. Notices to the host and start-up
// records come from a worker thread.
class GNReWireAudioDeviceTest : public LoopbackClientTest<GNReWireAudioDevice> {
protected:
    void TearDown() override
    {
        // The tempo map test switches this on, and a failed ASSERT can end that test before it is
        // off again. Clearing it here keeps it from reaching the next test.
        _manager->setRecordsMidiClock(false);
        LoopbackClientTest::TearDown();
    }

    // The host serving 'cres' (its first `silent` notices and answers
    // unanswered), then the device loaded with a mixer: a muted track 0 and
    // `tracks` mono tracks on the device's channels 0 on.
    void start(int tracks, int silent = 0, bool runs = true)
    {
        // With 2, the host leaves its first two notices unanswered, which makes the device send
        // them again. "ready" is awaited so that the host's channel exists before the device
        // loads.
        _host->sendLine("serve-rewire " + std::to_string(silent));
        ASSERT_EQ(_lines->take("ready", _manager), "ready");
        loadWithMixer([&] { addMutedMainAndMonoTracks(tracks); }, runs);
    }
    // Returns as soon as the record is accepted. The blank in the key "rewire " belongs to the
    // host's reply line.
    std::string send(const std::string& record)
    {
        _host->sendLine(record);
        return _lines->take("rewire ", _manager);
    }
    // Sends a block and waits for its answer: every record before it is worked.
    void sendBlockAndAwait(int echo, int playing = 0, double position = 0.0)
    {
        EXPECT_EQ(send(audioBlock(echo, playing, position)), "rewire answered");
        // The blank before and the comma after the number make the match exact: without the comma,
        // waiting for echo 2 would also accept echo 20.
        EXPECT_FALSE(_lines->takeWith(" echo=" + std::to_string(echo) + ",", _manager).empty());
    }

};

} // namespace

TEST_F(GNReWireAudioDeviceTest, TheDeviceIsAReWireClientOfEightChannelsWhoseStartUpRecordCarriesNoStrings)
{
    // The mixer is left stopped so that the first start-up record has no tracks to name; the last
    // row starts it.
    start(2, 0, false);
    EXPECT_EQ(_manager->getSyncMode(), GNAudioTimeManager::SyncModeReWireClient);
    EXPECT_EQ(_device->getOutputChannelCount(), 8);
    EXPECT_EQ(_device->getInputChannelCount(), 0);
    EXPECT_STREQ(_device->getName()->getCString(), "Rewire Slave");
    struct Row {
        const char* what;
        double secondsLater;
        bool runsWithADocument;
        const char* startUp;  // "" for none
    };
    // The seconds add up across the rows: 0, then 0.5, then 1.1, so only the last is more than a
    // second after the first record. The sizes fit two bytes a character with a terminator: 40 + 2
    // + 2 = 44 with two empty strings, and two titles of seven characters add 16 each, giving 76.
    const Row rows[] = {
        { "at once: 40 plus two empty strings", 0.0, false, "startup 44 tracks=0 a= b=" },
        { "not again within a second", 0.5, false, "" },
        { "a running mixer and an open document: the titles of tracks 1 on", 0.6, true,
            "startup 76 tracks=2 t=track 1 t=track 2 a= b=" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.runsWithADocument) {
            // The mixer runs and the document is open before the clock moves on, because the move
            // is what lets the worker send the next record, and the titles have to be there by
            // then.
            _device->run();
            _device->setHasOpenDocument(true);
        }
        _clock.advance(row.secondsLater);
        if (*row.startUp)
            EXPECT_EQ(_lines->take("startup", _manager), row.startUp);
        else
            EXPECT_TRUE(_lines->takeAll("startup").empty());
    }
}

TEST_F(GNReWireAudioDeviceTest, AudioBlocksAreAnsweredWithTheDevicesChannelsUnderTheTripwire)
{
    struct Case {
        const char* what;
        int tracks;
        bool runs;
        std::vector<std::string> answers;
    };
    const std::string header = "clock=0 " + kNoCounts;
    // An answer holds at most 4 channel blocks of 2048 frames: 96 + 4 * (16 + 8192) = 32928 bytes.
    // Eight channels therefore need two answers, both carrying the echo of the same request. In
    // each block's figures the channel comes first, the frame count third and the sample last. The
    // last case compares only the first of its answers.
    const Case cases[] = {
        { "a stopped mixer: the empty 96-byte answer", 1, false, { "audio 96 blocks=0 echo=7,8 " + header } },
        { "8 channels of 2048 frames: 4 blocks in an answer, the other 4 in a second", 8, true,
            { "audio 32928 blocks=4 echo=7,8 " + header + " 0/0/2048/0.25 1/0/2048/0.25 2/0/2048/0.25 3/0/2048/0.25",
                "audio 32928 blocks=4 echo=7,8 " + header + " 4/0/2048/0.25 5/0/2048/0.25 6/0/2048/0.25 7/0/2048/0.25" } },
        { "channels no track plays on are sent silent", 1, true,
            { "audio 32928 blocks=4 echo=7,8 " + header + " 0/0/2048/0.25 1/0/2048/0 2/0/2048/0 3/0/2048/0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.tracks, 0, c.runs);
        // On only while the block is worked, after loading and before the next case tears down.
        // Being a flag of the class, it would otherwise carry over.
        GNAudioDevice::setChecksAudioThread(true);
        EXPECT_EQ(send(audioBlock(7)), "rewire answered");
        for (const std::string& expected : c.answers)
            EXPECT_EQ(_lines->take("audio", _manager), expected);
        GNAudioDevice::setChecksAudioThread(false);
    }
}

TEST_F(GNReWireAudioDeviceTest, TransportNoticesGoToTheHostInOrderEachUntilAnswered)
{
    start(1, 2);
    // Taken now, so that the start-up record awaited at the end of a row is a new one and not this
    // first one.
    ASSERT_FALSE(_lines->take("startup", _manager).empty());
    struct Row {
        const char* what;
        std::function<void(GNReWireAudioDevice*)> change;
        std::vector<std::string> notices;  // in the order the host gets them
    };
    // The row with the unanswered notices has to stay first, because the host's two silent turns
    // are used up by the first notices it gets. Later rows count on every notice being answered at
    // once.
    const Row rows[] = {
        { "unanswered twice, a notice goes again until answered",
            [](GNReWireAudioDevice* device) { device->hostLocate(16.0); },
            { "notice locate=16 unanswered", "notice locate=16 unanswered", "notice locate=16" } },
        { "a tempo of 0 is never sent", [](GNReWireAudioDevice* device) { device->hostSetTempo(0.0); }, {} },
        { "all at once go in the order transport, locate, tempo, signature, cycle",
            [](GNReWireAudioDevice* device) {
                // Asked in exactly the reverse of the order expected, so the host can only see
                // transport, locate, tempo, signature, cycle if the device sorts them itself.
                device->hostSetCycle(4.0, 12.0, true);
                device->hostSetSignature(3, 4);
                device->hostSetTempo(96.0);
                device->hostLocate(2.0);
                device->hostPlay();
            },
            { "notice transport=1", "notice locate=2", "notice tempo=96", "notice signature=3/4",
                "notice cycle=1,4,12" } },
        { "play then stop before the worker came: the host is told to stop",
            [](GNReWireAudioDevice* device) {
                device->hostPlay();
                device->hostStop();
            },
            { "notice transport=0" } },
        { "the same tempo asked twice while waiting goes once",
            [](GNReWireAudioDevice* device) {
                device->hostSetTempo(110.0);
                device->hostSetTempo(110.0);
            },
            { "notice tempo=110" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change(_device);
        for (const std::string& notice : row.notices)
            EXPECT_EQ(_lines->take("notice", _manager), notice);
        // Once nothing waits the worker is back to its start-up records.
        _clock.advance(1.5);
        // Start-up records are at least a second apart, so 1.5 s lets one through. Its arrival
        // shows that the worker has finished its notices, which gives meaning to the check that no
        // further notice was sent.
        EXPECT_FALSE(_lines->take("startup", _manager).empty());
        EXPECT_FALSE(GNReWireAudioDevice::hasPendingNotices());
        EXPECT_TRUE(_lines->takeAll("notice").empty());
    }
}

TEST_F(GNReWireAudioDeviceTest, TheHostsStopAndTempoMapBecomeRequests)
{
    start(1);
    // A block marked as playing, at position 8, is what starts the transport. It becomes a
    // request, so the loop below works the queue until the start has taken effect.
    sendBlockAndAwait(1, 1, 8.0);
    ASSERT_TRUE(waitUntil([&] {
        _manager->processRequests();
        return _manager->isPlaying();
    }));
    // A stop of another version is not worked: the transport plays on.
    EXPECT_EQ(send("rewire kind=1 version=" + std::to_string(0x02060008)), "rewire answered");
    // The block behind the refused stop is the proof that the stop has been looked at; without it
    // the check could pass simply because the record was still waiting.
    sendBlockAndAwait(2, 1, 8.0);
    _manager->processRequests();
    EXPECT_TRUE(_manager->isPlaying());
    EXPECT_EQ(send("rewire kind=1"), "rewire answered");
    // This block still says the host is playing, and the transport has to end up stopped all the
    // same.
    sendBlockAndAwait(3, 1, 8.0);
    _manager->processRequests();
    EXPECT_FALSE(_manager->isPlaying()) << "the host's stop is queued as a stop";
    EXPECT_FALSE(_manager->isTransportLocked()) << "a ReWire host's stop leaves the transport free";

    // Two packets of entries from offset 40; only a transport that records
    // the MIDI clock takes the map.
    auto packet = [](int marker, int count, double firstBeat) {
        // The length grows by 40 for each entry, so packet(0, 2, 0.0) is 120 bytes. A marker of 0
        // means that more packets follow; a negative one ends the map.
        std::string record = "rewire kind=5 length=" + std::to_string(40 + 40 * count) + " i@16=" + std::to_string(marker)
            + " i@20=" + std::to_string(count);
        for (int e = 0; e < count; ++e) {
            // Entry e starts at 40 + 40 * e, so the second is at 80. In it the beat is at +0, the
            // tempo at +8 and the signature, here 3/4, at +16 and +20.
            const size_t at = 40 + 40 * static_cast<size_t>(e);
            record += " d@" + std::to_string(at) + "=" + std::to_string(firstBeat + e) + " d@" + std::to_string(at + 8)
                + "=" + std::to_string(100 + e) + " i@" + std::to_string(at + 16) + "=3 i@" + std::to_string(at + 20) + "=4";
        }
        return record;
    };
    struct Case {
        const char* what;
        bool recordsClock;
        int entriesQueued;  // -1: no request
    };
    const Case cases[] = {
        { "recording the clock: both packets' entries in one request", true, 3 },
        { "not recording: nothing", false, -1 },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        _manager->setRecordsMidiClock(c.recordsClock);
        // Cleared for each case, so that the map taken in the first case cannot pass for one taken
        // in the second, where nothing may arrive.
        _manager->setRecordedMidiClock(nullptr);
        EXPECT_EQ(send(packet(0, 2, 0.0)), "rewire answered");
        // Holds one entry, at beat 2, and the marker -1. Only now is the map complete, and the
        // entries of both packets go into a single request.
        EXPECT_EQ(send(packet(-1, 1, 2.0)), "rewire answered");
        // The echoes 20 and 22 differ from those used above and from each other, so the wait ends
        // on this case's own block.
        sendBlockAndAwait(20 + 2 * static_cast<int>(i));
        _manager->processRequests();
        GNList* clock = _manager->getRecordedMidiClock();
        if (c.entriesQueued < 0) {
            EXPECT_EQ(clock, nullptr);
            continue;
        }
        ASSERT_NE(clock, nullptr);
        // The list holds two objects for each entry, so three entries give six. The stamp is the
        // second of its pair, which puts the last one at index 5.
        ASSERT_EQ(clock->getCount(), 2 * c.entriesQueued);
        auto* last = dynamic_cast<GNAudioTimeStamp*>(clock->getObjectAtIndex(2 * c.entriesQueued - 1));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->getBeat(), 2.0);
        EXPECT_FALSE(last->isSongTimeValid()) << "a ReWire host's map holds beats only";
    }
}

// Calls the reader directly on bytes in memory, with no host or device running. Whatever the size
// and count claim, a record is either read whole or refused whole.
TEST_F(GNReWireAudioDeviceTest, TheHostsTempoMapIsReadOnlyWithinItsRecord)
{
    struct Case {
        const char* what;
        size_t size;
        int32_t marker;
        int32_t count;
        bool read;
    };
    const Case cases[] = {
        { "two entries from offset 40", 40 + 80, 0, 2, true },
        { "the last packet", 40 + 40, -1, 1, true },
        { "an entry one byte short", 40 + 79, 0, 2, false },
        { "a negative count", 40 + 80, 0, -1, false },
        { "a record that ends before its entries begin", 30, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At least 24 bytes, so that the marker at 16 and the count at 20 always fit into the
        // buffer. The reader is still told c.size.
        std::vector<uint8_t> bytes(std::max<size_t>(c.size, 24), 0);
        std::memcpy(bytes.data() + 16, &c.marker, 4);
        std::memcpy(bytes.data() + 20, &c.count, 4);
        // Fills an entry when its first 24 bytes fit. With 119 bytes the second entry, at 80,
        // still gets its beat and numerator, so it is refused only because its full 40 bytes would
        // end at 120.
        for (int32_t e = 0; e < c.count && 40 + 40 * size_t(e) + 24 <= c.size; ++e) {
            const double beat = 4.0 * e;
            const int32_t numerator = 5;
            std::memcpy(bytes.data() + 40 + 40 * e, &beat, 8);
            std::memcpy(bytes.data() + 40 + 40 * e + 16, &numerator, 4);
        }
        std::vector<GNAudioClientRecord::TempoEntry> entries;
        bool last = false;
        EXPECT_EQ(GNAudioClientRecord::readTempoEntries(bytes.data(), c.size, GNReWireAudioDevice::kTempoLayout,
                      &entries, &last),
            c.read);
        // A refused record leaves the list empty: the good first entry of the record that is one
        // byte short is not handed out either.
        ASSERT_EQ(entries.size(), c.read ? size_t(c.count) : 0u);
        for (size_t e = 0; e < entries.size(); ++e) {
            EXPECT_EQ(entries[e].beat, 4.0 * double(e));
            EXPECT_EQ(entries[e].numerator, 5);
            EXPECT_FALSE(entries[e].hasSystemTime);
        }
        // The end of the map is reported only by a record that was read and whose marker is
        // negative.
        EXPECT_EQ(last, c.read && c.marker < 0);
    }
}

TEST_F(GNReWireAudioDeviceTest, TheWorkerThreadSendsTheNoticesTheUserInterfaceThreadKeepsChanging)
{
    // A bounded number of blocks from the host while this thread changes the
    // tempo and the locate the worker sends in between, and reads the
    // device's figures.
    start(2);
    ASSERT_FALSE(_lines->take("startup", _manager).empty());
    constexpr int kBlocks = 12;
    for (int block = 0; block < kBlocks; ++block) {
        _host->sendLine(audioBlock(200 + 2 * block));
        // Tempo and locate are overwritten on every pass while the worker may be sending. A value
        // in between may be sent or skipped; only the last of each has to arrive.
        _device->hostSetTempo(100.0 + block);
        _device->hostLocate(2.0 * block);
        EXPECT_GE(_device->getProcessingLoad(), 0.0f);
        EXPECT_LE(_device->getWaitingRecordCount(), kBlocks);
        EXPECT_EQ(_lines->take("rewire ", _manager), "rewire answered");
    }
    // The last block carries echo 200 + 2 * 11 = 222. Its answer shows that the blocks were still
    // being worked at the end.
    EXPECT_FALSE(_lines->takeWith(" echo=" + std::to_string(200 + 2 * (kBlocks - 1)) + ",", _manager).empty());
    // Whatever the worker sent meanwhile, the last values reach the host.
    const std::string lastTempo = "notice tempo=" + std::to_string(100 + kBlocks - 1);
    const std::string lastLocate = "notice locate=" + std::to_string(2 * (kBlocks - 1));
    std::vector<std::string> notices;
    // takeAll() removes what it returns, so the notices are gathered over the rounds. Tempo 111
    // and locate 22 may come in different rounds, and the loop also waits until no notice is
    // pending.
    ASSERT_TRUE(waitUntil([&] {
        for (const std::string& notice : _lines->takeAll("notice"))
            notices.push_back(notice);
        return !GNReWireAudioDevice::hasPendingNotices() && std::find(notices.begin(), notices.end(), lastTempo) != notices.end()
            && std::find(notices.begin(), notices.end(), lastLocate) != notices.end();
    }));
}
