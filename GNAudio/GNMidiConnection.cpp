/*
 * Links two components by holding a reference to each end while both list the connection.
 * Connecting sets the ends first and then adds the connection to each component; disconnecting
 * removes it from each and clears that end. Each of these steps registers its own inverse, so the
 * order of steps matters to undo as well.
 */
#include "GNAudio/GNMidiConnection.h"

#include "GNAudio/GNMidiComponent.h"
#include "GNFoundation/GNMethodInvocation.h"

GN_DEFINE_CLASS(GNMidiConnection, GNModelObject)
{
    declaration.method("_setSource", &GNMidiConnection::_setSource)
        .method("_setDestination", &GNMidiConnection::_setDestination);
}

GNMidiConnection::GNMidiConnection() = default;
GNMidiConnection::~GNMidiConnection() = default;

GNMidiConnection* GNMidiConnect(GNMidiComponent* source, GNMidiComponent* destination)
{
    GNMidiConnection* connection = GNMidiConnection::create();
    // Both ends are set before either component is told, because addConnection rebuilds the
    // destinations from the connection's source and destination.
    connection->_setSource(source);
    connection->_setDestination(destination);
    source->addConnection(connection);
    destination->addConnection(connection);
    return connection;
}

void GNMidiConnection::disconnect()
{
    retain();
    // The local reference keeps the component alive after _setSource drops the connection's own.
    // Removing before clearing means that undo, run last to first, restores an end before it adds
    // the connection back.
    if (GNRef<GNMidiComponent> source = _source.get()) {
        source->removeConnection(this);
        _setSource(nullptr);
    }
    if (GNRef<GNMidiComponent> destination = _destination.get()) {
        destination->removeConnection(this);
        _setDestination(nullptr);
    }
    autorelease();
}

void GNMidiConnection::_setSource(GNMidiComponent* source)
{
    registerUndoWithSelector("_setSource", "v@", _source.get());
    if (_source.get() != source)
        _source = source;
}

void GNMidiConnection::_setDestination(GNMidiComponent* destination)
{
    registerUndoWithSelector("_setDestination", "v@", _destination.get());
    if (_destination.get() != destination)
        _destination = destination;
}

GNMidiComponent* GNMidiConnection::getSource()
{
    return _source;
}

GNMidiComponent* GNMidiConnection::getDestination()
{
    return _destination;
}

void GNMidiConnection::releaseObjects()
{
    _source.reset();
    _destination.reset();
    GNModelObject::releaseObjects();
}
