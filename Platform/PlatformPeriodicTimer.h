#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A periodic timer of its own thread, on the system's monotonic timer
// (timerfd): the multimedia timer of a device fed in timer mode. Ticks that
// come while a callback still runs are merged into one.
class PlatformPeriodicTimer {
public:
    using Callback = void (*)(void* context) noexcept;

    PlatformPeriodicTimer();
    ~PlatformPeriodicTimer();
    PlatformPeriodicTimer(const PlatformPeriodicTimer&) = delete;
    PlatformPeriodicTimer& operator=(const PlatformPeriodicTimer&) = delete;

    // Calls back every period from a new thread with the priority code given
    // (PlatformThread's codes; not applied where the system refuses). False
    // when the system gives no timer or thread, or a timer runs already.
    // `threadStarts` and `threadEnds`, when given, run on the timer's thread
    // before its first tick and after its last.
    bool start(int32_t periodMilliseconds, Callback callback, void* context, int priorityCode,
        Callback threadStarts = nullptr, Callback threadEnds = nullptr);
    // The same with a period in nanoseconds, for periods that are no whole
    // number of milliseconds (256 frames at 48 kHz: 5333333 ns).
    bool startWithPeriodNanoseconds(int64_t periodNanoseconds, Callback callback, void* context, int priorityCode,
        Callback threadStarts = nullptr, Callback threadEnds = nullptr);
    // Ends the thread after the tick in progress. Not from the callback.
    void stop();
    bool isRunning() const { return _running.load(std::memory_order_acquire); }

private:
    void run();

    int _timer = -1;
    int _wake[2] = { -1, -1 };
    Callback _callback = nullptr;
    Callback _threadStarts = nullptr;
    Callback _threadEnds = nullptr;
    void* _context = nullptr;
    int _priority = 0;
    std::atomic<bool> _running { false };
    std::thread _thread;
};
