#include "GNFoundation/GNThread.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNCondition.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLiveObjectRegistry.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNRuntime.h"
#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformThreadLocal.h"

#include <mutex>
#include <utility>

GN_DEFINE_CLASS(GNThread, GNObject) { }

namespace {
constexpr int kThreadTableSize = 1024;

struct Entry {
    uint64_t threadId;
    GNThread* record;
    bool inUse;
};
} // namespace

struct GNThreadTable {
    Entry entries[kThreadTableSize] {};
    GNLock* lock = nullptr;            // "_threadMapLock"
    GNCondition* started = nullptr;    // a new thread has entered itself
    std::atomic<PlatformThreadLocal*> slot { nullptr };
    std::once_flag slotOnce;
    std::once_flag tableOnce;
    bool tableFullReported = false;

    static GNThreadTable& shared()
    {
        // Never destroyed: records outlive static destruction.
        static GNThreadTable* table = new GNThreadTable();
        return *table;
    }

    void ensure()
    {
        std::call_once(tableOnce, [this] {
            lock = GNLock::allocAndInit().detach();
            started = GNCondition::allocAndInit().detach();
        });
    }

    // The caller holds the lock (or holds it on the new thread's behalf).
    void enter(GNThread* record)
    {
        for (Entry& entry : entries) {
            if (!entry.inUse) {
                entry.threadId = record->_threadId;
                entry.record = record;
                entry.inUse = true;
                return;
            }
        }
        // The record still works through the thread-local slot; only the
        // distributed notification center will not see the thread.
        if (!tableFullReported) {
            tableFullReported = true;
            GNLog("The thread table is full: thread %llu is not entered.",
                static_cast<unsigned long long>(record->_threadId));
        }
    }

    GNThread* find(uint64_t threadId)
    {
        for (Entry& entry : entries)
            if (entry.inUse && entry.threadId == threadId)
                return entry.record;
        return nullptr;
    }

    void remove(GNThread* record)
    {
        for (Entry& entry : entries) {
            if (entry.inUse && entry.record == record) {
                entry = Entry {};
                return;
            }
        }
    }
};

// What the end of a thread does with its record before letting go of it,
// on the thread itself: a real-time pool the thread never unregistered (a
// device's callback thread may end without saying so) empties and goes, then
// the notification center.
struct GNThreadEnd {
    static void releaseRealTimePool(GNThread* record)
    {
        GNSetCurrentThreadRealTime(false);
        if (GNAutoreleasePool* pool = std::exchange(record->_realTimePool, nullptr))
            pool->release();
    }

    static void releaseThreadObjects(GNThread* record)
    {
        if (record->_realTimePool)
            releaseRealTimePool(record);
        record->releaseNotificationCenterAtThreadEnd();
    }
};

namespace {

// A record the runtime made for a thread it did not start goes when the
// thread ends, so that short-lived foreign threads do not fill the table.
struct ImplicitRecord {
    GNThread* record = nullptr;
    ~ImplicitRecord()
    {
        if (record) {
            GNThreadEnd::releaseThreadObjects(record);
            GNThreadTable& table = GNThreadTable::shared();
            if (PlatformThreadLocal* slot = table.slot.load())
                slot->set(nullptr);
            GNThread* owned = record;
            record = nullptr;
            owned->release();
        }
    }
};
thread_local ImplicitRecord tImplicitRecord;

PlatformThreadLocal* slot()
{
    GNThreadAllocateSlot();
    return GNThreadTable::shared().slot.load(std::memory_order_acquire);
}

} // namespace

bool GNThreadAllocateSlot()
{
    GNThreadTable& table = GNThreadTable::shared();
    std::call_once(table.slotOnce, [&table] { table.slot.store(PlatformThreadLocal::allocate()); });
    return table.slot.load() != nullptr;
}

void GNThreadFreeSlot()
{
    // The slot stays for the life of the process: records of running threads
    // are reached through it. Freeing it would only lose them.
}

GNThread* GNThread::getCurrentThread()
{
    PlatformThreadLocal* local = slot();
    if (local) {
        if (auto* record = static_cast<GNThread*>(local->get()))
            return record;
    }
    GNThreadTable& table = GNThreadTable::shared();
    table.ensure();
    uint64_t threadId = PlatformThread::getCurrentThreadId();
    table.lock->lock();
    GNThread* record = table.find(threadId);
    const bool registering = !record;
    if (registering) {
        record = GNThread::allocAndInit().detach();
        record->_threadId = threadId;
        table.enter(record);
        tImplicitRecord.record = record;
    }
    table.lock->unlock();
    // A thread the runtime meets for the first time (a device's callback
    // thread, the toolkit's): a crash on it is reported too.
    if (registering)
        PlatformCrashHandler::prepareThread();
    if (local)
        local->set(record);
    return record;
}

void GNThread::startRoutine(void* opaque)
{
    auto* record = static_cast<GNThread*>(opaque);
    GNThreadTable& table = GNThreadTable::shared();
    // The new thread writes its own id: the starting thread learns it only
    // after the thread may already run.
    record->_threadId = PlatformThread::getCurrentThreadId();
    record->_isRunning.store(true, std::memory_order_release);
    if (PlatformThreadLocal* local = slot())
        local->set(record);
    // The starting thread holds the table lock on our behalf.
    table.enter(record);
    table.started->signal();
    // No handler frame here: an exception the function does not catch is
    // reported as uncaught at its raise site. Nothing may cross into the
    // system's thread start, though.
    try {
        record->_startFunction(record->_startArgument);
    } catch (...) {
        GNFatalError("Uncaught exception %s, reason: %s", "C++ exception", "thrown past a thread's start function");
    }
    record->_isRunning.store(false, std::memory_order_release);
    GNThreadEnd::releaseThreadObjects(record);
    if (PlatformThreadLocal* local = slot())
        local->set(nullptr);
    // The thread's own reference: the caller may release its record at any time.
    record->release();
}

GNThread* GNThread::detachNewThread(StartFunction function, void* argument)
{
    GNOwned<GNThread> record = GNThread::allocAndInit();
    record->_startFunction = function;
    record->_startArgument = argument;
    GNThreadTable& table = GNThreadTable::shared();
    table.ensure();
    table.lock->lock();
    record->retain();  // held by the running thread until its function returns
    PlatformThread* handle = nullptr;
    int error = 0;
    if (!PlatformThread::start(&GNThread::startRoutine, record, &handle, &error)) {
        GNLog("CreateThread() failed. %d", error);
        table.lock->unlock();
        record->release();  // the thread's reference: no thread will run
        return nullptr;
    }
    table.started->wait();
    record->_handle = handle;
    table.lock->unlock();
    return record.detach();  // the caller's reference
}

GNAutoreleasePool* GNThread::registerRealTimeThread(int32_t poolCapacity)
{
    GNThread* record = getCurrentThread();
    if (!record->_realTimePool) {
        record->_realTimePool = GNAutoreleasePool::allocAndInit().detach();
        // The pool stack grows here, not on the first buffer.
        record->_poolStack->ensureCapacity(record->_poolStack->getCount() + 8);
    }
    record->_realTimePool->reserveCapacity(poolCapacity);
    // Validity checks and weak references announce themselves in a slot of
    // the thread's own, taken here rather than in the first buffer.
    GNLiveObjectRegistry::prepareThread();
    GNLogStartWriter();
    GNSetCurrentThreadRealTime(true);
    return record->_realTimePool;
}

void GNThread::unregisterRealTimeThread()
{
    GNThreadEnd::releaseRealTimePool(getCurrentThread());
}

GNThread::~GNThread()
{
    delete _handle;
}

void GNThread::initObject()
{
    GNObject::initObject();
    _poolStack = GNList::allocAndInit();
    _poolStack->disableRetaining();
}

void GNThread::releaseObjects()
{
    GNThreadTable& table = GNThreadTable::shared();
    if (table.lock) {
        table.lock->lock();
        table.remove(this);
        table.lock->unlock();
    }
    // Out of the table first: the distributed center reaches centers only
    // through the table, under its lock.
    if (GNNotificationCenter* center = _notificationCenter.exchange(nullptr, std::memory_order_acq_rel))
        center->release();
    _poolStack.reset();
    GNObject::releaseObjects();
}

void GNThread::releaseNotificationCenterAtThreadEnd()
{
    if (!_notificationCenter.load(std::memory_order_acquire))
        return;
    // Under the table lock: the distributed center uses a thread's center
    // only while it holds that lock.
    GNThreadTable& table = GNThreadTable::shared();
    if (table.lock)
        table.lock->lock();
    GNNotificationCenter* center = _notificationCenter.exchange(nullptr, std::memory_order_acq_rel);
    if (table.lock)
        table.lock->unlock();
    if (!center)
        return;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    center->release();
}

GNList* GNThread::getPoolStack()
{
    return _poolStack;
}

void GNThread::setPriority(int code)
{
    if (this == getCurrentThread())
        PlatformThread::setCurrentThreadPriority(code);
    else if (_handle)
        _handle->setPriority(code);
}

void GNThread::setMainThread(bool isMainThread)
{
    _isMainThread = isMainThread;
}

bool GNThread::isMainThread()
{
    return _isMainThread;
}

bool GNThread::isRunning()
{
    return _isRunning.load(std::memory_order_acquire);
}

void GNThread::terminate()
{
    if (_handle)
        _handle->terminate();
}

bool GNThread::join()
{
    return _handle && _handle->join();
}

GNNotificationCenter* GNThread::getNotificationCenter()
{
    GNNotificationCenter* center = _notificationCenter.load(std::memory_order_acquire);
    if (!center) {
        center = GNNotificationCenter::allocAndInit().detach();
        _notificationCenter.store(center, std::memory_order_release);
    }
    return center;
}

GNNotificationCenter* GNThread::getExistingNotificationCenter()
{
    return _notificationCenter.load(std::memory_order_acquire);
}

void GNThreadSleep(double seconds)
{
    GN_ASSERT_TEXT(seconds >= 0, "seconds >= 0");
    PlatformThread::sleepMilliseconds(static_cast<int64_t>(seconds * 1000));
}

void GNThreadYield()
{
    PlatformThread::yield();
}

void GNExitThread()
{
    PlatformThread::exitCurrentThread();
}

void GNLockThreadTable()
{
    GNThreadTable& table = GNThreadTable::shared();
    table.ensure();
    table.lock->lock();
}

void GNUnlockThreadTable()
{
    GNThreadTable& table = GNThreadTable::shared();
    GN_ASSERT_TEXT(table.lock, "_threadMapLock");
    table.lock->unlock();
}

int GNGetThreadCount()
{
    GNThreadTable& table = GNThreadTable::shared();
    int count = 0;
    for (const Entry& entry : table.entries)
        if (entry.inUse)
            ++count;
    return count;
}

GNThread* GNGetThreadAtIndex(int index)
{
    GNThreadTable& table = GNThreadTable::shared();
    int seen = 0;
    for (const Entry& entry : table.entries) {
        if (!entry.inUse)
            continue;
        if (seen == index)
            return entry.record;
        ++seen;
    }
    return nullptr;
}
