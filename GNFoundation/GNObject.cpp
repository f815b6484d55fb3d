#include "GNFoundation/GNObject.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDirectAccessKeyValueGetBinding.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNKeyPath.h"
#include "GNFoundation/GNKeyValueGetBinding.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLiveObjectRegistry.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNMethodInvocationKeyValueGetBinding.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

GN_DEFINE_ROOT_CLASS(GNObject)
{
    declaration.method("isMemberOfClassWithName", &GNObject::isMemberOfClassWithName)
        .method("getObjectDescription", &GNObject::getObjectDescription)
        .method("initObject", &GNObject::initObject)
        .method("_setValueForKeyDirectly", &GNObject::_setValueForKeyDirectly)
        // Reached by name, but not among the fixed set of names that
        // respondsToSelector owns up to for every object.
        .hiddenMethod("setValueForKey", &GNObject::setValueForKey)
        .hiddenMethod("setValueForKeyPath", &GNObject::setValueForKeyPath)
        .hiddenMethod("addObjectToRelationshipWithKey", &GNObject::addObjectToRelationshipWithKey)
        .hiddenMethod("removeObjectFromRelationshipWithKey", &GNObject::removeObjectFromRelationshipWithKey)
        .hiddenMethod("_addObjectToRelationshipWithKeyDirectly", &GNObject::_addObjectToRelationshipWithKeyDirectly)
        .hiddenMethod("_insertObjectIntoRelationshipWithKeyAtIndexDirectly",
            &GNObject::_insertObjectIntoRelationshipWithKeyAtIndexDirectly)
        .hiddenMethod("_removeObjectFromRelationshipWithKeyDirectly",
            &GNObject::_removeObjectFromRelationshipWithKeyDirectly)
        .hiddenMethod("getValueForKey", &GNObject::getValueForKey)
        .hiddenMethod("getValueForKeyPath", &GNObject::getValueForKeyPath)
        .hiddenMethod("_getValueForKeyDirectly", &GNObject::_getValueForKeyDirectly)
        .hiddenMethod("getDirectlyOwnedObjects", &GNObject::getDirectlyOwnedObjects)
        .hiddenMethod("getOwnedObjects", &GNObject::getOwnedObjects)
        .hiddenMethod("addToDirectlyOwnedObjects", &GNObject::addToDirectlyOwnedObjects)
        .hiddenMethod("removeFromDirectlyOwnedObjects", &GNObject::removeFromDirectlyOwnedObjects)
        .hiddenMethod("getClassDescription", &GNObject::getClassDescription)
        .hiddenMethod("getGlobalID", &GNObject::getGlobalID);
}

namespace {

// Set by the last release: retains and releases during the teardown move the
// count around this value and never back to zero.
constexpr uint64_t kTearingDownCount = 0x40000000;

// The parts of an object's state word; the holders' references are its low
// 32 bits (holderReferencesOf).
constexpr uint64_t kPoolReference = uint64_t(1) << 32;
constexpr uint64_t kPoolReferences = 0x3FFFFFFF00000000ull;
constexpr uint64_t kReleasedOnceTooOften = uint64_t(1) << 62;
constexpr uint64_t kTornDown = uint64_t(1) << 63;

constexpr uint64_t poolReferencesOf(uint64_t state)
{
    return (state & kPoolReferences) >> 32;
}

// Teardowns nest as members release members. Up to this depth they run at
// once, as a member's teardown may still reach its owner; deeper ones (a chain
// of a million objects each holding the next) wait on the thread's list and
// run one after the other when the outermost teardown ends, so that teardown
// of any depth runs in bounded stack.
constexpr int kMaximumNestedTeardowns = 64;
thread_local int tTeardownDepth = 0;
thread_local std::vector<GNObject*>* tWaitingTeardowns = nullptr;

struct TeardownDepth {
    TeardownDepth() { ++tTeardownDepth; }
    ~TeardownDepth() { --tTeardownDepth; }
};

// The live objects whose members went before their teardown
// (releaseMembersEarly). Few and short-lived: the count spares every other
// teardown the lock.
std::mutex gMembersReleasedEarlyMutex;
std::unordered_set<GNObject*>* gMembersReleasedEarly = nullptr;  // kept for the life of the process
std::atomic<int32_t> gMembersReleasedEarlyCount { 0 };

// Whether the object's members went early; it is forgotten here.
bool forgetMembersReleasedEarly(GNObject* object)
{
    if (gMembersReleasedEarlyCount.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(gMembersReleasedEarlyMutex);
    if (!gMembersReleasedEarly || !gMembersReleasedEarly->erase(object))
        return false;
    gMembersReleasedEarlyCount.fetch_sub(1, std::memory_order_release);
    return true;
}

const char* classNameOf(GNObject* object)
{
    GNClassDescription* description = object->getClassDescription();
    GNString* name = description ? description->getClassname() : nullptr;
    return name ? name->getCString() : nullptr;
}

} // namespace

bool GNIsValidObject(const void* object)
{
    if (!object)
        return true;
    switch (GNLiveObjectRegistry::stateOf(object)) {
    case GNLiveObjectRegistry::State::Live:
        return true;
    case GNLiveObjectRegistry::State::Released:
        GNLog("On address %x: Released object detected.", object ? reinterpret_cast<uintptr_t>(object) : 0);
        return false;
    case GNLiveObjectRegistry::State::Unknown:
        break;
    }
    GNLog("On address %x: Refering to some memory which is not representing an object.",
        reinterpret_cast<uintptr_t>(object));
    return false;
}

bool GNIsLiveObject(const void* object, uint64_t serial)
{
    return GNLiveObjectRegistry::isLive(object, serial);
}

bool GNIsObjectStatisticsEnabled()
{
    return false;
}

GNObject* GNObject::createObject()
{
    return GNObject::create();
}

GNObject::GNObject()
    : _serial(GNLiveObjectRegistry::takeSerial())
{
    GNLiveObjectRegistry::add(this, _serial);
}

GNObject::~GNObject()
{
    // Every deletion that comes from release() marks the object torn down
    // first; any other deletion earns the warning.
    if (!(_state.load(std::memory_order_relaxed) & kTornDown)) {
        GNLog("Warning: Deallocing object was not initiated by GNObject::release(). Maybe you have used s.th. like "
              "'GNObject myObject;' or 'delete myObject;'.");
        GNLiveObjectRegistry::remove(this);
    }
}

GNString* GNObject::getObjectDescription()
{
    if (const char* name = classNameOf(this))
        return GNString::createWithFormat("%s (0X%X)", name, reinterpret_cast<uintptr_t>(this));
    return GNString::createWithFormat("Object (0X%X)", reinterpret_cast<uintptr_t>(this));
}

GNString* GNObject::getShortDescription()
{
    return getObjectDescription();
}

GNString* GNObject::getDebugDescription()
{
    return getTypedPointerDescription();
}

GNString* GNObject::getTypedPointerDescription()
{
    if (const char* name = classNameOf(this))
        return GNString::createWithFormat("(%s*)0X%X", name, reinterpret_cast<uintptr_t>(this));
    return GNString::createWithFormat("(GNObject*)0X%X", reinterpret_cast<uintptr_t>(this));
}

void GNObject::initObjectWithOwner(GNObject*)
{
    initObject();
}

void GNObject::initObject()
{
    // Object statistics are off: the marker stays "constructed".
}

void GNObject::initWithOwner(GNObject*)
{
    init();
}

void GNObject::init()
{
    initObject();
}

void GNObject::initForDecodingWithOwner(GNObject*)
{
    initForDecoding();
}

void GNObject::initForDecoding()
{
    initObject();
}

GNObject* GNObject::retainWithOwner(GNObject*)
{
    return retain();
}

void GNObject::releaseWithOwner(GNObject*)
{
    release();
}

void GNObject::releaseExtended()
{
    releaseReference();
}

[[gnu::noinline]] void GNObject::releaseAfterDecrement(uint64_t state)
{
    if (holderReferencesOf(state) == 0) {
        // Another thread let go of the last holder's reference meanwhile.
        _state.fetch_add(1, std::memory_order_relaxed);
        releaseOnceTooOften(state);
        return;
    }
    // Pools still hold it.
    if ((state & ~(kTornDown | kReleasedOnceTooOften)) != 1)
        return;
    // Torn down already, and kept since then only by references taken
    // during the teardown: the last of them frees it.
    if (state & kTornDown) {
        destroy();
        return;
    }
    releaseLastReference();
}

[[gnu::noinline]] void GNObject::releaseLastReference()
{
    endLastReference();
}

// The path of every last release: release's, through releaseLastReference,
// and a pool's, which comes here without a call. Inline in both, so that the
// teardown of a short-lived object runs without a chain of calls.
[[gnu::always_inline]] inline void GNObject::endLastReference()
{
    // From here on the count stays far from zero, so that whatever
    // releaseObjects retains and releases (a GNRef to the object itself, a
    // key-value write, a notification) never starts the teardown again.
    _state.store(kTearingDownCount, std::memory_order_relaxed);
    if (tTeardownDepth >= kMaximumNestedTeardowns) [[unlikely]] {
        waitForOutermostTeardown();
        return;
    }
    tearDownNow();
    if (tTeardownDepth > 0 || !tWaitingTeardowns) [[likely]]
        return;
    runWaitingTeardowns();
}

void GNObject::waitForOutermostTeardown()
{
    if (!tWaitingTeardowns)
        tWaitingTeardowns = new std::vector<GNObject*>();
    tWaitingTeardowns->push_back(this);
}

void GNObject::runWaitingTeardowns()
{
    // The outermost teardown: those that waited run now, and each may add
    // more; the most recent first, as nested teardowns would have run. The
    // list goes with the last of them: deep teardowns are rare.
    while (!tWaitingTeardowns->empty()) {
        GNObject* waiting = tWaitingTeardowns->back();
        tWaitingTeardowns->pop_back();
        waiting->tearDown();
    }
    delete tWaitingTeardowns;
    tWaitingTeardowns = nullptr;
}

void GNObject::releaseOnceTooOften(uint64_t state)
{
    GNLog("On address %x: Released once too often.", reinterpret_cast<uintptr_t>(this));
    // Dead already, or held by pools only: what is left goes with the pools.
    if ((state & (kTornDown | kReleasedOnceTooOften)) || poolReferencesOf(state) == 0)
        return;
    // The pools of this thread forget the object now; pools of other threads
    // keep its memory until they skip it.
    const uint64_t forgotten = GNAutoreleasePool::forgetObjectInThisThreadsPools(this);
    const uint64_t left = poolReferencesOf(state) - std::min(forgotten, poolReferencesOf(state));
    _state.store(kTearingDownCount | (left * kPoolReference) | kReleasedOnceTooOften, std::memory_order_release);
    tearDown();
}

void GNObject::tearDown()
{
    tearDownNow();
}

[[gnu::always_inline]] inline void GNObject::tearDownNow()
{
    {
        TeardownDepth depth;
        if (!forgetMembersReleasedEarly(this)) [[likely]]
            releaseObjects();
    }
    const uint64_t state = _state.load(std::memory_order_acquire);
    if ((state & ~kReleasedOnceTooOften) == kTearingDownCount) [[likely]] {
        // Nobody else holds it: a plain store marks it.
        _state.store(state | kTornDown, std::memory_order_relaxed);
        destroy();
        return;
    }
    // Something the teardown made still holds the object (a call by name
    // that targets it, waiting in a pool): it stays dead, and its memory goes
    // with the last such reference instead of being freed under it.
    GNLiveObjectRegistry::markTornDown(this);
    const uint64_t before = _state.fetch_add(kTornDown - kTearingDownCount, std::memory_order_acq_rel);
    if ((before & ~kReleasedOnceTooOften) == kTearingDownCount)
        destroy();
}

bool GNObject::handReferenceToPool()
{
    const uint64_t state = _state.load(std::memory_order_acquire);
    // Torn down and kept only by references taken during the teardown:
    // no pool may release it again.
    if (state & (kTornDown | kReleasedOnceTooOften)) {
        GNLog("Autoreleasing damaged object");
        return false;
    }
    if (holderReferencesOf(state) == 0) {
        GNLog("On address %x: Autoreleasing an object without a reference to hand over.",
            reinterpret_cast<uintptr_t>(this));
        return false;
    }
    // The caller's reference is the only one: nobody else can change the
    // count meanwhile.
    if (state == 1)
        _state.store(kPoolReference, std::memory_order_relaxed);
    else
        _state.fetch_add(kPoolReference - 1, std::memory_order_acq_rel);
    return true;
}

void GNObject::releasePoolReference()
{
    uint64_t state = _state.load(std::memory_order_acquire);
    if (state & kReleasedOnceTooOften) {
        GNLog("GNAutoreleasePool skips releasing the damaged object.");
        state = _state.fetch_sub(kPoolReference, std::memory_order_acq_rel) - kPoolReference;
        if ((state & ~kReleasedOnceTooOften) == kTornDown)
            destroy();
        return;
    }
    if (state == kPoolReference && !(_serial & kReleaseIsExtended)) [[likely]] {
        // The pool held the only reference: its release is the last one.
        endLastReference();
        return;
    }
    // Handed back to the pool's holder, who lets go of it as of any other.
    if (state == kPoolReference)
        _state.store(1, std::memory_order_relaxed);
    else
        _state.fetch_sub(kPoolReference - 1, std::memory_order_acq_rel);
    release();
}

[[gnu::always_inline]] inline void GNObject::destroy()
{
    GNLiveObjectRegistry::removeObject(this, getSerial());
    delete this;
}

bool GNObject::isTearingDown() const
{
    const uint64_t state = _state.load(std::memory_order_acquire);
    return holderReferencesOf(state) >= kTearingDownCount / 2 || (state & (kTornDown | kReleasedOnceTooOften));
}

GNObject* GNObject::autoreleaseWithOwner(GNObject*)
{
    return autorelease();
}

GNObject* GNObject::autorelease()
{
    GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool();
    // The common case, without a call: the caller's reference is the only
    // one, so nobody else can change the count meanwhile, and the pool has
    // room for it.
    if (pool && _state.load(std::memory_order_acquire) == 1 && pool->hasRoomForReceiver()) [[likely]] {
        _state.store(kPoolReference, std::memory_order_relaxed);
        pool->addReceiver(this);
        return this;
    }
    return autoreleaseToPool(pool);
}

GNObject* GNObject::autoreleaseToPool(GNAutoreleasePool* pool)
{
    if (!pool) {
        GNLog("No autorelease pool in place. Cannot autorelease");
        return this;
    }
    if (handReferenceToPool())
        pool->addReceiver(this);
    return this;
}

void GNObject::releaseObjects()
{
}

void GNObject::releaseMembersEarly()
{
    if (isTearingDown())
        return;
    {
        std::lock_guard<std::mutex> lock(gMembersReleasedEarlyMutex);
        if (!gMembersReleasedEarly)
            gMembersReleasedEarly = new std::unordered_set<GNObject*>();
        if (!gMembersReleasedEarly->insert(this).second)
            return;
        gMembersReleasedEarlyCount.fetch_add(1, std::memory_order_release);
    }
    // The caller's reference keeps the object while its members go.
    releaseObjects();
}

GNObject* GNObject::copy()
{
    GNClassDescription* description = getClassDescription();
    GNObject* object = description ? description->createNewObject() : nullptr;
    if (object)
        object->init();
    return object;
}

GNObject* GNObject::copyWithOwner(GNObject* owner)
{
    GNClassDescription* description = getClassDescription();
    GNObject* object = description ? description->createNewObject() : nullptr;
    if (object)
        object->initObjectWithOwner(owner);
    return object;
}

// --- Ownership graph -------------------------------------------------------------

GNList* GNObject::getDirectlyOwnedObjects()
{
    GNClassDescription* description = getClassDescription();
    if (!description)
        return nullptr;
    GNList* owned = nullptr;
    auto contribute = [&owned](GNObject* object) {
        if (!object || object->isFrozen())
            return;
        if (!owned)
            owned = GNList::createWithObjects();
        if (!owned->containsObject(object))
            owned->addObject(object);
    };
    GNList* relationships = description->getAllRelationships();
    for (int32_t i = 0; i < relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i));
        if (!ownsDestinationOfRelationship(relationship))
            continue;
        GNObject* value = getValueForKey(relationship->getNameToDestination());
        if (!relationship->isToMany()) {
            contribute(value);
            continue;
        }
        auto* list = dynamic_cast<GNList*>(value);
        if (!list || list->getCount() == 0 || list->isFrozen())
            continue;
        for (int32_t j = 0; j < list->getCount(); ++j)
            contribute(list->getObjectAtIndex(j));
    }
    return owned;
}

GNList* GNObject::getOwnedObjects()
{
    GNList* owned = GNList::createWithObjects();
    addOwnedObjectsToList(owned);
    return owned;
}

void GNObject::addOwnedObjectsToList(GNList* list)
{
    GN_ASSERT_TEXT(list, "list");
    GNList* direct = list ? getDirectlyOwnedObjects() : nullptr;
    for (int32_t i = 0; direct && i < direct->getCount(); ++i) {
        GNObject* object = direct->getObjectAtIndex(i);
        if (list->containsObject(object))
            continue;
        list->addObject(object);
        object->addOwnedObjectsToList(list);
    }
}

void GNObject::addToDirectlyOwnedObjects(GNObject*)
{
}

void GNObject::removeFromDirectlyOwnedObjects(GNObject* object)
{
    GNClassDescription* description = getClassDescription();
    if (!object || !description)
        return;
    // Removing may release the object, and with it the last owner of this one.
    GNRef<GNObject> keepSelf(this);
    GNRef<GNObject> keepObject(object);
    GNList* relationships = description->getAllRelationships();
    for (int32_t i = 0; i < relationships->getCount(); ++i) {
        auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(i));
        if (!ownsDestinationOfRelationship(relationship))
            continue;
        GNString* key = relationship->getNameToDestination();
        GNObject* value = getValueForKey(key);
        if (relationship->isToMany()) {
            auto* list = dynamic_cast<GNList*>(value);
            if (list && list->containsObject(object))
                removeObjectFromRelationshipWithKey(object, key);
        } else if (relationship->getDestinationCardinality().minimum == 0 && value == object) {
            // A mandatory destination (lower bound 1) is left in place.
            setValueForKey(nullptr, key);
        }
    }
}

bool GNObject::ownsDestinationOfRelationship(GNRelationship* relationship)
{
    return relationship && relationship->sourceOwnsDestination();
}

void GNObject::initWithCoder(GNCoder* coder)
{
    if (!coder || !coder->isKeyedDecoder() || !supportsKeyValueCoding())
        return;
    initWithKeyValueCoder(coder);
    GNException::raiseWithName("GNCodingDoneSignal");
}

void GNObject::encodeWithCoder(GNCoder* coder)
{
    if (!coder || !coder->isKeyedEncoder() || !supportsKeyValueCoding())
        return;
    encodeWithKeyValueCoder(coder);
    GNException::raiseWithName("GNCodingDoneSignal");
}

GNClassDescription* GNObject::getClassDescriptionForCoder()
{
    return getClassDescription();
}

void GNObject::initWithKeyValueCoder(GNCoder* coder)
{
    // The keys of this object's own class: a class description's
    // getKeyValueCodingKeys answers those of the class it describes.
    GNList* keys = GNObject::getKeyValueCodingKeys();
    GNClassDescription* description = getClassDescription();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        if (!coder->hasObjectForKey(key))
            continue;
        GNObject* value = coder->decodeObjectForKey(key);
        // A stored value that reads as null refers to an object the archive
        // does not hold. Attributes and owned relationships are archived in
        // full (see encodeWithKeyValueCoder), so for them that is damage;
        // other relationships may refer to objects archived elsewhere.
        GNRelationship* relationship = description && !description->getAttributeForKey(key)
            ? description->getRelationshipForKey(key)
            : nullptr;
        if (!value && (!relationship || relationship->sourceOwnsDestination())) {
            coder->setErrorMessage(GNString::createWithFormat("\"%s\" refers to an object the archive does not hold.",
                key->getCString()));
            return;
        }
        _setValueForKeyDirectly(value, key, false);
    }
}

void GNObject::encodeWithKeyValueCoder(GNCoder* coder)
{
    // The keys of this object's own class: a class description's
    // getKeyValueCodingKeys answers those of the class it describes.
    GNList* keys = GNObject::getKeyValueCodingKeys();
    GNClassDescription* description = getClassDescription();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        GNRelationship* relationship = description && !description->getAttributeForKey(key)
            ? description->getRelationshipForKey(key)
            : nullptr;
        if (!relationship || relationship->sourceOwnsDestination())
            coder->encodeObjectForKey(_getValueForKeyDirectly(key), key);
        else
            coder->encodeObjectReferenceForKey(_getValueForKeyDirectly(key), key);
    }
}

void GNObject::awakeFromUnarchiver(GNObject*)
{
}

void GNObject::awakeFromCoder(GNObject*)
{
}

bool GNObject::isMutable()
{
    return true;
}

bool GNObject::isEqual(GNObject* other)
{
    return this == other;
}

void GNObject::handleNotification(GNNotification*)
{
}

GNHash GNObject::getHash()
{
    return static_cast<GNHash>(reinterpret_cast<uintptr_t>(this));
}

int GNObject::compare(GNObject* other)
{
    GN_ASSERT_TEXT(other, "anObject");
    if (other == this || isEqual(other))
        return 0;
    GN_NOT_IMPLEMENTED();
    return 0;
}

bool GNObject::isLessThan(GNObject* other)
{
    return compare(other) == -1;
}

bool GNObject::isLessThanOrEqualTo(GNObject* other)
{
    int result = compare(other);
    return result == -1 || result == 0;
}

bool GNObject::isGreaterThanOrEqualTo(GNObject* other)
{
    int result = compare(other);
    return result == 1 || result == 0;
}

bool GNObject::isGreaterThan(GNObject* other)
{
    return compare(other) == 1;
}

bool GNObject::isNotEqualTo(GNObject* other)
{
    if (!other)
        return false;
    return !isEqual(other);
}

bool GNObject::doesContain(GNObject*)
{
    GNException::raiseWithFormat("GNInternalInconsistencyException", "its only allowed for containers");
    return false;
}

bool GNObject::isLike(GNObject*)
{
    GNException::raiseWithFormat("GNInternalInconsistencyException", "its only allowed for strings");
    return false;
}

bool GNObject::isCaseInsensitiveLike(GNObject*)
{
    GNException::raiseWithFormat("GNInternalInconsistencyException", "its only allowed for strings");
    return false;
}

bool GNObject::isCaseInsensitiveEqualTo(GNObject*)
{
    GNException::raiseWithFormat("GNInternalInconsistencyException", "its only allowed for strings");
    return false;
}

GNObject* GNObject::getGlobalID()
{
    return nullptr;
}

// --- Undo and the editing context ----------------------------------------------------

GNEditingContext** GNObject::getEditingContextReference()
{
    return nullptr;
}

GNEditingContext* GNObject::getEditingContext()
{
    return GNEditingContext::getEditingContextForObject(this);
}

bool GNObject::receivesUndoRegistrations()
{
    return getEditingContext() != nullptr;
}

void GNObject::registerUndoWithInvocation(GNMethodInvocation* invocation)
{
    if (GNEditingContext* context = getEditingContext())
        context->registerUndoInvocationForObject(this, invocation);
}

void GNObject::notifyWillChangeValueForKey(const void* value, const char* type, GNString* key)
{
    if (GNEditingContext* context = getEditingContext())
        context->setValueForKeyOfObject(this, key, value, type);
}

void GNObject::notifyWillSetRelationshipForKey(GNObject* value, GNString* key)
{
    if (GNEditingContext* context = getEditingContext())
        context->setRelationshipValueForKeyOfObject(this, key, value);
}

void GNObject::notifyWillAddObjectToRelationshipForKey(GNObject* object, GNString* key)
{
    if (GNEditingContext* context = getEditingContext())
        context->addObjectToRelationshipOfObject(this, key, object);
}

void GNObject::notifyWillInsertObjectIntoRelationshipForKey(GNObject* object, GNString* key, int32_t index)
{
    if (GNEditingContext* context = getEditingContext())
        context->insertObjectIntoRelationshipOfObject(this, key, object, index);
}

void GNObject::notifyWillRemoveObjectFromRelationshipForKey(GNObject* object, GNString* key)
{
    if (GNEditingContext* context = getEditingContext())
        context->removeObjectFromRelationshipOfObject(this, key, object);
}

void GNObject::notifyObjectChanged()
{
    if (GNEditingContext* context = getEditingContext())
        context->markObjectUpdated(this);
}

// --- By-name dispatch ------------------------------------------------------------------

GNPerformResult GNObject::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    GN_ASSERT_TEXT(selector, "selector");
    GN_ASSERT_TEXT(arguments, "arguments");
    if (!selector || !arguments)
        return GNPerformResult::notHandled();
    GNClassDescription* description = getClassDescription();
    const GNMethodEntry* method = description ? description->getMethodForSelector(selector) : nullptr;
    if (!method)
        return GNPerformResult::notHandled();
    return method->perform(this, arguments);
}

bool GNObject::respondsToSelector(const char* selector)
{
    GN_ASSERT_TEXT(selector, "selector");
    if (!selector)
        return false;
    // A hidden entry does not answer for its class; a superclass may still
    // advertise the same name.
    for (GNClassDescription* description = getClassDescription(); description;
         description = description->getSuperclassDescription()) {
        const GNMethodEntry* method = description->getOwnMethodForSelector(selector);
        if (method && method->isAdvertised())
            return true;
    }
    return false;
}

bool GNObject::shouldChangeValueForKey(GNString*, void*, const char*)
{
    return true;
}

bool GNObject::extraQueryA(GNObject*, GNObject*)
{
    return true;
}

int GNObject::getDisplayHintForKey(GNString*, GNObject*)
{
    return 0;
}

bool GNObject::validateWithErrors(GNDictionary**)
{
    return true;
}

int GNObject::extraQueryB()
{
    return 0;
}

bool GNObject::canAccessKeyDirectly(GNString*)
{
    return canAccessValuesDirectly();
}

bool GNObject::canAccessValuesDirectly()
{
    GNClassDescription* description = getClassDescription();
    return description && description->hasInstanceVariables();
}

bool GNObject::notifiesChangesForKey(GNString*)
{
    return notifiesChanges();
}

bool GNObject::notifiesChanges()
{
    return true;
}

bool GNObject::registersUndoForKey(GNString*)
{
    return registersUndo();
}

bool GNObject::registersUndo()
{
    return false;
}

bool GNObject::supportsKeyValueCoding()
{
    return canAccessValuesDirectly();
}

bool GNObject::isFrozen()
{
    return false;
}

void GNObject::setAuxiliaryObject(GNObject*)
{
}

int32_t GNObject::getRetainCount() const
{
    if (isTearingDown())
        return 0;
    const uint64_t state = _state.load(std::memory_order_relaxed);
    return static_cast<int32_t>(holderReferencesOf(state) + poolReferencesOf(state));
}

uint32_t GNObject::getMarker() const
{
    return (_state.load(std::memory_order_relaxed) & (kTornDown | kReleasedOnceTooOften)) ? MarkerReleased
                                                                                          : MarkerConstructed;
}

bool GNObject::isMemberOfClassWithName(const char* className)
{
    GN_ASSERT_TEXT(className, "classname");
    // Our own description first: it registers the class on first use.
    GNClassDescription* own = getClassDescription();
    GNClassDescription* wanted = getClassDescriptionWithName(className);
    if (!own) {
        GNLog("GNObject::isMemberOfClassWithName(): %s is missing a class description.",
            getObjectDescription()->getCString());
        return false;
    }
    return wanted == own;
}

bool GNObject::isKindOfClassWithName(const char* className)
{
    GN_ASSERT_TEXT(className, "classname");
    for (GNClassDescription* description = getClassDescription(); description;
         description = description->getSuperclassDescription()) {
        GNString* name = description->getClassname();
        if (name && name->isEqualToCString(className))
            return true;
    }
    return false;
}

bool GNObject::isKindOfClassOfObject(GNObject* other)
{
    if (!other)
        return false;
    GNClassDescription* theirs = other->getClassDescription();
    for (GNClassDescription* description = getClassDescription(); description;
         description = description->getSuperclassDescription()) {
        if (description == theirs)
            return true;
    }
    return false;
}

bool GNObject::isMemberOfClassOfObject(GNObject* other)
{
    if (!other)
        return false;
    return other->getClassDescription() == getClassDescription();
}

// --- Key-value coding: reading and writing values by key, first through the
// object's own methods found by name, then through the stored members of the
// class's instance-variable table. -------------------------------------------

namespace {

// --- Names -------------------------------------------------------------------

// The key with its first character upper-cased when it is "a" to "z".
std::string capitalizedKey(GNString* key)
{
    std::string text = key ? key->getCString() : "";
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

GNString* accessorName(const char* prefix, GNString* key)
{
    return GNString::createWithCString((prefix + capitalizedKey(key)).c_str());
}

// "a.b.c" split into "a.b" and "c".
void splitLastComponent(GNString* keyPath, GNString** head, GNString** last)
{
    const char* text = keyPath->getCString();
    const char* dot = strrchr(text, '.');
    *head = GNString::createWithCStringAndLength(text, static_cast<int32_t>(dot - text));
    *last = GNString::createWithCString(dot + 1);
}

// Undo keeps the key: it must not change under the invocation.
GNString* keptKey(GNString* key)
{
    return key ? key->copyIfMutable() : nullptr;
}

// One edit is one undoable step. An editing context that hears of the change
// through the change notification records it; only without one does the
// direct operation record the inverse itself (a model object's tree, an
// object that does not notify).
bool recordsOwnUndo(GNObject* object, GNString* key)
{
    return object->registersUndoForKey(key) && !(object->notifiesChangesForKey(key) && object->getEditingContext());
}

const char* textOrEmpty(GNString* string)
{
    return string ? string->getCString() : "";
}

// --- Calls by name -------------------------------------------------------------

// The codes an object slot converts to and from.
bool objectSlotConverts(char code)
{
    return code != 0 && strchr("@bcifdCPR", code) != nullptr;
}

// A method the class declares under the selector takes the call only when
// its arguments and result fit the signature: a method of the same name with
// other parameters (a getter's name taken by a method with an argument) is
// no accessor and is left alone. Without a declared method, a dispatcher
// written by hand may still take the selector.
bool declaredMethodFits(GNObject* target, const char* selector, const char* signature)
{
    GNClassDescription* description = target->getClassDescription();
    const GNMethodEntry* method = description ? description->getMethodForSelector(selector) : nullptr;
    if (!method)
        return true;
    const char* declared = method->getSignature();
    if (strlen(declared) != strlen(signature))
        return false;
    for (size_t i = 0; signature[i]; ++i) {
        if (i == 0 && signature[0] == 'v')
            continue;  // a setter's own result is dropped
        if (signature[i] == '@' ? !objectSlotConverts(declared[i]) : declared[i] != signature[i])
            return false;
    }
    return true;
}

enum class CallOutcome { NotHandled, Handled, Raised };

// Calls a method that takes one object (setters, adders, removers). Whether
// the object has the method is a status; a method that raises is an outcome
// of its own, which the callers treat like a missing method.
CallOutcome callWithObject(GNObject* target, GNString* selectorName, GNObject* value)
{
    const char* selector = selectorName->getCString();
    if (!declaredMethodFits(target, selector, "v@"))
        return CallOutcome::NotHandled;
    CallOutcome outcome = CallOutcome::NotHandled;
    GN_DURING
        GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "v@", value);
        if (invocation && invocation->invoke())
            outcome = CallOutcome::Handled;
    GN_HANDLER
        outcome = CallOutcome::Raised;
    GN_ENDHANDLER
    return outcome;
}

// Calls a getter; the invocation (autoreleased) keeps the value alive.
GNMethodInvocation* callGetter(GNObject* target, const char* selector)
{
    if (!declaredMethodFits(target, selector, "@"))
        return nullptr;
    GNMethodInvocation* answered = nullptr;
    GN_DURING
        GNMethodInvocation* invocation
            = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "@", nullptr);
        if (invocation && invocation->invoke())
            answered = invocation;
    GN_HANDLER
        answered = nullptr;
    GN_ENDHANDLER
    return answered;
}

// --- Stored members ---------------------------------------------------------------

struct StoredKey {
    GNInstanceVariable* variable = nullptr;
    GNAttribute* attribute = nullptr;
    GNRelationship* relationship = nullptr;
};

StoredKey storedKeyOf(GNObject* object, GNString* key)
{
    StoredKey stored;
    GNClassDescription* description = object->getClassDescription();
    if (!description || !key)
        return stored;
    stored.variable = description->getInstanceVariableForKey(key);
    stored.attribute = description->getAttributeForKey(key);
    if (!stored.attribute)
        stored.relationship = description->getRelationshipForKey(key);
    return stored;
}

// The first character of the attribute type's code; 0 without one. The type
// must exist.
char typeCodeOfAttribute(GNAttribute* attribute)
{
    GN_ASSERT_TEXT(attribute->getType(), "attribute->getType()");
    GNAttributeType* type = attribute->getType();
    GNString* code = type ? type->getCType() : nullptr;
    return code && code->getLength() > 0 ? code->getCharAtIndex(0) : 0;
}

// The member must be what the code says, or its bytes would be misread.
bool memberHasCode(GNInstanceVariable* variable, char code)
{
    return variable && code != 0 && variable->getTypeCode() == code;
}

// Members of these codes register undo before they change; records do not.
bool codeRegistersUndo(char code)
{
    return code != 0 && strchr("@bcdfis", code) != nullptr;
}

bool isYes(GNString* text)
{
    for (const char* yes : { "YES", "Yes", "yes", "true" })
        if (text->isEqualToCString(yes))
            return true;
    return false;
}

// A value converted for a scalar or record member.
struct MemberBytes {
    alignas(16) unsigned char bytes[16] = {};
    size_t size = 0;

    template <typename T>
    bool put(const T& value)
    {
        static_assert(sizeof(T) <= sizeof bytes);
        memcpy(bytes, &value, sizeof value);
        size = sizeof value;
        return true;
    }
};

// Numbers and texts for the scalar codes, texts and values for the records.
// False when the value does not convert (null among others).
bool convertForMember(char code, GNObject* value, MemberBytes& out)
{
    auto* number = dynamic_cast<GNNumber*>(value);
    auto* text = dynamic_cast<GNString*>(value);
    auto* boxed = number ? nullptr : dynamic_cast<GNValue*>(value);
    const char boxedCode = boxed ? boxed->getTypeCode() : 0;
    switch (code) {
    case 'C':
        if (text)
            return out.put(GNRangeFromString(text));
        return boxedCode == 'C' && out.put(boxed->getRangeValue());
    case 'P':
        if (text)
            return out.put(GNPointFromString(text));
        return (boxedCode == 'P' || boxedCode == 'S') && out.put(boxed->getPointValue());
    case 'S':
        if (text)
            return out.put(GNSizeFromString(text));
        return (boxedCode == 'S' || boxedCode == 'P') && out.put(boxed->getSizeValue());
    case 'R':
        if (text)
            return out.put(GNRectFromString(text));
        return boxedCode == 'R' && out.put(boxed->getRectValue());
    case 'b':
        if (number)
            return out.put(number->getBoolValue());
        return text && out.put(isYes(text));
    case 'c':
        if (number)
            return out.put(static_cast<char>(number->getIntValue()));
        return text && out.put(static_cast<char>(GNScanIntFromCString(text->getCString())));
    case 'd':
        if (number)
            return out.put(number->getDoubleValue());
        return text && out.put(GNScanDoubleFromCString(text->getCString()));
    case 'f':
        if (number)
            return out.put(number->getFloatValue());
        return text && out.put(static_cast<float>(GNScanDoubleFromCString(text->getCString())));
    case 'i':
        if (number)
            return out.put(number->getIntValue());
        return text && out.put(GNScanIntFromCString(text->getCString()));
    case 's':
        if (number)
            return out.put(static_cast<int16_t>(number->getIntValue()));
        return text && out.put(static_cast<int16_t>(GNScanIntFromCString(text->getCString())));
    default:
        return false;
    }
}

template <typename T>
T loadMember(const void* address)
{
    T value;
    memcpy(&value, address, sizeof value);
    return value;
}

// The member boxed by its code: objects as they are, records as GNValue,
// scalars as GNNumber (a char as the int of its sign-extended value).
bool boxMember(char code, GNInstanceVariable* variable, GNObject* object, GNObject** boxedValue)
{
    if (!memberHasCode(variable, code))
        return false;
    const void* address = variable->getAddressInObject(object);
    switch (code) {
    case '@': *boxedValue = variable->getObjectInObject(object); return true;
    case 'C': {
        auto range = loadMember<GNRange>(address);
        *boxedValue = GNValue::createWithRange(range.location, range.length);
        return true;
    }
    case 'P': {
        auto point = loadMember<GNPoint>(address);
        *boxedValue = GNValue::createWithPoint(point.x, point.y);
        return true;
    }
    case 'S': {
        auto size = loadMember<GNSize>(address);
        *boxedValue = GNValue::createWithSize(size.width, size.height);
        return true;
    }
    case 'R': {
        auto rect = loadMember<GNRect>(address);
        *boxedValue = GNValue::createWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        return true;
    }
    case 'b': *boxedValue = GNNumber::createWithBool(loadMember<unsigned char>(address) != 0); return true;
    case 'c': *boxedValue = GNNumber::createWithInt(loadMember<signed char>(address)); return true;
    case 'd': *boxedValue = GNNumber::createWithDouble(loadMember<double>(address)); return true;
    case 'f': *boxedValue = GNNumber::createWithFloat(loadMember<float>(address)); return true;
    case 'i': *boxedValue = GNNumber::createWithInt(loadMember<int32_t>(address)); return true;
    case 's': *boxedValue = GNNumber::createWithInt(loadMember<int16_t>(address)); return true;
    default: return false;
    }
}

void raiseCannotSetDirectly(GNObject* value, GNString* key)
{
    GNString* description = value ? value->getObjectDescription() : nullptr;
    GNException::raiseWithFormat("GNKeyValueCodingException", "Cannot set value %s for key %s directly.",
        description ? description->getCString() : "NULL", textOrEmpty(key));
}

void raiseCannotGetDirectly(const char* key)
{
    GNException::raiseWithFormat("GNKeyValueCodingException", "Cannot get stored value for key %s directly",
        key ? key : "");
}

// --- Inverse relationships ----------------------------------------------------------

// Makes `destination` lead back to `source` through the inverse, unless it
// already does: a second entry in a to-many list would be a duplicate.
void linkInverse(GNObject* source, GNObject* destination, GNRelationship* inverse)
{
    GNString* inverseKey = inverse->getKey();
    GNObject* current = destination->_getValueForKeyDirectly(inverseKey);
    if (inverse->isToMany()) {
        auto* list = dynamic_cast<GNList*>(current);
        if (!list || !list->containsObjectIdenticalTo(source))
            destination->_addObjectToRelationshipWithKeyDirectly(source, inverseKey, false);
    } else if (current != source) {
        destination->_setValueForKeyDirectly(source, inverseKey, false);
    }
}

// Takes `source` out of `destination`'s inverse; a to-one inverse that leads
// elsewhere by now is left alone.
void unlinkInverse(GNObject* source, GNObject* destination, GNRelationship* inverse)
{
    GNString* inverseKey = inverse->getKey();
    if (inverse->isToMany())
        destination->_removeObjectFromRelationshipWithKeyDirectly(source, inverseKey, false);
    else if (destination->_getValueForKeyDirectly(inverseKey) == source)
        destination->_setValueForKeyDirectly(nullptr, inverseKey, false);
}

GNRelationship* inverseOf(GNObject* object, GNString* key)
{
    GNClassDescription* description = object->getClassDescription();
    return description ? description->getInverseRelationship(key) : nullptr;
}

// The list stored for a to-many key.
GNList* storedListForKey(GNObject* object, GNString* key)
{
    StoredKey stored = storedKeyOf(object, key);
    if (!stored.variable) {
        raiseCannotGetDirectly(textOrEmpty(key));
        return nullptr;
    }
    auto* list = dynamic_cast<GNList*>(stored.variable->getObjectInObject(object));
    GN_ASSERT_TEXT(list, "list && list->isKindOfClassWithName(\"GNList\")");
    return list;
}

int32_t indexInList(GNList* list, GNObject* object)
{
    int32_t index = list->getIndexOfObjectIdenticalTo(object);
    return index >= 0 ? index : list->getIndexOfObject(object);
}

} // namespace

// --- Reading and writing by key ----------------------------------------------------

namespace {
// Runs a direct read or change of a stored member; answers false when the
// member refused it (the callers log or skip that, never raise it).
template <typename Change>
bool ranWithoutRaising(Change change)
{
    bool failed = false;
    GN_DURING
        change();
    GN_HANDLER
        failed = true;
    GN_ENDHANDLER
    return !failed;
}
} // namespace

GNObject* GNObject::getValueForKey(GNString* key)
{
    GNClassDescription* description = getClassDescription();
    if (!key || !description)
        return nullptr;
    if (GNOwned<GNKeyValueGetBinding> binding = description->retainKeyValueGetBindingForKey(key))
        return binding->getValueForObject(this);

    GNList* names = getGetterNamesForKey(key);
    for (int32_t i = 0; i < names->getCount(); ++i) {
        const char* selector = static_cast<GNString*>(names->getObjectAtIndex(i))->getCString();
        GNMethodInvocation* answered = callGetter(this, selector);
        if (!answered)
            continue;
        GNRef<GNMethodInvocationKeyValueGetBinding> binding
            = GNMethodInvocationKeyValueGetBinding::allocAndInit();
        binding->setMethodInvocation(
            GNMethodInvocation::createWithTargetSelectorAndSignature(this, selector, "@", nullptr));
        description->setKeyValueGetBindingForKey(binding, key);
        return answered->getArguments()->getObjectAtIndex(0);
    }

    if (!canAccessKeyDirectly(key))
        return nullptr;
    GNObject* value = nullptr;
    if (!ranWithoutRaising([&] { value = _getValueForKeyDirectly(key); }))
        return nullptr;
    StoredKey stored = storedKeyOf(this, key);
    GNRef<GNDirectAccessKeyValueGetBinding> binding
        = GNDirectAccessKeyValueGetBinding::allocAndInit();
    binding->setInstanceVariableAndProperties(stored.variable, stored.attribute, stored.relationship);
    description->setKeyValueGetBindingForKey(binding, key);
    return value;
}

void GNObject::setValueForKey(GNObject* value, GNString* key)
{
    if (!key)
        return;
    if (callWithObject(this, getSetterNameForKey(key), value) == CallOutcome::Handled)
        return;
    if (!canAccessKeyDirectly(key))
        return;
    if (!ranWithoutRaising([&] { _setValueForKeyDirectly(value, key, true); }))
        GNLog("GNObject::setValueForKey(): Cannot set value for key %s of %s", key->getCString(),
            getShortDescription()->getCString());
}

void GNObject::setValueForKeyPath(GNObject* value, GNString* keyPath)
{
    if (!GNKeyPathHasComponents(keyPath)) {
        setValueForKey(value, keyPath);
        return;
    }
    GNString* head = nullptr;
    GNString* key = nullptr;
    splitLastComponent(keyPath, &head, &key);
    if (GNObject* target = getValueForKeyPath(head))
        target->setValueForKey(value, key);
}

GNObject* GNObject::getValueForKeyPath(GNString* keyPath)
{
    if (!GNKeyPathHasComponents(keyPath))
        return getValueForKey(keyPath);
    GNObject* current = this;
    for (const std::string& component : GNKeyPathComponents(keyPath)) {
        GNString* key = GNString::createWithCString(component.c_str());
        auto* list = dynamic_cast<GNList*>(current);
        current = list ? current->getValueForKeyOfObjects(key, list) : current->getValueForKey(key);
        if (!current)
            return nullptr;
    }
    return current;
}

GNObject* GNObject::getValueForKeyOfObjects(GNString* key, GNList* objects)
{
    if (!key || !objects)
        return nullptr;
    if (key->isEqualToCString("count"))
        return GNNumber::createWithInt(objects->getCount());
    GNList* values = GNList::createWithObjects();
    auto addValue = [values](GNObject* value) {
        if (value && !values->containsObject(value))
            values->addObject(value);
    };
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        GNObject* object = objects->getObjectAtIndex(i);
        GNObject* value = object ? object->getValueForKey(key) : nullptr;
        if (!value)
            continue;
        auto* list = dynamic_cast<GNList*>(value);
        if (list && value->isKindOfClassOfObject(objects)) {
            for (int32_t j = 0; j < list->getCount(); ++j)
                addValue(list->getObjectAtIndex(j));
        } else {
            addValue(value);
        }
    }
    return values->getCount() > 0 ? values : nullptr;
}

void GNObject::addObjectToRelationshipWithKey(GNObject* object, GNString* key)
{
    if (!key || callWithObject(this, getAdderNameForKey(key), object) == CallOutcome::Handled)
        return;
    if (!canAccessKeyDirectly(key))
        return;
    if (!ranWithoutRaising([&] { _addObjectToRelationshipWithKeyDirectly(object, key, true); }))
        GNLog("Cannot add object to relationship with key %s", key->getCString());
}

void GNObject::insertObjectIntoRelationshipWithKeyAtIndex(GNObject* object, GNString* key, int32_t index)
{
    if (!key || !canAccessKeyDirectly(key))
        return;
    if (!ranWithoutRaising([&] { _insertObjectIntoRelationshipWithKeyAtIndexDirectly(object, key, index, true); }))
        GNLog("Cannot insert object to relationship with key %s at index:%d", key->getCString(), index);
}

void GNObject::removeObjectFromRelationshipWithKey(GNObject* object, GNString* key)
{
    if (!key || callWithObject(this, getRemoverNameForKey(key), object) == CallOutcome::Handled)
        return;
    if (!canAccessKeyDirectly(key))
        return;
    // Without a remover the removal neither registers undo nor touches the
    // inverse relationship: the caller is taking the object apart.
    if (!ranWithoutRaising([&] { _removeObjectFromRelationshipWithKeyDirectly(object, key, false); }))
        GNLog("Cannot remove object from relationship with key %s", key->getCString());
}

GNDictionary* GNObject::getValuesForKeys(GNList* keys)
{
    GN_ASSERT_TEXT(keys, "keys");
    auto* values = GNDictionary::create();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i));
        if (GNObject* value = key ? getValueForKey(key) : nullptr)
            values->setObjectForKey(value, key);
    }
    return values;
}

void GNObject::setValuesForKeysWithDictionary(GNDictionary* values)
{
    GN_ASSERT_TEXT(values, "values");
    if (!values)
        return;
    // A setter may change the dictionary: walk a copy of its keys.
    GNList* keys = GNList::createWithList(values->getKeys());
    for (int32_t i = 0; i < keys->getCount(); ++i)
        if (auto* key = dynamic_cast<GNString*>(keys->getObjectAtIndex(i)))
            setValueForKey(values->getObjectForKey(key), key);
}

// --- Accessor names --------------------------------------------------------------------

GNString* GNObject::getSetterNameForKey(GNString* key)
{
    return accessorName("set", key);
}

GNString* GNObject::getGetterNameForKey(GNString* key)
{
    return accessorName("get", key);
}

GNList* GNObject::getGetterNamesForKey(GNString* key)
{
    return GNList::createWithObjects(accessorName("get", key), accessorName("is", key),
        GNString::createWithCString(textOrEmpty(key)));
}

GNString* GNObject::getAdderNameForKey(GNString* key)
{
    return accessorName("addTo", key);
}

GNString* GNObject::getRemoverNameForKey(GNString* key)
{
    return accessorName("removeFrom", key);
}

GNString* GNObject::getDirectSetterNameForKey(GNString* key)
{
    return GNString::createWithFormat("_%s", getSetterNameForKey(key)->getCString());
}

GNString* GNObject::getDirectGetterNameForKey(GNString* key)
{
    return GNString::createWithFormat("_%s", getGetterNameForKey(key)->getCString());
}

// --- Stored values ------------------------------------------------------------------------

void GNObject::setStoredValueForKey(GNObject*, GNString* key)
{
    GNException::raiseWithFormat("GNKeyValueCodingException", "Cannot set stored value for key %s",
        textOrEmpty(key));
}

GNObject* GNObject::getStoredValueForKey(GNString* key)
{
    GNException::raiseWithFormat("GNKeyValueCodingException", "Cannot get stored value for key %s",
        textOrEmpty(key));
    return nullptr;
}

void GNObject::setScalarValueForKey(const void* value, const char* type, GNString* key)
{
    _setScalarValueForKeyDirectly(value, type, key);
}

void* GNObject::getStoredValueAddressForKey(GNString* key)
{
    return _getStoredValueAddressForKeyDirectly(key);
}

void GNObject::_setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse)
{
    StoredKey stored = storedKeyOf(this, key);
    GNInstanceVariable* variable = stored.variable;
    // Everything is checked before anything is told or changed: a write that
    // fails leaves the object, its undo and its editing context untouched.
    if (variable && stored.attribute) {
        const char code = typeCodeOfAttribute(stored.attribute);
        MemberBytes bytes;
        const bool fits = code == '@'
            ? memberHasCode(variable, code) && variable->acceptsObject(value)
            : memberHasCode(variable, code) && convertForMember(code, value, bytes)
                && bytes.size == static_cast<size_t>(variable->getSize());
        if (fits) {
            if (notifiesChangesForKey(key))
                notifyWillSetRelationshipForKey(value, key);
            GNObject* old = nullptr;
            if (codeRegistersUndo(code) && recordsOwnUndo(this, key) && boxMember(code, variable, this, &old))
                registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, keptKey(key), updateInverse);
            if (code == '@')
                variable->setObjectInObject(this, value);
            else
                memcpy(variable->getAddressInObject(this), bytes.bytes, bytes.size);
            return;
        }
    } else if (variable && stored.relationship && memberHasCode(variable, '@')) {
        GNRelationship* relationship = stored.relationship;
        const bool toMany = relationship->isToMany();
        auto* newList = dynamic_cast<GNList*>(value);
        if (variable->acceptsObject(value)
            && (!toMany || !value || (newList && relationship->acceptsEveryMemberOf(newList)))) {
            if (notifiesChangesForKey(key))
                notifyWillSetRelationshipForKey(value, key);
            // Unlinking may release this object or the old value.
            GNRef<GNObject> keepSelf(this);
            GNRef<GNObject> old(variable->getObjectInObject(this));
            GNRelationship* inverse = updateInverse && old.get() != value ? inverseOf(this, key) : nullptr;
            if (toMany) {
                // Members that leave lose their way back, members that arrive
                // gain it; members that stay are left as they are.
                GNRef<GNList> leaving = GNList::allocAndInit();
                if (auto* oldList = dynamic_cast<GNList*>(old.get()))
                    leaving->addObjectsFromList(oldList);
                variable->setObjectInObject(this, value);
                if (inverse) {
                    for (int32_t i = 0; i < leaving->getCount(); ++i) {
                        GNObject* member = leaving->getObjectAtIndex(i);
                        if (member && !(newList && newList->containsObjectIdenticalTo(member)))
                            unlinkInverse(this, member, inverse);
                    }
                    // Snapshot: linking may touch the list through the other end.
                    GNList* arriving = GNList::createWithList(newList);
                    for (int32_t i = 0; i < arriving->getCount(); ++i)
                        if (GNObject* member = arriving->getObjectAtIndex(i))
                            linkInverse(this, member, inverse);
                }
            } else {
                if (inverse && old)
                    unlinkInverse(this, old, inverse);
                variable->setObjectInObject(this, value);
                if (inverse && value)
                    linkInverse(this, value, inverse);
            }
            return;
        }
    }
    raiseCannotSetDirectly(value, key);
}

GNObject* GNObject::_getValueForKeyDirectly(GNString* key)
{
    StoredKey stored = storedKeyOf(this, key);
    if (!stored.variable || (!stored.attribute && !stored.relationship)) {
        raiseCannotGetDirectly(textOrEmpty(key));
        return nullptr;
    }
    return _getStoredValueForAttribute(stored.variable, stored.attribute, stored.relationship);
}

GNObject* GNObject::_getValueForKeyPathDirectly(GNString* keyPath)
{
    if (!GNKeyPathHasComponents(keyPath))
        return _getValueForKeyDirectly(keyPath);
    GNString* head = nullptr;
    GNString* key = nullptr;
    splitLastComponent(keyPath, &head, &key);
    GNObject* target = getValueForKeyPath(head);
    if (!target)
        return nullptr;
    auto* list = dynamic_cast<GNList*>(target);
    return list ? target->getValueForKeyOfObjects(key, list) : target->getValueForKey(key);
}

GNObject* GNObject::_getStoredValueForAttribute(GNInstanceVariable* variable, GNAttribute* attribute,
    GNRelationship* relationship)
{
    GNObject* value = nullptr;
    if (attribute) {
        if (boxMember(typeCodeOfAttribute(attribute), variable, this, &value))
            return value;
        raiseCannotGetDirectly(textOrEmpty(attribute->getName()));
        return nullptr;
    }
    if (relationship && relationship->getDestinationCardinality().maximum >= 1 && memberHasCode(variable, '@'))
        return variable->getObjectInObject(this);
    raiseCannotGetDirectly(relationship ? textOrEmpty(relationship->getKey()) : variable ? variable->getKey() : "");
    return nullptr;
}

void GNObject::_setScalarValueForKeyDirectly(const void* value, const char* type, GNString* key)
{
    StoredKey stored = storedKeyOf(this, key);
    GNAttributeType* attributeType = stored.attribute ? stored.attribute->getType() : nullptr;
    GNString* code = attributeType ? attributeType->getCType() : nullptr;
    GNInstanceVariable* variable = stored.variable;
    GNObject* object = nullptr;
    if (value && type && type[0] == '@')
        memcpy(&object, value, sizeof object);
    if (!value || !type || !code || !code->isEqualToCString(type) || !memberHasCode(variable, type[0])
        || (type[0] == '@' && !variable->acceptsObject(object))) {
        GNException::raiseWithFormat("GNKeyValueCodingException",
            "Cannot set scalar for key %s directly. Type mismatch.", textOrEmpty(key));
        return;
    }
    GNObject* old = nullptr;
    if (registersUndoForKey(key) && boxMember(type[0], variable, this, &old))
        registerUndoWithSelector("_setValueForKeyDirectly", "v@@b", old, keptKey(key), false);
    // An object member keeps its own ownership; copying a pointer into it
    // would skip the retain.
    if (type[0] == '@')
        variable->setObjectInObject(this, object);
    else
        memcpy(variable->getAddressInObject(this), value, static_cast<size_t>(variable->getSize()));
}

void* GNObject::_getStoredValueAddressForKeyDirectly(GNString* key)
{
    StoredKey stored = storedKeyOf(this, key);
    if (!stored.variable) {
        raiseCannotGetDirectly(textOrEmpty(key));
        return nullptr;
    }
    return stored.variable->getAddressInObject(this);
}

// --- To-many relationships -----------------------------------------------------------

void GNObject::_addObjectToRelationshipWithKeyDirectly(GNObject* object, GNString* key, bool updateInverse)
{
    GNList* list = storedListForKey(this, key);
    if (!list || list->isFrozen())
        return;
    if (notifiesChangesForKey(key))
        notifyWillAddObjectToRelationshipForKey(object, key);
    _insertObjectIntoRelationshipWithKeyAtIndexDirectly(object, key, list->getCount(), updateInverse);
}

void GNObject::_insertObjectIntoRelationshipWithKeyAtIndexDirectly(GNObject* object, GNString* key,
    int32_t index, bool updateInverse)
{
    GNList* list = storedListForKey(this, key);
    if (!list || list->isFrozen())
        return;
    if (notifiesChangesForKey(key))
        notifyWillInsertObjectIntoRelationshipForKey(object, key, index);
    if (updateInverse && recordsOwnUndo(this, key))
        registerUndoWithSelector("_removeObjectFromRelationshipWithKeyDirectly", "v@@c", object, keptKey(key),
            updateInverse);
    GNRef<GNObject> keepSelf(this);
    list->insertObjectAtIndex(object, index);
    if (!updateInverse || !object)
        return;
    if (GNRelationship* inverse = inverseOf(this, key))
        linkInverse(this, object, inverse);
}

void GNObject::_removeObjectFromRelationshipWithKeyDirectly(GNObject* object, GNString* key, bool updateInverse)
{
    GNList* list = storedListForKey(this, key);
    if (!list || list->isFrozen())
        return;
    // An object that is not there is not removed: nothing to tell, to undo
    // (its index would be -1) or to unlink.
    int32_t index = object ? indexInList(list, object) : -1;
    if (index < 0)
        return;
    // Removing may release the object, and unlinking the last owner of this one.
    GNRef<GNObject> keepSelf(this);
    GNRef<GNObject> keepObject(object);
    if (notifiesChangesForKey(key))
        notifyWillRemoveObjectFromRelationshipForKey(object, key);
    if (updateInverse && recordsOwnUndo(this, key))
        registerUndoWithSelector("_insertObjectIntoRelationshipWithKeyAtIndexDirectly", "v@@ic", object,
            keptKey(key), index, updateInverse);
    if (updateInverse)
        if (GNRelationship* inverse = inverseOf(this, key))
            unlinkInverse(this, object, inverse);
    // Unlinking may have changed the list through the other end.
    index = indexInList(list, object);
    if (index >= 0)
        list->removeObjectAtIndex(index);
}

GNList* GNObject::getKeyValueCodingKeys()
{
    GNClassDescription* description = getClassDescription();
    return description ? description->getKeyValueCodingKeys() : nullptr;
}
