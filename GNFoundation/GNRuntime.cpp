/*
 * Collects low-level services the rest of the program builds on: ending the process on a fatal
 * error, allocation with resizable memory handles, byte swapping, a cached low-memory test,
 * per-thread and process-wide state flags, and a shared C locale. The memory handle functions
 * report bad arguments through the fatal error path. State shared between threads sits in atomics,
 * while the real-time mark belongs to each thread and decides whether GNIsMemoryLow may take a new
 * sample.
 */
#include "GNFoundation/GNRuntime.h"

#include "GNFoundation/GNFixedBufferSink.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "Platform/PlatformClock.h"
#include "Platform/PlatformMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {
std::atomic<GNFatalErrorHandler> gFatalErrorHandler { nullptr };
std::atomic<bool> gReportingFatalError { false };
std::atomic<int> gInterruptLevel { 0 };

void fatalMemoryError(const char* message)
{
    GNFatalError("%s", message);
}
} // namespace

// The first report wins and ends the process. A call made while that report is under way, from
// another thread or from the handler itself, returns at once, so callers cannot rely on this
// function not returning.
void GNFatalErrorWithArguments(const char* format, const GNFormatArgument* arguments, size_t count)
{
    bool expected = false;
    if (!gReportingFatalError.compare_exchange_strong(expected, true))
        return;
    // On the stack, so the text needs no heap block of its own when the failure is about memory.
    char message[1024];
    GNFixedBufferSink sink(message, sizeof message);
    size_t length = format ? strlen(format) : 0;
    if (GNFormatEngineRun(format ? format : "", length, arguments, count, sink, false) != GNFormatStatus::Ok) {
        // When formatting fails, the raw format is reported instead. It goes through "%s" so that
        // its own percent signs are not interpreted.
        snprintf(message, sizeof message, "%s", format ? format : "");
    } else {
        sink.terminate();
    }
    GNLog("%s", message);
    // Loaded once into a local, so a handler removed by another thread cannot turn null between
    // test and call. The process ends even when the handler returns.
    if (GNFatalErrorHandler handler = gFatalErrorHandler.load())
        handler(message);
    GNTerminateAfterFatalError();
}

void GNSetFatalErrorHandler(GNFatalErrorHandler handler)
{
    gFatalErrorHandler.store(handler);
}

GNFatalErrorHandler GNGetFatalErrorHandler()
{
    return gFatalErrorHandler.load();
}

// _exit runs no exit handlers or static destructors and does not flush stdio, so the log and the
// open streams are flushed first.
void GNTerminateAfterFatalError()
{
    GNLogFlush();
    fflush(nullptr);
    _exit(1);
}

void* GNMalloc(size_t size)
{
    if (GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("GNMalloc");
    return malloc(size);
}

void* GNRealloc(void* block, size_t size)
{
    if (GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("GNRealloc");
    return realloc(block, size);
}

void GNFree(void* block)
{
    free(block);
}

// The handle and its data are separate blocks: the handle keeps its address when GNMemorySetSize
// moves the data, but pointers taken earlier with GNMemoryGetPointer may then be stale.
GNMemoryHandle* GNAllocateMemoryWithSize(int64_t size)
{
    if (size < 1) {
        fatalMemoryError("GNAllocateMemoryWithSize(): size needs to be greater than 0.");
        return nullptr;
    }
    auto* handle = static_cast<GNMemoryHandle*>(GNMalloc(sizeof(GNMemoryHandle)));
    handle->data = GNMalloc(static_cast<size_t>(size));
    handle->size = size;
    handle->lockCount = 0;
    handle->reserved = 0;
    return handle;
}

void GNMemorySetSize(GNMemoryHandle* handle, int64_t size)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return;
    }
    if (size < 1) {
        fatalMemoryError("GNMemorySetSize(): size needs to be greater than 0.");
        return;
    }
    // Kept in a local first, because a failed realloc leaves the old block valid and the handle
    // must go on pointing to it.
    void* data = GNRealloc(handle->data, static_cast<size_t>(size));
    if (!data) {
        fatalMemoryError("GNMemorySetSize(): realloc() failed.");
        return;
    }
    handle->data = data;
    handle->size = size;
}

void* GNMemoryGetPointer(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return nullptr;
    }
    return handle->data;
}

void GNMemoryLock(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return;
    }
    handle->lockCount++;
}

void GNMemoryUnlock(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return;
    }
    handle->lockCount--;
}

bool GNMemoryIsLocked(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return false;
    }
    return handle->lockCount > 0;
}

// Differs from GNMemoryIsLocked for a negative count: one unlock without a lock gives -1, which is
// not locked but does have locks.
bool GNMemoryHasLocks(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return false;
    }
    return handle->lockCount != 0;
}

void GNMemoryFree(GNMemoryHandle* handle)
{
    if (!handle) {
        fatalMemoryError("GNMemoryHandle is nil.");
        return;
    }
    GNFree(handle->data);
    GNFree(handle);
}

double GNGetTimeInSeconds()
{
    return PlatformClock::getMonotonicSeconds();
}

// Works byte by byte, as do the wider swaps, so the value needs no particular alignment.
void GNSwapInt16(void* value)
{
    auto* b = static_cast<unsigned char*>(value);
    std::swap(b[0], b[1]);
}

void GNSwapInt32(void* value)
{
    auto* b = static_cast<unsigned char*>(value);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
}

void GNSwapInt64(void* value)
{
    auto* b = static_cast<unsigned char*>(value);
    for (int i = 0; i < 4; ++i)
        std::swap(b[i], b[7 - i]);
}

// Swaps whole elements only: 10 bytes of 32-bit values are swapped at offsets 0 and 4, and the
// last 2 bytes stay as they are. An unknown kind changes nothing. Adding to i, rather than
// subtracting from the unsigned length, keeps short buffers from wrapping around.
void GNSwapBuffer(void* buffer, size_t byteLength, int kind)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    switch (kind) {
    case GNSwapKindInt32:
    case GNSwapKindFloat32:
        for (size_t i = 0; i + 4 <= byteLength; i += 4)
            GNSwapInt32(bytes + i);
        break;
    case GNSwapKindInt16:
        for (size_t i = 0; i + 2 <= byteLength; i += 2)
            GNSwapInt16(bytes + i);
        break;
    case GNSwapKindFloat64:
        for (size_t i = 0; i + 8 <= byteLength; i += 8)
            GNSwapInt64(bytes + i);
        break;
    default:
        break;
    }
}

namespace {
constexpr double kMemorySampleInterval = 0.25;  // seconds
constexpr int kMemoryUnknown = -1;
std::atomic<int> gMemoryLow { kMemoryUnknown };
std::atomic<double> gMemorySampledAt { 0 };
std::atomic<uint64_t> gMemorySampledGeneration { 0 };
thread_local bool tIsRealTimeThread = false;

bool sampleMemoryLow()
{
    PlatformMemory::Status status;
    // An unavailable status counts as not low, and a total of zero must not reach the division.
    if (!PlatformMemory::getStatus(&status) || status.total == 0)
        return false;
    // Low means less than 8 percent available: 70 of 1000 is low, 90 is not.
    return static_cast<double>(status.available) / static_cast<double>(status.total) < 0.08;
}
} // namespace

// A real-time thread gets the last cached answer and takes no sample; before the first sample that
// answer is false. Other threads sample again when the value is unknown, a quarter of a second old
// or from another override generation. After a sample at 10.0, a call at 10.2 uses the cache and
// one at 10.25 renews it.
bool GNIsMemoryLow()
{
    int low = gMemoryLow.load(std::memory_order_acquire);
    if (tIsRealTimeThread)
        return low == 1;
    double now = PlatformClock::getMonotonicSeconds();
    // Read before sampling, so an override that changes during the sample still differs from the
    // stored generation and causes a new sample next time.
    uint64_t generation = PlatformMemory::getOverrideGeneration();
    if (low == kMemoryUnknown || now - gMemorySampledAt.load(std::memory_order_relaxed) >= kMemorySampleInterval
        || generation != gMemorySampledGeneration.load(std::memory_order_relaxed)) {
        low = sampleMemoryLow() ? 1 : 0;
        gMemorySampledGeneration.store(generation, std::memory_order_relaxed);
        gMemorySampledAt.store(now, std::memory_order_relaxed);
        // Stored last with release, so a thread that loads this value also sees the time and
        // generation stored before it.
        gMemoryLow.store(low, std::memory_order_release);
    }
    return low == 1;
}

bool GNIsRealTimeThread()
{
    return tIsRealTimeThread;
}

void GNSetCurrentThreadRealTime(bool isRealTime)
{
    tIsRealTimeThread = isRealTime;
}

void GNEnterInterruptLevel()
{
    gInterruptLevel.fetch_add(1);
}

void GNLeaveInterruptLevel()
{
    int level = gInterruptLevel.load();
    // A failed exchange reloads the level and the test runs again, so the level does not drop
    // below zero, even with an unmatched leave.
    while (level > 0 && !gInterruptLevel.compare_exchange_weak(level, level - 1)) {
    }
}

int GNGetInterruptLevel()
{
    return gInterruptLevel.load();
}

// Returns a pointer into the given path, not a copy. A separator at the very end is not a split
// point: "a/b/" gives "b/". The first character is not examined either, so "/abc" comes back
// whole.
const char* GNGetFileNameFromPath(const char* path)
{
    if (!path)
        return path;
    size_t length = strlen(path);
    // Also keeps length - 2 from wrapping around, as size_t is unsigned.
    if (length < 2)
        return path;
    // From the second-to-last character back to, not including, the first.
    for (size_t i = length - 2; i >= 1; --i) {
        if (path[i] == '/' || path[i] == '\\')
            return path + i + 1;
    }
    return path;
}

namespace {
locale_t makeCLocale()
{
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}
std::atomic<locale_t> gCLocale { makeCLocale() };
} // namespace

locale_t GNGetCLocale()
{
    // Asked for before this file's start-up ran: make it now.
    locale_t locale = gCLocale.load(std::memory_order_acquire);
    if (!locale) {
        locale_t made = makeCLocale();
        // Two threads may both get here. The loser's exchange fails and puts the winner's locale
        // into the local variable, so it frees its own and returns the shared one.
        if (gCLocale.compare_exchange_strong(locale, made))
            locale = made;
        else
            freelocale(made);
    }
    return locale;
}
