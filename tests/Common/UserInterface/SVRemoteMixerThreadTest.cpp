// A control surface's threads against each other: the MIDI input thread
// fills the surface's queue and the output port's sender thread sends while
// the user-interface thread drains the queue, refreshes, and disables and
// enables the surface again. Every message that leaves is whole, and the
// surface ends in step with its arrangement.
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "GNAudio/GNMidiQueue.h"
#include "tests/Common/UserInterface/RemoteSurfaceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

class SVRemoteMixerThreads : public RemoteSurfaceTest { };

// Whether the bytes are one whole message as the port sends it.
bool isWholeMessage(const SurfaceBytes& bytes)
{
    if (bytes.empty() || bytes[0] < 0x80)
        return false;
    if (bytes[0] == 0xF0) {
        for (size_t i = 1; i + 1 < bytes.size(); ++i)
            if (bytes[i] >= 0x80)
                return false;
        return bytes.back() == 0xF7;
    }
    return bytes.size() == 3 && bytes[1] < 0x80 && bytes[2] < 0x80;
}

} // namespace

TEST_F(SVRemoteMixerThreads, InputAndSenderThreadsRunBesideTheHandlingRefreshesAndReenabling)
{
    PlatformMidiLoopback& ports = surfaceTestPorts();
    SVArrangement* arrangement = nullptr;
    SVRemoteMixerMackie* surface = enabledSurface<SVRemoteMixerMackie>(12, &arrangement);
    constexpr int32_t kEvents = 3000;
    constexpr int32_t kBatch = 200;  // well within the queue's room
    std::atomic<bool> fed { false };
    std::atomic<int32_t> rounds { 0 };
    std::thread feeder([&] {
        for (int32_t i = 0; i < kEvents; ++i) {
            // A fader, a pot and a mute button of strips 1..8 in turn.
            const uint8_t strip = static_cast<uint8_t>(i % 8);
            const uint8_t bend[3] = { static_cast<uint8_t>(0xE0 | strip), static_cast<uint8_t>((i * 16) & 0x70),
                static_cast<uint8_t>(i % 128) };
            const uint8_t pot[3] = { 0xB0, static_cast<uint8_t>(16 + strip), static_cast<uint8_t>(i % 2 ? 1 : 65) };
            const uint8_t mute[3] = { 0x90, static_cast<uint8_t>(16 + strip), static_cast<uint8_t>(i % 3 ? 0 : 127) };
            ports.receive(0, bend, 3);
            ports.receive(0, pot, 3);
            ports.receive(0, mute, 3);
            if ((i + 1) % kBatch == 0) {
                // A batch in the queue: the user-interface thread takes a few
                // rounds over it (a refresh and a re-enabling among them)
                // before the next batch comes.
                ports.waitUntilDelivered();
                const int32_t seen = rounds.load(std::memory_order_acquire);
                while (rounds.load(std::memory_order_acquire) < seen + 10)
                    std::this_thread::yield();
            }
        }
        fed.store(true, std::memory_order_release);
    });
    int32_t reenabled = 0;
    while (!fed.load(std::memory_order_acquire)) {
        dispatchPending();
        surface->processQueuedEvents();
        const int32_t round = rounds.load(std::memory_order_relaxed) + 1;
        if (round % 7 == 0)
            surface->refreshAll();
        if (round % 29 == 0) {
            surface->disable();
            surface->enable();
            surface->setArrangement(arrangement);
            ++reenabled;
        }
        rounds.store(round, std::memory_order_release);
        std::this_thread::yield();
    }
    feeder.join();
    ports.waitUntilDelivered();
    dispatchPending();
    surface->processQueuedEvents();
    EXPECT_EQ(surface->getSourceQueue()->getDroppedPacketCount(), 0);
    EXPECT_GE(reenabled, 3);

    for (const SurfaceBytes& sent : takeSent(surface))
        ASSERT_TRUE(isWholeMessage(sent)) << hex({ sent });
    // The faders show their tracks' gains now: a refresh after a reset
    // moves each strip's fader to its track.
    surface->resetState();
    surface->refreshAll();
    SurfaceMessages refresh = takeSent(surface);
    for (int32_t strip = 0; strip < 8; ++strip) {
        const int32_t position = surface->convertGainToFaderValue(trackAt(arrangement, strip)->getGainFloatValue());
        const SurfaceBytes expected = { static_cast<uint8_t>(0xE0 | strip), static_cast<uint8_t>((position & 7) << 4),
            static_cast<uint8_t>(position >> 3) };
        EXPECT_NE(std::find(refresh.begin(), refresh.end(), expected), refresh.end()) << strip;
    }
}
