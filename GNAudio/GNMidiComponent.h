#pragma once

#include "GNAudio/GNAudioSnapshot.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

class GNList;
class GNMidiConnection;
class GNMidiEventPacket;

// A node of the MIDI routing graph: it receives packets and hands them to the
// far ends of its outgoing connections. Input ports produce packets, queues
// keep them for a consumer on another thread, output ports send them,
// senders produce them in step with the transport.
//
// Connections change on the user-interface thread, undoably. Packets travel
// on the producer's thread (the MIDI input thread, the audio thread of a
// sender): the destinations are published whole, so a sender reads a
// complete list that no connection change can reallocate under it.
class GNMidiComponent : public GNModelObject {
    GN_DECLARE_CLASS(GNMidiComponent)
public:
    GNMidiComponent();
    ~GNMidiComponent() override;

    // A packet arrives; the base forwards it with sendPacket. Any thread.
    virtual void receivePacket(GNMidiEventPacket* packet);
    // The connections upstream have changed; tells every destination once.
    virtual void connectionsDidChange();
    // Hands the packet to every destination in order, on the calling thread.
    // Takes no lock.
    virtual void sendPacket(GNMidiEventPacket* packet);
    // The same from an audio thread: each destination takes the packet with
    // receivePacketInRealTime. The packet's bytes are made beforehand
    // (GNMidiEventPacket::getData). Allocates nothing and takes no lock as
    // far as the destinations do not.
    void sendPacketInRealTime(GNMidiEventPacket* packet) noexcept;
    // A packet from an audio thread; the base takes it as receivePacket
    // does. An output port copies its messages into a ring made beforehand.
    virtual void receivePacketInRealTime(GNMidiEventPacket* packet) noexcept;
    // User-interface thread; each registers its inverse for undo
    // ("_removeConnection" and "_addConnection", "v@").
    virtual void addConnection(GNMidiConnection* connection);
    virtual void removeConnection(GNMidiConnection* connection);

    // Disconnects the last connection until none is left.
    void removeAllConnections();
    // Autoreleased: the connections whose source is this component.
    GNList* getOutgoingConnections();
    // User-interface thread. Every connection touching the component, as
    // source or destination, in the order they were added.
    GNList* getConnections();
    // User-interface thread. The far ends of the outgoing connections.
    GNList* getDestinations();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void rebuildDestinations();

    GNRef<GNList> _connections;
    GNAudioSnapshot<GNList> _destinations;
    // Set while the change is being passed on, so that a cycle in the graph
    // ends instead of recursing without end.
    bool _passingOnConnectionChange = false;
};
