/*
 * Passes short MIDI messages from many threads to one through a fixed array of cells. Each cell's
 * sequence number tells whose turn it is: equal to a position, the cell is free for that push; one
 * higher, it is ready for that pop. The release store of the number publishes the message, and the
 * acquire load on the other side makes it visible.
 */
#include "GNAudio/GNMidiMessageRing.h"

namespace {

// A power of two lets position & _mask stand for the remainder: a capacity of 5 gives 8 cells, and
// position 9 falls on cell 1.
size_t powerOfTwoAtLeast(size_t capacity)
{
    size_t size = 2;
    while (size < capacity)
        size <<= 1;
    return size;
}

// The length of the message that starts with the status byte; 0 when the
// status does not tell it.
int32_t messageLength(uint8_t status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0: case 0xF7: return 0;
    default: return 1;
    }
}

} // namespace

GNMidiMessageRing::GNMidiMessageRing(size_t capacity)
{
    const size_t size = powerOfTwoAtLeast(capacity);
    _cells = std::make_unique<Cell[]>(size);
    for (size_t i = 0; i < size; ++i)
        _cells[i].sequence.store(i, std::memory_order_relaxed);
    _mask = size - 1;
}

GNMidiMessageRing::~GNMidiMessageRing() = default;

bool GNMidiMessageRing::push(const Message& message) noexcept
{
    size_t position = _enqueue.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = _cells[position & _mask];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            // Winning the exchange reserves the cell for this thread alone; a failed exchange
            // reloads position and the loop tries again.
            if (_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.message = message;
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            _refused.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = _enqueue.load(std::memory_order_relaxed);
        }
    }
}

int32_t GNMidiMessageRing::pushBytes(const uint8_t* bytes, int32_t length, double time) noexcept
{
    int32_t pushed = 0;
    int32_t at = 0;
    while (bytes && at < length) {
        const int32_t size = messageLength(bytes[at]);
        // A message cut off at the end is not put in.
        if (size == 0 || at + size > length)
            break;
        Message message;
        message.time = time;
        message.length = static_cast<uint8_t>(size);
        for (int32_t i = 0; i < size; ++i)
            message.bytes[i] = bytes[at + i];
        if (push(message))
            ++pushed;
        // A refused message is passed over too, so later ones may still go in.
        at += size;
    }
    return pushed;
}

bool GNMidiMessageRing::pop(Message* message) noexcept
{
    const size_t position = _dequeue.load(std::memory_order_relaxed);
    Cell& cell = _cells[position & _mask];
    const size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (sequence != position + 1)
        return false;
    *message = cell.message;
    // Frees the cell for the next round: with 4 cells, popping position 5 stores 9.
    cell.sequence.store(position + _mask + 1, std::memory_order_release);
    _dequeue.store(position + 1, std::memory_order_relaxed);
    return true;
}
