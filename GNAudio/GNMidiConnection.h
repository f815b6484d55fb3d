#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

class GNMidiComponent;

// An undoable link from a source component to a destination component. Both
// ends hold the connection in their lists and the connection retains both,
// so a connection lives until it is disconnected. User-interface thread.
class GNMidiConnection : public GNModelObject {
    GN_DECLARE_CLASS(GNMidiConnection)
public:
    GNMidiConnection();
    ~GNMidiConnection() override;

    // Keeps the connection alive for the call; tells the source, then the
    // destination, to drop it and clears both ends.
    void disconnect();

    // Each registers the old value for undo under its own name ("v@").
    void _setSource(GNMidiComponent* source);
    void _setDestination(GNMidiComponent* destination);
    GNMidiComponent* getSource();
    GNMidiComponent* getDestination();

protected:
    void releaseObjects() override;

private:
    GNRef<GNMidiComponent> _source;
    GNRef<GNMidiComponent> _destination;
};

// Autoreleased: a new connection from source to destination, added to the
// source and then to the destination.
GNMidiConnection* GNMidiConnect(GNMidiComponent* source, GNMidiComponent* destination);
