#pragma once

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "tests/support/TestHelpers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class PlatformMidiLoopback;

// A clock whose time the test sets. A wait step runs the test's hook, which
// lets the thread being waited for make progress, or advances the time by
// the step set; without either it yields.
class TestClock : public GNAudioClock {
public:
    double getTime() noexcept override
    {
        if (_gateClosed.load(std::memory_order_acquire))
            waitAtGate();
        return time.load(std::memory_order_acquire);
    }
    void waitStep() override;

    void advance(double seconds) { time.store(time.load() + seconds, std::memory_order_release); }

    // While the gate is closed, every thread but the one that closed it
    // waits as it reads the time: the test holds another thread at the
    // point where it reads the time and changes what it reads next.
    void closeGate();
    void openGate() { _gateClosed.store(false, std::memory_order_release); }
    // Whether a thread came to wait at the closed gate within 10 s.
    bool awaitThreadAtGate();

    std::atomic<double> time { 1000.0 };
    std::atomic<double> step { 0.0 };
    std::atomic<int64_t> steps { 0 };
    std::function<void()> onWaitStep;

private:
    void waitAtGate() noexcept;
    std::atomic<bool> _gateClosed { false };
    std::atomic<std::thread::id> _gateCloser {};
    std::atomic<int> _waitingAtGate { 0 };
};

// Installs a clock for its lifetime.
class ClockScope {
public:
    explicit ClockScope(GNAudioClock* clock) { GNAudioClock::setClock(clock); }
    ~ClockScope() { GNAudioClock::setClock(nullptr); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
};

// The sound files' repeating timers (GNSoundFile::setTimerHooks) kept by the
// test, which fires them itself: the function and argument of the last timer
// started, its interval, and how many timers started and stopped.
struct ManualSoundFileTimers {
    static inline GNSoundFile::TimerFunction function = nullptr;
    static inline void* argument = nullptr;
    static inline double interval = 0.0;
    static inline int starts = 0;
    static inline int stops = 0;
    static GNObject* start(GNSoundFile::TimerFunction f, void* a, double i)
    {
        function = f;
        argument = a;
        interval = i;
        ++starts;
        return GNObject::createObject();
    }
    static void stop(GNObject*) { ++stops; }
    // Fires the last timer started while more started than stopped.
    static void fire()
    {
        if (function && starts > stops)
            function(argument);
    }
};

// Marks the calling thread as the user-interface thread for its lifetime.
class UserInterfaceThreadScope {
public:
    UserInterfaceThreadScope()
        : _previous(GNThread::getCurrentThread()->isMainThread())
    {
        GNThread::getCurrentThread()->setMainThread(true);
    }
    ~UserInterfaceThreadScope() { GNThread::getCurrentThread()->setMainThread(_previous); }

private:
    bool _previous;
};

// A null device, loaded and current for the scope's lifetime: an engine
// host started meanwhile puts its mixer on it and opens no hardware, so a
// test's own device and chain stay the test's.
class CurrentNullDeviceScope {
public:
    CurrentNullDeviceScope();
    ~CurrentNullDeviceScope();
    CurrentNullDeviceScope(const CurrentNullDeviceScope&) = delete;
    CurrentNullDeviceScope& operator=(const CurrentNullDeviceScope&) = delete;

    GNAudioNullDevice* device() const { return _device; }

private:
    GNRef<GNAudioNullDevice> _device;
};

// What reached a component: each message's bytes and its packet's time.
struct ReceivedMessage {
    std::vector<uint8_t> bytes;
    double time;
};

// A MIDI component that records every message it receives, in order.
// Thread-safe, so that senders on other threads may reach it.
class RecordingComponent : public GNMidiComponent {
public:
    void receivePacket(GNMidiEventPacket* packet) override;
    std::vector<ReceivedMessage> takeMessages();
    // The messages whose status byte is `status`.
    std::vector<ReceivedMessage> messagesWithStatus(uint8_t status);
    size_t count();
    void clear();

private:
    std::mutex _mutex;
    std::vector<ReceivedMessage> _messages;
};

// A delegate that counts the transport's calls and names them in order.
class RecordingDelegate : public GNAudioTimeManagerDelegate {
public:
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager*, int32_t) override { ++willProcess; }
    void audioTimeManagerDidProcessBuffer(GNAudioTimeManager*) override { ++didProcess; }
    void audioTimeManagerWillStartPlaying(GNAudioTimeManager*) override { calls.push_back("willStart"); }
    void audioTimeManagerDidStartPlaying(GNAudioTimeManager*) override { calls.push_back("didStart"); }
    void audioTimeManagerWillStopPlaying(GNAudioTimeManager*) override { calls.push_back("willStop"); }
    void audioTimeManagerDidStopPlaying(GNAudioTimeManager*) override { calls.push_back("didStop"); }
    void audioTimeManagerDidChangeCycleRange(GNAudioTimeManager*) override { calls.push_back("cycleRange"); }
    void audioTimeManagerDidChangeCycleMode(GNAudioTimeManager*) override { calls.push_back("cycleMode"); }
    void audioTimeManagerDidChangePlayRange(GNAudioTimeManager*) override { calls.push_back("playRange"); }

    std::atomic<int> willProcess { 0 };
    std::atomic<int> didProcess { 0 };
    std::vector<std::string> calls;
};

// A null device that can fail to load, records what the transport asks of
// the host, and (unlike the null device) counts slow buffers as overloads.
class RecordingDevice : public GNAudioNullDevice {
    GN_DECLARE_CLASS(RecordingDevice)
public:
    // +1, under a name of its own.
    static GNOwned<RecordingDevice> createNamed(const char* name);

    GNString* getName() override { return _name ? _name.get() : GNAudioNullDevice::getName(); }
    void loadDriver() override;
    bool shouldIgnoreBufferUnderruns() override { return GNAudioDevice::shouldIgnoreBufferUnderruns(); }
    bool requestsStop() override { return _requestsStop.load(); }

    void hostPlay() override { hostCalls.push_back("play"); }
    void hostStop() override { hostCalls.push_back("stop"); }
    void hostLocate(double beat) override;
    void hostSetTempo(double beatsPerMinute) override;
    void hostSetSignature(int32_t numerator, int32_t denominator) override;
    void hostSetCycle(double startBeat, double stopBeat, bool on) override;
    void startMirror() override { hostCalls.push_back("startMirror"); }
    void setHostRecordState(int32_t active, int32_t stereo, int32_t record) override;

    bool loadable = true;
    int32_t loadAttempts = 0;
    std::atomic<bool> _requestsStop { false };
    std::vector<std::string> hostCalls;

protected:
    void releaseObjects() override
    {
        _name.reset();
        GNAudioNullDevice::releaseObjects();
    }

private:
    GNRef<GNString> _name;
};

// Runs `warmUp` once and then `buffer` (with the buffer's number) `count`
// times on a thread registered as a device's callback thread, the buffers
// under the allocation tripwire and its pool drained after each. Meanwhile
// one thread holds the runtime's thread table and another keeps taking the
// locks of the live-object registry (making and freeing objects), of the
// class registry (looking classes up) and of the log's file (logging into a
// file of its own, which the writer writes out under it). Answers false when
// the log file could not be made.
bool runBuffersWhileTheRuntimesLocksAreTaken(const std::function<void()>& warmUp,
    const std::function<void(int)>& buffer, int count);

// Waits, yielding, until the condition holds or the real seconds have
// passed; answers whether it holds. For what other threads do.
bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0);

// The MIDI ports of the test program: one loop-back port, "GN keys",
// installed as the system's before the ports are first listed; the same
// service on every call.
PlatformMidiLoopback* installLoopbackKeys();

// The device alerts shown through recordDeviceAlert, installed as
// GNAudioDevice's alert function: "Title: message" each, in order. The
// function answers the first button.
std::vector<std::string>& recordedDeviceAlerts();
int32_t recordDeviceAlert(GNString* title, GNString* message, GNString* button1, GNString* button2,
    GNString* button3);

// A null device with that buffer size, made current with its default
// settings. Owned by the caller.
GNOwned<GNAudioNullDevice> activateNullDevice(int32_t bufferSize);

// Puts the shared transport and the device registry's choice back to their
// state at start-up: stopped, stand-alone, no ranges, no delegate, no
// device, no queued request, every switch on.
void resetEngine();

// The base of the engine's fixtures: the shared transport and the device
// choice put back around each case, the test's thread as the user-interface
// thread, and the test's clock installed.
class EngineTest : public PoolTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Delivers what was posted to be delivered when idle.
    void fireQueued();

    UserInterfaceThreadScope _userInterfaceThread;
    TestClock _clock;
    ClockScope _clockScope { &_clock };
    GNAudioTimeManager* _manager = nullptr;
};

// The lines of a program's output that start with the prefix, in order.
std::vector<std::string> linesStartingWith(const std::string& output, const char* prefix);

// The headless engine host started on a current null device, with no JACK
// server to find: its mixer renders the device's buffers, its loop serves the
// sound files' timers. The tear-down drains the host's pool first, so that
// what it held (a file player and its timers) is gone while the timers
// still serve.
class HeadlessHostTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    PlatformFakeAudioDriver noServer;
    std::optional<CurrentNullDeviceScope> nullDevice;
    GNRef<GNAudioEngineHost> host;
};
