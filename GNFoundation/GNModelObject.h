#pragma once

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNUndoManager.h"

#include <cstdint>

class GNList;
class GNModelObject;
class GNModelObjectChangeKind;
class GNNotification;
class GNString;

// What a dependent of a model object (a representation: a view, a
// controller) offers to be told of the object's changes.
class GNModelObjectDependent {
public:
    virtual ~GNModelObjectDependent() = default;
    virtual void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) = 0;
};

// The base of the data model's classes. A model object announces a named
// change kind on three channels, each of which can be switched off and on
// again, nesting: to its superobject (the model object that owns it), to its
// dependents (retained, told through GNModelObjectDependent) and to its change
// observers (not retained; each gets a GNModelObjectDidChangeNotification
// handed to it directly). It registers the inverse of its edits with the undo
// manager of its ownership tree's root, never with an editing context.
// User-interface thread only.
class GNModelObject : public GNObject {
    GN_DECLARE_CLASS(GNModelObject)
public:
    // Process-wide string objects; notifications compare the name by identity.
    static GNString* getDidChangeNotificationName();  // "GNModelObjectDidChangeNotification"
    static GNString* getChangeKindKey();              // "kind"

    GNModelObject();
    ~GNModelObject() override;

    virtual bool hasSuperobject();
    virtual bool hasSubobjects();
    // The model object that owns this one, or null. Not retained.
    virtual GNModelObject* getSuperobject();
    // Follows the superobjects to the top.
    virtual GNModelObject* getRootObject();
    virtual GNList* getSubobjects();

    virtual GNList* getDependents();
    virtual int32_t getDependentCount();
    virtual GNObject* getDependentAtIndex(int32_t index);
    virtual void addDependent(GNObject* representation);
    virtual void removeDependent(GNObject* representation);

    // didChange for each kind, in order; nothing for a null list.
    virtual void didChangeWithKinds(GNList* kinds);
    // Tells the superobject, then the dependents, then the observers.
    virtual void didChange(GNModelObjectChangeKind* kind);
    virtual void disableChangeNotification();
    virtual void enableChangeNotification();

    virtual void disableSuperobjectNotification();
    virtual void enableSuperobjectNotification();
    virtual bool isSuperobjectNotificationEnabled();
    virtual void notifySuperobjectIfEnabled(GNModelObjectChangeKind* kind);
    virtual void notifySuperobject(GNModelObjectChangeKind* kind);

    virtual void disableDependentNotification();
    virtual void enableDependentNotification();
    virtual bool isDependentNotificationEnabled();
    virtual void notifyDependentsIfEnabled(GNModelObjectChangeKind* kind);
    virtual void notifyDependents(GNModelObjectChangeKind* kind);

    // Observers are not retained; one added twice is told twice.
    virtual void addChangeObserver(GNObject* object);
    virtual void removeChangeObserver(GNObject* object);
    virtual GNList* getChangeObservers();
    virtual void disableChangeObserverNotification();
    virtual void enableChangeObserverNotification();
    virtual bool isChangeObserverNotificationEnabled();
    virtual void notifyChangeObserversIfEnabled(GNModelObjectChangeKind* kind);
    virtual void notifyChangeObservers(GNModelObjectChangeKind* kind);

    // Where a subobject's or an observed object's change arrives.
    virtual void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind);

    // The root's undo manager; a root class answers its own.
    virtual GNUndoManager* getUndoManager();
    // Registers once per frame; nothing without an undo manager.
    template <typename... Values>
    void registerUndoOnce(const char* methodName, std::type_identity_t<GNInvocationSignature<Values...>> signature,
        const Values&... values)
    {
        if (GNUndoManager* manager = getUndoManager())
            manager->registerUndoOnceWithTarget(this, methodName, signature, values...);
    }
    virtual void openNewUndoFrame();
    virtual void disableUndoRegistration();

    // Undo registrations (registerUndoWithSelector) go to the tree's manager;
    // changes are not told to an editing context, even one that lists the
    // object, so that each edit is recorded once, in the tree's manager.
    GNEditingContext* getEditingContext() override;
    bool receivesUndoRegistrations() override;
    void registerUndoWithInvocation(GNMethodInvocation* invocation) override;
    // A model change from an observed object arrives as modelObjectDidChange.
    void handleNotification(GNNotification* notification) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Made with the first dependent: most model objects never get one.
    GNRef<GNList> _modelObjectReps;
    bool _dependentsReleased = false;
    int32_t _notifyingSuperobjectsAboutChangesDisabled = 0;
    int32_t _notifyingRepresentationsAboutChangesDisabled = 0;
    int32_t _notifyingObserversAboutChangesDisabled = 0;
    GNRef<GNList> _observersForChangeNotifications;
};
