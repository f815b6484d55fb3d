#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

struct GNHashTableCore;

// The ordered collection of objects: a growable array of object pointers that
// retains what it holds (unless retaining is disabled). Caller errors (an index
// out of range, a nil object where none is allowed, an object not in the list)
// are fatal errors, not exceptions.
class GNList : public GNObject {
    GN_DECLARE_CLASS(GNList)
public:
    // Autoreleased; arguments that fail the object validity test are skipped.
    template <typename... Objects>
    static GNList* createWithObjects(Objects*... objects)
    {
        GNObject* list[] = { static_cast<GNObject*>(objects)..., nullptr };
        return createWithObjectArray(list, sizeof...(Objects));
    }
    // The same, owned by the caller (+1).
    template <typename... Objects>
    static GNList* createRetainedWithObjects(Objects*... objects)
    {
        GNObject* list[] = { static_cast<GNObject*>(objects)..., nullptr };
        return createRetainedWithObjectArray(list, sizeof...(Objects));
    }
    static GNList* createWithObjectArray(GNObject* const* objects, int32_t count);
    static GNList* createRetainedWithObjectArray(GNObject* const* objects, int32_t count);
    static GNList* createWithList(GNList* list);

    GNList();
    ~GNList() override;

    int32_t getCount() const { return _numElements; }
    GNObject* getObjectAtIndex(int32_t index);
    GNObject* getObjectAtIndexChecked(int32_t index);
    GNObject* getFirstObject();
    GNObject* getLastObject();

    int32_t getIndexOfObjectIdenticalTo(GNObject* object);
    int32_t getIndexOfObject(GNObject* object);
    bool containsObjectIdenticalTo(GNObject* object);
    bool containsObject(GNObject* object);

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

    void ensureCapacity(int32_t count);
    void disableRetaining();
    bool isRetainingDisabled() const { return _retainingDisabled; }
    void setAllowsNilObjects(bool allowsNil);
    bool allowsNilObjects() const { return _allowsNil; }

    GNString* getObjectDescription() override;
    GNString* getShortDescription() override;
    GNString* getDebugDescription() override;
    bool isEqual(GNObject* other) override;
    bool doesContain(GNObject* object) override;

protected:
    void releaseObjects() override;

    // Makes room for `count` pointers; the array grows geometrically inside.
    bool reserve(int32_t count);
    void retainObject(GNObject* object);
    void releaseObject(GNObject* object);

    GNObject** _dataPtr = nullptr;
    int32_t _numElements = 0;
    int32_t _capacity = 0;
    bool _retainingDisabled = false;
    bool _allowsNil = false;
    GNHashTableCore* _hashIndex = nullptr;
};
