// What a device's callback thread does with the runtime on every buffer:
// retain, release, autorelease into its pool and drain it, check validity
// and weak references, and log. None of it may allocate, wait for a lock
// that another thread holds, or make a system call.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLiveObjectRegistry.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNWeak.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kPoolCapacity = 256;

// Objects built before the first buffer, as a device's would be.
struct PreparedObjects {
    GNOwned<GNObject> held = GNObject::allocAndInit();
    GNOwned<GNString> text = GNString::createRetainedWithCString("buffer");
    GNWeak<GNObject> weak = held.get();
};

// One buffer's worth of runtime work.
void processBuffer(PreparedObjects& prepared, GNAutoreleasePool* pool, int buffer)
{
    for (int i = 0; i < 64; ++i) {
        prepared.held->retain();
        prepared.held->autorelease();
        prepared.text->retain();
        prepared.text->release();
    }
    if (!GNIsValidObject(prepared.held) || prepared.weak.get() != prepared.held.get())
        GNLog("The prepared object vanished in buffer %d.", buffer);
    if (GNIsMemoryLow())
        GNLog("Memory is low in buffer %d.", buffer);
    if (GNAutoreleasePool::getCurrentPool() != pool)
        GNLog("The buffer's pool is not the current one in buffer %d.", buffer);
    if (buffer % 16 == 0)
        GNLog("Buffer %d done.", buffer);
    pool->drain();
}

// Runs `buffers` buffers on a thread the runtime did not start, registered
// first, with the allocation tripwire armed; answers whether they all ran
// within the time limit while `whileRunning` holds what it holds.
template <typename Hold>
bool runBuffersOnForeignThread(int buffers, Hold whileRunning)
{
    std::atomic<bool> ready { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> release { false };
    std::thread device([&] {
        PreparedObjects prepared;
        GNAutoreleasePool* pool = GNThread::registerRealTimeThread(kPoolCapacity);
        ready.store(true);
        while (!release.load())
            std::this_thread::yield();
        {
            GNNoAllocationScope tripwire;
            for (int buffer = 0; buffer < buffers; ++buffer)
                processBuffer(prepared, pool, buffer);
        }
        finished.store(true);
        GNThread::unregisterRealTimeThread();
    });
    while (!ready.load())
        std::this_thread::yield();
    bool inTime = whileRunning(release, finished);
    device.join();
    return inTime;
}

// Lets the buffers start and waits for them without holding anything.
bool nothingHeld(std::atomic<bool>& release, std::atomic<bool>& finished)
{
    release.store(true);
    while (!finished.load())
        std::this_thread::yield();
    return true;
}

bool waitUntil(std::atomic<bool>& flag, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(GNRealTimeThreadTest, ABufferOfRuntimeWorkAllocatesNothing)
{
    LogCapture log;
    EXPECT_TRUE(runBuffersOnForeignThread(64, nothingHeld));
    EXPECT_EQ(log.count("Buffer "), 4);
    EXPECT_FALSE(log.contains("vanished"));
    EXPECT_FALSE(log.contains("not the current one"));
}

TEST(GNRealTimeThreadTest, BuffersGoOnWhileAnotherThreadHoldsTheRuntimesLocks)
{
    // Creating and freeing objects, the thread table and the log's file
    // settings are all locked by this thread while the buffers run.
    GNFilePath* logFile = GNGetLogFilePath();
    bool inTime = runBuffersOnForeignThread(256, [&](std::atomic<bool>& release, std::atomic<bool>& finished) {
        GNLockThreadTable();
        GNLiveObjectRegistry::lockAllForTesting();
        release.store(true);
        bool done = waitUntil(finished, std::chrono::seconds(10));
        GNLiveObjectRegistry::unlockAllForTesting();
        GNUnlockThreadTable();
        if (!done)
            waitUntil(finished, std::chrono::seconds(60));
        return done;
    });
    EXPECT_TRUE(inTime);
    EXPECT_EQ(GNGetLogFilePath(), logFile);
}

TEST(GNRealTimeThreadTest, AFullLogDropsRealTimeMessagesAndCountsThem)
{
    // The writer is held inside an observer until the buffers have run, so
    // that the ring fills up: a real-time thread must not wait for room.
    static std::mutex gate;
    static std::atomic<bool> writerBlocked { false };
    static std::atomic<bool> dropReported { false };
    std::unique_lock<std::mutex> closed(gate);
    GNSetLogObserver(
        [](const char* message, size_t length, void*) {
            if (std::string(message, length).find("log messages of real-time threads were dropped")
                != std::string::npos)
                dropReported.store(true);
            writerBlocked.store(true);
            std::lock_guard<std::mutex> wait(gate);
        },
        nullptr);
    GNLog("the first message blocks the writer");
    ASSERT_TRUE(waitUntil(writerBlocked, std::chrono::seconds(10)));

    std::atomic<bool> done { false };
    std::thread device([&] {
        GNThread::registerRealTimeThread(kPoolCapacity);
        const std::string line(1000, 'x');
        {
            GNNoAllocationScope tripwire;
            // Far more than the ring holds.
            for (int i = 0; i < 5000; ++i)
                GNLog("%s", line.c_str());
        }
        done.store(true);
        GNThread::unregisterRealTimeThread();
    });
    bool inTime = waitUntil(done, std::chrono::seconds(10));
    closed.unlock();
    device.join();
    GNLogFlush();
    GNSetLogObserver(nullptr, nullptr);
    EXPECT_TRUE(inTime);
    EXPECT_TRUE(dropReported.load());
}

} // namespace
