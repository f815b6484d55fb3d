#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNActionRegistration;
class GNList;
class GNString;

// A titled branch of the action pool's tree: registrations in the order they
// were made and subgroups in the order they were added. The parent is not
// retained (it owns this group). User-interface thread only.
class GNActionGroup : public GNObject {
    GN_DECLARE_CLASS(GNActionGroup)
public:
    // Autoreleased, without parent, subgroups or registrations.
    static GNActionGroup* createWithIdentifier(GNString* identifier, GNString* title);

    GNString* getTitle() { return _title; }
    GNString* getIdentifier() { return _identifier; }
    GNList* getSubgroups() { return _subgroups; }
    GNList* getRegistrations() { return _registrations; }
    GNActionGroup* getParentGroup() { return _parentGroup; }

    void addSubgroup(GNActionGroup* group);
    void addRegistration(GNActionRegistration* registration);

    // Whether a registration of the group or of a subgroup, at any depth,
    // has a default shortcut (an empty one counts).
    bool hasShortCutRegistrations();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
    GNRef<GNList> _subgroups;
    GNRef<GNList> _registrations;
    GNActionGroup* _parentGroup = nullptr;
};
