#pragma once

#include <atomic>
#include <cstdint>

// An auto-reset event that lives inside shared memory and serves every
// process that maps it, at whatever address: binary, initially not
// signalled; a signal releases one wait and the event resets, and two signals
// with no wait between release only one. It holds no lock, so a process that
// dies while waiting or signalling leaves it usable.
//
// Zeroed memory is a valid event that is not signalled.
class PlatformSharedEvent {
public:
    void signal();
    void reset();
    // Answers true when a signal was taken, false when the time ran out (a
    // negative time waits without limit).
    bool wait(int64_t timeoutMilliseconds);

private:
    std::atomic<uint32_t> _signalled { 0 };
};

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
    "the event's word is shared with other processes");
