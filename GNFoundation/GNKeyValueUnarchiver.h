#pragma once

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GNData;
class GNDictionary;
class GNFilePath;
class GNKeyValueUnarchiver;
class GNList;
class GNString;

// What an unarchiver asks the one who reads an archive, object by object.
// None of them is required.
class GNKeyValueUnarchiverDelegate {
public:
    virtual ~GNKeyValueUnarchiverDelegate() = default;
    // May supply the object for a dictionary (retained by the unarchiver);
    // null lets the unarchiver create it from "@isa".
    virtual GNObject* createObjectForDictionary(GNKeyValueUnarchiver* unarchiver, GNDictionary* dictionary);
    virtual void unarchiverWillDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary);
    virtual void unarchiverDidDecodeObject(GNKeyValueUnarchiver* unarchiver, GNObject* object,
        GNDictionary* dictionary);
};

// The keyed reader of key-value archives in all three forms (XML or text
// property list, or a binary object-graph stream of the archive dictionary).
// It creates every object of the "objects" list first, only of classes its
// allow-list admits, then lets each read its values, then awakes them. A
// damaged or hostile archive reads as null with a log line: it never raises
// out of the reader, and the objects it made for it (not those the delegate
// supplied) let go of their members once the reader forgets them, unless
// something outside holds them, so that no loop among them outlives the
// archive. Objects an accepted archive leaves unreached from its root go the
// same way at once, when the reader awakes the objects itself. One thread
// uses an unarchiver at a time.
class GNKeyValueUnarchiver : public GNCoder {
    GN_DECLARE_CLASS(GNKeyValueUnarchiver)
public:
    // Each answers the root (autoreleased) or null.
    virtual GNObject* decodeRootObjectFromFile(GNFilePath* path);
    virtual GNObject* decodeRootObjectFromDictionary(GNDictionary* archive);
    // While an object decodes: its dictionary's value under the first key is
    // stored under the second key too.
    virtual void copyValueFromKeyToKey(GNString* key, GNString* otherKey);
    // Decompresses when a compressor is set.
    GNObject* getRootObjectForData(GNData* data) override;

    // Not retained.
    void setDelegate(GNKeyValueUnarchiverDelegate* delegate) { _delegate = delegate; }
    // On by default: every decoded object gets awakeFromCoder at the end.
    void setAwakesObjects(bool awakes) { _awakesObjects = awakes; }
    // The objects of the last decoding, in archive order; kept after it.
    GNList* getDecodedObjects();
    // For a reader that does not awake the objects: its caller found the
    // decoded graph damaged after all (a view among its own subviews). The
    // objects this reader made go as those of a refused archive.
    void refuseDecodedObjectsForCaller();

    // Process-wide: while on, each file is parsed once; switching off lets
    // every parsed file go.
    static void setCachesParsedFiles(bool caches);
    static bool cachesParsedFiles();

    bool isKeyedDecoder() override;
    // Once an object has set an error message: the archive then reads as
    // null with that message in the log.
    bool hasFailed() override;
    // The value under the key, or under "@" and the key the object whose
    // "@id" is stored there; whichever comes first in the dictionary.
    GNObject* decodeObjectForKey(GNString* key) override;
    bool hasObjectForKey(GNString* key) override;
    // Numbers read as numbers, strings by their float value, anything else
    // as 0; ints and chars saturate.
    bool decodeBoolForKey(GNString* key) override;
    char decodeCharForKey(GNString* key) override;
    int32_t decodeIntForKey(GNString* key) override;
    float decodeFloatForKey(GNString* key) override;
    double decodeDoubleForKey(GNString* key) override;
    // From the dictionaries the archiver writes; zeros for anything else.
    GNRect decodeRectForKey(GNString* key) override;
    GNSize decodeSizeForKey(GNString* key) override;
    GNPoint decodePointForKey(GNString* key) override;
    // Does nothing: bytes are read with decodeBytesWithReturnedLengthForKey.
    void decodeBytesForKey(void* buffer, int32_t length, GNString* key) override;
    // The stored data's bytes, not copied (they live as long as the archive),
    // or null with a length of 0.
    const void* decodeBytesWithReturnedLengthForKey(int32_t* length, GNString* key) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNObject* valueForKey(GNString* key);
    double numberForKey(GNString* key);
    GNObject* objectWithIdentifier(GNObject* identifier);
    // The position in the current record of the first key that is the key
    // itself or "@" and the key (then *reference is set: the value is the
    // identifier of an object of the archive); -1 for none.
    int32_t findKey(GNString* key, bool* reference);
    int32_t findKeyInRecord(GNDictionary* values, GNString* key, bool* reference);
    // Lets go of what findKey took of a record's keys.
    void forgetRecordKeys();
    static GNDictionary* parseFile(GNFilePath* path);
    bool createObjects(GNList* dictionaries);
    bool decodeObjects(GNList* dictionaries);
    bool relationshipsHoldTheirDestinationClasses();
    void forgetDecodedObjects();
    // The decoded objects this reader created, not those the delegate supplied.
    std::vector<GNObject*> getMadeObjects();
    // A refused archive: its made objects leave the decoded list and wait,
    // until the reader forgets them, to let go of their members.
    void refuseDecodedObjects();
    void letGoOfRefusedObjects();

    GNRef<GNList> _decodedObjects;
    std::unordered_map<int64_t, GNObject*> _objectsByIdentifier;  // into _decodedObjects
    // The decoded objects the delegate supplied rather than this reader made:
    // a refused archive leaves them as they were.
    std::unordered_set<GNObject*> _suppliedObjects;
    GNRef<GNObject> _currentObject;
    GNRef<GNDictionary> _currentDictionary;
    // The current record's keys, taken once for all the questions about it
    // (the record is held, so that its address cannot come back as
    // another): a short record's keys with their lengths; a long record's
    // (a long list's) in a table, each under its own text and, with an "@",
    // also under the text after it, for the first key with that text.
    struct RecordKey {
        GNRef<GNString> key;
        int32_t length;
        int32_t position;
    };
    GNRef<GNDictionary> _tabledRecord;
    int32_t _tabledKeyCount = -1;
    std::vector<RecordKey> _recordKeys;
    std::unordered_map<std::string, std::pair<int32_t, bool>> _keyTable;
    // The last key found, for the decode that follows the question whether
    // the record holds it; key and record are held so that neither address
    // can come back as another.
    GNRef<GNString> _lastKey;
    GNRef<GNDictionary> _lastRecord;
    int32_t _lastKeyCount = -1;
    int32_t _lastPosition = -1;
    bool _lastReference = false;
    GNRef<GNList> _refusedObjects;
    GNKeyValueUnarchiverDelegate* _delegate = nullptr;
    bool _awakesObjects = true;
};
