#pragma once

#include "GNAudio/GNAudioTimeManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// A stand-in for the audio thread: one buffer of the shared time manager per
// round the test announces with nextRound(), started as that round begins so
// that buffers overlap what the test does next. Inside every buffer it runs
// `read`, which answers whether what it read was whole; finish() waits for
// at least one buffer, stops the thread and answers how many reads were not.
class BufferReaderThread {
public:
    explicit BufferReaderThread(std::function<bool()> read)
        : _read(std::move(read))
        , _thread([this] { run(); })
    {
    }
    ~BufferReaderThread()
    {
        if (_thread.joinable()) {
            _stop.store(true);
            _thread.join();
        }
    }
    BufferReaderThread(const BufferReaderThread&) = delete;
    BufferReaderThread& operator=(const BufferReaderThread&) = delete;

    void nextRound() { _rounds.fetch_add(1); }
    int64_t finish()
    {
        while (_buffers.load() == 0)
            std::this_thread::yield();
        _stop.store(true);
        _thread.join();
        return _faults.load();
    }

private:
    void run()
    {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        int32_t last = -1;
        while (!_stop.load()) {
            const int32_t round = _rounds.load();
            if (round == last) {
                std::this_thread::yield();
                continue;
            }
            last = round;
            manager->willProcessBuffer(64);
            if (!_read())
                _faults.fetch_add(1);
            manager->didProcessBuffer();
            _buffers.fetch_add(1);
        }
    }

    std::function<bool()> _read;
    std::atomic<bool> _stop { false };
    std::atomic<int64_t> _buffers { 0 };
    std::atomic<int64_t> _faults { 0 };
    std::atomic<int32_t> _rounds { 0 };
    std::thread _thread;
};
