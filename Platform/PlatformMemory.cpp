/*
 * Answers how much memory the machine has, from /proc/meminfo or from values pinned by a test. The
 * pinned state lives in process-wide atomics, so it needs no lock and holds for all threads.
 */
#include "Platform/PlatformMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<bool> gOverridden { false };
std::atomic<uint64_t> gOverrideTotal { 0 };
std::atomic<uint64_t> gOverrideAvailable { 0 };
std::atomic<uint64_t> gOverrideGeneration { 0 };
// How many more questions of needsRoom answer yes; -1: every one.
std::atomic<int> gRoomAnswers { 0 };

// Reads the number after the first occurrence of the name; strtoull skips the blanks between.
// False when the name is absent or no digits follow.
bool readField(const char* text, const char* name, uint64_t* kilobytes)
{
    const char* at = strstr(text, name);
    if (!at)
        return false;
    at += strlen(name);
    char* end = nullptr;
    unsigned long long value = strtoull(at, &end, 10);
    if (end == at)
        return false;
    *kilobytes = value;
    return true;
}
} // namespace

bool PlatformMemory::parseMeminfo(const char* text, Status* status)
{
    uint64_t total = 0;
    uint64_t available = 0;
    if (!readField(text, "MemTotal:", &total))
        return false;
    if (!readField(text, "MemAvailable:", &available)) {
        // Older kernels: free memory is the closest figure.
        if (!readField(text, "MemFree:", &available))
            return false;
    }
    // The file counts in units of 1024 bytes: 2048 becomes 2097152.
    status->total = total * 1024;
    status->available = available * 1024;
    return true;
}

bool PlatformMemory::getStatus(Status* status)
{
    if (gOverridden.load(std::memory_order_acquire)) {
        status->total = gOverrideTotal.load();
        status->available = gOverrideAvailable.load();
        return true;
    }
    FILE* file = fopen("/proc/meminfo", "re");
    if (!file)
        return false;
    char text[8192];
    // One byte is held back for the closing zero that the parsing relies on.
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = 0;
    return parseMeminfo(text, status);
}

void PlatformMemory::setOverride(const Status& status)
{
    // The values go in before the flag, so a getStatus that sees the flag also sees them. The
    // generation rises last, when the new answer is already in place.
    gOverrideTotal.store(status.total);
    gOverrideAvailable.store(status.available);
    gOverridden.store(true, std::memory_order_release);
    gOverrideGeneration.fetch_add(1, std::memory_order_release);
}

void PlatformMemory::clearOverride()
{
    gOverridden.store(false, std::memory_order_release);
    gOverrideGeneration.fetch_add(1, std::memory_order_release);
}

uint64_t PlatformMemory::getOverrideGeneration()
{
    return gOverrideGeneration.load(std::memory_order_acquire);
}

bool PlatformMemory::needsRoom()
{
    int answers = gRoomAnswers.load(std::memory_order_acquire);
    // A failed exchange reloads the count and the loop tests it again, so threads asking together
    // never share one yes. A count of 2 gives yes, yes, no; -1 is not counted down.
    while (answers > 0) {
        if (gRoomAnswers.compare_exchange_weak(answers, answers - 1, std::memory_order_acq_rel))
            return true;
    }
    return answers == -1;
}

void PlatformMemory::setNeedsRoomForTesting(int count)
{
    gRoomAnswers.store(count < 0 ? -1 : count, std::memory_order_release);
}
