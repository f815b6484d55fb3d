#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A bounded queue of short MIDI messages (up to three bytes) with their due
// times, made whole beforehand: any number of threads put messages in
// (an audio thread among them) and one thread takes them out, without
// allocating, locking or calling the system. A full ring refuses the
// message and counts it.
class GNMidiMessageRing {
public:
    struct Message {
        double time = 0;
        uint8_t length = 0;
        uint8_t bytes[3] = { 0, 0, 0 };
    };

    // The capacity is rounded up to a power of two, at least 2.
    explicit GNMidiMessageRing(size_t capacity);
    ~GNMidiMessageRing();
    GNMidiMessageRing(const GNMidiMessageRing&) = delete;
    GNMidiMessageRing& operator=(const GNMidiMessageRing&) = delete;

    size_t getCapacity() const { return _mask + 1; }
    // False (and counted) when the ring is full. Any thread; allocates
    // nothing, takes no lock.
    bool push(const Message& message) noexcept;
    // Puts each channel or system message of the bytes in, each with the
    // time; the number put in. A message whose length the status does not
    // tell (system exclusive, a data byte without status) ends the walk.
    // Any thread; allocates nothing, takes no lock.
    int32_t pushBytes(const uint8_t* bytes, int32_t length, double time) noexcept;
    // The oldest message, or false when there is none. One thread only.
    bool pop(Message* message) noexcept;
    int64_t getRefusedCount() const { return _refused.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<size_t> sequence { 0 };
        Message message;
    };

    std::unique_ptr<Cell[]> _cells;
    size_t _mask = 0;
    alignas(64) std::atomic<size_t> _enqueue { 0 };
    alignas(64) std::atomic<size_t> _dequeue { 0 };
    std::atomic<int64_t> _refused { 0 };
};
