#pragma once

#include "GNFoundation/GNCardinality.h"
#include "GNFoundation/GNProperty.h"
#include "GNFoundation/GNRef.h"

class GNList;
class GNString;

// A key of a class that leads to other objects. Seen from the source, its name
// to the destination is the property's key; the name to the source names the
// inverse relationship. It tells whether the key is to-one or to-many, whether
// the source owns and retains its destination, and whether a to-many list is
// ordered.
class GNRelationship : public GNProperty {
    GN_DECLARE_CLASS(GNRelationship)
public:
    // The largest destination cardinality of a to-many relationship.
    static constexpr int32_t kToManyMaximum = (1 << 28) - 1;

    GNRelationship();
    ~GNRelationship() override;

    // Autoreleased. Destination cardinality (0, 1).
    static GNRelationship* createToOneRelationship(GNString* name, GNString* destinationClassname);
    // Autoreleased. Destination cardinality (0, kToManyMaximum).
    static GNRelationship* createToManyRelationship(GNString* name, GNString* destinationClassname);
    // Autoreleased: the names, class names, cardinalities and every flag of
    // the given relationship. Raises "GNAssertionException" for null.
    static GNRelationship* createCopy(GNRelationship* relationship);

    // The destination cardinality's maximum is above 1.
    virtual bool isToMany();

    // Through the owner class description: null without an owner or a
    // destination class name.
    virtual GNClassDescription* getDestinationClassDescription();
    // Whether every member of the list is of the destination class, where
    // that class is known: code that reads a to-many relationship takes its
    // members for that class.
    bool acceptsEveryMemberOf(GNList* list);
    // Autoreleased: the keys of the destination's relationships that lead back
    // to the owner; empty without a destination description.
    virtual GNList* getPossibleInverseRelationshipKeys();
    // The owner's inverse relationship for this relationship's key, or null.
    virtual GNRelationship* getInverseRelationship();
    virtual GNString* getInverseRelationshipKey();

    // The name to the destination is the property's key.
    virtual GNString* getNameToDestination();
    virtual void setNameToDestination(GNString* name);
    virtual GNString* getNameToSource();
    virtual void setNameToSource(GNString* name);
    virtual GNString* getSourceClassname();
    virtual void setSourceClassname(GNString* classname);
    virtual GNString* getDestinationClassname();
    // Changing the destination or the cardinality changes how key paths
    // walk: the owner class description empties its key cache.
    virtual void setDestinationClassname(GNString* classname);
    virtual GNCardinality getSourceCardinality();
    virtual void setSourceCardinality(GNCardinality cardinality);
    virtual GNCardinality getDestinationCardinality();
    virtual void setDestinationCardinality(GNCardinality cardinality);

    virtual bool isSourceNavigable();
    virtual void setIsSourceNavigable(bool isNavigable);
    virtual bool isDestinationNavigable();
    virtual void setIsDestinationNavigable(bool isNavigable);
    virtual bool sourceOwnsDestination();
    virtual void setSourceOwnsDestination(bool owns);
    virtual bool destinationOwnsSource();
    virtual void setDestinationOwnsSource(bool owns);
    virtual bool sourceRetainsDestination();
    virtual void setSourceRetainsDestination(bool retains);
    virtual bool isDestinationListOrdered();
    virtual void setIsDestinationListOrdered(bool isOrdered);

    // Undoable: register the old value with the object's undo registration
    // (registerUndoWithSelector), then set.
    virtual void _editNameToSource(GNString* name);
    virtual void _editSourceClassname(GNString* classname);
    virtual void _editSourceCardinality(GNCardinality cardinality);
    virtual void _editNameToDestination(GNString* name);
    virtual void _editDestinationClassname(GNString* classname);
    virtual void _editDestinationCardinality(GNCardinality cardinality);
    virtual void _editSourceOwnsDestination(bool owns);
    virtual void _editSourceRetainsDestination(bool retains);
    virtual void _editIsDestinationListOrdered(bool isOrdered);

protected:
    // A new relationship becomes navigable towards its destination.
    void initObject() override;
    void releaseObjects() override;

private:
    static GNRelationship* createWithNameAndDestination(GNString* name, GNString* destinationClassname,
        GNCardinality destinationCardinality);

    GNRef<GNString> _nameToSource;
    GNRef<GNString> _sourceClassname;
    GNRef<GNString> _destinationClassname;
    GNCardinality _sourceCardinality { 0, 1 };
    GNCardinality _destinationCardinality { 0, 1 };
    bool _isSourceNavigable = false;
    bool _isDestinationNavigable = false;
    bool _sourceOwnsDestination = true;
    bool _destinationOwnsSource = false;
    bool _sourceRetainsDestination = true;
    bool _isDestinationListOrdered = false;
};
