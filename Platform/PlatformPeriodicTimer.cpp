/*
 * Runs a callback at a fixed period on its own thread, which sleeps in poll on two descriptors: a
 * timerfd for the ticks and a pipe that stop writes to. Starting creates the descriptors, arms the
 * timer, stores the callbacks and only then launches run; stop wakes the thread, joins it and
 * closes everything, and also cleans up after a start that failed halfway.
 */
#include "Platform/PlatformPeriodicTimer.h"

#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformThread.h"

#include <cerrno>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

PlatformPeriodicTimer::PlatformPeriodicTimer() = default;

PlatformPeriodicTimer::~PlatformPeriodicTimer()
{
    stop();
}

bool PlatformPeriodicTimer::start(int32_t periodMilliseconds, Callback callback, void* context, int priorityCode,
    Callback threadStarts, Callback threadEnds)
{
    if (periodMilliseconds < 1)
        return false;
    // Widened before multiplying, as 32 bits would overflow from 2148 ms on.
    return startWithPeriodNanoseconds(static_cast<int64_t>(periodMilliseconds) * 1000000, callback, context,
        priorityCode, threadStarts, threadEnds);
}

bool PlatformPeriodicTimer::startWithPeriodNanoseconds(int64_t periodNanoseconds, Callback callback, void* context,
    int priorityCode, Callback threadStarts, Callback threadEnds)
{
    if (_running.load(std::memory_order_acquire) || !callback || periodNanoseconds < 1)
        return false;
    _timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (_timer < 0)
        return false;
    if (pipe(_wake) != 0) {
        close(_timer);
        _timer = -1;
        return false;
    }
    itimerspec period {};
    // The nanosecond field must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
    period.it_interval.tv_sec = static_cast<time_t>(periodNanoseconds / 1000000000);
    period.it_interval.tv_nsec = static_cast<long>(periodNanoseconds % 1000000000);
    // The first tick comes after one full period; a zero first value would leave the timer
    // disarmed.
    period.it_value = period.it_interval;
    if (timerfd_settime(_timer, 0, &period, nullptr) != 0) {
        stop();
        return false;
    }
    _callback = callback;
    _threadStarts = threadStarts;
    _threadEnds = threadEnds;
    _context = context;
    _priority = priorityCode;
    // Set before the thread exists, so isRunning is already true in the first tick. The fields
    // above must be written by then too, because run reads them without a lock.
    _running.store(true, std::memory_order_release);
    try {
        _thread = std::thread([this] { run(); });
    } catch (...) {
        _running.store(false, std::memory_order_release);
        stop();
        return false;
    }
    return true;
}

void PlatformPeriodicTimer::stop()
{
    if (_thread.joinable()) {
        const char quit = 'q';
        ssize_t ignored = write(_wake[1], &quit, 1);
        (void)ignored;
        // The join comes before the descriptors are closed, since run may still be polling them.
        _thread.join();
    }
    _running.store(false, std::memory_order_release);
    for (int* descriptor : { &_timer, &_wake[0], &_wake[1] }) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
}

void PlatformPeriodicTimer::run()
{
    // The timer's thread is ours: a crash in a tick is reported.
    PlatformCrashHandler::prepareThread();
    PlatformThread::setCurrentThreadPriority(_priority);
    if (_threadStarts)
        _threadStarts(_context);
    pollfd descriptors[2] = { { _timer, POLLIN, 0 }, { _wake[0], POLLIN, 0 } };
    for (;;) {
        if (poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Checked before the timer, so a tick that is due together with the stop request is
        // dropped.
        if (descriptors[1].revents)
            break;
        // The read returns the expirations since the last read and resets them; if three periods
        // passed during a callback it gives 3 and one call follows.
        uint64_t expirations = 0;
        if (read(_timer, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
            _callback(_context);
    }
    if (_threadEnds)
        _threadEnds(_context);
}
