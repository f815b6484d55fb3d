#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNList;
class GNString;

// One key of a class as its class description describes it: the common part
// of attributes (value keys) and relationships (keys that lead to other
// objects). Key-value coding, archives and the editing context read these;
// class models edit them with undo. Built and edited on the user-interface
// thread; read from anywhere once the class is registered.
class GNProperty : public GNObject {
    GN_DECLARE_CLASS(GNProperty)
public:
    GNProperty();
    ~GNProperty() override;

    virtual GNString* getKey();
    // Tells the owner class description to forget what it derived from the
    // old key.
    virtual void setKey(GNString* key);
    virtual bool isTransient();
    virtual void setIsTransient(bool transient);

    // Not retained: the description owns its properties, not the other way
    // round. The description sets it when it adds the property.
    virtual GNClassDescription* getOwnerClassDescription();
    virtual void setOwnerClassDescription(GNClassDescription* description);

    // Null unless set.
    virtual GNList* getPotentialValues();
    virtual void setPotentialValues(GNList* potentialValues);

    // Undoable: register the old value with the object's undo registration
    // (registerUndoWithSelector), then set.
    virtual void _editKey(GNString* key);
    virtual void _editIsTransient(bool transient);

    // Binary coding: the key.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;
    // Properties change the keys of their owner: it empties its key cache.
    void flushOwnerKeyCache();

private:
    GNRef<GNString> _key;
    bool _isTransient = false;
    GNWeak<GNClassDescription> _ownerClassDescription;
    GNRef<GNList> _potentialValues;
};
