/*
 * Gives audio engine tests a clock they can steer, a MIDI component and a device that write down
 * what reaches them, and fixtures that return the engine's shared state to a known start. The time
 * manager, current device, notification center and preferences are shared across cases, so
 * resetEngine runs both before and after every EngineTest case. Scopes and fixtures built on top
 * put a null device in place and take it away again in reverse order. A separate harness runs
 * audio buffers while other threads hold or contend for the runtime's locks.
 */
#include "tests/GNAudio/support/EngineTestSupport.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNSoundFile.h"
#include "Platform/PlatformAudioDriver.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/support/TestPreferences.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

GN_DEFINE_CLASS(RecordingDevice, GNAudioNullDevice) { }

// Each call is counted, even when the clock stands still. A step of 0 leaves the time alone;
// otherwise the clock advances before onWaitStep runs, so the hook sees the new time. Without a
// hook the thread yields, so that a polling loop lets others run.
void TestClock::waitStep()
{
    steps.fetch_add(1);
    if (step.load() != 0.0)
        advance(step.load());
    if (onWaitStep)
        onWaitStep();
    else
        std::this_thread::yield();
}

// The calling thread becomes the one that waitAtGate lets through. The count is zeroed before the
// gate shuts; the other way round, a thread arriving in between could be wiped from the count.
void TestClock::closeGate()
{
    _gateCloser.store(std::this_thread::get_id());
    _waitingAtGate.store(0);
    _gateClosed.store(true, std::memory_order_release);
}

// Polls up to 10000 times with a sleep of 1 ms, so it gives up after ten seconds or a little more
// and returns false.
bool TestClock::awaitThreadAtGate()
{
    for (int waited = 0; waited < 10000 && _waitingAtGate.load() == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return _waitingAtGate.load() > 0;
}

void TestClock::waitAtGate() noexcept
{
    // The thread that closed the gate must pass, or it would sleep at its own gate.
    if (std::this_thread::get_id() == _gateCloser.load())
        return;
    // Counted before the wait begins, because awaitThreadAtGate looks for this number while the
    // thread is still held here.
    _waitingAtGate.fetch_add(1);
    while (_gateClosed.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Copies each event's bytes, so the stored messages do not depend on the events living on. All
// events of one packet get the packet's time, and a null event list adds nothing.
void RecordingComponent::receivePacket(GNMidiEventPacket* packet)
{
    GNList* events = packet->getEvents();
    std::lock_guard<std::mutex> guard(_mutex);
    for (int32_t i = 0; events && i < events->getCount(); ++i) {
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(i));
        const uint8_t* bytes = event->getBytes();
        _messages.push_back({ std::vector<uint8_t>(bytes, bytes + event->getByteCount()), packet->getTime() });
    }
}

// The swap hands over everything and leaves the list empty under one lock, so a message arriving
// meanwhile is kept for the next call.
std::vector<ReceivedMessage> RecordingComponent::takeMessages()
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<ReceivedMessage> messages;
    messages.swap(_messages);
    return messages;
}

// Compares the whole first byte, channel included: 0x90 finds note-ons of the first channel but
// not 0x91. The messages stay stored, unlike with takeMessages.
std::vector<ReceivedMessage> RecordingComponent::messagesWithStatus(uint8_t status)
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<ReceivedMessage> found;
    for (const ReceivedMessage& message : _messages)
        if (!message.bytes.empty() && message.bytes[0] == status)
            found.push_back(message);
    return found;
}

size_t RecordingComponent::count()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _messages.size();
}

void RecordingComponent::clear()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _messages.clear();
}

GNOwned<RecordingDevice> RecordingDevice::createNamed(const char* name)
{
    GNOwned<RecordingDevice> device = RecordingDevice::allocAndInit();
    device->_name = GNString::createWithCString(name);
    return device;
}

// Refused attempts count too. When not loadable, the error message is appended and the base
// class's loading is never reached.
void RecordingDevice::loadDriver()
{
    ++loadAttempts;
    if (!loadable) {
        appendErrorMessage(GNString::createWithCString("The driver is missing."));
        return;
    }
    GNAudioNullDevice::loadDriver();
}

// %g drops trailing zeros and keeps six significant digits: beat 4.0 is recorded as "locate 4",
// 4.5 as "locate 4.5". Expected strings in tests must be written the same way, here and for tempo
// and cycle.
void RecordingDevice::hostLocate(double beat)
{
    char text[64];
    std::snprintf(text, sizeof text, "locate %g", beat);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetTempo(double beatsPerMinute)
{
    char text[64];
    std::snprintf(text, sizeof text, "tempo %g", beatsPerMinute);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetSignature(int32_t numerator, int32_t denominator)
{
    char text[64];
    std::snprintf(text, sizeof text, "signature %d/%d", numerator, denominator);
    hostCalls.push_back(text);
}

void RecordingDevice::hostSetCycle(double startBeat, double stopBeat, bool on)
{
    char text[64];
    std::snprintf(text, sizeof text, "cycle %g %g %s", startBeat, stopBeat, on ? "on" : "off");
    hostCalls.push_back(text);
}

void RecordingDevice::setHostRecordState(int32_t active, int32_t stereo, int32_t record)
{
    char text[64];
    std::snprintf(text, sizeof text, "record %d %d %d", active, stereo, record);
    hostCalls.push_back(text);
}

// Runs `count` buffers on a registered real-time thread while a second thread holds the thread
// table's lock and a third keeps allocating, looking up classes and logging. The stages force the
// order: register and warm up, take the lock, run the buffers, free the lock, unregister. A buffer
// that needs the held lock hangs the run instead of returning false; false only means that the
// temporary folder could not be made.
bool runBuffersWhileTheRuntimesLocksAreTaken(const std::function<void()>& warmUp,
    const std::function<void(int)>& buffer, int count)
{
    char folder[] = "/tmp/gnaudioenginelocksXXXXXX";
    if (!mkdtemp(folder))
        return false;
    const std::string logPath = std::string(folder) + "/Audio.log";
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(logPath.c_str())));

    // The audio thread registers before the locks are taken, as a device's
    // callback thread does before its first buffer.
    std::atomic<int> stage { 0 };  // 1 registered, 2 locks held, 3 buffers done, 4 locks free
    // Waits for at least `value`, so a thread that looks late still gets through after the stage
    // has moved on.
    auto waitFor = [&stage](int value) {
        while (stage.load(std::memory_order_acquire) < value)
            std::this_thread::yield();
    };
    std::thread audio([&] {
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(256);
        // Warm-up comes before the no-allocation scope, so whatever the first use allocates is
        // done by then.
        warmUp();
        pool->drain();
        stage.store(1, std::memory_order_release);
        waitFor(2);
        {
            GNNoAllocationScope tripwire;
            for (int i = 0; i < count; ++i) {
                buffer(i);
                pool->drain();
            }
        }
        stage.store(3, std::memory_order_release);
        // Unregistering waits until the holder has let go of the thread table.
        waitFor(4);
        GNThread::unregisterRealTimeThread();
    });
    waitFor(1);

    std::atomic<bool> done { false };
    std::thread holder([&] {
        GNLockThreadTable();
        stage.store(2, std::memory_order_release);
        waitFor(3);  // would never come if a buffer waited for this lock
        GNUnlockThreadTable();
        stage.store(4, std::memory_order_release);
    });
    std::thread churn([&] {
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        for (int n = 0; !done.load(std::memory_order_acquire); ++n) {
            GNOwned<GNObject> made = GNObject::allocAndInit();
            getClassDescriptionWithName("GNAudioProcessor");
            // Logs and drains on passes 0, 64, 128 and so on, which keeps the pool from growing
            // for the whole run.
            if (n % 64 == 0) {
                GNLog("churning %d", n);
                pool->drain();
            }
        }
        pool->release();
    });
    holder.join();
    audio.join();
    // The churn thread ends only on this flag, so it must be set before the join below, and after
    // the audio thread is finished so that the contention lasts through every buffer.
    done.store(true, std::memory_order_release);
    churn.join();

    // Pending lines are flushed while the path still points at the temporary log; the file must go
    // before rmdir, which removes only empty folders.
    GNLogFlush();
    GNSetLogFilePath(nullptr);
    std::remove(logPath.c_str());
    rmdir(folder);
    return true;
}

// The condition is tested before the time, so one that already holds succeeds even with 0 seconds.
// A condition that blocks is not cut short.
bool waitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

PlatformMidiLoopback* installLoopbackKeys()
{
    // One instance serves the whole program, and each call installs it again as the shared MIDI
    // platform.
    static PlatformMidiLoopback keys({ "GN keys" });
    PlatformMidi::setShared(&keys);
    return &keys;
}

GNOwned<GNAudioNullDevice> activateNullDevice(int32_t bufferSize)
{
    // The preference is written before the device is created and activated; resetEngine later puts
    // null under this key.
    useTestPreferences()->setObjectForKey(GNNumber::createWithInt(bufferSize),
        GNString::createWithCString("GNDefaultAudioBufferSize"));
    GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
    GNAudioDevice::activateDevice(device);
    return device;
}

// The list outlives a test case and resetEngine does not empty it, so a test that counts alerts
// must clear it first.
std::vector<std::string>& recordedDeviceAlerts()
{
    static std::vector<std::string> shown;
    return shown;
}

int32_t recordDeviceAlert(GNString* title, GNString* message, GNString*, GNString*, GNString*)
{
    recordedDeviceAlerts().push_back(textOf(title) + ": " + textOf(message));
    return 0;
}

void resetEngine()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
    manager->setDelegate(nullptr);
    manager->setDevice(nullptr);
    // Whatever an earlier case left queued is worked now, then undone below.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->fireQueuedNotifications();
    manager->processRequests();
    manager->setNotifiesOnStart(true);
    manager->setNotifiesOnStop(true);
    // Notifications stay off while the transport is put back, and come on again once its state is
    // restored.
    manager->setPostsNotifications(false);
    // A start or stop still pending is completed first, so that stopPlaying below works on a
    // settled transport.
    if (manager->isGoingToPlay())
        manager->finishStarting();
    if (manager->isGoingToStop())
        manager->finishStopping();
    manager->stopPlaying();
    manager->setQueuesHostStart(true);
    manager->setQueuesHostStop(true);
    manager->setFollowsHostTransport(true);
    manager->setCurrentTimeStamp(nullptr);
    manager->setInputTimeStamp(nullptr);
    manager->setTimeEnvironment(nullptr);
    manager->setSongTimeIncrement(0.0);
    manager->_setPlayRange(nullptr, nullptr);
    manager->_setCycleRange(nullptr, nullptr);
    manager->_setCycleMode(0);
    manager->_setSignature(0, 0);
    manager->setRecordsMidiClock(false);
    manager->setPostsNotifications(true);
    GNAudioDevice::resetCurrentDevice();
    // Locks can be nested, so one unlock might not be enough.
    while (GNAudioDevice::isProcessingLocked())
        GNAudioDevice::unlockProcessing();
    GNAudioDevice::setIgnoreBufferUnderruns(false);
    GNAudioDevice::setRestoresChannelCounts(false);
    GNPreferences* preferences = useTestPreferences();
    for (const char* key : { "GNDefaultAudioDeviceName", "GNDefaultAudioSampleRate", "GNDefaultAudioBufferSize",
             "GNDefaultAudioInputChannelCount", "GNDefaultAudioOutputChannelCount" })
        preferences->setObjectForKey(nullptr, GNString::createWithCString(key));
    // Delivers what the reset itself queued, so it does not reach the next case.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->fireQueuedNotifications();
}

CurrentNullDeviceScope::CurrentNullDeviceScope()
    : _device(GNAllocAndInit<GNAudioNullDevice>())
{
    EXPECT_TRUE(GNAudioDevice::activateDevice(_device));
}

// Resets the current device only if it is still this one; a device activated since then stays
// current.
CurrentNullDeviceScope::~CurrentNullDeviceScope()
{
    if (GNAudioDevice::getCurrentDevice() == _device.get())
        GNAudioDevice::resetCurrentDevice();
    _device->unloadDriver();
}

void EngineTest::SetUp()
{
    PoolTest::SetUp();
    resetEngine();
    _manager = GNAudioTimeManager::getSharedTimeManager();
}

void EngineTest::TearDown()
{
    resetEngine();
    PoolTest::TearDown();
}

void EngineTest::fireQueued()
{
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
}

// The shared driver is replaced before any device or host exists, and the null device is current
// before the host is created.
void HeadlessHostTest::SetUp()
{
    EngineTest::SetUp();
    noServer.setServerRunning(false);
    PlatformAudioDriver::setShared(&noServer);
    // The current device, which the host's mixer is given: no hardware.
    nullDevice.emplace();
    host = GNAudioEngineHost::allocAndInit();
    host->start();
}

void HeadlessHostTest::TearDown()
{
    if (host)
        host->finishPass();
    GNSoundFile::setTimerHooks(nullptr, nullptr);
    host.reset();
    nullDevice.reset();
    PlatformAudioDriver::setShared(nullptr);
    EngineTest::TearDown();
}

// A last line without a newline counts, and a final newline adds no empty line: "ab\nc\nad" with
// prefix "a" gives "ab" and "ad".
std::vector<std::string> linesStartingWith(const std::string& output, const char* prefix)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
