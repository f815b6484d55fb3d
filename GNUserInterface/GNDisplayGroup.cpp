/*
 * Stands between a set of objects and the interface elements that show them. Objects enter by a
 * fetch or through setAllObjects, are filtered and sorted into the displayed list, and the
 * selection is cut down to what is still displayed; associations are then told to refresh. Edits
 * travel the other way, from an index or the selection to a key path on the object, with the
 * delegate asked first. After loading, the fetch waits until a list is read, so methods that use
 * the list fields directly have to run the pending fetch beforehand.
 */
#include "GNUserInterface/GNDisplayGroup.h"

#include "GNUserInterface/GNMasterDetailAssoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNObjectProvider.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNMasterDetailAssoc.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(GNDisplayGroup, GNResponder)
{
    // The object lists, the selection, the qualifiers, the sort orderings and the editing context
    // are not declared here; they are working state that is set while the program runs.
    declaration.toManyRelationship("_associations", &GNDisplayGroup::_associations, "GNAssociation")
        .sourceOwnsDestination(true)
        .toOneRelationship("_objectClassDescripton", &GNDisplayGroup::_objectClassDescripton, "GNClassDescription")
        .attribute("_emtpySelectionAllowed", &GNDisplayGroup::_emtpySelectionAllowed)
        .attribute("_autoselectNewObjects", &GNDisplayGroup::_autoselectNewObjects)
        .attribute("_autoselectObjects", &GNDisplayGroup::_autoselectObjects)
        .toOneRelationship("_delegate", &GNDisplayGroup::_delegate, "GNObject")
        .toOneRelationship("_newObjectFirstResponder", &GNDisplayGroup::_newObjectFirstResponder, "GNView")
        .toManyRelationship("_recommendedKeysForAttributeFaulting",
            &GNDisplayGroup::_recommendedKeysForAttributeFaulting, "GNString")
        .attribute("_autofetchEnabled", &GNDisplayGroup::_autofetchEnabled)
        .attribute("_isAddingObjectsEnabled", &GNDisplayGroup::_isAddingObjectsEnabled)
        .attribute("_isRemovingObjectsEnabled", &GNDisplayGroup::_isRemovingObjectsEnabled)
        .attribute("_revertsObjectsByKeepingGlobalIDs", &GNDisplayGroup::_revertsObjectsByKeepingGlobalIDs)
        .attribute("_revertsObjectsByRefetching", &GNDisplayGroup::_revertsObjectsByRefetching)
        .actionName("GNAdd")
        .actionName("GNRemove")
        .actionName("GNSelectNextAction")
        .actionName("GNSelectPreviousAction")
        .method("_editAttributeFaultingEnabled", &GNDisplayGroup::_editAttributeFaultingEnabled)
        .method("isAttributeFaultingEnabled", &GNDisplayGroup::isAttributeFaultingEnabled);
}

namespace {

// Each name has its branch in handleNotification, so a name added here needs one there too.
const char* const kObservedNotifications[] = {
    "GNEditingContextObjectsChangedNotification",
    "GNObjectProviderSharedObjectsChangedNotification",
    "GNDocumentWillRevertNotification",
    "GNDocumentDidRevertNotification",
};

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// A null list equals only another null list. Null against an empty list counts as a change, so
// replacing one with the other is carried out and redisplayed.
bool listsEqual(GNList* first, GNList* second)
{
    if (first == second)
        return true;
    int32_t firstCount = first ? first->getCount() : 0;
    int32_t secondCount = second ? second->getCount() : 0;
    if (!first || !second)
        return firstCount == 0 && secondCount == 0 && (first || second) ? false : firstCount == secondCount;
    return first->isEqual(second);
}

bool valuesEqual(GNObject* first, GNObject* second)
{
    // Null is equal to null alone; this test also keeps isEqual from being called on a null
    // pointer.
    if (!first || !second)
        return first == second;
    return first == second || first->isEqual(second);
}

// Splits "a.b.c" into the prefix "a.b" (null without a dot) and the key "c".
void splitKeyPath(GNString* keyPath, GNString** prefix, GNString** key)
{
    GNList* keys = keyPath->getComponentsSeparatedByString(str("."));
    GN_ASSERT_TEXT(keys->getCount(), "keys->getCount()");
    *key = static_cast<GNString*>(keys->getLastObject());
    *prefix = nullptr;
    if (keys->getCount() > 1) {
        // The last component is cut from a copy, so the list that came from the split stays whole.
        GNList* head = GNList::createWithList(keys);
        head->removeLastObject();
        *prefix = GNString::createWithComponentsJoinedByString(head, str("."));
    }
}

} // namespace

GNDisplayGroup::GNDisplayGroup() = default;

GNDisplayGroup::~GNDisplayGroup() = default;

void GNDisplayGroup::initObject()
{
    // The notification center learns of this object here, so stopObserving has to run before the
    // group goes away.
    GNResponder::initObject();
    _associations = GNList::create();
    _autoselectNewObjects = true;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kObservedNotifications)
        center->addObserver(this, str(name), nullptr);
}

// Takes out every registration of this group in one call. It runs from disconnect and again from
// releaseObjects, so it has to bear being repeated.
void GNDisplayGroup::stopObserving()
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
}

void GNDisplayGroup::releaseObjects()
{
    // Comes first so that no notification can reach a group whose lists are already released.
    stopObserving();
    _allObjects.reset();
    _displayedObjects.reset();
    _selectedObjects.reset();
    _associations.reset();
    _objectClassDescripton.reset();
    _delegate.reset();
    _displayQualifier.reset();
    _fetchQualifier.reset();
    _filterQualifier.reset();
    _editingContext.reset();
    _sortOrderings.reset();
    _newObjectFirstResponder.reset();
    _recommendedKeysForAttributeFaulting.reset();
    _rememberedGlobalIDs.reset();
    GNResponder::releaseObjects();
}

// --- Settings ----------------------------------------------------------------------------

GNDisplayGroupDelegate* GNDisplayGroup::delegate()
{
    // The delegate is held as a plain object, so it is cast on each use. Callers ask again after
    // calling out instead of keeping the pointer, because the delegate may have been replaced in
    // between.
    return dynamic_cast<GNDisplayGroupDelegate*>(_delegate.get());
}

void GNDisplayGroup::setDelegate(GNObject* delegate)
{
    // An object without the delegate interface is stored as null, which also clears the delegate
    // set before.
    _delegate = dynamic_cast<GNDisplayGroupDelegate*>(delegate) ? delegate : nullptr;
}

GNObject* GNDisplayGroup::getDelegate()
{
    return _delegate;
}

void GNDisplayGroup::setEditingContext(GNEditingContext* context)
{
    _editingContext = context;
}

GNEditingContext* GNDisplayGroup::getEditingContext()
{
    // Falls back to the default context. Code that needs to know whether the group has a context
    // of its own tests _editingContext directly.
    return _editingContext ? _editingContext.get() : GNEditingContext::getDefaultEditingContext();
}

void GNDisplayGroup::setObjectProvider(GNObjectProvider* provider)
{
    _objectProvider = provider;
}

GNObjectProvider* GNDisplayGroup::getObjectProvider()
{
    // An explicit provider wins, then the group's own context. The default context is not used
    // here, so the result can be null, and fetch then empties the group.
    if (_objectProvider)
        return _objectProvider;
    return _editingContext.get();
}

void GNDisplayGroup::setObjectClassDescription(GNClassDescription* description)
{
    _objectClassDescripton = description;
}

GNClassDescription* GNDisplayGroup::getObjectClassDescription()
{
    return _objectClassDescripton;
}

void GNDisplayGroup::setSortOrderings(GNList* sortOrderings)
{
    // Only stores the orderings; objects already shown keep their order until sortDisplayedObjects
    // runs again, as it does when the displayed list changes.
    _sortOrderings = sortOrderings;
}

void GNDisplayGroup::sortDisplayedObjects()
{
    if (!_sortOrderings || !_sortOrderings->getCount() || !_displayedObjects || !_displayedObjects->getCount())
        return;
    GNList* orderings = _sortOrderings;
    // The delegate can replace the orderings, but it is asked only when the group has some of its
    // own and something to sort.
    if (GNDisplayGroupDelegate* d = delegate())
        orderings = d->displayGroupGetSortOrderings(this, orderings);
    if (orderings && orderings->getCount())
        _displayedObjects->sortUsingFunction(GNCompareObjectsBySortOrderings, orderings);
}

void GNDisplayGroup::setFetchQualifier(GNQualifier* qualifier)
{
    // The comparison is by pointer, so setting the same qualifier again does not fetch, even if
    // its contents were altered.
    if (qualifier == _fetchQualifier.get())
        return;
    _fetchQualifier = qualifier;
    if (_autofetchEnabled)
        fetch();
}

GNQualifier* GNDisplayGroup::getFetchQualifier()
{
    return _fetchQualifier;
}

void GNDisplayGroup::setFilterQualifier(GNQualifier* qualifier)
{
    // Takes effect at the next setAllObjects; the displayed list is not filtered again here.
    _filterQualifier = qualifier;
}

void GNDisplayGroup::setNewObjectFirstResponder(GNView* view)
{
    _newObjectFirstResponder = view;
}

void GNDisplayGroup::setRecommendedKeysForAttributeFaulting(GNList* keys)
{
    _recommendedKeysForAttributeFaulting = keys;
}

bool GNDisplayGroup::isAttributeFaultingEnabled()
{
    // The presence of the list is the switch: an empty list still counts as enabled.
    return _recommendedKeysForAttributeFaulting;
}

void GNDisplayGroup::_editAttributeFaultingEnabled(bool flag)
{
    // Announced before the change, while the group still holds the old state.
    notifyWillChangeValueForKey(&flag, "b", str("attributeFaultingEnabled"));
    if (flag) {
        // Keys already recommended are kept when the feature is enabled a second time.
        if (!_recommendedKeysForAttributeFaulting)
            _recommendedKeysForAttributeFaulting = GNList::create();
    } else {
        _recommendedKeysForAttributeFaulting.reset();
    }
}

// --- Objects -----------------------------------------------------------------------------

void GNDisplayGroup::fetch()
{
    // Cleared before anything else, so that a delegate or association reading the lists during
    // setAllObjects does not start a second fetch.
    _needsFetch = false;
    if (!_objectClassDescripton)
        return;
    GNObjectProvider* provider = getObjectProvider();
    if (!provider) {
        setAllObjects(nullptr);
        return;
    }
    setAllObjects(provider->fetchObjects(_objectClassDescripton->getClassname(), _fetchQualifier,
        _recommendedKeysForAttributeFaulting));
}

void GNDisplayGroup::performPendingFetch()
{
    // Set by awakeFromCoder for groups that fetch by themselves; the first getter to run does the
    // work.
    if (_needsFetch)
        fetch();
}

void GNDisplayGroup::setAllObjects(GNList* objects)
{
    // A copy is stored, so later changes to the caller's list do not reach the group.
    _allObjects = objects ? GNList::createWithList(objects) : nullptr;
    GNList* displayed = objects;
    // Filtering narrows only what is displayed. With objects A, B, C and a filter that B fails,
    // _allObjects holds three and the displayed list two.
    if (objects && _filterQualifier)
        displayed = objects->getFilteredListWithQualifier(_filterQualifier);
    setDisplayedObjects(displayed);
}

void GNDisplayGroup::setDisplayedObjects(GNList* objects)
{
    // selectionChanged raises this flag after it has redisplayed. The end of this method reads it
    // to avoid refreshing the associations a second time.
    _selectionChanged = false;
    // Equal contents change nothing and cause no redisplay. The comparison is with the list as
    // sorted earlier, so the same objects in a different order count as new.
    if (listsEqual(objects, _displayedObjects))
        return;
    // The delegate and the associations called below may release the group.
    GNRef<GNDisplayGroup> keep(this);
    _displayedObjects = objects ? GNList::createWithList(objects) : nullptr;
    sortDisplayedObjects();
    // The delegate hears of the new objects before the selection is adjusted, so it can still see
    // selected objects that are no longer displayed.
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidSetObjects(this);

    bool removed = false;
    if (_selectedObjects) {
        // Runs backwards so that a removal does not shift entries still to be visited. Objects are
        // compared by identity, so an equal but different object does not keep the selection
        // alive.
        for (int32_t i = _selectedObjects->getCount() - 1; i >= 0; --i) {
            GNObject* selected = _selectedObjects->getObjectAtIndex(i);
            if (!_displayedObjects || !_displayedObjects->containsObjectIdenticalTo(selected)) {
                _selectedObjects->removeObjectAtIndex(i);
                removed = true;
            }
        }
    }
    bool nothingSelected = !_selectedObjects || !_selectedObjects->getCount();
    // Example: A, B, C are displayed with B selected, and the new list is A, C. B leaves the
    // selection; with automatic selection A is chosen, without it the now empty selection is
    // reported.
    if (_displayedObjects && _displayedObjects->getCount() && nothingSelected && _autoselectObjects)
        selectObject(_displayedObjects->getFirstObject());
    else if (removed)
        selectionChanged();
    // Neither branch ran, or the selection came out the same, so the new objects still have to be
    // shown.
    if (!_selectionChanged)
        redisplay();
}

GNList* GNDisplayGroup::getAllObjects()
{
    performPendingFetch();
    return _allObjects;
}

void GNDisplayGroup::setSingleObject(GNObject* object)
{
    // Null becomes an empty list rather than no list.
    setAllObjects(object ? GNList::createWithObjects(object) : GNList::create());
}

GNObject* GNDisplayGroup::getSingleObject()
{
    GNList* all = getAllObjects();
    // Answers only when the group holds exactly one object; none or several give null.
    return all && all->getCount() == 1 ? all->getFirstObject() : nullptr;
}

GNList* GNDisplayGroup::getDisplayedObjects()
{
    performPendingFetch();
    return _displayedObjects;
}

GNList* GNDisplayGroup::getSelectedObjects()
{
    performPendingFetch();
    return _selectedObjects;
}

GNObject* GNDisplayGroup::getSelectedObject()
{
    GNList* selected = getSelectedObjects();
    // Null for several selected objects as well as for none, so the methods built on the selected
    // object do nothing during a multiple selection.
    return selected && selected->getCount() == 1 ? selected->getFirstObject() : nullptr;
}

int32_t GNDisplayGroup::getSelectedIndex()
{
    // Reading the selection first also runs a pending fetch, so _displayedObjects is up to date
    // when it is searched.
    GNObject* selected = getSelectedObject();
    return selected && _displayedObjects ? _displayedObjects->getIndexOfObjectIdenticalTo(selected) : -1;
}

bool GNDisplayGroup::hasMultipleSelection()
{
    GNList* selected = getSelectedObjects();
    return selected && selected->getCount() > 1;
}

void GNDisplayGroup::setSelectedObjects(GNList* objects)
{
    if (!objects && !_selectedObjects)
        return;
    // The same selection again sends no redisplay, delegate call or notification. Null and an
    // empty list are treated as different here.
    if (listsEqual(objects, _selectedObjects) && objects && _selectedObjects)
        return;
    // The objects are not checked against the displayed list. Methods that work on the selection
    // therefore test each object before using it.
    _selectedObjects = objects ? GNList::createWithList(objects) : nullptr;
    selectionChanged();
}

void GNDisplayGroup::selectionChanged()
{
    GNRef<GNDisplayGroup> keep(this);
    // The associations are refreshed first, so the delegate and the observers of the notification
    // find the interface already showing the new selection.
    redisplay();
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidChangeSelection(this);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        str("GNDisplayGroupDidChangeSelectionNotification"), this);
    // Set last, because a callback above may enter setDisplayedObjects, which clears the flag at
    // its start.
    _selectionChanged = true;
}

void GNDisplayGroup::selectObject(GNObject* object)
{
    // Null clears the selection by way of an empty list.
    setSelectedObjects(object ? GNList::createWithObjects(object) : GNList::create());
}

// Gives -1 when there is no single selected object or it is not displayed. The methods for the
// selected object pass this on to index checks, which turn it away.
int32_t GNDisplayGroup::displayedIndexOfSelectedObject()
{
    GNObject* selected = getSelectedObject();
    if (!selected || !_displayedObjects)
        return -1;
    return _displayedObjects->getIndexOfObjectIdenticalTo(selected);
}

void GNDisplayGroup::selectNext()
{
    int32_t index = displayedIndexOfSelectedObject();
    // Stops at the last object without wrapping: at index 2 of 3 nothing happens. With no single
    // selection the index is -1 and the first test fails.
    if (index >= 0 && index + 1 < _displayedObjects->getCount())
        selectObject(_displayedObjects->getObjectAtIndex(index + 1));
}

void GNDisplayGroup::selectPrevious()
{
    int32_t index = displayedIndexOfSelectedObject();
    // Index 0 has no predecessor, and -1 means there is no single selected object, so one test
    // covers both.
    if (index > 0)
        selectObject(_displayedObjects->getObjectAtIndex(index - 1));
}

void GNDisplayGroup::setMasterDetailAssociation(GNMasterDetailAssoc* association)
{
    _masterDetailAssociation = association;
    // With both flags off the group neither empties nor refills itself around a revert. They are
    // cleared on every call, also when the association is set to null.
    _revertsObjectsByKeepingGlobalIDs = false;
    _revertsObjectsByRefetching = false;
}

void GNDisplayGroup::insertObjectAtIndex(GNObject* object, int32_t index)
{
    if (!object || !_isAddingObjectsEnabled)
        return;
    // The caller's object and the group are both held, since the association, the delegate and the
    // redisplay can drop other references.
    GNRef<GNObject> keep(object);
    GNRef<GNDisplayGroup> keepGroup(this);
    GNObject* inserted = _masterDetailAssociation
        ? _masterDetailAssociation->insertDetailObjectAtIndex(this, object, index)
        : nullptr;
    if (inserted) {
        // The association may answer with a different object, and that one is what enters the
        // lists and gets selected.
        keep = inserted;
        object = inserted;
    } else if (GNEditingContext* context = getEditingContext()) {
        // Reached when no association took the object, so the editing context has to learn of it
        // here.
        context->registerObjectTreeIfNeeded(object);
    }
    GNList* all = _allObjects ? GNList::createWithList(_allObjects) : GNList::create();
    // The index counts in _allObjects, not in the displayed list. One that does not fit appends:
    // with 3 objects, both -1 and 7 become 3.
    if (index < 0 || index > all->getCount())
        index = all->getCount();
    all->insertObjectAtIndex(object, index);
    // The list is extended as a copy and handed over whole, so filter, sorting, selection and
    // redisplay take their usual path.
    setAllObjects(all);
    objectWasInserted(object);
}

void GNDisplayGroup::objectWasInserted(GNObject* object)
{
    // Selecting comes before the focus moves, so the associations have been refreshed for the new
    // object when its view becomes first responder.
    if (_autoselectNewObjects)
        selectObject(object);
    if (_newObjectFirstResponder)
        if (GNRootView* root = _newObjectFirstResponder->getRootView())
            root->makeFirstResponder(_newObjectFirstResponder);
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidInsertObject(this, object);
}

void GNDisplayGroup::addObject(GNObject* object)
{
    if (!object || !_isAddingObjectsEnabled)
        return;
    // A fetch still waiting would later replace the whole list and lose the object added now.
    performPendingFetch();
    // An object already in the group is not inserted twice, but it is selected and reported like a
    // new one.
    if (_allObjects && _allObjects->containsObjectIdenticalTo(object) && !_masterDetailAssociation) {
        if (_autoselectNewObjects)
            selectObject(object);
        if (GNDisplayGroupDelegate* d = delegate())
            d->displayGroupDidInsertObject(this, object);
        return;
    }
    if (!_masterDetailAssociation) {
        // The position is the end of the unfiltered list; insertObjectAtIndex does the
        // registration, selection and delegate call.
        insertObjectAtIndex(object, _allObjects ? _allObjects->getCount() : 0);
        return;
    }
    GNRef<GNObject> keep(object);
    GNRef<GNDisplayGroup> keepGroup(this);
    if (GNObject* added = _masterDetailAssociation->addDetailObject(this, object)) {
        keep = added;
        object = added;
    } else if (GNEditingContext* context = getEditingContext()) {
        context->registerObjectTreeIfNeeded(object);
    }
    GNList* all = _allObjects ? GNList::createWithList(_allObjects) : GNList::create();
    // The duplicate test above is skipped for groups with an association, so the object can be in
    // the list already.
    all->addObjectIfAbsent(object);
    setAllObjects(all);
    objectWasInserted(object);
}

void GNDisplayGroup::createAndAddObject()
{
    // The class has to agree as well: a description that cannot create objects makes the action do
    // nothing.
    if (!_isAddingObjectsEnabled || !_objectClassDescripton || !_objectClassDescripton->canCreateNewObject())
        return;
    GNObject* object = _objectClassDescripton->createNewObject();
    if (!object)
        return;
    object->initWithOwner(this);
    // Gives up the reference from the creation without freeing the object yet; the group's lists
    // retain it if it is added.
    object->autorelease();
    addObject(object);
}

void GNDisplayGroup::removeObjects(GNList* objects)
{
    if (!objects || !objects->getCount() || !_isRemovingObjectsEnabled)
        return;
    performPendingFetch();
    GNRef<GNDisplayGroup> keep(this);
    // The caller may pass a list that shrinks during the removal, such as the selection, so the
    // loops below work on a copy.
    GNRef<GNList> removed = GNList::createWithList(objects);
    // The delegate can stop the deletion here, before anything has changed.
    if (GNDisplayGroupDelegate* d = delegate(); d && !d->displayGroupShouldDeleteObjects(this, removed))
        return;
    GNRef<GNObject> selectAfter;
    if (_displayedObjects) {
        // The object before the first removed one is selected afterwards. Removing B from A, B, C
        // selects A; removing A finds index 0 and leaves the selection empty.
        int32_t index = _displayedObjects->getIndexOfObjectIdenticalTo(removed->getFirstObject());
        if (index > 0)
            selectAfter = _displayedObjects->getObjectAtIndex(index - 1);
    }
    // The selection is set below: filling the group must not pick the first
    // object meanwhile.
    bool autoselect = _autoselectObjects;
    _autoselectObjects = false;
    if (_masterDetailAssociation) {
        // Held for the length of the loop, because removing details may cause the association to
        // be replaced. This branch leaves the group's own list to the association.
        GNRef<GNMasterDetailAssoc> association(_masterDetailAssociation);
        for (int32_t i = 0; i < removed->getCount(); ++i)
            if (!association->removeDetailObject(this, removed->getObjectAtIndex(i)))
                GNLog("object not removed");
    } else {
        GNList* all = _allObjects ? GNList::createWithList(_allObjects) : GNList::create();
        for (int32_t i = 0; i < removed->getCount(); ++i)
            all->removeObjectIdenticalTo(removed->getObjectAtIndex(i));
        // Selected objects that were removed drop out of the selection inside this call.
        setAllObjects(all);
    }
    // Restored before the selection is set, so the delegate and observers called from there meet
    // the real setting.
    _autoselectObjects = autoselect;
    if (selectAfter)
        selectObject(selectAfter);
    else
        setSelectedObjects(GNList::create());
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidDeleteObjects(this, removed);
}

void GNDisplayGroup::removeSelectedObjects()
{
    if (GNList* selected = getSelectedObjects())
        removeObjects(GNList::createWithList(selected));
}

void GNDisplayGroup::moveObjects(GNList* objects, int32_t index)
{
    performPendingFetch();
    if (!objects || !_allObjects)
        return;
    GNList* all = GNList::createWithList(_allObjects);
    // The index refers to the unfiltered list. With sort orderings in force the displayed order is
    // sorted again and the move may not be visible there.
    all->moveObjectsToIndex(objects, index);
    setAllObjects(all);
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidMoveObjects(this, objects, index);
}

// --- Values ------------------------------------------------------------------------------

bool GNDisplayGroup::isDisplayedIndex(int32_t index)
{
    // Runs a pending fetch through the getter. After a true answer the callers may use
    // _displayedObjects directly with this index.
    GNList* displayed = getDisplayedObjects();
    return displayed && index >= 0 && index < displayed->getCount();
}

GNObject* GNDisplayGroup::getValueForKeyOfObject(GNObject* object, GNString* key)
{
    if (!object)
        return nullptr;
    GN_ASSERT_TEXT(key, "string");
    if (GNDisplayGroupDelegate* d = delegate())
        if (GNObject* value = d->displayGroupGetValueForKey(this, object, key))
            return value;
    return object->getValueForKeyPath(key);
}

GNObject* GNDisplayGroup::getValueForKeyAtIndex(GNString* key, int32_t index)
{
    if (!isDisplayedIndex(index))
        return nullptr;
    return getValueForKeyOfObject(_displayedObjects->getObjectAtIndex(index), key);
}

GNObject* GNDisplayGroup::getValueForKeyOfSelectedObject(GNString* key)
{
    // Without a single displayed selection the index is -1 and the answer is null.
    return getValueForKeyAtIndex(key, displayedIndexOfSelectedObject());
}

GNObject* GNDisplayGroup::getValueForKeyOfSelection(GNString* key)
{
    GNList* selected = getSelectedObjects();
    GNList* values = GNList::create();
    GNObject* common = nullptr;
    bool differs = false;
    for (int32_t i = 0; selected && i < selected->getCount(); ++i) {
        GNObject* object = selected->getObjectAtIndex(i);
        // A selected object that is not displayed counts as having no value.
        GNObject* value = _displayedObjects && _displayedObjects->containsObjectIdenticalTo(object)
            ? getValueForKeyOfObject(object, key)
            : nullptr;
        // Missing values are left out, so this list can be shorter than the selection.
        if (value)
            values->addObject(value);
        if (i == 0)
            common = value;
        else if (!differs && (!value || !valuesEqual(common, value)))
            differs = true;
    }
    if (differs)
        common = nullptr;
    if (GNDisplayGroupDelegate* d = delegate())
        return d->displayGroupGetValueForKeyOfSelection(this, selected, key, values, common);
    return common;
}

void GNDisplayGroup::setValueForKeyPathOfObject(GNObject* value, GNObject* object, GNString* keyPath)
{
    GN_ASSERT_TEXT(object, "object");
    GN_ASSERT_TEXT(keyPath, "string");
    GNRef<GNDisplayGroup> keep(this);
    GNString* prefix = nullptr;
    GNString* key = nullptr;
    splitKeyPath(keyPath, &prefix, &key);
    GNDisplayGroupDelegate* d = delegate();
    // A true answer means the delegate has stored the value itself, so the object is left alone
    // and only the refresh and the closing call remain.
    if (!d || !d->displayGroupSetValueForKeyPath(this, object, keyPath, value)) {
        // For the path "address.city" the value is set under "city" on the object found at
        // "address". When the prefix leads to null, nothing is stored.
        GNObject* target = prefix ? object->getValueForKeyPath(prefix) : object;
        if (target) {
            // Storing an equal value ends here: the context is not marked, nothing is redrawn and
            // the delegate is not told.
            if (valuesEqual(target->getValueForKey(key), value))
                return;
            // The context is told while the target still holds its old value.
            if (GNEditingContext* context = getEditingContext())
                context->markObjectUpdated(target);
            target->setValueForKey(value, key);
        }
    }
    // A group with its own context is refreshed by the context's change notification in
    // handleNotification. Without one it has to refresh itself, narrowed to the associations
    // affected by the key.
    if (!_editingContext) {
        if (keyPath->getLength())
            redisplayKey(keyPath);
        else
            redisplay();
    }
    // Asked again, because the delegate may have been replaced during the change.
    if (GNDisplayGroupDelegate* after = delegate())
        after->displayGroupDidSetValueForKey(this, object, keyPath, value);
}

void GNDisplayGroup::setValueForKeyAtIndex(GNObject* value, GNString* keyPath, int32_t index)
{
    if (isDisplayedIndex(index))
        setValueForKeyPathOfObject(value, _displayedObjects->getObjectAtIndex(index), keyPath);
}

void GNDisplayGroup::setValueForKeyOfSelectedObject(GNObject* value, GNString* keyPath)
{
    // An index of -1 fails the range check in setValueForKeyAtIndex, so nothing is set without a
    // single selection.
    setValueForKeyAtIndex(value, keyPath, displayedIndexOfSelectedObject());
}

void GNDisplayGroup::setValueForKeyOfSelection(GNObject* value, GNString* keyPath)
{
    GNList* selected = getSelectedObjects();
    if (!selected)
        return;
    // Setting a value can alter the selection through delegate or redisplay, hence the copy; the
    // test in the loop skips objects that have left the display meanwhile.
    GNRef<GNList> objects = GNList::createWithList(selected);
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        if (_displayedObjects && _displayedObjects->containsObjectIdenticalTo(object))
            setValueForKeyPathOfObject(value, object, keyPath);
    }
}

bool GNDisplayGroup::shouldChangeValueForKeyOfObject(GNObject* value, GNObject* object, GNString* key,
    GNString** error)
{
    // Without an object there is nothing to refuse, so the change is allowed.
    if (!object)
        return true;
    if (GNDisplayGroupDelegate* d = delegate(); d && !d->displayGroupShouldChangeValueForKey(this, object, key,
                                                        value, error))
        return false;
    // Reached when the delegate has no objection. The value is passed by address, with "@" saying
    // that it is an object.
    return object->shouldChangeValueForKey(key, &value, "@");
}

bool GNDisplayGroup::shouldChangeValueForKeyOfSelectedObject(GNObject* value, GNString* key, GNString** error)
{
    int32_t index = displayedIndexOfSelectedObject();
    // No single displayed selection counts as no objection, as it does for a null object.
    if (index < 0)
        return true;
    return shouldChangeValueForKeyOfObject(value, _displayedObjects->getObjectAtIndex(index), key, error);
}

bool GNDisplayGroup::canEditKeyPathOfObject(GNObject* object, GNString* keyPath)
{
    // The delegate can only forbid here; when it agrees, the editing context still has its say.
    if (GNDisplayGroupDelegate* d = delegate(); d && !d->displayGroupCanEditKeyPath(this, object, keyPath))
        return false;
    GNString* prefix = nullptr;
    GNString* key = nullptr;
    splitKeyPath(keyPath, &prefix, &key);
    GNObject* target = prefix ? object->getValueForKeyPath(prefix) : object;
    // The group's own context decides when there is one, and a path that leads nowhere is then not
    // editable.
    if (_editingContext) {
        if (!target)
            return false;
        return _editingContext->canChangeValueForKeyOfObject(target, key);
    }
    // Otherwise the context the object itself belongs to decides. An object without a context is
    // free to edit, and so is a path whose prefix leads to null.
    GNEditingContext** own = object->getEditingContextReference();
    if (!own || !*own)
        return true;
    return !target || (*own)->canChangeValueForKeyOfObject(target, key);
}

GNObject* GNDisplayGroup::getDisplayHintForKeyOfObject(GNString* key, GNObject* object, bool flag)
{
    if (!object || !key)
        return nullptr;
    // As with values, null from the delegate passes the question on to the object.
    if (GNDisplayGroupDelegate* d = delegate())
        if (GNObject* hint = d->displayGroupGetDisplayHintForKey(this, object, key, flag))
            return hint;
    int hint = object->getDisplayHintForKey(key, flag ? GNNumber::createWithBool(true) : nullptr);
    // A hint of 0 stands for no hint and becomes null.
    return hint ? GNNumber::createWithInt(hint) : nullptr;
}

GNObject* GNDisplayGroup::getDisplayHintForKeyAtIndex(GNString* key, int32_t index, bool flag)
{
    if (!isDisplayedIndex(index))
        return nullptr;
    return getDisplayHintForKeyOfObject(key, _displayedObjects->getObjectAtIndex(index), flag);
}

bool GNDisplayGroup::canEditKeyAtIndex(GNString* keyPath, int32_t index)
{
    // An index outside the display or a missing key answers true, so canEditKeyOfSelectedObject is
    // also true when nothing is selected.
    if (!isDisplayedIndex(index) || !keyPath)
        return true;
    return canEditKeyPathOfObject(_displayedObjects->getObjectAtIndex(index), keyPath);
}

bool GNDisplayGroup::canEditKeyOfSelectedObject(GNString* keyPath)
{
    return canEditKeyAtIndex(keyPath, displayedIndexOfSelectedObject());
}

// --- Methods on objects --------------------------------------------------------------------

GNList* GNDisplayGroup::getObjectsForKeyAtIndex(GNString* key, int32_t index)
{
    GNList* objects = GNList::create();
    if (!isDisplayedIndex(index))
        return objects;
    GNObject* object = _displayedObjects->getObjectAtIndex(index);
    objects->addObject(object);
    // Without a key or a class description the selector is meant for the row's own object.
    if (!key || !key->getLength() || !_objectClassDescripton)
        return objects;
    // The class description tells whether the path ends in a relationship. A path ending in an
    // attribute, or one that raises while being looked up, leaves the row's object as the result.
    GNProperty* last = nullptr;
    GN_DURING
        last = _objectClassDescripton->getLastPropertyOfKeyPath(key);
    GN_HANDLER
        last = nullptr;
    GN_ENDHANDLER
    if (!dynamic_cast<GNRelationship*>(last))
        return objects;
    GNObject* value = object->getValueForKeyPath(key);
    if (auto* list = dynamic_cast<GNList*>(value))
        objects->setObjectsFromList(list);
    else if (value)
        objects->addObject(value);
    return objects;
}

void GNDisplayGroup::performSelectorOnObjectsAtIndex(GNString* selector, GNString* key, int32_t index)
{
    // Held by reference because the selectors below run foreign code that could otherwise see the
    // list released.
    GNRef<GNList> objects = getObjectsForKeyAtIndex(key, index);
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        // True from the delegate means it has done the work for this object, and the loop goes on
        // with the next.
        if (GNDisplayGroupDelegate* d = delegate(); d && d->displayGroupPerformSelectorOnObject(this, object, selector))
            continue;
        if (GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(object, selector->getCString(), "v"))
            invocation->invoke();
    }
}

void GNDisplayGroup::performSelectorOnSelectedObject(GNString* selector, GNString* key)
{
    int32_t index = displayedIndexOfSelectedObject();
    if (index >= 0)
        performSelectorOnObjectsAtIndex(selector, key, index);
}

void GNDisplayGroup::performSelectorOnSelection(GNString* selector, GNString* key)
{
    GNList* selected = getSelectedObjects();
    if (!selected || !_displayedObjects)
        return;
    GNRef<GNList> objects = GNList::createWithList(selected);
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        // Looked up afresh for each object, since a selector run before may have moved the rows.
        // Objects no longer displayed are skipped.
        int32_t index = _displayedObjects->getIndexOfObjectIdenticalTo(objects->getObjectAtIndex(i));
        if (index >= 0)
            performSelectorOnObjectsAtIndex(selector, key, index);
    }
}

bool GNDisplayGroup::canPerformSelectorOnObject(GNObject* object, GNString* selector)
{
    // The delegate alone decides here; the object is not asked whether it has the selector.
    if (GNDisplayGroupDelegate* d = delegate(); d && !d->displayGroupCanPerformSelectorOnObject(this, object, selector))
        return false;
    return true;
}

bool GNDisplayGroup::canPerformSelectorAtIndex(GNString* selector, GNString* key, int32_t index)
{
    GNList* objects = getObjectsForKeyAtIndex(key, index);
    // One refusal is enough. An index outside the display yields an empty list and so true, which
    // is why the selection methods test the index themselves.
    for (int32_t i = 0; i < objects->getCount(); ++i)
        if (!canPerformSelectorOnObject(objects->getObjectAtIndex(i), selector))
            return false;
    return true;
}

bool GNDisplayGroup::canPerformSelectorOnSelectedObject(GNString* selector, GNString* key)
{
    int32_t index = displayedIndexOfSelectedObject();
    return index >= 0 && canPerformSelectorAtIndex(selector, key, index);
}

bool GNDisplayGroup::canPerformSelectorOnSelection(GNString* selector, GNString* key)
{
    GNList* selected = getSelectedObjects();
    // An empty selection cannot perform anything, unlike an empty list of objects in
    // canPerformSelectorAtIndex.
    if (!selected || !selected->getCount() || !_displayedObjects)
        return false;
    for (int32_t i = 0; i < selected->getCount(); ++i) {
        int32_t index = _displayedObjects->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(i));
        // Selected objects that are not displayed do not count against the answer, matching
        // performSelectorOnSelection, which skips them.
        if (index >= 0 && !canPerformSelectorAtIndex(selector, key, index))
            return false;
    }
    return true;
}

// --- Associations --------------------------------------------------------------------------

void GNDisplayGroup::redisplay()
{
    // A refresh may add or remove associations, so the loop runs over a copy that also keeps them
    // alive.
    GNRef<GNList> associations = GNList::createWithList(_associations);
    for (int32_t i = 0; i < associations->getCount(); ++i) {
        auto* association = static_cast<GNAssociation*>(associations->getObjectAtIndex(i));
        // Associations that are not yet established are passed over.
        if (association->isEstablished())
            association->subjectChanged();
    }
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidRedisplay(this);
}

void GNDisplayGroup::redisplayKey(GNString* key)
{
    GNRef<GNList> associations = GNList::createWithList(_associations);
    for (int32_t i = 0; i < associations->getCount(); ++i) {
        auto* association = static_cast<GNAssociation*>(associations->getObjectAtIndex(i));
        // Narrower than redisplay: associations that do not depend on the key are left alone.
        if (association->isEstablished() && association->isAffectedByKey(key))
            association->subjectChanged();
    }
    if (GNDisplayGroupDelegate* d = delegate())
        d->displayGroupDidRedisplayKey(this, key);
}

void GNDisplayGroup::addAssociation(GNAssociation* association)
{
    if (association)
        _associations->addObject(association);
}

void GNDisplayGroup::removeAssociation(GNAssociation* association)
{
    // The list is gone once releaseObjects has run, and an association may still sign off after
    // that.
    if (_associations)
        _associations->removeObjectIdenticalTo(association);
}

GNList* GNDisplayGroup::getAssociations()
{
    return _associations;
}

GNList* GNDisplayGroup::getAssociationsForObject(GNObject* object)
{
    GNList* found = GNList::create();
    for (int32_t i = 0; _associations && i < _associations->getCount(); ++i) {
        auto* association = static_cast<GNAssociation*>(_associations->getObjectAtIndex(i));
        // Compares by identity and returns a fresh list, which is empty rather than null when
        // nothing matches.
        if (association->getObject() == object)
            found->addObject(association);
    }
    return found;
}

void GNDisplayGroup::markObjectChanged(GNObject* object)
{
    // Uses the default context when the group has none of its own.
    if (GNEditingContext* context = getEditingContext())
        context->markObjectUpdated(object);
}

// --- Responder and life ----------------------------------------------------------------------

GNList* GNDisplayGroup::getActionNames()
{
    // Built on the first call and detached from its owner, so the one list lives until the program
    // ends and callers need not retain it.
    static GNList* const names = GNList::createRetainedWithObjects(GNString::createStaticWithConstCString("GNAdd"),
        GNString::createStaticWithConstCString("GNRemove"))
                                     .detach();
    return names;
}

void GNDisplayGroup::editingContextWillRevert(GNObject*)
{
    GNEditingContext* context = getEditingContext();
    // Keeping global IDs takes precedence over refetching. The default context counts too, so this
    // branch is passed over only when there is no context at all.
    if (_revertsObjectsByKeepingGlobalIDs && context) {
        _rememberedGlobalIDs = GNList::create();
        // The IDs are what can lead back to the objects after the revert. Objects without one are
        // not remembered and will be missing afterwards.
        for (int32_t i = 0; _allObjects && i < _allObjects->getCount(); ++i)
            if (GNObject* identifier = _allObjects->getObjectAtIndex(i)->getGlobalID())
                _rememberedGlobalIDs->addObject(identifier);
        // Letting go of the objects also empties the selection, and it is not restored when they
        // come back.
        setAllObjects(nullptr);
    } else if (_revertsObjectsByRefetching) {
        setAllObjects(nullptr);
    }
}

void GNDisplayGroup::editingContextDidRevert(GNObject*)
{
    GNEditingContext* context = getEditingContext();
    if (_revertsObjectsByKeepingGlobalIDs && context) {
        GNList* found = GNList::create();
        // Rebuilds the list in its former order; an ID the context no longer knows is left out.
        for (int32_t i = 0; _rememberedGlobalIDs && i < _rememberedGlobalIDs->getCount(); ++i)
            if (GNObject* object = context->getObjectWithGlobalID(_rememberedGlobalIDs->getObjectAtIndex(i)))
                found->addObject(object);
        _rememberedGlobalIDs.reset();
        setAllObjects(found);
    } else if (_revertsObjectsByRefetching) {
        // fetch itself returns without effect when no class description is set.
        fetch();
    }
}

void GNDisplayGroup::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "GNAdd"))
        createAndAddObject();
    else if (nameIs(name, "GNRemove")) {
        // With removal disabled the action still ends here and is not passed on to the base class.
        if (_isRemovingObjectsEnabled)
            removeSelectedObjects();
    } else if (nameIs(name, "GNSelectNextAction"))
        selectNext();
    else if (nameIs(name, "GNSelectPreviousAction"))
        selectPrevious();
    else
        GNResponder::performAction(action);
}

bool GNDisplayGroup::validateAction(GNString* actionName)
{
    if (nameIs(actionName, "GNSelectNextAction") || nameIs(actionName, "GNSelectPreviousAction")) {
        GNList* displayed = getDisplayedObjects();
        if (!displayed || !displayed->getCount())
            return false;
        GNObject* selected = getSelectedObject();
        // With A, B, C displayed and C selected, the next action is off and the previous one on;
        // with A selected it is the other way round.
        GNObject* end = nameIs(actionName, "GNSelectNextAction") ? displayed->getLastObject()
                                                                  : displayed->getFirstObject();
        return selected != end;
    }
    return GNResponder::validateAction(actionName);
}

void GNDisplayGroup::disconnect()
{
    GNRef<GNDisplayGroup> keep(this);
    // Observing and the delegate go first, so neither a notification nor a callback reaches the
    // group while it is being taken apart.
    stopObserving();
    _delegate.reset();
    if (_associations) {
        // Disconnecting an association may take it out of the group's list, so the loop runs over
        // a copy.
        GNRef<GNList> associations = GNList::createWithList(_associations);
        for (int32_t i = 0; i < associations->getCount(); ++i)
            static_cast<GNAssociation*>(associations->getObjectAtIndex(i))->disconnect();
        _associations->removeAllObjects();
    }
    // The fields are dropped directly instead of through setAllObjects, which would start another
    // redisplay.
    _allObjects.reset();
    _displayedObjects.reset();
    _selectedObjects.reset();
    GNResponder::disconnect();
}

void GNDisplayGroup::handleNotification(GNNotification* notification)
{
    // The sender of a change is not compared with the group's own context, so a change in another
    // context refreshes this group too.
    GNString* name = notification->getName();
    if (nameIs(name, "GNEditingContextObjectsChangedNotification")
        || nameIs(name, "GNObjectProviderSharedObjectsChangedNotification"))
        redisplay();
    else if (nameIs(name, "GNDocumentWillRevertNotification"))
        editingContextWillRevert(notification->getSender());
    else if (nameIs(name, "GNDocumentDidRevertNotification"))
        editingContextDidRevert(notification->getSender());
}

void GNDisplayGroup::awakeFromCoder(GNObject* coder)
{
    GNResponder::awakeFromCoder(coder);
    // A delegate read from a definition is kept only when it is one.
    if (_delegate && !delegate())
        _delegate.reset();
    if (!_autofetchEnabled)
        return;
    // Only noted here. The fetch runs at the first read, which leaves time after loading to set an
    // editing context or provider.
    _needsFetch = true;
    // A group that refetches on revert is set up consistently; the rest of the method only gathers
    // a name for the log message.
    if (_revertsObjectsByRefetching)
        return;
    // Each step can fail, for instance when the coder carries no loader, and the name then stays
    // null and a fixed text is logged in its place.
    GNString* uiName = nullptr;
    if (auto* reader = dynamic_cast<GNCoder*>(coder))
        if (GNDictionary* info = reader->getUserInfo())
            if (auto* loader = dynamic_cast<GNUIDLoader*>(info->getObjectForKey(str("GNCoderLoadingGNUIDLoader"))))
                if (GNFilePath* file = loader->getFilePath())
                    uiName = file->getLastPathComponentWithoutExtension();
    GNLog("Warning: %s GNDisplayGroup (%s) does autofetch, but does not refetch on revert.",
        uiName ? uiName->getCString() : "Unkonwn UI",
        _objectClassDescripton ? _objectClassDescripton->getClassname()->getCString() : "");
}

void GNDisplayGroup::warnUnlessRootKeepsGlobalIDs(GNString* uiName)
{
    if (_revertsObjectsByKeepingGlobalIDs)
        return;
    // Null names are replaced by an empty text, because %s needs a valid pointer.
    GNLog("Warning: %s DisplayGroup %s seems to be root, but does not keep global ids on revert.",
        uiName ? uiName->getCString() : "",
        _objectClassDescripton ? _objectClassDescripton->getClassname()->getCString() : "");
}

void GNDisplayGroup::initWithCoder(GNCoder* coder)
{
    GNResponder::initWithCoder(coder);
    // The part below is for coders without keys. There the values are known by position alone, so
    // the order has to match encodeWithCoder step by step.
    if (coder->isKeyedDecoder())
        return;
    // When no list is stored, the one made in initObject stays, so addAssociation still has a list
    // to add to.
    if (auto* associations = coder->decodeObjectOfClass<GNList>())
        _associations = associations;
    _objectClassDescripton = coder->decodeObjectOfClass<GNClassDescription>();
    _emtpySelectionAllowed = coder->decodeBool();
    _autoselectNewObjects = coder->decodeBool();
    _autoselectObjects = coder->decodeBool();
    // Read and thrown away: both slots have to be consumed to leave the coder at the right place
    // for whatever follows.
    coder->decodeObject();  // the display qualifier: no qualifier class is archivable here
    coder->decodeObject();  // the fetch qualifier
}

void GNDisplayGroup::encodeWithCoder(GNCoder* coder)
{
    GNResponder::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Changing this order or leaving out a value shifts everything that initWithCoder reads after
    // it.
    coder->encodeObject(_associations);
    coder->encodeObject(_objectClassDescripton);
    coder->encodeBool(_emtpySelectionAllowed);
    coder->encodeBool(_autoselectNewObjects);
    coder->encodeBool(_autoselectObjects);
    // Two nulls hold the places of the qualifiers that initWithCoder skips.
    coder->encodeObject(nullptr);
    coder->encodeObject(nullptr);
}

GNString* GNDisplayGroup::getObjectDescription()
{
    if (!_objectClassDescripton)
        return GNResponder::getObjectDescription();
    // Adds the class name of the objects, which tells several groups in one interface apart.
    return GNString::createWithFormat("DisplayGroup (%@)", _objectClassDescripton->getClassname());
}
