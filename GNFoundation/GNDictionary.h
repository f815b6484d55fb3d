#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <utility>
#include <vector>

class GNList;

// Maps keys (compared with isEqual) to objects. Entries keep the order in which
// their keys were first stored. Lookup is linear by default; a dictionary that
// is read often keeps a sorted index of key hashes for binary search.
class GNDictionary : public GNObject {
    GN_DECLARE_CLASS(GNDictionary)
public:
    // Pairs of object and key, object first; autoreleased.
    template <typename... Pairs>
    static GNDictionary* createWithObjectsAndKeys(Pairs*... pairs)
    {
        static_assert(sizeof...(Pairs) % 2 == 0, "objects and keys come in pairs");
        GNObject* list[] = { static_cast<GNObject*>(pairs)..., nullptr };
        return createWithObjectsAndKeysArray(list, sizeof...(Pairs));
    }
    static GNDictionary* createWithObjectsAndKeysArray(GNObject* const* pairs, int32_t count);
    static GNDictionary* createWithDictionary(GNDictionary* dictionary);

    GNObject* getObjectForKey(GNObject* key);
    GNObject* getObjectForKeyIdenticalTo(GNObject* key);
    bool containsKey(GNObject* key);
    // The dictionary's own lists: read them in parallel, never change them.
    GNList* getKeys();
    GNList* getObjects();
    int32_t getCount();
    GNList* getKeysForObject(GNObject* object);
    bool allowsNilObjects();

    void setObjectForKey(GNObject* object, GNObject* key);
    void setObjectForKeyIdenticalTo(GNObject* object, GNObject* key);
    int32_t removeObjectForKey(GNObject* key);
    void removeObject(GNObject* object);
    void removeAllObjects();
    void addEntriesFromDictionary(GNDictionary* dictionary);
    void setDictionary(GNDictionary* dictionary);
    void setAllowsNilObjects(bool allowsNil);
    void setUsesHashIndex(bool usesIndex);
    bool usesHashIndex() const { return _usesIndex; }

    GNString* getObjectDescription() override;
    GNString* getShortDescription() override;
    bool isEqual(GNObject* other) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct IndexEntry {
        int64_t hash;
        int32_t position;
    };

    int32_t findPosition(GNObject* key);
    int32_t findInIndex(GNObject* key);
    void rebuildIndex();
    void storeAtPosition(int32_t position, GNObject* object);

    GNRef<GNList> _keys;
    GNRef<GNList> _objects;
    bool _usesIndex = false;
    std::vector<IndexEntry> _index;
};
