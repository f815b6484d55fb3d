#include "GNFoundation/GNProperty.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNProperty, GNObject)
{
    declaration.instanceVariable("_key", &GNProperty::_key)
        .instanceVariable("_isTransient", &GNProperty::_isTransient)
        .instanceVariable("_ownerClassDescription", &GNProperty::_ownerClassDescription)
        .instanceVariable("_potentialValues", &GNProperty::_potentialValues);
}

GNProperty::GNProperty() = default;
GNProperty::~GNProperty() = default;

GNString* GNProperty::getKey()
{
    return _key;
}

void GNProperty::setKey(GNString* key)
{
    _key = key;
}

bool GNProperty::isTransient()
{
    return _isTransient;
}

void GNProperty::setIsTransient(bool transient)
{
    _isTransient = transient;
}

GNClassDescription* GNProperty::getOwnerClassDescription()
{
    return _ownerClassDescription;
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
    registerUndoForEdit("_editKey", "v@", getKey());
    setKey(key);
}

void GNProperty::_editIsTransient(bool transient)
{
    registerUndoForEdit("_editIsTransient", "vc", GNNumber::createWithBool(isTransient()));
    setIsTransient(transient);
}

void GNProperty::registerUndoForEdit(const char*, const char*, GNObject*)
{
}

void GNProperty::releaseObjects()
{
    _key.reset();
    _potentialValues.reset();
    GNObject::releaseObjects();
}
