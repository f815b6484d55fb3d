/*
 * Keeps a growable array of equal-sized places in one heap block and moves raw bytes between that
 * block, its callers and archives. Offsets are an index times getPlaceSize, so a change of mode or
 * element size must bring the block's byte size along. Additions run from an index check through
 * detachFromBlock and reserve to storeElementAt, while removals shift bytes and lower the count
 * without giving memory back. Both coder formats share getBytesInArchiveOrder and
 * setBytesFromArchiveOrder. Elements stored by reference belong to the caller: apart from
 * removeAndDeleteElementAtIndex, nothing here frees them.
 */
#include "GNFoundation/GNStorage.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <bit>
#include <cstring>

GN_DEFINE_ROOT_CLASS(GNStorage) { }

namespace {

// The smallest block that growing, setCapacity or reading an archive allocates, so that the first
// few additions do not each move the block.
constexpr int32_t kMinimumCapacity = 8;

// Archives are big-endian; on a big-endian machine the block is already in
// archive order.
void swapToOrFromArchiveOrder(void* bytes, size_t length, int32_t encoding)
{
    if constexpr (std::endian::native == std::endian::little)
        GNSwapBuffer(bytes, length, encoding);
}

} // namespace

// A deep copy of the block only: in by-reference mode the copy holds the same pointers, so both
// storages then refer to the same elements. For null, once the assertion returns, the result is an
// empty storage in its initial mode.
GNStorage* GNStorage::createWithStorage(GNStorage* storage)
{
    GN_ASSERT_TEXT(storage, "storage");
    GNOwned<GNStorage> copy = allocAndInit();
    if (storage)
        copy->setStorage(storage);
    return copy.autorelease();
}

GNStorage::GNStorage() = default;

GNStorage::~GNStorage()
{
    GNFree(_dataPtr);
}

int32_t GNStorage::getPlaceSize() const
{
    // Pointers are 64-bit: a referring storage never squeezes them into the
    // element size it reports.
    return _storesElementsByReference ? static_cast<int32_t>(sizeof(void*)) : _elementSize;
}

// Gives the block room for `capacity` places of `placeSize` bytes. The fields change only after
// the allocation has succeeded, so a caller that gets false still has its old block and capacity.
// The element count is left alone.
bool GNStorage::resizeBlock(int32_t capacity, int32_t placeSize)
{
    if (capacity == 0) {
        GNFree(_dataPtr);
        _dataPtr = nullptr;
        _capacity = 0;
        return true;
    }
    // Both factors are widened before multiplying: 1,000,000,000 places of 8 bytes are
    // 8,000,000,000 bytes, which a 32-bit product could not hold.
    const size_t bytes = static_cast<size_t>(capacity) * static_cast<size_t>(placeSize);
    auto* data = static_cast<uint8_t*>(GNRealloc(_dataPtr, bytes));
    GN_ASSERT_TEXT(data, "_dataPtr");
    if (!data)
        return false;
    _dataPtr = data;
    _capacity = capacity;
    return true;
}

// Doubling keeps the cost of repeated additions low. From capacity 0 a count of 1 gives 8 places,
// from 8 a count of 9 gives 16, and from 8 a count of 100 gives exactly 100.
bool GNStorage::reserve(int32_t count)
{
    if (count <= _capacity)
        return true;
    int64_t grown = std::max<int64_t>({ kMinimumCapacity, static_cast<int64_t>(_capacity) * 2, count });
    // The doubling is done in 64 bits and cut here, since twice a capacity above 1,073,741,823 no
    // longer fits the 32-bit field.
    grown = std::min<int64_t>(grown, INT32_MAX);
    return resizeBlock(static_cast<int32_t>(grown), getPlaceSize());
}

bool GNStorage::checkIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < _numElements, "index < _numElements");
    // The assertions return when no handler frame catches them.
    return index >= 0 && index < _numElements;
}

// Mode, element size and encoding are taken over before the block is sized, because getPlaceSize
// depends on the first two.
void GNStorage::setStorage(GNStorage* storage)
{
    GN_ASSERT_TEXT(storage, "storage");
    GN_ASSERT_TEXT(_numElements == 0, "_numElements == 0");
    if (!storage || _numElements != 0 || storage == this)
        return;
    _storesElementsByReference = storage->_storesElementsByReference;
    _elementSize = storage->_elementSize;
    _encoding = storage->_encoding;
    const int32_t placeSize = getPlaceSize();
    // A block reserved earlier was measured for the old place size. Eight places of 4 bytes are 32
    // bytes, but eight pointers need 64, so the same capacity has to be allocated again.
    if (_capacity > 0 && !resizeBlock(_capacity, placeSize))
        return;
    if (!reserve(storage->_numElements))
        return;
    if (storage->_numElements > 0)
        memcpy(_dataPtr, storage->_dataPtr, static_cast<size_t>(storage->_numElements) * placeSize);
    _numElements = storage->_numElements;
}

// In by-reference mode the place size stays that of a pointer, so only the reported size changes
// and the block is not touched. Otherwise the stored bytes are not spread out to the new places:
// going from 4 to 8 bytes, the new element 0 consists of the old elements 0 and 1.
void GNStorage::setElementSize(int32_t size)
{
    GN_ASSERT_TEXT(size > 0, "size > 0");
    if (size <= 0 || size == _elementSize)
        return;
    const int32_t oldElementSize = _elementSize;
    const int32_t oldPlaceSize = getPlaceSize();
    _elementSize = size;
    const int32_t placeSize = getPlaceSize();
    if (placeSize == oldPlaceSize || _capacity == 0)
        return;
    // Elements already stored keep their bytes; the block must hold the
    // capacity at the new size, or later elements would run past its end.
    const size_t oldBytes = static_cast<size_t>(_numElements) * oldPlaceSize;
    // The old size is put back on failure, because the block still has the old byte length and
    // offsets must go on matching it.
    if (!resizeBlock(_capacity, placeSize)) {
        _elementSize = oldElementSize;
        return;
    }
    // Three elements growing from 4 to 8 bytes own 24 bytes instead of 12, so bytes 12 to 23 are
    // cleared.
    const size_t newBytes = static_cast<size_t>(_numElements) * placeSize;
    if (newBytes > oldBytes)
        memset(_dataPtr + oldBytes, 0, newBytes - oldBytes);
}

void GNStorage::setRefersToElements(bool refersToElements)
{
    GN_ASSERT_TEXT(_numElements == 0, "_numElements == 0");
    if (_numElements != 0 || refersToElements == _storesElementsByReference)
        return;
    _storesElementsByReference = refersToElements;
    // Capacity may have been reserved before the mode was chosen, and the same number of places
    // takes a different number of bytes in the new mode.
    if (_capacity > 0)
        resizeBlock(_capacity, getPlaceSize());
}

// Only ever enlarges the block; a smaller number is ignored. Unlike reserve it does not double, so
// a caller who knows the final count gets that many places, or the minimum.
void GNStorage::setCapacity(int32_t capacity)
{
    GN_ASSERT_TEXT(capacity >= 0, "capacity >= 0");
    if (capacity <= _capacity)
        return;
    resizeBlock(std::max(capacity, kMinimumCapacity), getPlaceSize());
}

void GNStorage::setCount(int32_t count)
{
    GN_ASSERT_TEXT(count >= 0, "count >= 0");
    // A smaller count keeps the block and its bytes. Going from 5 to 2 and back to 5 therefore has
    // to clear places 2 to 4 again, which the step below does; in by-reference mode those places
    // then hold null pointers.
    if (count < 0 || !reserve(count))
        return;
    // Zeroed, so that no stale byte reaches a reader or an archive.
    if (count > _numElements)
        memset(_dataPtr + static_cast<size_t>(_numElements) * getPlaceSize(), 0,
            static_cast<size_t>(count - _numElements) * getPlaceSize());
    _numElements = count;
}

void GNStorage::zeroElements()
{
    if (_numElements > 0)
        memset(_dataPtr, 0, static_cast<size_t>(_numElements) * getPlaceSize());
}

void GNStorage::setEncoding(int32_t encoding)
{
    _encoding = encoding;
}

void* GNStorage::getElementAtIndex(int32_t index)
{
    if (!checkIndex(index))
        return nullptr;
    uint8_t* place = _dataPtr + static_cast<size_t>(index) * getPlaceSize();
    if (_storesElementsByReference) {
        void* element;
        // The place is a run of bytes inside a uint8_t block, so the pointer is copied out rather
        // than read through a cast.
        memcpy(&element, place, sizeof(element));
        return element;
    }
    return place;
}

void* GNStorage::getLastElement()
{
    // An empty storage answers null here, before the index assertions could report -1.
    if (_numElements == 0)
        return nullptr;
    return getElementAtIndex(_numElements - 1);
}

const void* GNStorage::detachFromBlock(const void* element, std::vector<uint8_t>& scratch) const
{
    // In by-reference mode the pointer value itself is stored and its target is not read, so a
    // growing block cannot disturb it.
    if (_storesElementsByReference || !_dataPtr)
        return element;
    const auto address = reinterpret_cast<uintptr_t>(element);
    const auto start = reinterpret_cast<uintptr_t>(_dataPtr);
    // The range covers the whole capacity, not just the counted elements. Addresses are compared
    // as integers because ordering pointers into different blocks has no defined result.
    const uintptr_t end = start + static_cast<uintptr_t>(_capacity) * static_cast<uintptr_t>(getPlaceSize());
    if (address < start || address >= end)
        return element;
    // The returned pointer leads into `scratch`, so the caller's vector must live until the
    // element has been stored.
    scratch.assign(static_cast<const uint8_t*>(element), static_cast<const uint8_t*>(element) + getPlaceSize());
    return scratch.data();
}

// Expects a checked index and a block that already has the place. The plain branch uses memmove
// because replaceElementAtIndex may be handed the very place it writes to.
void GNStorage::storeElementAt(const void* element, int32_t index)
{
    uint8_t* place = _dataPtr + static_cast<size_t>(index) * getPlaceSize();
    if (_storesElementsByReference)
        memcpy(place, &element, sizeof(element));
    else
        memmove(place, element, static_cast<size_t>(getPlaceSize()));
}

void GNStorage::addElement(const void* element)
{
    insertElementAtIndex(element, _numElements);
}

void GNStorage::insertElementAtIndex(const void* element, int32_t index)
{
    GN_ASSERT_TEXT(element, "anElement");
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index <= _numElements, "index <= _numElements");
    if (!element || index < 0 || index > _numElements || _numElements == INT32_MAX)
        return;
    std::vector<uint8_t> scratch;
    // This has to come before reserve, which may move the block, and before the shift, which may
    // overwrite the element's bytes.
    element = detachFromBlock(element, scratch);
    if (!reserve(_numElements + 1))
        return;
    const size_t placeSize = static_cast<size_t>(getPlaceSize());
    uint8_t* place = _dataPtr + static_cast<size_t>(index) * placeSize;
    // Opens the gap from the end of the used part: with 5 elements and index 2, three places move
    // up by one. An index equal to the count moves nothing and appends.
    memmove(place + placeSize, place, static_cast<size_t>(_numElements - index) * placeSize);
    _numElements++;
    storeElementAt(element, index);
}

void GNStorage::replaceElementAtIndex(const void* element, int32_t index)
{
    GN_ASSERT_TEXT(element, "anElement");
    if (!element || !checkIndex(index))
        return;
    storeElementAt(element, index);
}

void GNStorage::removeElementAtIndex(int32_t index)
{
    if (!checkIndex(index))
        return;
    const size_t placeSize = static_cast<size_t>(getPlaceSize());
    uint8_t* place = _dataPtr + static_cast<size_t>(index) * placeSize;
    // Closes the gap: with 5 elements and index 1, three places move down. The capacity stays, and
    // in by-reference mode the element itself is not freed.
    memmove(place, place + placeSize, static_cast<size_t>(_numElements - index - 1) * placeSize);
    _numElements--;
}

void GNStorage::removeAndDeleteElementAtIndex(int32_t index)
{
    if (!checkIndex(index))
        return;
    // The element must be freed while its pointer is still in the block, because closing the gap
    // overwrites it.
    if (_storesElementsByReference)
        GNFree(getElementAtIndex(index));
    removeElementAtIndex(index);
}

void GNStorage::removeLastElement()
{
    if (_numElements > 0)
        removeElementAtIndex(_numElements - 1);
}

// Removes the first match only; further equal elements stay, and an element that is not found
// changes nothing.
void GNStorage::removeElement(const void* element)
{
    int32_t index = getIndexOfElement(element);
    if (index >= 0)
        removeElementAtIndex(index);
}

void GNStorage::removeAllElements()
{
    _numElements = 0;
}

int32_t GNStorage::getIndexOfElement(const void* element)
{
    if (!element)
        return -1;
    // In plain mode a whole place is read from `element`, so the caller must provide that many
    // bytes. Padding inside a record takes part in the comparison, and 0.0 does not match -0.0.
    const size_t placeSize = static_cast<size_t>(getPlaceSize());
    for (int32_t i = 0; i < _numElements; ++i) {
        const uint8_t* place = _dataPtr + static_cast<size_t>(i) * placeSize;
        if (_storesElementsByReference) {
            if (memcmp(place, &element, sizeof(element)) == 0)
                return i;
        } else if (memcmp(place, element, placeSize) == 0) {
            return i;
        }
    }
    return -1;
}

bool GNStorage::containsElement(const void* element)
{
    return getIndexOfElement(element) >= 0;
}

void GNStorage::sortUsingFunction(CompareFunction function, void* userData)
{
    GN_ASSERT_TEXT(function, "compar");
    if (!function || _numElements < 2)
        return;
    // What the function receives for the element at an index.
    auto argument = [this](int32_t index) -> const void* {
        return _storesElementsByReference ? getElementAtIndex(index)
                                          : _dataPtr + static_cast<size_t>(index) * getPlaceSize();
    };
    // One pass of at most count - 1 calls recognises elements already in order and spares them the
    // two temporary arrays.
    bool ordered = true;
    for (int32_t i = 0; i + 1 < _numElements && ordered; ++i)
        ordered = function(argument(i), argument(i + 1), userData) <= 0;
    if (ordered)
        return;

    // Sorted as a permutation of indexes, the function and its user data held
    // by the closure rather than in process-wide variables, so that two
    // storages can sort at once. The merge sort never reads outside the
    // array, even for a function that is not a consistent ordering, and the
    // block changes only once the order is known.
    std::vector<int32_t> order(static_cast<size_t>(_numElements));
    for (int32_t i = 0; i < _numElements; ++i)
        order[static_cast<size_t>(i)] = i;
    // Sorting values 30, 10, 20 gives the order 1, 2, 0: position i of the result takes the
    // element at order[i]. Elements that compare equal keep their sequence.
    std::stable_sort(order.begin(), order.end(), [&](int32_t first, int32_t second) {
        return function(argument(first), argument(second), userData) < 0;
    });

    const size_t placeSize = static_cast<size_t>(getPlaceSize());
    std::vector<uint8_t> sorted(static_cast<size_t>(_numElements) * placeSize);
    for (size_t i = 0; i < order.size(); ++i)
        memcpy(sorted.data() + i * placeSize, _dataPtr + static_cast<size_t>(order[i]) * placeSize, placeSize);
    memcpy(_dataPtr, sorted.data(), sorted.size());
}

std::vector<uint8_t> GNStorage::getBytesInArchiveOrder()
{
    GN_ASSERT_TEXT(!_storesElementsByReference, "_storesElementsByReference == 0");
    if (_storesElementsByReference || _numElements == 0)
        return {};
    // A copy is swapped, not the block itself: a failure while the archive is
    // written cannot leave the storage in the wrong byte order.
    std::vector<uint8_t> bytes(_dataPtr, _dataPtr + static_cast<size_t>(_numElements) * getPlaceSize());
    swapToOrFromArchiveOrder(bytes.data(), bytes.size(), _encoding);
    return bytes;
}

bool GNStorage::setBytesFromArchiveOrder(const void* bytes, int64_t length, int32_t elementSize, int32_t count,
    int32_t encoding)
{
    if (elementSize <= 0 || count < 0 || length < 0)
        return false;
    // Multiplied in 64 bits, so that large counts cannot wrap round to a length that happens to
    // match.
    if (static_cast<int64_t>(elementSize) * count != length)
        return false;
    if (length > 0 && !bytes)
        return false;

    // The new block is filled completely before the old one is freed, so a refused input or a
    // failed allocation leaves the storage as it was. A count of 0 ends with no block and capacity
    // 0.
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    if (count > 0) {
        capacity = std::max(count, kMinimumCapacity);
        data = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(capacity) * elementSize));
        GN_ASSERT_TEXT(data, "_dataPtr");
        if (!data)
            return false;
        memcpy(data, bytes, static_cast<size_t>(length));
        swapToOrFromArchiveOrder(data, static_cast<size_t>(length), encoding);
    }
    GNFree(_dataPtr);
    _dataPtr = data;
    _capacity = capacity;
    _numElements = count;
    _elementSize = elementSize;
    _encoding = encoding;
    _storesElementsByReference = false;
    return true;
}

GNObject* GNStorage::copy()
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}

bool GNStorage::supportsKeyValueCoding()
{
    return true;
}

// --- Binary coding ----------------------------------------------------------------

void GNStorage::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    if (_storesElementsByReference) {
        GNFatalError("GNStorage::encodeWithCoder(): Cannot encode a storage which is refering to it's elements.");
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNStorage: elements by reference."));
        return;
    }
    // The version tells initWithCoder that an encoding follows the count. The order of the values
    // written below is the order in which they are read back.
    coder->setVersionForClassname("GNStorage", 1);
    coder->encodeInt(_elementSize);
    coder->encodeInt(_numElements);
    coder->encodeInt(_encoding);
    std::vector<uint8_t> bytes = getBytesInArchiveOrder();
    coder->encodeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void GNStorage::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t elementSize = coder->decodeInt();
    const int32_t count = coder->decodeInt();
    // Archives of version 0 carry no encoding, so none may be read from them; their bytes are
    // taken as raw.
    const int32_t encoding = coder->getVersionForClassname("GNStorage") > 0 ? coder->decodeInt() : EncodingRawBytes;
    int32_t length = 0;
    void* block = coder->decodeBytesWithReturnedLength(&length);
    if (!block)
        return;
    const bool taken = setBytesFromArchiveOrder(block, length, elementSize, count, encoding);
    // setBytesFromArchiveOrder has made its own copy, so the decoded block is freed whether or not
    // it was accepted.
    GNFree(block);
    if (!taken)
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNStorage: the elements do not fit the block."));
}

// --- Keyed archives ---------------------------------------------------------------

void GNStorage::encodeWithKeyValueCoder(GNCoder* coder)
{
    GN_ASSERT(_storesElementsByReference == 0);
    std::vector<uint8_t> bytes = getBytesInArchiveOrder();
    coder->encodeIntForKey(_elementSize, GNString::createStaticWithConstCString("elementSize"));
    coder->encodeIntForKey(_numElements, GNString::createStaticWithConstCString("numElements"));
    coder->encodeIntForKey(_encoding, GNString::createStaticWithConstCString("encoding"));
    coder->encodeBytesForKey(bytes.data(), static_cast<int32_t>(bytes.size()),
        GNString::createStaticWithConstCString("bytes"));
}

void GNStorage::initWithKeyValueCoder(GNCoder* coder)
{
    int32_t length = 0;
    const void* bytes = coder->decodeBytesWithReturnedLengthForKey(&length, GNString::createStaticWithConstCString("bytes"));
    const int32_t elementSize = coder->decodeIntForKey(GNString::createStaticWithConstCString("elementSize"));
    const int32_t count = coder->decodeIntForKey(GNString::createStaticWithConstCString("numElements"));
    const int32_t encoding = coder->decodeIntForKey(GNString::createStaticWithConstCString("encoding"));
    if (!setBytesFromArchiveOrder(bytes, length, elementSize, count, encoding))
        coder->setErrorMessage(GNString::createWithFormat(
            "GNStorage: %d elements of %d bytes do not fit %d bytes.", count, elementSize, length));
}
