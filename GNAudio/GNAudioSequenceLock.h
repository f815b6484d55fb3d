#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A small record one thread writes while others read it without waiting for
// a lock: a MIDI receiver's estimate of where the master is, which the
// application reads per audio buffer. The writer bumps a sequence number to
// odd, stores the record, and bumps it to even; a reader copies the record
// and keeps the copy only when the sequence was even and unchanged around
// it, else copies again. Readers never write, so they never hold up the
// writer; writers are serialised by their owner.
template <typename T>
class GNAudioSequenceLock {
    static_assert(std::is_trivially_copyable_v<T>, "the record is copied word by word");

public:
    GNAudioSequenceLock() { write(T {}); }
    GNAudioSequenceLock(const GNAudioSequenceLock&) = delete;
    GNAudioSequenceLock& operator=(const GNAudioSequenceLock&) = delete;

    // One writer at a time. Allocates nothing, takes no lock.
    void write(const T& value) noexcept
    {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const uint32_t sequence = _sequence.load(std::memory_order_relaxed);
        _sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < kWords; ++i)
            _words[i].store(words[i], std::memory_order_relaxed);
        _sequence.store(sequence + 2, std::memory_order_release);
    }

    // Any thread, the audio thread included. Allocates nothing, takes no lock.
    T read() const noexcept
    {
        uint64_t words[kWords];
        for (;;) {
            const uint32_t before = _sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            for (size_t i = 0; i < kWords; ++i)
                words[i] = _words[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (_sequence.load(std::memory_order_relaxed) == before)
                break;
        }
        T value;
        std::memcpy(&value, words, sizeof(T));
        return value;
    }

private:
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    std::atomic<uint32_t> _sequence { 0 };
    std::atomic<uint64_t> _words[kWords];
};
