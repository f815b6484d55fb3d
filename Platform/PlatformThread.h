#pragma once

#include <atomic>
#include <cstdint>

// Operating-system threads. The framework's thread records sit on top of this;
// nothing here knows about objects.
class PlatformThread {
public:
    using Entry = void (*)(void* argument);

    // Starts a detached-or-joinable thread running entry(argument). Answers false
    // when the system refuses; `errorCode` then holds the system's error number.
    static bool start(Entry entry, void* argument, PlatformThread** thread, int* errorCode);

    // A process-unique, never-reused-while-alive number for the calling thread.
    static uint64_t getCurrentThreadId();

    static void sleepMilliseconds(int64_t milliseconds);
    static void yield();

    // Ends the calling thread at once; the thread's own stack is not unwound.
    [[noreturn]] static void exitCurrentThread();

    // Priority codes of the framework: 0 above normal, 1 below normal, 2 highest,
    // 3 idle, 4 lowest, 63 time critical, anything else normal. Answers whether the
    // system applied it (real-time classes need rights the user may not have).
    static bool setCurrentThreadPriority(int code);
    bool setPriority(int code);
    // The priority code last applied to this thread through the layer, or -1.
    int getAppliedPriority() const;
    static int getCurrentThreadAppliedPriority();

    uint64_t getThreadId() const;
    bool join();
    // Stops the thread without its cooperation; only for threads that hang.
    bool terminate();

    ~PlatformThread();

private:
    PlatformThread() = default;
    struct Start;
    static void* run(void* start);

    unsigned long _handle = 0;
    uint64_t _threadId = 0;
    bool _joined = false;
    std::atomic<int> _appliedPriority { -1 };
};
