#pragma once

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNData;
class GNDictionary;
class GNFilePath;
class GNList;
class GNString;

// The keyed writer: stores an object graph as a property list, one
// dictionary per object under "objects", each holding "@id" (the object's
// number, 0 for the root), "@isa" (its class name) and the object's values
// under its keys; another object is stored under "@" and the key as its
// number. Strings, numbers, data and typed values (exact classes) are stored
// inline. The archive dictionary is written as an XML property list (the
// default), an old-style text property list, or a binary object-graph
// stream. One thread uses an archiver at a time.
class GNKeyValueArchiver : public GNCoder {
    GN_DECLARE_CLASS(GNKeyValueArchiver)
public:
    enum : int32_t { FormatXML = 0, FormatText = 1, FormatBinary = 2 };

    void setOutputFormat(int32_t format);
    int32_t getOutputFormat() const { return _outputFormat; }

    // The data written to the path (replaced atomically); false when no data
    // was produced or the write failed.
    virtual bool writeRootObjectToFilePath(GNObject* rootObject, GNFilePath* path);

    bool isKeyedEncoder() override;
    void encodeBoolForKey(bool value, GNString* key) override;
    void encodeCharForKey(char value, GNString* key) override;
    void encodeIntForKey(int32_t value, GNString* key) override;
    void encodeFloatForKey(float value, GNString* key) override;
    void encodeDoubleForKey(double value, GNString* key) override;
    // Dictionaries "x", "y", "width", "height" of float numbers.
    void encodeRectForKey(GNRect rect, GNString* key) override;
    void encodeSizeForKey(GNSize size, GNString* key) override;
    void encodePointForKey(GNPoint point, GNString* key) override;
    // Null stores nothing.
    void encodeObjectForKey(GNObject* object, GNString* key) override;
    // Only the object's number: the object gets a dictionary of its own only
    // when some encodeObjectForKey reaches it too.
    void encodeObjectReferenceForKey(GNObject* object, GNString* key) override;
    // A copy of the bytes as a data object.
    void encodeBytesForKey(const void* bytes, int32_t length, GNString* key) override;

    // Autoreleased, compressed when a compressor is set; null for an unknown
    // output format or a null root.
    GNData* getDataForRootObject(GNObject* rootObject) override;
    // Read back by a new key-value unarchiver with this coder's compressor
    // and allow-list.
    GNObject* getRootObjectForData(GNData* data) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The object's number: its place among the objects met, added when new.
    int32_t numberOfObject(GNObject* object);
    GNDictionary* currentDictionary();
    GNString* referenceKeyFor(GNString* key);
    void storeValueForKey(GNObject* value, GNString* key, const char* operation);
    void writeObject(int32_t number);
    void reset();

    GNRef<GNList> _objects;                       // every object met; index = number
    std::vector<GNRef<GNDictionary>> _values;     // by number; null for objects only referenced
    std::vector<bool> _done;                      // by number: values written
    GNRef<GNList> _dictionariesInOrder;           // the object dictionaries as they were created
    GNRef<GNObject> _currentObject;
    GNRef<GNDictionary> _currentDictionary;
    int32_t _outputFormat = FormatXML;
    GNRef<GNDictionary> _referenceKeys;           // key -> "@" + key
};
