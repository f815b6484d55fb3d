/*
 * Stores a property's key, transient flag, weak owner and potential values, and registers them
 * with the runtime by name. A changed key or flag goes through its setter, which then flushes the
 * owner's key cache. The undoable edits wrap those setters, while decoding fills the key field
 * directly.
 */
#include "GNFoundation/GNProperty.h"

#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNProperty, GNObject)
{
    declaration.attribute("_key", &GNProperty::_key)
        .attribute("_isTransient", &GNProperty::_isTransient)
        .toOneRelationship("_ownerClassDescription", &GNProperty::_ownerClassDescription, "GNClassDescription")
        .sourceOwnsDestination(false)
        .toManyRelationship("_potentialValues", &GNProperty::_potentialValues, "GNObject")
        .method("setKey", &GNProperty::setKey)
        .method("getKey", &GNProperty::getKey)
        .method("setIsTransient", &GNProperty::setIsTransient)
        .method("isTransient", &GNProperty::isTransient)
        .hiddenMethod("_editKey", &GNProperty::_editKey)
        .hiddenMethod("_editIsTransient", &GNProperty::_editIsTransient);
}

GNProperty::GNProperty() = default;
GNProperty::~GNProperty() = default;

GNString* GNProperty::getKey()
{
    return _key;
}

void GNProperty::setKey(GNString* key)
{
    // Compares pointers, not text: an equal string in another object is still stored and flushes
    // the cache.
    if (key == _key.get())
        return;
    _key = key;
    flushOwnerKeyCache();
}

void GNProperty::flushOwnerKeyCache()
{
    // Null until a description has claimed the property, so a key set before that flushes nothing.
    if (GNClassDescription* owner = _ownerClassDescription.get())
        owner->flushKeyCache();
}

bool GNProperty::isTransient()
{
    return _isTransient;
}

void GNProperty::setIsTransient(bool transient)
{
    if (transient == _isTransient)
        return;
    _isTransient = transient;
    flushOwnerKeyCache();  // the coding keys leave transient properties out
}

GNClassDescription* GNProperty::getOwnerClassDescription()
{
    return _ownerClassDescription.get();
}

void GNProperty::setOwnerClassDescription(GNClassDescription* description)
{
    _ownerClassDescription = description;
}

GNList* GNProperty::getPotentialValues()
{
    return _potentialValues;
}

void GNProperty::setPotentialValues(GNList* potentialValues)
{
    _potentialValues = potentialValues;
}

void GNProperty::_editKey(GNString* key)
{
    // Must come before setKey, since getKey still answers the old key here. The selector names
    // this same method, so undoing passes through it again and registers the opposite edit.
    registerUndoWithSelector("_editKey", "v@", getKey());
    setKey(key);
}

void GNProperty::_editIsTransient(bool transient)
{
    registerUndoWithSelector("_editIsTransient", "vc", isTransient());
    setIsTransient(transient);
}

void GNProperty::releaseObjects()
{
    _key.reset();
    _potentialValues.reset();
    GNObject::releaseObjects();
}

// --- Binary coding ----------------------------------------------------------------

void GNProperty::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // Keyed coders get only what the base class writes. For the others the key follows the base
    // data, and initWithCoder must read in the same order.
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_key);
}

void GNProperty::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Bypasses setKey, so decoding flushes no owner's cache.
    _key = coder->decodeObjectOfClass<GNString>();
}
