#include "GNFoundation/GNDictionary.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNComparingScope.h"
#include "GNFoundation/GNDescribingScope.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNRegistryPropertyList.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <atomic>

GN_DEFINE_ROOT_CLASS(GNDictionary) { }

namespace {

// How deep the description being built is nested. It is process-wide, like the
// indentation it drives: describing on two threads at once mixes up the tabs,
// but never races on memory.
std::atomic<int32_t> gDescriptionLevel { 0 };

// Keeps the level right even when describing an entry raises.
class DescriptionLevelGuard {
public:
    DescriptionLevelGuard() { gDescriptionLevel.fetch_add(1); }
    ~DescriptionLevelGuard() { gDescriptionLevel.fetch_sub(1); }
    DescriptionLevelGuard(const DescriptionLevelGuard&) = delete;
    DescriptionLevelGuard& operator=(const DescriptionLevelGuard&) = delete;
};

void appendTabs(GNString* text, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        text->appendCString("\t");
}

void appendFormatted(GNString* text, GNString* formatted)
{
    if (formatted)
        text->appendCString(formatted->getCString());
}


} // namespace

GNDictionary* GNDictionary::createWithObjectsAndKeysArray(GNObject* const* pairs, int32_t count)
{
    GNOwned<GNDictionary> dictionary = allocAndInit();
    for (int32_t i = 0; pairs && i < count; i += 2) {
        GNObject* object = pairs[i];
        if (!object)
            break;
        GNObject* key = i + 1 < count ? pairs[i + 1] : nullptr;
        if (!key) {
            GNLog("GNDictionary::createWithObjectsAndKeys(): Inconsistent number of objects and keys.");
            break;
        }
        dictionary->setObjectForKey(object, key);
    }
    return dictionary.autorelease();
}

GNDictionary* GNDictionary::createWithDictionary(GNDictionary* other)
{
    GNOwned<GNDictionary> dictionary = allocAndInit();
    dictionary->setDictionary(other);
    return dictionary.autorelease();
}

GNDictionary* GNDictionary::createWithContentsOfFile(GNFilePath* path)
{
    GNData* data = path ? GNData::createWithContentsOfFilePath(path) : nullptr;
    return data ? GNCreateDictionaryWithPropertyListData(data, true) : nullptr;
}

GNDictionary* GNDictionary::createWithXMLPropertyListData(GNData* data)
{
    return data ? GNCreateDictionaryWithPropertyListData(data, false) : nullptr;
}

void GNDictionary::setXMLPreservesWhiteSpace(bool preserves)
{
    GNSetXMLPropertyListPreservesWhiteSpace(preserves);
}

GNData* GNDictionary::createXMLPropertyListData()
{
    return GNCreateXMLPropertyListData(this);
}

GNData* GNDictionary::createTextPropertyListData()
{
    return GNCreateTextPropertyListData(this);
}

GNDictionary* GNDictionary::createWithRegistryPath(GNString* path, GNCoder* allowedClasses)
{
    return GNCreateDictionaryWithRegistryPath(path, allowedClasses);
}

bool GNDictionary::writeToRegistryPath(GNString* path)
{
    return GNWriteDictionaryToRegistryPath(this, path);
}

bool GNDictionary::supportsKeyValueCoding()
{
    return true;
}

void GNDictionary::encodeWithKeyValueCoder(GNCoder* coder)
{
    coder->encodeObjectForKey(_keys.get(), GNString::createStaticWithConstCString("keys"));
    coder->encodeObjectForKey(_objects.get(), GNString::createStaticWithConstCString("objects"));
}

void GNDictionary::initWithKeyValueCoder(GNCoder* coder)
{
    // The lists may not hold their objects yet: a key-value archive fills
    // them after this dictionary. They are taken as they are and turned into
    // entries once the archive is read.
    auto* keys = dynamic_cast<GNList*>(coder->decodeObjectForKey(GNString::createStaticWithConstCString("keys")));
    auto* objects = dynamic_cast<GNList*>(coder->decodeObjectForKey(GNString::createStaticWithConstCString("objects")));
    if (!keys || !objects)
        return;
    _index.clear();
    _indexCount = 0;
    _keys = keys;
    _objects = objects;
}

void GNDictionary::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    // Lists of its own, as long as each other.
    GNList* keys = _keys.get();
    GNList* objects = _objects.get();
    if (keys->getCount() != objects->getCount())
        GNLog("GNDictionary: the archive holds %d keys for %d objects.", keys->getCount(), objects->getCount());
    const int32_t count = std::min(keys->getCount(), objects->getCount());
    GNOwned<GNList> ownKeys = GNList::allocAndInit();
    GNOwned<GNList> ownObjects = GNList::allocAndInit();
    const bool allowsNil = objects->allowsNilObjects();
    ownObjects->setAllowsNilObjects(allowsNil);
    ownKeys->ensureCapacity(count);
    ownObjects->ensureCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        GNObject* object = objects->getObjectAtIndex(i);
        if (!key || (!object && !allowsNil))
            continue;
        ownKeys->addObject(key);
        ownObjects->addObject(object);
    }
    _keys = std::move(ownKeys);
    _objects = std::move(ownObjects);
    rebuildIndex();
}

void GNDictionary::initObject()
{
    GNObject::initObject();
    _keys = GNList::allocAndInit();
    _objects = GNList::allocAndInit();
}

void GNDictionary::releaseObjects()
{
    _index.clear();
    _index.shrink_to_fit();
    _indexCount = 0;
    _usesIndex = false;
    _keys.reset();
    _objects.reset();
    GNObject::releaseObjects();
}

// A dictionary made by a bare factory, without init, has no lists yet.
void GNDictionary::requireLists()
{
    GN_ASSERT_TEXT(_keys, "_keys");
    GN_ASSERT_TEXT(_objects, "_objects");
}

// --- The key-hash index -----------------------------------------------------

namespace {
// Whether a key's hash can change while it is stored: a mutable key whose
// hash is not its address (a mutable string, a key of a class of its own).
bool hashMayChange(GNObject* key)
{
    return key->isMutable() && key->getHash() != static_cast<GNHash>(reinterpret_cast<uintptr_t>(key));
}

size_t slotOf(GNHash hash, size_t mask)
{
    return static_cast<size_t>((hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ull >> 7) & mask;
}
} // namespace

int32_t GNDictionary::findInIndex(GNObject* key)
{
    if (_indexCount == 0)
        return -1;
    const GNHash hash = key->getHash();
    const size_t mask = _index.size() - 1;
    // Keys of one hash share their first slot and lie along the probe in the
    // order of their positions. The very key object wins over an equal one,
    // as in the linear search, so the index never changes an answer; equal
    // keys only exist side by side when they were stored by identity.
    for (size_t slot = slotOf(hash, mask); _index[slot].position >= 0; slot = (slot + 1) & mask) {
        if (_index[slot].hash == hash && _keys->getObjectAtIndex(_index[slot].position) == key)
            return _index[slot].position;
    }
    for (size_t slot = slotOf(hash, mask); _index[slot].position >= 0; slot = (slot + 1) & mask) {
        if (_index[slot].hash == hash && key->isEqual(_keys->getObjectAtIndex(_index[slot].position)))
            return _index[slot].position;
    }
    return -1;
}

void GNDictionary::insertIntoIndex(GNObject* key, int32_t position)
{
    if (_usesIndex && static_cast<size_t>(_indexCount + 1) * 2 > _index.size()) {
        rebuildIndex();
        return;  // the rebuild took the new key in
    }
    if (hashMayChange(key))
        ++_changeableKeyCount;
    if (!_usesIndex)
        return;
    const GNHash hash = key->getHash();
    const size_t mask = _index.size() - 1;
    size_t slot = slotOf(hash, mask);
    while (_index[slot].position >= 0)
        slot = (slot + 1) & mask;
    _index[slot] = IndexEntry { hash, position };
    ++_indexCount;
}

void GNDictionary::rebuildIndex()
{
    const int32_t count = _keys->getCount();
    _changeableKeyCount = 0;
    for (int32_t i = 0; i < count; ++i)
        _changeableKeyCount += hashMayChange(_keys->getObjectAtIndex(i)) ? 1 : 0;
    if (!_usesIndex)
        return;
    size_t size = 16;
    while (size < static_cast<size_t>(count) * 4)
        size *= 2;
    _index.assign(size, IndexEntry { 0, -1 });
    _indexCount = 0;
    const size_t mask = size - 1;
    for (int32_t i = 0; i < count; ++i) {
        const GNHash hash = _keys->getObjectAtIndex(i)->getHash();
        size_t slot = slotOf(hash, mask);
        while (_index[slot].position >= 0)
            slot = (slot + 1) & mask;
        _index[slot] = IndexEntry { hash, i };
        ++_indexCount;
    }
}

// A miss in the index still looks at the keys whose hash may have changed
// since they were stored (mutable strings): storing under such a key would
// otherwise add a second, equal one.
int32_t GNDictionary::findPosition(GNObject* key)
{
    if (_usesIndex) {
        int32_t position = findInIndex(key);
        if (position >= 0 || _changeableKeyCount == 0)
            return position;
    }
    return _keys->getIndexOfObject(key);
}

GNObject* GNDictionary::objectAtPosition(int32_t position)
{
    return position >= 0 && position < _objects->getCount() ? _objects->getObjectAtIndex(position) : nullptr;
}

// --- Access -----------------------------------------------------------------

GNObject* GNDictionary::getObjectForKey(GNObject* key)
{
    requireLists();
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return nullptr;
    }
    int32_t position = findPosition(key);
    return objectAtPosition(position);
}

GNObject* GNDictionary::getObjectForKeyIdenticalTo(GNObject* key)
{
    requireLists();
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return nullptr;
    }
    int32_t position = _keys->getIndexOfObjectIdenticalTo(key);
    return objectAtPosition(position);
}

// Keys are never null, so no null key is present.
bool GNDictionary::containsKey(GNObject* key)
{
    requireLists();
    if (!key)
        return false;
    return findPosition(key) >= 0;
}

GNList* GNDictionary::getKeys()
{
    requireLists();
    return _keys;
}

GNList* GNDictionary::getObjects()
{
    requireLists();
    return _objects;
}

int32_t GNDictionary::getCount()
{
    requireLists();
    return _keys->getCount();
}

GNList* GNDictionary::getKeysForObject(GNObject* object)
{
    requireLists();
    GNList* keys = GNList::createWithObjects();
    if (!object)
        return keys;
    const int32_t count = _objects->getCount();
    for (int32_t i = 0; i < count; ++i) {
        if (object->isEqual(_objects->getObjectAtIndex(i)))
            keys->addObject(_keys->getObjectAtIndex(i));
    }
    return keys;
}

bool GNDictionary::allowsNilObjects()
{
    requireLists();
    return _objects->allowsNilObjects();
}

// --- Changes ----------------------------------------------------------------

void GNDictionary::storeAtPosition(int32_t position, GNObject* object)
{
    if (_objects->getObjectAtIndex(position) == object)
        return;
    // Insert before removing: the new object may be held only by the old one.
    _objects->insertObjectAtIndex(object, position);
    _objects->removeObjectAtIndex(position + 1);
}

void GNDictionary::appendEntry(GNObject* object, GNObject* key)
{
    _keys->addObject(key);
    _objects->addObject(object);
    insertIntoIndex(key, _keys->getCount() - 1);
}

void GNDictionary::setObjectForKey(GNObject* object, GNObject* key)
{
    storeForKey(object, key, false);
}

void GNDictionary::setObjectForKeyIdenticalTo(GNObject* object, GNObject* key)
{
    storeForKey(object, key, true);
}

void GNDictionary::storeForKey(GNObject* object, GNObject* key, bool byIdentity)
{
    requireLists();
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return;
    }
    if (!object && !_objects->allowsNilObjects()) {
        GNLog("Attempt to insert 0 as an object into a dictionary");
        return;
    }
    int32_t position = byIdentity ? _keys->getIndexOfObjectIdenticalTo(key) : findPosition(key);
    if (position >= 0)
        storeAtPosition(position, object);
    else
        appendEntry(object, key);
}

int32_t GNDictionary::removeObjectForKey(GNObject* key)
{
    requireLists();
    if (!key) {
        GNFatalError("GNDictionary: key is 0");
        return -1;
    }
    int32_t position = _keys->getIndexOfObject(key);
    if (position < 0)
        return -1;
    // The key given may be the stored one, held only by us: not used after this.
    _keys->removeObjectAtIndex(position);
    rebuildIndex();
    _objects->removeObjectAtIndex(position);
    return position;
}

void GNDictionary::removeObject(GNObject* object)
{
    requireLists();
    // Removing its last holder must not free the object while we compare with it.
    GNRef<GNObject> keep(object);
    if (!object && !_objects->allowsNilObjects()) {
        GNFatalError("GNDictionary: object is 0");
        return;
    }
    int32_t position;
    while ((position = _objects->getIndexOfObject(object)) >= 0) {
        _keys->removeObjectAtIndex(position);
        _objects->removeObjectAtIndex(position);
    }
    // The loop searches the objects only, so one rebuild at the end will do.
    rebuildIndex();
}

void GNDictionary::removeAllObjects()
{
    requireLists();
    _keys->removeAllObjects();
    _objects->removeAllObjects();
    rebuildIndex();
}

void GNDictionary::addEntriesFromDictionary(GNDictionary* other)
{
    requireLists();
    if (!other || other == this)
        return;
    // Replacing an entry here may release the last other holder of `other`.
    GNRef<GNDictionary> keep(other);
    for (int32_t i = 0; i < other->getCount(); ++i)
        setObjectForKey(other->_objects->getObjectAtIndex(i), other->_keys->getObjectAtIndex(i));
}

void GNDictionary::mergeDictionary(GNDictionary* other)
{
    requireLists();
    if (!other || other == this)
        return;
    GNRef<GNDictionary> keep(other);
    GNClassDescription* ownClass = getClassDescription();
    for (int32_t i = 0; i < other->getCount(); ++i) {
        GNObject* key = other->_keys->getObjectAtIndex(i);
        GNObject* theirs = other->_objects->getObjectAtIndex(i);
        int32_t position = findPosition(key);
        GNObject* mine = position >= 0 ? _objects->getObjectAtIndex(position) : nullptr;
        if (mine && theirs && mine->getClassDescription() == ownClass
            && theirs->getClassDescription() == ownClass) {
            auto* inner = dynamic_cast<GNDictionary*>(mine);
            auto* incoming = dynamic_cast<GNDictionary*>(theirs);
            if (inner && incoming) {
                inner->mergeDictionary(incoming);
                continue;
            }
        }
        setObjectForKey(theirs, key);
    }
}

void GNDictionary::setDictionary(GNDictionary* other)
{
    requireLists();
    if (other == this)
        return;
    // Emptying this one may release the last other holder of `other`.
    GNRef<GNDictionary> keep(other);
    _keys->removeAllObjects();
    _objects->removeAllObjects();
    if (other) {
        const bool allowsNil = _objects->allowsNilObjects();
        const int32_t count = other->getCount();
        _keys->ensureCapacity(count);
        _objects->ensureCapacity(count);
        for (int32_t i = 0; i < count; ++i) {
            GNObject* object = other->_objects->getObjectAtIndex(i);
            if (!object && !allowsNil) {
                GNLog("Attempt to insert 0 as an object into a dictionary");
                continue;
            }
            _keys->addObject(other->_keys->getObjectAtIndex(i));
            _objects->addObject(object);
        }
    }
    rebuildIndex();
}

void GNDictionary::setAllowsNilObjects(bool allowsNil)
{
    requireLists();
    _objects->setAllowsNilObjects(allowsNil);
}

void GNDictionary::setUsesHashIndex(bool usesIndex)
{
    requireLists();
    if (usesIndex == _usesIndex)
        return;
    _usesIndex = usesIndex;
    if (usesIndex) {
        rebuildIndex();
    } else {
        _index.clear();
        _index.shrink_to_fit();
        _indexCount = 0;
    }
}

// --- Descriptions and equality -----------------------------------------------

GNString* GNDictionary::getObjectDescription()
{
    requireLists();
    GNDescribingScope describing(this);
    GNOwned<GNString> text = GNString::allocAndInit();
    appendTabs(text, gDescriptionLevel.load());
    text->appendCString("{\n");
    {
        DescriptionLevelGuard nested;
        const int32_t level = gDescriptionLevel.load();
        for (int32_t i = 0; i < _keys->getCount(); ++i) {
            appendTabs(text, level);
            if (GNObject* key = _keys->getObjectAtIndex(i))
                appendFormatted(text, GNString::createWithFormat("%@ = ", key));
            else
                text->appendCString("noKey = ");
            GNObject* object = objectAtPosition(i);
            if (object && GNDescribingScope::isBeingDescribed(object))
                text->appendCString("(...);\n");
            else if (object)
                appendFormatted(text, GNString::createWithFormat("%@;\n", object));
            else
                text->appendCString("nil;\n");
        }
    }
    appendTabs(text, gDescriptionLevel.load());
    text->appendCString("}");
    text->setImmutable();
    return text.autorelease();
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
    requireLists();
    dictionary->requireLists();
    const int32_t count = _keys->getCount();
    if (dictionary->_keys->getCount() != count)
        return false;
    if (GNComparingScope::isBeingCompared(this, dictionary))
        return true;
    GNComparingScope comparing(this, dictionary);
    for (int32_t i = 0; i < count; ++i) {
        int32_t position = dictionary->findPosition(_keys->getObjectAtIndex(i));
        if (position < 0)
            return false;
        GNObject* mine = _objects->getObjectAtIndex(i);
        GNObject* theirs = dictionary->_objects->getObjectAtIndex(position);
        // Two absent objects under the same key are equal, as in lists: a
        // dictionary that allows nil must equal its own copy.
        if (!mine && !theirs)
            continue;
        if (!mine || !theirs || !mine->isEqual(theirs))
            return false;
    }
    return true;
}

void GNDictionary::setValueForKey(GNObject* value, GNString* key)
{
    setObjectForKey(value, key);
}

GNObject* GNDictionary::getValueForKey(GNString* key)
{
    return getObjectForKey(key);
}

// --- Binary coding ----------------------------------------------------------------

void GNDictionary::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    requireLists();
    coder->encodeObject(_keys);
    coder->encodeObject(_objects);
}

void GNDictionary::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // The lists may be read after the dictionary: they are checked once the
    // whole graph is read (awakeFromUnarchiver).
    GNList* keys = coder->decodeObjectOfClass<GNList>();
    GNList* objects = coder->decodeObjectOfClass<GNList>();
    if (coder->hasFailed())
        return;
    if (!keys || !objects || keys == objects) {
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNDictionary: damaged key or object list."));
        return;
    }
    _index.clear();
    _indexCount = 0;
    _usesIndex = false;
    _keys = keys;
    _objects = objects;
}

void GNDictionary::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNObject::awakeFromUnarchiver(unarchiver);
    // Two lists of one length, and a key in every place.
    bool valid = _keys && _objects && _keys->getCount() == _objects->getCount();
    for (int32_t i = 0; valid && i < _keys->getCount(); ++i)
        valid = _keys->getObjectAtIndex(i) != nullptr;
    if (!valid) {
        if (auto* coder = dynamic_cast<GNCoder*>(unarchiver))
            coder->setErrorMessage(GNString::createStaticWithConstCString("GNDictionary: damaged key or object list."));
        return;
    }
    rebuildIndex();
}
