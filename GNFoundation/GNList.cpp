#include "GNFoundation/GNList.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GN_DEFINE_ROOT_CLASS(GNList) { }

namespace {
const char* describe(GNList* list)
{
    return list->getObjectDescription()->getCString();
}

const char* describeObject(GNObject* object)
{
    if (!object)
        return "(null)";
    return object->getObjectDescription()->getCString();
}
} // namespace

GNList* GNList::createRetainedWithObjectArray(GNObject* const* objects, int32_t count)
{
    GNList* list = allocAndInit();
    if (count > 0 && objects[0]) {
        list->addObject(objects[0]);
        for (int32_t i = 1; i < count; ++i) {
            if (objects[i] && GNIsValidObject(objects[i]))
                list->addObject(objects[i]);
        }
    }
    return list;
}

GNList* GNList::createWithObjectArray(GNObject* const* objects, int32_t count)
{
    return static_cast<GNList*>(createRetainedWithObjectArray(objects, count)->autorelease());
}

GNList* GNList::createWithList(GNList* other)
{
    GNList* list = allocAndInit();
    list->addObjectsFromList(other);
    return static_cast<GNList*>(list->autorelease());
}

GNList::GNList() = default;

GNList::~GNList()
{
    GNFree(_dataPtr);
}

bool GNList::reserve(int32_t count)
{
    if (count <= _capacity)
        return true;
    int64_t grown = _capacity < 8 ? 8 : static_cast<int64_t>(_capacity) * 2;
    if (grown < count)
        grown = count;
    if (grown > INT32_MAX)
        grown = INT32_MAX;
    auto* data = static_cast<GNObject**>(GNRealloc(_dataPtr, static_cast<size_t>(grown) * sizeof(GNObject*)));
    GN_ASSERT_TEXT(data, "_dataPtr");
    if (!data)
        return false;
    _dataPtr = data;
    _capacity = static_cast<int32_t>(grown);
    return true;
}

void GNList::retainObject(GNObject* object)
{
    if (object && !_retainingDisabled)
        object->retain();
}

void GNList::releaseObject(GNObject* object)
{
    if (object && !_retainingDisabled)
        object->release();
}

GNObject* GNList::getObjectAtIndex(int32_t index)
{
    if (index < 0 || index >= _numElements) {
        GNFatalError("GNList::getObjectAtIndex(): Index %i out of range of %s.", index, describe(this));
        return nullptr;
    }
    return _dataPtr[index];
}

GNObject* GNList::getObjectAtIndexChecked(int32_t index)
{
    return getObjectAtIndex(index);
}

GNObject* GNList::getFirstObject()
{
    return _numElements > 0 ? _dataPtr[0] : nullptr;
}

GNObject* GNList::getLastObject()
{
    return _numElements > 0 ? _dataPtr[_numElements - 1] : nullptr;
}

int32_t GNList::getIndexOfObjectIdenticalTo(GNObject* object)
{
    if (!object)
        return -1;
    for (int32_t i = 0; i < _numElements; ++i)
        if (_dataPtr[i] == object)
            return i;
    return -1;
}

int32_t GNList::getIndexOfObject(GNObject* object)
{
    if (!object)
        return -1;
    int32_t index = getIndexOfObjectIdenticalTo(object);
    if (index >= 0)
        return index;
    for (int32_t i = 0; i < _numElements; ++i) {
        if (object->isEqual(_dataPtr[i]))
            return _dataPtr[i] ? i : -1;
    }
    return -1;
}

bool GNList::containsObjectIdenticalTo(GNObject* object)
{
    return getIndexOfObjectIdenticalTo(object) >= 0;
}

bool GNList::containsObject(GNObject* object)
{
    return getIndexOfObject(object) >= 0;
}

void GNList::addObject(GNObject* object)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::addObject(): Cannot add nil object to %s.", describe(this));
        return;
    }
    if (!reserve(_numElements + 1))
        return;
    retainObject(object);
    _dataPtr[_numElements++] = object;
}

void GNList::addObjectIfAbsent(GNObject* object)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::addObjectIfAbsent(): Cannot add nil object into %s.", describe(this));
        return;
    }
    if (!containsObject(object))
        addObject(object);
}

void GNList::addObjectsFromList(GNList* list)
{
    if (!list || list->_numElements == 0)
        return;
    if (_numElements == 0) {
        int32_t count = list->_numElements;
        if (!reserve(count))
            return;
        memcpy(_dataPtr, list->_dataPtr, static_cast<size_t>(count) * sizeof(GNObject*));
        _numElements = count;
        for (int32_t i = 0; i < count; ++i)
            retainObject(_dataPtr[i]);
        return;
    }
    // The other list may be this one: read its count once.
    int32_t count = list->_numElements;
    for (int32_t i = 0; i < count; ++i)
        addObject(list->_dataPtr[i]);
}

void GNList::addObjectsFromListIfAbsent(GNList* list)
{
    if (!list)
        return;
    int32_t count = list->_numElements;
    for (int32_t i = 0; i < count; ++i)
        addObjectIfAbsent(list->_dataPtr[i]);
}

void GNList::insertObjectAtIndex(GNObject* object, int32_t index)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::insertObjectAtIndex(): Cannot insert nil object into %s.", describe(this));
        return;
    }
    if (index < 0 || index > _numElements) {
        GNFatalError("GNList::insertObjectAtIndex(): Index %i out of range of %s.", index, describe(this));
        return;
    }
    if (!reserve(_numElements + 1))
        return;
    memmove(_dataPtr + index + 1, _dataPtr + index, static_cast<size_t>(_numElements - index) * sizeof(GNObject*));
    retainObject(object);
    _dataPtr[index] = object;
    _numElements++;
}

void GNList::setObjectAtIndex(GNObject* object, int32_t index)
{
    if (index < 0 || index >= _numElements) {
        GNFatalError("GNList::setObjectAtIndex(): Index %i out of range of %s.", index, describe(this));
        return;
    }
    GNObject* old = _dataPtr[index];
    if (old == object)
        return;
    retainObject(object);
    _dataPtr[index] = object;
    if (old && !_retainingDisabled)
        old->autorelease();
}

void GNList::removeObjectAtIndex(int32_t index)
{
    if (index < 0 || index >= _numElements) {
        GNFatalError("GNList::removeObjectAtIndex(): Index %i out of range of %s.", index, describe(this));
        return;
    }
    GNObject* old = _dataPtr[index];
    memmove(_dataPtr + index, _dataPtr + index + 1, static_cast<size_t>(_numElements - index - 1) * sizeof(GNObject*));
    _numElements--;
    // Released after the list is consistent again: the release may call back.
    releaseObject(old);
}

void GNList::removeObject(GNObject* object)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::removeObject(): Cannot remove nil object from %s.", describe(this));
        return;
    }
    int32_t index = getIndexOfObject(object);
    if (index < 0) {
        GNFatalError("GNList::removeObject(): Object %s not in list %s.", describeObject(object), describe(this));
        return;
    }
    removeObjectAtIndex(index);
}

void GNList::removeObjectIdenticalTo(GNObject* object)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::removeObjectIdenticalTo(): Cannot remove nil object from %s.", describe(this));
        return;
    }
    int32_t index = getIndexOfObjectIdenticalTo(object);
    if (index < 0) {
        GNFatalError("GNList::removeObjectIdenticalTo(): Object %s not in list %s.", describeObject(object),
            describe(this));
        return;
    }
    removeObjectAtIndex(index);
}

void GNList::removeLastObject()
{
    if (_numElements > 0)
        removeObjectAtIndex(_numElements - 1);
}

void GNList::removeAllObjects()
{
    while (_numElements > 0)
        removeObjectAtIndex(_numElements - 1);
}

void GNList::setObjectsFromList(GNList* list)
{
    if (list == this)
        return;
    removeAllObjects();
    addObjectsFromList(list);
}

void GNList::ensureCapacity(int32_t count)
{
    if (count < 1)
        return;
    reserve(count);
}

void GNList::disableRetaining()
{
    _retainingDisabled = true;
}

void GNList::setAllowsNilObjects(bool allowsNil)
{
    _allowsNil = allowsNil;
}

GNString* GNList::getObjectDescription()
{
    GNString* out = GNString::allocAndInit();
    out->appendCString("(");
    int32_t count = _numElements;
    const char* separator = count <= 4 ? ", " : ",\r\n  ";
    for (int32_t i = 0; i < count && i < _numElements; ++i) {
        if (i > 0)
            out->appendCString(separator);
        GNObject* object = _dataPtr[i];
        if (object && GNIsValidObject(object))
            out->appendCString(object->getObjectDescription()->getCString());
        else if (object)
            out->appendCString("NotAnObject");
        else
            out->appendCString("(null)");
    }
    if (_numElements > count)
        out->appendCString(", ...");
    out->appendCString(")");
    out->setImmutable();
    return static_cast<GNString*>(out->autorelease());
}

GNString* GNList::getShortDescription()
{
    return GNString::createWithFormat("GNList (0X%X)(%i)", reinterpret_cast<uintptr_t>(this), _numElements);
}

GNString* GNList::getDebugDescription()
{
    return getTypedPointerDescription();
}

bool GNList::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* list = static_cast<GNList*>(other);
    if (list->_numElements != _numElements)
        return false;
    for (int32_t i = 0; i < _numElements; ++i) {
        GNObject* mine = _dataPtr[i];
        GNObject* theirs = list->_dataPtr[i];
        if (mine == theirs)
            continue;
        if (!mine || !mine->isEqual(theirs))
            return false;
    }
    return true;
}

bool GNList::doesContain(GNObject* object)
{
    return containsObject(object);
}

void GNList::releaseObjects()
{
    // Take the objects out first: releasing one may reach back into the list.
    int32_t count = _numElements;
    _numElements = 0;
    if (!_retainingDisabled) {
        for (int32_t i = 0; i < count; ++i)
            if (_dataPtr[i])
                _dataPtr[i]->release();
    }
    GNObject::releaseObjects();
}
