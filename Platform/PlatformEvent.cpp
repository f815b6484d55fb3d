/*
 * Lets a thread sleep until another signals it, by keeping a flag under a mutex and waking the
 * sleeper through a condition variable.
 */
#include "Platform/PlatformEvent.h"

#include <cerrno>
#include <ctime>

PlatformEvent::PlatformEvent()
{
    pthread_mutex_init(&_mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // waitMilliseconds computes its deadline on this clock, so the condition must measure by it
    // too; the default is the realtime clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

PlatformEvent::~PlatformEvent()
{
    pthread_cond_destroy(&_condition);
    pthread_mutex_destroy(&_mutex);
}

void PlatformEvent::signal()
{
    pthread_mutex_lock(&_mutex);
    _signalled = true;
    pthread_cond_signal(&_condition);
    pthread_mutex_unlock(&_mutex);
}

bool PlatformEvent::wait()
{
    pthread_mutex_lock(&_mutex);
    while (!_signalled)
        pthread_cond_wait(&_condition, &_mutex);
    _signalled = false;
    pthread_mutex_unlock(&_mutex);
    return true;
}

bool PlatformEvent::waitMilliseconds(int64_t milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>((milliseconds % 1000) * 1000000);
    // The nanoseconds must stay below one second: 1500 ms from 10.7 s gives 11 s plus 1200000000
    // ns, carried to 12.2 s.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&_mutex);
    int rc = 0;
    while (!_signalled && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(&_condition, &_mutex, &deadline);
    // The flag decides, not rc: a signal arriving just at the deadline still counts.
    bool signalled = _signalled;
    _signalled = false;
    pthread_mutex_unlock(&_mutex);
    return signalled;
}
