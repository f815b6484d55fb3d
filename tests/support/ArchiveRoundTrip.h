#pragma once

#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class GNData;
class GNDictionary;
class GNObject;
class GNTypedStream;

// Archiving through the real coders, for the archive tests of model and audio
// classes: a graph goes to bytes and comes back through a new reader that
// admits only the classes a test names (besides the value classes every
// reader admits).

// The bare object-graph stream GNArchiver makes of the graph; a test failure
// and null when the archiver fails.
GNData* archivedGraph(GNObject* root);
// The root GNUnarchiver reads from a graph stream, or null.
GNObject* unarchivedGraph(GNData* data, std::initializer_list<const char*> allowedClasses);
// Both in one; null when either fails or the root is of another class.
template <typename T>
T* binaryRoundTrip(GNObject* root, std::initializer_list<const char*> allowedClasses)
{
    GNData* data = archivedGraph(root);
    return data ? dynamic_cast<T*>(unarchivedGraph(data, allowedClasses)) : nullptr;
}

// The key-value archive of a graph (format 0 XML, 1 old-style text, 2 binary
// graph of the archive dictionary), and the root read back from it.
GNData* keyValueArchivedGraph(GNObject* root, int32_t format = 0);
GNObject* keyValueUnarchivedGraph(GNData* data, std::initializer_list<const char*> allowedClasses);
// The object dictionaries ("objects") of an XML key-value archive, in order.
std::vector<GNDictionary*> keyValueObjectDictionaries(GNData* data);

// What the head of a graph stream says, read back with the typed stream
// itself: the class table and the class of every object. `values` stands at
// the first value of the root object, so a test reads the fields as written.
struct GraphStreamHead {
    bool valid = false;
    std::map<std::string, int32_t> versions;  // class name -> version
    std::vector<std::string> objectClasses;   // object 1 (the root) first
    GNRef<GNTypedStream> values;
};
GraphStreamHead readGraphStreamHead(GNData* data);

// A graph stream written value by value, as an older program wrote it: the
// class table (name and version, numbered from 1 in order), the class number
// of every object, then whatever `values` writes for the objects in order.
struct ArchivedClass {
    const char* name;
    int32_t version;
};
GNData* handWrittenGraph(const std::vector<ArchivedClass>& classes, const std::vector<int32_t>& objectClasses,
    const std::function<void(GNTypedStream*)>& values);

// The values of the binary archiver's own forms that typed-stream writes do
// not spell out by themselves.
void writeArchivedBool(GNTypedStream* stream, bool value);  // char "Y" or "N"
// A GNData's archived values: its byte-order code (and the "swapped" mark
// when it has one), its length, and the block, given here already in the
// archive's byte order.
void writeArchivedData(GNTypedStream* stream, int32_t swapEncoding, const std::vector<uint8_t>& archivedBytes);
// A string object's archived values.
void writeArchivedString(GNTypedStream* stream, const char* text);

// Floats as big-endian bytes, the archive form of a block with byte-order
// code 2.
std::vector<uint8_t> bigEndianFloats(std::initializer_list<float> values);
