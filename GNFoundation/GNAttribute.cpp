/*
 * Describes one attribute of a class as a property with a type and an optional default formatter.
 * The name has no field here: it is the key kept by GNProperty. The plain setters change the value
 * only, while the _edit methods first register the old value for undo and then go through the same
 * setters. Coding runs GNProperty's part first and adds its own values only for unkeyed coders.
 */
#include "GNFoundation/GNAttribute.h"

#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAttribute, GNProperty)
{
    // The _edit names must match the selector strings those methods pass to
    // registerUndoWithSelector.
    declaration.toOneRelationship("_type", &GNAttribute::_type, "GNAttributeType")
        .toOneRelationship("_defaultFormatter", &GNAttribute::_defaultFormatter, "GNFormatter")
        .method("setName", &GNAttribute::setName)
        .method("getName", &GNAttribute::getName)
        .method("setType", &GNAttribute::setType)
        .method("getType", &GNAttribute::getType)
        .method("setDefaultFormatter", &GNAttribute::setDefaultFormatter)
        .method("getDefaultFormatter", &GNAttribute::getDefaultFormatter)
        .hiddenMethod("_editName", &GNAttribute::_editName)
        .hiddenMethod("_editType", &GNAttribute::_editType)
        .hiddenMethod("_editDefaultFormatter", &GNAttribute::_editDefaultFormatter);
}

GNAttribute::GNAttribute() = default;
GNAttribute::~GNAttribute() = default;

GNAttribute* GNAttribute::createWithNameTypeAndFormatter(GNString* name, GNAttributeType* type,
    GNObject* formatter)
{
    GNOwned<GNAttribute> attribute = allocAndInit();
    attribute->setName(name);
    attribute->setType(type);
    attribute->setDefaultFormatter(formatter);
    // The caller gets an autoreleased object and must retain it to keep it.
    return attribute.autorelease();
}

GNAttribute* GNAttribute::createWithNameAndType(GNString* name, GNAttributeType* type)
{
    return createWithNameTypeAndFormatter(name, type, nullptr);
}

// The copy shares the type and formatter objects with the original; neither is cloned. The
// transient flag is set separately because the factory takes no argument for it.
GNAttribute* GNAttribute::createCopy(GNAttribute* attribute)
{
    GN_ASSERT_TEXT(attribute, "attribute");
    GNAttribute* copy = createWithNameTypeAndFormatter(attribute->getName(), attribute->getType(),
        attribute->getDefaultFormatter());
    copy->setIsTransient(attribute->isTransient());
    return copy;
}

GNString* GNAttribute::getName()
{
    return getKey();
}

void GNAttribute::setName(GNString* name)
{
    setKey(name);
}

GNAttributeType* GNAttribute::getType()
{
    return _type;
}

void GNAttribute::setType(GNAttributeType* type)
{
    _type = type;
}

GNObject* GNAttribute::getDefaultFormatter()
{
    return _defaultFormatter;
}

void GNAttribute::setDefaultFormatter(GNObject* formatter)
{
    _defaultFormatter = formatter;
}

void GNAttribute::_editName(GNString* name)
{
    // Registered before the change, while getName() still gives the old name. Renaming "a" to "b"
    // registers "a"; undoing calls this method with "a", which registers "b" in turn.
    registerUndoWithSelector("_editName", "v@", getName());
    setName(name);
}

void GNAttribute::_editType(GNAttributeType* type)
{
    registerUndoWithSelector("_editType", "v@", getType());
    setType(type);
}

void GNAttribute::_editDefaultFormatter(GNObject* formatter)
{
    registerUndoWithSelector("_editDefaultFormatter", "v@", getDefaultFormatter());
    setDefaultFormatter(formatter);
}

void GNAttribute::releaseObjects()
{
    _type.reset();
    _defaultFormatter.reset();
    GNProperty::releaseObjects();
}

// --- Binary coding ----------------------------------------------------------------

void GNAttribute::encodeWithCoder(GNCoder* coder)
{
    GNProperty::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Unkeyed values carry no names, so initWithCoder must read these three in this same order.
    // GNArchiver calls this method twice, to collect and then to write, so both calls must pass
    // the same objects.
    coder->encodeObject(_type);
    coder->encodeObject(_defaultFormatter);
    coder->encodeBool(isTransient());
}

void GNAttribute::initWithCoder(GNCoder* coder)
{
    GNProperty::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _type = coder->decodeObjectOfClass<GNAttributeType>();
    _defaultFormatter = coder->decodeObject();
    setIsTransient(coder->decodeBool());
}
