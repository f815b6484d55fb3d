#include "GNFoundation/GNSet.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDescribingScope.h"

#include "GNFoundation/GNEnumerator.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNSet, GNObject) { }

namespace {

bool isStorableObject(GNObject* object)
{
    return object && GNIsValidObject(object);
}

} // namespace

GNSet::GNSet() = default;

GNSet::~GNSet() = default;

void GNSet::initObject()
{
    GNObject::initObject();
    _list = GNList::allocAndInit();
}

void GNSet::releaseObjects()
{
    _list.reset();
    GNObject::releaseObjects();
}

void GNSet::replaceList()
{
    _list = GNList::allocAndInit();
}

GNOwned<GNList> GNSet::createSnapshotOfList(GNList* list)
{
    GNOwned<GNList> snapshot = GNList::allocAndInit();
    snapshot->addObjectsFromList(list);
    return snapshot;
}

void GNSet::initWithList(GNList* list)
{
    // Held while the new contents are built: the list may be our own.
    GNRef<GNList> source = list;
    replaceList();
    addObjectsFromList(source);
}

void GNSet::initWithObject(GNObject* object)
{
    replaceList();
    if (isStorableObject(object))
        addObject(object);
}

void GNSet::initWithObjectArray(GNObject* const* objects, int32_t count)
{
    replaceList();
    // A null first object ends the arguments, as it does for lists. Every
    // object goes through addObject, so that no two equal objects are kept.
    if (count < 1 || !objects[0])
        return;
    for (int32_t i = 0; i < count; ++i)
        if (isStorableObject(objects[i]))
            addObject(objects[i]);
}

void GNSet::initWithSet(GNSet* set)
{
    if (!set) {
        replaceList();
        return;
    }
    initWithList(set->_list);
}

int32_t GNSet::getCount()
{
    return _list->getCount();
}

GNObject* GNSet::getMember(GNObject* object)
{
    int32_t index = _list->getIndexOfObject(object);
    return index >= 0 ? _list->getObjectAtIndex(index) : nullptr;
}

GNEnumerator* GNSet::getObjectEnumerator()
{
    return _list->getObjectEnumerator();
}

GNList* GNSet::getAllObjects()
{
    return _list;
}

void GNSet::setSet(GNSet* set)
{
    if (set == this)
        return;
    _list->removeAllObjects();
    if (set)
        _list->addObjectsFromList(set->_list);
}

bool GNSet::containsObject(GNObject* object)
{
    return _list->containsObject(object);
}

bool GNSet::containsObjectIdenticalTo(GNObject* object)
{
    return _list->containsObjectIdenticalTo(object);
}

bool GNSet::intersectsSet(GNSet* set)
{
    if (!set)
        return false;
    int32_t count = _list->getCount();
    for (int32_t i = 0; i < count; ++i)
        if (set->containsObject(_list->getObjectAtIndex(i)))
            return true;
    return false;
}

bool GNSet::isEqualToSet(GNSet* set)
{
    int32_t otherCount = set ? set->getCount() : 0;
    return otherCount == getCount() && isSubsetOfSet(set);
}

bool GNSet::isSubsetOfSet(GNSet* set)
{
    int32_t count = _list->getCount();
    for (int32_t i = 0; i < count; ++i)
        if (!set || !set->containsObject(_list->getObjectAtIndex(i)))
            return false;
    return true;
}

void GNSet::addObject(GNObject* object)
{
    GN_ASSERT_TEXT(object, "object");
    if (!object)
        return;
    if (!_list->containsObject(object))
        _list->addObject(object);
}

void GNSet::removeObject(GNObject* object)
{
    _list->removeObject(object);
}

void GNSet::addObjectsFromList(GNList* list)
{
    if (!list)
        return;
    // Walked over a copy: the list may be our own, and isEqual may reach back.
    GNRef<GNList> snapshot = (createSnapshotOfList(list));
    int32_t count = snapshot->getCount();
    for (int32_t i = 0; i < count; ++i) {
        GNObject* object = snapshot->getObjectAtIndex(i);
        if (isStorableObject(object))
            addObject(object);
    }
}

void GNSet::intersectSet(GNSet* set)
{
    GNRef<GNList> snapshot = (createSnapshotOfList(_list));
    int32_t count = snapshot->getCount();
    for (int32_t i = 0; i < count; ++i) {
        GNObject* object = snapshot->getObjectAtIndex(i);
        if (!set || !set->containsObject(object))
            _list->removeObject(object);
    }
}

void GNSet::minusSet(GNSet* set)
{
    if (!set)
        return;
    GNRef<GNList> snapshot = (createSnapshotOfList(_list));
    int32_t count = snapshot->getCount();
    for (int32_t i = 0; i < count; ++i) {
        GNObject* object = snapshot->getObjectAtIndex(i);
        if (set->containsObject(object))
            _list->removeObject(object);
    }
}

void GNSet::unionSet(GNSet* set)
{
    if (set)
        addObjectsFromList(set->_list);
}

void GNSet::removeAllObjects()
{
    _list->removeAllObjects();
}

GNString* GNSet::getObjectDescription()
{
    // A set met again inside its own members' descriptions is written as
    // "(...)" by the list that holds it.
    GNDescribingScope describing(this);
    GNString* own = GNObject::getObjectDescription();
    GNString* objects = _list->getObjectDescription();
    return GNString::createWithFormat("%s, %s", own->getCString(), objects->getCString());
}

// --- Binary coding ----------------------------------------------------------------

void GNSet::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Version 1 writes the member list; version 0 wrote nothing of its own.
    coder->setVersionForClassname("GNSet", 1);
    coder->encodeObject(_list);
}

void GNSet::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    // A set of version 0 held no members in the archive: it reads empty.
    if (coder->isKeyedDecoder() || coder->getVersionForClassname("GNSet") < 1)
        return;
    // The list itself: it may be filled only after the set is read.
    if (GNList* members = coder->decodeObjectOfClass<GNList>())
        _list = members;
    else if (!coder->hasFailed())
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNSet: no member list."));
}
