#pragma once

#include "GNAudio/GNAudioTimeManager.h"

#include <atomic>
#include <thread>

// A stand-in for an audio thread whose buffer never ends: from construction
// to destruction the time manager stays inside one buffer, so that every
// wait for the buffer in progress runs into its time-out.
class StalledBuffer {
public:
    explicit StalledBuffer(GNAudioTimeManager* manager)
        : _thread([this, manager] {
            manager->willProcessBuffer(64);
            _inside.store(true);
            while (!_leave.load())
                std::this_thread::yield();
            manager->didProcessBuffer();
        })
    {
        while (!_inside.load())
            std::this_thread::yield();
    }
    ~StalledBuffer() { end(); }
    StalledBuffer(const StalledBuffer&) = delete;
    StalledBuffer& operator=(const StalledBuffer&) = delete;

    // The buffer ends; the thread is gone when this returns.
    void end()
    {
        _leave.store(true);
        if (_thread.joinable())
            _thread.join();
    }

private:
    std::atomic<bool> _inside { false };
    std::atomic<bool> _leave { false };
    std::thread _thread;
};
