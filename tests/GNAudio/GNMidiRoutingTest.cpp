/*
 * Checks how MIDI packets travel through linked components, how links are undone and redone, how a
 * queue hands packets from producer to consumer, and when a sender counts as active. A link joins
 * a source to a destination and is listed by both, while packets flow only from source to
 * destination. The undo tests run the registered invocations by hand, newest first, instead of
 * asking the undo manager to do it. The queue tests put packets in with receivePacket and take
 * them out whole or event by event. The active sender list is shared by all senders, so those
 * tests look only for their own.
 */
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNMidiSender.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GNMidiRoutingTest = PoolTest;

// A component that writes what reaches it into a shared record.
class RecordingComponent : public GNMidiComponent {
public:
    // The record is borrowed, not owned, so the vector must outlive the component. Both overrides
    // write through that pointer without checking it, so create these objects here and not with a
    // bare GNAllocAndInit.
    static GNOwned<RecordingComponent> createNamed(const char* name, std::vector<std::string>* record)
    {
        GNOwned<RecordingComponent> component = GNAllocAndInit<RecordingComponent>();
        component->_name = name;
        component->_record = record;
        return component;
    }

    // The entry is written before the base class runs, because the base forwards the packet from
    // inside this call. The record therefore shows the real nesting: a component comes ahead of
    // the ones it feeds.
    void receivePacket(GNMidiEventPacket* packet) override
    {
        _record->push_back(_name + " received");
        GNMidiComponent::receivePacket(packet);
    }

    // Also writes first and forwards second. A component reached twice is recorded twice, even if
    // the base class passes the second call no further.
    void connectionsDidChange() override
    {
        _record->push_back(_name + " told");
        GNMidiComponent::connectionsDidChange();
    }

private:
    std::string _name;
    std::vector<std::string>* _record = nullptr;
};

using ComponentInTree = InUndoTree<GNMidiComponent>;
using ConnectionInTree = InUndoTree<GNMidiConnection>;

// Each status becomes one event with the same two parameters, 1 and 2, so tests tell events apart
// by status alone. Callers get a plain pointer that they do not release.
GNMidiEventPacket* packetOf(std::vector<uint8_t> statuses, double time)
{
    GNList* events = GNList::create();
    for (uint8_t status : statuses)
        events->addObject(GNMidiEvent::createWithBytes(status, 1, 2));
    return GNMidiEventPacket::packetWithEvents(events, time);
}

// Compares by identity, so another sender that merely counts as equal would not match.
bool isActive(GNMidiSender* sender)
{
    return GNMidiSender::getActiveSenders()->containsObjectIdenticalTo(sender);
}

// Counts entries instead of testing for one, since a containment check could not tell a sender
// listed once from one listed twice.
int32_t activeCount(GNMidiSender* sender)
{
    GNList* active = GNMidiSender::getActiveSenders();
    int32_t count = 0;
    for (int32_t i = 0; i < active->getCount(); ++i)
        count += active->getObjectAtIndex(i) == sender;
    return count;
}

} // namespace

// Counts the queue's arrival notifications on the thread that observes.
class QueueObserver : public GNObject {
    GN_DECLARE_CLASS(QueueObserver)
public:
    // Keeps the sender of each matching notification, so one vector shows both how many were
    // delivered and who posted them.
    void handleNotification(GNNotification* notification) override
    {
        if (textOf(notification->getName()) == "GNMidiQueueDidReceiveEventsNotification")
            senders.push_back(notification->getSender());
    }
    // Plain pointers that hold no reference; the test only compares them with the queue's address.
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(QueueObserver, GNObject) { }

TEST_F(GNMidiRoutingTest, ConnectingLinksSourceToDestination)
{
    GNOwned<GNMidiComponent> a = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiComponent> b = GNMidiComponent::allocAndInit();
    GNMidiConnection* connection = GNMidiConnect(a, b);

    EXPECT_EQ(connection->getSource(), a.get());
    EXPECT_EQ(connection->getDestination(), b.get());
    ASSERT_EQ(a->getDestinations()->getCount(), 1);
    EXPECT_EQ(a->getDestinations()->getObjectAtIndex(0), b.get());
    EXPECT_EQ(b->getDestinations()->getCount(), 0);
    // Both ends list the connection, but only the source counts it as outgoing, which is why b has
    // a connection and yet no destinations.
    EXPECT_TRUE(a->getConnections()->containsObjectIdenticalTo(connection));
    EXPECT_TRUE(b->getConnections()->containsObjectIdenticalTo(connection));
    EXPECT_EQ(a->getOutgoingConnections()->getCount(), 1);
    EXPECT_EQ(b->getOutgoingConnections()->getCount(), 0);

    // One call on the connection clears its two ends and removes it from both components; neither
    // component has to be told separately.
    connection->disconnect();
    EXPECT_EQ(connection->getSource(), nullptr);
    EXPECT_EQ(connection->getDestination(), nullptr);
    EXPECT_EQ(a->getConnections()->getCount(), 0);
    EXPECT_EQ(b->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getDestinations()->getCount(), 0);
}

TEST_F(GNMidiRoutingTest, PacketsReachDestinationsInConnectionOrder)
{
    // Declared before the components so that it is destroyed after them, as they hold a raw
    // pointer to it.
    std::vector<std::string> record;
    auto a = RecordingComponent::createNamed("A", &record);
    auto b = RecordingComponent::createNamed("B", &record);
    auto c = RecordingComponent::createNamed("C", &record);
    auto d = RecordingComponent::createNamed("D", &record);
    GNMidiConnect(a, b);
    GNMidiConnect(a, d);
    GNMidiConnect(b, c);  // a plain component forwards what it receives

    // A itself leaves no entry, because sendPacket starts at the destinations. C comes before D
    // although its link was made last: B forwards inside its own receivePacket, before A moves on
    // to D. The exact match also requires that making the links added no "told" entries.
    a->sendPacket(packetOf({ 0x90 }, 0));
    EXPECT_EQ(record, (std::vector<std::string> { "B received", "C received", "D received" }));

    // a component that sends to and receives from another lists it once per outgoing connection
    GNMidiConnect(d, a);
    // The two now share two connections, one each way, but only the outgoing one gives d a
    // destination.
    EXPECT_EQ(d->getDestinations()->getCount(), 1);
    EXPECT_EQ(a->getDestinations()->getCount(), 2);

    // a change upstream is passed on once around a cycle
    record.clear();
    // A tells B, which tells C, then A tells D, which tells A again. That second call is recorded
    // but goes no further; without a stop there the cycle would recurse forever.
    a->connectionsDidChange();
    EXPECT_EQ(record, (std::vector<std::string> { "A told", "B told", "C told", "D told", "A told" }));

    // The links from a to d and back form a loop, so everything is unlinked by hand before the
    // owning locals go away.
    for (GNMidiComponent* component : { a.get(), b.get(), c.get(), d.get() })
        component->removeAllConnections();
    EXPECT_EQ(d->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getDestinations()->getCount(), 0);
}

TEST_F(GNMidiRoutingTest, ConnectingIsUndoneAndRedone)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    // adopt takes over the reference that the allocation returned, so no extra retain is left to
    // balance.
    GNRef<ComponentInTree> a = GNRef<ComponentInTree>::adopt(ComponentInTree::allocAndInitInTree(undoManager));
    GNRef<ComponentInTree> b = GNRef<ComponentInTree>::adopt(ComponentInTree::allocAndInitInTree(undoManager));
    GNMidiConnection* connection = GNMidiConnect(a, b);

    // The source and the destination each registered the removal.
    ASSERT_EQ(undoCount(undoManager), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(selectorOf(undoAt(undoManager, i)), "_removeConnection");
        EXPECT_EQ(signatureOf(undoAt(undoManager, i)), "v@");
        EXPECT_EQ(undoArgument<GNObject*>(undoAt(undoManager, i), 1), connection);
    }
    // The source registers before the destination, so undoing newest first starts with b.
    EXPECT_EQ(undoAt(undoManager, 0)->getTarget(), a.get());
    EXPECT_EQ(undoAt(undoManager, 1)->getTarget(), b.get());

    // Undo: the registrations run newest first, each registering its redo.
    EXPECT_TRUE(undoAt(undoManager, 1)->invoke());
    EXPECT_TRUE(undoAt(undoManager, 0)->invoke());
    EXPECT_EQ(a->getConnections()->getCount(), 0);
    EXPECT_EQ(b->getConnections()->getCount(), 0);
    EXPECT_EQ(a->getDestinations()->getCount(), 0);
    // Calling invoke directly leaves the old entries in place, so the count grows from 2 to 4
    // instead of falling. Entry 2 is the redo for b and entry 3 the redo for a.
    ASSERT_EQ(undoCount(undoManager), 4);
    EXPECT_EQ(selectorOf(undoAt(undoManager, 2)), "_addConnection");
    EXPECT_EQ(selectorOf(undoAt(undoManager, 3)), "_addConnection");

    // Redo.
    EXPECT_TRUE(undoAt(undoManager, 3)->invoke());
    // Running 3 and then 2 adds the connection to a first and then to b, the same order as the
    // original connect.
    EXPECT_TRUE(undoAt(undoManager, 2)->invoke());
    EXPECT_TRUE(a->getConnections()->containsObjectIdenticalTo(connection));
    EXPECT_TRUE(b->getConnections()->containsObjectIdenticalTo(connection));
    ASSERT_EQ(a->getDestinations()->getCount(), 1);
    EXPECT_EQ(a->getDestinations()->getObjectAtIndex(0), b.get());

    connection->disconnect();
}

TEST_F(GNMidiRoutingTest, AConnectionsEndsAreUndoable)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNOwned<GNMidiComponent> a = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiComponent> b = GNMidiComponent::allocAndInit();
    // Here only the connection is tied to the undo manager; its ends are plain components. The two
    // entries counted below therefore come from the two setters.
    GNRef<ConnectionInTree> connection
        = GNRef<ConnectionInTree>::adopt(ConnectionInTree::allocAndInitInTree(undoManager));

    connection->_setSource(a);
    connection->_setDestination(b);
    ASSERT_EQ(undoCount(undoManager), 2);
    EXPECT_EQ(selectorOf(undoAt(undoManager, 0)), "_setSource");
    // An entry stores the value to go back to, which is null because the source was empty before
    // the call.
    EXPECT_EQ(undoArgument<GNObject*>(undoAt(undoManager, 0), 1), nullptr);
    EXPECT_EQ(selectorOf(undoAt(undoManager, 1)), "_setDestination");

    // undoing restores the empty ends
    EXPECT_TRUE(undoAt(undoManager, 1)->invoke());
    EXPECT_TRUE(undoAt(undoManager, 0)->invoke());
    EXPECT_EQ(connection->getSource(), nullptr);
    EXPECT_EQ(connection->getDestination(), nullptr);
    // and redoing sets them again
    ASSERT_EQ(undoCount(undoManager), 4);
    // Entry 3 was registered by undoing entry 0, the source change, so it holds a. Entry 2 holds
    // the destination in the same way.
    EXPECT_EQ(undoArgument<GNObject*>(undoAt(undoManager, 3), 1), a.get());
    EXPECT_TRUE(undoAt(undoManager, 3)->invoke());
    EXPECT_TRUE(undoAt(undoManager, 2)->invoke());
    EXPECT_EQ(connection->getSource(), a.get());
    EXPECT_EQ(connection->getDestination(), b.get());
    // The ends are emptied with the setters that filled them, since this test never went through
    // GNMidiConnect.
    connection->_setSource(nullptr);
    connection->_setDestination(nullptr);
}

TEST_F(GNMidiRoutingTest, RemovingAConnectionNotHeldIsAnError)
{
    GNOwned<GNMidiComponent> a = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiComponent> b = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiComponent> c = GNMidiComponent::allocAndInit();
    GNMidiConnection* connection = GNMidiConnect(a, b);
    // c is neither end of this connection, so it does not hold it and the removal must raise
    // instead of being ignored.
    const Raised raised = raisedBy([&] { c->removeConnection(connection); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    // The reason contains the text of the asserted condition, so renaming _connections or
    // rewording that check breaks this line.
    EXPECT_NE(raised.reason.find("_connections->containsObject(connection)"), std::string::npos);
    EXPECT_EQ(raisedBy([&] { a->addConnection(nullptr); }).name, "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { a->sendPacket(nullptr); }).name, "GNAssertionException");
    connection->disconnect();
}

TEST_F(GNMidiRoutingTest, QueuesYieldEventsPacketByPacket)
{
    GNOwned<GNMidiComponent> source = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    // An empty queue answers null at once; it does not wait for a packet.
    EXPECT_EQ(queue->dequeueEvent(), nullptr);

    GNMidiEventPacket* first = packetOf({ 0x90, 0x91, 0x92 }, 1.5);
    first->setSource(source);
    GNMidiEventPacket* second = packetOf({ 0x80 }, 2.5);
    queue->receivePacket(first);
    queue->receivePacket(second);

    struct Expected {
        uint8_t status;
        double time;
        GNMidiComponent* source;
    };
    // Time and source belong to the packet, so its three events all report 1.5 and the same
    // source. The second packet was given no source, hence the null in the last row.
    const Expected expected[] = { { 0x90, 1.5, source }, { 0x91, 1.5, source }, { 0x92, 1.5, source },
        { 0x80, 2.5, nullptr } };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.status);
        double time = 0;
        GNMidiComponent* from = nullptr;
        GNMidiEvent* event = queue->dequeueEventWithTime(&time, &from);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->getStatus(), e.status);
        EXPECT_EQ(time, e.time);
        EXPECT_EQ(from, e.source);
    }
    EXPECT_EQ(queue->dequeueEvent(), nullptr);

    // whole packets, oldest first
    queue->receivePacket(second);
    // The packets go in again in swapped order after their events were read, so reading must leave
    // a packet's contents usable. They come back as the same objects, because copying is not
    // switched on here.
    queue->receivePacket(first);
    EXPECT_EQ(queue->dequeuePacket(), second);
    EXPECT_EQ(queue->dequeuePacket(), first);
    EXPECT_EQ(queue->dequeuePacket(), nullptr);
}

TEST_F(GNMidiRoutingTest, QueuesParseRawBytesOnTheProducersThread)
{
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    GNMidiEventPacket* raw = GNMidiEventPacket::create();
    // The last two bytes have no status byte of their own. Under MIDI running status they reuse
    // 0x90, so five bytes make two events, with first parameters 0x3C and 0x3E.
    const uint8_t bytes[] = { 0x90, 0x3C, 0x64, 0x3E, 0x64 };
    raw->setData(bytes, sizeof bytes);
    queue->receivePacket(raw);
    // Opened only after receivePacket, because turning the bytes into events is the producer's
    // work and may allocate. From here on, any allocation by the consumer is caught.
    GNNoAllocationScope tripwire;  // the consumer finds the events made
    double time = -1;
    GNMidiEvent* event = queue->dequeueEventForAudioThread(&time, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getParameter1(), 0x3C);
    EXPECT_EQ(queue->dequeueEventForAudioThread(&time, nullptr)->getParameter1(), 0x3E);
    EXPECT_EQ(queue->dequeueEventForAudioThread(&time, nullptr), nullptr);
}

TEST_F(GNMidiRoutingTest, CopyingQueuesQueueOnlyEventsAndStillNotify)
{
    // detach hands the reference to this test, which gives it up with the release at the end.
    QueueObserver* observer = QueueObserver::allocAndInit().detach();
    GNDistributedNotificationCenter::getSharedCenter()->addObserver(observer,
        GNMidiQueueGetDidReceiveEventsNotification(), nullptr);
    GNOwned<GNMidiComponent> source = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    queue->setCopiesPackets(true);
    queue->setPostsNotifications(true);

    GNMidiEventPacket* packet = packetOf({ 0xB0, 0xB1 }, 7.0);
    packet->setSource(source);
    queue->receivePacket(packet);
    queue->receivePacket(GNMidiEventPacket::create());  // no events: nothing queued, still posted

    GNMidiEventPacket* copy = queue->dequeuePacket();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, packet);
    // The copy has its own packet and its own event list, but the events inside are shared. The
    // time is carried over and the source is not, even though the original has one.
    EXPECT_NE(copy->getEvents(), packet->getEvents());
    EXPECT_EQ(copy->getEvents()->getObjectAtIndex(1), packet->getEvents()->getObjectAtIndex(1));  // same events
    EXPECT_EQ(copy->getTime(), 7.0);
    EXPECT_EQ(copy->getSource(), nullptr);
    EXPECT_EQ(queue->dequeuePacket(), nullptr);

    // posted when idle and coalesced by name and sender: one delivery
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    // Two packets arrived, one of them empty, yet the observer has a single entry.
    EXPECT_EQ(observer->senders, std::vector<GNObject*> { queue.get() });
    // Unregister before the release, so the center no longer refers to the observer when its
    // reference is given up.
    GNDistributedNotificationCenter::getSharedCenter()->removeObserver(observer, nullptr, nullptr);
    observer->release();
}

TEST_F(GNMidiRoutingTest, AFullQueueDropsAndCounts)
{
    LogCapture log;
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    GNMidiEventPacket* packet = packetOf({ 0xF8 }, 0);
    // The same packet can be queued repeatedly and takes a place each time. Exactly kCapacity of
    // them fit with nothing dropped; the next one raises the count to 1.
    for (int32_t i = 0; i < GNMidiQueue::kCapacity; ++i)
        queue->receivePacket(packet);
    EXPECT_EQ(queue->getDroppedPacketCount(), 0);
    queue->receivePacket(packet);
    EXPECT_EQ(queue->getDroppedPacketCount(), 1);
    EXPECT_EQ(log.count("GNMidiQueue: queue full, packet dropped."), 1);
    // draining makes room again
    EXPECT_EQ(queue->dequeuePacket(), packet);
    queue->receivePacket(packet);
    // The count is a running total: draining frees a place but does not reset it.
    EXPECT_EQ(queue->getDroppedPacketCount(), 1);
}

TEST_F(GNMidiRoutingTest, TheConsumerNeverReleasesAPacketForTheLastTime)
{
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    GNMidiEventPacket* packet = packetOf({ 0x90, 0x80 }, 0);
    // Taken as a baseline because other holders may exist; the checks look only at the change the
    // queue makes.
    const int32_t ours = packet->getRetainCount();
    queue->receivePacket(packet);
    EXPECT_EQ(packet->getRetainCount(), ours + 1);
    {
        GNNoAllocationScope tripwire;
        EXPECT_NE(queue->dequeueEventForAudioThread(nullptr, nullptr), nullptr);
        EXPECT_NE(queue->dequeueEventForAudioThread(nullptr, nullptr), nullptr);
        EXPECT_EQ(queue->dequeueEventForAudioThread(nullptr, nullptr), nullptr);
    }
    // Both events have been read and the queue reports empty, yet it still holds its reference.
    // Releasing here could free the packet on the audio thread, so that is left to the producer.
    EXPECT_EQ(packet->getRetainCount(), ours + 1);
    // a producer that reuses the packet's place releases it, on its own thread
    GNMidiEventPacket* other = packetOf({ 0xF8 }, 0);
    // The queue is empty, so all kCapacity packets fit, and that many are enough to bring the
    // producer back round to the place the first packet used.
    for (int32_t i = 0; i < GNMidiQueue::kCapacity; ++i)
        queue->receivePacket(other);
    EXPECT_EQ(packet->getRetainCount(), ours);
}

TEST_F(GNMidiRoutingTest, SendersAreActiveWhileConnected)
{
    GNOwned<GNMidiSender> sender = GNMidiSender::allocAndInit();
    GNOwned<GNMidiComponent> first = GNMidiComponent::allocAndInit();
    GNOwned<GNMidiComponent> second = GNMidiComponent::allocAndInit();
    EXPECT_FALSE(isActive(sender));

    GNMidiConnection* one = GNMidiConnect(sender, first);
    GNMidiConnection* two = GNMidiConnect(sender, second);
    // The second connection must not list the sender again, or the transport would process it
    // twice per buffer.
    EXPECT_EQ(activeCount(sender), 1);  // activated once
    one->disconnect();
    // One connection is left, so the sender stays active; only losing the last one removes it.
    EXPECT_TRUE(isActive(sender));
    two->disconnect();
    EXPECT_FALSE(isActive(sender));

    // a sender as a destination is active too
    GNMidiConnection* in = GNMidiConnect(first, sender);
    EXPECT_TRUE(isActive(sender));
    in->disconnect();
    EXPECT_FALSE(isActive(sender));
}

TEST_F(GNMidiRoutingTest, TheTransportWalksActiveSendersLastFirstWithoutAllocating)
{
    GNOwned<GNMidiSender> early = GNMidiSender::allocAndInit();
    GNOwned<GNMidiSender> late = GNMidiSender::allocAndInit();
    GNOwned<GNMidiComponent> port = GNMidiComponent::allocAndInit();
    GNMidiConnection* a = GNMidiConnect(early, port);
    GNMidiConnection* b = GNMidiConnect(late, port);
    std::vector<GNMidiSender*> walked;
    // Reserved up front because push_back would otherwise allocate inside the scope below; only
    // two entries are ever added.
    walked.reserve(8);
    {
        GNNoAllocationScope tripwire;
        GNMidiSender::forEachActiveSender([&](GNMidiSender* sender) {
            // Other senders may be active too, so only these two are recorded, while the
            // processing call below goes to every sender walked.
            if (sender == early.get() || sender == late.get())
                walked.push_back(sender);
            sender->timeManagerWillProcessBuffer(nullptr, 128);
        });
    }
    // early was connected first and so became active first; walking from the end of the list gives
    // late, then early.
    EXPECT_EQ(walked, (std::vector<GNMidiSender*> { late.get(), early.get() }));
    a->disconnect();
    b->disconnect();
}
