#pragma once

#include "GNFoundation/GNFormatArgument.h"

#include <cstddef>
#include <cstdint>
#include <locale.h>

// Process-wide services every class calls: fatal errors, heap blocks and
// movable memory handles, the monotonic clock, byte-order reversal, the
// low-memory test and the nesting counter of real-time sections.

// --- Fatal errors -----------------------------------------------------------

// Logs the message, hands it to the fatal-error handler (the application shows
// it in an alert) and ends the process with a non-zero exit code. A fatal error
// reported while another is being reported returns at once.
void GNFatalErrorWithArguments(const char* format, const GNFormatArgument* arguments, size_t count);

template <typename... Args>
void GNFatalError(const char* format, const Args&... args)
{
    auto list = GNMakeFormatArguments(args...);
    GNFatalErrorWithArguments(format, list.data(), list.size());
}

using GNFatalErrorHandler = void (*)(const char* message);
void GNSetFatalErrorHandler(GNFatalErrorHandler handler);
GNFatalErrorHandler GNGetFatalErrorHandler();

// Ends the process after a fatal error: the log is written out first.
[[noreturn]] void GNTerminateAfterFatalError();

// --- Heap blocks and memory handles ----------------------------------------

void* GNMalloc(size_t size);
void* GNRealloc(void* block, size_t size);
void GNFree(void* block);

struct GNMemoryHandle {
    void* data;
    int64_t size;
    int32_t lockCount;
    int32_t reserved;
};

GNMemoryHandle* GNAllocateMemoryWithSize(int64_t size);
void GNMemorySetSize(GNMemoryHandle* handle, int64_t size);
void* GNMemoryGetPointer(GNMemoryHandle* handle);
void GNMemoryLock(GNMemoryHandle* handle);
void GNMemoryUnlock(GNMemoryHandle* handle);
bool GNMemoryIsLocked(GNMemoryHandle* handle);
bool GNMemoryHasLocks(GNMemoryHandle* handle);
void GNMemoryFree(GNMemoryHandle* handle);

// --- Clock, bytes, memory status -------------------------------------------

double GNGetTimeInSeconds();

void GNSwapInt16(void* value);
void GNSwapInt32(void* value);
void GNSwapInt64(void* value);

enum GNSwapKind {
    GNSwapKindInt32 = 1,
    GNSwapKindFloat32 = 2,
    GNSwapKindInt16 = 3,
    GNSwapKindFloat64 = 4,
};
void GNSwapBuffer(void* buffer, size_t byteLength, int kind);

// Available physical memory is below 8 % of the total.
// Sampled from the system at most a few times a second, and never on a
// real-time thread, which reads the last sample: lock-free, no system call.
bool GNIsMemoryLow();

// A real-time thread (a device's callback thread, registered through
// GNThread) never waits for the log and never samples the system.
bool GNIsRealTimeThread();
void GNSetCurrentThreadRealTime(bool isRealTime);

void GNEnterInterruptLevel();
void GNLeaveInterruptLevel();
int GNGetInterruptLevel();

// The C locale, for printing and reading numbers whatever locale the toolkit
// sets for the process. Made at start-up and kept for the whole run, so that
// a real-time thread never makes it.
locale_t GNGetCLocale();

// The part after the last "/" or "\\"; assertion texts use it.
const char* GNGetFileNameFromPath(const char* path);
