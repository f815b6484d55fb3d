/*
 * Ties an aspect and a key to a display group and works out whether the key names a property of
 * the group's objects. The setters just store; resolvePropertyKind reads key and group together
 * and keeps its answer in the binding. The unkeyed coding pair moves key, aspect and group in one
 * fixed order and leaves the kind out, so a decoded binding starts as unknown.
 */
#include "GNUserInterface/GNAssociationBinding.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNAssociationBinding, GNObject)
{
    declaration.attribute("_key", &GNAssociationBinding::_key, "GNString")
        .attribute("_aspect", &GNAssociationBinding::_aspect, "GNString")
        .toOneRelationship("_displayGroup", &GNAssociationBinding::_displayGroup, "GNDisplayGroup");
}

GNAssociationBinding::GNAssociationBinding() = default;

GNAssociationBinding::~GNAssociationBinding() = default;

void GNAssociationBinding::releaseObjects()
{
    _key.reset();
    _aspect.reset();
    _displayGroup = nullptr;
    GNObject::releaseObjects();
}

GNString* GNAssociationBinding::getKey()
{
    return _key;
}

void GNAssociationBinding::setKey(GNString* key)
{
    _key = key;
}

GNString* GNAssociationBinding::getAspect()
{
    return _aspect;
}

void GNAssociationBinding::setAspect(GNString* aspect)
{
    _aspect = aspect;
}

GNDisplayGroup* GNAssociationBinding::getDisplayGroup()
{
    return _displayGroup.get();
}

void GNAssociationBinding::setDisplayGroup(GNDisplayGroup* group)
{
    _displayGroup = group;
}

int32_t GNAssociationBinding::resolvePropertyKind()
{
    GNDisplayGroup* group = getDisplayGroup();
    // A settled kind is returned as it is. Without a group or key it stays unknown, so a later
    // call can try again.
    if (_propertyKind != PropertyKindUnknown || !group || !_key)
        return _propertyKind;
    // A dot makes the key a path: "address.city" becomes PropertyKindOther without asking the
    // class, while "name" goes on to the lookup. A group without a class description leaves the
    // kind unknown.
    if (_key->getRangeOfString(GNString::createWithCString(".")).length > 0) {
        _propertyKind = PropertyKindOther;
    } else if (GNClassDescription* description = group->getObjectClassDescription()) {
        bool known = description->getAttributeForKey(_key) || description->getRelationshipForKey(_key);
        _propertyKind = known ? PropertyKindProperty : PropertyKindOther;
    }
    return _propertyKind;
}

void GNAssociationBinding::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // Same order as encodeWithCoder writes; a change on one side needs the same change on the
    // other.
    _key = coder->decodeObjectOfClass<GNString>();
    _aspect = coder->decodeObjectOfClass<GNString>();
    _displayGroup = coder->decodeObjectOfClass<GNDisplayGroup>();
}

void GNAssociationBinding::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObject(_key);
    coder->encodeObject(_aspect);
    coder->encodeObjectReference(getDisplayGroup());
}

GNString* GNAssociationBinding::getObjectDescription()
{
    GNDisplayGroup* group = getDisplayGroup();
    GNClassDescription* description = group ? group->getObjectClassDescription() : nullptr;
    GNString* className = description ? description->getClassname() : nullptr;
    return GNString::createWithFormat("GNAssociationBinding: %@: %@::%@", _aspect.get(),
        className ? className : GNString::createWithCString(""), _key.get());
}
