#pragma once

#include "Platform/PlatformMessageQueue.h"

// Steps the clock of the message queues' timers by hand for the length of a
// test: time stands still until advance is called.
class ManualQueueClock {
public:
    ManualQueueClock()
    {
        time() = 100;
        PlatformMessageQueue::setClockForTesting(&now);
    }
    ~ManualQueueClock() { PlatformMessageQueue::setClockForTesting(nullptr); }
    ManualQueueClock(const ManualQueueClock&) = delete;
    ManualQueueClock& operator=(const ManualQueueClock&) = delete;

    void advance(double seconds) { time() += seconds; }

private:
    static double& time()
    {
        static double seconds = 0;
        return seconds;
    }
    static double now() { return time(); }
};
