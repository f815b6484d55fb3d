#include "GNFoundation/GNList.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNComparingScope.h"
#include "GNFoundation/GNDescribingScope.h"
#include "GNFoundation/GNEnumerator.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNHashTableCore.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

// Registered without a superclass name: the registry keeps its own tables in
// lists, so a list must be usable before GNObject's description exists.
GN_DEFINE_ROOT_CLASS(GNList)
{
    // Callable by name (bindings read a list's count and elements this way),
    // though the list does not claim them through respondsToSelector.
    declaration.version(3)
        .hiddenMethod("getCount", &GNList::getCount)
        .hiddenMethod("getObjectAtIndex", &GNList::getObjectAtIndex);
}

// One entry of the identity index: where a pointer stands in the list.
struct GNListIndexRecord {
    GNObject* object;
    int32_t index;
};

namespace {

constexpr int32_t kMinimumCapacity = 8;
// Up to this many objects an identity lookup scans the list even where it
// keeps an index: making the index anew after every change costs more than
// the scans it spares so short a list.
constexpr int32_t kScannedLength = 16;

const char* describe(GNList* list)
{
    return list->getObjectDescription()->getCString();
}

const char* describeObject(GNObject* object)
{
    if (!object)
        return "(null)";
    if (!GNIsValidObject(object))
        return "NotAnObject";
    return object->getObjectDescription()->getCString();
}

const GNListIndexRecord* recordOf(uintptr_t element)
{
    return reinterpret_cast<const GNListIndexRecord*>(element);
}

// The index answers for pointers, so it hashes the pointer itself: an object's
// own hash may follow its content, which can change while it is indexed, and
// would cost a call per lookup. The address is mixed because objects are
// aligned, and some bucket counts (65512) share factors with the alignment.
GNHash hashRecord(uintptr_t element)
{
    return GNHashOfAddress(reinterpret_cast<uintptr_t>(recordOf(element)->object));
}

bool recordsHoldSameObject(uintptr_t stored, uintptr_t probe)
{
    return recordOf(stored)->object == recordOf(probe)->object;
}

} // namespace

// --- Creation -----------------------------------------------------------------

GNOwned<GNList> GNList::createRetainedWithObjectArray(GNObject* const* objects, int32_t count)
{
    GNOwned<GNList> list = allocAndInit();
    if (count <= 0 || !objects || !objects[0])
        return list;
    for (int32_t i = 0; i < count; ++i) {
        // A pointer that is not a live object would be retained and released
        // later: it is left out rather than trusted.
        if (objects[i] && GNIsValidObject(objects[i]))
            list->addObject(objects[i]);
    }
    return list;
}

GNList* GNList::createWithObjectArray(GNObject* const* objects, int32_t count)
{
    return createRetainedWithObjectArray(objects, count).autorelease();
}

GNList* GNList::createWithList(GNList* other)
{
    GNOwned<GNList> list = allocAndInit();
    list->addObjectsFromList(other);
    return list.autorelease();
}

GNList* GNList::getSharedList()
{
    // Never released: callers keep it for the life of the process.
    static GNList* shared = GNList::allocAndInit().detach();
    return shared;
}

GNList::GNList() = default;

GNList::~GNList()
{
    destroyHashIndex();
    GNFree(_dataPtr);
}

// --- Storage ------------------------------------------------------------------

bool GNList::resizeArray(int64_t capacity)
{
    auto* data = static_cast<GNObject**>(GNRealloc(_dataPtr, static_cast<size_t>(capacity) * sizeof(GNObject*)));
    GN_ASSERT_TEXT(data, "_dataPtr");
    if (!data)
        return false;
    _dataPtr = data;
    _capacity = static_cast<int32_t>(capacity);
    return true;
}

bool GNList::reserve(int64_t count)
{
    if (count <= _capacity)
        return true;
    GN_ASSERT_TEXT(count <= INT32_MAX, "_dataPtr");
    if (count > INT32_MAX)
        return false;
    int64_t grown = _capacity < kMinimumCapacity ? kMinimumCapacity : static_cast<int64_t>(_capacity) * 2;
    grown = std::clamp<int64_t>(grown, count, INT32_MAX);
    return resizeArray(grown);
}

void GNList::ensureCapacity(int32_t count)
{
    if (count < 1 || count <= _capacity)
        return;
    // An explicit request is met exactly: callers size a list they know.
    resizeArray(std::max(count, kMinimumCapacity));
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

void GNList::disableRetaining()
{
    _retainingDisabled = true;
}

void GNList::honourArchivedRetaining()
{
    if (!_archivedRetainingDisabled || _retainingDisabled)
        return;
    _archivedRetainingDisabled = false;
    _retainingDisabled = true;
    for (int32_t i = 0; i < _numElements; ++i)
        if (GNObject* object = _dataPtr[i])
            object->release();
}

void GNList::setAllowsNilObjects(bool allowsNil)
{
    _allowsNil = allowsNil;
}

// --- Queries --------------------------------------------------------------------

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
    // Null is never found, even in a list that stores it.
    if (!object)
        return -1;
    if (_usesHashIndex && _numElements > kScannedLength) {
        if (!_hashIndex || _hashIndexStale)
            buildHashIndex();
        if (_hashIndex) {
            GNListIndexRecord probe { object, -1 };
            uintptr_t found = GNHashTableCoreFind(_hashIndex, reinterpret_cast<uintptr_t>(&probe));
            return found ? recordOf(found)->index : -1;
        }
        // Without memory for the index the scan below still answers.
    }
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

bool GNList::doesContain(GNObject* object)
{
    return containsObject(object);
}

GNEnumerator* GNList::getObjectEnumerator()
{
    GNOwned<GNEnumerator> enumerator = GNEnumerator::allocAndInit();
    enumerator->setObjects(_dataPtr, _numElements);
    return enumerator.autorelease();
}

GNList* GNList::getFilteredListWithQualifier(GNQualifier* qualifier)
{
    if (!qualifier || qualifier->acceptsAllObjects())
        return this;
    GNList* filtered = create();
    // A list that stores null hands null to the qualifier like any object.
    filtered->setAllowsNilObjects(_allowsNil);
    for (int32_t i = 0; i < _numElements; ++i) {
        GNObject* object = _dataPtr[i];
        if (qualifier->acceptsObject(object))
            filtered->addObject(object);
    }
    return filtered;
}

GNList* GNList::getSortedListUsingFunction(GNListCompareFunction function, void* userData)
{
    GNList* sorted = createWithList(this);
    sorted->sortUsingFunction(function, userData);
    return sorted;
}

// --- Changes ----------------------------------------------------------------------

void GNList::addObject(GNObject* object)
{
    if (!object && !_allowsNil) {
        GNFatalError("GNList::addObject(): Cannot add nil object to %s.", describe(this));
        return;
    }
    if (!reserve(static_cast<int64_t>(_numElements) + 1))
        return;
    retainObject(object);
    _dataPtr[_numElements++] = object;
    noteContentChanged();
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
        // One block copy: the common case of filling a new list.
        int32_t count = list->_numElements;
        if (!reserve(count))
            return;
        memcpy(_dataPtr, list->_dataPtr, static_cast<size_t>(count) * sizeof(GNObject*));
        _numElements = count;
        for (int32_t i = 0; i < count; ++i)
            retainObject(_dataPtr[i]);
        noteContentChanged();
        return;
    }
    // The other list may be this one: its count is read once, its array on
    // every step (appending may move it).
    int32_t count = list->_numElements;
    if (!reserve(static_cast<int64_t>(_numElements) + count))
        return;
    for (int32_t i = 0; i < count; ++i)
        addObject(list->_dataPtr[i]);
}

void GNList::addObjectsFromListIfAbsent(GNList* list)
{
    if (!list)
        return;
    int32_t count = list->_numElements;
    for (int32_t i = 0; i < count && i < list->_numElements; ++i)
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
    if (!reserve(static_cast<int64_t>(_numElements) + 1))
        return;
    memmove(_dataPtr + index + 1, _dataPtr + index, static_cast<size_t>(_numElements - index) * sizeof(GNObject*));
    retainObject(object);
    _dataPtr[index] = object;
    _numElements++;
    noteContentChanged();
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
    noteContentChanged();
    // Autoreleased, not released: callers often replace an object they are
    // still looking at.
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
    noteContentChanged();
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
    // Emptying first would release what is about to be added.
    if (list == this)
        return;
    removeAllObjects();
    addObjectsFromList(list);
}

// --- Reordering -------------------------------------------------------------------

void GNList::exchangeObjectsAtIndexes(int32_t firstIndex, int32_t secondIndex)
{
    for (int32_t index : { firstIndex, secondIndex }) {
        if (index < 0 || index >= _numElements) {
            GNFatalError("GNList::exchangeObjectsAtIndexes(): Index %i out of range of %s.", index, describe(this));
            return;
        }
    }
    std::swap(_dataPtr[firstIndex], _dataPtr[secondIndex]);
    noteContentChanged();
}

void GNList::reverseObjects()
{
    if (_numElements < 2)
        return;
    std::reverse(_dataPtr, _dataPtr + _numElements);
    noteContentChanged();
}

void GNList::moveObjectFromIndexToIndex(int32_t fromIndex, int32_t toIndex)
{
    GN_ASSERT_TEXT(fromIndex < _numElements, "fromIndex < _numElements");
    GN_ASSERT_TEXT(fromIndex >= 0, "fromIndex >= 0");
    if (fromIndex < 0 || fromIndex >= _numElements)
        return;
    int32_t lastIndex = _numElements - 1;
    toIndex = std::clamp(toIndex, 0, lastIndex);
    if (toIndex == fromIndex)
        return;
    GNObject* object = _dataPtr[fromIndex];
    if (fromIndex < toIndex) {
        size_t moved = static_cast<size_t>(toIndex - fromIndex);
        memmove(_dataPtr + fromIndex, _dataPtr + fromIndex + 1, moved * sizeof(GNObject*));
    } else {
        size_t moved = static_cast<size_t>(fromIndex - toIndex);
        memmove(_dataPtr + toIndex + 1, _dataPtr + toIndex, moved * sizeof(GNObject*));
    }
    _dataPtr[toIndex] = object;
    noteContentChanged();
}

void GNList::moveObjectAtIndexToFront(int32_t fromIndex)
{
    moveObjectFromIndexToIndex(fromIndex, 0);
}

void GNList::moveObjectAtIndexToEnd(int32_t fromIndex)
{
    moveObjectFromIndexToIndex(fromIndex, INT32_MAX);
}

void GNList::moveObjectToFront(GNObject* object)
{
    int32_t index = getIndexOfObject(object);
    if (index >= 0)
        moveObjectFromIndexToIndex(index, 0);
}

void GNList::moveObjectToEnd(GNObject* object)
{
    int32_t index = getIndexOfObject(object);
    if (index >= 0)
        moveObjectFromIndexToIndex(index, INT32_MAX);
}

void GNList::moveObjectToIndex(GNObject* object, int32_t index)
{
    int32_t oldIndex = getIndexOfObject(object);
    GN_ASSERT_TEXT(oldIndex != -1, "oldIndex != -1");
    if (oldIndex < 0)
        return;
    moveObjectFromIndexToIndex(oldIndex, index);
}

void GNList::moveObjectsToIndex(GNList* objects, int32_t target)
{
    if (!objects || objects->_numElements == 0)
        return;
    if (objects->_numElements == 1) {
        moveObjectToIndex(objects->_dataPtr[0], target);
        return;
    }
    std::vector<int32_t> positions;
    positions.reserve(static_cast<size_t>(objects->_numElements));
    for (int32_t i = 0; i < objects->_numElements; ++i) {
        int32_t oldIndex = getIndexOfObject(objects->_dataPtr[i]);
        GN_ASSERT_TEXT(oldIndex != -1, "oldIndex != -1");
        if (oldIndex < 0)
            return;
        positions.push_back(oldIndex);
    }
    std::sort(positions.begin(), positions.end());
    // An object named twice is moved once; two entries for one position would
    // make the run longer than the objects it holds.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const int32_t first = positions[0];
    const int32_t count = static_cast<int32_t>(positions.size());
    target = std::max(target, 0);

    // Gather the objects into one run from first on, keeping their order. An
    // object taken from behind the target to before it moves the target up.
    for (int32_t k = 1; k < count; ++k) {
        int32_t position = positions[static_cast<size_t>(k)];
        if (first + k - 1 < target && target < position)
            ++target;
        moveObjectFromIndexToIndex(position, first + k);
    }
    // Place the run: it starts at the target when that lies before it, and
    // ends there when it lies behind it.
    if (target < first) {
        for (int32_t k = 0; k < count; ++k)
            moveObjectFromIndexToIndex(first + k, target + k);
    } else if (target >= first + count) {
        for (int32_t k = 0; k < count; ++k)
            moveObjectFromIndexToIndex(first, target);
    }
}

void GNList::sortUsingFunction(GNListCompareFunction function, void* userData)
{
    GN_ASSERT_TEXT(function, "compar");
    if (!function || _numElements < 2)
        return;
    bool ordered = true;
    for (int32_t i = 0; i + 1 < _numElements; ++i) {
        if (function(_dataPtr[i], _dataPtr[i + 1], userData) > 0) {
            ordered = false;
            break;
        }
    }
    if (ordered)
        return;
    // Sorted in a copy: a function that raises leaves the list as it was,
    // never with a pointer lost or doubled halfway through a move. The function
    // and its user data travel in the closure, so sorts on several threads, or
    // a sort inside a comparison, do not disturb each other.
    const int32_t count = _numElements;
    std::vector<GNObject*> sorted(_dataPtr, _dataPtr + count);
    std::sort(sorted.begin(), sorted.end(),
        [function, userData](GNObject* first, GNObject* second) { return function(first, second, userData) < 0; });
    // A comparison that changed the list leaves it as the comparison left it.
    if (_numElements != count)
        return;
    memcpy(_dataPtr, sorted.data(), static_cast<size_t>(count) * sizeof(GNObject*));
    noteContentChanged();
}

void GNList::copyObjectPointersFromList(GNList* otherList)
{
    GN_ASSERT_TEXT(otherList, "otherList");
    if (!otherList)
        return;
    GN_ASSERT_TEXT(otherList->getCount() == getCount(), "otherList->getCount() == getCount()");
    if (otherList == this || otherList->getCount() != getCount() || _numElements == 0)
        return;
    memcpy(_dataPtr, otherList->_dataPtr, static_cast<size_t>(_numElements) * sizeof(GNObject*));
    noteContentChanged();
}

void GNList::transferObjectsToFrontOfList(GNList* targetList, bool atEnd)
{
    if (_numElements == 0)
        return;
    if (atEnd) {
        GN_NOT_IMPLEMENTED();
        return;
    }
    GN_ASSERT_TEXT(targetList, "targetList");
    // Onto itself the objects would be doubled and then dropped.
    GN_ASSERT_TEXT(targetList != this, "targetList != this");
    GN_ASSERT_TEXT(_retainingDisabled == targetList->_retainingDisabled,
        "_retainingDisabled == targetList->_retainingDisabled");
    if (!targetList || targetList == this || _retainingDisabled != targetList->_retainingDisabled)
        return;
    const int32_t count = _numElements;
    const int32_t targetCount = targetList->_numElements;
    if (!targetList->reserve(static_cast<int64_t>(targetCount) + count))
        return;
    memmove(targetList->_dataPtr + count, targetList->_dataPtr, static_cast<size_t>(targetCount) * sizeof(GNObject*));
    memcpy(targetList->_dataPtr, _dataPtr, static_cast<size_t>(count) * sizeof(GNObject*));
    targetList->_numElements = targetCount + count;
    targetList->noteContentChanged();
    _numElements = 0;
    noteContentChanged();
}

// --- Identity index ------------------------------------------------------------

void GNList::setUsesHashIndex(bool usesHashIndex)
{
    if (usesHashIndex) {
        if (_usesHashIndex)
            return;
        _usesHashIndex = true;
        // A short list gets its index from the first lookup once it is long.
        if (_numElements > kScannedLength)
            buildHashIndex();
        else
            _hashIndexStale = true;
    } else {
        _usesHashIndex = false;
        destroyHashIndex();
    }
}

void GNList::buildHashIndex()
{
    destroyHashIndex();
    _hashIndexStale = false;
    // As many buckets as objects to begin with; an empty list gets the
    // table's default size.
    GNHashTableCore* table = GNHashTableCoreCreate(static_cast<uint32_t>(_numElements));
    if (!table)
        return;
    GNHashTableCoreSetHashFunction(table, &hashRecord);
    GNHashTableCoreSetEqualFunction(table, &recordsHoldSameObject);
    GNListIndexRecord* records = nullptr;
    if (_numElements > 0) {
        size_t bytes = static_cast<size_t>(_numElements) * sizeof(GNListIndexRecord);
        records = static_cast<GNListIndexRecord*>(GNMalloc(bytes));
        if (!records) {
            GNHashTableCoreDestroy(table);
            return;
        }
    }
    for (int32_t i = 0; i < _numElements; ++i) {
        GNObject* object = _dataPtr[i];
        if (!object)
            continue;
        records[i] = { object, i };
        uintptr_t element = reinterpret_cast<uintptr_t>(&records[i]);
        // The first position of a pointer held twice answers, as the scan does.
        if (GNHashTableCoreFind(table, element))
            continue;
        if (!GNHashTableCoreInsert(table, element)) {
            GNHashTableCoreDestroy(table);
            GNFree(records);
            return;
        }
    }
    _hashIndex = table;
    _hashIndexRecords = records;
}

void GNList::destroyHashIndex()
{
    if (GNHashTableCore* table = std::exchange(_hashIndex, nullptr))
        GNHashTableCoreDestroy(table);
    GNFree(std::exchange(_hashIndexRecords, nullptr));
}

// --- Descriptions and equality -------------------------------------------------

// --- Keyed archives ---------------------------------------------------------------

namespace {

// The keys of the first places are interned; those up to kKeptIndexKeys
// are made once and kept for the whole run, as every long list read or
// written asks for each; later ones are made.
constexpr int32_t kKeptIndexKeys = 1024;
std::atomic<GNString*> gIndexKeys[kKeptIndexKeys];

GNString* keyForIndex(int32_t index)
{
    static constexpr const char* kKeys[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };
    if (index >= 0 && index < 13)
        return GNString::createStaticWithConstCString(kKeys[index]);
    if (index < 0 || index >= kKeptIndexKeys)
        return GNString::createWithFormat("%d", index);
    std::atomic<GNString*>& kept = gIndexKeys[index];
    if (GNString* key = kept.load(std::memory_order_acquire))
        return key;
    GNString* made = GNString::createWithFormat("%d", index);
    made->retain();
    GNString* earlier = nullptr;
    if (kept.compare_exchange_strong(earlier, made, std::memory_order_acq_rel))
        return made;
    // Another thread kept its key first.
    made->release();
    return earlier;
}

} // namespace

bool GNList::supportsKeyValueCoding()
{
    return true;
}

void GNList::encodeWithKeyValueCoder(GNCoder* coder)
{
    coder->encodeIntForKey(_numElements, GNString::createStaticWithConstCString("count"));
    for (int32_t i = 0; i < _numElements; ++i)
        coder->encodeObjectForKey(_dataPtr[i], keyForIndex(i));
}

void GNList::initWithKeyValueCoder(GNCoder* coder)
{
    // The count comes from outside: reading stops at the first place the
    // archive does not hold, and a place whose object is missing is left out
    // unless the list takes nil.
    const int32_t count = coder->decodeIntForKey(GNString::createStaticWithConstCString("count"));
    for (int32_t i = 0; i < count; ++i) {
        GNString* key = keyForIndex(i);
        if (!coder->hasObjectForKey(key))
            break;
        GNObject* object = coder->decodeObjectForKey(key);
        if (object || _allowsNil)
            addObject(object);
    }
}


GNString* GNList::getObjectDescription()
{
    GNDescribingScope describing(this);
    GNString* out = GNString::create();
    out->appendCString("(");
    int32_t count = _numElements;
    const char* separator = count <= 4 ? ", " : ",\r\n  ";
    for (int32_t i = 0; i < count && i < _numElements; ++i) {
        if (i > 0)
            out->appendCString(separator);
        GNObject* object = _dataPtr[i];
        if (!object)
            out->appendCString("(null)");
        else if (!GNIsValidObject(object))
            out->appendCString("NotAnObject");
        else if (GNDescribingScope::isBeingDescribed(object))
            out->appendCString("(...)");
        else
            out->appendCString(object->getObjectDescription()->getCString());
    }
    // Describing an object may have added to the list.
    if (_numElements > count)
        out->appendCString(", ...");
    out->appendCString(")");
    out->setImmutable();
    return out;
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
    if (GNComparingScope::isBeingCompared(this, list))
        return true;
    GNComparingScope comparing(this, list);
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

// --- Lifecycle ---------------------------------------------------------------------

void GNList::releaseObjects()
{
    // The array is taken out before the releases: releasing an object may
    // reach back into the list, and must find it empty, not half-released.
    GNObject** data = std::exchange(_dataPtr, nullptr);
    int32_t count = std::exchange(_numElements, 0);
    _capacity = 0;
    destroyHashIndex();
    if (!_retainingDisabled) {
        for (int32_t i = 0; i < count; ++i)
            if (data[i])
                data[i]->release();
    }
    GNFree(data);
    GNObject::releaseObjects();
}

// --- Binary coding ----------------------------------------------------------------

void GNList::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->setVersionForClassname("GNList", 3);
    coder->encodeBool(_retainingDisabled);
    coder->encodeBool(_allowsNil);
    coder->encodeInt(_numElements);
    for (int32_t i = 0; i < _numElements; ++i)
        coder->encodeObject(_dataPtr[i]);
}

void GNList::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t version = coder->getVersionForClassname("GNList");
    // A decoded list retains what it holds, whatever the archive says: its
    // objects live in the reader's table only until the graph is read, and a
    // list that did not retain them could be left with freed objects. The
    // archived flag waits for the owner (honourArchivedRetaining).
    if (version > 1)
        _archivedRetainingDisabled = coder->decodeBool();
    if (version > 2)
        _allowsNil = coder->decodeBool();
    const int32_t count = coder->decodeInt();
    // A damaged count ends with the data: nothing is reserved for it.
    for (int32_t i = 0; i < count && !coder->hasFailed(); ++i) {
        GNObject* object = coder->decodeObject();
        if (!object && !_allowsNil && !coder->hasFailed()) {
            coder->setErrorMessage(GNString::createStaticWithConstCString("GNList: null in a list without nil objects."));
            break;
        }
        if (!coder->hasFailed())
            addObject(object);
    }
    // A list whose decoding failed lets go of what it took: the graph is
    // dropped, and a member that holds the list (a hostile archive can make
    // the list its own member) would keep both alive.
    if (coder->hasFailed())
        removeAllObjects();
}
