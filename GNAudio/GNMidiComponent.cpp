/*
 * Keeps the connections that touch a node and, worked out from them, a separately published list
 * of the components its packets go to. Adding or removing a connection registers the inverse for
 * undo, edits the connection list and then rebuilds and replaces the destinations as a whole.
 * Sending walks only the published list, through a snapshot reader on the calling thread, so it
 * never looks at connections. A received packet goes straight on to the destinations unless a
 * subclass does otherwise.
 */
#include "GNAudio/GNMidiComponent.h"

#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"

GN_DEFINE_CLASS(GNMidiComponent, GNModelObject)
{
    declaration.method("_addConnection", &GNMidiComponent::addConnection)
        .method("_removeConnection", &GNMidiComponent::removeConnection);
}

GNMidiComponent::GNMidiComponent() = default;
GNMidiComponent::~GNMidiComponent() = default;

void GNMidiComponent::initObject()
{
    GNModelObject::initObject();
    _connections = GNList::allocAndInit();
    _destinations.replace(GNList::allocAndInit().get());
}

void GNMidiComponent::releaseObjects()
{
    _destinations.clear();
    _connections.reset();
    GNModelObject::releaseObjects();
}

void GNMidiComponent::receivePacket(GNMidiEventPacket* packet)
{
    GN_ASSERT(packet);
    sendPacket(packet);
}

void GNMidiComponent::sendPacket(GNMidiEventPacket* packet)
{
    GN_ASSERT(packet);
    // The reader stays in scope for the whole loop, so the list walked is the one that was current
    // when sending began, even if a rebuild replaces it meanwhile.
    GNAudioSnapshot<GNList>::Reader reader(_destinations);
    GNList* destinations = reader.get();
    const int32_t count = destinations ? destinations->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        static_cast<GNMidiComponent*>(destinations->getObjectAtIndex(i))->receivePacket(packet);
}

void GNMidiComponent::sendPacketInRealTime(GNMidiEventPacket* packet) noexcept
{
    // A null packet is dropped here, where sendPacket asserts.
    if (!packet)
        return;
    GNAudioSnapshot<GNList>::Reader reader(_destinations);
    GNList* destinations = reader.get();
    const int32_t count = destinations ? destinations->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        static_cast<GNMidiComponent*>(destinations->getObjectAtIndex(i))->receivePacketInRealTime(packet);
}

void GNMidiComponent::receivePacketInRealTime(GNMidiEventPacket* packet) noexcept
{
    // From here the packet takes the ordinary path: the base receivePacket goes on with
    // sendPacket, so later nodes get receivePacket and not the real-time form.
    receivePacket(packet);
}

void GNMidiComponent::connectionsDidChange()
{
    // In a loop A to B to A, the second call on A finds the flag set and returns.
    if (_passingOnConnectionChange)
        return;
    _passingOnConnectionChange = true;
    GNList* destinations = _destinations.get();
    for (int32_t i = 0; destinations && i < destinations->getCount(); ++i)
        static_cast<GNMidiComponent*>(destinations->getObjectAtIndex(i))->connectionsDidChange();
    _passingOnConnectionChange = false;
}

void GNMidiComponent::addConnection(GNMidiConnection* connection)
{
    GN_ASSERT(connection);
    registerUndoWithSelector("_removeConnection", "v@", connection);
    _connections->addObject(connection);
    rebuildDestinations();
}

void GNMidiComponent::removeConnection(GNMidiConnection* connection)
{
    GN_ASSERT(connection);
    // A connection can be removed only once per entry; removing one that is not listed asserts
    // before an undo step is registered.
    GN_ASSERT(_connections->containsObject(connection));
    registerUndoWithSelector("_addConnection", "v@", connection);
    _connections->removeObject(connection);
    rebuildDestinations();
}

void GNMidiComponent::removeAllConnections()
{
    while (_connections->getCount() > 0) {
        // The count tells whether disconnect reached this component, since the loop ends only if
        // each turn shortens the list.
        const int32_t before = _connections->getCount();
        auto* connection = static_cast<GNMidiConnection*>(_connections->getLastObject());
        connection->disconnect();
        // A connection that no longer names this component cannot remove
        // itself here: drop it rather than loop.
        if (_connections->getCount() == before)
            removeConnection(connection);
    }
}

GNList* GNMidiComponent::getOutgoingConnections()
{
    GNList* outgoing = GNList::create();
    const int32_t count = _connections->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* connection = static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i));
        // The list also holds incoming connections, which must not become destinations.
        if (connection->getSource() && connection->getSource()->isEqual(this))
            outgoing->addObject(connection);
    }
    return outgoing;
}

GNList* GNMidiComponent::getConnections()
{
    return _connections;
}

GNList* GNMidiComponent::getDestinations()
{
    return _destinations.get();
}

void GNMidiComponent::rebuildDestinations()
{
    // A new list is filled and then published, so readers never see one half built. A connection
    // without a destination is left out.
    GNOwned<GNList> destinations = GNList::allocAndInit();
    GNList* outgoing = getOutgoingConnections();
    const int32_t count = outgoing->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* connection = static_cast<GNMidiConnection*>(outgoing->getObjectAtIndex(i));
        if (connection->getDestination())
            destinations->addObject(connection->getDestination());
    }
    _destinations.replace(destinations.get());
}
