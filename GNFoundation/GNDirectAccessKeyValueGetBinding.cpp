/*
 * Reads a key's value from an object's stored member by handing the object the variable and the
 * properties set beforehand; a null object gives null.
 */
#include "GNFoundation/GNDirectAccessKeyValueGetBinding.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNRelationship.h"

GN_DEFINE_CLASS(GNDirectAccessKeyValueGetBinding, GNKeyValueGetBinding) { }

void GNDirectAccessKeyValueGetBinding::setInstanceVariableAndProperties(GNInstanceVariable* variable,
    GNAttribute* attribute, GNRelationship* relationship)
{
    _variable = variable;
    _attribute = attribute;
    _relationship = relationship;
}

GNObject* GNDirectAccessKeyValueGetBinding::getValueForObject(GNObject* object)
{
    return object ? object->_getStoredValueForAttribute(_variable, _attribute, _relationship) : nullptr;
}

void GNDirectAccessKeyValueGetBinding::releaseObjects()
{
    // The base class releases its part last; _variable is not retained, so it needs no release.
    _attribute.reset();
    _relationship.reset();
    GNKeyValueGetBinding::releaseObjects();
}
