#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNString;

// One wire of an interface definition: loading sets the object's value for
// the property name to the target (an outlet). Containment records of the
// definition's editor ("subviews", "views") own their target and are never
// established. User-interface thread only.
class GNUIDObjectConnection : public GNObject {
    GN_DECLARE_CLASS(GNUIDObjectConnection)
public:
    GNUIDObjectConnection();
    ~GNUIDObjectConnection() override;

    virtual void setConnection(GNObject* object, GNString* propertyName, GNObject* target, bool ownsTarget,
        bool needsToBeEstablished);
    virtual GNObject* getObject();
    virtual GNString* getPropertyName();
    virtual GNObject* getTarget();
    virtual bool ownsTarget();
    virtual bool needsToBeEstablished();
    // Sets the object's value for the property name to the target.
    virtual void establishConnection();
    virtual void breakConnection();

    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNObject> _object;
    GNRef<GNString> _propertyName;
    GNRef<GNObject> _target;
    bool _ownsTarget = false;
    bool _needsToBeEstablished = false;
};
