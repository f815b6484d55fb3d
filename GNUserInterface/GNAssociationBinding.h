#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNDisplayGroup;
class GNString;

// One bound aspect of an association: the aspect's name, the key (or key
// path) of the display group's objects it shows, and the group. The group is
// not retained: the group holds the association, which holds the binding.
// User-interface thread only.
class GNAssociationBinding : public GNObject {
    GN_DECLARE_CLASS(GNAssociationBinding)
public:
    enum : int32_t {
        PropertyKindUnknown = -1,
        PropertyKindOther = 0,  // a key path or a key the class does not know
        PropertyKindProperty = 1,
    };

    GNAssociationBinding();
    ~GNAssociationBinding() override;

    GNString* getKey();
    void setKey(GNString* key);
    GNString* getAspect();
    void setAspect(GNString* aspect);
    GNDisplayGroup* getDisplayGroup();
    void setDisplayGroup(GNDisplayGroup* group);
    int32_t getPropertyKind() const { return _propertyKind; }
    void setPropertyKind(int32_t kind) { _propertyKind = kind; }
    // Resolves the kind from the group's object class while it is unknown.
    int32_t resolvePropertyKind();

    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    // "GNAssociationBinding: <aspect>: <class>::<key>".
    GNString* getObjectDescription() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _key;
    GNRef<GNString> _aspect;
    GNWeak<GNDisplayGroup> _displayGroup;
    int32_t _propertyKind = PropertyKindUnknown;
};
