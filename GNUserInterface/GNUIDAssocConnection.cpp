/*
 * Forwards the establishing and breaking of a connection to the one association it retains. The
 * base class keeps the object, the target and the flags, and this class adds the association, so
 * setting and releasing handle both parts. Without an association, establishing and breaking do
 * nothing.
 */
#include "GNUserInterface/GNUIDAssocConnection.h"

#include "GNFoundation/GNCoder.h"
#include "GNUserInterface/GNAssociation.h"

GN_DEFINE_CLASS(GNUIDAssocConnection, GNUIDObjectConnection)
{
    // The destination's name is spelled as stored definitions spell it.
    declaration.toOneRelationship("_association", &GNUIDAssocConnection::_association, "GNAssocitaion");
}

GNUIDAssocConnection::GNUIDAssocConnection() = default;

GNUIDAssocConnection::~GNUIDAssocConnection() = default;

void GNUIDAssocConnection::releaseObjects()
{
    _association.reset();
    GNUIDObjectConnection::releaseObjects();
}

void GNUIDAssocConnection::setAssociation(GNAssociation* association, GNObject* object, GNObject* target)
{
    _association = association;
    setConnection(object, nullptr, target, true, true);
}

GNAssociation* GNUIDAssocConnection::getAssociation()
{
    return _association;
}

void GNUIDAssocConnection::establishConnection()
{
    if (_association)
        _association->establishConnection();
}

void GNUIDAssocConnection::breakConnection()
{
    if (_association)
        _association->unbindAll();
}

void GNUIDAssocConnection::initWithCoder(GNCoder* coder)
{
    GNUIDObjectConnection::initWithCoder(coder);
    // A coder that is not keyed reads by position, so the base's values come first and the
    // association after them, the order encodeWithCoder writes.
    if (!coder->isKeyedDecoder())
        _association = coder->decodeObjectOfClass<GNAssociation>();
}

void GNUIDAssocConnection::encodeWithCoder(GNCoder* coder)
{
    GNUIDObjectConnection::encodeWithCoder(coder);
    if (!coder->isKeyedEncoder())
        coder->encodeObject(_association);
}
