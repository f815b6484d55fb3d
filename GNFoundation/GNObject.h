#pragma once

#include "GNFoundation/GNClassDeclaration.h"

#include <atomic>
#include <cstdint>

class GNClassDescription;
class GNDictionary;
class GNInvocationArguments;
class GNList;
class GNNotification;
class GNString;

// Hashes are as wide as a pointer: an object's default hash is its address.
using GNHash = uint64_t;

// The root of every class. Objects carry an intrusive reference count and are
// made in two phases: a factory constructs (constructors only clear fields),
// then `init` ends in `initObject`, where a class creates its members. They are
// never on the stack and never deleted directly: `release` deletes the object
// when the count reaches zero, after `releaseObjects` has released its members.
class GNObject {
    GN_DECLARE_CLASS(GNObject)
public:
    // Validity markers: any value from Constructed to LiveLast is a live object.
    enum : uint32_t {
        MarkerConstructed = 0xFFFFFF00u,
        MarkerInitialised = 0xFFFFFF01u,
        MarkerLiveLast = 0xFFFFFF02u,
        MarkerReleased = 0xFFFFFFF0u,
    };

    static GNObject* createObject();  // autoreleased

    GNObject();
    virtual ~GNObject();
    GNObject(const GNObject&) = delete;
    GNObject& operator=(const GNObject&) = delete;
    GNObject(GNObject&&) = delete;
    GNObject& operator=(GNObject&&) = delete;

    // Descriptions for logs.
    virtual GNString* getObjectDescription();
    virtual GNString* getShortDescription();
    virtual GNString* getDebugDescription();
    virtual GNString* getTypedPointerDescription();

    // Initialisation: the chain ends in initObject, the designated initialiser.
    virtual void initObjectWithOwner(GNObject* owner);
    virtual void initObject();
    virtual void initWithOwner(GNObject* owner);
    virtual void init();
    virtual void initForDecodingWithOwner(GNObject* reader);
    virtual void initForDecoding();

    // Reference counting. The owner forms ignore their argument.
    virtual GNObject* retainWithOwner(GNObject* owner);
    virtual GNObject* retain();
    virtual void releaseWithOwner(GNObject* owner);
    virtual void release();
    virtual GNObject* autoreleaseWithOwner(GNObject* owner);
    virtual GNObject* autorelease();
    // Called by release before deletion: subclasses release their members here
    // and end by calling their superclass's.
    virtual void releaseObjects();

    // A new object of the same class through the class description's factory,
    // owned by the caller (+1). The base copies no state.
    virtual GNObject* copy();
    virtual GNObject* copyWithOwner(GNObject* owner);

    virtual void awakeFromUnarchiver(GNObject* unarchiver);
    virtual void awakeFromCoder(GNObject* coder);

    virtual bool isMutable();
    virtual bool isEqual(GNObject* other);
    virtual void handleNotification(GNNotification* notification);
    virtual GNHash getHash();
    // -1, 0 or 1. The base knows only equality and raises for anything else.
    virtual int compare(GNObject* other);
    virtual bool isLessThan(GNObject* other);
    virtual bool isLessThanOrEqualTo(GNObject* other);
    virtual bool isGreaterThanOrEqualTo(GNObject* other);
    virtual bool isGreaterThan(GNObject* other);
    virtual bool isNotEqualTo(GNObject* other);
    virtual bool doesContain(GNObject* object);
    virtual bool isLike(GNObject* pattern);
    virtual bool isCaseInsensitiveLike(GNObject* pattern);
    virtual bool isCaseInsensitiveEqualTo(GNObject* other);

    virtual GNObject* getGlobalID();

    // The by-name dispatcher: finds the selector among the methods declared by
    // the object's class, then its superclasses', and calls the first match
    // with the arguments in the slots (slot 0 takes the result). A selector no
    // class declares is not handled; that is a status, not an error. Classes
    // may override it for selectors no declaration can express.
    virtual GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments);
    // Whether the class or a superclass advertises a method of that name.
    virtual bool respondsToSelector(const char* selector);

    virtual bool shouldChangeValueForKey(GNString* key, void* value, const char* type);
    virtual bool extraQueryA(GNObject* first, GNObject* second);
    virtual int getDisplayHintForKey(GNString* key, GNObject* context);
    virtual bool validateWithErrors(GNDictionary** errors);
    virtual int extraQueryB();
    virtual bool canAccessKeyDirectly(GNString* key);
    virtual bool canAccessValuesDirectly();
    virtual bool notifiesChangesForKey(GNString* key);
    virtual bool notifiesChanges();
    virtual bool registersUndoForKey(GNString* key);
    virtual bool registersUndo();
    virtual bool supportsKeyValueCoding();
    virtual bool isFrozen();
    virtual void setAuxiliaryObject(GNObject* object);

    int32_t getRetainCount() const;
    uint32_t getMarker() const;

    bool isMemberOfClassWithName(const char* className);
    bool isKindOfClassWithName(const char* className);
    bool isKindOfClassOfObject(GNObject* other);
    bool isMemberOfClassOfObject(GNObject* other);

private:
    std::atomic<int32_t> _retainCount { 1 };
    std::atomic<uint32_t> _marker { MarkerConstructed };
};

// Answers from the registry of live objects, never by reading the pointer:
// true for null and for live objects; false, with a log line, for released
// objects and for pointers that never were objects.
bool GNIsValidObject(const void* object);
// Object statistics are a build option that is off in this system.
bool GNIsObjectStatisticsEnabled();

// Allocates, constructs and initialises; the caller owns the result (+1).
template <typename T>
T* GNAllocAndInit()
{
    T* object = new T();
    object->init();
    return object;
}
