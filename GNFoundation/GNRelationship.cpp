/*
 * Describes a link from a source class to a destination class: the names of both ends, their
 * cardinalities, and flags for navigation, ownership, retention and order. The name to the
 * destination is the property's own key, and class names are resolved through the owner class
 * description, so lookups give nothing until there is an owner. Plain setters change the value,
 * and two of them also flush the owner's key cache when the change affects it. The _edit methods
 * wrap the setters: they register the old value for undo first and then set the new one.
 */
#include "GNFoundation/GNRelationship.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

// The _edit names must stay equal to the texts that the edit methods pass to
// registerUndoWithSelector, so a rename has to change both places.
GN_DEFINE_CLASS(GNRelationship, GNProperty)
{
    declaration.attribute("_nameToSource", &GNRelationship::_nameToSource)
        .attribute("_sourceClassname", &GNRelationship::_sourceClassname)
        .attribute("_destinationClassname", &GNRelationship::_destinationClassname)
        .attribute("_sourceCardinality", &GNRelationship::_sourceCardinality)
        .attribute("_destinationCardinality", &GNRelationship::_destinationCardinality)
        .attribute("_isSourceNavigable", &GNRelationship::_isSourceNavigable)
        .attribute("_isDestinationNavigable", &GNRelationship::_isDestinationNavigable)
        .attribute("_sourceOwnsDestination", &GNRelationship::_sourceOwnsDestination)
        .attribute("_destinationOwnsSource", &GNRelationship::_destinationOwnsSource)
        .attribute("_sourceRetainsDestination", &GNRelationship::_sourceRetainsDestination)
        .attribute("_isDestinationListOrdered", &GNRelationship::_isDestinationListOrdered)
        .method("getNameToSource", &GNRelationship::getNameToSource)
        .method("getSourceClassname", &GNRelationship::getSourceClassname)
        .method("getDestinationClassname", &GNRelationship::getDestinationClassname)
        .method("getNameToDestination", &GNRelationship::getNameToDestination)
        .method("setNameToSource", &GNRelationship::setNameToSource)
        .method("setSourceClassname", &GNRelationship::setSourceClassname)
        .method("setDestinationClassname", &GNRelationship::setDestinationClassname)
        .method("setNameToDestination", &GNRelationship::setNameToDestination)
        .method("setSourceCardinality", &GNRelationship::setSourceCardinality)
        .method("setDestinationCardinality", &GNRelationship::setDestinationCardinality)
        .hiddenMethod("_editNameToSource", &GNRelationship::_editNameToSource)
        .hiddenMethod("_editSourceClassname", &GNRelationship::_editSourceClassname)
        .hiddenMethod("_editNameToDestination", &GNRelationship::_editNameToDestination)
        .hiddenMethod("_editDestinationClassname", &GNRelationship::_editDestinationClassname)
        .hiddenMethod("_editSourceCardinality", &GNRelationship::_editSourceCardinality)
        .hiddenMethod("_editDestinationCardinality", &GNRelationship::_editDestinationCardinality)
        .hiddenMethod("_editSourceOwnsDestination", &GNRelationship::_editSourceOwnsDestination)
        .hiddenMethod("_editSourceRetainsDestination", &GNRelationship::_editSourceRetainsDestination)
        .hiddenMethod("_editIsDestinationListOrdered", &GNRelationship::_editIsDestinationListOrdered)
        .hiddenMethod("getDestinationClassDescription", &GNRelationship::getDestinationClassDescription)
        .hiddenMethod("getPossibleInverseRelationshipKeys", &GNRelationship::getPossibleInverseRelationshipKeys);
}

GNRelationship::GNRelationship() = default;
GNRelationship::~GNRelationship() = default;

// Navigation to the destination is the one flag switched on here, after the base class has set up
// its part.
void GNRelationship::initObject()
{
    GNProperty::initObject();
    _isDestinationNavigable = true;
}

// The GNOwned holds the new object's reference until autorelease hands it to the pool, so a caller
// that keeps the relationship must retain it.
GNRelationship* GNRelationship::createWithNameAndDestination(GNString* name, GNString* destinationClassname,
    GNCardinality destinationCardinality)
{
    GNOwned<GNRelationship> relationship = allocAndInit();
    relationship->setNameToDestination(name);
    relationship->setDestinationClassname(destinationClassname);
    relationship->setDestinationCardinality(destinationCardinality);
    return relationship.autorelease();
}

// A maximum of 1 keeps isToMany false, and the minimum of 0 lets the destination be absent.
GNRelationship* GNRelationship::createToOneRelationship(GNString* name, GNString* destinationClassname)
{
    return createWithNameAndDestination(name, destinationClassname, GNCardinality { 0, 1 });
}

// Counts as to-many only because kToManyMaximum is above 1, the limit that isToMany tests.
GNRelationship* GNRelationship::createToManyRelationship(GNString* name, GNString* destinationClassname)
{
    return createWithNameAndDestination(name, destinationClassname, GNCardinality { 0, kToManyMaximum });
}

// Requires a relationship. The name, destination class and destination cardinality go through the
// factory, the rest through setters one by one, so a field added to the class must be added here
// too. The owner is not carried over: until the copy has one of its own, its class and inverse
// lookups give null.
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

// Only the maximum counts: {0, 1} and {1, 1} are to-one, {0, 5} and {2, 2} are to-many.
bool GNRelationship::isToMany()
{
    return _destinationCardinality.maximum > 1;
}

// The relationship holds only a class name; the owner finds the description that belongs to it.
// Null without an owner or a destination class name.
GNClassDescription* GNRelationship::getDestinationClassDescription()
{
    GNClassDescription* owner = getOwnerClassDescription();
    if (!owner || !_destinationClassname)
        return nullptr;
    return owner->getDestinationClassDescriptionOfRelationship(this);
}

// Refuses only on a proven mismatch. When the destination cannot be resolved or has no name, or
// the list is null or empty, the loop does not run and the answer is true; null members are passed
// over.
bool GNRelationship::acceptsEveryMemberOf(GNList* list)
{
    GNClassDescription* destination = getDestinationClassDescription();
    GNString* name = destination ? destination->getClassname() : nullptr;
    for (int32_t i = 0; name && list && i < list->getCount(); ++i) {
        GNObject* member = list->getObjectAtIndex(i);
        if (member && !member->isKindOfClassWithName(name->getCString()))
            return false;
    }
    return true;
}

// Collects the keys of the destination's relationships that lead back to the owner's class, as
// candidates for the inverse. The answer is a list in each case, empty when the destination cannot
// be resolved, so callers need no null check.
GNList* GNRelationship::getPossibleInverseRelationshipKeys()
{
    GNList* keys = GNList::createWithObjects();
    GNClassDescription* destination = getDestinationClassDescription();
    if (!destination)
        return keys;
    // The owner is not null here, since getDestinationClassDescription gives null without one.
    GNList* relationships = destination->getRelationshipsToClassDescription(getOwnerClassDescription());
    for (int32_t i = 0; i < relationships->getCount(); ++i)
        if (GNString* key = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i))->getKey())
            keys->addObject(key);
    return keys;
}

// The owner looks the inverse up by this relationship's key, so the key must be the one the owner
// knows it by.
GNRelationship* GNRelationship::getInverseRelationship()
{
    GNClassDescription* owner = getOwnerClassDescription();
    return owner ? owner->getInverseRelationship(getKey()) : nullptr;
}

GNString* GNRelationship::getInverseRelationshipKey()
{
    GNRelationship* inverse = getInverseRelationship();
    return inverse ? inverse->getKey() : nullptr;
}

// There is no separate field for this name: it is the key of the property, so setKey and
// setNameToDestination change the same thing.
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

// Only this end's record changes; the relationship at the other end is not renamed.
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
    // Compares pointers, not text: another string object with the same characters is still stored
    // and flushes the cache.
    if (classname == _destinationClassname.get())
        return;
    _destinationClassname = classname;
    // Flushed after the assignment, so that a cache filled again from here on sees the new class
    // name.
    flushOwnerKeyCache();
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
    // Read before the assignment, because isToMany looks at the field about to change. Going from
    // {0, 1} to {1, 1} keeps the cache; going from {0, 1} to {0, 5} flushes it.
    const bool wasToMany = isToMany();
    _destinationCardinality = cardinality;
    if (isToMany() != wasToMany)
        flushOwnerKeyCache();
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

// Stores this flag alone. It does not clear destinationOwnsSource, so nothing here keeps the two
// from both being true.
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

// Independent of ownership: setting sourceOwnsDestination does not change this flag, nor the other
// way round.
void GNRelationship::setSourceRetainsDestination(bool retains)
{
    _sourceRetainsDestination = retains;
}

bool GNRelationship::isDestinationListOrdered()
{
    return _isDestinationListOrdered;
}

// The order flag does not touch the cardinality or the owner's key cache, so it can be set on a
// to-one relationship as well.
void GNRelationship::setIsDestinationListOrdered(bool isOrdered)
{
    _isDestinationListOrdered = isOrdered;
}

void GNRelationship::_editNameToSource(GNString* name)
{
    // The old name must be registered before the setter replaces it. Undo names this same method,
    // so undoing registers the opposite step in turn. The other edit methods follow this pattern,
    // with "v@" for objects, "vC" for cardinalities and "vc" for flags.
    registerUndoWithSelector("_editNameToSource", "v@", getNameToSource());
    setNameToSource(name);
}

void GNRelationship::_editSourceClassname(GNString* classname)
{
    registerUndoWithSelector("_editSourceClassname", "v@", getSourceClassname());
    setSourceClassname(classname);
}

void GNRelationship::_editSourceCardinality(GNCardinality cardinality)
{
    registerUndoWithSelector("_editSourceCardinality", "vC", getSourceCardinality());
    setSourceCardinality(cardinality);
}

void GNRelationship::_editNameToDestination(GNString* name)
{
    // Held by a GNRef because setting the new key may release the old string, which
    // renameRelationship still needs below.
    GNRef<GNString> oldName = getNameToDestination();
    registerUndoWithSelector("_editNameToDestination", "v@", oldName.get());
    setNameToDestination(name);
    // The model renames the inverse ends' references to this end.
    GNClassDescription* owner = getOwnerClassDescription();
    // Called after the key has changed, with both names passed along. Without an owner or a model,
    // the rename stays within this relationship.
    if (GNClassModel* model = owner ? owner->getClassModel() : nullptr)
        model->renameRelationship(this, oldName, name);
}

void GNRelationship::_editDestinationClassname(GNString* classname)
{
    registerUndoWithSelector("_editDestinationClassname", "v@", getDestinationClassname());
    // Goes through the setter, so that an edit, and its undo, flush the owner's key cache too.
    setDestinationClassname(classname);
}

void GNRelationship::_editDestinationCardinality(GNCardinality cardinality)
{
    registerUndoWithSelector("_editDestinationCardinality", "vC", getDestinationCardinality());
    // The setter compares to-one and to-many before and after, so undoing an edit that crossed
    // that line flushes the cache again.
    setDestinationCardinality(cardinality);
}

void GNRelationship::_editSourceOwnsDestination(bool owns)
{
    registerUndoWithSelector("_editSourceOwnsDestination", "vc", sourceOwnsDestination());
    setSourceOwnsDestination(owns);
}

void GNRelationship::_editSourceRetainsDestination(bool retains)
{
    registerUndoWithSelector("_editSourceRetainsDestination", "vc",
        sourceRetainsDestination());
    setSourceRetainsDestination(retains);
}

void GNRelationship::_editIsDestinationListOrdered(bool isOrdered)
{
    registerUndoWithSelector("_editIsDestinationListOrdered", "vc", isDestinationListOrdered());
    setIsDestinationListOrdered(isOrdered);
}

// Releases the strings this class holds before the base class lets go of its own. reset() also
// leaves the members null, so a second call does no harm to them.
void GNRelationship::releaseObjects()
{
    _nameToSource.reset();
    _sourceClassname.reset();
    _destinationClassname.reset();
    GNProperty::releaseObjects();
}
