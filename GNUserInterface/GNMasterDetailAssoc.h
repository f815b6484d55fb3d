#pragma once

#include "GNUserInterface/GNAssociation.h"

#include <cstdint>

class GNClassDescription;
class GNDisplayGroup;
class GNList;
class GNRelationship;

// Drives a detail display group (its object): the group shows the objects
// that the "objects" key names for the master group's selected objects, and
// the group's insertions and removals go into that relationship of the
// master objects. While established it is the detail group's master-detail
// association. User-interface thread only.
class GNMasterDetailAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNMasterDetailAssoc)
public:
    // "Master Detail".
    GNString* getAssociationName() override;
    // A display group.
    bool canAssociateWithObject(GNObject* object) override;
    // "objects" ("1M").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    void establishConnection() override;
    void breakConnection() override;
    // A list value becomes the detail group's objects; anything else, null
    // included, its single object.
    void subjectChanged() override;

    // Adds the object to the relationship of every master object; answers it.
    virtual GNObject* addDetailObject(GNDisplayGroup* detail, GNObject* object);
    // False without a master group or without its one selected object.
    virtual bool removeDetailObject(GNDisplayGroup* detail, GNObject* object);
    // A new list of the master group's selected objects (empty without).
    virtual GNList* getMasterObjects();
    // The last relationship along the "objects" key, or null when the key
    // ends in an attribute or passes no relationship.
    virtual GNRelationship* getDetailRelationship();
    virtual GNClassDescription* getDetailClassDescription();
    virtual bool isDetailListOrdered();
    virtual GNObject* getDetailValueForAspect(GNString* aspect);
    GNObject* insertDetailObjectAtIndex(GNDisplayGroup* detail, GNObject* object, int32_t index);

protected:
    void releaseObjects() override;

private:
    GNDisplayGroup* getDetailGroup();
};
