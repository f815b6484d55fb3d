#include "GNFoundation/GNRelationship.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

GN_DEFINE_CLASS(GNRelationship, GNProperty)
{
    declaration.instanceVariable("_nameToSource", &GNRelationship::_nameToSource)
        .instanceVariable("_sourceClassname", &GNRelationship::_sourceClassname)
        .instanceVariable("_destinationClassname", &GNRelationship::_destinationClassname)
        .instanceVariable("_sourceCardinality", &GNRelationship::_sourceCardinality)
        .instanceVariable("_destinationCardinality", &GNRelationship::_destinationCardinality)
        .instanceVariable("_isSourceNavigable", &GNRelationship::_isSourceNavigable)
        .instanceVariable("_isDestinationNavigable", &GNRelationship::_isDestinationNavigable)
        .instanceVariable("_sourceOwnsDestination", &GNRelationship::_sourceOwnsDestination)
        .instanceVariable("_destinationOwnsSource", &GNRelationship::_destinationOwnsSource)
        .instanceVariable("_sourceRetainsDestination", &GNRelationship::_sourceRetainsDestination)
        .instanceVariable("_isDestinationListOrdered", &GNRelationship::_isDestinationListOrdered);
}

namespace {

// Old values of edits travel boxed, as invocations carry them.
GNObject* boxedCardinality(GNCardinality cardinality)
{
    return GNValue::createWithRange(cardinality.minimum, cardinality.maximum);
}

} // namespace

GNRelationship::GNRelationship() = default;
GNRelationship::~GNRelationship() = default;

void GNRelationship::initObject()
{
    GNProperty::initObject();
    _isDestinationNavigable = true;
}

GNRelationship* GNRelationship::createWithNameAndDestination(GNString* name, GNString* destinationClassname,
    GNCardinality destinationCardinality)
{
    GNRelationship* relationship = allocAndInit();
    relationship->setNameToDestination(name);
    relationship->setDestinationClassname(destinationClassname);
    relationship->setDestinationCardinality(destinationCardinality);
    relationship->autorelease();
    return relationship;
}

GNRelationship* GNRelationship::createToOneRelationship(GNString* name, GNString* destinationClassname)
{
    return createWithNameAndDestination(name, destinationClassname, GNCardinality { 0, 1 });
}

GNRelationship* GNRelationship::createToManyRelationship(GNString* name, GNString* destinationClassname)
{
    return createWithNameAndDestination(name, destinationClassname, GNCardinality { 0, kToManyMaximum });
}

GNRelationship* GNRelationship::createCopy(GNRelationship* relationship)
{
    GN_ASSERT_TEXT(relationship, "relationship");
    GNRelationship* copy = createWithNameAndDestination(relationship->getNameToDestination(),
        relationship->getDestinationClassname(), relationship->getDestinationCardinality());
    copy->setNameToSource(relationship->getNameToSource());
    copy->setSourceClassname(relationship->getSourceClassname());
    copy->setSourceCardinality(relationship->getSourceCardinality());
    copy->setIsSourceNavigable(relationship->isSourceNavigable());
    copy->setIsDestinationNavigable(relationship->isDestinationNavigable());
    copy->setSourceOwnsDestination(relationship->sourceOwnsDestination());
    copy->setDestinationOwnsSource(relationship->destinationOwnsSource());
    copy->setSourceRetainsDestination(relationship->sourceRetainsDestination());
    // A copy that lost these would be saved (class models are merged through
    // copies) as an unordered, archived key.
    copy->setIsDestinationListOrdered(relationship->isDestinationListOrdered());
    copy->setIsTransient(relationship->isTransient());
    return copy;
}

bool GNRelationship::isToMany()
{
    return _destinationCardinality.maximum > 1;
}

GNString* GNRelationship::getNameToDestination()
{
    return getKey();
}

void GNRelationship::setNameToDestination(GNString* name)
{
    setKey(name);
}

GNString* GNRelationship::getNameToSource()
{
    return _nameToSource;
}

void GNRelationship::setNameToSource(GNString* name)
{
    _nameToSource = name;
}

GNString* GNRelationship::getSourceClassname()
{
    return _sourceClassname;
}

void GNRelationship::setSourceClassname(GNString* classname)
{
    _sourceClassname = classname;
}

GNString* GNRelationship::getDestinationClassname()
{
    return _destinationClassname;
}

void GNRelationship::setDestinationClassname(GNString* classname)
{
    _destinationClassname = classname;
}

GNCardinality GNRelationship::getSourceCardinality()
{
    return _sourceCardinality;
}

void GNRelationship::setSourceCardinality(GNCardinality cardinality)
{
    _sourceCardinality = cardinality;
}

GNCardinality GNRelationship::getDestinationCardinality()
{
    return _destinationCardinality;
}

void GNRelationship::setDestinationCardinality(GNCardinality cardinality)
{
    _destinationCardinality = cardinality;
}

bool GNRelationship::isSourceNavigable()
{
    return _isSourceNavigable;
}

void GNRelationship::setIsSourceNavigable(bool isNavigable)
{
    _isSourceNavigable = isNavigable;
}

bool GNRelationship::isDestinationNavigable()
{
    return _isDestinationNavigable;
}

void GNRelationship::setIsDestinationNavigable(bool isNavigable)
{
    _isDestinationNavigable = isNavigable;
}

bool GNRelationship::sourceOwnsDestination()
{
    return _sourceOwnsDestination;
}

void GNRelationship::setSourceOwnsDestination(bool owns)
{
    _sourceOwnsDestination = owns;
}

bool GNRelationship::destinationOwnsSource()
{
    return _destinationOwnsSource;
}

void GNRelationship::setDestinationOwnsSource(bool owns)
{
    _destinationOwnsSource = owns;
}

bool GNRelationship::sourceRetainsDestination()
{
    return _sourceRetainsDestination;
}

void GNRelationship::setSourceRetainsDestination(bool retains)
{
    _sourceRetainsDestination = retains;
}

bool GNRelationship::isDestinationListOrdered()
{
    return _isDestinationListOrdered;
}

void GNRelationship::setIsDestinationListOrdered(bool isOrdered)
{
    _isDestinationListOrdered = isOrdered;
}

void GNRelationship::_editNameToSource(GNString* name)
{
    registerUndoForEdit("_editNameToSource", "v@", getNameToSource());
    setNameToSource(name);
}

void GNRelationship::_editSourceClassname(GNString* classname)
{
    registerUndoForEdit("_editSourceClassname", "v@", getSourceClassname());
    setSourceClassname(classname);
}

void GNRelationship::_editSourceCardinality(GNCardinality cardinality)
{
    registerUndoForEdit("_editSourceCardinality", "vC", boxedCardinality(getSourceCardinality()));
    setSourceCardinality(cardinality);
}

void GNRelationship::_editNameToDestination(GNString* name)
{
    registerUndoForEdit("_editNameToDestination", "v@", getNameToDestination());
    setNameToDestination(name);
}

void GNRelationship::_editDestinationClassname(GNString* classname)
{
    registerUndoForEdit("_editDestinationClassname", "v@", getDestinationClassname());
    setDestinationClassname(classname);
}

void GNRelationship::_editDestinationCardinality(GNCardinality cardinality)
{
    registerUndoForEdit("_editDestinationCardinality", "vC", boxedCardinality(getDestinationCardinality()));
    setDestinationCardinality(cardinality);
}

void GNRelationship::_editSourceOwnsDestination(bool owns)
{
    registerUndoForEdit("_editSourceOwnsDestination", "vc", GNNumber::createWithBool(sourceOwnsDestination()));
    setSourceOwnsDestination(owns);
}

void GNRelationship::_editSourceRetainsDestination(bool retains)
{
    registerUndoForEdit("_editSourceRetainsDestination", "vc",
        GNNumber::createWithBool(sourceRetainsDestination()));
    setSourceRetainsDestination(retains);
}

void GNRelationship::_editIsDestinationListOrdered(bool isOrdered)
{
    registerUndoForEdit("_editIsDestinationListOrdered", "vc", GNNumber::createWithBool(isDestinationListOrdered()));
    setIsDestinationListOrdered(isOrdered);
}

void GNRelationship::releaseObjects()
{
    _nameToSource.reset();
    _sourceClassname.reset();
    _destinationClassname.reset();
    GNProperty::releaseObjects();
}
