/*
 * Carries a model object's changes to its owner, its dependents and its observers, and sends its
 * undo work to the manager at the top of its ownership tree. A change enters at didChange and
 * passes three channels in turn, each gated by its own counter. It comes out in a receiver's
 * modelObjectDidChange; observers get there through handleNotification, which unpacks the
 * notification. The class itself answers as a lone object without owner or parts, and subclasses
 * override those answers, on which the walk to the root and the undo lookup rest.
 */
#include "GNFoundation/GNModelObject.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNModelObject, GNObject) { }

GNModelObject::GNModelObject() = default;
GNModelObject::~GNModelObject() = default;

// handleNotification compares this name with ==, so each call has to answer the same string
// object, not merely equal text.
GNString* GNModelObject::getDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("GNModelObjectDidChangeNotification");
}

GNString* GNModelObject::getChangeKindKey()
{
    return GNString::createStaticWithConstCString("kind");
}

void GNModelObject::initObject()
{
    GNObject::initObject();
}

void GNModelObject::releaseObjects()
{
    _observersForChangeNotifications.reset();
    _modelObjectReps.reset();
    // From here on getDependents answers null instead of making a fresh list, and the count,
    // index, add and remove calls assert.
    _dependentsReleased = true;
    GNObject::releaseObjects();
}

// --- Ownership ------------------------------------------------------------------

bool GNModelObject::hasSuperobject()
{
    return false;
}

bool GNModelObject::hasSubobjects()
{
    return false;
}

GNModelObject* GNModelObject::getSuperobject()
{
    return nullptr;
}

GNModelObject* GNModelObject::getRootObject()
{
    // Superobjects read from a damaged archive can form a ring, which has no
    // root: the walk notices it by meeting a remembered object again (the
    // remembered one moves on at every power of two steps, so a ring of any
    // length is met within twice its length) and answers the object itself.
    GNModelObject* current = this;
    GNModelObject* remembered = this;
    size_t stepsSinceRemembered = 0;
    size_t stepsToRemember = 1;
    // One question per step: a superobject held weakly is looked up in the
    // registry of live objects each time it is asked for, and the undo
    // manager of every changed object is found through this walk.
    while (GNModelObject* superobject = current->getSuperobject()) {
        current = superobject;
        // The walk starts by remembering this object, so one that is its own superobject is caught
        // at the first step.
        if (current == remembered)
            return this;
        // In a ring A, B, C entered at A, B is remembered after step 1 and A after step 3; step 6
        // meets A again and ends the walk. Doubling the distance gives the remembered object time
        // to stay put for a whole lap, whatever the ring's length.
        if (++stepsSinceRemembered == stepsToRemember) {
            remembered = current;
            stepsSinceRemembered = 0;
            stepsToRemember *= 2;
        }
    }
    return current;
}

GNList* GNModelObject::getSubobjects()
{
    return nullptr;
}

// --- Dependents -----------------------------------------------------------------

GNList* GNModelObject::getDependents()
{
    if (!_modelObjectReps && !_dependentsReleased)
        _modelObjectReps = GNList::allocAndInit();
    return _modelObjectReps;
}

// Reads the field instead of calling getDependents, so that counting does not make a list.
int32_t GNModelObject::getDependentCount()
{
    GN_ASSERT_TEXT(!_dependentsReleased, "_modelObjectReps");
    return _modelObjectReps ? _modelObjectReps->getCount() : 0;
}

GNObject* GNModelObject::getDependentAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(!_dependentsReleased, "_modelObjectReps");
    GN_ASSERT(index >= 0);
    // Without a list the count is 0 and no index passes, so this condition also covers the null
    // list used below.
    GN_ASSERT_TEXT(index < getDependentCount(), "index < _modelObjectReps->getCount()");
    return _modelObjectReps->getObjectAtIndex(index);
}

void GNModelObject::addDependent(GNObject* representation)
{
    GN_ASSERT_TEXT(!_dependentsReleased, "_modelObjectReps");
    GN_ASSERT(representation);
    getDependents()->addObject(representation);
}

void GNModelObject::removeDependent(GNObject* representation)
{
    GN_ASSERT_TEXT(!_dependentsReleased, "_modelObjectReps");
    GN_ASSERT(representation);
    // Removing a dependent that was never added breaks the contract, whereas removeChangeObserver
    // quietly ignores an unknown observer.
    GN_ASSERT_TEXT(_modelObjectReps && _modelObjectReps->containsObject(representation),
        "_modelObjectReps->containsObject(representation)");
    _modelObjectReps->removeObject(representation);
}

// --- Announcing changes ---------------------------------------------------------

void GNModelObject::didChangeWithKinds(GNList* kinds)
{
    // The cast is unchecked: the list must hold nothing but change kinds.
    for (int32_t index = 0; kinds && index < kinds->getCount(); ++index)
        didChange(static_cast<GNModelObjectChangeKind*>(kinds->getObjectAtIndex(index)));
}

// Each channel tests its counter when its turn comes, not at the start, so a superobject that
// switches off the dependents' channel while it is told silences them for this same change.
void GNModelObject::didChange(GNModelObjectChangeKind* kind)
{
    notifySuperobjectIfEnabled(kind);
    notifyDependentsIfEnabled(kind);
    notifyChangeObserversIfEnabled(kind);
}

// Adds one to all three counters, so it nests with the single-channel calls: after this and one
// disableDependentNotification they stand at 1, 2 and 1, and one enableChangeNotification leaves
// just the dependents switched off. Changes announced meanwhile are dropped, not kept for later.
void GNModelObject::disableChangeNotification()
{
    disableSuperobjectNotification();
    disableDependentNotification();
    disableChangeObserverNotification();
}

void GNModelObject::enableChangeNotification()
{
    enableSuperobjectNotification();
    enableDependentNotification();
    enableChangeObserverNotification();
}

void GNModelObject::disableSuperobjectNotification()
{
    ++_notifyingSuperobjectsAboutChangesDisabled;
}

void GNModelObject::enableSuperobjectNotification()
{
    // An enable without its disable would take the counter to -1, which is not 0, and the channel
    // would then count as switched off.
    GN_ASSERT(_notifyingSuperobjectsAboutChangesDisabled > 0);
    --_notifyingSuperobjectsAboutChangesDisabled;
}

bool GNModelObject::isSuperobjectNotificationEnabled()
{
    return _notifyingSuperobjectsAboutChangesDisabled == 0;
}

void GNModelObject::notifySuperobjectIfEnabled(GNModelObjectChangeKind* kind)
{
    if (isSuperobjectNotificationEnabled())
        notifySuperobject(kind);
}

void GNModelObject::notifySuperobject(GNModelObjectChangeKind* kind)
{
    // A subclass with an owner must override hasSuperobject as well as getSuperobject: the base
    // answer ends the notification here, although getRootObject would still follow the
    // superobject.
    if (!hasSuperobject())
        return;
    if (GNModelObject* superobject = getSuperobject())
        superobject->modelObjectDidChange(this, kind);
}

void GNModelObject::disableDependentNotification()
{
    ++_notifyingRepresentationsAboutChangesDisabled;
}

void GNModelObject::enableDependentNotification()
{
    GN_ASSERT(_notifyingRepresentationsAboutChangesDisabled > 0);
    --_notifyingRepresentationsAboutChangesDisabled;
}

bool GNModelObject::isDependentNotificationEnabled()
{
    return _notifyingRepresentationsAboutChangesDisabled == 0;
}

void GNModelObject::notifyDependentsIfEnabled(GNModelObjectChangeKind* kind)
{
    if (isDependentNotificationEnabled())
        notifyDependents(kind);
}

void GNModelObject::notifyDependents(GNModelObjectChangeKind* kind)
{
    // Most model objects never get a dependent: no list, nobody to tell.
    if (!_modelObjectReps) {
        // Having no list is normal before the first dependent, but announcing a change after
        // releaseObjects is an error.
        GN_ASSERT_TEXT(!_dependentsReleased, "_modelObjectReps");
        return;
    }
    // The count is asked before every step: a dependent may add or remove
    // dependents while it is told.
    for (int32_t index = 0; index < getDependentCount(); ++index) {
        // Dependents are stored as plain GNObjects, and the interface is a separate base class, so
        // it has to be looked for at run time. A dependent that does not offer it is passed over.
        if (auto* dependent = dynamic_cast<GNModelObjectDependent*>(getDependentAtIndex(index)))
            dependent->modelObjectDidChange(this, kind);
    }
}

void GNModelObject::addChangeObserver(GNObject* object)
{
    GN_ASSERT(object);
    getChangeObservers()->addObject(object);
}

void GNModelObject::removeChangeObserver(GNObject* object)
{
    GN_ASSERT(object);
    // Searches by identity, so that another observer that merely compares equal is not removed
    // instead. One entry goes per call: an observer added twice needs two removals.
    if (_observersForChangeNotifications && _observersForChangeNotifications->containsObjectIdenticalTo(object))
        _observersForChangeNotifications->removeObjectAtIndex(
            _observersForChangeNotifications->getIndexOfObjectIdenticalTo(object));
}

GNList* GNModelObject::getChangeObservers()
{
    if (!_observersForChangeNotifications) {
        _observersForChangeNotifications = GNList::allocAndInit();
        GN_ASSERT(_observersForChangeNotifications);
        // Must come before the first observer is added, so that the list never owns one. In return
        // an observer has to be removed before it is destroyed, because notifyChangeObservers
        // calls whatever the list holds.
        _observersForChangeNotifications->disableRetaining();
    }
    return _observersForChangeNotifications;
}

void GNModelObject::disableChangeObserverNotification()
{
    ++_notifyingObserversAboutChangesDisabled;
}

void GNModelObject::enableChangeObserverNotification()
{
    GN_ASSERT(_notifyingObserversAboutChangesDisabled > 0);
    --_notifyingObserversAboutChangesDisabled;
}

bool GNModelObject::isChangeObserverNotificationEnabled()
{
    return _notifyingObserversAboutChangesDisabled == 0;
}

void GNModelObject::notifyChangeObserversIfEnabled(GNModelObjectChangeKind* kind)
{
    if (isChangeObserverNotificationEnabled())
        notifyChangeObservers(kind);
}

void GNModelObject::notifyChangeObservers(GNModelObjectChangeKind* kind)
{
    // Checked first so that a change nobody observes costs no notification or dictionary.
    // Otherwise a single notification is built and shared by all the observers.
    if (!_observersForChangeNotifications || _observersForChangeNotifications->getCount() == 0)
        return;
    GNOwned<GNNotification> notification = GNNotification::allocAndInit();
    notification->setName(getDidChangeNotificationName());
    notification->setSender(this);
    GNOwned<GNDictionary> userInfo = GNDictionary::allocAndInit();
    if (kind)
        userInfo->setObjectForKey(kind, getChangeKindKey());
    // Set even when there is no kind and the dictionary is empty, because handleNotification
    // asserts that there is user info.
    notification->setUserInfo(userInfo.get());
    for (int32_t index = 0; index < _observersForChangeNotifications->getCount(); ++index)
        _observersForChangeNotifications->getObjectAtIndex(index)->handleNotification(notification.get());
}

// Ignores the change, so a change climbs just one level of the tree unless an override passes it
// on with its own didChange.
void GNModelObject::modelObjectDidChange(GNModelObject*, GNModelObjectChangeKind*) { }

void GNModelObject::handleNotification(GNNotification* notification)
{
    // The comparison is by identity: a notification whose name is a different string object with
    // the same text goes to the base class.
    if (notification && notification->getName() == getDidChangeNotificationName()) {
        GN_ASSERT(notification->getUserInfo());
        auto* kind = static_cast<GNModelObjectChangeKind*>(
            notification->getUserInfo()->getObjectForKey(getChangeKindKey()));
        // A sender that is not a model object arrives as null, so overrides must be ready for a
        // null object.
        modelObjectDidChange(dynamic_cast<GNModelObject*>(notification->getSender()), kind);
        return;
    }
    GNObject::handleNotification(notification);
}

// --- Undo -------------------------------------------------------------------------

GNUndoManager* GNModelObject::getUndoManager()
{
    // Every setter asks, and the walk up to the root looks up each weakly
    // held superobject: where no manager exists there is nothing to find.
    if (!GNUndoManager::anyExists())
        return nullptr;
    GNModelObject* root = getRootObject();
    // A root that does not override this method has no manager. Asking it again would recurse
    // without end, and the same test covers a ring, for which getRootObject answers this object.
    return root && root != this ? root->getUndoManager() : nullptr;
}

void GNModelObject::openNewUndoFrame()
{
    if (GNUndoManager* manager = getUndoManager())
        manager->openNewUndoFrame();
}

// The manager belongs to the root, so this switches registration off for the whole tree, not for
// this object alone.
void GNModelObject::disableUndoRegistration()
{
    if (GNUndoManager* manager = getUndoManager())
        manager->disableUndoRegistration();
}

GNEditingContext* GNModelObject::getEditingContext()
{
    return nullptr;
}

bool GNModelObject::receivesUndoRegistrations()
{
    // Overrides of getUndoManager answer a manager too, so none answers one
    // where none exists. A manager that drops what it is given takes
    // nothing: no call is built only to be thrown away.
    if (!GNUndoManager::anyExists())
        return false;
    GNUndoManager* manager = getUndoManager();
    return manager && !manager->isUndoRegistrationDisabled();
}

// Looks the manager up afresh and does not depend on an earlier receivesUndoRegistrations; without
// a manager the invocation is simply not recorded.
void GNModelObject::registerUndoWithInvocation(GNMethodInvocation* invocation)
{
    if (GNUndoManager* manager = getUndoManager())
        manager->addUndoInvocation(invocation);
}
