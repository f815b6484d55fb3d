#pragma once

#include "GNFoundation/GNObject.h"

class GNCoder;

#include <cstdint>
#include <vector>

// A growable array of fixed-size plain elements (numbers, records, pointers)
// in one block, without an object per element: index tables, audio buffers
// and editor records keep their raw arrays here. A new storage refers to its
// elements (each place holds a pointer to an element outside the storage);
// users of plain elements switch that off and set the element size while it
// is empty. One thread uses a storage at a time.
class GNStorage : public GNObject {
    GN_DECLARE_CLASS(GNStorage)
public:
    // How the elements are turned to big-endian order in archives.
    enum : int32_t {
        EncodingRawBytes = 0,
        EncodingInt32 = 1,
        EncodingFloat32 = 2,
        EncodingInt16 = 3,
        EncodingFloat64 = 4,
    };

    // Receives pointers to two elements (in by-reference mode the stored
    // pointers) and the user data; answers <0, 0 or >0.
    using CompareFunction = int (*)(const void* first, const void* second, void* userData);

    static GNStorage* createWithStorage(GNStorage* storage);  // autoreleased copy

    GNStorage();
    ~GNStorage() override;

    // Copies mode, element size, count, encoding and bytes; only while empty.
    void setStorage(GNStorage* storage);

    void setElementSize(int32_t size);
    int32_t getElementSize() const { return _elementSize; }
    // Only while empty.
    void setRefersToElements(bool refersToElements);
    bool refersToElements() const { return _storesElementsByReference; }
    void setCapacity(int32_t capacity);
    // Grows when needed; places beyond the old count are zeroed.
    void setCount(int32_t count);
    void zeroElements();
    int32_t getCount() const { return _numElements; }
    void* getBytes() const { return _dataPtr; }
    void setEncoding(int32_t encoding);
    int32_t getEncoding() const { return _encoding; }

    // A pointer into the block, valid until the storage grows; in
    // by-reference mode the stored pointer.
    void* getElementAtIndex(int32_t index);
    void* getLastElement();

    // Copy the element's bytes in (by-reference mode: store the pointer). The
    // element may lie inside this storage.
    void addElement(const void* element);
    void insertElementAtIndex(const void* element, int32_t index);
    void replaceElementAtIndex(const void* element, int32_t index);

    void removeElementAtIndex(int32_t index);
    // In by-reference mode the referenced element, which must come from
    // GNMalloc, is freed first.
    void removeAndDeleteElementAtIndex(int32_t index);
    void removeLastElement();
    void removeElement(const void* element);
    // The block stays for reuse.
    void removeAllElements();

    // Bytes compared over the element size; by-reference mode: identity.
    int32_t getIndexOfElement(const void* element);
    bool containsElement(const void* element);

    // Not stable. Leaves the block untouched when the function raises.
    void sortUsingFunction(CompareFunction function, void* userData);

    // The byte block archives hold: the elements in big-endian order by the
    // encoding. The storage itself is left in machine order.
    std::vector<uint8_t> getBytesInArchiveOrder();
    // Takes elements read from an archive; by-reference mode goes off. The
    // numbers come from outside: false, with the storage unchanged, when
    // they do not describe the block.
    bool setBytesFromArchiveOrder(const void* bytes, int64_t length, int32_t elementSize, int32_t count,
        int32_t encoding);

    // Storages are not copied through the class: use createWithStorage.
    GNObject* copy() override;
    bool supportsKeyValueCoding() override;
    // Keyed archives: "elementSize", "numElements", "encoding" and the
    // elements in archive order as "bytes". Writing a storage in
    // by-reference mode raises the assertion exception; numbers that do not
    // describe the bytes leave the storage unchanged and set the coder's
    // error message.
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;

    // Binary coding, version 1 of "GNStorage": element size, count, encoding
    // and the elements as one block; not for a storage by reference.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

private:
    // Bytes per place: the element size, or a pointer in by-reference mode.
    int32_t getPlaceSize() const;
    bool resizeBlock(int32_t capacity, int32_t placeSize);
    // Makes room for `count` places; grows geometrically.
    bool reserve(int32_t count);
    bool checkIndex(int32_t index);
    void storeElementAt(const void* element, int32_t index);
    // The element's bytes, moved out of the block when they lie in it, so
    // that a growth cannot leave them dangling.
    const void* detachFromBlock(const void* element, std::vector<uint8_t>& scratch) const;

    uint8_t* _dataPtr = nullptr;
    int32_t _numElements = 0;
    int32_t _capacity = 0;
    int32_t _elementSize = 4;
    bool _storesElementsByReference = true;
    int32_t _encoding = EncodingRawBytes;
};
