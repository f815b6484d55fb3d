#pragma once

#include "GNFoundation/GNKeyValueGetBinding.h"
#include "GNFoundation/GNRef.h"

class GNAttribute;
class GNInstanceVariable;
class GNRelationship;

// Reads a key from the stored member: the key's instance variable with the
// attribute or relationship that says how to box it.
class GNDirectAccessKeyValueGetBinding : public GNKeyValueGetBinding {
    GN_DECLARE_CLASS(GNDirectAccessKeyValueGetBinding)
public:
    // The variable belongs to the class description of the object's class or
    // of a superclass, both of which outlive the binding; the properties are
    // retained.
    virtual void setInstanceVariableAndProperties(GNInstanceVariable* variable, GNAttribute* attribute,
        GNRelationship* relationship);
    GNInstanceVariable* getInstanceVariable() const { return _variable; }

    GNObject* getValueForObject(GNObject* object) override;

protected:
    void releaseObjects() override;

private:
    GNInstanceVariable* _variable = nullptr;
    GNRef<GNAttribute> _attribute;
    GNRef<GNRelationship> _relationship;
};
