#pragma once

#include <cstdint>
#include <pthread.h>

// An auto-reset event: binary, initially not signalled. A signal releases one
// wait and the event resets; two signals with no wait between release only one.
class PlatformEvent {
public:
    PlatformEvent();
    ~PlatformEvent();
    PlatformEvent(const PlatformEvent&) = delete;
    PlatformEvent& operator=(const PlatformEvent&) = delete;

    void signal();
    bool wait();
    // Answers false when the time ran out before a signal arrived.
    bool waitMilliseconds(int64_t milliseconds);

private:
    pthread_mutex_t _mutex;
    pthread_cond_t _condition;
    bool _signalled = false;
};
