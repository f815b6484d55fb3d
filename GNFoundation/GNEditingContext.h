#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNList;
class GNMethodInvocation;
class GNString;

// Where objects send their undo registrations and the changes they are about
// to make. This holds what the objects' side needs so far: it keeps the undo
// invocations in the order they were registered and a record of every change
// notification, and gathers the objects marked updated. Objects reach it
// through their own editing-context member (getEditingContextReference).
// One thread at a time.
class GNEditingContext : public GNObject {
    GN_DECLARE_CLASS(GNEditingContext)
public:
    enum class ChangeKind {
        SetValue,
        SetRelationshipValue,
        AddObjectToRelationship,
        InsertObjectIntoRelationship,
        RemoveObjectFromRelationship,
    };

    // One change notification. The objects stay retained by the context as
    // long as it lives; `value` is the new value or the destination object.
    struct Change {
        ChangeKind kind;
        GNObject* object;
        GNString* key;
        GNObject* value;
        int32_t index;
        char type;  // the type code of a scalar value, else 0
    };

    GNEditingContext();
    ~GNEditingContext() override;

    // Keeps the invocation; the list is in registration order.
    virtual void registerUndoWithInvocation(GNMethodInvocation* invocation);
    GNList* getUndoInvocations();

    virtual void setValueForKeyOfObject(GNObject* object, GNString* key, const void* value, const char* type);
    virtual void setRelationshipValueForKeyOfObject(GNObject* object, GNString* key, GNObject* value);
    virtual void addObjectToRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination);
    virtual void insertObjectIntoRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination,
        int32_t index);
    virtual void removeObjectFromRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination);
    // Adds the object to the updated objects unless an equal one is there.
    virtual void markObjectUpdated(GNObject* object);
    GNList* getUpdatedObjects();

    const std::vector<Change>& getChanges() const { return _changes; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void recordChange(ChangeKind kind, GNObject* object, GNString* key, GNObject* value, int32_t index, char type);

    GNRef<GNList> _undoInvocations;
    GNRef<GNList> _updatedObjects;
    std::vector<Change> _changes;
    GNRef<GNList> _changeObjects;  // keeps what the records point at alive
};
