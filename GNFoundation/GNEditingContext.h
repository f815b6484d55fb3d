#pragma once

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObjectProvider.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNClassDescription;
class GNDictionary;
class GNList;
class GNString;

// The provider that documents and display groups edit through. It keeps the
// objects registered with it, turns every change that key-value coding
// reports for one of them into an undoable step of its own undo manager,
// remembers which objects changed and, once per pass of the run loop (before
// the window update), announces them with
// "GNEditingContextObjectsChangedNotification".
//
// Registration follows ownership: registering an object registers what it
// owns, and a relationship that owns its destination registers an added
// destination and unregisters a removed one. An object with an
// editing-context member of its own (getEditingContextReference) belongs to
// the context written there; any other object belongs to the context whose
// registered objects hold it.
//
// Every live context is in a process-wide list that does not retain it.
// User-interface thread only.
class GNEditingContext : public GNObjectProvider, public GNRunLoopObserverDelegate {
    GN_DECLARE_CLASS(GNEditingContext)
public:
    // Null for a null object; the object's own member when it has one (which
    // may be empty); else the first live context that registered the object.
    static GNEditingContext* getEditingContextForObject(GNObject* object);
    // Display groups without a context of their own ask it; there is none.
    static GNEditingContext* getDefaultEditingContext();
    // Every live context, oldest first; not retained. Autoreleased copy.
    static GNList* getAllEditingContexts();
    static GNString* getObjectsChangedNotificationName();  // "GNEditingContextObjectsChangedNotification"
    static GNString* getObjectsKey();                       // "objects"

    GNEditingContext();
    ~GNEditingContext() override;

    // --- Registration ---------------------------------------------------------------
    virtual void insertObject(GNObject* object);
    virtual void insertObjects(GNList* objects);
    virtual void handleObject(GNObject* object);
    virtual void handleObjects(GNList* objects);
    // The object, then what it owns, recursively.
    virtual void registerObjectTree(GNObject* object);
    virtual void registerObjectTrees(GNList* objects);
    virtual void registerObjectTreeIfNeeded(GNObject* object);
    virtual void registerObjectTreesIfNeeded(GNList* objects);
    // What the object owns first, then the object.
    virtual void unregisterObjectTree(GNObject* object);
    virtual void unregisterObjectTreeIfRegistered(GNObject* object);
    virtual bool isObjectRegistered(GNObject* object);
    // Registering an object twice fails an assertion.
    virtual void registerObject(GNObject* object);
    virtual void unregisterObject(GNObject* object);
    virtual void registerOwnedObjects(GNObject* object);
    virtual void unregisterOwnedObjects(GNObject* object);
    // The objects the object owns directly; autoreleased, null when none.
    using GNObject::getOwnedObjects;
    virtual GNList* getOwnedObjects(GNObject* object);
    virtual GNObject* getObjectWithGlobalID(GNObject* globalID);
    // Raises "GNNotImplementedException".
    virtual bool unimplementedQuery(GNObject* argument);

    virtual void setUndoManager(GNUndoManager* undoManager);
    virtual GNUndoManager* getUndoManager();

    // Permission queries of documents and display groups; all answer true.
    virtual bool canChangeValueForKeyOfObject(GNObject* object, GNString* key);
    virtual bool canChangeRelationshipForKeyOfObject(GNObject* object, GNString* key);
    virtual bool canInsertObject(GNObject* object);
    virtual bool canDeleteObject(GNObject* object);
    virtual bool canMoveObjectToProvider(GNObject* object, GNObjectProvider* provider);

    // --- Changes (reached from GNObject's change notifications) ---------------------
    // Each records the inverse of the change as one undoable call and marks
    // the object updated. `value` points at the new value of type `type`.
    virtual void setValueForKeyOfObject(GNObject* object, GNString* key, const void* value, const char* type);
    virtual void setRelationshipValueForKeyOfObject(GNObject* object, GNString* key, GNObject* value);
    virtual void addObjectToRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination);
    virtual void insertObjectIntoRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination,
        int32_t index);
    virtual void removeObjectFromRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination);
    // Adds the object to the updated objects unless an equal one is there.
    virtual void markObjectUpdated(GNObject* object);
    // The undo manager has changes since its save mark.
    virtual bool hasChanges();
    // Forgets the updated objects and every undo and redo step.
    virtual void discardChangeHistory();
    // Validates the objects updated since the last announcement, then posts
    // them (when idle, coalesced on name and sender).
    virtual void postObjectsChangedNotification();
    virtual GNList* getUpdatedObjects();
    // Clears the editing-context member of every registered object (last
    // registered first) and forgets them all.
    virtual void unregisterAllObjects();
    virtual void handleObjectHook(GNObject* object);
    // Collected once each; documents put the class names a loaded interface
    // module may edit here.
    virtual void addPendingObject(GNObject* object);
    virtual void addPendingObjects(GNList* objects);
    GNList* getPendingObjects();
    virtual bool acceptsClassName(GNString* className);
    virtual bool acceptsObject(GNClassDescription* description);
    // Logs "Hallo" for every object updated in the other provider that has a
    // global identifier known here.
    virtual void checkObjectsOfProvider(GNObjectProvider* provider);
    virtual GNObject* getAuxiliaryObject();
    // Raises "GNNotImplementedException".
    virtual void unimplementedRequest(GNObject* argument);

    // The first registered object whose global identifier equals this one.
    GNObject* findObjectWithGlobalID(GNObject* globalID) override;
    // Retained.
    void setAuxiliaryObject(GNObject* object) override;

    // Marks the object updated and registers the call with the undo manager.
    template <typename... Values>
    void registerUndoForObject(GNObject* object, const char* methodName,
        std::type_identity_t<GNInvocationSignature<Values...>> signature, const Values&... values)
    {
        markObjectUpdated(object);
        if (_undoManager)
            _undoManager->registerUndoWithTarget(object, methodName, signature, values...);
    }
    // The same for a call already built (GNObject's registerUndoWithSelector).
    void registerUndoInvocationForObject(GNObject* object, GNMethodInvocation* invocation);

    // --- Validation -----------------------------------------------------------------
    // A failed validation stores the object's error dictionary (an empty one
    // when it gave none); a passed one removes it.
    void validateObject(GNObject* object);
    void validateObjects(GNList* objects);
    // From object to its error dictionary.
    GNDictionary* getValidationErrors();

    // --- Announcing -----------------------------------------------------------------
    // Unregisters the run-loop observer: the context announces nothing more.
    // A document calls it when it closes.
    void stopObserving();
    GNRunLoopObserver* getRunLoopObserver();
    // Once per pass: posts the changed objects when there are any and
    // delivers the default center's queue at once.
    void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The run-loop observer retains an object delegate; the context hands it
    // this plain relay instead, so that its own observer does not keep it
    // alive.
    struct ObserverRelay : GNRunLoopObserverDelegate {
        GNEditingContext* context = nullptr;
        void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity) override;
    };

    // Nothing for a null list.
    void forEachObject(GNList* objects, void (GNEditingContext::*operation)(GNObject*));
    void titleStep(const char* format, GNString* name);
    GNString* displayNameForKey(GNObject* object, GNString* key);
    bool relationshipOwnsDestination(GNObject* object, GNString* key);
    void registerRemovalUndo(GNObject* object, GNString* key, GNObject* destination, bool relinks);
    bool isInsertionOfAnnouncedAddition(GNObject* object, GNString* key, GNObject* destination);
    void forgetAnnouncedAddition();

    GNRef<GNList> _objects;
    GNRef<GNList> _updatedObjects;
    GNRef<GNUndoManager> _undoManager;
    GNRef<GNList> _pendingObjects;
    GNRef<GNDictionary> _validationErrors;
    GNRef<GNRunLoopObserver> _runLoopObserver;
    GNRef<GNObject> _auxiliaryObject;
    ObserverRelay _observerRelay;
    // An addition to a to-many relationship is announced twice, as an
    // addition and then as the insertion that carries it out: the insertion
    // is not recorded again.
    GNWeak<GNObject> _additionObject;
    GNWeak<GNObject> _additionDestination;
    GNRef<GNString> _additionKey;
};
