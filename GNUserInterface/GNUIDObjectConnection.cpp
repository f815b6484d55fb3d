/*
 * Keeps one wire between two objects, with its property name and two flags, and on request sets
 * the target as the object's value for that name. The fields are filled by setConnection or from a
 * sequential archive, and the getters only hand them out.
 */
#include "GNUserInterface/GNUIDObjectConnection.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNUIDObjectConnection, GNObject)
{
    declaration.toOneRelationship("_object", &GNUIDObjectConnection::_object, "GNObject")
        .attribute("_propertyName", &GNUIDObjectConnection::_propertyName, "GNString")
        .toOneRelationship("_target", &GNUIDObjectConnection::_target, "GNObject")
        .attribute("_ownsTarget", &GNUIDObjectConnection::_ownsTarget)
        .attribute("_needsToBeEstablished", &GNUIDObjectConnection::_needsToBeEstablished);
}

GNUIDObjectConnection::GNUIDObjectConnection() = default;

GNUIDObjectConnection::~GNUIDObjectConnection() = default;

void GNUIDObjectConnection::releaseObjects()
{
    _object.reset();
    _propertyName.reset();
    _target.reset();
    GNObject::releaseObjects();
}

void GNUIDObjectConnection::setConnection(GNObject* object, GNString* propertyName, GNObject* target,
    bool ownsTarget, bool needsToBeEstablished)
{
    _object = object;
    _propertyName = propertyName;
    _target = target;
    _ownsTarget = ownsTarget;
    _needsToBeEstablished = needsToBeEstablished;
}

GNObject* GNUIDObjectConnection::getObject()
{
    return _object;
}

GNString* GNUIDObjectConnection::getPropertyName()
{
    return _propertyName;
}

GNObject* GNUIDObjectConnection::getTarget()
{
    return _target;
}

bool GNUIDObjectConnection::ownsTarget()
{
    return _ownsTarget;
}

bool GNUIDObjectConnection::needsToBeEstablished()
{
    return _needsToBeEstablished;
}

void GNUIDObjectConnection::establishConnection()
{
    // Without an object or a name the call does nothing. A null target is not skipped: it is
    // passed on as the value for the property. The _needsToBeEstablished flag is not looked at
    // here, so a caller that cares has to ask for it first.
    if (_object && _propertyName)
        _object->setValueForKey(_target, _propertyName);
}

// Does nothing here, so the object keeps the target as its value.
// GNUIDesignerDoc::removeFromConnections calls it before the removal, which gives a subclass the
// place to undo its wiring.
void GNUIDObjectConnection::breakConnection() { }

void GNUIDObjectConnection::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Values are read by position, so the order must stay the one encodeWithCoder writes: object,
    // name, target, then the two flags.
    _object = coder->decodeObject();
    _propertyName = coder->decodeObjectOfClass<GNString>();
    _target = coder->decodeObject();
    _ownsTarget = coder->decodeBool();
    _needsToBeEstablished = coder->decodeBool();
}

void GNUIDObjectConnection::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_object);
    coder->encodeObject(_propertyName);
    coder->encodeObject(_target);
    coder->encodeBool(_ownsTarget);
    coder->encodeBool(_needsToBeEstablished);
}
