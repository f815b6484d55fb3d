#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class GNCoder;
class GNData;
class GNFilePath;
class GNList;

// Maps keys (compared with isEqual) to objects. Entries keep the order in which
// their keys were first stored, which is also the order property lists write
// them in. Lookup is linear by default; a dictionary that is read often keeps
// a sorted index of key hashes for binary search, at the price of a rebuild on
// every removal. One thread uses a dictionary at a time.
class GNDictionary : public GNObject {
    GN_DECLARE_CLASS(GNDictionary)
public:
    // Pairs of object and key, object first; autoreleased. A null object ends
    // the list; an object without a key is logged and ends it too.
    template <typename... Pairs>
    static GNDictionary* createWithObjectsAndKeys(Pairs... pairs)
    {
        static_assert(sizeof...(Pairs) % 2 == 0, "objects and keys come in pairs");
        static_assert((std::is_convertible_v<Pairs, GNObject*> && ...), "objects and keys are objects");
        GNObject* list[] = { static_cast<GNObject*>(pairs)..., nullptr };
        return createWithObjectsAndKeysArray(list, static_cast<int32_t>(sizeof...(Pairs)));
    }
    static GNDictionary* createWithObjectsAndKeysArray(GNObject* const* pairs, int32_t count);
    // Null gives an empty dictionary.
    static GNDictionary* createWithDictionary(GNDictionary* dictionary);

    // --- Property lists ---------------------------------------------------
    // Trees of dictionaries, lists, strings, numbers, data and typed values.
    // Readers answer an autoreleased dictionary, or null with a log line for
    // a list they cannot read; nothing they read raises.

    // A file in the old-style text form (its first character "{") is read as
    // text, any other as an XML property list.
    static GNDictionary* createWithContentsOfFile(GNFilePath* path);
    // The same test and readers for bytes in memory.
    static GNDictionary* createWithXMLPropertyListData(GNData* data);
    // Process-wide: false (the default) lets the XML reader condense runs of
    // white space in text, true keeps them.
    static void setXMLPreservesWhiteSpace(bool preserves);

    // Autoreleased. The XML form raises "GNInternalInconsistencyException"
    // for an object outside the property-list classes; the text form leaves
    // such objects out.
    GNData* createXMLPropertyListData();
    GNData* createTextPropertyListData();

    // The registry form, under a key path "HKEY_CURRENT_USER\…" or
    // "HKEY_LOCAL_MACHINE\…" with at least two more keys. Reading a path
    // that does not exist creates it and answers an empty dictionary; null for
    // a path that cannot be used. Writing prunes keys the dictionary no
    // longer holds and leaves unchanged values alone. Archived objects read
    // back when of the value classes or of those the coder's allow-list
    // admits.
    static GNDictionary* createWithRegistryPath(GNString* path, GNCoder* allowedClasses = nullptr);
    bool writeToRegistryPath(GNString* path);

    GNObject* getObjectForKey(GNObject* key);
    // Finds the key by pointer identity, not by equality.
    GNObject* getObjectForKeyIdenticalTo(GNObject* key);
    bool containsKey(GNObject* key);
    // The dictionary's own lists, not copies: read them in parallel, never
    // change them.
    GNList* getKeys();
    GNList* getObjects();
    int32_t getCount();
    // Every key whose object is equal to the given one, in order; autoreleased.
    GNList* getKeysForObject(GNObject* object);
    bool allowsNilObjects();

    // Replacing the object of a stored key keeps the stored key object.
    void setObjectForKey(GNObject* object, GNObject* key);
    // Finds the key by pointer identity and never consults the hash index, so
    // keys that are equal but distinct objects get entries of their own.
    void setObjectForKeyIdenticalTo(GNObject* object, GNObject* key);
    // The position the entry had, or -1 when no equal key is present.
    int32_t removeObjectForKey(GNObject* key);
    // Removes every entry whose object is equal to the given one.
    void removeObject(GNObject* object);
    void removeAllObjects();
    void addEntriesFromDictionary(GNDictionary* dictionary);
    // Like addEntriesFromDictionary, except that where both hold a dictionary
    // of this one's class under the same key, the inner ones are merged in
    // turn. The inner dictionary of this one is changed in place, so an inner
    // dictionary that was stored from elsewhere changes there too.
    void mergeDictionary(GNDictionary* dictionary);
    // Same keys and objects in the same order; null empties the dictionary.
    void setDictionary(GNDictionary* dictionary);
    void setAllowsNilObjects(bool allowsNil);
    void setUsesHashIndex(bool usesIndex);
    bool usesHashIndex() const { return _usesIndex; }

    // Multi-line, nested dictionaries indented by one tab per level.
    GNString* getObjectDescription() override;
    // The root object's form: class name and address.
    GNString* getShortDescription() override;
    // Same class, same keys, equal objects; the order does not matter.
    bool isEqual(GNObject* other) override;
    // Keyed archives: the key list under "keys", the object list under
    // "objects". The lists are taken as decoded; once the whole archive is
    // read (awakeFromCoder) the entries are rebuilt from them, so that lists
    // of different lengths or shared with other objects cannot break the
    // dictionary.
    bool supportsKeyValueCoding() override;
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

    // Key-value coding on a dictionary reads and writes its entries.
    void setValueForKey(GNObject* value, GNString* key) override;
    GNObject* getValueForKey(GNString* key) override;

    // Binary coding: the key list and the object list, as objects.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    // Checks the decoded lists, which are complete only now.
    void awakeFromUnarchiver(GNObject* unarchiver) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // One slot of the key-hash index, an open-addressing table from a key's
    // hash to its position; an empty slot has position -1.
    struct IndexEntry {
        GNHash hash;
        int32_t position;
    };

    void requireLists();
    int32_t findPosition(GNObject* key);
    // The object at a key's position, or null where the object list is
    // shorter: a dictionary read from an archive holds the archive's lists,
    // of any lengths, until it awakes, and may be asked before.
    GNObject* objectAtPosition(int32_t position);
    int32_t findInIndex(GNObject* key);
    void rebuildIndex();
    void insertIntoIndex(GNObject* key, int32_t position);
    void storeAtPosition(int32_t position, GNObject* object);
    // The key found by equality, or by identity.
    void storeForKey(GNObject* object, GNObject* key, bool byIdentity);
    void appendEntry(GNObject* object, GNObject* key);

    GNRef<GNList> _keys;
    GNRef<GNList> _objects;
    bool _usesIndex = false;
    std::vector<IndexEntry> _index;  // a power of two in size, at most half full
    int32_t _indexCount = 0;
    // Keys whose hash may change while they are stored (mutable strings): a
    // lookup that misses the index looks for them one by one.
    int32_t _changeableKeyCount = 0;
};
