/*
 * Checks a growable array of untyped elements that works in one of two modes: it either copies
 * elements of a fixed byte size into one block or keeps the callers' pointers. Most tests build a
 * copying storage with makeStorage or makeIntStorage, change it, and read it back through intsOf
 * or bytesOf to compare with a table. The mode has to be chosen while the storage is empty, before
 * the first element goes in. Further tests cover sorting, the conversion to and from big-endian
 * archive bytes, and caller errors, which must leave the contents as they were.
 */
#include "GNFoundation/GNStorage.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The pool is there for autoreleased results, such as the copies from createWithStorage. Storages
// made with allocAndInit().detach() or the helpers below belong to the test, which releases them
// itself.
class GNStorageTest : public ::testing::Test {
protected:
    void SetUp() override { _pool = GNAutoreleasePool::allocAndInit().detach(); }
    void TearDown() override { _pool->release(); }

    GNAutoreleasePool* _pool = nullptr;
};

// A storage of copied elements of the given size, owned by the caller (+1).
GNStorage* makeStorage(int32_t elementSize)
{
    GNStorage* storage = GNStorage::allocAndInit().detach();
    // A new storage refers to its elements, so this has to be switched off before anything is
    // added; switching while elements are held is an assertion failure.
    storage->setRefersToElements(false);
    storage->setElementSize(elementSize);
    return storage;
}

// Returns a storage that the caller must release. Passing the address of the loop variable works
// only because the storage copies the four bytes at once; a referring storage would be left with a
// dangling pointer.
GNStorage* makeIntStorage(const std::vector<int32_t>& values)
{
    GNStorage* storage = makeStorage(4);
    for (int32_t value : values)
        storage->addElement(&value);
    return storage;
}

// Reads the elements through their addresses, so it works for copied integers and for pointers to
// integers alike. The elements must be at least four bytes long.
std::vector<int32_t> intsOf(GNStorage* storage)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < storage->getCount(); ++i) {
        int32_t value;
        // Copying the bytes out makes no assumption about the type or alignment of the memory
        // behind the void pointer.
        memcpy(&value, storage->getElementAtIndex(i), sizeof value);
        values.push_back(value);
    }
    return values;
}

// Returns the raw block as bytes, with elementSize supplied by the caller because it has to match
// the size the storage was set up with. It suits copying storages; in a referring one the block
// holds pointers.
std::vector<uint8_t> bytesOf(GNStorage* storage, int32_t elementSize)
{
    auto* bytes = static_cast<const uint8_t*>(storage->getBytes());
    // A storage that has not reserved anything has no block, and pointer arithmetic on null must
    // be avoided.
    if (!bytes)
        return {};
    return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(storage->getCount()) * elementSize);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length is tested first because the subtraction is unsigned and would wrap round for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Orders integers upwards when userData is null; otherwise userData must point to an int that the
// result is multiplied by, so -1 reverses the order.
int compareInts(const void* first, const void* second, void* userData)
{
    int32_t a;
    int32_t b;
    memcpy(&a, first, sizeof a);
    memcpy(&b, second, sizeof b);
    int direction = userData ? *static_cast<int*>(userData) : 1;
    // Subtracting the two comparisons gives -1, 0 or 1 without the overflow that a - b could run
    // into. For 3 and 5 it is 0 - 1 = -1, which a direction of -1 turns into 1.
    return direction * ((a > b) - (a < b));
}

} // namespace

TEST_F(GNStorageTest, IsRegisteredWithoutASuperclassName)
{
    GNStorage* storage = GNStorage::allocAndInit().detach();
    GNClassDescription* description = storage->getClassDescription();
    // The lines below use the description, so the test has to stop if there is none.
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->getClassname()->isEqualToCString("GNStorage"));
    EXPECT_EQ(description->getSuperClassname(), nullptr);
    EXPECT_TRUE(storage->supportsKeyValueCoding());
    storage->release();
}

TEST_F(GNStorageTest, NewStorageRefersToElementsUntilSwitchedToCopies)
{
    int32_t first = 11;
    int32_t second = 22;

    GNStorage* referring = GNStorage::allocAndInit().detach();
    EXPECT_EQ(referring->getCount(), 0);
    EXPECT_EQ(referring->getBytes(), nullptr);
    EXPECT_EQ(referring->getEncoding(), GNStorage::EncodingRawBytes);
    EXPECT_EQ(referring->getLastElement(), nullptr);
    referring->addElement(&first);
    referring->addElement(&second);
    // The places hold the callers' pointers, whole.
    EXPECT_EQ(referring->getElementAtIndex(0), &first);
    EXPECT_EQ(referring->getElementAtIndex(1), &second);
    EXPECT_EQ(referring->getLastElement(), &second);
    referring->release();

    GNStorage* copying = GNStorage::allocAndInit().detach();
    copying->setRefersToElements(false);
    copying->addElement(&first);
    // Changed after it was added: the storage must still hold 11, which shows that it took the
    // bytes and not the address.
    first = 99;
    EXPECT_NE(copying->getElementAtIndex(0), &first);
    EXPECT_EQ(intsOf(copying), (std::vector<int32_t> { 11 }));
    copying->release();
}

TEST_F(GNStorageTest, KeepsElementsOfEverySize)
{
    // Includes sizes that are not powers of two, such as 3 and 24, so that rounding the distance
    // between elements up to some alignment would be noticed.
    constexpr int32_t kSizes[] = { 1, 2, 3, 4, 8, 16, 24 };
    constexpr int32_t kCount = 20;  // past the first growth
    for (int32_t size : kSizes) {
        SCOPED_TRACE(size);
        GNStorage* storage = makeStorage(size);
        std::vector<uint8_t> expected;
        for (int32_t i = 0; i < kCount; ++i) {
            std::vector<uint8_t> element(static_cast<size_t>(size));
            // Fills the element with bytes that depend on both its index and the position inside
            // it, cut to eight bits: byte 1 of element 9 is 280, stored as 24. Elements that are
            // swapped, shifted or overlapping therefore do not match.
            for (int32_t b = 0; b < size; ++b)
                element[static_cast<size_t>(b)] = static_cast<uint8_t>(i * 31 + b);
            storage->addElement(element.data());
            expected.insert(expected.end(), element.begin(), element.end());
        }
        ASSERT_EQ(storage->getCount(), kCount);
        EXPECT_EQ(bytesOf(storage, size), expected);
        // Elements lie one element size apart in one block.
        for (int32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(static_cast<uint8_t*>(storage->getElementAtIndex(i)),
                static_cast<uint8_t*>(storage->getBytes()) + i * size);
        storage->release();
    }
}

TEST_F(GNStorageTest, SetCapacityReservesRoomThatLaterAdditionsUse)
{
    struct Case {
        const char* what;
        int32_t capacity;
        int32_t added;
    };
    // A capacity of 3 still gives room for eight elements, so eight additions must not move the
    // block. Zero is allowed and leaves the first allocation to the additions.
    constexpr Case kCases[] = {
        { "below the minimum of eight", 3, 8 },
        { "exactly the room needed", 100, 100 },
        { "zero reserves nothing, growth still works", 0, 50 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNStorage* storage = makeStorage(4);
        storage->setCapacity(c.capacity);
        // Remembered so that a later move of the block can be detected. For a capacity of 0 the
        // value is not compared, because growth has to provide a block then.
        void* block = storage->getBytes();
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.added; ++i) {
            storage->addElement(&i);
            expected.push_back(i);
        }
        if (c.capacity > 0) {
            EXPECT_EQ(storage->getBytes(), block) << "the reserved block moved";
        }
        EXPECT_EQ(intsOf(storage), expected);
        // A smaller request keeps what is there.
        void* grown = storage->getBytes();
        // Asking for less than is already there neither moves the block nor drops elements, so a
        // caller can use setCapacity without checking the present size.
        storage->setCapacity(1);
        EXPECT_EQ(storage->getBytes(), grown);
        EXPECT_EQ(intsOf(storage), expected);
        storage->release();
    }
}

TEST_F(GNStorageTest, InsertsAndRemovesInPlace)
{
    enum class Kind { Add, Insert, Replace, RemoveAt, RemoveLast, RemoveEqual, RemoveAll };
    // Not every kind uses both numbers: adding ignores the index and removing by index ignores the
    // value, and the tables put 0 there.
    struct Step {
        Kind kind;
        int32_t value;
        int32_t index;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int32_t> expected;
    };
    // Steps run in order on a storage holding 1, 2, 3. Removing by bytes after adding another 2
    // goes from 1, 2, 3, 2 to 1, 3, 2, so the first match leaves. Removing the last element of an
    // empty storage does nothing, unlike an index out of range, which is an assertion failure.
    const Case kCases[] = {
        { "insert at the front moves the rest up", { { Kind::Insert, 9, 0 } }, { 9, 1, 2, 3 } },
        { "insert in the middle", { { Kind::Insert, 9, 2 } }, { 1, 2, 9, 3 } },
        { "insert at the count appends", { { Kind::Insert, 9, 3 } }, { 1, 2, 3, 9 } },
        { "replace overwrites one element", { { Kind::Replace, 9, 1 } }, { 1, 9, 3 } },
        { "remove the first moves the rest down", { { Kind::RemoveAt, 0, 0 } }, { 2, 3 } },
        { "remove the middle", { { Kind::RemoveAt, 0, 1 } }, { 1, 3 } },
        { "remove the last", { { Kind::RemoveLast, 0, 0 } }, { 1, 2 } },
        { "remove by bytes takes the first equal one",
            { { Kind::Add, 2, 0 }, { Kind::RemoveEqual, 2, 0 } }, { 1, 3, 2 } },
        { "remove by bytes of an absent value changes nothing", { { Kind::RemoveEqual, 7, 0 } }, { 1, 2, 3 } },
        { "remove all, then the last of nothing", { { Kind::RemoveAll, 0, 0 }, { Kind::RemoveLast, 0, 0 } }, {} },
        { "remove all keeps the storage usable", { { Kind::RemoveAll, 0, 0 }, { Kind::Add, 5, 0 } }, { 5 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNStorage* storage = makeIntStorage({ 1, 2, 3 });
        for (const Step& step : c.steps) {
            int32_t value = step.value;
            switch (step.kind) {
            case Kind::Add: storage->addElement(&value); break;
            case Kind::Insert: storage->insertElementAtIndex(&value, step.index); break;
            case Kind::Replace: storage->replaceElementAtIndex(&value, step.index); break;
            case Kind::RemoveAt: storage->removeElementAtIndex(step.index); break;
            case Kind::RemoveLast: storage->removeLastElement(); break;
            case Kind::RemoveEqual: storage->removeElement(&value); break;
            case Kind::RemoveAll: storage->removeAllElements(); break;
            }
        }
        EXPECT_EQ(intsOf(storage), c.expected);
        EXPECT_EQ(storage->getCount(), static_cast<int32_t>(c.expected.size()));
        storage->release();
    }
}

TEST_F(GNStorageTest, AddsElementsTakenFromItsOwnBlockWhileGrowing)
{
    // The element to add lives in the block that the growth moves.
    GNStorage* storage = makeIntStorage({ 7, 8 });
    for (int32_t i = 0; i < 40; ++i) {
        // The source pointer lies inside the storage. If growth gave up the old block before the
        // element was copied, the new element would be read from memory no longer owned. The
        // insertion at the front is harder still, as it also shifts the element that the pointer
        // refers to.
        storage->addElement(storage->getElementAtIndex(i % 2));
        storage->insertElementAtIndex(storage->getLastElement(), 0);
    }
    const std::vector<int32_t> values = intsOf(storage);
    // Two elements at the start and two more in each of 40 rounds make 82.
    ASSERT_EQ(values.size(), 82u);
    // The check is on values rather than order: bytes read from a stale or half-moved place would
    // most likely be neither 7 nor 8.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(values[i] == 7 || values[i] == 8) << i << ": " << values[i];
    storage->release();
}

TEST_F(GNStorageTest, SearchesByBytesOverTheElementSize)
{
    struct Case {
        const char* what;
        float probe;
        int32_t expected;
    };
    // Zero and negative zero are equal as floats but differ in the sign bit, so the search by
    // bytes does not find -0.0. The value 2.5 is stored at 1 and 2, and the lower index is
    // returned.
    const Case kCases[] = {
        { "the same value", 2.5f, 1 },
        { "positive zero", 0.0f, 0 },
        { "negative zero has other bytes than positive zero", -0.0f, -1 },
        { "a value not stored", 3.0f, -1 },
    };
    GNStorage* storage = makeStorage(4);
    const float stored[] = { 0.0f, 2.5f, 2.5f };
    for (float value : stored)
        storage->addElement(&value);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storage->getIndexOfElement(&c.probe), c.expected);
        EXPECT_EQ(storage->containsElement(&c.probe), c.expected >= 0);
    }
    // Searching for null is an ordinary miss, whereas adding null is an assertion failure.
    EXPECT_EQ(storage->getIndexOfElement(nullptr), -1);
    storage->release();
}

TEST_F(GNStorageTest, ByReferenceModeComparesPointersAndDeletesOnRequest)
{
    GNStorage* storage = GNStorage::allocAndInit().detach();
    // Both integers come from GNMalloc because the storage will later delete one of them itself,
    // which it could not do with a local variable.
    auto* first = static_cast<int32_t*>(GNMalloc(sizeof(int32_t)));
    auto* second = static_cast<int32_t*>(GNMalloc(sizeof(int32_t)));
    *first = 5;
    *second = 5;
    int32_t twin = 5;
    storage->addElement(first);
    storage->addElement(second);

    // Identity, not bytes: an equal value elsewhere is not found.
    EXPECT_EQ(storage->getIndexOfElement(second), 1);
    EXPECT_EQ(storage->getIndexOfElement(&twin), -1);
    // Removing a pointer that is not stored changes nothing, even though the integer it points to
    // equals the stored ones.
    storage->removeElement(&twin);
    EXPECT_EQ(storage->getCount(), 2);

    // Removing without deleting leaves the element to its owner.
    storage->removeElement(second);
    EXPECT_EQ(storage->getCount(), 1);
    EXPECT_EQ(*second, 5);
    GNFree(second);

    // Deleting frees the referenced element (the leak checker would see it).
    storage->removeAndDeleteElementAtIndex(0);
    // The first integer no longer exists from here on, so nothing below may read it.
    EXPECT_EQ(storage->getCount(), 0);

    // Copies are simply dropped.
    GNStorage* copies = makeIntStorage({ 4, 5 });
    copies->removeAndDeleteElementAtIndex(0);
    EXPECT_EQ(intsOf(copies), (std::vector<int32_t> { 5 }));
    copies->release();
    storage->release();
}

TEST_F(GNStorageTest, SetCountGrowsWithZeroedElementsAndShrinksFromTheEnd)
{
    GNStorage* storage = makeIntStorage({ 1, 2, 3 });
    // Grows by 17 places, past the room that three additions needed, so the zeroes have to be
    // right in a block that has been enlarged.
    storage->setCount(20);
    std::vector<int32_t> expected = { 1, 2, 3 };
    expected.resize(20, 0);
    EXPECT_EQ(intsOf(storage), expected);

    // The third element, 3, drops off the end here. Its bytes may still lie in the block, which is
    // why growing back to three must clear the place again.
    storage->setCount(2);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2 }));
    // Growing again does not bring back the old bytes.
    storage->setCount(3);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 0 }));

    // Puts a 2 into the zeroed last place, so that no element is zero before zeroElements runs.
    // That call clears the values and keeps the count at three.
    storage->replaceElementAtIndex(&expected[1], 2);
    storage->zeroElements();
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 0, 0, 0 }));
    storage->release();
}

TEST_F(GNStorageTest, ChangingTheElementSizeKeepsTheBlockLargeEnough)
{
    // Four-byte elements first, then wider ones: the block must follow, or
    // the later elements would be written past its end.
    GNStorage* storage = makeIntStorage({ 1, 2 });
    // The count stays at two while the distance between elements becomes 16 bytes, so the room
    // needed for the same number of elements is four times as large.
    storage->setElementSize(16);
    const uint8_t wide[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    for (int i = 0; i < 10; ++i)
        storage->addElement(wide);
    ASSERT_EQ(storage->getCount(), 12);
    // Starts at 2 because the first two places were filled with four-byte elements and do not hold
    // the wide pattern.
    for (int32_t i = 2; i < 12; ++i)
        EXPECT_EQ(memcmp(storage->getElementAtIndex(i), wide, sizeof wide), 0) << i;
    int32_t first;
    // Element 0 begins at the start of the block whatever the element size is, so its first four
    // bytes must still hold the old value. Element 1 now begins elsewhere and is left out of the
    // check.
    memcpy(&first, storage->getElementAtIndex(0), sizeof first);
    EXPECT_EQ(first, 1);
    storage->release();
}

TEST_F(GNStorageTest, CreateWithStorageCopiesEverythingIntoAnIndependentStorage)
{
    GNStorage* original = makeIntStorage({ 3, 1, 4, 1, 5 });
    original->setEncoding(GNStorage::EncodingInt32);
    GNStorage* copy = GNStorage::createWithStorage(original);
    ASSERT_NE(copy, original);
    EXPECT_EQ(intsOf(copy), intsOf(original));
    EXPECT_EQ(copy->getEncoding(), GNStorage::EncodingInt32);
    EXPECT_NE(copy->getBytes(), original->getBytes());
    // Same element size: the elements lie four bytes apart.
    EXPECT_EQ(static_cast<uint8_t*>(copy->getElementAtIndex(1)) - static_cast<uint8_t*>(copy->getBytes()), 4);

    int32_t nine = 9;
    // Written to the original after copying; the copy still answers 3, so the two do not share a
    // block.
    original->replaceElementAtIndex(&nine, 0);
    EXPECT_EQ(intsOf(copy)[0], 3);
    original->release();

    // The copy mode is taken over too.
    GNStorage* referring = GNStorage::allocAndInit().detach();
    referring->addElement(&nine);
    GNStorage* referringCopy = GNStorage::createWithStorage(referring);
    // Copying a referring storage copies the pointers and not what they point to, so both storages
    // refer to the same integer, which has to outlive them.
    EXPECT_EQ(referringCopy->getElementAtIndex(0), &nine);
    referring->release();
}

TEST_F(GNStorageTest, SortsWithTheFunctionAndItsUserData)
{
    struct Case {
        const char* what;
        std::vector<int32_t> values;
        int direction;
        std::vector<int32_t> expected;
    };
    const Case kCases[] = {
        { "empty", {}, 1, {} },
        { "one element", { 4 }, 1, { 4 } },
        { "ascending", { 5, 3, 9, 1, 3 }, 1, { 1, 3, 3, 5, 9 } },
        { "descending through the user data", { 5, 3, 9, 1, 3 }, -1, { 9, 5, 3, 3, 1 } },
        { "reverse order", { 4, 3, 2, 1 }, 1, { 1, 2, 3, 4 } },
        { "negative numbers", { 0, -7, 7, -1 }, 1, { -7, -1, 0, 7 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNStorage* storage = makeIntStorage(c.values);
        // A local copy is needed because the table entry is const while the user data is a plain
        // void pointer. It only has to live as long as the sort call.
        int direction = c.direction;
        storage->sortUsingFunction(&compareInts, &direction);
        EXPECT_EQ(intsOf(storage), c.expected);
        storage->release();
    }
}

TEST_F(GNStorageTest, SortOfOrderedElementsOnlyChecksNeighbours)
{
    struct Counting {
        int calls = 0;
    };
    // Captures nothing, so that it converts to the function pointer the sort expects; the counter
    // comes in through the user data. That leaves none for compareInts, which then gets null and
    // sorts upwards.
    auto counted = [](const void* first, const void* second, void* userData) {
        ++static_cast<Counting*>(userData)->calls;
        return compareInts(first, second, nullptr);
    };
    GNStorage* storage = makeIntStorage({ 1, 2, 2, 5, 8 });
    void* block = storage->getBytes();
    Counting counting;
    storage->sortUsingFunction(counted, &counting);
    // Five elements have four neighbouring pairs, and four calls mean that nothing was compared
    // after the pass that found them in order. The two equal 2s count as ordered.
    EXPECT_EQ(counting.calls, 4);
    // The same block shows that elements already in order are not copied into a new one.
    EXPECT_EQ(storage->getBytes(), block);
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 2, 5, 8 }));
    storage->release();
}

TEST_F(GNStorageTest, SortKeepsRecordsWholeAndGroupsEqualKeys)
{
    struct Record {
        int32_t key;
        int32_t tag;
    };
    auto byKey = [](const void* first, const void* second, void*) {
        const auto* a = static_cast<const Record*>(first);
        const auto* b = static_cast<const Record*>(second);
        return (a->key > b->key) - (a->key < b->key);
    };
    // The tag is the record's own position in this array, so after sorting it tells which record
    // an element came from and which key belongs to it.
    const Record records[] = { { 3, 0 }, { 1, 1 }, { 3, 2 }, { 2, 3 }, { 1, 4 }, { 3, 5 } };
    // The element size covers the whole record, so key and tag have to move together.
    GNStorage* storage = makeStorage(sizeof(Record));
    for (const Record& record : records)
        storage->addElement(&record);
    storage->sortUsingFunction(byKey, nullptr);

    // Equal keys may come in any order, but each record keeps its own tag.
    std::vector<int32_t> keys;
    std::vector<bool> seen(6, false);
    for (int32_t i = 0; i < storage->getCount(); ++i) {
        const auto* record = static_cast<const Record*>(storage->getElementAtIndex(i));
        keys.push_back(record->key);
        // The tag is used as an index into records and seen below, so the test must stop on a
        // damaged one instead of reading outside them.
        ASSERT_GE(record->tag, 0);
        ASSERT_LT(record->tag, 6);
        // Catches a sort that moves keys without their tags; comparing the sorted keys alone would
        // not reveal it.
        EXPECT_EQ(records[record->tag].key, record->key);
        seen[static_cast<size_t>(record->tag)] = true;
    }
    EXPECT_EQ(keys, (std::vector<int32_t> { 1, 1, 2, 3, 3, 3 }));
    EXPECT_EQ(seen, std::vector<bool>(6, true));
    storage->release();
}

TEST_F(GNStorageTest, SortInByReferenceModeHandsOverTheStoredPointers)
{
    int32_t values[] = { 30, 10, 20 };
    GNStorage* storage = GNStorage::allocAndInit().detach();
    for (int32_t& value : values)
        storage->addElement(&value);
    // The compare function is given the stored pointers themselves, not the addresses of the
    // places that hold them, so compareInts can read the integers just as in a copying storage.
    storage->sortUsingFunction(&compareInts, nullptr);
    // The values 30, 10, 20 come out as the addresses of entries 1, 2 and 0. The array itself is
    // not rearranged.
    EXPECT_EQ(storage->getElementAtIndex(0), &values[1]);
    EXPECT_EQ(storage->getElementAtIndex(1), &values[2]);
    EXPECT_EQ(storage->getElementAtIndex(2), &values[0]);
    storage->release();
}

TEST_F(GNStorageTest, SortThatRaisesLeavesTheElementsAsTheyWere)
{
    auto raising = [](const void* first, const void* second, void* userData) {
        // The counter goes up before the test, so the first six comparisons answer and the seventh
        // raises. Sorting nine elements takes at least eight comparisons, so the exception is
        // certain to come, and it can come in the middle of the work.
        if (++*static_cast<int*>(userData) > 6)
            GNException::raiseWithFormat("GNTestException", "stop");
        return compareInts(first, second, nullptr);
    };
    GNStorage* storage = makeIntStorage({ 9, 8, 7, 6, 5, 4, 3, 2, 1 });
    int calls = 0;
    auto raised = raisedBy([&] { storage->sortUsingFunction(raising, &calls); });
    EXPECT_EQ(raised.name, "GNTestException");
    // The order is the one from before the call, so a sort that is interrupted shows no partial
    // result and a caller can go on using the storage.
    EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 9, 8, 7, 6, 5, 4, 3, 2, 1 }));
    storage->release();
}

TEST_F(GNStorageTest, ArchiveBytesAreBigEndianByTheEncoding)
{
    struct Case {
        const char* what;
        int32_t encoding;
        int32_t elementSize;
        std::vector<uint8_t> machine;  // little-endian values as the machine holds them
        std::vector<uint8_t> archived;
    };
    // The machine bytes are written little-endian; on a big-endian machine
    // they would already be the archive bytes.
    const Case kCases[] = {
        { "32-bit integers 0x01020304 and -2", GNStorage::EncodingInt32, 4,
            { 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF },
            { 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE } },
        { "32-bit floats 1.0 and -2.5", GNStorage::EncodingFloat32, 4,
            { 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0 },
            { 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00 } },
        { "16-bit integers 0x0102 and 0x0A0B", GNStorage::EncodingInt16, 2,
            { 0x02, 0x01, 0x0B, 0x0A },
            { 0x01, 0x02, 0x0A, 0x0B } },
        { "64-bit float 1.0", GNStorage::EncodingFloat64, 8,
            { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F },
            { 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
        { "records of two 32-bit integers", GNStorage::EncodingInt32, 8,
            { 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 },
            { 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02 } },
        { "raw bytes stay as they are", GNStorage::EncodingRawBytes, 3,
            { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 },
            { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 } },
    };
    // On a machine with the other byte order the expected machine bytes would be wrong, so the
    // build stops there instead of the test failing.
    static_assert(std::endian::native == std::endian::little, "the golden machine bytes are little-endian");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNStorage* storage = makeStorage(c.elementSize);
        storage->setEncoding(c.encoding);
        // The number of elements follows from the table: 8 machine bytes with an element size of 4
        // make 2 elements.
        const int32_t count = static_cast<int32_t>(c.machine.size()) / c.elementSize;
        for (int32_t i = 0; i < count; ++i)
            storage->addElement(c.machine.data() + i * c.elementSize);

        EXPECT_EQ(storage->getBytesInArchiveOrder(), c.archived);
        // Writing leaves the storage in machine order.
        EXPECT_EQ(bytesOf(storage, c.elementSize), c.machine);

        // Left in its initial referring mode on purpose: reading archive bytes has to set the
        // mode, element size, count and encoding by itself.
        GNStorage* read = GNStorage::allocAndInit().detach();
        ASSERT_TRUE(read->setBytesFromArchiveOrder(c.archived.data(), static_cast<int64_t>(c.archived.size()),
            c.elementSize, count, c.encoding));
        EXPECT_EQ(read->getCount(), count);
        EXPECT_EQ(read->getEncoding(), c.encoding);
        EXPECT_EQ(bytesOf(read, c.elementSize), c.machine);
        // Read storages hold copies: a further element is copied in.
        read->addElement(c.machine.data());
        EXPECT_EQ(memcmp(read->getLastElement(), c.machine.data(), static_cast<size_t>(c.elementSize)), 0);
        read->release();
        storage->release();
    }
}

TEST_F(GNStorageTest, RefusesArchiveBytesThatDoNotDescribeTheBlock)
{
    struct Case {
        const char* what;
        int64_t length;
        int32_t elementSize;
        int32_t count;
        bool nullBytes;
    };
    // Some cases agree with a plain length check and are wrong only by sign or zero: size 0 times
    // 5 is the length 0, and -4 times -2 is the length 8. Signs therefore have to be checked apart
    // from the product. For the large size the product is 2 to the power of 32, which does not fit
    // in 32 bits.
    constexpr Case kCases[] = {
        { "length shorter than the elements", 7, 4, 2, false },
        { "length longer than the elements", 12, 4, 2, false },
        { "negative count", 8, 4, -2, false },
        { "element size zero", 0, 0, 5, false },
        { "negative element size", 8, -4, -2, false },
        { "negative length", -8, 4, -2, false },
        { "count times size past 32 bits", 8, 0x40000000, 4, false },
        { "no bytes for a non-empty block", 8, 4, 2, true },
    };
    const uint8_t bytes[16] = { 0 };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts with contents and an encoding that differ from those passed in, so that a refusal
        // which had already changed something would be noticed.
        GNStorage* storage = makeIntStorage({ 1, 2, 3 });
        storage->setEncoding(GNStorage::EncodingInt16);
        // Bad archive bytes are reported by returning false, not by raising, so a caller has to
        // look at the result.
        EXPECT_FALSE(storage->setBytesFromArchiveOrder(c.nullBytes ? nullptr : bytes, c.length, c.elementSize,
            c.count, GNStorage::EncodingInt32));
        EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 3 }));
        EXPECT_EQ(storage->getEncoding(), GNStorage::EncodingInt16);
        storage->release();
    }

    // An empty block is a valid archive of no elements.
    GNStorage* empty = makeIntStorage({ 1 });
    // Null is accepted because there is nothing to read. The call still takes effect: the element
    // that was there before is gone.
    EXPECT_TRUE(empty->setBytesFromArchiveOrder(nullptr, 0, 4, 0, GNStorage::EncodingRawBytes));
    EXPECT_EQ(empty->getCount(), 0);
    empty->release();
}

TEST_F(GNStorageTest, CallerErrorsAreAssertionFailuresThatChangeNothing)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they get
        // the storage as an argument.
        void (*call)(GNStorage* storage);
        // The text of the failed condition as it appears in the exception's reason. It contains
        // parameter and field names, so renaming one of those in the storage means changing this
        // table too.
        const char* condition;
    };
    // Static, because lambdas without captures can still refer to a static variable, while an
    // automatic one would not be reachable from them.
    static int32_t element = 4;
    const Case kCases[] = {
        { "element below 0", [](GNStorage* s) { s->getElementAtIndex(-1); }, "index >= 0" },
        { "element at the count", [](GNStorage* s) { s->getElementAtIndex(3); }, "index < _numElements" },
        { "insert beyond the count", [](GNStorage* s) { s->insertElementAtIndex(&element, 4); },
            "index <= _numElements" },
        { "insert below 0", [](GNStorage* s) { s->insertElementAtIndex(&element, -1); }, "index >= 0" },
        { "replace at the count", [](GNStorage* s) { s->replaceElementAtIndex(&element, 3); },
            "index < _numElements" },
        { "remove at the count", [](GNStorage* s) { s->removeElementAtIndex(3); }, "index < _numElements" },
        { "delete below 0", [](GNStorage* s) { s->removeAndDeleteElementAtIndex(-1); }, "index >= 0" },
        { "add null", [](GNStorage* s) { s->addElement(nullptr); }, "anElement" },
        { "insert null", [](GNStorage* s) { s->insertElementAtIndex(nullptr, 0); }, "anElement" },
        { "replace with null", [](GNStorage* s) { s->replaceElementAtIndex(nullptr, 0); }, "anElement" },
        { "element size 0", [](GNStorage* s) { s->setElementSize(0); }, "size > 0" },
        { "negative capacity", [](GNStorage* s) { s->setCapacity(-1); }, "capacity >= 0" },
        { "negative count", [](GNStorage* s) { s->setCount(-1); }, "count >= 0" },
        { "switch mode while holding elements", [](GNStorage* s) { s->setRefersToElements(true); },
            "_numElements == 0" },
        { "set from another storage while holding elements",
            [](GNStorage* s) { s->setStorage(GNStorage::createWithStorage(s)); }, "_numElements == 0" },
        { "sort without a function", [](GNStorage* s) { s->sortUsingFunction(nullptr, nullptr); }, "compar" },
        { "copy from null", [](GNStorage*) { GNStorage::createWithStorage(nullptr); }, "storage" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNStorage* storage = makeIntStorage({ 1, 2, 3 });
        auto raised = raisedBy([&] { c.call(storage); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        // Comparing the end of the reason pins down which check failed without depending on the
        // text in front of it.
        EXPECT_TRUE(endsWith(raised.reason, std::string(": ") + c.condition + ".")) << raised.reason;
        // The checks have to come before any change, so that a caller who catches the exception
        // still has the three elements.
        EXPECT_EQ(intsOf(storage), (std::vector<int32_t> { 1, 2, 3 }));
        storage->release();
    }
}

TEST_F(GNStorageTest, ReferringStoragesCannotGiveArchiveBytesNorBeCopiedThroughTheClass)
{
    GNStorage* storage = GNStorage::allocAndInit().detach();
    int32_t value = 1;
    storage->addElement(&value);
    // Filled beforehand so that an assignment would be noticed; the byte is still there afterwards
    // because the call raised before returning anything.
    std::vector<uint8_t> bytes { 0xAA };
    // A referring storage holds addresses, which mean nothing outside the running process, so
    // turning its block into archive bytes is refused.
    auto raised = raisedBy([&] { bytes = storage->getBytesInArchiveOrder(); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_TRUE(endsWith(raised.reason, ": _storesElementsByReference == 0.")) << raised.reason;
    EXPECT_EQ(bytes, (std::vector<uint8_t> { 0xAA }));

    // The general copy() raises for a storage; createWithStorage is the call that does make a
    // copy, in both modes.
    raised = raisedBy([&] { storage->copy(); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    EXPECT_NE(raised.reason.find("not implemented yet in"), std::string::npos) << raised.reason;
    storage->release();
}
