#pragma once

#include <cstdint>
#include <pthread.h>

// A mutex that lives inside shared memory and serves every process that maps
// it. It behaves like a named Win32 mutex: the owning thread may take it
// again (each lock needs its unlock), and when the owner dies holding it the
// next locker gets it, as from an abandoned mutex.
//
// The creator of the memory calls initialise once, before any other process
// can see the memory; everyone else only locks and unlocks.
class PlatformSharedMutex {
public:
    bool initialise();

    // Answers true when the calling thread holds the mutex, false when the
    // time ran out (a negative time waits without limit).
    bool lock(int64_t timeoutMilliseconds);
    bool tryLock();
    // False when the calling thread does not hold the mutex.
    bool unlock();

private:
    bool finishLock(int result);

    pthread_mutex_t _mutex;
};
