#pragma once

#include "Common/Model/SVDetectionShared.h"

#include <atomic>
#include <mutex>
#include <thread>

// Runs `body` on this thread while another thread holds the process-wide
// detection lock: that thread took it before `body` starts and lets go a
// while after, setting the flag `body` is given. Work in `body` that takes
// the lock can only end once the flag is set.
template <typename Body>
void whileAnotherThreadHoldsTheDetectionLock(Body body)
{
    std::atomic<bool> holding { false };
    std::atomic<bool> starting { false };
    std::atomic<bool> released { false };
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(SVGetDetectionLock());
        holding.store(true, std::memory_order_release);
        while (!starting.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
        released.store(true, std::memory_order_release);
    });
    while (!holding.load(std::memory_order_acquire))
        std::this_thread::yield();
    starting.store(true, std::memory_order_release);
    body(static_cast<const std::atomic<bool>&>(released));
    holder.join();
}
