#pragma once

#include "GNFoundation/GNCoder.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class GNDictionary;
class GNFile;
class GNFilePath;
class GNList;
class GNTypedStream;

// The unkeyed coder that writes object graphs in binary form: bare
// object-graph streams (into a GNData or a file) and "GNOA" chunk files.
//
// Object-graph stream, in typed-stream values: int 1; the class count K and
// K times class number, version and name; the object count N and N class
// numbers; then each object's values, object 1 (the root) first. Objects are
// numbered by their place in the table (index + 1), found in a first walk of
// encodeWithCoder calls (phase 1) and written in a second (phase 2). The
// class table also holds, behind the objects' classes, every superclass of
// theirs with a version other than 0, so that each class of an object's
// chain reads its part with the version it was written with; an archive
// without such an entry reads that class as version 0, as it always did.
//
// "GNOA" file: the magic 0x474E4F41, then chunks of a four-character tag, a
// big-endian length L and L bytes: a version number for "VRSN", the 8-bit text
// of a string, the bytes of a data, else an object-graph stream.
class GNArchiver : public GNCoder {
    GN_DECLARE_CLASS(GNArchiver)
public:
    // A bare object-graph stream. The file is replaced whole (written beside
    // it, synced, renamed), never left half written.
    virtual bool writeRootObjectToFilePath(GNObject* rootObject, GNFilePath* path);
    virtual bool encodeRootObjectToStream(GNObject* rootObject, GNTypedStream* stream);
    // One chunk per key, in the dictionary's key order. Keys are strings of
    // exactly four characters ("GNCodingException" otherwise; nothing is
    // written). The old file is replaced only once the whole archive is
    // written and synced; a failing chunk leaves it as it was.
    virtual bool writeObjectsToFile(GNDictionary* chunks, GNFilePath* path);
    // The neighbour name: the last character becomes "+" when it is "-",
    // else "-" (/songs/a.mar gives /songs/a.ma-).
    virtual GNFilePath* getSecureFilePath(GNFilePath* path);
    void setWritesSecurely(bool writesSecurely) { _writesSecurely = writesSecurely; }

    virtual void collectObjectGraph();
    virtual void writeClassTable();
    virtual void writeObjects();
    // Index + 1 in the tables.
    virtual int32_t getClassNumber(GNClassDescription* description);
    virtual int32_t getObjectNumber(GNObject* object);

    void encodeBool(bool value) override;
    void encodeChar(char value) override;
    void encodeInt(int32_t value) override;
    void encodeFloat(float value) override;
    void encodeDouble(double value) override;
    void encodeRect(GNRect rect) override;
    void encodeSize(GNSize size) override;
    void encodePoint(GNPoint point) override;
    void encodeObject(GNObject* object) override;
    void encodeObjectReference(GNObject* object) override;
    void encodeBytes(const void* bytes, int32_t length) override;
    void setVersionForClassname(const char* className, int32_t version) override;
    void setErrorMessage(GNString* message) override;
    bool hasFailed() override { return !_success; }
    GNData* getDataForRootObject(GNObject* rootObject) override;
    // Through a new unarchiver with this coder's compressor and allow-list.
    GNObject* getRootObjectForData(GNData* data) override;

protected:
    void releaseObjects() override;

private:
    enum Phase { kIdle = 0, kCollecting = 1, kWriting = 2 };
    bool isWriting() const { return _phase == kWriting && _stream && _success; }
    void collect(GNObject* object);
    // The registered description of the class named, entered in the graph's
    // class table while one is being built.
    GNClassDescription* getTabledClassDescription(const char* className);
    // An object of the graph with the class it is written as.
    struct FoundObject {
        GNObject* object;  // retained until the graph is forgotten
        GNClassDescription* description;
    };
    // Adds and retains the object unless it was found before (false). The
    // root is kept with the mutable objects, first.
    bool addFoundObject(GNObject* object, bool isRoot);
    int32_t getFoundCount() const;
    // k for the k-th mutable object found (the root 1), -j for the j-th
    // immutable one.
    const FoundObject& getFoundWithMark(int32_t mark) const;
    const FoundObject& getFoundWithNumber(int32_t number) const;
    // The object's slot in the identity table, or the empty one where it
    // would go.
    size_t findFoundSlot(GNObject* object) const;
    // The object's number, 0 for null or an object outside the graph.
    int32_t getNumberOfObject(GNObject* object) const;
    void forgetGraph();
    // Puts the superclasses of the tabled classes that have a version into
    // the class table.
    void addVersionedSuperclasses();
    // A bare object-graph stream in a new autoreleased data, or null.
    GNData* encodeRootObjectToData(GNObject* rootObject);
    bool writeChunk(GNFile* file, GNTypedStream* stream, GNObject* key, GNObject* value);

    GNRef<GNList> _classDescriptions;
    int32_t _phase = kIdle;
    GNRef<GNObject> _rootObject;
    GNTypedStream* _stream = nullptr;  // not retained: the caller's
    bool _success = false;
    bool _writesSecurely = false;
    std::vector<FoundObject> _mutableFound;  // the root first, then in the order found
    std::vector<FoundObject> _immutableFound;  // in the order found
    // A slot of the identity table: the object's mark (0 when empty) and a
    // check made from its address, which a probe compares before it reads
    // the object's entry, so that passing over other objects' slots reads
    // nothing else.
    struct FoundSlot {
        int32_t mark;
        uint32_t check;
    };
    std::vector<FoundSlot> _foundSlots;  // a power of two of them
    // The class table's descriptions by the address of the name they were
    // asked for with (held by the class table).
    std::unordered_map<const char*, GNClassDescription*> _tabledClassesByName;
};
