#include "Common/Model/RKDisplayRep.h"

#include "Common/Model/RKDisplayedItem.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"

GN_DEFINE_CLASS(RKDisplayRep, GNObject) { }

void RKDisplayRep::releaseObjects()
{
    // Neither the item's list nor a child that outlives this rep may keep
    // a pointer to it.
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); ++i)
        static_cast<RKDisplayRep*>(_childReps->getObjectAtIndex(i))->_parentRep = nullptr;
    _selectedChildReps.reset();
    _childReps.reset();
    _representationType.reset();
    if (RKDisplayedItem* item = _displayedItem.get())
        item->removeDisplayRep(this);
    _displayedItem.reset();
    GNObject::releaseObjects();
}

void RKDisplayRep::setDisplayedItem(RKDisplayedItem* item)
{
    if (item == _displayedItem.get())
        return;
    if (_displayedItem)
        _displayedItem->removeDisplayRep(this);
    _displayedItem = item;
    if (item)
        item->addDisplayRep(this);
}

RKDisplayRep* RKDisplayRep::getRootRep()
{
    RKDisplayRep* rep = this;
    while (rep->_parentRep)
        rep = rep->_parentRep;
    return rep;
}

RKRepresentationView* RKDisplayRep::getView()
{
    return getRootRep()->_view;
}

void RKDisplayRep::setRepresentationType(GNNumber* type)
{
    _representationType = type;
}

void RKDisplayRep::addChildRep(RKDisplayRep* child)
{
    if (!_childReps)
        _childReps = GNList::allocAndInit();
    _childReps->addObject(child);
    child->_parentRep = this;
}

void RKDisplayRep::invalidate(int32_t kinds, int32_t options)
{
    _invalidKinds |= kinds;
    if ((options & 2) && _childReps) {
        for (int32_t i = 0; i < _childReps->getCount(); ++i)
            static_cast<RKDisplayRep*>(_childReps->getObjectAtIndex(i))->invalidate(kinds, 2);
    }
}

void RKDisplayRep::updateChildRepsOfAllTypes()
{
    invalidate(-1, 1);
}

void RKDisplayRep::invalidateAll()
{
    invalidate(-1, 0);
}

void RKDisplayRep::dropCachedCurve() { }

void RKDisplayRep::selectChildRep(RKDisplayRep* child)
{
    if (!child || child->_parentRep != this)
        return;
    if (!_selectedChildReps)
        _selectedChildReps = GNList::allocAndInit();
    _selectedChildReps->addObjectIfAbsent(child);
}

void RKDisplayRep::deselectAllChildReps()
{
    if (_selectedChildReps)
        _selectedChildReps->removeAllObjects();
}

void RKDisplayRep::remove()
{
    while (_childReps && _childReps->getCount() > 0)
        static_cast<RKDisplayRep*>(_childReps->getLastObject())->remove();
    // The parent's list may hold the last reference.
    GNRef<RKDisplayRep> keepAlive(this);
    if (_parentRep) {
        if (GNList* selected = _parentRep->_selectedChildReps; selected && selected->containsObjectIdenticalTo(this))
            selected->removeObjectIdenticalTo(this);
        _parentRep->_childReps->removeObjectIdenticalTo(this);
        _parentRep = nullptr;
    }
    _view = nullptr;
    if (RKDisplayedItem* item = _displayedItem.get()) {
        GNRef<RKDisplayedItem> keepItem(item);
        _displayedItem.reset();
        item->removeDisplayRep(this);
    }
}
