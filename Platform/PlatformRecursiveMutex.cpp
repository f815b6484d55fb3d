/*
 * Wraps a POSIX mutex of the recursive type: the constructor passes that type through a
 * short-lived attribute object, and lock and tryLock answer true when pthreads returns 0, false
 * for any error.
 */
#include "Platform/PlatformRecursiveMutex.h"

PlatformRecursiveMutex::PlatformRecursiveMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

PlatformRecursiveMutex::~PlatformRecursiveMutex()
{
    pthread_mutex_destroy(&_mutex);
}

bool PlatformRecursiveMutex::lock()
{
    return pthread_mutex_lock(&_mutex) == 0;
}

bool PlatformRecursiveMutex::tryLock()
{
    return pthread_mutex_trylock(&_mutex) == 0;
}

void PlatformRecursiveMutex::unlock()
{
    pthread_mutex_unlock(&_mutex);
}
