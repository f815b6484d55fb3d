#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNEnumerator;
class GNList;
class GNString;

// A set of objects without duplicates, compared with isEqual. It keeps them
// in a list that every addition searches, so it suits modest sizes. A null
// set argument stands for the empty set. One thread uses a set at a time.
class GNSet : public GNObject {
    GN_DECLARE_CLASS(GNSet)
public:
    GNSet();
    ~GNSet() override;

    // Each replaces the contents. Objects that fail the validity test, and
    // null entries, are skipped.
    virtual void initWithList(GNList* list);
    virtual void initWithObject(GNObject* object);
    template <typename... Objects>
    void initWithObjects(GNObject* first, Objects*... others)
    {
        GNObject* objects[] = { first, static_cast<GNObject*>(others)... };
        initWithObjectArray(objects, static_cast<int32_t>(sizeof...(Objects)) + 1);
    }
    virtual void initWithSet(GNSet* set);

    virtual int32_t getCount();
    // The stored object equal to the argument, or null.
    virtual GNObject* getMember(GNObject* object);
    // Walks a snapshot: the set may change meanwhile. Autoreleased.
    virtual GNEnumerator* getObjectEnumerator();
    // The set's own list, not a copy.
    virtual GNList* getAllObjects();
    virtual void setSet(GNSet* set);
    virtual bool containsObject(GNObject* object);
    bool containsObjectIdenticalTo(GNObject* object);
    virtual bool intersectsSet(GNSet* set);
    virtual bool isEqualToSet(GNSet* set);
    virtual bool isSubsetOfSet(GNSet* set);

    // Adds unless an equal object is present; null is an assertion failure.
    virtual void addObject(GNObject* object);
    // Removes the equal object; an absent one is a fatal error.
    virtual void removeObject(GNObject* object);
    virtual void addObjectsFromList(GNList* list);
    virtual void intersectSet(GNSet* set);
    virtual void minusSet(GNSet* set);
    virtual void unionSet(GNSet* set);
    virtual void removeAllObjects();

    GNString* getObjectDescription() override;

    // Binary coding, class version 1: the list of members. A set of version
    // 0 held none in the archive and reads empty.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // A fresh list, so that the source may be this set's own list.
    void replaceList();
    void initWithObjectArray(GNObject* const* objects, int32_t count);
    // The objects of a list, held while a walk may remove them.
    static GNOwned<GNList> createSnapshotOfList(GNList* list);

    GNRef<GNList> _list;
};
