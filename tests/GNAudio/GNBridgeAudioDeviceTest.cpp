// The bridge client device driven by the loop-back host, a child process
// playing the bridge plug-in: the audio answers, the transport the host
// hands over, records the device must not trust, and the requests the
// device sends the plug-in.
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNBridgeHostRecord.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/ClientLoopbackHost.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/HostInputMixer.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The words of an answer line after "answer": the byte count, then entries.
std::vector<std::string> wordsOf(const std::string& line)
{
    // The word "answer" itself stays in the result as element 0, so callers find the byte count
    // (or "none") at index 1 and the first entry at index 2. An empty line gives an empty vector,
    // which callers have to rule out before they index it.
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

// One row of a test's mixer set-up. addTrack applies the fields in turn, and the format decides
// how many entries the track adds to an answer: one for mono, two for stereo.
struct TrackSetUp {
    GNAudioChannelFormat format;
    float gain;
    bool muted;
    bool idle;  // a source with nothing to play
};

// Each test gets a loaded device wired to the mixer and to the time manager, plus a child process
// that plays the plug-in. Tests either talk to the device through that child with exchange, or
// call handleHostRecord directly from a thread of their own when they need tight control over
// which block meets which state.
class GNBridgeAudioDeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useTestPreferences();
        // The host's answer is kept in static state by the device class, so one fetched by an
        // earlier test would otherwise still count here.
        GNBridgeAudioDevice::forgetHostAnswer();
        _device = GNAllocAndInit<GNBridgeAudioDevice>();
        _device->loadDriver();
        ASSERT_TRUE(_device->isDriverLoaded());
        _mixer = GNAllocAndInit<HostInputMixer>().get();
        _mixer->setFollowsTransport(false);
        _mixer->setDevice(_device);
        _manager->setDevice(_device);
        // The child is started but serves no bridge port yet. Tests that expect requests from the
        // device first send it "serve-bridge" and wait for "ready".
        _host = std::make_unique<TestChildProcess>("LoopbackHost", std::vector<std::string> {});
        ASSERT_TRUE(_host->isStarted());
    }
    void TearDown() override
    {
        // The child goes first, so that no further record arrives while the device is being taken
        // apart. The pointer is null after a test that gave its host up. Then the device is
        // stopped, detached from mixer and manager, and unloaded before the references to it are
        // dropped.
        if (_host) {
            _host->sendLine("quit");
            _host->wait();
        }
        _device->stop();
        _mixer->setDevice(nullptr);
        _manager->setDevice(nullptr);
        _device->unloadDriver();
        _mixer.reset();
        _device.reset();
        _sources.clear();
        EngineTest::TearDown();
    }

    // Tracks 1 ... n of the mixer after an unnamed track 0, then the device runs.
    void startWithTracks(const std::vector<TrackSetUp>& setUps)
    {
        // Track 0 is set up like the others but does not show in the answers: with one mono track
        // after it, a block is answered with a single entry of 8212 bytes. Bit 0 of a mask
        // therefore means track 1, bit 1 track 2, and so on.
        addTrack({ GNAudioStereo, 1.0f, false, false }, "main");
        for (size_t i = 0; i < setUps.size(); ++i)
            addTrack(setUps[i], ("track " + std::to_string(i + 1)).c_str());
        _device->run();
    }
    GNAudioMixerTrack* addTrack(const TrackSetUp& setUp, const char* title)
    {
        GNAudioMixerTrack* track = addSignalTrack(_mixer, setUp.format, title, &_sources);
        track->setGainFloatValue(setUp.gain);
        track->setIsMuted(setUp.muted);
        // The source addSignalTrack has just appended is the last one in the list, so this has to
        // come before another track is added.
        if (setUp.idle)
            _sources.back()->setIdleAfter(0);
        return track;
    }

    // Sends the command to the loop-back host and answers its reply, working
    // the transport's requests meanwhile as the user-interface thread does.
    std::string exchange(const std::string& command)
    {
        // The reply depends on work in this process, and that work can in turn wait for the
        // transport's requests to be handled. Reading the line right here would block the thread
        // that has to handle them, so a second thread does the blocking read while this one keeps
        // calling processRequests.
        _host->sendLine(command);
        std::string reply;
        std::atomic<bool> done { false };
        std::thread reader([&] {
            reply = _host->readLine();
            done.store(true);
        });
        while (!done.load()) {
            _manager->processRequests();
            std::this_thread::yield();
        }
        // The join comes before reply is used, so the reader has finished writing it. The further
        // pass over the requests and the queued notifications picks up what arrived after the
        // loop's last round; tests check the transport and their notification counters straight
        // after exchange returns.
        reader.join();
        _manager->processRequests();
        fireQueued();
        return reply;
    }
    // The mask is written in decimal, so 0xFF goes out as mask=255. With playing=1 such a block
    // also starts a transport that stands, which several tests rely on to get the transport going.
    std::string playingBlock(int mask) { return "bridge kind=1 frames=2048 playing=1 position=4 mask=" + std::to_string(mask); }
    // The record of a playing block of 2048 frames for track 1, as it
    // reaches the port's thread.
    static std::vector<uint8_t> playingBlockRecord()
    {
        // The buffer starts as zeros at the full fixed size, so the fields not written below read
        // as 0 and the record is not cut short.
        std::vector<uint8_t> block(GNBridgeHostRecord::kFixedSize, 0);
        const uint32_t version = GNBridgeHostRecord::kVersion;
        // Pairs of byte offset and value. Offset 4 holds the kind and offset 36 the frame count,
        // the same places the record reader's test writes to. The version goes in separately at
        // offset 0.
        const int32_t fields[][2] = { { 4, GNBridgeHostRecord::KindAudioBlock }, { 32, 1 }, { 36, 2048 }, { 44, 1 } };
        std::memcpy(block.data(), &version, 4);
        for (const auto& [offset, value] : fields)
            std::memcpy(block.data() + offset, &value, 4);
        return block;
    }

    // The port's thread as the plug-in's records reach it, here in process:
    // the records in turn, without a pause, until stopped. Counts the records
    // worked, the answers, and the answers that do not hold one stereo
    // track's whole rendered buffer of 2048 frames (0.25 and -0.5).
    class PortThread {
    public:
        // The thread starts inside the initializer list and uses the records, the stop flag and
        // the counters at once. Members are built in the order they are declared, so _thread has
        // to stay the last one; moved up, serve could run on members that do not exist yet.
        PortThread(GNBridgeAudioDevice* device, std::vector<std::vector<uint8_t>> records)
            : _records(std::move(records))
            , _thread([this, device] { serve(device); })
        {
        }
        // Destroying a std::thread that is still joinable ends the program, so a test that leaves
        // early must also pass through stop. The joinable check lets a test call stop itself
        // beforehand.
        ~PortThread() { stop(); }
        void stop()
        {
            _done.store(true, std::memory_order_release);
            if (_thread.joinable())
                _thread.join();
        }
        // Until two more records were worked.
        bool waitForRecords()
        {
            // Two records, not one: the first to finish may have been under way when the count was
            // read, and so may have met the device in its earlier state. The second began after
            // that. The wait can run out, in which case the result is false.
            const int64_t seen = worked.load(std::memory_order_acquire);
            return waitUntil([&] { return worked.load(std::memory_order_acquire) >= seen + 2; });
        }
        std::atomic<int64_t> worked { 0 };
        std::atomic<int64_t> answered { 0 };
        std::atomic<int64_t> wrongAnswers { 0 };

    private:
        void serve(GNBridgeAudioDevice* device)
        {
            // With a payload of 4 * 2048 = 8192 bytes and the header in front, an entry takes 8212
            // bytes, and a stereo track's answer of two entries 16424.
            constexpr int64_t kEntrySize = GNBridgeAudioDevice::kEntryHeaderSize + 4 * 2048;
            // The index wraps with a modulo, so the list of records must not be empty. With two
            // records, block and input alternate.
            for (size_t next = 0; !_done.load(std::memory_order_acquire); next = (next + 1) % _records.size()) {
                // A pool of its own for each record, so that the objects made for one record do
                // not pile up while the thread runs.
                GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
                const std::vector<uint8_t>& record = _records[next];
                GNData* answer = device->handleHostRecord(GNData::createWithBytes(record.data(), int64_t(record.size())));
                if (answer) {
                    // The length is compared before any sample is read, and both loops test the
                    // flag, so a short answer is counted as wrong without reading past its end.
                    // The first wrong sample ends the check as well.
                    bool whole = answer->getLength() == 2 * kEntrySize;
                    answer->lock();
                    const auto* bytes = static_cast<const uint8_t*>(answer->bytes());
                    for (int64_t entry = 0; whole && entry < 2; ++entry) {
                        // Entry 0 is the left channel and entry 1 the right. Both values have
                        // exact binary forms, so comparing floats with == is sound here; a signal
                        // such as 0.1 would need more care.
                        const float expected = entry == 0 ? 0.25f : -0.5f;
                        for (int64_t frame = 0; whole && frame < 2048; ++frame) {
                            float sample = 0.0f;
                            // Sample 3 of entry 1, for example, lies at 8212 + 20 + 12 = 8244
                            // bytes. The copy avoids reading a float through a byte pointer.
                            std::memcpy(&sample,
                                bytes + entry * kEntrySize + GNBridgeAudioDevice::kEntryHeaderSize + 4 * frame, 4);
                            whole = sample == expected;
                        }
                    }
                    answer->unlock();
                    // The answer counters go up before worked does, with release order. A waiter
                    // that sees the new value of worked with acquire order therefore also sees
                    // what this record did to answered and wrongAnswers.
                    answered.fetch_add(1, std::memory_order_release);
                    wrongAnswers.fetch_add(whole ? 0 : 1, std::memory_order_release);
                }
                worked.fetch_add(1, std::memory_order_release);
            }
        }

        // These have to stay ahead of _thread, which uses them as soon as it is constructed.
        std::vector<std::vector<uint8_t>> _records;
        std::atomic<bool> _done { false };
        std::thread _thread;
    };

    GNRef<GNBridgeAudioDevice> _device;
    GNRef<HostInputMixer> _mixer;
    std::vector<GNRef<SignalSource>> _sources;
    std::unique_ptr<TestChildProcess> _host;
    UserFoldersScope _folders;
};

} // namespace

// The first exchange sends the block, the later ones ask for more audio with kind 2 until "none"
// shows that nothing is left. In an entry the first number counts the entries still to come,
// followed by the track and the channel, both from 0; the last two are the frame count and the
// first sample. So "8/3/1/0/2048/-0.5" is the right channel of the fourth track, with eight
// entries still to come.
TEST_F(GNBridgeAudioDeviceTest, AnAudioBlockIsAnsweredWithTheSelectedTracksInAnswersOfAtMostTheCapacity)
{
    struct Answer {
        std::string bytes;  // "none" for no answer
        size_t entries;
        std::string firstEntry;
        std::string lastEntry;
    };
    struct Case {
        const char* what;
        std::vector<TrackSetUp> tracks;
        int mask;
        std::vector<Answer> answers;  // the block's, then one per more-audio request
    };
    const TrackSetUp stereo { GNAudioStereo, 1.0f, false, false };
    // The sizes follow from 8212 bytes an entry: eight entries make 65696, so sixteen need two
    // answers. In the second case track 1 gives 0.25 * 0.5 = 0.125, track 2 is muted, and track 3
    // has bit 2, which mask 0x3 leaves out. Nine stereo tracks would be 18 channels, so the ninth
    // track drops out and the entries match those of eight tracks.
    const Case cases[] = {
        { "8 stereo tracks of 2048 frames: 16 entries of 8212 bytes in two answers of exactly 65696",
            std::vector<TrackSetUp>(8, stereo), 0xFF,
            { { "65696", 8, "15/0/0/0/2048/0.25", "8/3/1/0/2048/-0.5" },
                { "65696", 8, "7/4/0/0/2048/0.25", "0/7/1/0/2048/-0.5" }, { "none", 0, "", "" } } },
        { "a muted track and a track outside the mask send nothing; the gain is applied",
            { { GNAudioMono, 0.5f, false, false }, { GNAudioStereo, 1.0f, true, false },
                { GNAudioMono, 1.0f, false, false } },
            0x3, { { "8212", 1, "0/0/0/0/2048/0.125", "0/0/0/0/2048/0.125" }, { "none", 0, "", "" } } },
        { "more than 16 channels: the first 16 in track order", std::vector<TrackSetUp>(9, stereo), 0x1FF,
            { { "65696", 8, "15/0/0/0/2048/0.25", "8/3/1/0/2048/-0.5" },
                { "65696", 8, "7/4/0/0/2048/0.25", "0/7/1/0/2048/-0.5" }, { "none", 0, "", "" } } },
        { "a source with nothing to play sends no entry", { { GNAudioStereo, 1.0f, false, true } }, 0x1,
            { { "none", 0, "", "" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already set the fixture up once. Each case takes it down and builds it
        // again, so that no tracks or pending answers carry over from the case before; the
        // framework's own TearDown then deals with the last case.
        TearDown();
        SetUp();
        startWithTracks(c.tracks);
        LogCapture log;
        for (size_t a = 0; a < c.answers.size(); ++a) {
            SCOPED_TRACE("answer " + std::to_string(a));
            const std::string line = exchange(a == 0 ? playingBlock(c.mask) : "bridge kind=2");
            const std::vector<std::string> words = wordsOf(line);
            // Even "answer none" has two words, so fewer than two means the child did not reply
            // properly, and indexing below would run past the vector.
            ASSERT_GE(words.size(), 2u) << line;
            EXPECT_EQ(words[1], c.answers[a].bytes) << line.substr(0, 120);
            if (c.answers[a].entries == 0)
                continue;
            ASSERT_EQ(words.size(), 2 + c.answers[a].entries) << line;
            EXPECT_EQ(words[2], c.answers[a].firstEntry);
            EXPECT_EQ(words.back(), c.answers[a].lastEntry);
        }
        // Only the set-up with nine stereo tracks passes the limit, and it logs this once for the
        // block, not again for the request for more audio.
        EXPECT_EQ(log.count("more than 16 channels"), c.tracks.size() == 9 ? 1 : 0);
    }
}

// The first playing block proves that the device answers at all, so the "none" replies after the
// stop mean something. The transport is then started from the program's side, and five equal
// blocks follow in which the host stands: four go unanswered, the fifth gets the track.
TEST_F(GNBridgeAudioDeviceTest, TheFirstFourBlocksAfterAHostStopWhileTheHostStandsGetNoAnswer)
{
    startWithTracks({ { GNAudioMono, 1.0f, false, false } });
    ASSERT_EQ(wordsOf(exchange(playingBlock(1)))[1], "8212");
    EXPECT_EQ(exchange("bridge kind=0"), "answer none");
    EXPECT_FALSE(_manager->isPlaying()) << "the host's stop reached the transport";
    // The user plays in the program on its own meanwhile.
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    ASSERT_TRUE(_manager->isPlaying());
    struct Row {
        const char* block;
        const char* answer;
    };
    // The blocks do not differ, so the change from "none" to an answer comes from the device's own
    // count since the stop. Adding or dropping a row moves the point at which the answer is
    // expected.
    const Row rows[] = {
        { "bridge kind=1 frames=2048 playing=0 mask=1", "answer none" },
        { "bridge kind=1 frames=2048 playing=0 mask=1", "answer none" },
        { "bridge kind=1 frames=2048 playing=0 mask=1", "answer none" },
        { "bridge kind=1 frames=2048 playing=0 mask=1", "answer none" },
        { "bridge kind=1 frames=2048 playing=0 mask=1", "answer 8212 0/0/0/0/2048/0.25" },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1) + " after the stop");
        EXPECT_EQ(exchange(rows[i].block), rows[i].answer);
    }
}

// Each row sends one block with the host standing and reads the transport afterwards. The mixer
// has just track 0, so the replies are "answer none" throughout and the transport is what counts.
TEST_F(GNBridgeAudioDeviceTest, TheHostsTempoSignatureAndCycleBecomeTheTransports)
{
    startWithTracks({});
    struct Row {
        const char* what;
        const char* fields;
        double tempo;
        int32_t numerator;
        int32_t denominator;
        double cycleStart;
        double cycleEnd;
        int32_t cycleMode;
    };
    // The rows build on each other: a row that leaves a value alone expects the one set before it.
    // Tempo 120 from the first row must survive the zeros after it, and the cycle from 4 to 8 must
    // survive the zeros of the sixth row, where just the mode goes back to 0. Changing the order
    // changes the expected values.
    const Row rows[] = {
        { "a tempo", "tempo=120 num=4 den=4", 120.0, 4, 4, -1.0, -1.0, 0 },
        { "tempo 0 is never sent", "tempo=0 num=4 den=4", 120.0, 4, 4, -1.0, -1.0, 0 },
        { "a signature", "tempo=0 num=3 den=4", 120.0, 3, 4, -1.0, -1.0, 0 },
        { "a signature with a 0 is not sent", "tempo=0 num=0 den=8", 120.0, 3, 4, -1.0, -1.0, 0 },
        { "a cycle", "cycle=1 cstart=4 cend=8", 120.0, 3, 4, 4.0, 8.0, 1 },
        { "a cycle of zeros keeps the current range, off", "cycle=0 cstart=0 cend=0", 120.0, 3, 4, 4.0, 8.0, 0 },
        { "the same state again changes nothing", "cycle=0 cstart=0 cend=0", 120.0, 3, 4, 4.0, 8.0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(exchange(std::string("bridge kind=1 frames=2048 playing=0 ") + row.fields), "answer none");
        EXPECT_EQ(_manager->getTempo(), row.tempo);
        EXPECT_EQ(_manager->getSignatureNumerator(), row.numerator);
        EXPECT_EQ(_manager->getSignatureDenominator(), row.denominator);
        GNAudioTimeStamp* start = _manager->getCycleStart();
        GNAudioTimeStamp* end = _manager->getCycleStop();
        // -1 stands for a cycle end that is missing or has no beat position, as before the first
        // cycle arrives. Real positions in the rows are 4 and 8, so the two cannot be mixed up.
        EXPECT_EQ(start && start->isBeatValid() ? start->getBeat() : -1.0, row.cycleStart);
        EXPECT_EQ(end && end->isBeatValid() ? end->getBeat() : -1.0, row.cycleEnd);
        EXPECT_EQ(_manager->getCycleMode(), row.cycleMode);
    }
}

// A track-name request (kind 5) serves as the probe, because it gives a notification that can be
// counted when the record is worked and nothing when it is dropped. The reply is "answer none"
// either way, so the counters alone tell the two apart.
TEST_F(GNBridgeAudioDeviceTest, RecordsOfAnotherVersionOrSizeAreNotWorked)
{
    startWithTracks({});
    GNOwned<NotificationNameCounter> counter = GNAllocAndInit<NotificationNameCounter>();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(counter, GNString::createWithCString("GNBridgeAudioDeviceNeedTrackNamesNotification"), nullptr);
    center->addObserver(counter, GNString::createWithCString("GNBridgeAudioDeviceVersionConflictNotification"), nullptr);
    struct Row {
        const char* what;
        const char* record;
        bool restarts;  // the device runs again first
        int namesAsked;
        int conflicts;
    };
    // The two counts run on from row to row. Eight bytes suffice because the version and the kind
    // take four each; with seven the kind is incomplete. 196610 is 0x30002, put in place of the
    // version in the first word.
    const Row rows[] = {
        { "a track-name request", "bridge kind=5", false, 1, 0 },
        { "the largest record the port carries", "bridge kind=5 length=65696", false, 2, 0 },
        { "fewer bytes than the two first words", "bridge kind=5 length=7", false, 2, 0 },
        { "just the two first words", "bridge kind=5 length=8", false, 3, 0 },
        { "another version is reported", "bridge kind=5 first=196610", false, 3, 1 },
        { "but once per run", "bridge kind=5 first=196610", false, 3, 1 },
        { "and again in the next run", "bridge kind=5 first=196610", true, 3, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Stopping and running the device starts a new run, in which a version conflict is
        // reported again: the count goes from 1 to 2 on the same record that left it unchanged one
        // row earlier.
        if (row.restarts) {
            _device->stop();
            _device->run();
        }
        EXPECT_EQ(exchange(row.record), "answer none");
        EXPECT_EQ(counter->count("GNBridgeAudioDeviceNeedTrackNamesNotification"), row.namesAsked);
        EXPECT_EQ(counter->count("GNBridgeAudioDeviceVersionConflictNotification"), row.conflicts);
    }
    // The port itself refuses a record beyond its capacity.
    EXPECT_EQ(exchange("bridge kind=5 length=65697"), "answer raised GNInvalidArgumentException");
    // The default center outlives this test and the counter does not, so the counter is taken off
    // before it goes.
    center->removeObserver(counter, nullptr, nullptr);
}

// The reader is called on byte arrays directly, without a port, which allows lengths and field
// values to be chosen freely. Besides the status, each case checks what a field cut off by the end
// reads as, and whether the samples are offered at all.
TEST_F(GNBridgeAudioDeviceTest, TheHostsRecordReaderKeepsToTheBytesThatArrived)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        GNBridgeHostRecord::Status status;
        int32_t frames;
        bool samples;
    };
    auto record = [](size_t size, uint32_t first, int32_t kind, int32_t frames, int32_t channels) {
        std::vector<uint8_t> bytes(size, 0);
        // Writes a field just when its four bytes fit. At a size of 38 the frame count at offset
        // 36 would end at 40, so it is left out and has to read as 0; at a size of 40 it fits
        // exactly, while the channel count behind it does not.
        auto put = [&](size_t at, int32_t value) {
            if (at + 4 <= bytes.size())
                std::memcpy(bytes.data() + at, &value, 4);
        };
        put(0, static_cast<int32_t>(first));
        put(4, kind);
        put(36, frames);
        put(40, channels);
        return bytes;
    };
    const uint32_t v = GNBridgeHostRecord::kVersion;
    // The samples start at byte 92, so two channels of 256 frames need 92 + 2 * 256 * 4 = 2140
    // bytes, and 2136 are one sample short. The case of 4096 frames has room enough (92 + 16384
    // bytes) and is turned down for passing the 2048 frames given to read. In such cases the
    // record is still accepted, but without a pointer to samples.
    const Case cases[] = {
        { "a block request", record(92, v, 1, 2048, 0), GNBridgeHostRecord::Status::Accepted, 2048, false },
        { "the largest record", record(65696, v, 1, 2048, 0), GNBridgeHostRecord::Status::Accepted, 2048, false },
        { "one byte more", record(65697, v, 1, 2048, 0), GNBridgeHostRecord::Status::TooLong, 0, false },
        { "seven bytes", record(7, v, 1, 0, 0), GNBridgeHostRecord::Status::TooShort, 0, false },
        { "another version", record(92, 0x30002, 1, 2048, 0), GNBridgeHostRecord::Status::VersionConflict, 0,
            false },
        { "fields past the end read as 0", record(40, v, 1, 2048, 0), GNBridgeHostRecord::Status::Accepted, 2048,
            false },
        { "the frame count itself cut off", record(38, v, 1, 2048, 0), GNBridgeHostRecord::Status::Accepted, 0,
            false },
        { "host input holding all its samples", record(92 + 2 * 256 * 4, v, 4, 256, 2),
            GNBridgeHostRecord::Status::Accepted, 256, true },
        { "host input one sample short", record(92 + 2 * 256 * 4 - 4, v, 4, 256, 2),
            GNBridgeHostRecord::Status::Accepted, 256, false },
        { "host input of three channels", record(92 + 3 * 256 * 4, v, 4, 256, 3),
            GNBridgeHostRecord::Status::Accepted, 256, false },
        { "host input beyond the buffer size", record(65696, v, 4, 4096, 1), GNBridgeHostRecord::Status::Accepted,
            4096, false },
        { "host input of negative frames", record(92, v, 4, -1, 1), GNBridgeHostRecord::Status::Accepted, -1,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNBridgeHostRecord read;
        // The 2048 is the buffer size in frames that host input has to fit. For a record that is
        // turned down, frameCount stays 0.
        EXPECT_EQ(GNBridgeHostRecord::read(c.bytes.data(), c.bytes.size(), 2048, &read), c.status);
        EXPECT_EQ(read.frameCount, c.frames);
        EXPECT_EQ(read.inputSamples != nullptr, c.samples);
    }
}

// Three questions are put to the device class, but the plug-in reports one start-up request: the
// first question fetches the answer and the others use the kept one. A refusal (0) still counts as
// a running host; 1 accepts, and 2 also asks for the document.
TEST_F(GNBridgeAudioDeviceTest, TheHostAnswersWhetherItTakesThisProgramAsItsClient)
{
    struct Case {
        const char* what;
        int startUpAnswer;  // -1: no plug-in serves its port
        bool running;
        bool accepts;
        bool wantsDocument;
    };
    const Case cases[] = {
        { "no plug-in", -1, false, false, false },
        { "a plug-in that refuses", 0, true, false, false },
        { "a plug-in that accepts", 1, true, true, false },
        { "a plug-in that accepts and wants the document", 2, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestChildProcess plugIn("LoopbackHost", {});
        // The "ready" line has to be read before the questions are asked. Asked too early, they
        // would find no port, and that result would be kept for the rest of the case.
        if (c.startUpAnswer >= 0) {
            plugIn.sendLine("serve-bridge " + std::to_string(c.startUpAnswer));
            ASSERT_EQ(plugIn.readLine(), "ready");
        }
        GNBridgeAudioDevice::forgetHostAnswer();
        EXPECT_EQ(GNBridgeAudioDevice::isHostRunning(), c.running);
        EXPECT_EQ(GNBridgeAudioDevice::hostAcceptsClient(), c.accepts);
        EXPECT_EQ(GNBridgeAudioDevice::hostWantsDocument(), c.wantsDocument);
        if (c.startUpAnswer >= 0)
            EXPECT_EQ(plugIn.readLine(), "request 4096 GNBridge2ClientRequestStartup");
        // The plug-in is gone after this, yet the last check expects the same result as before. A
        // caller that wants to know about a new host has to call forgetHostAnswer first, as each
        // round does.
        plugIn.sendLine("quit");
        EXPECT_EQ(plugIn.wait(), 0);
        EXPECT_EQ(GNBridgeAudioDevice::isHostRunning(), c.running) << "the answer is kept";
    }
}

// Each case calls one sending method and reads what the child received. Track 2 loses its title
// first, so that the list of names has a gap to skip: it comes out as "[track 1]", while the track
// count still says 2.
TEST_F(GNBridgeAudioDeviceTest, TheDevicesRequestsReachThePlugIn)
{
    startWithTracks({ { GNAudioMono, 1.0f, false, false }, { GNAudioMono, 1.0f, false, false } });
    _mixer->getTrackAtIndex(2)->setTitle(nullptr);
    _host->sendLine("serve-bridge 1");
    ASSERT_EQ(_host->readLine(), "ready");
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string request;
        bool documentOpen;
    };
    // The document state carries over between cases. A path opens it, a null path leaves it open
    // as a document that has no path yet, and sendNoDocument closes it; the last two cases do not
    // touch it.
    const Case cases[] = {
        { "new state", [&] { _device->sendNewState(); }, "GNBridge2ClientRequestNewState", false },
        { "a document's path", [&] { _device->sendDocumentPath(GNString::createWithCString("/songs/a b.orv")); },
            "/songs/a b.orv", true },
        { "a document without a path", [&] { _device->sendDocumentPath(nullptr); }, "GNBridge2ClientRequestNoPath",
            true },
        { "no document", [&] { _device->sendNoDocument(); }, "GNBridge2ClientRequestNoDoc", false },
        { "the track count leaves out track 0", [&] { _device->sendTrackCount(); }, "#2", false },
        { "the titles of tracks 1 on, a missing one skipped", [&] { _device->sendTrackNames(); }, "[track 1]",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(_host->readLine(), "request 4096 " + c.request);
        EXPECT_EQ(_device->hasOpenDocument(), c.documentOpen);
    }
}

// Sixteen times 400 characters is 6400, so a 4088-byte archive has room for ten titles at the very
// most. The test does not fix the number sent, since the archive's own overhead also counts; it
// asks for fewer than sixteen, with track 1's title whole, and for one log entry.
TEST_F(GNBridgeAudioDeviceTest, TrackTitlesThatWouldPassTheRequestBlockAreLeftOutAndLogged)
{
    std::vector<TrackSetUp> tracks(16, { GNAudioMono, 1.0f, false, false });
    startWithTracks(tracks);
    // Sixteen titles of 400 characters cannot share a 4088-byte archive.
    for (int32_t i = 1; i <= 16; ++i)
        _mixer->getTrackAtIndex(i)->setTitle(GNString::createWithCString(std::string(400, char('a' + i)).c_str()));
    _host->sendLine("serve-bridge 1");
    ASSERT_EQ(_host->readLine(), "ready");
    LogCapture log;
    _device->sendTrackNames();
    const std::string line = _host->readLine();
    // A search from the back limited to position 0 tests whether the line starts with this text.
    ASSERT_EQ(line.rfind("request 4096 [", 0), 0u) << line.substr(0, 80);
    // Titles are parted by "|", so n of them show n - 1 bars. The letters used, "b" to "q", cannot
    // be taken for one.
    const size_t sent = std::count(line.begin(), line.end(), '|') + 1;
    EXPECT_GE(sent, 1u);
    EXPECT_LT(sent, 16u);
    EXPECT_NE(line.find(std::string(400, 'b')), std::string::npos) << "track 1 comes first";
    EXPECT_EQ(log.count("titles left out"), 1);
}

// The device first exchanges a request with a child of its own, so that it has dealt with that
// host before it dies. The fixture's child then serves the port as the successor, and last it is
// killed too, so that the retry finds nobody.
TEST_F(GNBridgeAudioDeviceTest, AHostKilledMidExchangeGetsTheRequestOnceMoreThenNothing)
{
    startWithTracks({});
    auto first = std::make_unique<TestChildProcess>("LoopbackHost", std::vector<std::string> {});
    first->sendLine("serve-bridge 1");
    ASSERT_EQ(first->readLine(), "ready");
    _device->sendNewState();
    EXPECT_EQ(first->readLine(), "request 4096 GNBridge2ClientRequestNewState");
    // SIGKILL gives the child no chance to say goodbye or close its port in an orderly way; wait
    // reports such an end as the negative signal number.
    first->kill(SIGKILL);
    EXPECT_EQ(first->wait(), -SIGKILL);

    // Its successor gets the request on the retry.
    _host->sendLine("serve-bridge 1");
    ASSERT_EQ(_host->readLine(), "ready");
    LogCapture log;
    _device->sendNoDocument();
    EXPECT_EQ(_host->readLine(), "request 4096 GNBridge2ClientRequestNoDoc");

    // Without a successor the retry finds nobody, and the request is dropped.
    _host->kill(SIGKILL);
    EXPECT_EQ(_host->wait(), -SIGKILL);
    // With the pointer cleared, TearDown does not try to send "quit" to the dead child.
    _host.reset();
    // Sent twice, to show that a request which failed leaves the device able to try, and fail, in
    // the same way again. Null stands for no answer.
    EXPECT_EQ(_device->sendRequest(GNString::createWithCString("GNBridge2ClientRequestNewState")), nullptr);
    EXPECT_EQ(_device->sendRequest(GNString::createWithCString("GNBridge2ClientRequestNewState")), nullptr);
    // Unloading must work with the plug-in gone. TearDown stops the device and unloads it once
    // more afterwards, so both calls have to cope with a driver that is already unloaded.
    _device->unloadDriver();
    EXPECT_FALSE(_device->isDriverLoaded());
}

// The test moves the engine clock by hand and calls checkNewState itself, so no real waiting is
// involved. A playing block comes first, because the new state is due after playing has ended.
TEST_F(GNBridgeAudioDeviceTest, NewStateGoesToThePlugInOnceItsBlocksStopAfterPlaying)
{
    startWithTracks({ { GNAudioMono, 1.0f, false, false } });
    _host->sendLine("serve-bridge 1");
    ASSERT_EQ(_host->readLine(), "ready");
    ASSERT_EQ(wordsOf(exchange(playingBlock(1)))[1], "8212");
    struct Row {
        const char* what;
        double secondsLater;  // since the last block
        bool sends;
    };
    // The steps add up to 1.0, 1.5, 1.6 and 2.6 seconds since the last block. The second row sits
    // exactly on the limit and must not send yet; the third passes it, and the fourth shows that
    // the request is not repeated.
    const Row rows[] = {
        { "one second after the last block", 1.0, false },
        { "just at 1.5 s", 0.5, false },
        { "past 1.5 s", 0.1, true },
        { "only once", 1.0, false },
    };
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        _clock.advance(row.secondsLater);
        _device->checkNewState();
        if (row.sends)
            EXPECT_EQ(_host->readLine(), "request 4096 GNBridge2ClientRequestNewState");
    }
    // A request that went out would be the next line; the block answers first.
    EXPECT_EQ(wordsOf(exchange("bridge kind=1 frames=2048 playing=0 mask=1"))[0], "answer");
}

// The audio-thread check is on while the blocks render. Processing is off for rounds 0, 5, 10 and
// 15, so 4 of the 20 blocks go unanswered and 16 bring the stereo track's 2 * 8212 = 16424 bytes.
TEST_F(GNBridgeAudioDeviceTest, HostBlocksRenderUnderTheTripwireAndGetNoAnswerWhileProcessingIsOff)
{
    startWithTracks({ { GNAudioStereo, 1.0f, false, false } });
    GNAudioDevice::setChecksAudioThread(true);
    ASSERT_EQ(wordsOf(exchange(playingBlock(1)))[1], "16424");
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        if (i % 5 == 0)
            _device->disableProcessing();
        const std::string line = exchange("bridge kind=1 frames=2048 playing=1 position=8 mask=1");
        // Adds 1 when the line starts with this text and 0 otherwise, since the comparison
        // converts to an integer.
        answered += line.rfind("answer 16424", 0) == 0;
        _device->enableProcessing();
    }
    // The check is a static setting of the device class, so it is switched off again for whatever
    // runs after this test.
    GNAudioDevice::setChecksAudioThread(false);
    EXPECT_EQ(answered, 16) << "a block that meets processing switched off gets no answer";
}

// The blocks run in three groups of ten, and the port's thread waits at the end of a group until
// it is permitted to go on. The switch is thrown during those waits, which makes it certain which
// blocks meet it. Reading the load and the latency, by contrast, is meant to overlap with the
// first group.
TEST_F(GNBridgeAudioDeviceTest, HostBlocksOnThePortsThreadMeetTheUserInterfaceThreadsSwitchAndFigures)
{
    startWithTracks({ { GNAudioStereo, 1.0f, false, false } });
    // These blocks do not go through exchange, which would work the transport's requests, so the
    // transport is started here and not left to the first block.
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeSynchronous);
    ASSERT_TRUE(_manager->isPlaying());
    GNAudioDevice::setChecksAudioThread(true);
    // The port's thread as the plug-in's blocks reach it, here in process.
    const std::vector<uint8_t> block = playingBlockRecord();
    constexpr int kBlocks = 30;
    std::atomic<int> worked { 0 };
    std::atomic<int> permitted { 10 };
    // -1 marks a block that was not worked, as distinct from 0 for one that got no answer. The
    // port's thread alone writes the elements, and they are read after the join.
    std::vector<int64_t> answers(kBlocks, -1);
    std::thread port([&] {
        for (int i = 0; i < kBlocks; ++i) {
            // Block i waits until more than i blocks are permitted. With 10 permitted, indexes 0
            // to 9 run and the thread then spins here.
            while (i >= permitted.load())
                std::this_thread::yield();
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNData* answer = _device->handleHostRecord(GNData::createWithBytes(block.data(), int64_t(block.size())));
            answers[size_t(i)] = answer ? answer->getLength() : 0;
            worked.store(i + 1);
        }
    });
    // Blocks 11 to 20 meet processing switched off; meanwhile the figures
    // are read.
    while (worked.load() < 10) {
        _device->getProcessingLoad();
        _device->getOutputLatency();
        std::this_thread::yield();
    }
    // worked has reached 10 and no more than 10 are permitted, so the thread is between blocks.
    // The switch must come before the next ten are permitted, or some of them could still be
    // answered.
    _device->disableProcessing();
    permitted.store(20);
    while (worked.load() < 20)
        std::this_thread::yield();
    _device->enableProcessing();
    permitted.store(kBlocks);
    port.join();
    GNAudioDevice::setChecksAudioThread(false);
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        EXPECT_EQ(answers[size_t(i)], i >= 10 && i < 20 ? 0 : 16424);
    }
}

// The plug-in keeps sending blocks while the user-interface thread stops and
// starts the device, which stops the mixer and frees its tracks' buffers: a
// block answers the tracks as one whole rendered buffer, or not at all.
TEST_F(GNBridgeAudioDeviceTest, HostBlocksOnThePortsThreadWhileTheUserInterfaceThreadStopsAndStartsTheDevice)
{
    startWithTracks({ { GNAudioStereo, 1.0f, false, false } });
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeSynchronous);
    ASSERT_TRUE(_manager->isPlaying());
    PortThread port(_device, { playingBlockRecord() });
    bool blocksCame = true;
    for (int i = 0; i < 20; ++i) {
        // Each round has blocks arrive both with the device running and with it stopped. The
        // results are collected in a flag and checked after the loop, so that a wait that ran out
        // does not cut the sequence short.
        blocksCame &= port.waitForRecords();
        _device->stop();
        blocksCame &= port.waitForRecords();
        _device->run();
    }
    blocksCame &= port.waitForRecords();
    // Taken after a wait in the running state. The following wait covers at least one whole
    // further block, so the number of answers must have grown by the time the thread is stopped.
    const int64_t answeredWhileRunning = port.answered.load(std::memory_order_acquire);
    blocksCame &= port.waitForRecords();
    port.stop();
    EXPECT_TRUE(blocksCame);
    EXPECT_GT(port.answered.load(), answeredWhileRunning) << "a block after the last start is answered";
    EXPECT_EQ(port.wrongAnswers.load(), 0) << "every answer holds the track's whole rendered buffer";
}

// The plug-in keeps sending blocks and its input while the user-interface
// thread takes the mixer off the device and puts it back: the port's thread
// reads the processor feeding the device only inside a block's window, which
// the change waits for, so each answer holds the track's whole rendered
// buffer or the block gets none.
TEST_F(GNBridgeAudioDeviceTest, HostBlocksOnThePortsThreadWhileTheUserInterfaceThreadChangesTheMixersDevice)
{
    startWithTracks({ { GNAudioStereo, 1.0f, false, false } });
    // Gives track 1 two input channels from channel 0, so that the host's input records sent below
    // have a track to go to.
    _mixer->getTrackAtIndex(1)->setInChannels(0, 2);
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeSynchronous);
    ASSERT_TRUE(_manager->isPlaying());
    // The host's input for track 1: 256 frames of two channels.
    std::vector<uint8_t> input(GNBridgeHostRecord::kInputOffset + 2 * 256 * sizeof(float), 0);
    const uint32_t version = GNBridgeHostRecord::kVersion;
    const int32_t fields[][2] = { { 4, GNBridgeHostRecord::KindHostInput }, { 12, 1 }, { 36, 256 }, { 40, 2 } };
    std::memcpy(input.data(), &version, 4);
    for (const auto& [offset, value] : fields)
        std::memcpy(input.data() + offset, &value, 4);
    PortThread port(_device, { playingBlockRecord(), input });
    bool blocksCame = true;
    for (int i = 0; i < 20; ++i) {
        blocksCame &= port.waitForRecords();
        // From here until the mixer is put back the device has nothing feeding it, while blocks
        // and input keep coming. The wait that follows makes sure some of them fall into this gap.
        _mixer->setDevice(nullptr);
        blocksCame &= port.waitForRecords();
        _mixer->setDevice(_device);
        _mixer->run();
    }
    blocksCame &= port.waitForRecords();
    const int64_t answeredBefore = port.answered.load(std::memory_order_acquire);
    blocksCame &= port.waitForRecords();
    port.stop();
    EXPECT_TRUE(blocksCame);
    EXPECT_GT(port.answered.load(), answeredBefore) << "a block after the mixer came back is answered";
    EXPECT_EQ(port.wrongAnswers.load(), 0) << "every answer holds the track's whole rendered buffer";
    // Without this the test could pass with the input records having had no effect at all.
    EXPECT_FALSE(_mixer->takeCalls().empty()) << "the host's input reached the recording track";
}

// The three masks share the same numbering, bit 0 for track 1. Each case sends one set-up record
// and turns the state of the four tracks into a short text: the channel format, then "R" with the
// first input channel, or "--" for a track that does not record.
TEST_F(GNBridgeAudioDeviceTest, TheHostsTrackSetUpDecidesWhichTracksRecordFromWhichChannels)
{
    std::vector<TrackSetUp> tracks(4, { GNAudioMono, 1.0f, false, false });
    startWithTracks(tracks);
    struct Case {
        const char* what;
        bool documentOpen;
        int active;
        int stereo;
        int record;
        std::string expected;  // per track: format, recording, first input channel
        int32_t mode;
    };
    // In the second case stereo 0x5 makes tracks 1 and 3 stereo, and record 0xD lets tracks 1, 3
    // and 4 record. They take channels 0-1, 2-3 and 4, giving "2R0 1-- 2R2 1R4". In the third,
    // track 1 is asked to record but is not in the active set 0x2, so it uses up no channel and
    // track 2 starts at 0.
    const Case cases[] = {
        { "without a document nothing changes", false, 0xF, 0xF, 0xF, "1-- 1-- 1-- 1--", GNAudioMixerRecordingOff },
        { "recording tracks take consecutive channels", true, 0xF, 0x5, 0xD, "2R0 1-- 2R2 1R4",
            GNAudioMixerRecordTrackInputs },
        { "a recording track outside the active set does not record", true, 0x2, 0x0, 0x3, "1-- 1R0 1-- 1--",
            GNAudioMixerRecordTrackInputs },
        { "no track records", true, 0xF, 0x0, 0x0, "1-- 1-- 1-- 1--", GNAudioMixerRecordingOff },
    };
    for (const Case& c : cases) {
        // A document without a path is enough to count as open. It stays open for the rows that
        // follow, so the row without a document has to be the first.
        SCOPED_TRACE(c.what);
        if (c.documentOpen)
            _device->sendDocumentPath(nullptr);
        exchange("bridge kind=3 mask=" + std::to_string(c.active) + " stereo=" + std::to_string(c.stereo)
            + " record=" + std::to_string(c.record));
        std::string seen;
        for (int32_t i = 1; i <= 4; ++i) {
            GNAudioMixerTrack* track = _mixer->getTrackAtIndex(i);
            seen += (i > 1 ? " " : "") + std::to_string(track->getChannelFormat())
                + (track->isRecording() ? "R" + std::to_string(track->getInChannel()) : std::string("--"));
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(_mixer->getRecordingMode(), c.mode);
    }
}

namespace {

// The questions the device choice asked, and the answer each gets.
struct Question {
    std::string title;
    std::string message;
    std::string buttons;
};
// Global because the alert function is a plain function pointer with no place for a test's own
// data. The list is cleared and the answer set anew for each case.
std::vector<Question> gQuestions;
int32_t gAnswer = 0;


// Stands in for the dialog: it notes what was asked and returns the prepared answer at once. The
// answer is the button's number from 0, so with three buttons 2 is the last one. A missing title
// or button is noted as "-".
int32_t answerQuestion(GNString* title, GNString* message, GNString* button1, GNString* button2, GNString* button3)
{
    auto text = [](GNString* s) { return s ? std::string(s->getCString()) : std::string("-"); };
    gQuestions.push_back({ text(title), text(message), text(button1) + "|" + text(button2) + "|" + text(button3) });
    return gAnswer;
}

using HostDetectionTest = EngineTest;

} // namespace

// Each case sets the two detection switches, the command line, a plug-in and the user's prepared
// answer, then lets chooseClientDevice decide. It checks the class of the device, its sync mode,
// the question asked, and whether the plug-in received a start-up request.
TEST_F(HostDetectionTest, TheSwitchesTheHostsAnswerAndTheUserDecideWhetherTheProgramRunsAsClient)
{
    UserFoldersScope folders;
    useTestPreferences();
    enum class Client { None, Bridge, VstPipe, ReWire, ReWire2 };
    struct Case {
        const char* what;
        bool detectsReWire;
        bool detectsBridge;
        const char* plugIn;  // the loop-back host's command, "" for none
        bool dde;
        int32_t userAnswer;
        Client client;
        const char* question;  // the title, or the message of an untitled one; "" for none
        bool startUpAsked;
    };
    const char* audioIO = "Audio IO";
    const char* runningAsReWireClient = "Running as ReWire Client";
    // Where both a question and an answer are given, 0 picks the first button: the bridge in the
    // three-way question, "Yes" in the two-way one. Rows with an empty question must come to their
    // result without asking, so their userAnswer has no effect.
    const Case cases[] = {
        { "both switches off: no host is asked", false, false, "serve-bridge 1", false, 0, Client::None, "", false },
        { "no plug-in runs", true, true, "", false, 0, Client::None, "", false },
        { "a plug-in asking for the bridge gets it without a question", false, true, "serve-bridge 1", false, 0,
            Client::Bridge, "", true },
        { "so does a start with /dde", false, true, "serve-bridge 0", true, 0, Client::Bridge, "", true },
        { "otherwise the user picks the bridge", true, true, "serve-bridge 0", false, 0, Client::Bridge, audioIO,
            true },
        { "or ReWire: without a ReWire 2 host, the ReWire client", true, true, "serve-bridge 0", false, 1,
            Client::ReWire, audioIO, true },
        { "or no connection", true, true, "serve-bridge 0", false, 2, Client::None, audioIO, true },
        { "only looking for ReWire hosts, a bridge plug-in is not asked", true, false, "serve-bridge 1", false, 0,
            Client::None, "", false },
        { "a VST plug-in: its pipe client once the user picks the bridge", false, true, "serve-pipe 0", false, 0,
            Client::VstPipe, audioIO, false },
        { "only looking for ReWire hosts, a ReWire 2 host: \"Yes\" gives its client", true, false, "serve-rewire2 1 4",
            false, 0, Client::ReWire2, runningAsReWireClient, false },
        { "\"No\" leaves the registered devices to the choice", true, false, "serve-rewire2 1 4", false, 1,
            Client::None, runningAsReWireClient, false },
        { "a ReWire host: \"Yes\" gives the ReWire client", true, false, "serve-rewire 0", false, 0, Client::ReWire,
            runningAsReWireClient, false },
        { "both switches on and a ReWire host: the user picks ReWire from the three", true, true, "serve-rewire 0",
            false, 1, Client::ReWire, audioIO, false },
    };
    // The ReWire 2 client waits for its host on the engine clock: time
    // passes except while the host's state is on its way.
    _clock.onWaitStep = [this] {
        // While the host's state is on its way, a real process has to do its part. If the engine
        // clock ran on during that time, a wait could run out before the child had its turn.
        if (!GNReWire2AudioDevice::isWaitingForHostState())
            _clock.advance(0.01);
        std::this_thread::yield();
    };
    GNProcessInfo* process = GNProcessInfo::getProcessInfo();
    if (!process)
        process = GNProcessInfo::createProcessInfo(0, nullptr);
    ASSERT_NE(process, nullptr);
    // Kept so that the original command line can be put back at the end. Without one, an empty
    // list stands in, so the copy made for each case has something to start from.
    GNRef<GNList> arguments = process->getArguments() ? process->getArguments() : GNList::create();
    GNAudioDevice::setAlertFunction(&answerQuestion);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gQuestions.clear();
        gAnswer = c.userAnswer;
        // Both classes keep what a host answered, so without this a case would see the host of the
        // case before it.
        GNBridgeAudioDevice::forgetHostAnswer();
        GNReWire2AudioDevice::forgetHostAnswer();
        GNAudioDevice::setDetectsReWireHost(c.detectsReWire);
        GNAudioDevice::setDetectsBridgeHost(c.detectsBridge);
        // A copy, so that "/dde" added for one case does not stay in the list for the next.
        GNList* commandLine = GNList::createWithList(arguments);
        if (c.dde)
            commandLine->addObject(GNString::createWithCString("/dde"));
        process->setArguments(commandLine);
        TestChildProcess plugIn("LoopbackHost", {});
        // For an empty command the child still runs but serves nothing, which is how the row
        // without a plug-in comes about.
        if (*c.plugIn) {
            plugIn.sendLine(c.plugIn);
            ASSERT_EQ(plugIn.readLine(), "ready");
        }

        GNAudioDevice* chosen = GNAudioDevice::chooseClientDevice();
        EXPECT_EQ(GNAudioDevice::getCurrentDevice(), chosen);
        // A dynamic_cast of a null pointer gives null, so the four checks also hold where no
        // device is expected. For a chosen device they require that it is of the one class and of
        // none of the other three.
        EXPECT_EQ(dynamic_cast<GNBridgeAudioDevice*>(chosen) != nullptr, c.client == Client::Bridge);
        EXPECT_EQ(dynamic_cast<GNVstPipeAudioDevice*>(chosen) != nullptr, c.client == Client::VstPipe);
        EXPECT_EQ(dynamic_cast<GNReWireAudioDevice*>(chosen) != nullptr, c.client == Client::ReWire);
        EXPECT_EQ(dynamic_cast<GNReWire2AudioDevice*>(chosen) != nullptr, c.client == Client::ReWire2);
        if (chosen) {
            EXPECT_TRUE(chosen->isDriverLoaded());
            // The pipe client has no mode of its own in this choice: it runs in the bridge
            // client's sync mode.
            const int32_t syncMode = c.client == Client::ReWire  ? GNAudioTimeManager::SyncModeReWireClient
                : c.client == Client::ReWire2                   ? GNAudioTimeManager::SyncModeReWire2Client
                                                                : GNAudioTimeManager::SyncModeBridgeClient;
            EXPECT_EQ(_manager->getSyncMode(), syncMode);
            // The device is unloaded and given up as the current one before the next case chooses
            // again.
            chosen->unloadDriver();
            GNAudioDevice::resetCurrentDevice();
        }
        // At most one question is asked per case, so both a missing and a second question show up
        // here.
        ASSERT_EQ(gQuestions.size(), std::string(c.question).empty() ? 0u : 1u);
        // This compares addresses, not text. It works because the rows are filled from the same
        // audioIO variable; a row with the title written out as a literal might not match.
        if (!gQuestions.empty() && c.question == audioIO) {
            EXPECT_EQ(gQuestions[0].title, c.question);
            EXPECT_EQ(gQuestions[0].buttons, "SonavireBridge|ReWire|Don't connect");
            EXPECT_NE(gQuestions[0].message.find("to the running host application."), std::string::npos);
        } else if (!gQuestions.empty()) {
            EXPECT_EQ(gQuestions[0].title, "-");
            EXPECT_EQ(gQuestions[0].message, c.question);
            EXPECT_EQ(gQuestions[0].buttons, "Yes|No|-");
        }
        plugIn.sendLine("quit");
        // The bridge plug-in reports the start-up request first, if it came.
        std::string first = plugIn.readLine();
        if (std::string(c.plugIn).rfind("serve-bridge", 0) == 0)
            EXPECT_EQ(first, c.startUpAsked ? "request 4096 GNBridge2ClientRequestStartup" : "");
        // An empty line marks the end of the child's output. Reading up to it lets the child
        // finish before it is waited for.
        while (!first.empty())
            first = plugIn.readLine();
        plugIn.wait();
    }
    // The arguments, the alert function, the switches and the kept answers are shared with
    // whatever runs next, so they are put back here. The clock's step function holds this test's
    // pointer and is cleared as well.
    process->setArguments(arguments);
    GNAudioDevice::setAlertFunction(nullptr);
    GNAudioDevice::setDetectsReWireHost(false);
    GNAudioDevice::setDetectsBridgeHost(false);
    GNBridgeAudioDevice::forgetHostAnswer();
    GNReWire2AudioDevice::forgetHostAnswer();
    _clock.onWaitStep = nullptr;
    _manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
}

// The tracks listen on channels of their own, 4-5 and 6, whatever number of channels the host
// sends. A call reads as frames, first channel x channel count, the first sample of each side, and
// the position: "256@4x2:0.1/0.2@2" is 256 frames for channels 4 and 5 at position 2.
TEST_F(GNBridgeAudioDeviceTest, TheHostsInputReachesTheRecordingTracksWhileTheTransportPlays)
{
    startWithTracks({ { GNAudioStereo, 1.0f, false, false }, { GNAudioMono, 1.0f, false, false } });
    _mixer->getTrackAtIndex(1)->setInChannels(4, 2);
    _mixer->getTrackAtIndex(2)->setInChannels(6, 1);
    struct Row {
        const char* what;
        bool playing;
        const char* record;
        std::vector<std::string> calls;
    };
    // Record masks count from track 1, so 3 means both tracks and 4 a third one that does not
    // exist here. The short record has 2136 bytes where 92 + 2 * 256 * 4 = 2140 are needed. The
    // last row asks for 4096 frames, more than the 2048 a buffer holds.
    const Row rows[] = {
        { "nothing while the transport stands", false, "bridge kind=4 frames=256 channels=2 record=3 position=2", {} },
        { "two host channels into the stereo and the mono track", true,
            "bridge kind=4 frames=256 channels=2 record=3 position=2", { "256@4x2:0.1/0.2@2", "256@6x1:0.1/0.1@2" } },
        { "one host channel goes to both of a stereo track's", true,
            "bridge kind=4 frames=256 channels=1 record=1 position=3", { "256@4x2:0.1/0.1@3" } },
        { "a track outside the mask gets nothing", true, "bridge kind=4 frames=256 channels=2 record=4 position=2",
            {} },
        { "a record one sample short is not read", true,
            "bridge kind=4 frames=256 channels=2 record=3 length=2136", {} },
        { "more frames than the buffers hold are not read", true,
            "bridge kind=4 frames=4096 channels=1 record=3", {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first row that needs the transport starts it with a playing block. Its mask is 0, so
        // no track is sent. The transport then keeps playing for the rows that follow.
        if (row.playing && !_manager->isPlaying())
            ASSERT_EQ(wordsOf(exchange(playingBlock(0)))[0], "answer");
        EXPECT_EQ(_manager->isPlaying(), row.playing);
        EXPECT_EQ(exchange(row.record), "answer none");
        // takeCalls hands over the calls and empties the list, so a row sees just its own and an
        // expected empty list really means that nothing arrived.
        EXPECT_EQ(_mixer->takeCalls(), row.calls);
    }
}

// Starting the transport asynchronously makes the device feed another registered device, and
// stopping it ends that again. The test looks at the mirror's processor and running state on both
// sides, and at what the host is answered meanwhile.
TEST_F(GNBridgeAudioDeviceTest, TheMirrorPlaysTheMixersOutputsFoldedOntoTwoChannelsWhileTheUserPlaysAlone)
{
    GNOwned<RecordingDevice> mirror = RecordingDevice::createNamed("Mirror");
    GNAudioDevice::registerDevice(mirror);
    startWithTracks({ { GNAudioStereo, 1.0f, false, false } });
    // Track 0 plays on outputs 0 and 1, track 1 on outputs 2 and 3.
    _mixer->getTrackAtIndex(1)->setOutChannels(2, 2);
    // The user plays in the program while the host stands.
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    ASSERT_TRUE(_device->isMirroring());
    EXPECT_EQ(mirror->getInputProcessor(), _device.get());
    EXPECT_TRUE(mirror->isRunning());
    // One buffer of the mirror: even outputs fold onto its first channel,
    // odd ones onto its second.
    mirror->processDeviceBuffers();
    float** outputs = mirror->getDeviceOutputBuffers();
    ASSERT_NE(outputs, nullptr);
    // Tracks 0 and 1 both play 0.25 on the left and -0.5 on the right. Outputs 0 and 2 add up to
    // 0.5 on the first channel, outputs 1 and 3 to -1.0 on the second.
    EXPECT_FLOAT_EQ(outputs[0][0], 2 * 0.25f);
    EXPECT_FLOAT_EQ(outputs[1][0], 2 * -0.5f);
    // Meanwhile the host's blocks get nothing of the tracks.
    EXPECT_EQ(exchange("bridge kind=1 frames=2048 playing=0 mask=1"), "answer none");
    _manager->stop();
    EXPECT_FALSE(_manager->isPlaying());
    EXPECT_FALSE(_device->isMirroring());
    EXPECT_EQ(mirror->getInputProcessor(), nullptr);
    EXPECT_FALSE(mirror->isRunning());
    // A playing block after the mirror has ended brings the transport back under the host, and
    // track 1's two entries are answered once more.
    EXPECT_EQ(wordsOf(exchange(playingBlock(1)))[1], "16424") << "the host plays again";
}

// The test itself sends no names. The plug-in's kind 5 record leads to a notification, and the
// engine host reacts to it with two requests, the track count first and then the titles. Both
// leave out track 0, so the two tracks added here give "#2" and two names.
TEST_F(GNBridgeAudioDeviceTest, TheEngineHostAnswersThePlugInsQuestionForTheTrackNames)
{
    // Declared ahead of the engine host, so it is still in place when the engine host is
    // destroyed.
    CurrentNullDeviceScope engineDevice;
    GNOwned<GNAudioEngineHost> engineHost = GNAudioEngineHost::allocAndInit();
    engineHost->start();
    startWithTracks({ { GNAudioMono, 1.0f, false, false }, { GNAudioStereo, 1.0f, false, false } });
    _host->sendLine("serve-bridge 1");
    ASSERT_EQ(_host->readLine(), "ready");
    EXPECT_EQ(exchange("bridge kind=5"), "answer none");
    EXPECT_EQ(_host->readLine(), "request 4096 #2");
    EXPECT_EQ(_host->readLine(), "request 4096 [track 1|track 2]");
}
