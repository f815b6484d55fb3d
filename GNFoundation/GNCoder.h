#pragma once

#include "GNFoundation/GNCompressor.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GNClassDescription;
class GNData;
class GNDictionary;
class GNList;

// The abstract base of every coder: what an object's encodeWithCoder writes
// to and its initWithCoder reads from. It fixes the interface of both
// families: the unkeyed operations (values in a fixed order, for the binary
// archiver and unarchiver) and the keyed operations (values under string keys,
// for the key-value archiver and unarchiver); per-class version numbers;
// replacement of decoded objects; an error message; a user-info dictionary
// shared by every object coded in one run; a compressor applied to whole
// archives; whole graphs to and from a GNData.
//
// The base implements no typed operation. An unkeyed one (and a version
// operation) logs "<operation>() not implemented by <class name>" and answers
// zero; a keyed one (and a whole-graph operation) raises "GNCodingException"
// with "<operation>() not implemented by <short description>.". A concrete
// coder overrides the operations of its family.
//
// Readers create objects only of classes on the coder's allow-list, so that a
// document can never make a task, a file or a message port. A new coder
// allows the value classes (strings, numbers, values, data, lists,
// dictionaries, sets, storage, dates); the caller adds the classes of its
// kind of archive.
class GNAutoreleasePool;

class GNCoder : public GNObject {
    GN_DECLARE_CLASS(GNCoder)
public:
    // Whether a list, set or dictionary reached from the object through
    // lists, sets and dictionaries holds itself, directly or further down.
    // A reader takes such a loop; an object that takes values it never
    // writes so can refuse them with it. Walks with its own stack.
    static bool reachesALoopThroughCollections(GNObject* object);

    virtual bool isKeyedEncoder();
    virtual bool isKeyedDecoder();

    // --- Unkeyed: values in a fixed order ------------------------------------
    // initWithCoder must call the decode operations in exactly the order and
    // with exactly the types of the writes.
    virtual void encodeBool(bool value);
    virtual void encodeChar(char value);
    virtual void encodeInt(int32_t value);
    virtual void encodeFloat(float value);
    virtual void encodeDouble(double value);
    virtual void encodeInt64(int64_t value);
    virtual void encodeRect(GNRect rect);
    virtual void encodeSize(GNSize size);
    virtual void encodePoint(GNPoint point);
    // The object is archived in full; null is allowed.
    virtual void encodeObject(GNObject* object);
    // Only a reference, which resolves to the object when another place
    // archives it in full, and to null otherwise.
    virtual void encodeObjectReference(GNObject* object);
    virtual void encodeBytes(const void* bytes, int32_t length);

    virtual bool decodeBool();
    virtual char decodeChar();
    virtual int32_t decodeInt();
    virtual float decodeFloat();
    virtual double decodeDouble();
    virtual int64_t decodeInt64();
    virtual GNRect decodeRect();
    virtual GNSize decodeSize();
    virtual GNPoint decodePoint();
    // Owned by the coder's tables, not by the caller: retain what you keep.
    virtual GNObject* decodeObject();
    // decodeObject for a member of type T (null or a kind of T): anything else
    // is damage, reported through setErrorMessage, and answers null.
    template <typename T>
    T* decodeObjectOfClass()
    {
        GNObject* object = decodeObject();
        if (!object)
            return nullptr;
        if (auto* typed = dynamic_cast<T*>(object))
            return typed;
        failWrongClass(object);
        return nullptr;
    }
    // The caller knows the length; the buffer receives exactly that many bytes.
    virtual void decodeBytes(void* buffer, int32_t length);
    // A new block from GNMalloc that the caller frees with GNFree, or null;
    // the length (when asked for) receives its size.
    virtual void* decodeBytesWithReturnedLength(int32_t* length);

    // --- Keyed: values under string keys -------------------------------------
    virtual void encodeBoolForKey(bool value, GNString* key);
    virtual void encodeCharForKey(char value, GNString* key);
    virtual void encodeIntForKey(int32_t value, GNString* key);
    virtual void encodeFloatForKey(float value, GNString* key);
    virtual void encodeDoubleForKey(double value, GNString* key);
    virtual void encodeRectForKey(GNRect rect, GNString* key);
    virtual void encodeSizeForKey(GNSize size, GNString* key);
    virtual void encodePointForKey(GNPoint point, GNString* key);
    virtual void encodeObjectForKey(GNObject* object, GNString* key);
    virtual void encodeObjectReferenceForKey(GNObject* object, GNString* key);
    virtual void encodeBytesForKey(const void* bytes, int32_t length, GNString* key);

    virtual bool decodeBoolForKey(GNString* key);
    virtual char decodeCharForKey(GNString* key);
    virtual int32_t decodeIntForKey(GNString* key);
    virtual float decodeFloatForKey(GNString* key);
    virtual double decodeDoubleForKey(GNString* key);
    virtual GNRect decodeRectForKey(GNString* key);
    virtual GNSize decodeSizeForKey(GNString* key);
    virtual GNPoint decodePointForKey(GNString* key);
    virtual GNObject* decodeObjectForKey(GNString* key);
    virtual void decodeBytesForKey(void* buffer, int32_t length, GNString* key);
    // Unlike the unkeyed form, the bytes stay the coder's: they live as long
    // as the coder's archive and must not be freed.
    virtual const void* decodeBytesWithReturnedLengthForKey(int32_t* length, GNString* key);
    virtual bool hasObjectForKey(GNString* key);

    // --- Class versions ------------------------------------------------------
    // A class announces its version at the start of its encodeWithCoder and
    // asks for it in initWithCoder: 0 when the archive holds none.
    virtual int32_t getVersionForClassname(const char* className);
    virtual void setVersionForClassname(const char* className, int32_t version);

    // --- Replacements of decoded objects -------------------------------------
    virtual void setReplacementObjectForDecodedObject(GNObject* decodedObject, GNObject* replacementObject);
    virtual GNObject* getReplacementObjectForDecodedObject(GNObject* decodedObject);
    virtual GNObject* getDecodedObjectForReplacementObject(GNObject* replacementObject);

    // --- Errors and shared state ---------------------------------------------
    // An object that meets an error while coding calls setErrorMessage; the
    // binary coders then end the archive operation with a failure.
    virtual void clearErrorMessage();
    virtual void setErrorMessage(GNString* message);
    virtual GNString* getErrorMessage();
    // Created empty with the coder; never null.
    virtual void setUserInfo(GNDictionary* userInfo);
    virtual GNDictionary* getUserInfo();
    // Whether the current read or write has failed: once it has, the binary
    // coders answer zeros without reading. Decoders of counts stop on it, so
    // that a damaged count ends with the data. The base never fails.
    virtual bool hasFailed();

    // --- Whole graphs ----------------------------------------------------------
    // Autoreleased; compressed when a compressor is set. Null on failure.
    virtual GNData* getDataForRootObject(GNObject* rootObject);
    // Decompresses first when a compressor is set. Autoreleased; null on failure.
    virtual GNObject* getRootObjectForData(GNData* data);
    virtual void setCompressor(GNCompressor* compressor);
    virtual GNCompressor* getCompressor();

    // --- Classes a reader may create -----------------------------------------
    // That class only.
    void allowClassname(const char* className);
    // The class and every class registered below it.
    void allowClassnameAndSubclasses(const char* className);
    // Nothing at all, not even the value classes.
    void disallowAllClassnames();
    // Takes over the other coder's allow-list (a reader made by a writer).
    void allowClassnamesOfCoder(GNCoder* other);
    bool allowsClassDescription(GNClassDescription* description);
    // The registered description for a class name read from an archive, or
    // null with a log line when no class has that name, the allow-list does
    // not admit it, or it cannot make objects.
    GNClassDescription* getClassDescriptionForDecoding(GNString* className);
    // The class the root of every graph a reader reads must be of, or a
    // subclass of it (null: any). A graph with another root is refused with
    // a log line and let go whole, as a damaged one is, before any object
    // wakes up.
    void setRootClassname(const char* className);
    // Another class the root may be of, beside the one set above.
    void addRootClassname(const char* className);
    // The class of the root the last read refused for its class, or null
    // when it refused none: a reader tells a file of another kind from a
    // damaged one by it.
    const char* getClassnameOfRefusedRoot() const;
    // A check of the caller's own that the root of each graph must pass,
    // once it is of its class and the graph is awake (empty: none). A root
    // that fails it goes whole, as one of another class does, whatever loops
    // the graph holds, and the read answers null; the check logs its own
    // reason. What the check took of the graph into objects of the caller's
    // (a part added to a list the caller holds) stays whole with them, so a
    // caller that takes parts of a graph and drops the rest answers false
    // too. It runs in an autorelease pool of its own and keeps nothing else
    // of the graph; one that raises fails the root. A key-value reader that
    // leaves the awaking to its caller runs no check.
    void setRootCheck(std::function<bool(GNObject* root)> check);

protected:
    void initObject() override;
    void releaseObjects() override;
    void logNotImplemented(const char* operation);
    void raiseNotImplemented(const char* operation);
    void failWrongClass(GNObject* object);
    // Whether the root is of a class set with setRootClassname or
    // addRootClassname; logs and notes its class when not.
    bool isRootOfItsClass(GNObject* root);
    // Whether the root passes the check set with setRootCheck; what the
    // check autoreleased is gone when this answers, so that its references
    // do not count as the caller's.
    bool passesRootCheck(GNObject* root);
    // At the start of every read.
    void forgetRefusedRoot() { _refusedRoot = false; }

    // --- The objects a reader made ---------------------------------------------
    // A reader brackets each step of an object's own code, its decoding and
    // its waking, and notes every decoded object it hands to it: what the
    // object holds of the made objects is what its steps raised their
    // retain counts by (measured once its autoreleased objects are gone, so
    // that a member kept only as a back-pointer counts for nothing, and an
    // object handed and let go is not held through it). A waking step also
    // watches what the object holds and what those hold: what it takes of
    // them (a member of a list it took, into a list of its own) it holds,
    // and what falls it let go of, its own references first, then those of
    // what it holds (a list it took that it empties, or that lets go of
    // back references), so that a list it drops as it wakes is no longer
    // held through it. What a step adds to objects further down is not
    // measured: they count as held from outside, and keep what they hold.
    void beginDecodingObject(GNObject* receiver);
    void beginWakingObject(GNObject* receiver);
    void noteObjectHandedOut(GNObject* object);
    void endObjectStep();
    // One awake step of one object (awakeFromCoder, awakeFromUnarchiver)
    // in such a bracket; its autoreleases go before it is measured: `pool`
    // is the calling thread's innermost pool, made for the waking steps
    // and drained after each (one pool for all of them, not one each).
    void wakeObject(GNObject* object, void (GNObject::*awake)(GNObject*), GNAutoreleasePool* pool);
    void forgetHandedObjects();
    // The made objects that nothing outside the graph holds, directly or
    // through what it holds, let go of their members (releaseMembersEarly),
    // so that loops among them, through any member (a damaged or hostile
    // archive can make one), break and each goes with the reader's
    // reference. `readerReferences` counts the references the reader's own
    // tables hold on each. An object counts as held from outside when its
    // retain count exceeds what the reader and the steps of the objects
    // that hold it account for, and every object not made by the reader is
    // outside: such an object, and everything it holds of the made objects,
    // directly or further down, keeps its members. Forgets the handed
    // objects.
    void releaseMembersOfUnheldObjects(const std::vector<GNObject*>& made, int32_t readerReferences);

private:
    GNRef<GNString> _errorMessage;
    GNRef<GNCompressor> _compressor;
    GNRef<GNDictionary> _userInfo;
    std::unordered_set<std::string> _allowedClassnames;
    std::vector<std::string> _allowedBaseClassnames;
    std::vector<std::string> _rootClassnames;
    std::string _refusedRootClassname;
    std::function<bool(GNObject*)> _rootCheck;
    bool _refusedRoot = false;
    // Receiver -> the made objects it holds, with its references to each.
    std::unordered_map<GNObject*, std::unordered_map<GNObject*, int32_t>> _heldObjects;
    // The object whose step runs, and the retain counts of what it was
    // handed or holds when the step first met each.
    GNObject* _decodingObject = nullptr;
    std::unordered_map<GNObject*, int32_t> _countsWhenHandedOut;
    // Takes `count` references to the object off what the receiver holds,
    // then off what the made objects it holds hold.
    void letGoOfHeldObject(GNObject* receiver, GNObject* object, int32_t count);
    // Empties the counts of the step that ended.
    void forgetCountsWhenHandedOut();
};
