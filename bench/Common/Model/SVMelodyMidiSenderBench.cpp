// One pass of a melody's MIDI sender over a melody of 10,000 events, each
// handed into a ring made beforehand as an output port takes them from the
// audio thread, against a plain loop over the same events, sorted the same
// way, into a ring of the same kind: at most 1.5x.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiMessageRing.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"

#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kEvents = 10000;

// Takes what the sender hands over from the audio thread into its ring, as
// an open output port does.
class RingDestination : public GNMidiComponent {
public:
    GNMidiMessageRing* getRealTimeRing() noexcept override { return &ring; }
    GNMidiMessageRing ring { 16384 };
};

struct PlainEvent {
    double songTime;
    uint8_t bytes[3];
};

size_t drain(GNMidiMessageRing& ring)
{
    size_t count = 0;
    GNMidiMessageRing::Message message;
    while (ring.pop(&message))
        ++count;
    return count;
}

void senderPassAgainstPlainLoop(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    SVTimeTrack* track = arrangement->getTimeTrack();
    // Notes on and off, a 16th apart, over 32 keys of two channels.
    GNList* packets = GNList::create();
    std::vector<PlainEvent> plain;
    for (int i = 0; i < kEvents; ++i) {
        const bool on = (i & 1) == 0;
        const auto key = static_cast<uint8_t>(48 + (i / 2) % 32);
        const auto status = static_cast<uint8_t>((on ? 0x90 : 0x80) | ((i / 64) & 1));
        const double quarters = 0.25 * (i / 2) + (on ? 0.0 : 0.2);
        packets->addObject(SVMelody::createMidiEvent(status, key, on ? 100 : 0, quarters));
        plain.push_back({ track->getTimeForQuarters(quarters), { status, key, static_cast<uint8_t>(on ? 100 : 0) } });
    }
    std::stable_sort(plain.begin(), plain.end(), [](const PlainEvent& a, const PlainEvent& b) {
        return a.songTime < b.songTime;
    });
    GNRef<SVMelodyMidiSender> sender = SVMelodyMidiSender::allocAndInit();
    GNOwned<RingDestination> destination = GNAllocAndInit<RingDestination>();
    GNMidiConnect(sender, destination.get());
    sender->setActive(true);
    if (!sender->setEvents(packets, track) || sender->getEventCount() != kEvents) {
        failBenchmark(state, "the sender did not take the events");
        return;
    }
    const double end = plain.back().songTime + 1.0;
    GNMidiMessageRing ring(16384);
    size_t oursSent = 0;
    size_t peerSent = 0;
    const auto ours = [&] {
        // A fresh start: positioned anew, nothing sounding to end.
        sender->timeManagerWillStartPlaying(nullptr);
        sender->sendEventsInSongTimeRange(0.0, end, 100.0, end);
        oursSent = drain(destination->ring);
    };
    const auto peer = [&] {
        const double secondsPerSongSecond = end / end;
        for (const PlainEvent& event : plain)
            ring.pushBytes(event.bytes, 3, 100.0 + event.songTime * secondsPerSongSecond);
        peerSent = drain(ring);
    };
    compareCallsInTurns(state, ours, peer, 1, 1.5);
    if (oursSent != static_cast<size_t>(kEvents) || peerSent != static_cast<size_t>(kEvents))
        failBenchmark(state, "a side did not hand over every event");
    sender->setActive(false);
    sender->removeAllConnections();
    arrangement->dismantle();
}

BENCHMARK(senderPassAgainstPlainLoop)->Iterations(61)->Unit(benchmark::kMicrosecond);

} // namespace
