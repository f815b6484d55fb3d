#pragma once

#include "GNFoundation/GNCoder.h"

#include <cstdint>
#include <string>
#include <vector>

class GNFile;
class GNFilePath;
class GNList;
class GNNumber;
class GNTypedStream;

// The unkeyed coder that reads what GNArchiver writes: bare object-graph
// streams from a GNData or a file, and the chunks of "GNOA" files found by
// their four-character tags. It creates the objects of a graph, lets each
// read its values, applies replacements of decoded objects, awakens the
// objects and answers the root.
//
// Damaged or hostile input never ends the program: an unknown class, a class
// the allow-list does not admit, an object or class number outside the
// tables, a bad length or a stream that ends early make the reader answer
// null with a log line. Objects already in the caller's hands are untouched;
// the objects made for a refused graph that nothing outside holds let go of
// their members, so that no loop among them outlives it; so do those of a
// graph whose decoding raised, before the exception goes on to the caller.
// A graph that is taken may hold loops (a list that holds itself): they are
// its owner's to let go of. Objects of a taken graph that neither the root
// nor anything outside holds any more let go of their members at once.
class GNUnarchiver : public GNCoder {
    GN_DECLARE_CLASS(GNUnarchiver)
public:
    // Null when the file cannot be read or holds no valid graph.
    virtual GNObject* decodeRootObjectFromFile(GNFilePath* path);
    virtual GNObject* decodeRootObjectFromStream(GNTypedStream* stream);
    // Whether the file starts with the "GNOA" magic.
    virtual bool isArchiveFile(GNFilePath* path);
    // False, too, for a file that cannot be read or is no archive.
    virtual bool hasTag(GNString* tag, GNFilePath* path);
    // The graph, text, number (first int) or bytes of the chunk; null with a
    // log line when the chunk is missing or cannot be read.
    virtual GNObject* readObjectsFromFile(GNString* tag, GNFilePath* path);
    virtual GNString* readStringForTag(GNString* tag, GNFilePath* path);
    virtual GNNumber* readNumberForTag(GNString* tag, GNFilePath* path);
    virtual GNData* readDataForTag(GNString* tag, GNFilePath* path);
    // Whether the first value is the int 1 of an object-graph stream.
    virtual bool isTypedStreamData(GNData* data);
    virtual bool isTypedStreamFile(GNFilePath* path);
    virtual bool isTypedStreamArchive(GNTypedStream* stream);

    // Objects archived under the first name are created as the second.
    void setReplacementClassname(GNString* archivedClassName, GNString* className);
    GNString* getReplacementClassname(GNString* archivedClassName);
    // Posts "GNCodingProgressNotification" (user info "progress", 0 to 1)
    // while a graph is decoded.
    void setPostsProgressNotifications(bool posts) { _postsProgress = posts; }

    bool decodeBool() override;
    char decodeChar() override;
    int32_t decodeInt() override;
    float decodeFloat() override;
    double decodeDouble() override;
    GNRect decodeRect() override;
    GNSize decodeSize() override;
    GNPoint decodePoint() override;
    GNObject* decodeObject() override;
    void decodeBytes(void* buffer, int32_t length) override;
    void* decodeBytesWithReturnedLength(int32_t* length) override;
    int32_t getVersionForClassname(const char* className) override;
    void setReplacementObjectForDecodedObject(GNObject* decodedObject, GNObject* replacementObject) override;
    GNObject* getReplacementObjectForDecodedObject(GNObject* decodedObject) override;
    GNObject* getDecodedObjectForReplacementObject(GNObject* replacementObject) override;
    void setErrorMessage(GNString* message) override;
    bool hasFailed() override { return !_success; }
    GNObject* getRootObjectForData(GNData* data) override;

protected:
    void releaseObjects() override;

private:
    struct ClassRecord {
        std::string name;
        int32_t version = 0;
    };
    struct Replacement {
        GNRef<GNObject> decoded;
        GNRef<GNObject> replacement;
    };
    bool readClassTable();
    bool createObjects();
    bool decodeObjects();
    GNObject* finishGraph();
    // The objects of the graph this reader made, in table order.
    std::vector<GNObject*> getMadeObjects();
    void fail(const char* reason);
    void endGraph();
    // Searches the tag from the start of the file and leaves the file at the
    // payload; -1 when missing. Raises for a file that is no archive and for
    // a tag of another length than 4.
    int64_t findTag(GNString* tag, GNFile* file);
    bool readFloats(float* values, int32_t count);
    template <typename Read>
    GNObject* readChunk(GNString* tag, GNFilePath* path, Read read);

    GNRef<GNList> _objects;
    std::vector<ClassRecord> _classRecords;
    GNRef<GNTypedStream> _stream;
    bool _success = false;
    std::vector<Replacement> _replacements;
    bool _postsProgress = false;
    GNRef<GNDictionary> _classnameReplacements;
    // The objects of _objects this reader created (not replacements), in
    // the order it made them.
    std::vector<GNObject*> _madeObjects;
};
