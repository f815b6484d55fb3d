#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNAutoreleasePool;
class GNList;
class GNNotificationCenter;
class PlatformThread;

// The record the runtime keeps per thread: its pool stack, its notification
// center and whether it is the user-interface thread. Records are found
// through a thread-local slot and a process-wide table of 1024 entries.
// GNThread also starts threads.
class GNThread : public GNObject {
    GN_DECLARE_CLASS(GNThread)
public:
    using StartFunction = void (*)(void* argument);

    // The calling thread's record, created on its first call.
    static GNThread* getCurrentThread();
    // The new thread's record, owned by the caller (+1), or null on failure.
    // The record is in the thread table by the time this returns.
    static GNThread* detachNewThread(StartFunction function, void* argument);

    // Prepares the calling thread, one the runtime did not start (a device's
    // callback thread), before its first real-time call: makes its record and
    // a pool with room for `poolCapacity` objects, and marks the thread
    // real-time. Answers that pool, which the thread drains after every
    // buffer. From then on retain, release, autorelease into the pool, its
    // drain, validity checks and the log neither lock nor allocate on this
    // thread, and the log never makes it wait.
    static GNAutoreleasePool* registerRealTimeThread(int32_t poolCapacity);
    // On the same thread, outside its real-time work: drains and releases the
    // pool and ends the real-time mark.
    static void unregisterRealTimeThread();

    ~GNThread() override;

    // Codes: 0 above normal, 1 below normal, 2 highest, 3 idle, 4 lowest,
    // 63 time critical, anything else normal.
    virtual void setPriority(int code);
    virtual void setMainThread(bool isMainThread);
    virtual bool isMainThread();
    virtual bool isRunning();
    // Stops the thread without its cooperation.
    virtual void terminate();

    uint64_t getThreadId() const { return _threadId; }
    // The stack of autorelease pools; the last is the innermost. Not retaining.
    GNList* getPoolStack();
    // Waits until a thread started here has ended; answers false for others.
    bool join();
    // Where by-name calls put an argument converted from an object until the
    // next conversion on this thread: room for the largest, a rectangle.
    void* getConversionArea() { return _conversionArea; }
    // The thread's default notification center, created on first use. Only
    // the record's own thread calls this.
    GNNotificationCenter* getNotificationCenter();
    // The center when the thread has made one, else null; never creates it.
    // Other threads ask this while they hold the thread-table lock, which
    // keeps the center alive.
    GNNotificationCenter* getExistingNotificationCenter();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void startRoutine(void* record);
    friend struct GNThreadTable;
    friend struct GNThreadEnd;

    // On the record's own thread as the thread ends, while it is still the
    // current record: lets go of the thread's notification center under a
    // pool of the thread's own, so that what its queued notifications hold,
    // and what their teardown autoreleases, goes now. Without a pool the
    // autoreleased objects would never be freed.
    void releaseNotificationCenterAtThreadEnd();

    uint64_t _threadId = 0;
    StartFunction _startFunction = nullptr;
    void* _startArgument = nullptr;
    GNRef<GNList> _poolStack;
    // Owned; atomic because the distributed center reads it from other threads.
    std::atomic<GNNotificationCenter*> _notificationCenter { nullptr };
    bool _isMainThread = false;
    std::atomic<bool> _isRunning { false };
    PlatformThread* _handle = nullptr;
    GNAutoreleasePool* _realTimePool = nullptr;  // owned while the thread is registered
    alignas(16) unsigned char _conversionArea[16] = {};
};

// The thread-local slot. The program entry allocates it first of all; the
// runtime also allocates it on first use.
bool GNThreadAllocateSlot();
void GNThreadFreeSlot();

void GNThreadSleep(double seconds);
void GNThreadYield();
[[noreturn]] void GNExitThread();

// The thread table, walked by the distributed notification center.
void GNLockThreadTable();
void GNUnlockThreadTable();
int GNGetThreadCount();
GNThread* GNGetThreadAtIndex(int index);
