// The Mackie Control surface's two busy paths, each against a peer doing
// the same work on the same data:
// - a full refresh after a reset (every fader, ring, LED, display cell and
//   time digit composed, compared with what was sent and queued for the
//   port's sender in one batch, as the identity reply brings it), against
//   the same bytes (the refresh recorded once) sent message by message
//   through PlatformMidi::sendBytes; held to 2x the peer and to 5 ms;
// - one incoming fader message (dequeued from the surface's queue, decoded,
//   the track's gain set), against decoding the same bytes and calling
//   GNAudioMixerTrack::setGainFloatValue on the same track; either gain set
//   makes the mixer tell the surface, which moves its motor fader and shows
//   the gain, so both sides do that too; held to 3x the peer and to 100 us.
// Compared in turns by the median of the turns' ratios on the wall clock.
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

PlatformMidiLoopback& ports()
{
    static PlatformMidiLoopback* loopback = [] {
        // "Peer" is the peer's own output: the surface's holds "Loop-back".
        auto* made = new PlatformMidiLoopback({ "Feed", "Loop-back", "Peer" });
        PlatformMidi::setShared(made);
        return made;
    }();
    return *loopback;
}

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// An enabled Mackie on the loop-back ports following eight tracks of its
// own arrangement, with what enabling sent gone.
struct FollowingSurface {
    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    GNOwned<SVRemoteMixerMackie> surface = SVRemoteMixerMackie::allocAndInit();

    FollowingSurface()
    {
        ports();
        GNAudioMixer* mixer = arrangement->getMixer();
        for (int32_t i = 0; i < 8; ++i) {
            GNAudioMixerTrack* track = GNAudioMixerTrack::create();
            track->setTitle(GNString::createWithFormat("Tr %d", i + 1));
            track->setGainFloatValue(0.1f * static_cast<float>(i + 1));
            track->setPanFloatValue(-0.8f + 0.2f * static_cast<float>(i));
            mixer->addTrack(track);
        }
        surface->setMidiSourceIdentifier(gn("Feed"));
        surface->setMidiDestinationIdentifier(gn("Loop-back"));
        surface->enable();
        surface->setArrangement(arrangement.get());
        waitUntilSent();
    }
    ~FollowingSurface() { surface->disable(); }

    void waitUntilSent()
    {
        GNMidiPort* port = surface->getDestinationPort();
        while (port && port->getPendingCount() > 0)
            std::this_thread::yield();
    }
};

void BM_MackieFullRefresh_vs_SendBytes(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    FollowingSurface following;
    // The refresh's bytes, recorded once, are the peer's data.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> recorded;
    ports().setSendObserver([&](int32_t index, const std::vector<uint8_t>& bytes) {
        if (index != 1)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(bytes);
    });
    following.surface->resetState();
    following.surface->refreshAll();
    following.waitUntilSent();
    ports().setSendObserver(nullptr);
    if (recorded.size() < 50) {
        failBenchmark(state, "the refresh sent too little to compare");
        return;
    }
    int error = 0;
    const PlatformMidiHandle output = ports().openDestination(2, &error);
    if (!output) {
        failBenchmark(state, "the peer's output does not open");
        return;
    }
    // Refreshes a turn: a single one lasts some microseconds, below what a
    // turn can be timed by steadily.
    constexpr int kRefreshesPerTurn = 20;
    auto ours = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        double seconds = 0.0;
        for (int refresh = 0; refresh < kRefreshesPerTurn; ++refresh) {
            const auto start = Clock::now();
            // As the identity reply brings it: in one batch of output.
            {
                SVRemoteMixerCtrl::OutputBatch batch(following.surface.get());
                following.surface->resetState();
                following.surface->refreshAll();
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            // The sender's work is the port's, as sendBytes is the peer's: it
            // finishes outside the time.
            following.waitUntilSent();
        }
        return seconds / kRefreshesPerTurn;
    };
    auto peer = [&] {
        const auto start = Clock::now();
        for (int refresh = 0; refresh < kRefreshesPerTurn; ++refresh)
            for (const std::vector<uint8_t>& message : recorded)
                PlatformMidi::getShared()->sendBytes(output, message.data(), static_cast<int32_t>(message.size()));
        return std::chrono::duration<double>(Clock::now() - start).count() / kRefreshesPerTurn;
    };
    AlternatingTurns turns(ours, peer);
    const TurnRatios& ratios = turns.run(state);
    while (ratios.count() < kMinimumTurns)
        turns.takeTurn();
    state.counters["messages"] = static_cast<double>(recorded.size());
    state.counters["ours_ms"] = ratios.oursMedian() * 1e3;
    state.counters["peer_ms"] = ratios.peerMedian() * 1e3;
    ports().closeDestination(output);
    reportTurnRatios(state, "ratio", ratios, 2.0, "a full refresh takes more than twice its peer");
    checkTimeLimit(state, ratios.oursMedian(), 0.005);
}
BENCHMARK(BM_MackieFullRefresh_vs_SendBytes)->Unit(benchmark::kMillisecond)->Iterations(101);

void BM_MackieFaderMessage_vs_DecodeAndSetGain(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    FollowingSurface following;
    GNAudioMixerTrack* track = following.surface->trackForChannel(0);
    constexpr int kMessages = 64;
    // Positions that move the fader every time, each message far enough
    // from the last that it moves the track at once.
    std::vector<GNRef<GNMidiEventPacket>> packets;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kMessages; ++i) {
        const int32_t position = 100 + 13 * i;
        const uint8_t lsb = static_cast<uint8_t>((position & 7) << 4);
        const uint8_t msb = static_cast<uint8_t>(position >> 3);
        bytes.insert(bytes.end(), { 0xE0, lsb, msb });
    }
    double eventTime = 10.0;
    GNMidiQueue* queue = following.surface->getSourceQueue();
    auto ours = [&] {
        GNOwned<GNAutoreleasePool> turnPool = GNAutoreleasePool::allocAndInit();
        // Queued as the input thread queues them, untimed.
        for (int i = 0; i < kMessages; ++i) {
            GNMidiEvent* event = GNMidiEvent::createWithBytes(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
            queue->receivePacket(GNMidiEventPacket::packetWithEvent(event, eventTime));
            eventTime += 1.0;
        }
        const auto start = Clock::now();
        following.surface->processQueuedEvents();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        following.waitUntilSent();
        return seconds / kMessages;
    };
    auto peer = [&] {
        const auto start = Clock::now();
        // The echo of the gain sets gathered as the surface gathers its own.
        SVRemoteMixerCtrl::OutputBatch batch(following.surface.get());
        for (int i = 0; i < kMessages; ++i) {
            const int32_t position = bytes[3 * i + 2] * 8 + (bytes[3 * i + 1] >> 4);
            track->setGainFloatValue(following.surface->convertFaderValueToGain(position));
        }
        following.surface->endOutputBatch();
        following.surface->beginOutputBatch();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        following.waitUntilSent();
        return seconds / kMessages;
    };
    AlternatingTurns turns(ours, peer);
    const TurnRatios& ratios = turns.run(state);
    while (ratios.count() < kMinimumTurns)
        turns.takeTurn();
    state.counters["ours_us"] = ratios.oursMedian() * 1e6;
    state.counters["peer_us"] = ratios.peerMedian() * 1e6;
    reportTurnRatios(state, "ratio", ratios, 3.0, "a fader message takes more than three times its peer");
    checkTimeLimit(state, ratios.oursMedian(), 100e-6);
}
BENCHMARK(BM_MackieFaderMessage_vs_DecodeAndSetGain)->Unit(benchmark::kMicrosecond)->Iterations(101);

} // namespace
