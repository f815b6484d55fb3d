#pragma once

#include "GNFoundation/GNClassDeclaration.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

class GNAttribute;
class GNAutoreleasePool;
class GNClassDescription;
class GNCoder;
class GNDictionary;
class GNEditingContext;
class GNInstanceVariable;
class GNInvocationArguments;
class GNList;
class GNMethodInvocation;
class GNNotification;
class GNRelationship;
class GNString;
template <typename... Values> class GNInvocationSignature;

// Names GNMethodInvocation only once a template that uses it is instantiated,
// by which time the caller has included GNMethodInvocation.h.
template <typename... Values>
struct GNDeferredMethodInvocation {
    using Type = GNMethodInvocation;
};

// Hashes are as wide as a pointer: an object's default hash is its address.
using GNHash = uint64_t;

// The root of every class. Objects carry an intrusive reference count and are
// made in two phases: a factory constructs (constructors only clear fields),
// then `init` ends in `initObject`, where a class creates its members. They are
// never on the stack and never deleted directly: `release` deletes the object
// when the count reaches zero, after `releaseObjects` has released its members.
class GNObject {
    GN_DECLARE_ROOT_CLASS(GNObject)
public:
    // Validity markers: constructed until the last release, released from
    // then on. The validity test answers from the registry of live objects,
    // never from the marker of memory that may be gone.
    enum : uint32_t {
        MarkerConstructed = 0xFFFFFF00u,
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

    // Reference counting. The owner forms ignore their argument. Retain and
    // release are inline and not virtual: they are the runtime's most
    // frequent calls, and a call that stores its return address would make
    // the atomic count wait for that store. A class whose release must do
    // more extends it (extendRelease, releaseExtended). Audio thread too;
    // neither allocates while another holder is left.
    virtual GNObject* retainWithOwner(GNObject* owner);
    GNObject* retain()
    {
        _state.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    virtual void releaseWithOwner(GNObject* owner);
    void release()
    {
        if (_serial & kReleaseIsExtended) [[unlikely]] {
            releaseExtended();
            return;
        }
        releaseReference();
    }
    virtual GNObject* autoreleaseWithOwner(GNObject* owner);
    virtual GNObject* autorelease();
    // Called by release before deletion: subclasses release their members here
    // and end by calling their superclass's.
    virtual void releaseObjects();
    // Lets go of the members now, through releaseObjects, once; the teardown
    // then skips releaseObjects. For objects nothing will use again that may
    // still hold each other in a loop: those a reader made for an archive it
    // refused.
    void releaseMembersEarly();

    // A new object of the same class through the class description's factory,
    // owned by the caller (+1). The base copies no state.
    virtual GNObject* copy();
    virtual GNObject* copyWithOwner(GNObject* owner);

    // The ownership graph follows the relationships of the class description
    // (inherited ones first) that own their destinations. Both answer an
    // autoreleased list; getDirectlyOwnedObjects answers null when the object
    // owns nothing.
    virtual GNList* getOwnedObjects();
    virtual GNList* getDirectlyOwnedObjects();
    // Adds every object owned directly or further down that the list does not
    // hold yet; the list doubles as the set of objects visited, so cycles end.
    virtual void addOwnedObjectsToList(GNList* list);
    virtual void addToDirectlyOwnedObjects(GNObject* object);
    virtual void removeFromDirectlyOwnedObjects(GNObject* object);
    virtual bool ownsDestinationOfRelationship(GNRelationship* relationship);

    // Coding. With a keyed coder and a class that supports key-value coding
    // the base codes every key and then raises "GNCodingDoneSignal", which
    // ends the chain of overrides (each calls the base first) and which the
    // key-value coders take as normal completion. With other coders the base
    // does nothing. Decoding answers no value: a class that meets a damaged
    // value calls the coder's setErrorMessage.
    virtual void initWithCoder(GNCoder* coder);
    virtual void encodeWithCoder(GNCoder* coder);
    // The description written into archives.
    virtual GNClassDescription* getClassDescriptionForCoder();
    // Every coding key the coder holds, through direct access; attributes and
    // owned relationships are written in full, other relationships as
    // references.
    virtual void initWithKeyValueCoder(GNCoder* coder);
    virtual void encodeWithKeyValueCoder(GNCoder* coder);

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

    // Undo: an edit registers its inverse, a call by name with the object as
    // target, which goes to the object's editing context. Without a context
    // nothing is built. Include GNMethodInvocation.h to call it; a literal
    // signature is checked against the values at compile time.
    template <typename... Values>
    void registerUndoWithSelector(const char* selector,
        std::type_identity_t<GNInvocationSignature<Values...>> signature, const Values&... values)
    {
        if (!receivesUndoRegistrations())
            return;
        using Invocation = typename GNDeferredMethodInvocation<Values...>::Type;
        registerUndoWithInvocation(
            Invocation::createWithTargetSelectorAndSignature(this, selector, signature, values...));
    }
    // Whether registrations are taken: the base asks for an editing context,
    // which records the call as part of the current step. A class that keeps
    // its undo steps elsewhere overrides both.
    virtual bool receivesUndoRegistrations();
    virtual void registerUndoWithInvocation(GNMethodInvocation* invocation);

    // Changes about to happen, passed on to the object's editing context,
    // which records each as one undoable step.
    virtual void notifyWillChangeValueForKey(const void* value, const char* type, GNString* key);
    virtual void notifyWillSetRelationshipForKey(GNObject* value, GNString* key);
    virtual void notifyWillAddObjectToRelationshipForKey(GNObject* object, GNString* key);
    virtual void notifyWillInsertObjectIntoRelationshipForKey(GNObject* object, GNString* key, int32_t index);
    virtual void notifyWillRemoveObjectFromRelationshipForKey(GNObject* object, GNString* key);
    virtual void notifyObjectChanged();
    // The address of the object's own editing-context member, through which a
    // context stores and clears itself; null for objects without one.
    virtual GNEditingContext** getEditingContextReference();
    // The context the object's changes and undo registrations go to:
    // GNEditingContext::getEditingContextForObject. Classes that keep their
    // undo steps elsewhere answer null.
    virtual GNEditingContext* getEditingContext();

    // The by-name dispatcher: finds the selector among the methods declared by
    // the object's class, then its superclasses', and calls the first match
    // with the arguments in the slots (slot 0 takes the result). A selector no
    // class declares is not handled; that is a status, not an error. Classes
    // may override it for selectors no declaration can express.
    virtual GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments);
    // Whether the class or a superclass advertises a method of that name.
    virtual bool respondsToSelector(const char* selector);

    // --- Key-value coding ---------------------------------------------------
    // Reads and writes go first through the object's own methods, found by
    // name, and fall back to the stored member through the class's table of
    // instance variables. Values travel boxed (GNNumber, GNValue, GNString).
    // Read results are autoreleased or owned by the object.
    virtual void setValueForKey(GNObject* value, GNString* key);
    virtual GNObject* getValueForKey(GNString* key);
    // Key paths join keys with ".". Through a list, a key reads the values of
    // every member (without duplicates) and "count" reads the list's count.
    virtual void setValueForKeyPath(GNObject* value, GNString* keyPath);
    virtual GNObject* getValueForKeyPath(GNString* keyPath);
    virtual GNObject* getValueForKeyOfObjects(GNString* key, GNList* objects);
    virtual void addObjectToRelationshipWithKey(GNObject* object, GNString* key);
    virtual void insertObjectIntoRelationshipWithKeyAtIndex(GNObject* object, GNString* key, int32_t index);
    virtual void removeObjectFromRelationshipWithKey(GNObject* object, GNString* key);
    // Autoreleased; every key whose value is not null.
    virtual GNDictionary* getValuesForKeys(GNList* keys);
    virtual void setValuesForKeysWithDictionary(GNDictionary* values);

    // Accessor names of a key ("pitchOffset" gives "setPitchOffset",
    // "getPitchOffset", "isPitchOffset", "addToPitchOffset",
    // "removeFromPitchOffset"); autoreleased.
    virtual GNString* getSetterNameForKey(GNString* key);
    virtual GNString* getGetterNameForKey(GNString* key);
    virtual GNList* getGetterNamesForKey(GNString* key);
    virtual GNString* getAdderNameForKey(GNString* key);
    virtual GNString* getRemoverNameForKey(GNString* key);
    virtual GNString* getDirectSetterNameForKey(GNString* key);
    virtual GNString* getDirectGetterNameForKey(GNString* key);

    // The base raises "GNKeyValueCodingException".
    virtual void setStoredValueForKey(GNObject* value, GNString* key);
    virtual GNObject* getStoredValueForKey(GNString* key);

    virtual void setScalarValueForKey(const void* value, const char* type, GNString* key);
    virtual void* getStoredValueAddressForKey(GNString* key);

    // Direct access to stored members. Failures raise
    // "GNKeyValueCodingException". With the flag set, writes to relationships
    // keep the inverse relationship of the destinations consistent.
    virtual void _setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse);
    virtual GNObject* _getValueForKeyDirectly(GNString* key);
    virtual GNObject* _getValueForKeyPathDirectly(GNString* keyPath);
    virtual GNObject* _getStoredValueForAttribute(GNInstanceVariable* variable, GNAttribute* attribute,
        GNRelationship* relationship);
    virtual void _addObjectToRelationshipWithKeyDirectly(GNObject* object, GNString* key, bool updateInverse);
    virtual void _insertObjectIntoRelationshipWithKeyAtIndexDirectly(GNObject* object, GNString* key,
        int32_t index, bool updateInverse);
    virtual void _removeObjectFromRelationshipWithKeyDirectly(GNObject* object, GNString* key,
        bool updateInverse);
    virtual void _setScalarValueForKeyDirectly(const void* value, const char* type, GNString* key);
    virtual void* _getStoredValueAddressForKeyDirectly(GNString* key);
    // The class description's keys for keyed archives.
    virtual GNList* getKeyValueCodingKeys();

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

    // 0 once the last release has begun the object's teardown.
    int32_t getRetainCount() const;
    uint32_t getMarker() const;
    // Unique to this object for the life of the process: a weak reference
    // keeps it beside the address, so that a new object at a freed object's
    // address is never taken for it.
    uint64_t getSerial() const { return _serial & ~kReleaseIsExtended; }
    // From the last release on: nothing can revive the object, it answers
    // no references, and its memory is freed once, when the teardown ends or,
    // when something made during the teardown still holds it, with the last
    // such reference.
    bool isTearingDown() const;

    bool isMemberOfClassWithName(const char* className);
    bool isKindOfClassWithName(const char* className);
    bool isKindOfClassOfObject(GNObject* other);
    bool isMemberOfClassOfObject(GNObject* other);

protected:
    // For a class whose release does more than let go of a reference: called
    // from its constructor, it sends every later release of the object to
    // releaseExtended. Objects of other classes release without a virtual
    // call.
    void extendRelease() { _serial |= kReleaseIsExtended; }
    // What release does for an object whose class extended it. An override
    // lets go of the reference by calling its superclass's, which ends in
    // releaseReference.
    virtual void releaseExtended();
    // Lets go of one of the caller's references: the object dies with the
    // last one. The common path, a count that other holders keep above
    // zero, is a single decrement; everything else is out of line.
    void releaseReference()
    {
        // The caller holds a reference: when it is the only one, no other
        // thread can take another, so the last release needs no atomic
        // decrement (it is the costliest step of freeing a short-lived
        // object).
        uint64_t state = _state.load(std::memory_order_acquire);
        if (state == 1) {
            releaseLastReference();
            return;
        }
        if (holderReferencesOf(state) == 0) [[unlikely]] {
            releaseOnceTooOften(state);
            return;
        }
        state = _state.fetch_sub(1, std::memory_order_acq_rel);
        if (holderReferencesOf(state) > 1) [[likely]]
            return;
        releaseAfterDecrement(state);
    }

private:
    friend class GNAutoreleasePool;

    // The top bit of _serial, above every serial the registry hands out.
    static constexpr uint64_t kReleaseIsExtended = uint64_t(1) << 63;
    // The references of their holders in the state word.
    static constexpr uint64_t holderReferencesOf(uint64_t state) { return state & 0xFFFFFFFFull; }

    // releaseObjects, then the memory goes unless something made during the
    // teardown still holds the object.
    void tearDown();
    void tearDownNow();
    void destroy();
    // The slow ends of release, out of line so that its common path stays
    // short: what the decrement of a shared count left to do, and the
    // teardown that the last holder's release starts.
    void releaseAfterDecrement(uint64_t state);
    void releaseLastReference();
    void endLastReference();
    // Teardowns nested too deep wait for the outermost one, which runs them.
    void waitForOutermostTeardown();
    // Static: the object whose teardown ends there is gone already.
    static void runWaitingTeardowns();
    // A release with no reference of the caller's left to let go: the
    // object dies now, and the pools that still hold it skip it.
    void releaseOnceTooOften(uint64_t state);
    // Turns one of the caller's references into a pool's; false, with a log
    // line, when the object is torn down or the caller holds none. Audio
    // thread too; allocates nothing.
    bool handReferenceToPool();
    // A pool lets go of its reference: released as any other, or skipped,
    // with a log line, when the object was released once too often.
    // Audio thread too; allocates nothing.
    void releasePoolReference();
    // What autorelease does where its common case does not hold: no pool,
    // a shared or damaged count, or a pool that must grow.
    [[gnu::noinline]] GNObject* autoreleaseToPool(GNAutoreleasePool* pool);

    // One word, so that the last reference is told by one load: the
    // references of their holders (bits 0 to 31), those of autorelease pools
    // (from bit 32), and whether the object was torn down or released once
    // too often (the two top bits). A pool's reference keeps the memory: a
    // pool never meets a freed object, and needs no look-up to know it.
    std::atomic<uint64_t> _state { 1 };
    uint64_t _serial = 0;
};

// Answers from the registry of live objects, never by reading the pointer:
// true for null and for live objects; false, with a log line, for released
// objects and for pointers that never were objects.
bool GNIsValidObject(const void* object);
// Whether the object created with that serial is still alive at that
// address. Lock-free and silent: weak references ask it, the audio thread
// among them.
bool GNIsLiveObject(const void* object, uint64_t serial);
// Object statistics are a build option that is off in this system.
bool GNIsObjectStatisticsEnabled();

// Allocates, constructs and initialises; the caller owns the result (+1).
template <typename T>
GNOwned<T> GNAllocAndInit()
{
    GNOwned<T> object(new T());
    object->init();
    return object;
}
