#pragma once

#include "GNUserInterface/GNAssociation.h"

// Keeps the objects of a display group (its object) equal to all objects of
// its "displayGroup" group, those that group's filter hides included.
// User-interface thread only.
class GNMasterSyncAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNMasterSyncAssoc)
public:
    // "Master Sync".
    GNString* getAssociationName() override;
    // A display group.
    bool canAssociateWithObject(GNObject* object) override;
    // "displayGroup" ("").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    // A group without a class takes the bound group's.
    void establishConnection() override;
    void subjectChanged() override;

protected:
    void releaseObjects() override;
};
