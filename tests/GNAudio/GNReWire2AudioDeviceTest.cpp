// The ReWire 2 client device driven by the loop-back host, a child process
// playing the ReWire 2 host on its own message port: loading against the
// host's state, the host's 64-byte records and the answers to its blocks,
// the requests the program sends the host, a host that goes away, and the
// records the device must not trust.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWire2Record.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/ClientLoopbackHost.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/HostInputMixer.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the device from outside: commands go to the host process through _host, and what the host
// prints comes back through _lines, taken by the first word of the line. start() has to come
// before a test talks to the device. Loading already sends the host two requests, so a test that
// checks or counts requests takes those two off _lines first. Changes asked for by the host wait
// in the time manager's queue until processRequests() works them.
class GNReWire2AudioDeviceTest : public LoopbackClientTest<GNReWire2AudioDevice> {
protected:
    void SetUp() override
    {
        LoopbackClientTest::SetUp();
        // Called on the class and not on a device, so it does not depend on the one loaded later.
        // It has to run before start(), or an answer remembered from an earlier case could pass
        // for this host's.
        GNReWire2AudioDevice::forgetHostAnswer();
        // Time passes while the device waits for the host to settle, but
        // not while it waits for the host's state: that wait ends when the
        // host answers, or, for a host that never does, once the test lets
        // time pass.
        _clock.onWaitStep = [this] {
            // At 0.01 a step the 10 s wait for a silent host takes about a thousand steps and
            // hardly any real time. With the flag down the clock stands still during that wait, so
            // a slow host process cannot make the device give up early.
            if (!GNReWire2AudioDevice::isWaitingForHostState() || _letsTimePass.load())
                _clock.advance(0.01);
            // No real time is slept here, so the yield gives the thread that receives the host's
            // answer a chance to run.
            std::this_thread::yield();
        };
    }
    void TearDown() override
    {
        LoopbackClientTest::TearDown();
        // The step captures this fixture, so it must not stay behind after the test. It is taken
        // away only after the base TearDown, so that a wait made there still sees the clock move.
        _clock.onWaitStep = nullptr;
    }

    // The host serving its port (answering the question for its state with
    // a locate at `beat` when `answers`), then the device loaded with a
    // mixer of `tracks` mono tracks on channels 0 on after a muted track 0.
    void start(int tracks, bool answers = true, double beat = 0.0, bool runs = true)
    {
        _host->sendLine("serve-rewire2 " + std::to_string(answers ? 1 : 0) + " " + std::to_string(beat));
        // The device is loaded only once the host says it is serving, otherwise loading could look
        // for a port that is not there yet. A failed ASSERT here leaves start() only; the calling
        // test runs on.
        ASSERT_EQ(_lines->take("ready", _manager), "ready");
        loadWithMixer([&] { addMutedMainAndMonoTracks(tracks); }, runs);
    }
    // A host record; the device's answer line.
    std::string send(const std::string& fields)
    {
        _host->sendLine("rewire2 " + fields);
        std::string answer = _lines->take("answer", _manager);
        // The answer line shows that the host's exchange is over, and a record without a reply
        // gives "answer none", so there is a line to wait for either way. Working the queue
        // afterwards lets the caller read the new tempo or signature at once.
        _manager->processRequests();
        return answer;
    }

    // Set between SetUp() and start(), and read from the wait step. A test whose host never
    // answers has to raise it: otherwise the clock stands still and the wait for the host's state
    // has no end.
    std::atomic<bool> _letsTimePass { false };
};

// Gives -1 for a null stamp or one without a valid beat. The beats written into the tests' rows
// are 0 or more, so a stamp that was never set fails the comparison and is not taken for beat 0.
double beatOf(GNAudioTimeStamp* stamp)
{
    return stamp && stamp->isBeatValid() ? stamp->getBeat() : -1.0;
}

} // namespace

TEST_F(GNReWire2AudioDeviceTest, LoadingStopsTheHostAndStartsWhereTheHostStands)
{
    struct Case {
        const char* what;
        bool hostAnswers;
        double hostBeat;
        double playRangeStart;
        bool logged;
    };
    const Case cases[] = {
        { "the host's locate places the play range", true, 12.0, 12.0, false },
        { "a host that never answers leaves it at beat 0 after 10 s", false, 12.0, 0.0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh host and an unloaded device, so the fixture is taken down and
        // set up by hand. The first pass undoes the framework's own SetUp(), and the framework's
        // TearDown() ends the last case.
        TearDown();
        SetUp();
        _letsTimePass.store(!c.hostAnswers);
        GNRef<NotificationNameCounter> counter = GNAllocAndInit<NotificationNameCounter>();
        // Added before start(), since the notification belongs to loading and an observer added
        // later could miss it. It is delivered from a queue, which is why fireQueued() runs before
        // the count is read.
        GNNotificationCenter::getDefaultCenter()->addObserver(counter,
            GNReWire2AudioDeviceGetLoadedNotification(), nullptr);
        LogCapture log;
        const double before = _clock.getTime();
        start(1, c.hostAnswers, c.hostBeat);
        fireQueued();
        GNNotificationCenter::getDefaultCenter()->removeObserver(counter, nullptr, nullptr);
        EXPECT_EQ(_manager->getSyncMode(), GNAudioTimeManager::SyncModeReWire2Client);
        // The two requests are taken in the order sent: the host is stopped first and asked for
        // its state second, so the beat it reports is that of a stopped transport.
        EXPECT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 transport=0");
        EXPECT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 query");
        // Both cases tell the host process beat 12, but only the first lets it answer. A play
        // range at 0 in the second therefore shows that the beat comes from the answer and from
        // nowhere else.
        EXPECT_EQ(beatOf(_manager->getPlayRangeStart()), c.playRangeStart);
        EXPECT_EQ(log.contains("Cannot query host state"), c.logged);
        // Settling takes 0.5 s, and a host that stays silent adds the full 10 s, giving 10.5. The
        // bounds are lower bounds because the clock moves in steps and may pass the end of a wait.
        EXPECT_GE(_clock.getTime() - before, c.hostAnswers ? 0.5 : 10.5) << "the waits run on the engine clock";
        EXPECT_EQ(counter->count("GNReWire2AudioDeviceLoadedNotification"), 1);
    }
}

TEST_F(GNReWire2AudioDeviceTest, OnlyRecordsOfSixtyFourBytesAndTheProtocolAreWorked)
{
    start(1);
    GNRef<NotificationNameCounter> counter = GNAllocAndInit<NotificationNameCounter>();
    GNDistributedNotificationCenter::getSharedCenter()->addObserver(counter,
        GNReWire2AudioDeviceGetVersionConflictNotification(), nullptr);
    struct Row {
        const char* what;
        std::string record;
        std::string answer;
        double tempo;  // the transport's afterwards
        // The total since the observer was added, not the row's own share, so the order of the
        // rows matters: the two records of the wrong size leave it at 0, protocol 3 raises it to
        // 1, and protocol 1 adds nothing.
        int conflicts;
    };
    const double initialTempo = _manager->getTempo();
    const Row rows[] = {
        { "63 bytes", "kind=3 tempo=90 size=63", "answer none", initialTempo, 0 },
        { "65 bytes", "kind=3 tempo=90 size=65", "answer none", initialTempo, 0 },
        { "64 bytes of another protocol", "kind=3 tempo=91 protocol=3", "answer none", initialTempo, 1 },
        { "again: the conflict is reported once", "kind=3 tempo=92 protocol=1", "answer none", initialTempo, 1 },
        { "64 bytes of protocol 2", "kind=3 tempo=93", "answer none", 93.0, 1 },
    };
    // Each row from the third on carries a tempo of its own, so if a refused record were worked
    // after all, the value found would tell which one it was.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(send(row.record), row.answer);
        fireQueued();
        EXPECT_EQ(_manager->getTempo(), row.tempo);
        EXPECT_EQ(counter->count("GNReWire2AudioDeviceVersionConflictNotification"), row.conflicts);
    }
    // The center is shared by the whole process, so an observer left in it would go on being
    // notified after the test has let go of it.
    GNDistributedNotificationCenter::getSharedCenter()->removeObserver(counter, nullptr, nullptr);
}

TEST_F(GNReWire2AudioDeviceTest, TheHostsTransportRecordsBecomeTheTransports)
{
    start(1);
    struct Row {
        const char* what;
        std::string record;
        std::function<bool(GNAudioTimeManager*)> holds;
    };
    // The rows build on one another: the stop in the last row has something to stop only because
    // the row before it started the transport.
    const Row rows[] = {
        { "signature", "kind=2 num=7 den=8",
            [](GNAudioTimeManager* m) { return m->getSignatureNumerator() == 7 && m->getSignatureDenominator() == 8; } },
        { "cycle", "kind=4 cycle=1 cstart=4 cend=12",
            [](GNAudioTimeManager* m) {
                return m->getCycleMode() == 1 && beatOf(m->getCycleStart()) == 4.0 && beatOf(m->getCycleStop()) == 12.0;
            } },
        { "locate", "kind=5 position=20", [](GNAudioTimeManager* m) { return beatOf(m->getPlayRangeStart()) == 20.0; } },
        { "start at beat 24: playing synchronously", "kind=7 frames=512 position=24",
            [](GNAudioTimeManager* m) {
                return m->isPlaying() && m->getPlayMode() == GNAudioTimeManager::PlayModeSynchronous;
            } },
        { "the host stops", "kind=0", [](GNAudioTimeManager* m) { return !m->isPlaying(); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        send(row.record);
        // Polled, because starting and stopping need not be finished when the answer line arrives.
        // Each round works the queue again before the condition is tried.
        EXPECT_TRUE(waitUntil([&] {
            _manager->processRequests();
            return row.holds(_manager);
        }));
    }
}

TEST_F(GNReWire2AudioDeviceTest, AudioBlocksAreAnsweredWithEveryChannelUnderTheTripwire)
{
    struct Case {
        const char* what;
        bool runs;
        std::string record;
        std::string answer;
        bool latencyChanges;
    };
    // One figure for each of the eight channels. A block of no frames still reports all eight, at
    // 8 bytes a channel, which makes the 64 bytes of the short answers.
    const std::string silent8 = "0,0,0,0,0,0,0,0";
    // The sizes can be worked out: a channel takes 8 bytes plus 4 for each frame, so 2048 frames
    // on 8 channels give 8 * (8 + 8192) = 65600. Two mono tracks fill channels 0 and 1 with 0.25
    // and the others stay 0. A request for 100000 frames is cut to the 2048 the buffers hold.
    const Case cases[] = {
        { "a stopped mixer: 8 zero bytes a channel", false, "kind=1 frames=2048 rate=44100",
            "answer 64 channels=8 frames=0 samples=" + silent8, false },
        { "2048 frames of 8 channels", true, "kind=1 frames=2048 rate=44100",
            "answer 65600 channels=8 frames=2048 samples=0.25,0.25,0,0,0,0,0,0", true },
        { "a host asking more frames than the buffers gets the buffers", true, "kind=1 frames=100000 rate=44100",
            "answer 65600 channels=8 frames=2048 samples=0.25,0.25,0,0,0,0,0,0", true },
        { "a block of 0 frames leaves the latency as it was", true, "kind=1 frames=0 rate=44100",
            "answer 64 channels=8 frames=0 samples=" + silent8, false },
        { "a negative frame count is none", true, "kind=1 frames=-5 rate=44100",
            "answer 64 channels=8 frames=0 samples=" + silent8, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(2, true, 0.0, c.runs);
        // Raised only after start(), so that loading is not held to the rules of the audio thread.
        // The flag belongs to the class, so it is lowered before the next case tears down; the
        // checks between are EXPECTs, which do not leave the loop early.
        GNAudioDevice::setChecksAudioThread(true);
        const double latency = _device->getOutputLatency();
        EXPECT_EQ(send(c.record), c.answer);
        EXPECT_EQ(_device->getOutputLatency() != latency, c.latencyChanges);
        GNAudioDevice::setChecksAudioThread(false);
    }
}

TEST_F(GNReWire2AudioDeviceTest, TheProgramsTransportGoesToTheHostAsRequests)
{
    start(1);
    // These are the requests loading sends by itself. Left in _lines, they would be taken for the
    // answer to the first row.
    ASSERT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 transport=0");
    ASSERT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 query");
    _manager->processRequests();
    struct Row {
        const char* what;
        std::function<void(GNReWire2AudioDevice*)> change;
        std::string request;
        double playRangeStart;  // afterwards; -2: as it was
    };
    // Negative beats are raised to 0 before they leave: a cycle from -2 to 8 goes out as 0 to 8.
    // An ordinary locate is only asked of the host and leaves the program's own play range alone,
    // whereas a negative one also sets the play range to 0.
    const Row rows[] = {
        { "play", [](GNReWire2AudioDevice* d) { d->hostPlay(); }, "request2 56 protocol=2 transport=1", -2.0 },
        { "stop", [](GNReWire2AudioDevice* d) { d->hostStop(); }, "request2 56 protocol=2 transport=0", -2.0 },
        { "tempo", [](GNReWire2AudioDevice* d) { d->hostSetTempo(132.0); }, "request2 56 protocol=2 tempo=132",
            -2.0 },
        { "signature", [](GNReWire2AudioDevice* d) { d->hostSetSignature(6, 8); },
            "request2 56 protocol=2 signature=6/8", -2.0 },
        { "a cycle from a negative beat starts at 0",
            [](GNReWire2AudioDevice* d) { d->hostSetCycle(-2.0, 8.0, true); }, "request2 56 protocol=2 cycle=1,0,8",
            -2.0 },
        { "locate", [](GNReWire2AudioDevice* d) { d->hostLocate(6.0); }, "request2 56 protocol=2 locate=6", -2.0 },
        { "a negative locate goes as 0 and moves the play range to 0",
            [](GNReWire2AudioDevice* d) { d->hostLocate(-3.0); }, "request2 56 protocol=2 locate=0", 0.0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const double before = beatOf(_manager->getPlayRangeStart());
        row.change(_device);
        EXPECT_EQ(_lines->take("request2", _manager), row.request);
        _manager->processRequests();
        // -2 stands for "unchanged". It cannot be confused with the -1 that beatOf() gives for a
        // stamp without a beat.
        EXPECT_EQ(beatOf(_manager->getPlayRangeStart()), row.playRangeStart == -2.0 ? before : row.playRangeStart);
    }
}

TEST_F(GNReWire2AudioDeviceTest, AHostKilledMidExchangeGetsTheRequestOnceMoreThenNothingAndTheDeviceUnloads)
{
    start(1);
    _lines->take("request2", _manager);
    _lines->take("request2", _manager);
    // The host's port ends and a second host takes its place: the device's
    // port finds the first gone and the request goes once more, anew.
    _host->sendLine("end-rewire2");
    // The second host starts only after the first has given up the port, so the two never serve it
    // at the same time.
    ASSERT_EQ(_lines->take("ended", _manager), "ended");
    // A process of its own, read directly with readLine(), since _lines carries what the first
    // host prints.
    TestChildProcess second("LoopbackHost", {});
    second.sendLine("serve-rewire2 1 0");
    ASSERT_EQ(second.readLine(), "ready");
    EXPECT_TRUE(_device->sendRequest(GNReWire2Record::makeTempoRequest(99.0)));
    EXPECT_EQ(second.readLine(), "request2 56 protocol=2 tempo=99");

    // Killed: the retry finds nobody, and the request is dropped.
    second.kill(SIGKILL);
    // Waiting makes sure the process is really gone before the next request is sent. A child ended
    // by a signal is reported as the negative signal number, here -9.
    EXPECT_EQ(second.wait(), -SIGKILL);
    {
        LogCapture log;
        EXPECT_FALSE(_device->sendRequest(GNReWire2Record::makeTempoRequest(98.0)));
        // Requests and host records number their kinds separately: a tempo is kind 4 in a request,
        // but kind 3 in the records that send() plays.
        EXPECT_TRUE(log.contains("ReWire 2 request of kind 4 dropped"));
    }
    // A host serving again gets the next request.
    _host->sendLine("serve-rewire2 1 0");
    ASSERT_EQ(_lines->take("ready", _manager), "ready");
    EXPECT_TRUE(_device->sendRequest(GNReWire2Record::makeTempoRequest(97.0)));
    EXPECT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 tempo=97");
    _device->unloadDriver();
    EXPECT_FALSE(_device->isDriverLoaded());
}

TEST_F(GNReWire2AudioDeviceTest, WhileProcessingIsOffBlocksGetNoAnswer)
{
    start(1);
    struct Row {
        const char* what;
        bool enabled;
        std::string answer;
    };
    const Row rows[] = {
        { "off", false, "answer none" },
        { "on again", true, "answer 65600 channels=8 frames=2048 samples=0.25,0,0,0,0,0,0,0" },
    };
    // The mixer runs throughout, so only the switch can account for the lack of an answer. The
    // second row shows that switching on again brings back full blocks without loading the device
    // anew.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.enabled)
            _device->enableProcessing();
        else
            _device->disableProcessing();
        EXPECT_EQ(send("kind=1 frames=2048 rate=44100"), row.answer);
    }
}

TEST_F(GNReWire2AudioDeviceTest, HostBlocksOnThePortsThreadMeetTheUserInterfaceThreadsRequestsAndSwitch)
{
    // A bounded number of blocks from the host while this thread sends the
    // host requests, switches processing off and on and reads the figures.
    start(1);
    _lines->take("request2", _manager);
    _lines->take("request2", _manager);
    constexpr int kBlocks = 12;
    int answered = 0;
    for (int block = 0; block < kBlocks; ++block) {
        // Sent without waiting, unlike send(), so that the block is being worked while this thread
        // switches processing, sends a tempo and reads the figures.
        _host->sendLine("rewire2 kind=1 frames=256 rate=44100 position=" + std::to_string(block));
        // True for blocks 3, 7 and 11, three of the twelve. Such a block may still be answered if
        // it is worked before the switch goes off, so both outcomes are allowed below.
        if (block % 4 == 3)
            _device->disableProcessing();
        _device->hostSetTempo(120.0 + block);
        EXPECT_GE(_device->getOutputLatency(), 0.0);
        EXPECT_GE(_device->getProcessingLoad(), 0.0f);
        const std::string answer = _lines->take("answer", _manager);
        // rfind() from position 0 tests for a prefix, and the bool adds 0 or 1. The size is 8 * (8
        // + 256 * 4) = 8256; the samples are left out of the comparison.
        answered += answer.rfind("answer 8256 channels=8 frames=256", 0) == 0;
        EXPECT_TRUE(answer == "answer none" || answer.rfind("answer 8256 channels=8 frames=256", 0) == 0) << answer;
        _device->enableProcessing();
        // One request is expected for each block, with its own tempo, 120 up to 131. A request
        // lost or sent out of order among the blocks would show here.
        EXPECT_EQ(_lines->take("request2", _manager), "request2 56 protocol=2 tempo=" + std::to_string(120 + block));
    }
    // Only blocks that met the switch off went unanswered.
    EXPECT_GE(answered, kBlocks - kBlocks / 4);
}
