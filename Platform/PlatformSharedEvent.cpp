#include "Platform/PlatformSharedEvent.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Shared futexes (no private flag): the kernel finds the waiters of the word
// through the shared page, whatever address each process maps it at.
long futexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* relative)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, relative, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>* word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

int64_t nowNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

void PlatformSharedEvent::signal()
{
    _signalled.store(1, std::memory_order_release);
    futexWake(&_signalled, 1);
}

void PlatformSharedEvent::reset()
{
    _signalled.store(0, std::memory_order_release);
}

bool PlatformSharedEvent::wait(int64_t timeoutMilliseconds)
{
    const int64_t deadline = timeoutMilliseconds < 0 ? 0 : nowNanoseconds() + timeoutMilliseconds * 1000000;
    for (;;) {
        uint32_t expected = 1;
        if (_signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return true;
        timespec remaining;
        timespec* limit = nullptr;
        if (timeoutMilliseconds >= 0) {
            int64_t left = deadline - nowNanoseconds();
            if (left <= 0)
                return false;
            remaining.tv_sec = static_cast<time_t>(left / 1000000000);
            remaining.tv_nsec = static_cast<long>(left % 1000000000);
            limit = &remaining;
        }
        // Sleeps only while the word still reads "not signalled"; a signal
        // between the exchange above and this call makes it return at once.
        futexWait(&_signalled, 0, limit);
    }
}
