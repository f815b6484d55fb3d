#include "GNFoundation/GNObject.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_set>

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

// Which addresses hold live objects, and which held objects released lately.
// The validity test answers from here and never reads the pointer itself, so
// asking about freed memory is safe.
class LiveObjectRegistry {
public:
    void add(const void* object)
    {
        Shard& shard = shardFor(object);
        std::lock_guard<std::mutex> guard(shard.mutex);
        shard.live.insert(reinterpret_cast<uintptr_t>(object));
        forgetReleased(shard, reinterpret_cast<uintptr_t>(object));
    }

    void markReleased(const void* object)
    {
        Shard& shard = shardFor(object);
        std::lock_guard<std::mutex> guard(shard.mutex);
        auto address = reinterpret_cast<uintptr_t>(object);
        if (shard.live.erase(address) == 0)
            return;
        shard.released[shard.nextReleased] = address;
        shard.nextReleased = (shard.nextReleased + 1) % kReleasedMemory;
    }

    enum class State { Live, Released, Unknown };

    State stateOf(const void* object)
    {
        Shard& shard = shardFor(object);
        std::lock_guard<std::mutex> guard(shard.mutex);
        auto address = reinterpret_cast<uintptr_t>(object);
        if (shard.live.count(address))
            return State::Live;
        for (uintptr_t released : shard.released)
            if (released == address)
                return State::Released;
        return State::Unknown;
    }

private:
    static constexpr size_t kShards = 64;
    static constexpr size_t kReleasedMemory = 256;

    struct Shard {
        std::mutex mutex;
        std::unordered_set<uintptr_t> live;
        std::array<uintptr_t, kReleasedMemory> released {};
        size_t nextReleased = 0;
    };

    static void forgetReleased(Shard& shard, uintptr_t address)
    {
        for (uintptr_t& released : shard.released)
            if (released == address)
                released = 0;
    }

    Shard& shardFor(const void* object)
    {
        auto address = reinterpret_cast<uintptr_t>(object);
        return _shards[(address >> 4) % kShards];
    }

    std::array<Shard, kShards> _shards;
};

LiveObjectRegistry& liveObjects()
{
    // Never destroyed: objects may be released during process exit.
    static LiveObjectRegistry* registry = new LiveObjectRegistry();
    return *registry;
}

// Deletions that come from release(); any other deletion earns the warning.
thread_local int tReleaseDepth = 0;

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
    switch (liveObjects().stateOf(object)) {
    case LiveObjectRegistry::State::Live:
        return true;
    case LiveObjectRegistry::State::Released:
        GNLog("On address %x: Released object detected.", object ? reinterpret_cast<uintptr_t>(object) : 0);
        return false;
    case LiveObjectRegistry::State::Unknown:
        break;
    }
    GNLog("On address %x: Refering to some memory which is not representing an object.",
        reinterpret_cast<uintptr_t>(object));
    return false;
}

bool GNIsObjectStatisticsEnabled()
{
    return false;
}

GNObject* GNObject::createObject()
{
    return GNAllocAndInit<GNObject>()->autorelease();
}

GNObject::GNObject()
{
    liveObjects().add(this);
}

GNObject::~GNObject()
{
    if (tReleaseDepth == 0) {
        GNLog("Warning: Deallocing object was not initiated by GNObject::release(). Maybe you have used s.th. like "
              "'GNObject myObject;' or 'delete myObject;'.");
        liveObjects().markReleased(this);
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

GNObject* GNObject::retain()
{
    _retainCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void GNObject::releaseWithOwner(GNObject*)
{
    release();
}

void GNObject::release()
{
    if (_retainCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    releaseObjects();
    _marker.store(MarkerReleased, std::memory_order_relaxed);
    _retainCount.store(0, std::memory_order_relaxed);
    liveObjects().markReleased(this);
    ++tReleaseDepth;
    delete this;
    --tReleaseDepth;
}

GNObject* GNObject::autoreleaseWithOwner(GNObject*)
{
    return autorelease();
}

GNObject* GNObject::autorelease()
{
    GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool();
    if (!pool) {
        GNLog("No autorelease pool in place. Cannot autorelease");
        return this;
    }
    pool->addObject(this);
    return this;
}

void GNObject::releaseObjects()
{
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
    GNEditingContext** reference = getEditingContextReference();
    return reference ? *reference : nullptr;
}

bool GNObject::receivesUndoRegistrations()
{
    return getEditingContext() != nullptr;
}

void GNObject::registerUndoWithInvocation(GNMethodInvocation* invocation)
{
    if (GNEditingContext* context = getEditingContext())
        context->registerUndoWithInvocation(invocation);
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
    return _retainCount.load(std::memory_order_relaxed);
}

uint32_t GNObject::getMarker() const
{
    return _marker.load(std::memory_order_relaxed);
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
