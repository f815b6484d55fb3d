#pragma once

#include "GNAudio/GNMidiComponent.h"

#include <atomic>
#include <cstdint>

class GNMidiEvent;
class GNString;

// The hand-over point between the threads that produce MIDI (input ports on
// the MIDI input thread) and one consumer on another thread (the audio
// thread's event mapper and instruments, or the user-interface thread of a
// control surface). Any number of producers push packets, the one consumer
// pulls packets or single events, and neither waits for the other: packets
// pass through a ring of 1024 places with atomic positions.
//
// The consumer releases nothing: a place it has drained keeps its packet
// until a producer reuses the place and releases the packet there, so the
// last release of a packet never happens on the audio thread.
class GNMidiQueue : public GNMidiComponent {
    GN_DECLARE_CLASS(GNMidiQueue)
public:
    static constexpr int32_t kCapacity = 1024;

    ~GNMidiQueue() override;

    // Posts "GNMidiQueueDidReceiveEventsNotification" when idle, coalesced,
    // through the distributed center after every packet. Off by default.
    void setPostsNotifications(bool postsNotifications);
    // Queues a packet of its own holding the received packet's events and
    // time (no source); a packet without events then queues nothing. Off
    // by default.
    void setCopiesPackets(bool copiesPackets);

    // On the producer's thread: parses raw bytes there, so that the consumer
    // never parses. A full queue drops the packet and counts it.
    void receivePacket(GNMidiEventPacket* packet) override;

    // The consumer's operations; one consumer per queue.
    // The oldest packet, autoreleased, or null.
    GNMidiEventPacket* dequeuePacket();
    // The next event in arrival order, autoreleased, with the time and the
    // source of its packet; null when none is queued.
    GNMidiEvent* dequeueEventWithTime(double* time, GNMidiComponent** source);
    GNMidiEvent* dequeueEvent();
    // The same for the audio thread: the event belongs to the queue and stays
    // valid until the consumer's next call. Audio thread; allocates nothing.
    GNMidiEvent* dequeueEventForAudioThread(double* time, GNMidiComponent** source) noexcept;

    // Packets refused because the queue was full.
    int64_t getDroppedPacketCount() const;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Place {
        std::atomic<uint64_t> sequence;
        GNMidiEventPacket* packet;  // retained; stays after draining until reused
    };

    bool enqueue(GNMidiEventPacket* packet);
    // The consumer's side: the next filled place, kept from the producers
    // until freed.
    GNMidiEventPacket* takePlace(uint64_t* position) noexcept;
    void freePlace(uint64_t position) noexcept;

    Place* _places = nullptr;
    std::atomic<uint64_t> _enqueuePosition { 0 };
    std::atomic<bool> _postsNotifications { false };
    std::atomic<bool> _copiesPackets { false };
    std::atomic<int64_t> _droppedPackets { 0 };

    // The consumer's alone.
    uint64_t _dequeuePosition = 0;
    GNMidiEventPacket* _currentPacket = nullptr;  // lives in the place it came from
    uint64_t _currentPosition = 0;
    int32_t _currentIndex = 0;
};

// "GNMidiQueueDidReceiveEventsNotification", made once.
GNString* GNMidiQueueGetDidReceiveEventsNotification();
