#pragma once

#include <pthread.h>

// A mutex that the owning thread may take again; each lock needs its unlock.
class PlatformRecursiveMutex {
public:
    PlatformRecursiveMutex();
    ~PlatformRecursiveMutex();
    PlatformRecursiveMutex(const PlatformRecursiveMutex&) = delete;
    PlatformRecursiveMutex& operator=(const PlatformRecursiveMutex&) = delete;

    bool lock();
    bool tryLock();
    void unlock();

private:
    pthread_mutex_t _mutex;
};
