/*
 * Keeps a tree of display reps in step with the items they show, and gets the changed part of that
 * tree repainted, selected and hit tested. A change enters the reps on its path into their
 * parents' changed lists up to the root, which tells the host view. collectDirtyRects then turns
 * the changed children into rects, collectRepsToDraw fills the draw lists, and drawIfNeeded draws
 * from those lists, so collecting has to come first. Membership in the changed and draw lists is
 * mirrored by flags in the child, and the two must change together. Any change to the set or order
 * of the children must also discard the spans that speed up collecting.
 */
#include "Common/Model/RKDisplayRep.h"

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/RKRepresentationHost.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(RKDisplayRep, GNObject) { }

namespace {

// Either of these bits means the rects a rep keeps are out of date: updateGeometryIfInvalid
// computes them again, and invalidate queues the rep's span in its parent for a refresh.
constexpr int32_t kGeometryKinds = RKDisplayRep::InvalidGeometry | RKDisplayRep::InvalidEnvelope;
// One flat side is enough: a rect 10 wide and 0 high reaches nothing. The span code gives such a
// child a right edge of minus infinity, so that no drawing rect finds it.
bool reachesNothing(GNRect rect)
{
    return rect.size.width <= 0 || rect.size.height <= 0;
}

// The spans of this many children share the farthest right edge a drawing
// pass looks at first.
constexpr size_t kSpanBlock = 64;
// With both options invalidate reports once towards the root and then hands the kinds down without
// reporting again.
constexpr int32_t kUpwardAndDown = RKDisplayRep::ReportUpward | RKDisplayRep::PassDown;

RKDisplayRep* repAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

void logMissingType()
{
    GNLog("repType does not exist!!");
}

// Guards the divisions in findRep: a rect that passes has a width and a height above zero.
bool hasArea(GNRect rect)
{
    return rect.size.width > 0 && rect.size.height > 0;
}

// For lists that point at children owned by _childReps. An entry must leave such a list before its
// child is released, which is why detachChildRep clears these lists first.
GNOwned<GNList> notRetainingList()
{
    GNOwned<GNList> list = GNList::allocAndInit();
    list->disableRetaining();
    return list;
}

void addOnce(GNList* list, GNObject* object)
{
    list->addObjectIfAbsent(object);
}

void removeIfPresent(GNList* list, GNObject* object)
{
    if (list->containsObjectIdenticalTo(object))
        list->removeObjectIdenticalTo(object);
}

// Removes the child a list holds once. The lists of changed children fill
// in the order the children were invalidated, often backwards (a melody
// tells its notes' reps from the last), and a pass drops them in their
// order: the last entry is tried before the list is searched.
void removeOnce(GNList* list, RKDisplayRep* child)
{
    const int32_t last = list->getCount() - 1;
    // An empty list gives last = -1 and falls through to the search.
    if (last >= 0 && list->getObjectAtIndex(last) == child)
        list->removeObjectAtIndex(last);
    else
        list->removeObjectIdenticalTo(child);
}

// The list a pass over a rep's children walks: the rep's kept one, emptied
// at the end of the pass however it ends, or a new one while a pass of the
// same rep already uses it. Held for the pass: a rep torn down while it
// draws lets its kept list go.
class PassList {
public:
    // _reuses is taken from the flag before the body sets it. An outer pass therefore sees false
    // and claims the kept list, while a pass nested inside it sees true and gets a list of its
    // own.
    PassList(GNRef<GNList>& kept, bool& inUse)
        : _inUse(inUse)
        , _reuses(!inUse)
    {
        // The kept list is made at the first pass, so a rep that never runs one carries no list.
        if (_reuses && !kept)
            kept = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
        _list = _reuses ? kept.get() : GNList::create();
        if (_reuses)
            _inUse = true;
    }
    ~PassList()
    {
        // A nested pass leaves the flag alone, since it belongs to the outer pass that is still
        // walking the kept list.
        if (!_reuses)
            return;
        // Emptied before the flag is cleared, so the next pass to claim the list finds no children
        // of an earlier one.
        _list->removeAllObjects();
        _inUse = false;
    }
    // A copy would empty the list and clear the flag a second time, possibly under another pass.
    PassList(const PassList&) = delete;
    PassList& operator=(const PassList&) = delete;
    GNList* get() const { return _list.get(); }

private:
    bool& _inUse;
    bool _reuses;
    GNRef<GNList> _list;
};

} // namespace

RKDisplayRep::RKDisplayRep() = default;
RKDisplayRep::~RKDisplayRep() = default;

void RKDisplayRep::releaseObjects()
{
    // The lists that do not retain go first, so that no list points at a
    // child that the release of childReps frees; a child that outlives this
    // rep must not point back at it either.
    _selectedChildReps.reset();
    _changedChildReps.reset();
    _childRepsToDraw.reset();
    _passChildren.reset();
    _staleSpanChildren.clear();
    _spansValid = false;
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        child->_parentRep = nullptr;
        // The lists these flags stand for are gone. A surviving child with a flag still set would
        // be skipped by enterChanged or by the draw list of its next parent.
        child->_isInChangedList = false;
        child->_isInDrawList = false;
        child->_hasStaleSpan = false;
    }
    _childReps.reset();
    _representationTypes.reset();
    _vacatedRects.reset();
    _representationType.reset();
    if (RKDisplayedItem* item = _displayedItem.get())
        item->removeDisplayRep(this);
    _displayedItem.reset();
    GNObject::releaseObjects();
}

// --- Item, tree and types ------------------------------------------------------

void RKDisplayRep::setDisplayedItem(RKDisplayedItem* item)
{
    // Setting the same item again must not take the rep off the item's list and put it back.
    // Otherwise the old item forgets this rep before the new one learns of it; null just unlinks.
    if (item == _displayedItem.get())
        return;
    if (_displayedItem)
        _displayedItem->removeDisplayRep(this);
    _displayedItem = item;
    if (item)
        item->addDisplayRep(this);
}

// A rep without a parent is its own root. The walk costs the depth of the tree at each call.
RKDisplayRep* RKDisplayRep::getRootRep()
{
    RKDisplayRep* rep = this;
    while (rep->_parentRep)
        rep = rep->_parentRep;
    return rep;
}

// The view of the root counts for the whole tree; a _view set on a rep further down is not looked
// at.
RKRepresentationHost* RKDisplayRep::getView()
{
    return getRootRep()->_view;
}

// Depth first, and a rep contains itself.
bool RKDisplayRep::containsRep(RKDisplayRep* rep)
{
    if (rep == this)
        return true;
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        if (repAt(_childReps, i)->containsRep(rep))
            return true;
    return false;
}

// Children are matched to a type by object identity in the code below, so this has to be the very
// GNNumber object that is passed to the calls taking a type.
void RKDisplayRep::setRepresentationType(GNNumber* type)
{
    _representationType = type;
}

void RKDisplayRep::createListsIfNeeded()
{
    // The lists are made together, so _childReps stands for all of them in later tests. A rep that
    // never gets them is a leaf, and the span code and isSearchedThrough rely on that difference.
    if (_childReps)
        return;
    _representationTypes = GNList::allocAndInit();
    _childReps = GNList::allocAndInit();
    _changedChildReps = notRetainingList();
    _selectedChildReps = notRetainingList();
    _childRepsToDraw = notRetainingList();
    _vacatedRects = GNStorage::allocAndInit();
    _vacatedRects->setRefersToElements(false);
    _vacatedRects->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
}

bool RKDisplayRep::listsType(GNNumber* type)
{
    return _representationTypes && _representationTypes->containsObjectIdenticalTo(type);
}

bool RKDisplayRep::keepsType(GNNumber* type)
{
    // Shared guard of the operations on one type: a null type is logged, while a type that is not
    // listed is refused silently.
    if (!type) {
        logMissingType();
        return false;
    }
    return hasLists() && listsType(type);
}

void RKDisplayRep::setRepresentationTypes(GNList* types)
{
    // Null changes nothing, whereas an empty list removes every type along with its children.
    if (!types)
        return;
    createListsIfNeeded();
    // Backwards, because removing a type shortens this list. Types that stay keep their places and
    // new ones go to the end: from a, b to c, b, the loops drop a, keep b and append c, leaving b,
    // c.
    for (int32_t i = _representationTypes->getCount() - 1; i >= 0; --i) {
        auto* type = static_cast<GNNumber*>(_representationTypes->getObjectAtIndex(i));
        if (!types->containsObject(type))
            removeRepresentationType(type);
    }
    for (int32_t i = 0; i < types->getCount(); ++i) {
        auto* type = static_cast<GNNumber*>(types->getObjectAtIndex(i));
        if (!_representationTypes->containsObject(type))
            addRepresentationType(type);
    }
}

void RKDisplayRep::addRepresentationType(GNNumber* type)
{
    if (!type) {
        logMissingType();
        return;
    }
    createListsIfNeeded();
    // A type already listed returns here without updating its children; updateChildRepsOfType does
    // that.
    if (listsType(type))
        return;
    _representationTypes->addObject(type);
    updateChildRepsOfType(type);
}

void RKDisplayRep::removeRepresentationType(GNNumber* type)
{
    if (!keepsType(type))
        return;
    for (int32_t i = _childReps->getCount() - 1; i >= 0; --i) {
        // Removing a child calls out to the view and the item, and the list may have shrunk by
        // more than one entry. Indexes past the new end are passed over until the walk is in range
        // again.
        if (i >= _childReps->getCount())
            continue;
        RKDisplayRep* child = repAt(_childReps, i);
        if (child->_representationType == type)
            child->remove();
    }
    // The type goes last, after its children have been taken out one by one with their vacated
    // areas recorded.
    _representationTypes->removeObjectIdenticalTo(type);
}

void RKDisplayRep::bringRepresentationTypeToFront(GNNumber* type)
{
    if (!keepsType(type))
        return;
    // Front means the end of both lists, since the last child lies on top in hit testing. Children
    // a1 b1 a2 b2 with type a brought to the front become b1 b2 a1 a2.
    _representationTypes->moveObjectToEnd(type);
    // Each child of the type once, in its present order.
    GNList* ofType = GNList::create();
    ofType->disableRetaining();
    for (int32_t i = 0; i < _childReps->getCount(); ++i)
        if (repAt(_childReps, i)->_representationType == type)
            ofType->addObject(repAt(_childReps, i));
    // The spans hold indexes into _childReps, which the moves below make wrong.
    forgetChildSpans();
    for (int32_t i = 0; i < ofType->getCount(); ++i)
        _childReps->moveObjectToEnd(ofType->getObjectAtIndex(i));
}

void RKDisplayRep::sendRepresentationTypeToBack(GNNumber* type)
{
    if (!keepsType(type))
        return;
    _representationTypes->moveObjectToFront(type);
    forgetChildSpans();
    // From the end towards the front, each child of the type goes to index
    // 0; a child moved there is skipped, the next one down is looked at.
    int32_t moved = 0;
    // With a1 b1 a2 b2 and type b: b2 goes to the front (b2 a1 b1 a2), the same index is looked at
    // again and holds a2, then b1 goes to the front (b1 b2 a1 a2). The walk stops at moved = 2,
    // before the children already placed, and their order is kept.
    for (int32_t i = _childReps->getCount() - 1; i >= moved; --i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (child->_representationType != type)
            continue;
        _childReps->moveObjectToFront(child);
        ++moved;
        ++i;
    }
}

void RKDisplayRep::updateChildRepsOfType(GNNumber* type)
{
    // Compares the children of one type with the items wanted now: children whose item is gone are
    // removed, the rest are reordered, and missing ones are created.
    if (!_childReps)
        return;
    if (!type) {
        logMissingType();
        return;
    }
    GNList* items = getItemsForRepType(type);
    // No list leaves the children as they are; an empty list removes all children of the type.
    if (!items)
        return;
    GNList* neighbours = GNList::create();
    neighbours->disableRetaining();
    const bool dependsOnNeighbours = childRepsDependOnNeighbours();
    auto isOfType = [type](RKDisplayRep* rep) { return rep->_representationType == type; };
    auto goes = [&](RKDisplayRep* rep) {
        return isOfType(rep) && !items->containsObjectIdenticalTo(rep->_displayedItem);
    };

    // Has to run before the removal, while the departing children still show who stood beside
    // them. A neighbour may be departing itself; it is taken out again below.
    if (dependsOnNeighbours) {
        for (int32_t i = 0; i < _childReps->getCount(); ++i) {
            if (!goes(repAt(_childReps, i)))
                continue;
            if (i > 0 && isOfType(repAt(_childReps, i - 1)))
                addOnce(neighbours, repAt(_childReps, i - 1));
            if (i + 1 < _childReps->getCount() && isOfType(repAt(_childReps, i + 1)))
                addOnce(neighbours, repAt(_childReps, i + 1));
        }
    }
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (!goes(child))
            continue;
        // The neighbours list does not retain, so a departing child must leave it before remove()
        // can free it.
        removeIfPresent(neighbours, child);
        // remove() records the vacated area through detachChildRep.
        child->remove();
        // The next child has moved into this index.
        --i;
    }
    bool attemptedCreation = false;
    // The children end in the order of the items.
    forgetChildSpans();
    // Each item's child goes to the end in turn. Children A, B with items B, C, A: moving B leaves
    // A, B; creating C gives A, B, C; moving A gives B, C, A. Children of other types keep their
    // order ahead of these.
    for (int32_t k = 0; k < items->getCount(); ++k) {
        auto* item = static_cast<RKDisplayedItem*>(items->getObjectAtIndex(k));
        if (RKDisplayRep* existing = getChildRepForItem(item, type)) {
            _childReps->moveObjectToEnd(existing);
            continue;
        }
        // Set before the attempt, so childRepsDidChange is also called when createChildRep
        // returned nothing, but not after a mere removal or reordering.
        attemptedCreation = true;
        GNOwned<RKDisplayRep> created = createChildRep(type);
        if (!created)
            continue;
        if (dependsOnNeighbours) {
            // The item before has had its turn already. The item after has a child here if it had
            // one before this update; otherwise its child is created next and invalidated then.
            for (int32_t n : { k - 1, k + 1 }) {
                if (n < 0 || n >= items->getCount())
                    continue;
                auto* besideItem = static_cast<RKDisplayedItem*>(items->getObjectAtIndex(n));
                if (RKDisplayRep* beside = getChildRepForItem(besideItem, type))
                    addOnce(neighbours, beside);
            }
        }
        // Item and parent are in place before invalidate, so that the report can climb from the
        // new child through this rep to the view.
        created->setDisplayedItem(item);
        _childReps->addObject(created);
        created->_parentRep = this;
        created->invalidate(InvalidAll, kUpwardAndDown);
    }
    // A removal alone leaves no changed child to report. This notice makes the view hear of the
    // change, and collectDirtyRects then hands out the vacated rects. With neighbours, their own
    // reports below do the same.
    if (neighbours->getCount() == 0 && _vacatedRects->getCount() > 0)
        invalidate(InvalidRedraw, ReportUpward);
    for (int32_t i = 0; i < neighbours->getCount(); ++i)
        repAt(neighbours, i)->invalidate(InvalidAll, kUpwardAndDown);
    if (attemptedCreation)
        childRepsDidChange();
}

void RKDisplayRep::updateChildRepsOfAllTypes()
{
    // Without types there are no children to compare, so the rep itself is treated as changed.
    if (!_representationTypes || _representationTypes->getCount() == 0) {
        invalidate(InvalidAll, ReportUpward);
        return;
    }
    // A subclass's update may change the list; walk a copy.
    GNList* types = GNList::createWithList(_representationTypes);
    for (int32_t i = 0; i < types->getCount(); ++i)
        updateChildRepsOfType(static_cast<GNNumber*>(types->getObjectAtIndex(i)));
}

RKDisplayRep* RKDisplayRep::getChildRepForItem(RKDisplayedItem* item, GNNumber* type)
{
    if (!type) {
        logMissingType();
        return nullptr;
    }
    // Both must match, since one item can have a child for each of several types.
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (child->_displayedItem.get() == item && child->_representationType == type)
            return child;
    }
    return nullptr;
}

void RKDisplayRep::addChildRep(RKDisplayRep* child)
{
    // The child is not invalidated here and the view is not told; that takes an invalidate call
    // afterwards.
    createListsIfNeeded();
    forgetChildSpans();
    _childReps->addObject(child);
    child->_parentRep = this;
}

void RKDisplayRep::remove()
{
    // For a rep with a parent the view is found from the root, so this has to happen before the
    // rep is detached.
    RKRepresentationHost* view = _parentRep ? _parentRep->getView() : _view;
    if (view) {
        if (view->getTrackedRep() == this)
            view->setTrackedRep(nullptr);
        if (view->getCurrentRep() == this)
            view->setCurrentRep(nullptr);
    }
    // Children go while this rep is still attached, so that each can reach the view through it and
    // be cleared as tracked or current rep. Each remove() takes the last child off the list
    // through detachChildRep, which ends the loop.
    while (_childReps && _childReps->getCount() > 0)
        repAt(_childReps, _childReps->getCount() - 1)->remove();
    // The parent's or the view's list may hold the last reference.
    GNRef<RKDisplayRep> keepAlive(this);
    if (_parentRep)
        _parentRep->detachChildRep(this);
    if (_view)
        _view->removeRootRep(this);
    _view = nullptr;
    if (RKDisplayedItem* item = _displayedItem.get()) {
        if (item->getCurrentDisplayRep() == this)
            item->setCurrentDisplayRep(nullptr);
        // The item is held over the reset, so it is still there for the last call, and this rep no
        // longer names it by then.
        GNRef<RKDisplayedItem> keepItem(item);
        _displayedItem.reset();
        item->removeDisplayRep(this);
    }
}

void RKDisplayRep::detachChildRep(RKDisplayRep* child)
{
    if (!hasLists())
        return;
    // Read while the child still has its rects: this is the area it was last painted in, which the
    // next collectDirtyRects must report for repainting.
    GNRect vacated = child->getDrawnBounds();
    _vacatedRects->addElement(&vacated);
    removeIfPresent(_selectedChildReps, child);
    dropChanged(child);
    dropToDraw(child);
    // The list of stale spans holds plain pointers, so it must drop the child before the child can
    // be freed.
    forgetChildSpans();
    child->_parentRep = nullptr;
    // Last, because this list may hold the final reference to the child.
    _childReps->removeObjectIdenticalTo(child);
}

// --- Invalidation ---------------------------------------------------------------

void RKDisplayRep::enterChanged(RKDisplayRep* child)
{
    // The flag, not a search of the list: invalidating every child of a
    // long melody stays linear.
    if (child->_isInChangedList)
        return;
    // List entry and flag are set together; an entry without its flag could be added twice.
    _changedChildReps->addObject(child);
    child->_isInChangedList = true;
}

void RKDisplayRep::clearChangedChildReps()
{
    if (!_changedChildReps)
        return;
    // The flags are cleared while the list still names the children that carry them.
    for (int32_t i = 0; i < _changedChildReps->getCount(); ++i)
        repAt(_changedChildReps, i)->_isInChangedList = false;
    _changedChildReps->removeAllObjects();
}

void RKDisplayRep::dropChanged(RKDisplayRep* child)
{
    if (!child->_isInChangedList)
        return;
    // The drawing mark goes too, since it has a meaning just for children in the changed list.
    removeOnce(_changedChildReps, child);
    child->_isInChangedList = false;
    child->_needsDrawing = false;
}

void RKDisplayRep::dropToDraw(RKDisplayRep* child)
{
    if (!child->_isInDrawList)
        return;
    removeOnce(_childRepsToDraw, child);
    child->_isInDrawList = false;
}

void RKDisplayRep::invalidate(int32_t kinds, int32_t options)
{
    // Kinds add up over several calls until finishDrawing clears them.
    _invalidKinds |= kinds;
    if (kinds & kGeometryKinds)
        rectsDidChange();
    if (options & ReportUpward) {
        if (_parentRep)
            propagateChangeToRoot();
        else if (_view)
            _view->repDidChange(this, nullptr);
    }
    if ((options & PassDown) && hasLists()) {
        for (int32_t i = 0; i < _childReps->getCount(); ++i) {
            RKDisplayRep* child = repAt(_childReps, i);
            // Children get PassDown alone, as this rep has already reported for them: a root with
            // three children tells the view once, not four times. Each level enters its own
            // children as changed, so a later pass finds them all.
            child->invalidate(kinds, PassDown);
            enterChanged(child);
        }
    }
}

void RKDisplayRep::propagateChangeToRoot()
{
    // Each rep on the way up is entered in its parent's changed list, otherwise a pass from the
    // root would not descend to the change. For a leaf below a child S of the root, the leaf is
    // entered in S, S in the root, and the view is told the root and S. A root reporting its own
    // change passes null instead.
    RKDisplayRep* rep = this;
    RKDisplayRep* childOfRoot = this;
    while (RKDisplayRep* parent = rep->_parentRep) {
        if (parent->hasLists())
            parent->enterChanged(rep);
        childOfRoot = rep;
        rep = parent;
    }
    if (rep->_view)
        rep->_view->repDidChange(rep, childOfRoot == rep ? nullptr : childOfRoot);
}

void RKDisplayRep::invalidateChildRepsOfType(int32_t kinds, GNNumber* type)
{
    if (!keepsType(type))
        return;
    // This rep is marked and reported even if no child has the type; children of other types stay
    // untouched.
    _invalidKinds |= kinds;
    if (_parentRep)
        propagateChangeToRoot();
    else if (_view)
        _view->repDidChange(this, nullptr);
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (child->_representationType != type)
            continue;
        child->invalidate(kinds, PassDown);
        enterChanged(child);
    }
}

// --- Selection --------------------------------------------------------------------

void RKDisplayRep::markChildSelected(RKDisplayRep* child)
{
    // The flag is set before the invalidation so that anyone told of the change sees the new
    // state. The caller still invalidates the parent itself.
    child->_selected = true;
    child->invalidate(InvalidRedraw, kUpwardAndDown);
    addOnce(_selectedChildReps, child);
    enterChanged(child);
}

void RKDisplayRep::markChildDeselected(RKDisplayRep* child)
{
    child->_selected = false;
    // A rep that is not selected must not keep selected children below it.
    child->deselectAllChildReps();
    child->invalidate(InvalidRedraw, kUpwardAndDown);
    removeIfPresent(_selectedChildReps, child);
    enterChanged(child);
}

void RKDisplayRep::selectChildRep(RKDisplayRep* child)
{
    // Accepts direct children, and does nothing for one already selected, so repeated calls cause
    // no repaint.
    if (!hasLists() || !child || child->_parentRep != this || child->_selected)
        return;
    markChildSelected(child);
    invalidate(InvalidRedraw, ReportUpward);
    if (_linksSelectionAcrossTypes)
        syncSelectionOfItemReps(child);
}

void RKDisplayRep::deselectChildRep(RKDisplayRep* child)
{
    if (!hasLists() || !child || child->_parentRep != this || !child->_selected)
        return;
    markChildDeselected(child);
    invalidate(InvalidRedraw, ReportUpward);
    syncSelectionOfItemReps(child);
}

bool RKDisplayRep::deselectSelectedChildren()
{
    bool any = false;
    // Needs the lists to exist. Each turn removes the child it looked at, which ends the loop, and
    // an entry whose flag is already off is just dropped. The answer lets callers report one
    // change for the whole batch.
    while (_selectedChildReps->getCount() > 0) {
        RKDisplayRep* child = repAt(_selectedChildReps, _selectedChildReps->getCount() - 1);
        if (child->_selected) {
            child->_selected = false;
            child->deselectAllChildReps();
            child->invalidate(InvalidRedraw, kUpwardAndDown);
            enterChanged(child);
            any = true;
        }
        _selectedChildReps->removeObjectIdenticalTo(child);
    }
    return any;
}

void RKDisplayRep::deselectAllChildReps()
{
    if (!hasLists())
        return;
    if (deselectSelectedChildren())
        invalidate(InvalidRedraw, ReportUpward);
}

void RKDisplayRep::selectAllChildReps()
{
    if (!hasLists())
        return;
    // Clearing first empties the selected list, so that it is filled again in the order of the
    // children.
    bool any = deselectSelectedChildren();
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (child->_selected)
            continue;
        markChildSelected(child);
        any = true;
    }
    if (any)
        invalidate(InvalidRedraw, ReportUpward);
}

void RKDisplayRep::selectChildRepsOfItems(GNList* types, GNList* items)
{
    if (!hasLists() || !types || !items)
        return;
    // Adds to the selection: a child outside the two lists keeps its state. Other reps of the same
    // items are not touched here; syncLinkedSelection can bring them in step afterwards.
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childReps, i);
        if (!items->containsObjectIdenticalTo(child->_displayedItem)
            || !types->containsObjectIdenticalTo(child->_representationType))
            continue;
        if (!child->_selected) {
            child->_selected = true;
            child->invalidate(InvalidRedraw, kUpwardAndDown);
        }
        addOnce(_selectedChildReps, child);
        enterChanged(child);
    }
}

void RKDisplayRep::syncSelectionOfItemReps(RKDisplayRep* child)
{
    // Copies the child's state to its siblings that show the same item, and keeps the selected
    // list in step with their flags. The child itself must already have its final state.
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* other = repAt(_childReps, i);
        if (other == child || other->_displayedItem.get() != child->_displayedItem.get())
            continue;
        if (other->_selected != child->_selected) {
            other->_selected = child->_selected;
            if (!other->_selected)
                other->deselectAllChildReps();
            other->invalidate(InvalidRedraw, kUpwardAndDown);
        }
        if (child->_selected)
            addOnce(_selectedChildReps, other);
        else
            removeIfPresent(_selectedChildReps, other);
        enterChanged(other);
    }
}

void RKDisplayRep::syncLinkedSelection()
{
    if (!_linksSelectionAcrossTypes || !hasLists())
        return;
    // Syncing adds to the list it walks; the reps added are in step already.
    GNList* selected = GNList::createWithList(_selectedChildReps);
    for (int32_t i = 0; i < selected->getCount(); ++i)
        syncSelectionOfItemReps(repAt(selected, i));
}

GNList* RKDisplayRep::getSelectedItems()
{
    // An item shown by selected children of several types is listed once, at the place of its
    // first one.
    GNList* items = GNList::create();
    for (int32_t i = 0; _selectedChildReps && i < _selectedChildReps->getCount(); ++i)
        if (RKDisplayedItem* item = repAt(_selectedChildReps, i)->_displayedItem.get())
            items->addObjectIfAbsent(item);
    return items;
}

bool RKDisplayRep::isAnyChildOfItemSelected(RKDisplayedItem* item)
{
    // Needs the lists to exist; the caller has checked.
    for (int32_t i = 0; i < _childReps->getCount(); ++i)
        if (repAt(_childReps, i)->_displayedItem.get() == item && repAt(_childReps, i)->_selected)
            return true;
    return false;
}

bool RKDisplayRep::selectChildRepsInRect(GNList* types, GNList* spared, GNRect rect)
{
    // Makes the selection match a rect and returns whether anything changed. With unlinked types
    // each child of the first type is decided on its own; with linked types each item is decided
    // once for all its children.
    GNNumber* firstType = types && types->getCount() > 0 ? static_cast<GNNumber*>(types->getObjectAtIndex(0)) : nullptr;
    if (!firstType) {
        logMissingType();
        return false;
    }
    if (!hasLists())
        return false;
    bool changed = false;
    auto isSpared = [spared](RKDisplayRep* rep) { return spared && spared->containsObjectIdenticalTo(rep); };
    if (!_linksSelectionAcrossTypes) {
        for (int32_t i = 0; i < _childReps->getCount(); ++i) {
            RKDisplayRep* child = repAt(_childReps, i);
            if (isSpared(child) || child->_representationType != firstType)
                continue;
            const bool meets = GNIntersectsRect(child->getHitBounds(), rect);
            // Already as it should be: a child that meets the rect and is selected, or neither.
            if (meets == child->_selected)
                continue;
            if (meets)
                markChildSelected(child);
            else
                markChildDeselected(child);
            invalidate(InvalidRedraw, ReportUpward);
            changed = true;
        }
        return changed;
    }
    // The items still to be decided. An item leaves the list at its first child that is not
    // spared, so its later children are passed over.
    GNList* pending = GNList::create();
    pending->disableRetaining();
    for (int32_t i = 0; i < _childReps->getCount(); ++i)
        if (RKDisplayedItem* item = repAt(_childReps, i)->_displayedItem.get())
            pending->addObjectIfAbsent(item);
    for (int32_t i = 0; i < _childReps->getCount(); ++i) {
        RKDisplayRep* c = repAt(_childReps, i);
        RKDisplayedItem* item = c->_displayedItem.get();
        if (isSpared(c) || !pending->containsObjectIdenticalTo(item))
            continue;
        bool found = false;
        // Starting at i misses no child that could have decided the item: those before it with the
        // same item were spared. One child of a wanted type that meets the rect is enough.
        for (int32_t j = i; j < _childReps->getCount() && !found; ++j) {
            RKDisplayRep* other = repAt(_childReps, j);
            found = other->_displayedItem.get() == item && types->containsObjectIdenticalTo(other->_representationType)
                && GNIntersectsRect(other->getHitBounds(), rect);
        }
        const bool anySelected = isAnyChildOfItemSelected(item);
        // The child selected need not be the one that met the rect, since the sync below gives its
        // state to all children of the item.
        if (found && !anySelected) {
            markChildSelected(c);
            invalidate(InvalidRedraw, ReportUpward);
            changed = true;
            syncSelectionOfItemReps(c);
        } else if (!found && anySelected) {
            // This child may be unselected while a sibling of the same item is selected. It is
            // then entered as changed, and the sync passes its unselected state on to the sibling.
            if (c->_selected)
                markChildDeselected(c);
            else
                enterChanged(c);
            invalidate(InvalidRedraw, ReportUpward);
            changed = true;
            syncSelectionOfItemReps(c);
        }
        pending->removeObjectIdenticalTo(item);
    }
    return changed;
}

// --- Bounds --------------------------------------------------------------------------

void RKDisplayRep::updateGeometryIfInvalid()
{
    // The bits are cleared so that further calls reuse the rects. _boundsChanged stays set until
    // finishDrawing and tells collectDirtyRects to add the new area to the old one.
    if (!(_invalidKinds & kGeometryKinds))
        return;
    computeBounds();
    _invalidKinds &= ~kGeometryKinds;
    _boundsChanged = true;
}

GNRect RKDisplayRep::getTotalBounds()
{
    // The union is stored back, so the frame grows with the children and does not shrink again
    // until computeBounds resets it. The hit and display bounds work the same way.
    updateGeometryIfInvalid();
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        _frame = GNUnionRect(_frame, repAt(_childReps, i)->getTotalBounds());
    return _frame;
}

GNRect RKDisplayRep::getHitBounds()
{
    updateGeometryIfInvalid();
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        _hitRect = GNUnionRect(_hitRect, repAt(_childReps, i)->getHitBounds());
    return _hitRect;
}

GNRect RKDisplayRep::getDisplayBounds()
{
    updateGeometryIfInvalid();
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        _displayRect = GNUnionRect(_displayRect, repAt(_childReps, i)->getDisplayBounds());
    return _displayRect;
}

GNRect RKDisplayRep::getDrawnBounds()
{
    // Does not update the geometry first: what is wanted is where the rep was painted last, not
    // where it belongs now.
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        _drawnRect = GNUnionRect(_drawnRect, repAt(_childReps, i)->getDrawnBounds());
    return _drawnRect;
}

GNRect RKDisplayRep::getChangedBounds()
{
    // Asks the changed children alone, which keeps this short for a long list with few changes.
    for (int32_t i = 0; _changedChildReps && i < _changedChildReps->getCount(); ++i)
        _drawnRect = GNUnionRect(_drawnRect, repAt(_changedChildReps, i)->getDrawnBounds());
    return _drawnRect;
}

void RKDisplayRep::computeBounds()
{
    // Starts from empty rects, which the getters above then grow by those of the children. The
    // span the parent keeps is out of date from here on.
    _frame = _hitRect = _drawnRect = _displayRect = GNRect {};
    rectsDidChange();
}

// --- Drawing ---------------------------------------------------------------------------

namespace {

// A child with children of its own of which not all changed is searched
// through; any other child is taken whole.
bool isSearchedThrough(RKDisplayRep* child)
{
    GNList* children = child->getChildReps();
    // With ten children, three of them changed, the child is searched through; with all ten
    // changed it is taken whole, which saves visiting each.
    return children && children->getCount() > 0 && child->getChangedChildReps()->getCount() != children->getCount();
}

void appendVisiblePart(GNStorage* storage, GNRect rect, GNRect visibleRect, bool& met)
{
    // `met` is set and never cleared here, so one flag can gather the answer of several calls.
    if (!GNIntersectsRect(rect, visibleRect))
        return;
    GNRect part = GNIntersectionRect(rect, visibleRect);
    storage->addElement(&part);
    met = true;
}

} // namespace

void RKDisplayRep::collectDirtyRects(GNStorage* storage, GNRect visibleRect)
{
    if (!hasLists())
        return;
    // Only a changed child is flagged (dropChanged clears the flag), so the
    // pass looks at the changed children alone, however long the list of
    // children.
    std::vector<RKDisplayRep*> outOfView;
    for (int32_t i = 0; i < _changedChildReps->getCount(); ++i) {
        RKDisplayRep* child = repAt(_changedChildReps, i);
        child->_needsDrawing = false;
        if (isSearchedThrough(child)) {
            child->collectDirtyRects(storage, visibleRect);
            continue;
        }
        bool met = false;
        // The order matters. The painted area is read first, because getDisplayBounds may run
        // computeBounds, which resets it; and _boundsChanged is read after that call, because the
        // call may set it. A child moved from x 10..20 to 50..60, with 0..55 visible, adds 10..20
        // and 50..55.
        appendVisiblePart(storage, child->getDrawnBounds(), visibleRect, met);
        GNRect now = child->getDisplayBounds();
        if (child->_boundsChanged)
            appendVisiblePart(storage, now, visibleRect, met);
        if (met)
            child->_needsDrawing = true;
        else if (!child->getChildReps())
            outOfView.push_back(child);
    }
    // A change that shows nowhere in view is accounted for: the child is up
    // to date and leaves the list, which would otherwise keep every child
    // changed out of view (all of a long melody after a relayout) and be
    // walked again by every pass. A scroll repaints what it brings into
    // view, the child with it.
    if (!outOfView.empty()) {
        // The cleared flag doubles as the mark by which the sweep below tells the children to keep
        // from those to drop.
        for (RKDisplayRep* child : outOfView)
            child->_isInChangedList = false;
        std::vector<RKDisplayRep*> kept;
        for (int32_t i = 0; i < _changedChildReps->getCount(); ++i)
            if (repAt(_changedChildReps, i)->_isInChangedList)
                kept.push_back(repAt(_changedChildReps, i));
        // One sweep: removing each from a long list would move its tail each
        // time.
        _changedChildReps->removeAllObjects();
        for (RKDisplayRep* child : kept)
            _changedChildReps->addObject(child);
    }
    while (_vacatedRects->getCount() > 0) {
        // Copied out before the element is removed, as the pointer leads into the storage. A rect
        // out of view is used up as well.
        GNRect vacated = *static_cast<GNRect*>(_vacatedRects->getLastElement());
        _vacatedRects->removeLastElement();
        bool met = false;
        appendVisiblePart(storage, vacated, visibleRect, met);
    }
}

void RKDisplayRep::considerChildForDrawing(RKDisplayRep* child, GNRect rect, bool& any)
{
    bool due;
    // A child searched through fills its own draw list and is due if anything below it is. Any
    // other child is due if the rect meets its old or its new area, as both need painting after a
    // move.
    if (isSearchedThrough(child))
        due = child->collectRepsToDraw(rect);
    else
        due = GNIntersectsRect(GNUnionRect(child->getDrawnBounds(), child->getDisplayBounds()), rect);
    if (!due)
        return;
    // Several rects may be collected before a drawing; a child found again is not entered twice
    // but still counts as found.
    if (!child->_isInDrawList) {
        _childRepsToDraw->addObject(child);
        child->_isInDrawList = true;
    }
    any = true;
}

bool RKDisplayRep::collectRepsToDraw(GNRect rect)
{
    if (!hasLists())
        return false;
    bool any = false;
    // Spans work when no child has child lists of its own; otherwise each child is asked.
    if (!prepareChildSpans()) {
        for (int32_t i = 0; i < _childReps->getCount(); ++i)
            considerChildForDrawing(repAt(_childReps, i), rect, any);
        return any;
    }
    // The changed children and those whose rects changed since the spans
    // were made are asked; their spans are brought up to date after.
    const PassList pass(_passChildren, _passChildrenInUse);
    GNList* changed = pass.get();
    // A copy is walked, so that asking a child cannot disturb the loop by changing the list.
    changed->addObjectsFromList(_changedChildReps);
    for (int32_t i = 0; i < changed->getCount(); ++i)
        considerChildForDrawing(repAt(changed, i), rect, any);
    while (!_staleSpanChildren.empty()) {
        RKDisplayRep* child = _staleSpanChildren.back();
        _staleSpanChildren.pop_back();
        // Still marked while asked: its geometry update does not enter it
        // again.
        if (!child->_isInChangedList)
            considerChildForDrawing(child, rect, any);
        child->_hasStaleSpan = false;
        refreshChildSpan(child);
    }
    // The others stand as their spans say: those that may reach the rect
    // are tested with the rects they keep.
    const float left = rect.origin.x - 1;
    // Left edges up to `right` are candidates. For a rect over 50..100 and left edges 0, 40, 90,
    // 200 the limits are 49 and 101, so the first three remain; with right edges 30, 60, 120 the
    // first is then skipped. The unit of margin keeps this test coarser than the exact one that
    // follows.
    const float right = rect.origin.x + rect.size.width + 1;
    const auto end = static_cast<size_t>(
        std::upper_bound(_spanLefts.begin(), _spanLefts.end(), right) - _spanLefts.begin());
    for (size_t block = 0; block * kSpanBlock < end; ++block) {
        // One comparison passes over a block of up to 64 children; a thousand children make 16
        // blocks.
        if (_spanBlockRights[block] < left)
            continue;
        for (size_t i = block * kSpanBlock; i < std::min(end, (block + 1) * kSpanBlock); ++i) {
            if (_spanRights[i] < left)
                continue;
            RKDisplayRep* child = repAt(_childReps, _spanChildren[i]);
            // Changed children were asked above. The others are tested with their kept rects,
            // without a geometry update or a search further down.
            if (child->_isInChangedList || !GNIntersectsRect(GNUnionRect(child->_drawnRect, child->_displayRect), rect))
                continue;
            if (!child->_isInDrawList) {
                _childRepsToDraw->addObject(child);
                child->_isInDrawList = true;
            }
            any = true;
        }
    }
    return any;
}

// --- Spans of the children -------------------------------------------------------------

void RKDisplayRep::rectsDidChange()
{
    // A root has no parent that keeps a span for it. The flag keeps a child from being queued
    // twice, however often its rects change before the next pass.
    if (!_parentRep || _hasStaleSpan)
        return;
    _hasStaleSpan = true;
    _parentRep->_staleSpanChildren.push_back(this);
}

void RKDisplayRep::forgetChildSpans()
{
    // Called at each change to the children or their order, since the spans refer to children by
    // index. Clearing _spansUnfit makes the next pass check again whether the children are all
    // leaves.
    _spansValid = false;
    _spansUnfit = false;
    for (RKDisplayRep* child : _staleSpanChildren)
        child->_hasStaleSpan = false;
    _staleSpanChildren.clear();
}

bool RKDisplayRep::prepareChildSpans()
{
    if (_spansUnfit) {
        // Nothing to refresh: every child is asked.
        for (RKDisplayRep* child : _staleSpanChildren)
            child->_hasStaleSpan = false;
        _staleSpanChildren.clear();
        return false;
    }
    if (!_spansValid || !_spansOrdered)
        rebuildChildSpans();
    return !_spansUnfit;
}

void RKDisplayRep::rebuildChildSpans()
{
    const auto count = static_cast<size_t>(_childReps->getCount());
    std::vector<float> lefts(count, 0);
    std::vector<float> rights(count, 0);
    _spansValid = true;
    _spansOrdered = true;
    _spansUnfit = false;
    for (size_t i = 0; i < count; ++i) {
        RKDisplayRep* child = repAt(_childReps, static_cast<int32_t>(i));
        // Child lists, even empty ones, rule the spans out: what such a child covers depends on
        // reps below it, whose changes do not reach these spans.
        if (child->_childReps) {
            _spansUnfit = true;
            break;
        }
        // A child whose rects are not settled is asked before its span is
        // trusted.
        if ((child->_isInChangedList || (child->_invalidKinds & kGeometryKinds)) && !child->_hasStaleSpan) {
            child->_hasStaleSpan = true;
            _staleSpanChildren.push_back(child);
        }
        const GNRect reach = GNUnionRect(child->_drawnRect, child->_displayRect);
        if (reachesNothing(reach)) {
            // Sorts to the start and has a right edge left of any rect, so the child takes a place
            // but is never found.
            lefts[i] = -std::numeric_limits<float>::infinity();
            rights[i] = -std::numeric_limits<float>::infinity();
        } else {
            lefts[i] = reach.origin.x;
            rights[i] = reach.origin.x + reach.size.width;
        }
    }
    if (_spansUnfit) {
        _spansValid = false;
        // The loop may have queued some children before it met the unfit one. Their flags must go
        // along with the queue, or rectsDidChange would not queue them again.
        for (RKDisplayRep* child : _staleSpanChildren)
            child->_hasStaleSpan = false;
        _staleSpanChildren.clear();
        return;
    }
    _spanChildren.resize(count);
    for (size_t i = 0; i < count; ++i)
        _spanChildren[i] = static_cast<int32_t>(i);
    // Sorts indexes, so lefts and rights can still be read by child. Left edges 30, 10, 20 give
    // _spanChildren 1, 2, 0 and, as its inverse, _spanPlaces 2, 0, 1.
    std::stable_sort(_spanChildren.begin(), _spanChildren.end(),
        [&lefts](int32_t a, int32_t b) { return lefts[static_cast<size_t>(a)] < lefts[static_cast<size_t>(b)]; });
    _spanLefts.assign(count, 0);
    _spanRights.assign(count, 0);
    _spanPlaces.assign(count, 0);
    // Rounded up, so a last block that is not full has an entry too: 64 children need one block,
    // 65 need two.
    _spanBlockRights.assign((count + kSpanBlock - 1) / kSpanBlock, -std::numeric_limits<float>::infinity());
    for (size_t place = 0; place < count; ++place) {
        const auto index = static_cast<size_t>(_spanChildren[place]);
        _spanPlaces[index] = static_cast<int32_t>(place);
        _spanLefts[place] = lefts[index];
        _spanRights[place] = rights[index];
        float& blockRight = _spanBlockRights[place / kSpanBlock];
        blockRight = std::max(blockRight, _spanRights[place]);
    }
}

void RKDisplayRep::refreshChildSpan(RKDisplayRep* child)
{
    if (!_spansValid)
        return;
    const int32_t found = indexOfChild(child);
    // A child that the spans do not cover means they no longer fit the list; the next pass builds
    // them again.
    if (found < 0 || static_cast<size_t>(found) >= _spanPlaces.size()) {
        _spansValid = false;
        return;
    }
    const auto place = static_cast<size_t>(_spanPlaces[static_cast<size_t>(found)]);
    const GNRect reach = GNUnionRect(child->_drawnRect, child->_displayRect);
    if (reachesNothing(reach)) {
        // Taking over the left edge of the place before avoids a rebuild just because a child
        // became empty; the right edge alone keeps it from being found.
        _spanLefts[place] = place > 0 ? _spanLefts[place - 1] : -std::numeric_limits<float>::infinity();
        _spanRights[place] = -std::numeric_limits<float>::infinity();
    } else {
        _spanLefts[place] = reach.origin.x;
        _spanRights[place] = reach.origin.x + reach.size.width;
    }
    // A left edge out of order makes the next pass rebuild the spans.
    if ((place > 0 && _spanLefts[place] < _spanLefts[place - 1])
        || (place + 1 < _spanLefts.size() && _spanLefts[place] > _spanLefts[place + 1]))
        _spansOrdered = false;
    const size_t block = place / kSpanBlock;
    // The maximum is taken anew, because the old one may have come from this child: with right
    // edges 50 and 80, shrinking the second to 60 must lower the block from 80 to 60.
    float blockRight = -std::numeric_limits<float>::infinity();
    for (size_t i = block * kSpanBlock; i < std::min(_spanRights.size(), (block + 1) * kSpanBlock); ++i)
        blockRight = std::max(blockRight, _spanRights[i]);
    _spanBlockRights[block] = blockRight;
}

int32_t RKDisplayRep::indexOfChild(RKDisplayRep* child)
{
    // The remembered index is trusted only if the child is still found there. After a move the
    // list is searched once and the new index kept; callers must handle a negative answer.
    const int32_t hint = child->_indexInParent;
    if (hint >= 0 && hint < _childReps->getCount() && _childReps->getObjectAtIndex(hint) == child)
        return hint;
    const int32_t found = _childReps->getIndexOfObjectIdenticalTo(child);
    child->_indexInParent = found;
    return found;
}

bool RKDisplayRep::isLastDrawingPass()
{
    RKRepresentationHost* view = getView();
    // Of three passes, pass 2 is the last. Without a view there is no count, so the pass is taken
    // as the last and the lists get cleaned up.
    return !view || view->getDrawingPass() >= view->getDrawingPassCount() - 1;
}

int32_t RKDisplayRep::drawIfNeeded(GNRect rect)
{
    // Returns how many reps were drawn, counting those drawn further down. Without an earlier
    // collectRepsToDraw the list is empty and nothing is drawn.
    if (!hasLists() || _childRepsToDraw->getCount() == 0)
        return 0;
    const bool lastPass = isLastDrawingPass();
    int32_t drawn = 0;
    // The children due, in the order of the children: an update pass that
    // repaints a few reps of a long list walks those alone. The list keeps
    // them alive should a concrete rep's drawing change the tree.
    const bool reuses = !_passChildrenInUse;
    std::vector<std::pair<int32_t, RKDisplayRep*>> nestedOrder;
    // Decided before the pass below claims the flag, so that a nested drawing of the same rep does
    // not overwrite the vector of the outer one.
    std::vector<std::pair<int32_t, RKDisplayRep*>>& due = reuses ? _dueOrder : nestedOrder;
    due.clear();
    due.reserve(static_cast<size_t>(_childRepsToDraw->getCount()));
    for (int32_t i = 0; i < _childRepsToDraw->getCount(); ++i) {
        RKDisplayRep* child = repAt(_childRepsToDraw, i);
        const int32_t index = indexOfChild(child);
        if (index >= 0)
            due.emplace_back(index, child);
    }
    // The draw list is in the order of collecting; sorted by index, children entered as 7, 2, 5
    // are drawn as 2, 5, 7, and later ones lie on top.
    std::sort(due.begin(), due.end());
    const PassList pass(_passChildren, _passChildrenInUse);
    GNList* children = pass.get();
    children->ensureCapacity(static_cast<int32_t>(due.size()));
    for (const auto& [index, child] : due)
        children->addObject(child);
    for (int32_t i = 0; i < children->getCount(); ++i) {
        RKDisplayRep* child = repAt(children, i);
        // Drawing an earlier child may have detached this one or taken it off the draw list.
        if (child->_parentRep != this || !child->_isInDrawList)
            continue;
        if (isSearchedThrough(child)) {
            drawn += child->drawIfNeeded(rect);
        } else {
            child->drawInRect(rect);
            ++drawn;
        }
        // Earlier passes leave both lists alone, so that each pass draws the same children.
        if (lastPass) {
            dropToDraw(child);
            dropChanged(child);
        }
    }
    return drawn;
}

void RKDisplayRep::drawInRect(GNRect rect)
{
    if (_invalidKinds & kGeometryKinds)
        computeBounds();
    // Most reps drawn (every note) have no children: no copy of the list.
    if (!hasLists() || _childReps->getCount() == 0)
        return;
    // The copy keeps the children alive and the walk steady if drawing one of them changes the
    // tree; the parent test then skips those that were detached.
    GNList* children = GNList::createWithList(_childReps);
    for (int32_t i = 0; i < children->getCount(); ++i) {
        RKDisplayRep* child = repAt(children, i);
        if (child->_parentRep != this || !GNIntersectsRect(child->getTotalBounds(), rect))
            continue;
        // The child is painted as part of its parent here, so it need not be visited again as a
        // changed child.
        dropChanged(child);
        child->drawInRect(rect);
    }
}

void RKDisplayRep::finishDrawing()
{
    // Settles the rep as painted where it is now. Its span covers old and new area together, so a
    // child moved from 10..20 to 50..60 had 10..60 and now needs 50..60. The comparison has to
    // come before the assignment, which makes the rects equal.
    if (!GNEqualRects(_drawnRect, _displayRect))
        rectsDidChange();
    _drawnRect = _displayRect;
    _boundsChanged = false;
    _invalidKinds = 0;
}

// --- Hit testing -----------------------------------------------------------------------

RKDisplayRep* RKDisplayRep::findRepAtPoint(GNList* types, float x, float y)
{
    // The filter applies to direct children; below a child that passes, reps of any type can be
    // hit. A null list lets no child pass.
    return findRep(types, true, x, y);
}

RKDisplayRep* RKDisplayRep::findRepAtPointInTree(float x, float y)
{
    return findRep(nullptr, false, x, y);
}

RKDisplayRep* RKDisplayRep::findRep(GNList* types, bool filtersTypes, float x, float y)
{
    // A rep with child lists that tests its children is never the answer itself, even if the list
    // is empty or the point lies inside its own rect.
    if (_childReps && hitTestsChildReps()) {
        // The last drawn lies on top.
        for (int32_t i = _childReps->getCount() - 1; i >= 0; --i) {
            RKDisplayRep* child = repAt(_childReps, i);
            if (filtersTypes && !(types && types->containsObjectIdenticalTo(child->_representationType)))
                continue;
            if (RKDisplayRep* found = child->findRepAtPointInTree(x, y))
                return found;
        }
        return nullptr;
    }
    // A rep moved since it was last drawn is hit where it is now.
    updateGeometryIfInvalid();
    // A rect without area cannot be hit, which also keeps the fractions below from dividing by
    // zero.
    if (!hasArea(_hitRect) || !GNPointInRect(GNPoint { x, y }, _hitRect))
        return nullptr;
    if (recordsHitPosition()) {
        _hitPoint = GNPoint { x, y };
        // The place within the hit rect from 0 to 1: x = 120 in a rect starting at 100 and 50 wide
        // gives 0.4.
        _hitFraction = GNPoint { (x - _hitRect.origin.x) / _hitRect.size.width,
            (y - _hitRect.origin.y) / _hitRect.size.height };
    }
    return this;
}

// --- Hooks of concrete reps -----------------------------------------------------------

GNList* RKDisplayRep::getItemsForRepType(GNNumber*)
{
    // No list, as opposed to an empty one, makes updateChildRepsOfType leave the children alone.
    return nullptr;
}

GNOwned<RKDisplayRep> RKDisplayRep::createChildRep(GNNumber* type)
{
    // The base creates a plain rep for type 0. For any other type the empty answer makes
    // updateChildRepsOfType pass over the item.
    if (type && type->getIntValue() == 0)
        return RKDisplayRep::allocAndInit();
    return nullptr;
}

// Called at the end of updateChildRepsOfType, when the new children are in place and invalidated.
void RKDisplayRep::childRepsDidChange() { }

bool RKDisplayRep::hitTestsChildReps()
{
    // With false, findRep stops at this rep and tests its own hit rect instead of the children.
    return true;
}

bool RKDisplayRep::childRepsDependOnNeighbours()
{
    // With true, updateChildRepsOfType also invalidates the children beside one that came or went.
    return false;
}

bool RKDisplayRep::recordsHitPosition()
{
    // With true, a hit stores its point and its fraction of the hit rect in the rep.
    return false;
}
