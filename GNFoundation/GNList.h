#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNCoder;
class GNEnumerator;
struct GNHashTableCore;
struct GNListIndexRecord;

// The two questions a list asks a qualifier when it filters itself. The
// qualifier classes of the interface-definition layer answer them; the list
// needs nothing else of them, so this is all that is declared here.
class GNQualifier : public GNObject {
public:
    // True when every object passes, so that filtering can hand back the list.
    virtual bool acceptsAllObjects() = 0;
    virtual bool acceptsObject(GNObject* object) = 0;
};

// Orders two objects for sorting: negative, zero or positive.
using GNListCompareFunction = int (*)(GNObject* first, GNObject* second, void* userData);

// The ordered collection of objects: a growable array of object pointers that
// retains what it holds (unless retaining is disabled). Caller errors (an index
// out of range, a nil object where none is allowed, an object not in the list)
// are fatal errors, not exceptions. A list has no lock: one thread at a time.
class GNList : public GNObject {
    GN_DECLARE_CLASS(GNList)
public:
    // Autoreleased. A null first argument gives an empty list; any other
    // argument that is null or fails the object validity test is skipped.
    template <typename... Objects>
    static GNList* createWithObjects(Objects*... objects)
    {
        GNObject* list[] = { static_cast<GNObject*>(objects)..., nullptr };
        return createWithObjectArray(list, sizeof...(Objects));
    }
    // The same, owned by the caller (+1).
    template <typename... Objects>
    static GNOwned<GNList> createRetainedWithObjects(Objects*... objects)
    {
        GNObject* list[] = { static_cast<GNObject*>(objects)..., nullptr };
        return createRetainedWithObjectArray(list, sizeof...(Objects));
    }
    static GNList* createWithObjectArray(GNObject* const* objects, int32_t count);
    static GNOwned<GNList> createRetainedWithObjectArray(GNObject* const* objects, int32_t count);
    static GNList* createWithList(GNList* list);
    // Created on the first request and never released.
    static GNList* getSharedList();

    GNList();
    ~GNList() override;

    int32_t getCount() const { return _numElements; }
    GNObject* getObjectAtIndex(int32_t index);
    GNObject* getObjectAtIndexChecked(int32_t index);
    GNObject* getFirstObject();
    GNObject* getLastObject();

    // Null is never found.
    int32_t getIndexOfObjectIdenticalTo(GNObject* object);
    int32_t getIndexOfObject(GNObject* object);
    bool containsObjectIdenticalTo(GNObject* object);
    bool containsObject(GNObject* object);

    // Autoreleased; walks a snapshot, so the list may change meanwhile.
    GNEnumerator* getObjectEnumerator();
    // The list itself (not a copy) when the qualifier is null or accepts every
    // object; otherwise a new autoreleased list.
    virtual GNList* getFilteredListWithQualifier(GNQualifier* qualifier);
    // Autoreleased.
    GNList* getSortedListUsingFunction(GNListCompareFunction function, void* userData);

    void addObject(GNObject* object);
    void addObjectIfAbsent(GNObject* object);
    void addObjectsFromList(GNList* list);
    void addObjectsFromListIfAbsent(GNList* list);
    void insertObjectAtIndex(GNObject* object, int32_t index);
    // The old object is autoreleased, not released.
    void setObjectAtIndex(GNObject* object, int32_t index);
    void removeObjectAtIndex(int32_t index);
    void removeObject(GNObject* object);
    void removeObjectIdenticalTo(GNObject* object);
    void removeLastObject();
    void removeAllObjects();
    void setObjectsFromList(GNList* list);

    // Reordering changes no reference count.
    void exchangeObjectsAtIndexes(int32_t firstIndex, int32_t secondIndex);
    void reverseObjects();
    void moveObjectAtIndexToFront(int32_t fromIndex);
    void moveObjectAtIndexToEnd(int32_t fromIndex);
    void moveObjectToFront(GNObject* object);
    void moveObjectToEnd(GNObject* object);
    // The index counts in the list without the object; beyond its end means last.
    void moveObjectToIndex(GNObject* object, int32_t index);
    // Gathers the objects into one run, in their old order, and moves the run.
    void moveObjectsToIndex(GNList* objects, int32_t index);
    // Not stable: objects that compare equal may change their order. When the
    // function raises, the list is left as it was.
    void sortUsingFunction(GNListCompareFunction function, void* userData);

    // Overwrites this list's pointers with those of a list of the same count,
    // without retain changes.
    void copyObjectPointersFromList(GNList* otherList);
    // Moves every object, in order, to the front of the target; this list ends
    // empty. Ownership passes with the pointers. atEnd must be false.
    void transferObjectsToFrontOfList(GNList* targetList, bool atEnd);

    void ensureCapacity(int32_t count);
    void disableRetaining();
    bool isRetainingDisabled() const { return _retainingDisabled; }
    // A decoded list retains its elements, whatever its archive says: they
    // live in the reader's table only while the graph is read. Its owner,
    // once the graph is read (awakeFromCoder) and where it guarantees that
    // the elements outlive the list (back references to its own owners),
    // calls this: a list archived as not retaining lets go of its elements
    // and stops retaining. Anything else is left as it is.
    void honourArchivedRetaining();
    void setAllowsNilObjects(bool allowsNil);
    bool allowsNilObjects() const { return _allowsNil; }
    // An identity index for long runs of identity lookups (the archiver's
    // tables). Changing the list makes the next lookup rebuild it.
    void setUsesHashIndex(bool usesHashIndex);

    // Keyed archives: "count", then the objects under "0", "1", …
    bool supportsKeyValueCoding() override;
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;

    GNString* getObjectDescription() override;
    GNString* getShortDescription() override;
    GNString* getDebugDescription() override;
    bool isEqual(GNObject* other) override;
    bool doesContain(GNObject* object) override;

    // Binary coding, version 3 of "GNList": the retaining and allows-nil flags,
    // the count and the objects.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

    // Makes room for `count` pointers; the array grows geometrically inside.
    bool reserve(int64_t count);
    void retainObject(GNObject* object);
    void releaseObject(GNObject* object);
    // Every change of the stored pointers goes through here, so that an
    // identity index never answers from an old state.
    void noteContentChanged() { _hashIndexStale = true; }

    GNObject** _dataPtr = nullptr;
    int32_t _numElements = 0;
    int32_t _capacity = 0;
    bool _retainingDisabled = false;
    bool _allowsNil = false;
    bool _archivedRetainingDisabled = false;  // what the archive it was read from said

private:
    bool resizeArray(int64_t capacity);
    // Takes the object out at fromIndex and puts it in at toIndex of the
    // shortened list (at its end when toIndex is beyond it).
    void moveObjectFromIndexToIndex(int32_t fromIndex, int32_t toIndex);
    void buildHashIndex();
    void destroyHashIndex();

    bool _usesHashIndex = false;
    bool _hashIndexStale = false;
    GNHashTableCore* _hashIndex = nullptr;
    GNListIndexRecord* _hashIndexRecords = nullptr;
};
