/*
 * Fans a change in the model out to the representations that show the item, and steers the views
 * behind them during an edit. Reps enter and leave one list through addDisplayRep and
 * removeDisplayRep; the invalidating and refreshing methods walk it and call each rep concerned.
 * An edit runs between beginEditTracking, which turns live editing off in the views not listed,
 * and endEditTracking, which turns it on again and displays.
 */
#include "Common/Model/RKDisplayedItem.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationHost.h"

#include "GNFoundation/GNList.h"

GN_DEFINE_CLASS(RKDisplayedItem, GNModelObject) { }

namespace {

// Mode 1: the rep and its view's notification; mode 3 also its child reps.
constexpr int32_t kRepAndView = 1;
constexpr int32_t kRepViewAndChildren = 3;
constexpr int32_t kAllKinds = -1;

RKDisplayRep* repAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

} // namespace

void RKDisplayedItem::initObject()
{
    GNModelObject::initObject();
    _displayReps = GNList::allocAndInit();
    _displayReps->disableRetaining();
}

void RKDisplayedItem::releaseObjects()
{
    while (_displayReps && _displayReps->getCount() > 0) {
        const int32_t count = _displayReps->getCount();
        repAt(_displayReps, count - 1)->remove();
        // A rep that did not unlink itself in remove is dropped by hand; without this the loop
        // would never end.
        if (_displayReps->getCount() == count)
            _displayReps->removeLastObject();
    }
    _displayReps.reset();
    _currentDisplayRep = nullptr;
    GNModelObject::releaseObjects();
}

int32_t RKDisplayedItem::getItemType()
{
    return 0;
}

void RKDisplayedItem::addDisplayRep(RKDisplayRep* rep)
{
    _displayReps->addObject(rep);
}

void RKDisplayedItem::removeDisplayRep(RKDisplayRep* rep)
{
    // The pointer is not retained, so it must not outlast the rep's place in the list.
    if (_currentDisplayRep == rep)
        _currentDisplayRep = nullptr;
    _displayReps->removeObjectIdenticalTo(rep);
}

void RKDisplayedItem::invalidateRepresentationsAndChildren(int32_t kinds)
{
    // Counting down, a rep that leaves the list while it is called shifts only entries already
    // visited.
    for (int32_t i = _displayReps->getCount() - 1; i >= 0; --i)
        repAt(_displayReps, i)->invalidate(kinds, kRepViewAndChildren);
}

void RKDisplayedItem::invalidateRepresentations(int32_t kinds)
{
    for (int32_t i = _displayReps->getCount() - 1; i >= 0; --i)
        repAt(_displayReps, i)->invalidate(kinds, kRepAndView);
}

void RKDisplayedItem::invalidateRepresentationsWithoutChildren()
{
    for (int32_t i = 0; i < _displayReps->getCount(); ++i) {
        RKDisplayRep* rep = repAt(_displayReps, i);
        // The test is for a missing list: a rep whose list exists but is empty is skipped.
        if (!rep->getChildReps())
            rep->invalidate(kAllKinds, kRepAndView);
    }
}

void RKDisplayedItem::refreshRepresentations()
{
    for (int32_t i = _displayReps->getCount() - 1; i >= 0; --i)
        repAt(_displayReps, i)->updateChildRepsOfAllTypes();
}

void RKDisplayedItem::beginEditTracking(GNList* views)
{
    for (int32_t i = 0; i < _displayReps->getCount(); ++i) {
        RKRepresentationHost* view = repAt(_displayReps, i)->getView();
        // Views are matched by their host object, not by the interface pointer; a null list spares
        // none.
        if (view && !(views && views->containsObjectIdenticalTo(view->getHostObject())))
            view->setLiveEditing(false);
    }
}

void RKDisplayedItem::markOtherViewsForUpdate(RKDisplayRep* rep)
{
    for (int32_t i = 0; i < _displayReps->getCount(); ++i) {
        RKDisplayRep* other = repAt(_displayReps, i);
        if (other == rep)
            continue;
        if (RKRepresentationHost* view = other->getView())
            view->setUpdatePending(true);
    }
}

void RKDisplayedItem::endEditTracking()
{
    for (int32_t i = 0; i < _displayReps->getCount(); ++i) {
        if (RKRepresentationHost* view = repAt(_displayReps, i)->getView()) {
            // Both flags are set before the display call, so it already finds the edit finished.
            view->setLiveEditing(true);
            view->setUpdatePending(false);
            view->displayIfNeeded();
        }
    }
}

void RKDisplayedItem::initWithCoder(GNCoder*) { }

void RKDisplayedItem::encodeWithCoder(GNCoder*) { }

void RKDisplayedItem::awakeFromCoder(GNObject*) { }
