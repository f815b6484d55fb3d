#include "GNFoundation/GNDictionary.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_ROOT_CLASS(GNDictionary) { }

namespace {
// The index orders hashes as signed values, as lookups compare them.
int64_t indexHashOf(GNObject* key)
{
    return static_cast<int64_t>(key->getHash());
}
} // namespace

GNDictionary* GNDictionary::createWithObjectsAndKeysArray(GNObject* const* pairs, int32_t count)
{
    GNDictionary* dictionary = allocAndInit();
    for (int32_t i = 0; i + 1 < count; i += 2)
        dictionary->setObjectForKey(pairs[i], pairs[i + 1]);
    return static_cast<GNDictionary*>(dictionary->autorelease());
}

GNDictionary* GNDictionary::createWithDictionary(GNDictionary* other)
{
    GNDictionary* dictionary = allocAndInit();
    dictionary->addEntriesFromDictionary(other);
    return static_cast<GNDictionary*>(dictionary->autorelease());
}

void GNDictionary::initObject()
{
    GNObject::initObject();
    _keys = GNRef<GNList>::adopt(GNList::allocAndInit());
    _objects = GNRef<GNList>::adopt(GNList::allocAndInit());
}

void GNDictionary::releaseObjects()
{
    _keys.reset();
    _objects.reset();
    _index.clear();
    _index.shrink_to_fit();
    GNObject::releaseObjects();
}

int32_t GNDictionary::findInIndex(GNObject* key)
{
    if (_index.empty())
        return -1;
    int64_t hash = indexHashOf(key);
    if (hash < _index.front().hash || hash > _index.back().hash)
        return -1;
    auto range = std::equal_range(_index.begin(), _index.end(), IndexEntry { hash, 0 },
        [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (key->isEqual(_keys->getObjectAtIndex(entry->position)))
            return entry->position;
    }
    return -1;
}

int32_t GNDictionary::findPosition(GNObject* key)
{
    if (_usesIndex) {
        int32_t position = findInIndex(key);
        if (position >= 0)
            return position;
    }
    return _keys->getIndexOfObject(key);
}

void GNDictionary::rebuildIndex()
{
    if (!_usesIndex)
        return;
    _index.clear();
    int32_t count = _keys->getCount();
    _index.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        _index.push_back({ indexHashOf(_keys->getObjectAtIndex(i)), i });
    std::stable_sort(_index.begin(), _index.end(),
        [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
}

GNObject* GNDictionary::getObjectForKey(GNObject* key)
{
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return nullptr;
    }
    int32_t position = findPosition(key);
    return position >= 0 ? _objects->getObjectAtIndex(position) : nullptr;
}

GNObject* GNDictionary::getObjectForKeyIdenticalTo(GNObject* key)
{
    int32_t position = _keys->getIndexOfObjectIdenticalTo(key);
    return position >= 0 ? _objects->getObjectAtIndex(position) : nullptr;
}

bool GNDictionary::containsKey(GNObject* key)
{
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return false;
    }
    return findPosition(key) >= 0;
}

GNList* GNDictionary::getKeys()
{
    return _keys;
}

GNList* GNDictionary::getObjects()
{
    return _objects;
}

int32_t GNDictionary::getCount()
{
    return _keys->getCount();
}

GNList* GNDictionary::getKeysForObject(GNObject* object)
{
    GNList* keys = GNList::createWithObjects();
    if (!object)
        return keys;
    int32_t count = _objects->getCount();
    for (int32_t i = 0; i < count; ++i) {
        if (object->isEqual(_objects->getObjectAtIndex(i)))
            keys->addObject(_keys->getObjectAtIndex(i));
    }
    return keys;
}

bool GNDictionary::allowsNilObjects()
{
    return _objects->allowsNilObjects();
}

void GNDictionary::storeAtPosition(int32_t position, GNObject* object)
{
    if (_objects->getObjectAtIndex(position) == object)
        return;
    // Insert before removing: the new object may be held only by the old one.
    _objects->insertObjectAtIndex(object, position);
    _objects->removeObjectAtIndex(position + 1);
}

void GNDictionary::setObjectForKey(GNObject* object, GNObject* key)
{
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return;
    }
    if (!object && !allowsNilObjects()) {
        GNLog("Attempt to insert 0 as an object into a dictionary");
        return;
    }
    int32_t position = findPosition(key);
    if (position >= 0) {
        storeAtPosition(position, object);
        return;
    }
    _keys->addObject(key);
    _objects->addObject(object);
    if (_usesIndex) {
        IndexEntry entry { indexHashOf(key), _keys->getCount() - 1 };
        auto at = std::upper_bound(_index.begin(), _index.end(), entry,
            [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
        _index.insert(at, entry);
    }
}

void GNDictionary::setObjectForKeyIdenticalTo(GNObject* object, GNObject* key)
{
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return;
    }
    if (!object && !allowsNilObjects()) {
        GNLog("Attempt to insert 0 as an object into a dictionary");
        return;
    }
    int32_t position = _keys->getIndexOfObjectIdenticalTo(key);
    if (position >= 0) {
        storeAtPosition(position, object);
        return;
    }
    _keys->addObject(key);
    _objects->addObject(object);
    rebuildIndex();
}

int32_t GNDictionary::removeObjectForKey(GNObject* key)
{
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return -1;
    }
    int32_t position = _keys->getIndexOfObject(key);
    if (position < 0)
        return -1;
    _keys->removeObjectAtIndex(position);
    _objects->removeObjectAtIndex(position);
    rebuildIndex();
    return position;
}

void GNDictionary::removeObject(GNObject* object)
{
    if (!object && !allowsNilObjects()) {
        GNFatalError("GNDictionary: object is 0");
        return;
    }
    // Removing its last holder must not free the object while we compare with it.
    GNRef<GNObject> keep(object);
    int32_t position;
    while ((position = _objects->getIndexOfObject(object)) >= 0) {
        _keys->removeObjectAtIndex(position);
        _objects->removeObjectAtIndex(position);
    }
    rebuildIndex();
}

void GNDictionary::removeAllObjects()
{
    _keys->removeAllObjects();
    _objects->removeAllObjects();
    rebuildIndex();
}

void GNDictionary::addEntriesFromDictionary(GNDictionary* other)
{
    if (!other || other == this)
        return;
    int32_t count = other->getCount();
    for (int32_t i = 0; i < count; ++i)
        setObjectForKey(other->_objects->getObjectAtIndex(i), other->_keys->getObjectAtIndex(i));
}

void GNDictionary::setDictionary(GNDictionary* other)
{
    if (other == this)
        return;
    GNRef<GNDictionary> keep(other);
    _keys->removeAllObjects();
    _objects->removeAllObjects();
    if (other) {
        _keys->addObjectsFromList(other->_keys);
        _objects->addObjectsFromList(other->_objects);
    }
    rebuildIndex();
}

void GNDictionary::setAllowsNilObjects(bool allowsNil)
{
    _objects->setAllowsNilObjects(allowsNil);
}

void GNDictionary::setUsesHashIndex(bool usesIndex)
{
    if (usesIndex == _usesIndex)
        return;
    _usesIndex = usesIndex;
    if (usesIndex) {
        rebuildIndex();
    } else {
        _index.clear();
        _index.shrink_to_fit();
    }
}

GNString* GNDictionary::getObjectDescription()
{
    GNString* out = GNString::allocAndInit();
    out->appendCString("{");
    int32_t count = getCount();
    for (int32_t i = 0; i < count; ++i) {
        out->appendCString(i ? "; " : "");
        out->appendCString(_keys->getObjectAtIndex(i)->getObjectDescription()->getCString());
        out->appendCString(" = ");
        GNObject* object = _objects->getObjectAtIndex(i);
        out->appendCString(object ? object->getObjectDescription()->getCString() : "(null)");
    }
    out->appendCString("}");
    out->setImmutable();
    return static_cast<GNString*>(out->autorelease());
}

GNString* GNDictionary::getShortDescription()
{
    return GNObject::getObjectDescription();
}

bool GNDictionary::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    if (!other || other->getClassDescription() != getClassDescription())
        return false;
    auto* dictionary = static_cast<GNDictionary*>(other);
    if (dictionary->getCount() != getCount())
        return false;
    int32_t count = getCount();
    for (int32_t i = 0; i < count; ++i) {
        GNObject* key = _keys->getObjectAtIndex(i);
        GNObject* mine = _objects->getObjectAtIndex(i);
        int32_t position = dictionary->findPosition(key);
        if (position < 0)
            return false;
        GNObject* theirs = dictionary->_objects->getObjectAtIndex(position);
        if (mine != theirs && (!mine || !mine->isEqual(theirs)))
            return false;
    }
    return true;
}
