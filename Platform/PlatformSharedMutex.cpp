/*
 * Wraps a pthread mutex that several processes share, that its owner may lock again and that
 * survives the owner's death. initialise sets these three properties; lock and tryLock then pass
 * the pthread result to finishLock, which turns it into a yes or no.
 */
#include "Platform/PlatformSharedMutex.h"

#include <cerrno>
#include <ctime>

bool PlatformSharedMutex::initialise()
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0
        && pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0
        && pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0
        && pthread_mutex_init(&_mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

bool PlatformSharedMutex::finishLock(int result)
{
    if (result == EOWNERDEAD) {
        // The owner died holding it: the state it guarded is ours to repair,
        // and the mutex stays usable.
        pthread_mutex_consistent(&_mutex);
        // Unlocking without the call above would leave the mutex unusable for good.
        return true;
    }
    return result == 0;
}

bool PlatformSharedMutex::lock(int64_t timeoutMilliseconds)
{
    if (timeoutMilliseconds < 0)
        return finishLock(pthread_mutex_lock(&_mutex));
    // Timed locks of process-shared mutexes measure against the realtime clock.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMilliseconds / 1000);
    deadline.tv_nsec += static_cast<long>((timeoutMilliseconds % 1000) * 1000000);
    // tv_nsec must stay below one second or the lock call fails: 1500 ms from 10.7 s gives 11 s
    // and 1,200,000,000 ns, carried to 12.2 s.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    // The deadline is absolute, so repeating the call does not lengthen the wait.
    int result;
    do
        result = pthread_mutex_timedlock(&_mutex, &deadline);
    while (result == EINTR);
    return finishLock(result);
}

bool PlatformSharedMutex::tryLock()
{
    return finishLock(pthread_mutex_trylock(&_mutex));
}

bool PlatformSharedMutex::unlock()
{
    return pthread_mutex_unlock(&_mutex) == 0;
}
