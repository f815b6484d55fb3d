// The transport: its start and stop state machine, the buffer handshake,
// play ranges and cycles, the requests of every kind in every sync mode, and
// what it hands a client device for the host.
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNWeak.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Names every notification of the transport it hears, in order.
class TransportObserver : public GNObject {
public:
    // Strips the common prefix to keep expectations short. A name without it is stored whole, as
    // the cycle notification is: "GNAudioTimeCycleChangedNotification".
    void handleNotification(GNNotification* notification) override
    {
        std::string name = textOf(notification->getName());
        const std::string prefix = "GNAudioTimeManager";
        if (name.rfind(prefix, 0) == 0)
            name = name.substr(prefix.size());
        names.push_back(name);
    }
    std::vector<std::string> names;
};

// Names what the transport tells the MIDI senders.
class TellingSender : public GNMidiSender {
public:
    // The words are the ones the recording delegate uses, so that one expected list can be
    // compared with both.
    void timeManagerWillStartPlaying(GNAudioTimeManager*) override { told.push_back("willStart"); }
    void timeManagerDidStartPlaying(GNAudioTimeManager*) override { told.push_back("didStart"); }
    void timeManagerWillStopPlaying(GNAudioTimeManager*) override { told.push_back("willStop"); }
    void timeManagerDidStopPlaying(GNAudioTimeManager*) override { told.push_back("didStop"); }
    std::vector<std::string> told;
};

// A stamp with nothing but a beat set: whoever needs its song time has to derive it from the
// tempo.
GNAudioTimeStamp* beatStamp(double beat)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(beat);
    return stamp;
}

// A buffer of the transport held open on an audio thread of its own: it
// enters the buffer at once and closes it when the test says so.
class BufferInProgress {
public:
    // Returns only when the thread is inside the buffer, so the code that follows is sure to meet
    // one in progress. A wait for that buffer on the constructing thread never ends unless
    // something calls close() meanwhile, which the tests do from the clock's wait hook.
    explicit BufferInProgress(GNAudioTimeManager* manager)
        : _thread([this, manager] {
            manager->willProcessBuffer(256);
            _inside.store(true);
            while (!_close.load())
                std::this_thread::yield();
            manager->didProcessBuffer();
        })
    {
        while (!_inside.load())
            std::this_thread::yield();
    }
    // Closes the buffer if the test has not, and joins, so didProcessBuffer() has returned before
    // the flags go away.
    ~BufferInProgress()
    {
        close();
        _thread.join();
    }
    // Any thread.
    void close() { _close.store(true); }

private:
    // Both flags are declared before the thread because members are built in that order, and the
    // thread reads them as soon as it starts.
    std::atomic<bool> _inside { false };
    std::atomic<bool> _close { false };
    std::thread _thread;
};

class GNAudioTimeManagerTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the observer and the delegate below are attached to its
        // transport.
        EngineTest::SetUp();
        _observer = GNAllocAndInit<TransportObserver>();
        for (GNString* name : { GNAudioTimeManagerGetWillStartPlayingNotification(),
                 GNAudioTimeManagerGetDidStartPlayingNotification(), GNAudioTimeManagerGetWillStopPlayingNotification(),
                 GNAudioTimeManagerGetDidStopPlayingNotification(), GNAudioTimeManagerGetPlayRangeChangedNotification(),
                 GNAudioTimeManagerGetCycleChangedNotification() })
            GNNotificationCenter::getDefaultCenter()->addObserver(_observer, name, _manager);
        // Loaded but not yet given to the transport; a test that needs it calls setDevice()
        // itself.
        _device = RecordingDevice::allocAndInit();
        _device->loadDriver();
        _manager->setDelegate(&_delegate);
    }
    void TearDown() override
    {
        // The observer leaves the notification centre before it is let go, and the device is kept
        // until the base has finished its own teardown.
        GNNotificationCenter::getDefaultCenter()->removeObserver(_observer, nullptr, nullptr);
        _observer.reset();
        EngineTest::TearDown();
        _device.reset();
    }

    // Playing in the play mode, reached in stand-alone mode, then in the sync mode.
    void playIn(int32_t syncMode, int32_t playMode)
    {
        // The transport must be idle, since play() raises when it is already starting, playing or
        // stopping. Starting in stand-alone mode completes the start here, without a host, and the
        // requested sync mode is set only afterwards. The recorded names and calls are then
        // cleared, so a test sees just what follows.
        _manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        _manager->play(playMode);
        _manager->finishStarting();
        _manager->setSyncMode(syncMode);
        _observer->names.clear();
        _delegate.calls.clear();
    }

    GNRef<TransportObserver> _observer;
    GNRef<RecordingDevice> _device;
    RecordingDelegate _delegate;
};

// --- Start and stop --------------------------------------------------------------------------

enum class Call { Play, FinishStarting, BeginStopping, FinishStopping };

void perform(GNAudioTimeManager* manager, Call call)
{
    switch (call) {
    // Starts in the asynchronous mode whatever the case, so a test that needs another play mode
    // has to call play() itself.
    case Call::Play: manager->play(GNAudioTimeManager::PlayModeAsynchronous); break;
    case Call::FinishStarting: manager->finishStarting(); break;
    case Call::BeginStopping: manager->beginStopping(); break;
    case Call::FinishStopping: manager->finishStopping(); break;
    }
}

// From a state reached by `before`, a call that comes out of order.
struct OutOfOrderCase {
    const char* state;
    std::vector<Call> before;
    Call call;
    // Text of the condition that must fail, looked for in the reason of the exception.
    const char* assertion;
};

// Where several conditions would fail, a row names the one that is checked first. finishStarting()
// while going to stop finds a transport that is stopping, is still playing and is not going to
// play; the row expects the stopping check, so that one precedes the other two. Reordering the
// checks in the transport changes these texts.
const std::vector<OutOfOrderCase> kOutOfOrderCases = {
    { "idle", {}, Call::FinishStarting, "_isGoingToPlay == 1" },
    { "idle", {}, Call::BeginStopping, "_isPlaying == 1" },
    { "idle", {}, Call::FinishStopping, "_isGoingToStop == 1" },
    { "going to play", { Call::Play }, Call::Play, "_isGoingToPlay == 0" },
    { "going to play", { Call::Play }, Call::BeginStopping, "_isPlaying == 1" },
    { "playing", { Call::Play, Call::FinishStarting }, Call::Play, "_isPlaying == 0" },
    { "playing", { Call::Play, Call::FinishStarting }, Call::FinishStarting, "_isPlaying == 0" },
    { "playing", { Call::Play, Call::FinishStarting }, Call::FinishStopping, "_isGoingToStop == 1" },
    { "going to stop", { Call::Play, Call::FinishStarting, Call::BeginStopping }, Call::Play, "_isGoingToStop == 0" },
    { "going to stop", { Call::Play, Call::FinishStarting, Call::BeginStopping }, Call::BeginStopping,
        "_isGoingToStop == 0" },
    { "going to stop", { Call::Play, Call::FinishStarting, Call::BeginStopping }, Call::FinishStarting,
        "_isGoingToStop == 0" },
};

} // namespace

TEST_F(GNAudioTimeManagerTest, StartAndStopGoThroughTheirStatesAndTellEveryone)
{
    GNOwned<TellingSender> sender = GNAllocAndInit<TellingSender>();
    GNOwned<RecordingComponent> port = GNAllocAndInit<RecordingComponent>();
    GNMidiConnection* connection = GNMidiConnect(sender, port);
    _manager->_setPlayRange(GNAudioTimeStamp::timeStampWithSongTime(3.0), nullptr);
    // Whatever the new range announced is dropped, so that the lists hold the four transitions
    // alone.
    _observer->names.clear();
    _delegate.calls.clear();

    struct Expected {
        Call call;
        bool goingToPlay, playing, goingToStop;
    };
    // In the third step the transport is playing and going to stop at once: beginning to stop does
    // not end the play, only finishing does.
    const Expected steps[] = {
        { Call::Play, true, false, false },
        { Call::FinishStarting, false, true, false },
        { Call::BeginStopping, false, true, true },
        { Call::FinishStopping, false, false, false },
    };
    for (const Expected& step : steps) {
        perform(_manager, step.call);
        EXPECT_EQ(_manager->isGoingToPlay(), step.goingToPlay);
        EXPECT_EQ(_manager->isPlaying(), step.playing);
        EXPECT_EQ(_manager->isGoingToStop(), step.goingToStop);
    }
    const std::vector<std::string> order { "willStart", "didStart", "willStop", "didStop" };
    EXPECT_EQ(_delegate.calls, order);
    EXPECT_EQ(sender->told, order);
    EXPECT_EQ(_observer->names, (std::vector<std::string> { "WillStartPlayingNotification",
                                    "DidStartPlayingNotification", "WillStopPlayingNotification",
                                    "DidStopPlayingNotification" }));
    // No buffer has run, so the start stamp comes from the start of the play range.
    EXPECT_DOUBLE_EQ(_manager->getPlayStartStamp()->getSongTime(), 3.0);
    connection->disconnect();
}

TEST_F(GNAudioTimeManagerTest, ACallOutOfOrderRaisesAndChangesNothing)
{
    for (const OutOfOrderCase& c : kOutOfOrderCases) {
        SCOPED_TRACE(c.assertion);
        SCOPED_TRACE(c.state);
        // Each case starts from a fresh idle transport, so a state left by the case before cannot
        // decide which condition fails. The delegate is attached again for the same reason.
        resetEngine();
        _manager->setDelegate(&_delegate);
        for (Call call : c.before)
            perform(_manager, call);
        // Taken after the preparing calls and before the offending one: the exception must leave
        // all three flags as they were.
        const bool goingToPlay = _manager->isGoingToPlay();
        const bool playing = _manager->isPlaying();
        const bool goingToStop = _manager->isGoingToStop();
        Raised raised = raisedBy([&] { perform(_manager, c.call); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The full stop is part of the search, so the condition has to match to its very end.
        EXPECT_NE(raised.reason.find(std::string(c.assertion) + "."), std::string::npos) << raised.reason;
        EXPECT_EQ(_manager->isGoingToPlay(), goingToPlay);
        EXPECT_EQ(_manager->isPlaying(), playing);
        EXPECT_EQ(_manager->isGoingToStop(), goingToStop);
    }
}

TEST_F(GNAudioTimeManagerTest, WithoutNotifyingOnStartTheStartIsAnnouncedWhenIdleAndSendersAreNotTold)
{
    GNOwned<TellingSender> sender = GNAllocAndInit<TellingSender>();
    GNOwned<RecordingComponent> port = GNAllocAndInit<RecordingComponent>();
    GNMidiConnection* connection = GNMidiConnect(sender, port);
    _manager->setNotifiesOnStart(false);
    // Must exist before the start, since the line about the missing range is written during it.
    LogCapture log;
    _manager->startPlayingWithMode(GNAudioTimeManager::PlayModeAsynchronous);
    EXPECT_TRUE(_manager->isPlaying());
    EXPECT_TRUE(_observer->names.empty());
    EXPECT_TRUE(sender->told.empty());
    // The delegate hears of the start within the call, while the notification centre waits for the
    // queue to fire and then reports only that playing did start.
    EXPECT_EQ(_delegate.calls, (std::vector<std::string> { "willStart", "didStart" }));
    fireQueued();
    EXPECT_EQ(_observer->names, (std::vector<std::string> { "DidStartPlayingNotification" }));
    // No play range: the start is logged, not raised.
    EXPECT_TRUE(log.contains("GNAudioTimeManager::play() no play range start start time set."));
    connection->disconnect();
}

// --- The buffer handshake --------------------------------------------------------------------

TEST_F(GNAudioTimeManagerTest, TheFirstBufferAfterAStartCompletesWhereThePlayStarted)
{
    GNOwned<GNAudioTimeStamp> current = GNAudioTimeStamp::allocAndInit();
    // The transport keeps using this one stamp: the test rewrites it before each buffer and the
    // transport reads the buffer's position from it.
    _manager->setCurrentTimeStamp(current);
    _manager->setDevice(_device);
    // An end at 2 seconds and no start, so the start stamp can only be filled in by the first
    // buffer.
    _manager->_setPlayRange(nullptr, GNAudioTimeStamp::timeStampWithSongTime(2.0));

    // Stopped: the delegate hears nothing.
    _manager->willProcessBuffer(512);
    // Being inside a buffer is tracked even when stopped; preparing one is not reported then.
    EXPECT_TRUE(_manager->isInsideBuffer());
    EXPECT_FALSE(_manager->isPreparingBuffer());
    _manager->didProcessBuffer();
    EXPECT_FALSE(_manager->isInsideBuffer());
    EXPECT_EQ(_delegate.willProcess.load(), 0);

    playIn(GNAudioTimeManager::SyncModeStandAlone, GNAudioTimeManager::PlayModeAsynchronous);
    // The buffer above ran while stopped and does not count, so there is no played time to give
    // out yet.
    double none = -1;
    EXPECT_FALSE(_manager->getPlayedSongTime(&none)) << "no buffer played since the start";
    struct Buffer {
        double systemTime, songTime, beat;
        bool reachedStop;
    };
    // The end is inclusive: with the range ending at 2.0 the buffer at 1.5 has not reached it, and
    // the one at exactly 2.0 has.
    const Buffer buffers[] = {
        { 5.0, 1.0, 2.0, false },   // the first buffer fixes where the play started
        { 5.5, 1.5, 3.0, false },
        { 6.0, 2.0, 4.0, true },    // the play-range end is reached
    };
    for (const Buffer& b : buffers) {
        // Cleared first, so that nothing of the previous buffer's position survives in the stamp.
        current->invalidate();
        current->setSystemTime(b.systemTime);
        current->setSongTime(b.songTime);
        current->setBeat(b.beat);
        _manager->willProcessBuffer(512);
        // The two stamps change at different ends of the buffer: the last time stamp is checked
        // while it is open, the last played stamp and the published time once it has closed.
        EXPECT_DOUBLE_EQ(_manager->getLastTimeStamp()->getBeat(), b.beat);
        _manager->didProcessBuffer();
        EXPECT_DOUBLE_EQ(_manager->getLastPlayedStamp()->getSongTime(), b.songTime);
        double published = -1;
        EXPECT_TRUE(_manager->getPlayedSongTime(&published));
        EXPECT_DOUBLE_EQ(published, b.songTime);
        EXPECT_EQ(_manager->hasReachedPlayRangeStop(), b.reachedStop);
    }
    // Still the first buffer's values after three buffers: later ones do not move the start.
    EXPECT_DOUBLE_EQ(_manager->getPlayStartStamp()->getSystemTime(), 5.0);
    EXPECT_DOUBLE_EQ(_manager->getPlayStartStamp()->getSongTime(), 1.0);
    EXPECT_DOUBLE_EQ(_manager->getPlayStartStamp()->getBeat(), 2.0);
    EXPECT_EQ(_delegate.willProcess.load(), 3);
    EXPECT_EQ(_delegate.didProcess.load(), 3);
    // Reaching the end of the range is the transport's own reason to stop and must not pass for
    // the host's.
    EXPECT_FALSE(_manager->isStopRequestedByHost());

    // A device that asks to stop ends the play as the host's request.
    _manager->_setPlayRange(nullptr, nullptr);
    _manager->stopPlaying();
    playIn(GNAudioTimeManager::SyncModeStandAlone, GNAudioTimeManager::PlayModeAsynchronous);
    _device->_requestsStop.store(true);
    _manager->willProcessBuffer(512);
    _manager->didProcessBuffer();
    EXPECT_TRUE(_manager->hasReachedPlayRangeStop());
    EXPECT_TRUE(_manager->isStopRequestedByHost());
}

TEST_F(GNAudioTimeManagerTest, AReplacedRangeEndIsReleasedOnlyOnceTheAudioThreadsBufferIsOver)
{
    GNOwned<GNAudioTimeStamp> current = GNAudioTimeStamp::allocAndInit();
    current->setSongTime(1.0);
    _manager->setCurrentTimeStamp(current);
    GNWeak<GNAudioTimeStamp> weakOldStop;
    {
        // The inner scope drops the test's own reference. From here on the weak reference tells
        // whether the transport still holds the old end.
        GNOwned<GNAudioTimeStamp> oldStop = GNAudioTimeStamp::allocAndInit();
        oldStop->setSongTime(10.0);
        _manager->setPlayRangeStop(oldStop);
        weakOldStop = oldStop.get();
    }  // the transport holds the only reference now
    playIn(GNAudioTimeManager::SyncModeStandAlone, GNAudioTimeManager::PlayModeAsynchronous);

    GNAudioTimeStamp* newStop = GNAudioTimeStamp::timeStampWithSongTime(20.0);
    // Both start as false and are set only from the wait hook, so the test also fails if the
    // setter returns without waiting.
    bool publishedWhileWaiting = false;
    bool oldAliveWhileWaiting = false;
    {
        BufferInProgress buffer(_manager);
        // Runs on this thread while setPlayRangeStop() waits for the open buffer. At that moment
        // the new end must be visible already and the old one still alive, as the buffer may be
        // using it. Closing the buffer here is what lets the setter go on.
        _clock.onWaitStep = [&] {
            publishedWhileWaiting = _manager->getPlayRangeStop() == newStop;
            oldAliveWhileWaiting = weakOldStop.get() != nullptr;
            buffer.close();
            std::this_thread::yield();
        };
        _manager->setPlayRangeStop(newStop);
    }
    // The hook refers to the buffer that has just gone out of scope, so it is removed before
    // anything can wait again.
    _clock.onWaitStep = nullptr;
    EXPECT_TRUE(publishedWhileWaiting);
    EXPECT_TRUE(oldAliveWhileWaiting);
    EXPECT_EQ(weakOldStop.get(), nullptr);
    // The song stands at 1.0, short of both the old end at 10 and the new one at 20.
    EXPECT_FALSE(_manager->hasReachedPlayRangeStop());
}

// --- Play range, cycle and tempo ----------------------------------------------------------------

// Buffers that follow one another at once, as offline rendering and a
// device making up for a late tick render them, on the processor of the
// thread that waits for them: each wait ends when the buffer it found in
// progress closes, though the next one has begun by the time the waiting
// thread runs again. A wait that looked only for a moment between two
// buffers waited until the buffers stopped (here: a watchdog's, after 20 s).
TEST_F(GNAudioTimeManagerTest, AWaitEndsWhenItsBufferClosesThoughTheNextBeginsAtOnceOnTheSameProcessorThreads)
{
    // Kept so that the thread's original set of processors can be restored at the end.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int processor = 0;
    // Finds the lowest processor this thread may use: with 2 and 3 allowed it stops at 2. The
    // bound keeps the index inside the set.
    while (processor < CPU_SETSIZE - 1 && !CPU_ISSET(processor, &allowed))
        ++processor;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    // Done before the threads are created, because a new thread inherits the mask of the one that
    // starts it; this is what puts all of them on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> buffers { 0 };
    std::thread audio([&] {
        while (!stop.load()) {
            _manager->willProcessBuffer(256);
            // Yielding inside the buffer but not between two buffers means that the waiting thread
            // is given the processor while a buffer is open.
            for (int step = 0; step < 20; ++step)
                std::this_thread::yield();
            _manager->didProcessBuffer();
            buffers.fetch_add(1);
        }
    });
    std::mutex lock;
    std::condition_variable ended;
    bool waitsEnded = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // Stops the buffers if the waits have not ended in time, so a stuck wait turns into a
        // failed expectation instead of a test that hangs. The predicate also covers a
        // notification sent before this thread began to wait.
        if (!ended.wait_for(guard, std::chrono::seconds(20), [&] { return waitsEnded; }))
            stop.store(true);
    });
    // The waits begin only when the audio thread is known to be running; otherwise they could pass
    // with no buffer at all.
    while (buffers.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 30; ++round) {
        _manager->waitUntilBufferProcessed();
        _manager->waitForBufferInProgress();
        EXPECT_TRUE(_manager->waitForBufferInProgressFor(60.0));
    }
    // Read before the test sets `stop` itself, so a true value can only have come from the
    // watchdog.
    const bool buffersFlowedThroughout = !stop.load();
    {
        // Set under the lock, so the change cannot fall between the watchdog's look at the flag
        // and its going to sleep.
        std::lock_guard<std::mutex> guard(lock);
        waitsEnded = true;
    }
    ended.notify_all();
    watchdog.join();
    stop.store(true);
    audio.join();
    // The mask belongs to the thread that runs the tests, so later tests would stay on one
    // processor without this.
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_TRUE(buffersFlowedThroughout) << "the waits ended only once the buffers stopped";
    EXPECT_GE(buffers.load(), 1);
}

TEST_F(GNAudioTimeManagerTest, AStampWithOnlyABeatGetsItsSongTimeFromTheDelegate)
{
    struct Case {
        const char* what;
        double tempo;  // 0: no time environment
        double beat;
        double seconds;
    };
    // Seconds are beats times 60 over the tempo: 4 beats take 2 s at 120 and 4 s at 60, and beat 0
    // is 0 s at any tempo.
    const Case cases[] = {
        { "the default delegate takes 120 beats per minute without an environment", 0.0, 4.0, 2.0 },
        { "and the environment's tempo when there is one", 60.0, 4.0, 4.0 },
        { "beat 0 is the start", 90.0, 0.0, 0.0 },
    };
    _manager->setDelegate(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An environment is set in every case; a tempo of 0 only means that the new environment's
        // own tempo is left alone.
        GNOwned<GNAudioTimeEnvironment> environment = GNAudioTimeEnvironment::allocAndInit();
        if (c.tempo > 0.0)
            environment->setTempo(c.tempo);
        _manager->setTimeEnvironment(environment);
        _manager->setPlayRange(beatStamp(c.beat), beatStamp(c.beat + 8));
        EXPECT_DOUBLE_EQ(_manager->getPlayRangeStart()->getSongTime(), c.seconds);
        // The way back has to give the same beat, so both directions must use one tempo.
        EXPECT_DOUBLE_EQ(_manager->getBeatForSongTime(c.seconds), c.beat);
        _manager->_setCycleRange(beatStamp(c.beat), nullptr);
        EXPECT_DOUBLE_EQ(_manager->getCycleStart()->getSongTime(), c.seconds);
    }
    EXPECT_EQ(_observer->names.back(), "GNAudioTimeCycleChangedNotification");
}

TEST_F(GNAudioTimeManagerTest, DescriptionsNameTheSyncModeThePlayModeAndTheState)
{
    struct Case {
        int32_t syncMode;
        int32_t playMode;
        std::vector<Call> calls;
        const char* text;
    };
    // The text joins the sync mode, the play mode and the state. An idle transport has no word for
    // its play mode, which leaves two spaces in the first row; they are expected.
    const Case cases[] = {
        { 0, 0, {}, "Stand alone application is  doing nothing." },
        { 0, 0, { Call::Play }, "Stand alone application is asynchronously going to play." },
        { 2, 1, { Call::Play, Call::FinishStarting }, "Bridge client is scrubbing playing." },
        { 3, 2, { Call::Play, Call::FinishStarting, Call::BeginStopping }, "ReWire2 client is synchronously going to stop." },
        { 1, 2, { Call::Play, Call::FinishStarting }, "ReWire client is synchronously playing." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngine();
        for (Call call : c.calls) {
            // perform() knows only the asynchronous mode, so play() is called directly to reach
            // the scrubbing and synchronous texts.
            if (call == Call::Play)
                _manager->play(c.playMode);
            else
                perform(_manager, call);
        }
        // Set last, so that the transitions above run before the transport becomes a client.
        _manager->setSyncMode(c.syncMode);
        EXPECT_EQ(textOf(_manager->getDescription()), c.text);
    }
}

// --- Requests -----------------------------------------------------------------------------------

namespace {

using Observe = std::string (*)(GNAudioTimeManager*, RecordingDevice*);

std::string describeCycle(GNAudioTimeManager* manager, RecordingDevice*)
{
    // The -1 stays when a stamp has no beat to give, so a cycle that was never set reads "cycle
    // -1--1 mode 0".
    double start = -1, stop = -1;
    manager->getBeatOfStamp(manager->getCycleStart(), &start);
    manager->getBeatOfStamp(manager->getCycleStop(), &stop);
    char text[64];
    std::snprintf(text, sizeof text, "cycle %g-%g mode %d", start, stop, manager->getCycleMode());
    return text;
}

std::string describeRange(GNAudioTimeManager* manager, RecordingDevice*)
{
    // As with the cycle, -1 marks a start that is not set. Beat 4 reads as 2 s at the default 120
    // beats per minute.
    double start = -1;
    manager->getSongTimeOfStamp(manager->getPlayRangeStart(), &start);
    char text[64];
    std::snprintf(text, sizeof text, "range from %gs", start);
    return text;
}

std::string describeTempo(GNAudioTimeManager* manager, RecordingDevice*)
{
    char text[64];
    std::snprintf(text, sizeof text, "tempo %g, signature %d/%d", manager->getTempo(),
        manager->getSignatureNumerator(), manager->getSignatureDenominator());
    return text;
}

std::string describeClock(GNAudioTimeManager* manager, RecordingDevice*)
{
    GNList* clock = manager->getRecordedMidiClock();
    return clock ? "clock of " + std::to_string(clock->getCount()) : "no clock";
}

std::string describeRate(GNAudioTimeManager* manager, RecordingDevice* device)
{
    // Shows both rates, so a request that changed the transport but did not reach the device would
    // be noticed.
    char text[64];
    std::snprintf(text, sizeof text, "rate %g, device %g", manager->getSampleRate(), device->getSampleRate());
    return text;
}

// Used for kinds whose effect shows in the playing state or the host calls; it matches the empty
// `state` of their rows.
std::string describeNothing(GNAudioTimeManager*, RecordingDevice*)
{
    return "";
}

// These helpers only put requests in the queue; the test fires the queue afterwards. They are
// plain functions so that a table row can hold a pointer to one.
void queuePlay(GNAudioTimeManager* manager) { manager->requestPlay(GNAudioTimeManager::PlayModeAsynchronous); }
void queueStop(GNAudioTimeManager* manager) { manager->requestStop(); }
void queueCycle(GNAudioTimeManager* manager) { manager->requestCycle(beatStamp(4), beatStamp(8), 1); }
void queueRange(GNAudioTimeManager* manager) { manager->requestPlayRange(beatStamp(4), nullptr); }
void queueTempo(GNAudioTimeManager* manager)
{
    // Two requests from one helper, so the expected count of 0 means that both were worked.
    manager->requestTempo(90.0);
    manager->requestSignature(3, 4);
}
// Three different numbers, so that the recorded "record 1 2 3" also proves their order.
void queueRecordState(GNAudioTimeManager* manager) { manager->requestBridgeRecordState(1, 2, 3); }
void queueClock(GNAudioTimeManager* manager)
{
    GNList* clock = GNList::create();
    clock->addObject(beatStamp(0));
    // One tick after the first, at the 24 clocks per quarter note of MIDI. The expectation looks
    // only at the number of stamps.
    clock->addObject(beatStamp(1.0 / 24));
    manager->requestRecordedMidiClock(clock);
}
void queueRate(GNAudioTimeManager* manager) { manager->requestSampleRate(48000.0); }

struct RequestCase {
    const char* kind;
    int32_t syncMode;
    bool playingBefore;
    void (*queue)(GNAudioTimeManager*);
    bool playingAfter;
    // Compared only when the transport ends up playing; other rows carry a 0 that is not checked.
    int32_t playModeAfter;
    int32_t queuedAfter;
    Observe observe;
    const char* state;
    std::vector<std::string> hostCalls;
};

// Sync modes: 0 stand-alone, 1 ReWire client, 2 bridge client, 3 ReWire 2
// client, 4 requests are ignored (and stay queued).
const std::vector<RequestCase> kRequestCases = {
    { "play", 0, false, queuePlay, true, 0, 0, describeNothing, "", {} },
    { "play", 1, false, queuePlay, true, 0, 0, describeNothing, "", {} },
    { "play", 2, false, queuePlay, true, 0, 0, describeNothing, "", { "startMirror" } },
    { "play", 3, false, queuePlay, true, 2, 0, describeNothing, "", {} },
    { "play", 4, false, queuePlay, false, 0, 1, describeNothing, "", {} },
    { "stop", 0, true, queueStop, false, 0, 0, describeNothing, "", {} },
    { "stop", 1, true, queueStop, false, 0, 0, describeNothing, "", {} },
    { "stop", 2, true, queueStop, false, 0, 0, describeNothing, "", {} },
    { "stop", 3, true, queueStop, false, 0, 0, describeNothing, "", {} },
    { "stop", 4, true, queueStop, true, 0, 1, describeNothing, "", {} },
    { "cycle", 0, false, queueCycle, false, 0, 0, describeCycle, "cycle 4-8 mode 1", {} },
    { "cycle", 1, false, queueCycle, false, 0, 0, describeCycle, "cycle 4-8 mode 1", {} },
    { "cycle", 2, false, queueCycle, false, 0, 0, describeCycle, "cycle 4-8 mode 1", {} },
    { "cycle", 3, false, queueCycle, false, 0, 0, describeCycle, "cycle 4-8 mode 1", {} },
    { "cycle", 4, false, queueCycle, false, 0, 1, describeCycle, "cycle -1--1 mode 0", {} },
    { "play range", 0, false, queueRange, false, 0, 0, describeRange, "range from 2s", {} },
    { "play range", 1, false, queueRange, false, 0, 0, describeRange, "range from 2s", {} },
    { "play range", 2, false, queueRange, false, 0, 0, describeRange, "range from 2s", {} },
    { "play range", 3, false, queueRange, false, 0, 0, describeRange, "range from 2s", {} },
    { "play range", 4, false, queueRange, false, 0, 1, describeRange, "range from -1s", {} },
    { "tempo and signature", 0, false, queueTempo, false, 0, 0, describeTempo, "tempo 90, signature 3/4", {} },
    { "tempo and signature", 1, false, queueTempo, false, 0, 0, describeTempo, "tempo 90, signature 3/4", {} },
    { "tempo and signature", 2, false, queueTempo, false, 0, 0, describeTempo, "tempo 90, signature 3/4", {} },
    { "tempo and signature", 3, false, queueTempo, false, 0, 0, describeTempo, "tempo 90, signature 3/4", {} },
    { "bridge record state", 0, false, queueRecordState, false, 0, 0, describeNothing, "", {} },
    { "bridge record state", 1, false, queueRecordState, false, 0, 0, describeNothing, "", {} },
    { "bridge record state", 2, false, queueRecordState, false, 0, 0, describeNothing, "", { "record 1 2 3" } },
    { "bridge record state", 3, false, queueRecordState, false, 0, 0, describeNothing, "", {} },
    { "recorded clock", 0, false, queueClock, false, 0, 0, describeClock, "clock of 2", {} },
    { "recorded clock", 1, false, queueClock, false, 0, 0, describeClock, "clock of 2", {} },
    { "recorded clock", 2, false, queueClock, false, 0, 0, describeClock, "clock of 2", {} },
    { "recorded clock", 3, false, queueClock, false, 0, 0, describeClock, "clock of 2", {} },
    { "sample rate", 0, false, queueRate, false, 0, 0, describeRate, "rate 48000, device 48000", {} },
    { "sample rate", 1, false, queueRate, false, 0, 0, describeRate, "rate 48000, device 48000", {} },
    { "sample rate", 2, false, queueRate, false, 0, 0, describeRate, "rate 48000, device 48000", {} },
    { "sample rate", 3, false, queueRate, false, 0, 0, describeRate, "rate 48000, device 48000", {} },
};

} // namespace

TEST_F(GNAudioTimeManagerTest, EveryRequestKindIsWorkedAsItsSyncModeSays)
{
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.syncMode);
        SCOPED_TRACE(c.kind);
        resetEngine();
        // A new device for each row, so its list of host calls starts empty and can be compared as
        // a whole.
        _device = RecordingDevice::allocAndInit();
        _device->loadDriver();
        _manager->setDevice(_device);
        if (c.playingBefore)
            playIn(c.syncMode, GNAudioTimeManager::PlayModeAsynchronous);
        // Repeats what playIn() did for the rows that were playing, and is the only place that
        // sets the mode for those that were not.
        _manager->setSyncMode(c.syncMode);
        c.queue(_manager);
        fireQueued();
        EXPECT_EQ(_manager->isPlaying(), c.playingAfter);
        if (c.playingAfter) {
            // The requests all ask for the asynchronous mode, 0, yet the ReWire 2 row expects 2,
            // synchronous: there the sync mode decides, not the request.
            EXPECT_EQ(_manager->getPlayMode(), c.playModeAfter);
        }
        EXPECT_EQ(_manager->getRequestCount(), c.queuedAfter);
        EXPECT_EQ(c.observe(_manager, _device), c.state);
        EXPECT_EQ(_device->hostCalls, c.hostCalls);
        // What stays queued is worked once the sync mode takes requests.
        _manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        // Worked directly, without firing the queue again. For the rows of mode 4 the count goes
        // from 1 to 0 here; for the others it was 0 already.
        _manager->processRequests();
        EXPECT_EQ(_manager->getRequestCount(), 0);
    }
}

TEST_F(GNAudioTimeManagerTest, TwoPlayRequestsStartTheTransportOnce)
{
    _manager->requestPlay(GNAudioTimeManager::PlayModeAsynchronous);
    // The second request is worked when the transport is already playing, where a plain play()
    // would raise, so it has to pass without effect.
    _manager->requestPlay(GNAudioTimeManager::PlayModeAsynchronous);
    fireQueued();
    EXPECT_TRUE(_manager->isPlaying());
    EXPECT_EQ(_delegate.calls, (std::vector<std::string> { "willStart", "didStart" }));
}

TEST_F(GNAudioTimeManagerTest, IgnoringRequestsTheCycleModeIsOnlyStored)
{
    _manager->setSyncMode(GNAudioTimeManager::SyncModeIgnoresRequests);
    // Cleared after the change of sync mode, so that only the effect of setCycleMode() is looked
    // at.
    _observer->names.clear();
    _manager->setCycleMode(1);
    EXPECT_EQ(_manager->getCycleMode(), 1);
    EXPECT_TRUE(_delegate.calls.empty());
    EXPECT_TRUE(_observer->names.empty());
}

TEST_F(GNAudioTimeManagerTest, ABridgeStopRequestWaitsForTheAudioThreadsBufferInProgress)
{
    struct StopWatcher : RecordingDelegate {
        void audioTimeManagerWillStopPlaying(GNAudioTimeManager* manager) override
        {
            // Notes how many buffers had closed by the moment the stop was announced, which is
            // what tells the order of the two events across the threads.
            buffersClosedAtStop = didProcess.load();
            RecordingDelegate::audioTimeManagerWillStopPlaying(manager);
        }
        // Stays -1 if the stop is never announced, which cannot be taken for a count of buffers.
        int buffersClosedAtStop = -1;
    } watcher;
    _manager->setDelegate(&watcher);
    playIn(GNAudioTimeManager::SyncModeBridgeClient, GNAudioTimeManager::PlayModeAsynchronous);

    {
        BufferInProgress buffer(_manager);
        // Closes the buffer only once the stop has begun to wait for it. If the stop did not wait,
        // the buffer would still be open when the delegate is told, and the count there would be
        // 0.
        _clock.onWaitStep = [&] {
            buffer.close();
            std::this_thread::yield();
        };
        _manager->requestStop();
        fireQueued();
    }
    _clock.onWaitStep = nullptr;
    EXPECT_FALSE(_manager->isPlaying());
    // At least one wait step was taken, so the stop really met the open buffer.
    EXPECT_GT(_clock.steps.load(), 0);
    EXPECT_EQ(watcher.buffersClosedAtStop, 1);
    // The watcher is local to this test, so the transport is pointed back at the fixture's
    // delegate before it goes away.
    _manager->setDelegate(&_delegate);
}

// --- Inside a host ------------------------------------------------------------------------------

namespace {

struct HostCase {
    const char* what;
    int32_t syncMode;
    int32_t playMode;  // -1: stopped
    void (*change)(GNAudioTimeManager*);
    // What the device must have been asked, in order; empty when the transport acts without the
    // host.
    std::vector<std::string> hostCalls;
    bool playingAfter;
    // True where the transport has begun to start and waits for the host to complete it.
    bool goingToPlayAfter;
};

const std::vector<HostCase> kHostCases = {
    { "a ReWire 2 client asks the host to start", 3, -1,
        [](GNAudioTimeManager* m) { m->startPlayingWithMode(2); }, { "play" }, false, false },
    { "a ReWire client starts, and the host completes it", 1, -1,
        [](GNAudioTimeManager* m) { m->startPlayingWithMode(2); }, { "play" }, false, true },
    { "a ReWire client starting asynchronously needs no host", 1, -1,
        [](GNAudioTimeManager* m) { m->startPlayingWithMode(0); }, {}, true, false },
    { "a bridge client plays through its mirror", 2, -1, [](GNAudioTimeManager* m) { m->startPlayingWithMode(0); },
        { "startMirror" }, true, false },
    { "a ReWire 2 client hands the host the tempo", 3, -1, [](GNAudioTimeManager* m) { m->setTempo(100.0); },
        { "tempo 100" }, false, false },
    { "and the signature", 3, -1, [](GNAudioTimeManager* m) { m->setSignature(6, 8); }, { "signature 6/8" }, false,
        false },
    { "and the cycle in beats", 3, -1,
        [](GNAudioTimeManager* m) { m->setCycleRange(beatStamp(4), GNAudioTimeStamp::timeStampWithSongTime(4.0)); },
        { "cycle 4 8 off" }, false, false },
    { "and moves the host to a new start", 3, -1,
        [](GNAudioTimeManager* m) {
            // The underscored call changes only the transport: the host hears "locate 8" and
            // nothing of beat 1. The public setter after it is the one that is passed on.
            m->_setPlayRange(beatStamp(1), nullptr);
            m->setPlayRangeStart(beatStamp(8));
        },
        { "locate 8" }, false, false },
    { "a ReWire client playing synchronously hands the host its tempo", 1, 2,
        [](GNAudioTimeManager* m) { m->setTempo(100.0); }, { "tempo 100" }, true, false },
    { "and its new start", 1, 2, [](GNAudioTimeManager* m) { m->setPlayRange(beatStamp(16), nullptr); },
        { "locate 16" }, true, false },
    { "and asks the host to stop", 1, 2, [](GNAudioTimeManager* m) { m->stop(); }, { "stop" }, true, false },
    { "playing asynchronously it keeps its own tempo", 1, 0, [](GNAudioTimeManager* m) { m->setTempo(100.0); }, {},
        true, false },
};

} // namespace

TEST_F(GNAudioTimeManagerTest, InsideAHostTheUsersChangesGoToTheHost)
{
    for (const HostCase& c : kHostCases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        _device = RecordingDevice::allocAndInit();
        _device->loadDriver();
        _manager->setDevice(_device);
        // A play mode of -1 skips this and leaves the transport stopped.
        if (c.playMode >= 0)
            playIn(c.syncMode, c.playMode);
        _manager->setSyncMode(c.syncMode);
        const double tempo = _manager->getTempo();
        c.change(_manager);
        EXPECT_EQ(_device->hostCalls, c.hostCalls);
        EXPECT_EQ(_manager->isPlaying(), c.playingAfter);
        EXPECT_EQ(_manager->isGoingToPlay(), c.goingToPlayAfter);
        // A change handed to the host must not be applied here as well, so the transport's tempo
        // is still the old one.
        if (!c.hostCalls.empty()) {
            EXPECT_EQ(_manager->getTempo(), tempo);
        }
        // Completes the start in the host's place, so that no case ends halfway between stopped
        // and playing.
        if (_manager->isGoingToPlay())
            _manager->finishStarting();
    }
}

TEST_F(GNAudioTimeManagerTest, AReWire2ClientStopsWhenTheHostSaysSoOrGivesUpAfterFourSeconds)
{
    struct Case {
        const char* what;
        int hostAnswersAfterSteps;  // 0: never
        bool playingAfter;
    };
    const Case cases[] = {
        { "the host's stop arrives as a request", 3, false },
        { "a silent host is given four seconds", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        _device = RecordingDevice::allocAndInit();
        _manager->setDevice(_device);
        // An end far ahead, so that its removal by stop() can be seen below.
        _manager->_setPlayRange(nullptr, GNAudioTimeStamp::timeStampWithSongTime(30.0));
        playIn(GNAudioTimeManager::SyncModeReWire2Client, GNAudioTimeManager::PlayModeSynchronous);
        // Each wait step moves the test's clock by a quarter of a second: an answer after 3 steps
        // comes at 0.75 s, and four seconds are 16 steps, without any real waiting.
        _clock.step.store(0.25);
        _clock.steps.store(0);
        const double start = _clock.getTime();
        // Plays the host: its answer arrives as a request while stop() is still waiting, and the
        // wait has to notice it.
        _clock.onWaitStep = [&] {
            if (_clock.steps.load() == c.hostAnswersAfterSteps)
                _manager->requestStop();
        };
        _manager->stop();
        // The hook refers to this pass's locals, so it is removed before they go; the clock stands
        // still again for the next pass.
        _clock.onWaitStep = nullptr;
        _clock.step.store(0.0);
        EXPECT_EQ(_device->hostCalls, (std::vector<std::string> { "stop" }));
        EXPECT_EQ(_manager->getPlayRangeStop(), nullptr);
        EXPECT_EQ(_manager->isPlaying(), c.playingAfter);
        // A host that never answers leaves the transport playing: stop() gives up its wait but
        // does not force the stop.
        if (c.playingAfter) {
            // The wait can overshoot by up to one step of 0.25 s; the tiny extra allows for
            // rounding.
            EXPECT_NEAR(_clock.getTime() - start, 4.0, 0.25 + 1e-9);
        } else {
            // The wait ended at the very step at which the request came, not at a later one.
            EXPECT_EQ(_clock.steps.load(), c.hostAnswersAfterSteps);
        }
    }
}
