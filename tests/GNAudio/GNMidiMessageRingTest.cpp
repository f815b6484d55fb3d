// The ring that takes MIDI messages from audio threads: how it splits a
// packet's bytes into messages, its order across the wrap, a full ring
// refusing and counting, and several threads putting in while one takes
// out, all without allocating.
#include "GNAudio/GNMidiMessageRing.h"

#include "GNFoundation/GNNoAllocationScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes two uppercase hex digits per byte, high nibble first, and reads only the first `length`
// bytes, so 0x92 0x40 0x64 becomes "924064" and a one-byte clock becomes "F8".
std::string hexOf(const GNMidiMessageRing::Message& message)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < message.length; ++i) {
        text += digits[message.bytes[i] >> 4];
        text += digits[message.bytes[i] & 15];
    }
    return text;
}

// Empties the ring, oldest message first. It stops at the first failed pop, so the result is
// complete only when no other thread is still putting messages in.
std::vector<std::string> drain(GNMidiMessageRing& ring)
{
    std::vector<std::string> messages;
    GNMidiMessageRing::Message message;
    while (ring.pop(&message))
        messages.push_back(hexOf(message));
    return messages;
}

TEST(GNMidiMessageRing, BytesAreSplitIntoTheirMessages)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> messages;
    };
    // The status byte decides the length: C3 and D3 take one data byte, F8 none, the others here
    // two. In the exclusive case the note off after F7 is not expected either, because nothing
    // from F0 onwards is taken.
    const Case cases[] = {
        { "note on and off", { 0x92, 0x40, 0x64, 0x82, 0x40, 0x00 }, { "924064", "824000" } },
        { "program change and pressure", { 0xC3, 0x05, 0xD3, 0x40 }, { "C305", "D340" } },
        { "pitch bend, clock, controller", { 0xE1, 0x00, 0x40, 0xF8, 0xB1, 0x0B, 0x7F }, { "E10040", "F8", "B10B7F" } },
        { "system exclusive ends the walk", { 0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x80, 0x3C, 0x00 }, { "903C40" } },
        { "data without status", { 0x3C, 0x40 }, {} },
        { "a message cut short", { 0x90, 0x3C }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNMidiMessageRing ring(16);
        int32_t pushed = 0;
        {
            // The scope closes before the checks, whose strings and vectors allocate.
            GNNoAllocationScope tripwire;
            pushed = ring.pushBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 12.5);
        }
        // The result counts messages, not bytes: the six bytes of the first case give 2.
        EXPECT_EQ(pushed, static_cast<int32_t>(c.messages.size()));
        GNMidiMessageRing::Message first;
        if (!c.messages.empty()) {
            ASSERT_TRUE(ring.pop(&first));
            EXPECT_EQ(first.time, 12.5);
            EXPECT_EQ(hexOf(first), c.messages[0]);
            std::vector<std::string> rest = drain(ring);
            EXPECT_EQ(rest, std::vector<std::string>(c.messages.begin() + 1, c.messages.end()));
        } else {
            EXPECT_FALSE(ring.pop(&first));
        }
    }
}

TEST(GNMidiMessageRing, AFullRingRefusesAndCountsAndKeepsItsOrderAcrossTheWrap)
{
    for (const size_t capacity : { size_t { 2 }, size_t { 5 }, size_t { 64 } }) {
        SCOPED_TRACE(capacity);
        GNMidiMessageRing ring(capacity);
        const size_t size = ring.getCapacity();
        EXPECT_GE(size, capacity);
        // True only of a power of two once zero is ruled out above: 8 & 7 is 0, whereas 5 & 4 is
        // 4, so a request for 5 has to be rounded up.
        EXPECT_EQ(size & (size - 1), 0u);
        // Both counters run on through the rounds, so a message left over from an earlier round
        // would show up as a mismatch. The mask keeps the data byte below 0x80, where it cannot
        // pass for a status.
        uint8_t next = 0;
        uint8_t expected = 0;
        for (int round = 0; round < 3; ++round) {
            GNNoAllocationScope tripwire;
            for (size_t i = 0; i < size; ++i) {
                const uint8_t bytes[] = { 0x90, static_cast<uint8_t>(next++ & 0x7F), 0x40 };
                ASSERT_EQ(ring.pushBytes(bytes, 3, 0), 1);
            }
            const uint8_t extra[] = { 0x80, 0x00, 0x00 };
            EXPECT_EQ(ring.pushBytes(extra, 3, 0), 0);
            GNMidiMessageRing::Message message;
            for (size_t i = 0; i < size; ++i) {
                ASSERT_TRUE(ring.pop(&message));
                EXPECT_EQ(message.bytes[1], expected++ & 0x7F);
            }
            EXPECT_FALSE(ring.pop(&message));
        }
        // One refusal in each of the three rounds, whatever the capacity; the failed pops add
        // nothing.
        EXPECT_EQ(ring.getRefusedCount(), 3);
    }
}

TEST(GNMidiMessageRingThreads, SeveralThreadsPutInWhileOneTakesOut)
{
    constexpr int kProducers = 3;
    constexpr int kMessages = 20000;
    GNMidiMessageRing ring(256);
    std::atomic<bool> go { false };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load(std::memory_order_acquire)) { }
            GNNoAllocationScope tripwire;
            // `i` moves on only when the ring accepts the message, so a refusal by a full ring
            // means another try and not a loss.
            for (int i = 0; i < kMessages;) {
                GNMidiMessageRing::Message message;
                message.time = i;
                message.length = 3;
                // The low nibble names the producer: thread 2 sends 0x92, and the reader gets 2
                // back with & 0x0F.
                message.bytes[0] = static_cast<uint8_t>(0x90 | p);
                message.bytes[1] = static_cast<uint8_t>(i & 0x7F);
                message.bytes[2] = static_cast<uint8_t>((i >> 7) & 0x7F);
                if (ring.push(message))
                    ++i;
            }
        });
    }
    go.store(true, std::memory_order_release);
    std::vector<int> seen(kProducers, 0);
    int total = 0;
    // Ends by count, since an empty ring may only mean that the producers have fallen behind.
    while (total < kProducers * kMessages) {
        GNMidiMessageRing::Message message;
        if (!ring.pop(&message))
            continue;
        const int p = message.bytes[0] & 0x0F;
        // Guards the index into `seen`.
        ASSERT_LT(p, kProducers);
        // Each thread's messages arrive in the order it put them in.
        EXPECT_EQ(static_cast<int>(message.time), seen[p]);
        ++seen[p];
        ++total;
    }
    for (std::thread& producer : producers)
        producer.join();
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(seen[p], kMessages);
}

} // namespace
