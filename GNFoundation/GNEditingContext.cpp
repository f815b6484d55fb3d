/*
 * Tracks the objects that belong to an editing context, records undo steps for their changes and
 * announces those changes in batches. A change method is called before the object is altered, so
 * it can still read the old value; it marks the object as updated and registers the reverse call
 * with the undo manager. Relationship changes also bring owned objects into the context or take
 * them out. A run loop observer later validates the collected objects and posts one notification
 * for them. The live contexts share a process-wide list, through which an object's context can be
 * found.
 */
#include "GNFoundation/GNEditingContext.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNValue.h"

#include <cstring>

GN_DEFINE_CLASS(GNEditingContext, GNObjectProvider) { }

namespace {

// Every live context, oldest first. The list does not retain: a context
// joins when it is initialised and leaves when its members are released.
GNList* gEditingContexts = nullptr;

// The run loop's stage before the window update step.
constexpr int32_t kObservedActivity = 4;

GNString* staticText(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Copying the bytes avoids a cast pointer, so the address needs no particular alignment. T must
// have the same size as the stored member, or the copy reads too little or too much.
template <typename T>
T storedAs(const void* address)
{
    T value;
    memcpy(&value, address, sizeof value);
    return value;
}

// The stored value of a scalar, boxed so that the direct setter takes it
// back: numbers for the number codes, a value of the record's kind for
// ranges, points, sizes and rectangles. Objects are read through key-value
// coding instead.
GNObject* boxStoredValue(const void* address, char code)
{
    switch (code) {
    case 'b':
        return GNNumber::createWithBool(storedAs<bool>(address));
    case 'c':
        // Going through signed char keeps the sign where plain char is unsigned: the byte 0xFF
        // becomes -1, not 255.
        return GNNumber::createWithInt(storedAs<signed char>(address));
    case 's':
        return GNNumber::createWithInt(storedAs<int16_t>(address));
    case 'i':
        return GNNumber::createWithInt(storedAs<int32_t>(address));
    case 'l':
        return GNNumber::createWithLongLong(storedAs<int64_t>(address));
    case 'f':
        return GNNumber::createWithFloat(storedAs<float>(address));
    case 'd':
        return GNNumber::createWithDouble(storedAs<double>(address));
    case 'C':
    case 'P':
    case 'S':
    case 'R':
        return GNValue::createWithTypeAndBytes(code, address);
    // Null stands for a code that cannot be boxed here; setValueForKeyOfObject then registers no
    // undo call.
    default:
        return nullptr;
    }
}

// The class name without its two-letter prefix ("GNView" gives "View").
GNString* unprefixedClassName(GNObject* object)
{
    GNClassDescription* description = object ? object->getClassDescription() : nullptr;
    GNString* name = description ? description->getClassname() : nullptr;
    if (!name)
        return staticText("");
    return name->getLength() > 2 ? name->getSubstringFromIndex(2) : staticText("");
}

// Undo keeps the key: it must not change under the registered call.
GNString* keptKey(GNString* key)
{
    return key ? key->copyIfMutable() : nullptr;
}

}  // namespace

GNEditingContext::GNEditingContext()
{
    // The first context creates the list, so it exists before initObject adds to it. It is
    // detached and stays in place after the last context has left.
    if (!gEditingContexts) {
        gEditingContexts = GNList::allocAndInit().detach();
        gEditingContexts->disableRetaining();
    }
    // The relay is the run loop observer's delegate and needs its way back to the context before
    // initObject registers that observer.
    _observerRelay.context = this;
}

GNEditingContext::~GNEditingContext() = default;

// --- Process-wide ------------------------------------------------------------------------

GNEditingContext* GNEditingContext::getEditingContextForObject(GNObject* object)
{
    if (!object)
        return nullptr;
    // An object with a back reference is answered from it at once, even when it holds null for no
    // context. Only objects without one need the search through the contexts' lists.
    if (GNEditingContext** reference = object->getEditingContextReference())
        return *reference;
    if (!gEditingContexts)
        return nullptr;
    for (int32_t i = 0; i < gEditingContexts->getCount(); ++i) {
        auto* context = static_cast<GNEditingContext*>(gEditingContexts->getObjectAtIndex(i));
        if (context->isObjectRegistered(object))
            return context;
    }
    return nullptr;
}

GNEditingContext* GNEditingContext::getDefaultEditingContext()
{
    return nullptr;
}

GNList* GNEditingContext::getAllEditingContexts()
{
    // The copy must not keep the contexts alive either.
    GNList* contexts = GNList::create();
    // Retaining must be off before the entries go in. The result is a snapshot: contexts created
    // later are not in it, and its entries may be used only while those contexts live.
    contexts->disableRetaining();
    if (gEditingContexts)
        contexts->addObjectsFromList(gEditingContexts);
    return contexts;
}

GNString* GNEditingContext::getObjectsChangedNotificationName()
{
    return staticText("GNEditingContextObjectsChangedNotification");
}

GNString* GNEditingContext::getObjectsKey()
{
    return staticText("objects");
}

// --- Life ----------------------------------------------------------------------------------

void GNEditingContext::initObject()
{
    GNObjectProvider::initObject();
    _objects = GNList::allocAndInit();
    _undoManager = GNUndoManager::allocAndInit();
    _updatedObjects = GNList::allocAndInit();
    _pendingObjects = GNList::allocAndInit();
    // The context joins the process-wide list only once _objects exists, because a lookup may ask
    // any listed context whether it holds an object, and isObjectRegistered needs that list.
    gEditingContexts->addObject(this);
    _validationErrors = GNDictionary::allocAndInit();
    _runLoopObserver = GNRunLoopObserver::allocAndInit();
    _runLoopObserver->setObservedActivities(kObservedActivity);
    _runLoopObserver->setDelegate(&_observerRelay);
    // Registration comes last, with the activity and the delegate already set, so that the first
    // firing finds the context ready.
    _runLoopObserver->registerObserver();
}

void GNEditingContext::releaseObjects()
{
    // The objects' back references are cleared first, while _objects still lists them; otherwise
    // objects that outlive the context would point to a context that is gone.
    unregisterAllObjects();
    stopObserving();
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // Leaving the process-wide list before _objects is dropped keeps lookups from asking a context
    // that has no object list.
    if (gEditingContexts)
        gEditingContexts->removeObjectIdenticalTo(this);
    _validationErrors.reset();
    _objects.reset();
    _undoManager.reset();
    _updatedObjects.reset();
    _pendingObjects.reset();
    _auxiliaryObject.reset();
    _additionKey.reset();
    GNObjectProvider::releaseObjects();
}

void GNEditingContext::stopObserving()
{
    if (!_runLoopObserver)
        return;
    // The local reference takes the observer over from the member and keeps it alive until its
    // delegate has been cleared.
    GNRef<GNRunLoopObserver> observer = std::move(_runLoopObserver);
    observer->unregisterObserver();
    // The relay is part of the context, so the observer must not keep its address if something
    // else still holds the observer.
    observer->setDelegate(nullptr);
}

GNRunLoopObserver* GNEditingContext::getRunLoopObserver()
{
    return _runLoopObserver;
}

void GNEditingContext::ObserverRelay::runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity)
{
    context->runLoopObserverFired(observer, activity);
}

void GNEditingContext::runLoopObserverFired(GNRunLoopObserver*, int32_t)
{
    // Passes of the run loop without changes end here, so no empty notification is posted.
    if (!_updatedObjects || _updatedObjects->getCount() == 0)
        return;
    // Observers may release the context while they hear of its changes.
    GNRef<GNEditingContext> keepSelf(this);
    postObjectsChangedNotification();
    // Fires what the default center has queued within the same pass, ahead of the window update,
    // so that observers can react before windows are drawn.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
}

// --- Registration --------------------------------------------------------------------------

void GNEditingContext::forEachObject(GNList* objects, void (GNEditingContext::*operation)(GNObject*))
{
    // A null list counts as empty. The count is read again on each pass, so an operation that
    // shortens the list cannot push the index past its end.
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        (this->*operation)(objects->getObjectAtIndex(i));
}

void GNEditingContext::insertObject(GNObject* object)
{
    registerObjectTree(object);
}

void GNEditingContext::insertObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "objects");
    forEachObject(objects, &GNEditingContext::insertObject);
}

void GNEditingContext::handleObject(GNObject*) { }

void GNEditingContext::handleObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "objects");
    forEachObject(objects, &GNEditingContext::handleObject);
}

// The object is registered before the objects it owns, which also ends ownership cycles: if A owns
// B and B owns A, the walk from B finds A already registered and stops.
void GNEditingContext::registerObjectTree(GNObject* object)
{
    registerObject(object);
    registerOwnedObjects(object);
}

void GNEditingContext::registerObjectTrees(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "objects");
    forEachObject(objects, &GNEditingContext::registerObjectTree);
}

void GNEditingContext::registerObjectTreeIfNeeded(GNObject* object)
{
    if (!isObjectRegistered(object))
        registerObjectTree(object);
}

void GNEditingContext::registerObjectTreesIfNeeded(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "objects");
    forEachObject(objects, &GNEditingContext::registerObjectTreeIfNeeded);
}

// The reverse of registerObjectTree: owned objects leave first, the object itself last. An owned
// object that is not registered here is passed over together with whatever it owns.
void GNEditingContext::unregisterObjectTree(GNObject* object)
{
    unregisterOwnedObjects(object);
    unregisterObject(object);
}

void GNEditingContext::unregisterObjectTreeIfRegistered(GNObject* object)
{
    if (isObjectRegistered(object))
        unregisterObjectTree(object);
}

bool GNEditingContext::isObjectRegistered(GNObject* object)
{
    GN_ASSERT_TEXT(_objects, "_objects");
    GN_ASSERT_TEXT(object, "object");
    if (!object || !_objects)
        return false;
    // For an object with a back reference, the reference alone decides and the list is not
    // searched. The reference and the list must therefore change together, as they do in
    // registerObject and unregisterObject.
    if (GNEditingContext** reference = object->getEditingContextReference())
        return *reference == this;
    return _objects->containsObjectIdenticalTo(object);
}

void GNEditingContext::registerObject(GNObject* object)
{
    GN_ASSERT_TEXT(object, "object");
    GN_ASSERT_TEXT(_objects, "_objects");
    // An object may be listed only once. Callers that cannot tell whether it is already here go
    // through registerObjectTreeIfNeeded.
    GN_ASSERT_TEXT(!_objects->containsObjectIdenticalTo(object), "!_objects->containsObjectIdenticalTo(object)");
    if (GNEditingContext** reference = object->getEditingContextReference())
        *reference = this;
    _objects->addObject(object);
}

void GNEditingContext::unregisterObject(GNObject* object)
{
    GN_ASSERT_TEXT(object, "object");
    GN_ASSERT_TEXT(_objects, "_objects");
    if (!object || !_objects)
        return;
    // The reference is cleared without asking which context it names, so the caller must know that
    // the object belongs here; unregisterObjectTreeIfRegistered checks that first.
    if (GNEditingContext** reference = object->getEditingContextReference())
        *reference = nullptr;
    if (_objects->containsObject(object))
        _objects->removeObjectIdenticalTo(object);
}

void GNEditingContext::registerOwnedObjects(GNObject* object)
{
    forEachObject(getOwnedObjects(object), &GNEditingContext::registerObjectTreeIfNeeded);
}

void GNEditingContext::unregisterOwnedObjects(GNObject* object)
{
    forEachObject(getOwnedObjects(object), &GNEditingContext::unregisterObjectTreeIfRegistered);
}

GNList* GNEditingContext::getOwnedObjects(GNObject* object)
{
    return object ? object->getDirectlyOwnedObjects() : nullptr;
}

GNObject* GNEditingContext::getObjectWithGlobalID(GNObject* globalID)
{
    return findObjectWithGlobalID(globalID);
}

// Goes through the objects in list order and compares identifiers with isEqual, so a different
// identifier object with an equal value matches too. Objects without an identifier are skipped,
// and the first match wins.
GNObject* GNEditingContext::findObjectWithGlobalID(GNObject* globalID)
{
    for (int32_t i = 0; _objects && i < _objects->getCount(); ++i) {
        GNObject* object = _objects->getObjectAtIndex(i);
        GNObject* identifier = object ? object->getGlobalID() : nullptr;
        if (identifier && identifier->isEqual(globalID))
            return object;
    }
    return nullptr;
}

bool GNEditingContext::unimplementedQuery(GNObject*)
{
    GN_NOT_IMPLEMENTED();
    return false;
}

void GNEditingContext::unimplementedRequest(GNObject*)
{
    GN_NOT_IMPLEMENTED();
}

void GNEditingContext::unregisterAllObjects()
{
    if (!_objects)
        return;
    // The references are cleared while the list still holds the objects, since emptying it may
    // release the last hold on some of them. Owned objects need no walk of their own: each
    // registered one has its own entry.
    for (int32_t i = _objects->getCount() - 1; i >= 0; --i)
        if (GNObject* object = _objects->getObjectAtIndex(i))
            if (GNEditingContext** reference = object->getEditingContextReference())
                *reference = nullptr;
    _objects->removeAllObjects();
}

// --- Settings and queries ------------------------------------------------------------------

void GNEditingContext::setUndoManager(GNUndoManager* undoManager)
{
    // Null is allowed and switches undo recording off; changed objects are still collected and
    // announced.
    _undoManager = undoManager;
}

GNUndoManager* GNEditingContext::getUndoManager()
{
    return _undoManager;
}

bool GNEditingContext::canChangeValueForKeyOfObject(GNObject*, GNString*)
{
    return true;
}

bool GNEditingContext::canChangeRelationshipForKeyOfObject(GNObject*, GNString*)
{
    return true;
}

bool GNEditingContext::canInsertObject(GNObject*)
{
    return true;
}

bool GNEditingContext::canDeleteObject(GNObject*)
{
    return true;
}

bool GNEditingContext::canMoveObjectToProvider(GNObject*, GNObjectProvider*)
{
    return true;
}

bool GNEditingContext::hasChanges()
{
    // The answer rests on the undo manager's save mark and not on _updatedObjects, which is
    // replaced at each announcement. Without an undo manager it is false.
    return _undoManager && _undoManager->hasChangesSinceSaveMark();
}

// Objects changed since the last announcement are dropped too, so the next run loop pass does not
// announce them unless they change again.
void GNEditingContext::discardChangeHistory()
{
    if (_updatedObjects)
        _updatedObjects->removeAllObjects();
    if (_undoManager)
        _undoManager->removeAllActions();
}

GNList* GNEditingContext::getUpdatedObjects()
{
    // This is the working list and not a copy; the next announcement puts a new list in its place.
    return _updatedObjects;
}

void GNEditingContext::handleObjectHook(GNObject*) { }

void GNEditingContext::addPendingObject(GNObject* object)
{
    if (object && _pendingObjects && !_pendingObjects->containsObject(object))
        _pendingObjects->addObject(object);
}

void GNEditingContext::addPendingObjects(GNList* objects)
{
    forEachObject(objects, &GNEditingContext::addPendingObject);
}

GNList* GNEditingContext::getPendingObjects()
{
    return _pendingObjects;
}

bool GNEditingContext::acceptsClassName(GNString*)
{
    return true;
}

bool GNEditingContext::acceptsObject(GNClassDescription* description)
{
    GN_ASSERT_TEXT(description, "value");
    return description ? acceptsClassName(description->getClassname()) : false;
}

void GNEditingContext::checkObjectsOfProvider(GNObjectProvider* provider)
{
    auto* other = dynamic_cast<GNEditingContext*>(provider);
    GNList* updated = other ? other->getUpdatedObjects() : nullptr;
    for (int32_t i = 0; updated && i < updated->getCount(); ++i) {
        GNObject* object = updated->getObjectAtIndex(i);
        GNObject* identifier = object ? object->getGlobalID() : nullptr;
        if (identifier && findObjectWithGlobalID(identifier))
            GNLog("Hallo");
    }
}

void GNEditingContext::setAuxiliaryObject(GNObject* object)
{
    _auxiliaryObject = object;
}

GNObject* GNEditingContext::getAuxiliaryObject()
{
    return _auxiliaryObject;
}

// --- Changes -------------------------------------------------------------------------------

void GNEditingContext::registerUndoInvocationForObject(GNObject* object, GNMethodInvocation* invocation)
{
    // The object counts as updated even when there is no invocation or no undo manager to take it.
    markObjectUpdated(object);
    if (_undoManager && invocation)
        _undoManager->addUndoInvocation(invocation);
}

void GNEditingContext::markObjectUpdated(GNObject* object)
{
    // An object changed several times between two announcements is listed once. The list is handed
    // over by postObjectsChangedNotification.
    if (object && _updatedObjects && !_updatedObjects->containsObject(object))
        _updatedObjects->addObject(object);
}

// Must be called before the member is written, because the old value is read from the object
// itself. The new value is not needed, and only the first character of the type is used. Without a
// type the object is still marked and the step titled, but no undo call is registered.
void GNEditingContext::setValueForKeyOfObject(GNObject* object, GNString* key, const void*, const char* type)
{
    forgetAnnouncedAddition();
    markObjectUpdated(object);
    if (_undoManager && object && type) {
        // The member still holds the old value: the change is about to happen.
        GNObject* old = nullptr;
        // Success needs a flag of its own, since null is a valid old value for an object member
        // and must be recorded as well.
        bool boxed = false;
        GN_DURING
            if (type[0] == '@') {
                old = object->getValueForKey(key);
                boxed = true;
            } else if (const void* address = object->getStoredValueAddressForKey(key)) {
                old = boxStoredValue(address, type[0]);
                boxed = old != nullptr;
            }
        // Reading the old value may raise. The change then goes ahead without an undo call, and
        // the exception stops here.
        GN_HANDLER
            boxed = false;
        GN_ENDHANDLER
        if (boxed)
            _undoManager->registerUndoWithTarget(object, "_setValueForKeyDirectly", "v@@b", old, keptKey(key),
                false);
    }
    titleStep("Edit %@", displayNameForKey(object, key));
}

void GNEditingContext::setRelationshipValueForKeyOfObject(GNObject* object, GNString* key, GNObject* value)
{
    forgetAnnouncedAddition();
    if (!object)
        return;
    if (value && value->isKindOfClassWithName("GNList")) {
        auto* newList = static_cast<GNList*>(value);
        auto* current = dynamic_cast<GNList*>(object->getValueForKey(key));
        const int32_t currentCount = current ? current->getCount() : 0;
        // Lists of different length are recorded member by member. With A, B, C now and A, D to
        // come, C and then B are recorded as removals and D as an addition; undo takes D out,
        // inserts B at 1 and adds C at the end. Lists of equal length, such as a reordering, are
        // recorded below as a whole.
        if (newList->getCount() != currentCount) {
            // Snapshots: registering and unregistering may touch the lists.
            GNList* arriving = GNList::createWithList(newList);
            GNList* leaving = current ? GNList::createWithList(current) : nullptr;
            // Undo runs the recorded calls backwards: it takes the arrivals
            // out first, then puts the departures back from the first place
            // to the last, each where it was.
            for (int32_t i = leaving ? leaving->getCount() - 1 : -1; i >= 0; --i) {
                GNObject* member = leaving->getObjectAtIndex(i);
                if (!newList->containsObjectIdenticalTo(member))
                    removeObjectFromRelationshipOfObject(object, key, member);
            }
            for (int32_t i = 0; i < arriving->getCount(); ++i) {
                GNObject* member = arriving->getObjectAtIndex(i);
                if (!(current && current->containsObjectIdenticalTo(member)))
                    addObjectToRelationshipOfObject(object, key, member);
            }
            // A lone addition recorded here is not carried out as an
            // insertion: nothing follows to be left out.
            forgetAnnouncedAddition();
            return;
        }
    }
    markObjectUpdated(object);
    if (_undoManager) {
        GNObject* old = object->getValueForKey(key);
        // The old list is copied because the object may edit its own list in place, and the undo
        // call would then bring back the changed contents.
        if (auto* oldList = dynamic_cast<GNList*>(old))
            old = GNList::createWithList(oldList);
        _undoManager->registerUndoWithTarget(object, "_setValueForKeyDirectly", "v@@b", old, keptKey(key), false);
    }
    titleStep("Edit %@", displayNameForKey(object, key));
}

void GNEditingContext::addObjectToRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination)
{
    forgetAnnouncedAddition();
    markObjectUpdated(object);
    if (_undoManager)
        _undoManager->registerUndoWithTarget(object, "_removeObjectFromRelationshipWithKeyDirectly", "v@@c",
            destination, keptKey(key), false);
    // An owned destination joins the context with the objects it owns. One that is merely referred
    // to keeps whatever registration it has.
    if (destination && relationshipOwnsDestination(object, key))
        registerObjectTreeIfNeeded(destination);
    titleStep("Add %@", unprefixedClassName(destination));
    // Remembers the addition so that an insertion reported next for the same object, key and
    // destination is not recorded a second time.
    _additionObject = object;
    _additionDestination = destination;
    _additionKey = keptKey(key);
}

void GNEditingContext::insertObjectIntoRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination,
    int32_t)
{
    // An addition followed by its insertion is one change and gets one undo call. The memory is
    // cleared at the first match, so a second insertion of the same destination is recorded again.
    if (isInsertionOfAnnouncedAddition(object, key, destination)) {
        forgetAnnouncedAddition();
        return;
    }
    addObjectToRelationshipOfObject(object, key, destination);
    // This insertion recorded itself through the addition method, which leaves an announcement
    // behind; if it stayed, a later insertion of the same destination would be taken for already
    // recorded.
    forgetAnnouncedAddition();
}

void GNEditingContext::removeObjectFromRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination)
{
    forgetAnnouncedAddition();
    markObjectUpdated(object);
    const bool owned = destination && relationshipOwnsDestination(object, key);
    // The undo call is registered while the object's list still holds the destination, because its
    // index is looked up there.
    if (_undoManager)
        registerRemovalUndo(object, key, destination, owned);
    if (owned)
        unregisterObjectTreeIfRegistered(destination);
    titleStep("Remove %@", unprefixedClassName(destination));
}

// Adding the object back puts it at the end of the list. When it was not the
// last one, it goes back where it was instead, so that undoing a removal
// restores the order. An owned destination leaves the context before the
// removal unlinks its way back to the object, so that change is not recorded:
// putting it back then links the inverse again itself.
void GNEditingContext::registerRemovalUndo(GNObject* object, GNString* key, GNObject* destination,
    bool relinks)
{
    auto* list = object ? dynamic_cast<GNList*>(object->getValueForKey(key)) : nullptr;
    // In a list A, B, C, removing B gives index 1, which is below the last index 2, so undo
    // inserts at 1. Removing C gives 2, and undo adds at the end. A destination that is not found,
    // or a value that is not a list, gives -1 and also takes the adding call.
    const int32_t index = list && destination ? list->getIndexOfObjectIdenticalTo(destination) : -1;
    if (index >= 0 && index < list->getCount() - 1)
        _undoManager->registerUndoWithTarget(object, "_insertObjectIntoRelationshipWithKeyAtIndexDirectly", "v@@ic",
            destination, keptKey(key), index, relinks);
    else
        _undoManager->registerUndoWithTarget(object, "_addObjectToRelationshipWithKeyDirectly", "v@@c", destination,
            keptKey(key), relinks);
}

// Object and destination are compared by identity, the key by content, since the key was kept as a
// possible copy. A null object or key does not match, so nothing matches after
// forgetAnnouncedAddition.
bool GNEditingContext::isInsertionOfAnnouncedAddition(GNObject* object, GNString* key, GNObject* destination)
{
    return object && _additionObject.get() == object && _additionDestination.get() == destination
        && _additionKey && key && _additionKey->isEqual(key);
}

// The value, relationship, addition and removal methods call this first, so an announcement does
// not outlast the next such change.
void GNEditingContext::forgetAnnouncedAddition()
{
    _additionObject = nullptr;
    _additionDestination = nullptr;
    _additionKey.reset();
}

// A missing object, description, key or relationship counts as not owning, which leaves the
// destination's registration alone.
bool GNEditingContext::relationshipOwnsDestination(GNObject* object, GNString* key)
{
    GNClassDescription* description = object ? object->getClassDescription() : nullptr;
    GNRelationship* relationship = description && key ? description->getRelationshipForKey(key) : nullptr;
    return relationship && relationship->sourceOwnsDestination();
}

GNString* GNEditingContext::displayNameForKey(GNObject* object, GNString* key)
{
    GNClassDescription* description = object ? object->getClassDescription() : nullptr;
    GNString* name = description && key ? description->getDisplayNameForKeyPath(key) : nullptr;
    // Without a display name the key itself goes into the title.
    return name ? name : key;
}

void GNEditingContext::titleStep(const char* format, GNString* name)
{
    // A title is given only when the undo manager wants titles for context edits and has a current
    // frame to carry one. A change made of several steps asks again at each step, but only for a
    // name that is not yet set.
    if (_undoManager && _undoManager->titlesContextEdits() && _undoManager->getCurrentFrame())
        _undoManager->setActionNameIfNotSet(GNString::createWithFormat(format, name));
}

// --- Validation ----------------------------------------------------------------------------

void GNEditingContext::validateObject(GNObject* object)
{
    if (!object || !_validationErrors)
        return;
    GNDictionary* errors = nullptr;
    if (object->validateWithErrors(&errors)) {
        // A passed validation clears the errors left from an earlier failure.
        if (_validationErrors->containsKey(object))
            _validationErrors->removeObjectForKey(object);
        return;
    }
    // An object that fails without giving details gets an empty dictionary, so its presence as a
    // key still marks it as invalid.
    _validationErrors->setObjectForKey(errors ? errors : GNDictionary::create(), object);
}

void GNEditingContext::validateObjects(GNList* objects)
{
    forEachObject(objects, &GNEditingContext::validateObject);
}

GNDictionary* GNEditingContext::getValidationErrors()
{
    return _validationErrors;
}

// --- Announcing ----------------------------------------------------------------------------

void GNEditingContext::postObjectsChangedNotification()
{
    if (!_updatedObjects)
        return;
    // The collected list is taken out and a fresh one put in before validation and posting. If an
    // observer changes an object while it handles the notification, that object goes into the new
    // list for the next announcement, and the list being sent stays as it was.
    GNRef<GNList> updated = std::move(_updatedObjects);
    _updatedObjects = GNList::allocAndInit();
    // Validation runs before the post, so observers that ask for the validation errors find them
    // up to date for the objects announced.
    validateObjects(updated);
    GNDictionary* userInfo = GNDictionary::create();
    userInfo->setObjectForKey(updated, getObjectsKey());
    GNNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(getObjectsChangedNotificationName(),
        this, userInfo);
}
