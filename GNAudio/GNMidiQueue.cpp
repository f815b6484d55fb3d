/*
 * Passes MIDI packets from any number of producer threads to one consumer through a fixed ring
 * that takes no lock of its own. receivePacket puts a packet, or a copy of its events, into a
 * place that enqueue claims; the consumer takes places in the same order, as whole packets or
 * event by event. Each place's sequence number says whose turn it is, and the place keeps its
 * packet retained until a producer reuses it, so the consumer need not release packets. The
 * dequeue methods share one read position without synchronization, so they must not run at the
 * same time.
 */
#include "GNAudio/GNMidiQueue.h"

#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <new>

GN_DEFINE_CLASS(GNMidiQueue, GNMidiComponent) { }

namespace {
// Maps an ever-growing position to its place: position kCapacity + 3 lands in place 3.
constexpr uint64_t kMask = GNMidiQueue::kCapacity - 1;
static_assert((GNMidiQueue::kCapacity & (GNMidiQueue::kCapacity - 1)) == 0, "the ring's size is a power of two");
} // namespace

GNString* GNMidiQueueGetDidReceiveEventsNotification()
{
    return GNString::createStaticWithConstCString("GNMidiQueueDidReceiveEventsNotification");
}

GNMidiQueue::~GNMidiQueue()
{
    if (_places) {
        for (int32_t i = 0; i < kCapacity; ++i)
            _places[i].~Place();
        GNFree(_places);
    }
}

void GNMidiQueue::initObject()
{
    GNMidiComponent::initObject();
    _places = static_cast<Place*>(GNMalloc(sizeof(Place) * kCapacity));
    // Sequence i marks place i as free for position i. Place 0 goes from 0 (free) to 1 (filled) to
    // kCapacity (free for the next round).
    for (int32_t i = 0; i < kCapacity; ++i)
        new (&_places[i]) Place { { static_cast<uint64_t>(i) }, nullptr };
}

void GNMidiQueue::releaseObjects()
{
    // No producer or consumer is left: every place's packet goes.
    for (int32_t i = 0; _places && i < kCapacity; ++i) {
        if (GNMidiEventPacket* packet = _places[i].packet) {
            _places[i].packet = nullptr;
            packet->release();
        }
    }
    // Borrowed from its place, whose reference the loop has just released, so it is cleared
    // without a release.
    _currentPacket = nullptr;
    GNMidiComponent::releaseObjects();
}

void GNMidiQueue::setPostsNotifications(bool postsNotifications)
{
    _postsNotifications.store(postsNotifications, std::memory_order_release);
}

void GNMidiQueue::setCopiesPackets(bool copiesPackets)
{
    _copiesPackets.store(copiesPackets, std::memory_order_release);
}

int64_t GNMidiQueue::getDroppedPacketCount() const
{
    return _droppedPackets.load(std::memory_order_relaxed);
}

bool GNMidiQueue::enqueue(GNMidiEventPacket* packet)
{
    uint64_t position = _enqueuePosition.load(std::memory_order_relaxed);
    Place* place;
    for (;;) {
        place = &_places[position & kMask];
        const uint64_t sequence = place->sequence.load(std::memory_order_acquire);
        // Zero means the place is free for this position. Negative means it still belongs to the
        // previous round, so the ring is full: at position kCapacity, an unread place 0 holds 1.
        // Positive means another producer has taken the position.
        const auto difference = static_cast<int64_t>(sequence - position);
        if (difference == 0) {
            // A failed exchange reloads position itself, so the loop simply tries again.
            if (_enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (difference < 0) {
            return false;
        } else {
            position = _enqueuePosition.load(std::memory_order_relaxed);
        }
    }
    GNMidiEventPacket* drained = place->packet;
    packet->retain();
    place->packet = packet;
    // Publishes the packet: the release pairs with the acquire in takePlace, so the pointer must
    // be written first.
    place->sequence.store(position + 1, std::memory_order_release);
    // The consumer is done with the packet this place held: it goes here, on
    // the producer's thread.
    if (drained)
        drained->release();
    return true;
}

void GNMidiQueue::receivePacket(GNMidiEventPacket* packet)
{
    GNMidiEventPacket* queued = nullptr;
    GNList* events = packet->getEvents();  // parses raw bytes here, not on the consumer's thread
    if (!_copiesPackets.load(std::memory_order_acquire)) {
        queued = packet;
    } else if (events && events->getCount() > 0) {
        // Made without the autorelease pool, which a producer's thread may lack.
        GNOwned<GNList> copy = GNList::allocAndInit();
        copy->addObjectsFromList(events);
        GNMidiEventPacket* own = GNMidiEventPacket::allocAndInit().detach();  // released below
        own->setEventsWithTime(copy, packet->getTime());
        queued = own;
    }
    if (queued && !enqueue(queued)) {
        _droppedPackets.fetch_add(1, std::memory_order_relaxed);
        GNLog("GNMidiQueue: queue full, packet dropped.");
    }
    // Drops the creation reference of the copy; if the ring refused it, this frees it.
    if (queued && queued != packet)
        queued->release();
    // Also reached when the packet was dropped or had no events to copy, so an observer may find
    // the queue empty.
    if (_postsNotifications.load(std::memory_order_acquire))
        GNDistributedNotificationCenter::getSharedCenter()->postNotification(
            GNMidiQueueGetDidReceiveEventsNotification(), this, nullptr, GNPostWhenIdle,
            GNCoalesceOnName | GNCoalesceOnSender);
}

GNMidiEventPacket* GNMidiQueue::takePlace(uint64_t* position) noexcept
{
    Place& place = _places[_dequeuePosition & kMask];
    // A place claimed but not yet published also ends the search, even if later places are filled;
    // this keeps packets in order.
    if (place.sequence.load(std::memory_order_acquire) != _dequeuePosition + 1)
        return nullptr;
    *position = _dequeuePosition++;
    return place.packet;
}

void GNMidiQueue::freePlace(uint64_t position) noexcept
{
    _places[position & kMask].sequence.store(position + kCapacity, std::memory_order_release);
}

GNMidiEventPacket* GNMidiQueue::dequeuePacket()
{
    uint64_t position;
    GNMidiEventPacket* packet = takePlace(&position);
    if (!packet)
        return nullptr;
    // Must precede freePlace, after which a producer may release the place's reference at any
    // moment.
    packet->retain();
    packet->autorelease();
    freePlace(position);
    return packet;
}

// Returns a borrowed event, valid until the next call. The current packet's place stays occupied
// while its events are handed out, and packets without events are skipped.
GNMidiEvent* GNMidiQueue::dequeueEventForAudioThread(double* time, GNMidiComponent** source) noexcept
{
    for (;;) {
        if (!_currentPacket) {
            _currentPacket = takePlace(&_currentPosition);
            _currentIndex = 0;
            if (!_currentPacket)
                return nullptr;
        }
        GNList* events = _currentPacket->getEvents();
        if (!events || _currentIndex >= events->getCount()) {
            // The events handed out last stay valid until this call: only
            // now may a producer release the packet.
            _currentPacket = nullptr;
            freePlace(_currentPosition);
            continue;
        }
        auto* event = static_cast<GNMidiEvent*>(events->getObjectAtIndex(_currentIndex++));
        if (time)
            *time = _currentPacket->getTime();
        if (source)
            *source = _currentPacket->getSource();
        return event;
    }
}

GNMidiEvent* GNMidiQueue::dequeueEventWithTime(double* time, GNMidiComponent** source)
{
    GNMidiEvent* event = dequeueEventForAudioThread(time, source);
    if (event) {
        // Keeps the event alive past the next call, which may free its packet's place.
        event->retain();
        event->autorelease();
    }
    return event;
}

GNMidiEvent* GNMidiQueue::dequeueEvent()
{
    return dequeueEventWithTime(nullptr, nullptr);
}
