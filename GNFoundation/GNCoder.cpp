/*
 * Supplies what concrete coders share: default operations that log or raise, the allow-list that
 * decides which archived class names may become objects, the checks of a graph's root, and a
 * ledger of who holds what among decoded objects. Each step of an object's own code runs between
 * beginDecodingObject or beginWakingObject and endObjectStep. Objects handed out meanwhile have
 * their retain counts noted, and the changes found at the end go into _heldObjects. When a graph
 * is refused, releaseMembersOfUnheldObjects reads that ledger to find objects that can let go of
 * their members. The ledger stores plain addresses and retains nothing, so a noted object must
 * stay alive until its step has ended.
 */
#include "GNFoundation/GNCoder.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCompressor.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNSet.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

GN_DEFINE_CLASS(GNCoder, GNObject) { }

namespace {

// What any archive may hold: plain values and the collections of them. Named
// through their descriptions, so that every one is linked in and registered
// even where nothing else in the program refers to it.
GNClassDescription* (*const kValueClasses[])() = { &GNString::classDescription, &GNNumber::classDescription,
    &GNValue::classDescription, &GNData::classDescription, &GNList::classDescription, &GNDictionary::classDescription,
    &GNSet::classDescription, &GNStorage::classDescription, &GNDate::classDescription };

} // namespace

// The value classes enter the set of exact names only, not the list of base classes, so allowing
// them does not admit their subclasses.
void GNCoder::initObject()
{
    GNObject::initObject();
    _userInfo = GNDictionary::allocAndInit();
    for (auto valueClass : kValueClasses)
        _allowedClassnames.insert(valueClass()->getClassname()->getCString());
}

// The ledger holds no references, so forgetting it releases nothing; it only drops addresses that
// would go stale. The superclass comes last, once this class's members are gone.
void GNCoder::releaseObjects()
{
    _errorMessage.reset();
    _compressor.reset();
    _userInfo.reset();
    forgetHandedObjects();
    GNObject::releaseObjects();
}

// The operation name becomes part of the format string itself, so it must contain no percent sign;
// the class name is filled in through %s. A coder without a description or class name logs an
// empty name rather than failing.
void GNCoder::logNotImplemented(const char* operation)
{
    GNClassDescription* description = getClassDescription();
    GNString* name = description ? description->getClassname() : nullptr;
    const std::string format = std::string(operation) + "() not implemented by %s";
    GNLog(format.c_str(), name ? name->getCString() : "");
}

// Keyed and whole-graph operations come here, where unkeyed ones merely log. The return statements
// that follow the calls supply the value their signatures require.
void GNCoder::raiseNotImplemented(const char* operation)
{
    const std::string format = std::string(operation) + "() not implemented by %@.";
    GNException::raiseWithFormat("GNCodingException", format.c_str(), getShortDescription());
}

// The object must not be null, as its description is read at once; decodeObjectOfClass answers
// null for a null object before it gets here.
void GNCoder::failWrongClass(GNObject* object)
{
    GNClassDescription* description = object->getClassDescription();
    GNString* name = description ? description->getClassname() : nullptr;
    GNLog("%s: an object of class %s stands where another class belongs.",
        getClassDescription()->getClassname()->getCString(), name ? name->getCString() : "");
    // The message is the same for every class; the offending class name goes to the log only.
    // Because setErrorMessage is virtual, a concrete coder that overrides it learns of the damage
    // at this point.
    setErrorMessage(GNString::createStaticWithConstCString("An archived object has the wrong class."));
}

// The base belongs to neither family, so both questions answer false until a keyed coder overrides
// the one that applies to it.
bool GNCoder::isKeyedEncoder()
{
    return false;
}

bool GNCoder::isKeyedDecoder()
{
    return false;
}

// --- Unkeyed ------------------------------------------------------------------

void GNCoder::encodeBool(bool)
{
    logNotImplemented("encodeBool");
}

void GNCoder::encodeChar(char)
{
    logNotImplemented("encodeChar");
}

void GNCoder::encodeInt(int32_t)
{
    logNotImplemented("encodeInt");
}

void GNCoder::encodeFloat(float)
{
    logNotImplemented("encodeFloat");
}

void GNCoder::encodeDouble(double)
{
    logNotImplemented("encodeDouble");
}

void GNCoder::encodeInt64(int64_t)
{
    logNotImplemented("encodeInt64");
}

void GNCoder::encodeRect(GNRect)
{
    logNotImplemented("encodeRect");
}

void GNCoder::encodeSize(GNSize)
{
    logNotImplemented("encodeSize");
}

void GNCoder::encodePoint(GNPoint)
{
    logNotImplemented("encodePoint");
}

void GNCoder::encodeObject(GNObject*)
{
    logNotImplemented("encodeObject");
}

void GNCoder::encodeObjectReference(GNObject*)
{
    logNotImplemented("encodeObjectReference");
}

void GNCoder::encodeBytes(const void*, int32_t)
{
    logNotImplemented("encodeBytes");
}

bool GNCoder::decodeBool()
{
    logNotImplemented("decodeBool");
    return false;
}

char GNCoder::decodeChar()
{
    logNotImplemented("decodeChar");
    return 0;
}

int32_t GNCoder::decodeInt()
{
    logNotImplemented("decodeInt");
    return 0;
}

float GNCoder::decodeFloat()
{
    logNotImplemented("decodeFloat");
    return 0.0f;
}

double GNCoder::decodeDouble()
{
    logNotImplemented("decodeDouble");
    return 0.0;
}

int64_t GNCoder::decodeInt64()
{
    logNotImplemented("decodeInt64");
    return 0;
}

GNRect GNCoder::decodeRect()
{
    logNotImplemented("decodeRect");
    return GNRect { { 0, 0 }, { 0, 0 } };
}

GNSize GNCoder::decodeSize()
{
    logNotImplemented("decodeSize");
    return GNSize { 0, 0 };
}

GNPoint GNCoder::decodePoint()
{
    logNotImplemented("decodePoint");
    return GNPoint { 0, 0 };
}

GNObject* GNCoder::decodeObject()
{
    logNotImplemented("decodeObject");
    return nullptr;
}

// Nothing is written to the buffer here, so after the log line it still holds whatever the caller
// had in it.
void GNCoder::decodeBytes(void*, int32_t)
{
    logNotImplemented("decodeBytes");
}

// A null block is the whole answer here; the length is not written, so a caller should look at the
// pointer before it reads the length.
void* GNCoder::decodeBytesWithReturnedLength(int32_t*)
{
    logNotImplemented("decodeBytesWithReturnedLength");
    return nullptr;
}

// --- Keyed --------------------------------------------------------------------

void GNCoder::encodeBoolForKey(bool, GNString*)
{
    raiseNotImplemented("encodeBoolForKey");
}

void GNCoder::encodeCharForKey(char, GNString*)
{
    raiseNotImplemented("encodeCharForKey");
}

void GNCoder::encodeIntForKey(int32_t, GNString*)
{
    raiseNotImplemented("encodeIntForKey");
}

void GNCoder::encodeFloatForKey(float, GNString*)
{
    raiseNotImplemented("encodeFloatForKey");
}

void GNCoder::encodeDoubleForKey(double, GNString*)
{
    raiseNotImplemented("encodeDoubleForKey");
}

void GNCoder::encodeRectForKey(GNRect, GNString*)
{
    raiseNotImplemented("encodeRectForKey");
}

void GNCoder::encodeSizeForKey(GNSize, GNString*)
{
    raiseNotImplemented("encodeSizeForKey");
}

void GNCoder::encodePointForKey(GNPoint, GNString*)
{
    raiseNotImplemented("encodePointForKey");
}

void GNCoder::encodeObjectForKey(GNObject*, GNString*)
{
    raiseNotImplemented("encodeObjectForKey");
}

void GNCoder::encodeObjectReferenceForKey(GNObject*, GNString*)
{
    raiseNotImplemented("encodeObjectReferenceForKey");
}

void GNCoder::encodeBytesForKey(const void*, int32_t, GNString*)
{
    raiseNotImplemented("encodeBytesForKey");
}

bool GNCoder::decodeBoolForKey(GNString*)
{
    raiseNotImplemented("decodeBoolForKey");
    return false;
}

char GNCoder::decodeCharForKey(GNString*)
{
    raiseNotImplemented("decodeCharForKey");
    return 0;
}

int32_t GNCoder::decodeIntForKey(GNString*)
{
    raiseNotImplemented("decodeIntForKey");
    return 0;
}

float GNCoder::decodeFloatForKey(GNString*)
{
    raiseNotImplemented("decodeFloatForKey");
    return 0.0f;
}

double GNCoder::decodeDoubleForKey(GNString*)
{
    raiseNotImplemented("decodeDoubleForKey");
    return 0.0;
}

GNRect GNCoder::decodeRectForKey(GNString*)
{
    raiseNotImplemented("decodeRectForKey");
    return GNRect { { 0, 0 }, { 0, 0 } };
}

GNSize GNCoder::decodeSizeForKey(GNString*)
{
    raiseNotImplemented("decodeSizeForKey");
    return GNSize { 0, 0 };
}

GNPoint GNCoder::decodePointForKey(GNString*)
{
    raiseNotImplemented("decodePointForKey");
    return GNPoint { 0, 0 };
}

GNObject* GNCoder::decodeObjectForKey(GNString*)
{
    raiseNotImplemented("decodeObjectForKey");
    return nullptr;
}

void GNCoder::decodeBytesForKey(void*, int32_t, GNString*)
{
    raiseNotImplemented("decodeBytesForKey");
}

const void* GNCoder::decodeBytesWithReturnedLengthForKey(int32_t*, GNString*)
{
    raiseNotImplemented("decodeBytesWithReturnedLengthForKey");
    return nullptr;
}

bool GNCoder::hasObjectForKey(GNString*)
{
    raiseNotImplemented("hasObjectForKey");
    return false;
}

// --- Versions, replacements, errors -------------------------------------------

int32_t GNCoder::getVersionForClassname(const char*)
{
    // Zero is also the answer for an archive that holds no version of the class, so to
    // initWithCoder both cases look the same.
    logNotImplemented("getVersionForClassname");
    return 0;
}

void GNCoder::setVersionForClassname(const char*, int32_t)
{
    logNotImplemented("setVersionForClassname");
}

// Does nothing and, unlike the version operations, logs nothing. The base keeps no table of
// replacements, so both lookups below answer null whatever was set here.
void GNCoder::setReplacementObjectForDecodedObject(GNObject*, GNObject*)
{
}

GNObject* GNCoder::getReplacementObjectForDecodedObject(GNObject*)
{
    return nullptr;
}

GNObject* GNCoder::getDecodedObjectForReplacementObject(GNObject*)
{
    return nullptr;
}

// Goes through the virtual setter, so an override of setErrorMessage also sees the clearing, as a
// null message.
void GNCoder::clearErrorMessage()
{
    setErrorMessage(nullptr);
}

void GNCoder::setErrorMessage(GNString* message)
{
    if (_errorMessage.get() != message)
        _errorMessage = message;
}

GNString* GNCoder::getErrorMessage()
{
    return _errorMessage;
}

void GNCoder::setUserInfo(GNDictionary* userInfo)
{
    if (_userInfo.get() != userInfo)
        _userInfo = userInfo;
}

GNDictionary* GNCoder::getUserInfo()
{
    return _userInfo;
}

bool GNCoder::hasFailed()
{
    return false;
}

// --- Whole graphs ---------------------------------------------------------------

GNData* GNCoder::getDataForRootObject(GNObject*)
{
    raiseNotImplemented("getDataForRootObject");
    return nullptr;
}

GNObject* GNCoder::getRootObjectForData(GNData*)
{
    raiseNotImplemented("getRootObjectForData");
    return nullptr;
}

// The compressor is only kept here. Applying it is up to the coders that implement the whole-graph
// operations; null removes it.
void GNCoder::setCompressor(GNCompressor* compressor)
{
    if (_compressor.get() != compressor)
        _compressor = compressor;
}

GNCompressor* GNCoder::getCompressor()
{
    return _compressor;
}

// --- Allow-list -------------------------------------------------------------------

void GNCoder::allowClassname(const char* className)
{
    GN_ASSERT(className);
    // The name is copied into a std::string, so the caller's characters need not outlive the call.
    // Allowing a name twice changes nothing, as this is a set.
    _allowedClassnames.insert(className);
}

// The name goes into both containers because allowsClassDescription looks for base names among
// superclasses only, starting one level up. The exact-name set admits the class itself; the base
// list admits what lies below it.
void GNCoder::allowClassnameAndSubclasses(const char* className)
{
    GN_ASSERT(className);
    _allowedClassnames.insert(className);
    _allowedBaseClassnames.push_back(className);
}

void GNCoder::disallowAllClassnames()
{
    _allowedClassnames.clear();
    _allowedBaseClassnames.clear();
}

// Replaces both lists instead of merging them: a class allowed here but not in the other coder is
// refused afterwards, the value classes included.
void GNCoder::allowClassnamesOfCoder(GNCoder* other)
{
    GN_ASSERT(other);
    _allowedClassnames = other->_allowedClassnames;
    _allowedBaseClassnames = other->_allowedBaseClassnames;
}

// Tries the exact name first, then climbs the superclasses and compares each with the base names.
// With base class A allowed and C below B below A, C is not in the set, B does not match, A does,
// and C is admitted. Had A been allowed through allowClassname alone, C would be refused. A
// description that is null or has no name is refused.
bool GNCoder::allowsClassDescription(GNClassDescription* description)
{
    if (!description || !description->getClassname())
        return false;
    if (_allowedClassnames.count(description->getClassname()->getCString()))
        return true;
    // Walks up by name: a description read from a file has no registered
    // place of its own, so the registered one stands for it.
    for (GNClassDescription* super = description->getSuperclassDescription(); super;
         super = super->getSuperclassDescription()) {
        // An ancestor without a name cannot match, but the climb goes on past it.
        GNString* name = super->getClassname();
        if (!name)
            continue;
        for (const std::string& base : _allowedBaseClassnames)
            if (base == name->getCString())
                return true;
    }
    return false;
}

// Checks run from cheap to costly, and each refusal has its own log line. A null class name is
// treated as empty text in the log and always ends in null, since there is nothing to look up.
GNClassDescription* GNCoder::getClassDescriptionForDecoding(GNString* className)
{
    const char* coderName = getClassDescription()->getClassname()->getCString();
    const char* name = className ? className->getCString() : "";
    const bool named = _allowedClassnames.count(name) > 0;
    // Without base classes, only an exact name can be admitted, so an unlisted one is refused
    // before the registry is asked. With base classes, the description is needed first, because
    // its superclasses decide.
    if (!named && _allowedBaseClassnames.empty()) {
        GNLog("%s: objects of class %s are not allowed in this archive.", coderName, name);
        return nullptr;
    }
    GNClassDescription* description = className ? getClassDescriptionWithName(className) : nullptr;
    if (!description) {
        GNLog("%s: the archive holds the unknown class %s.", coderName, name);
        return nullptr;
    }
    // A name found in the exact set needs no climb through its superclasses.
    if (!named && !allowsClassDescription(description)) {
        GNLog("%s: objects of class %s are not allowed in this archive.", coderName, name);
        return nullptr;
    }
    // Being allowed is not enough: the class must also be able to make objects, or the reader
    // would have nothing to decode into.
    if (!description->canCreateNewObject()) {
        GNLog("%s: objects of class %s cannot be created.", coderName, name);
        return nullptr;
    }
    return description;
}

// Drops every name set so far, including those from addRootClassname, so call this one first and
// add the others after it. A null or empty name leaves the list empty, and then any root is
// accepted.
void GNCoder::setRootClassname(const char* className)
{
    _rootClassnames.clear();
    addRootClassname(className);
}

void GNCoder::addRootClassname(const char* className)
{
    if (className && *className)
        _rootClassnames.emplace_back(className);
}

// The flag, not the text, tells whether a root was refused, because a refused null root leaves an
// empty name. The pointer leads into the coder's own string, so copy the text before the next
// read, which may refuse another root and overwrite it.
const char* GNCoder::getClassnameOfRefusedRoot() const
{
    return _refusedRoot ? _refusedRootClassname.c_str() : nullptr;
}

// With names set, a null root is refused like one of the wrong class. One matching name is enough,
// and isKindOfClassWithName lets subclasses through.
bool GNCoder::isRootOfItsClass(GNObject* root)
{
    if (_rootClassnames.empty())
        return true;
    std::string expected;
    for (const std::string& name : _rootClassnames) {
        if (root && root->isKindOfClassWithName(name.c_str()))
            return true;
        // Collects the names tried so far for the log line; for the names A and B the text becomes
        // "A or B".
        expected += (expected.empty() ? "" : " or ") + name;
    }
    GNClassDescription* description = root ? root->getClassDescription() : nullptr;
    // Stored as a copy, so that the name can still be asked for after the refused graph has gone.
    _refusedRootClassname = description && description->getClassname() ? description->getClassname()->getCString() : "";
    _refusedRoot = true;
    GNLog("%s: the root of the graph is a %s, not a %s.", getClassDescription()->getClassname()->getCString(),
        _refusedRootClassname.c_str(), expected.c_str());
    return false;
}

void GNCoder::setRootCheck(std::function<bool(GNObject* root)> check)
{
    _rootCheck = std::move(check);
}

// Without a check every root passes, null included. Otherwise the answer is whatever the check
// returns, and an exception ends here as a failure instead of travelling on into the reader.
bool GNCoder::passesRootCheck(GNObject* root)
{
    if (!_rootCheck)
        return true;
    bool passed = false;
    // The pool spans the guarded block and its handler and goes when the function returns. A
    // reference left autoreleased beyond that would raise an object's retain count and make it
    // look held from outside.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GN_DURING
        passed = _rootCheck(root);
    GN_HANDLER
        GNLog("%s: the check of the root raised: %s", getClassDescription()->getClassname()->getCString(),
            localException->getReason() ? localException->getReason()->getCString() : "");
        passed = false;
    GN_ENDHANDLER
    return passed;
}

// --- Refused graphs ---------------------------------------------------------------

void GNCoder::forgetCountsWhenHandedOut()
{
    // Clearing a hash map empties every bucket it ever grew: once one step
    // noted thousands of objects, each of the thousands of steps after it
    // would pay for them. An empty map is left as it is, a large one goes.
    if (_countsWhenHandedOut.empty())
        return;
    // Swapping with a temporary hands over the grown bucket array, which is freed with the
    // temporary; clear() would keep it and pay for it again at the next step.
    if (_countsWhenHandedOut.bucket_count() > 64)
        std::unordered_map<GNObject*, int32_t>().swap(_countsWhenHandedOut);
    else
        _countsWhenHandedOut.clear();
}

// One receiver is tracked at a time. Beginning another step before endObjectStep drops the counts
// of the first one unmeasured.
void GNCoder::beginDecodingObject(GNObject* receiver)
{
    _decodingObject = receiver;
    forgetCountsWhenHandedOut();
}

// Unlike a decoding step, a waking step begins with counts already noted, for two levels: what the
// receiver holds and what those objects hold. Without these starting counts, a release made while
// waking would go unseen and the ledger would still list the reference. An object that took
// nothing while decoding has no entry and starts with no counts.
void GNCoder::beginWakingObject(GNObject* receiver)
{
    beginDecodingObject(receiver);
    auto held = _heldObjects.find(receiver);
    if (held == _heldObjects.end())
        return;
    for (const auto& [object, references] : held->second) {
        // emplace keeps the first count noted, so an object reached by several ways has a single
        // starting value.
        _countsWhenHandedOut.emplace(object, object->getRetainCount());
        auto further = _heldObjects.find(object);
        if (further != _heldObjects.end())
            for (const auto& [member, memberReferences] : further->second)
                _countsWhenHandedOut.emplace(member, member->getRetainCount());
    }
}

void GNCoder::wakeObject(GNObject* object, void (GNObject::*awake)(GNObject*), GNAutoreleasePool* pool)
{
    // The awake code's autoreleases land in the innermost pool. If that were not the pool drained
    // below, they would still be pending at the measurement and count as references the object
    // took.
    GN_ASSERT_TEXT(pool == GNAutoreleasePool::getCurrentPool(), "pool == GNAutoreleasePool::getCurrentPool()");
    beginWakingObject(object);
    (object->*awake)(this);
    // Its autoreleases go before what it took is counted.
    pool->drain();
    endObjectStep();
}

// Outside a step there is no receiver to charge, so nothing is noted. Within one, the first count
// stays: an object handed out at 2, retained to 3 and handed out again keeps 2 as its start, and
// the step ends with a change of 1.
void GNCoder::noteObjectHandedOut(GNObject* object)
{
    if (!_decodingObject || !object)
        return;
    _countsWhenHandedOut.emplace(object, object->getRetainCount());
}

namespace {

// The casts accept subclasses of the three collection classes too.
bool isCollection(GNObject* object)
{
    return dynamic_cast<GNList*>(object) || dynamic_cast<GNSet*>(object) || dynamic_cast<GNDictionary*>(object);
}

// The members of a list or set, the keys and values of a dictionary.
std::vector<GNObject*> membersOfCollection(GNObject* object)
{
    // Only members that are collections themselves are returned, since the search follows loops
    // through collections alone and a string or number cannot continue one. A null list of members
    // counts as empty.
    std::vector<GNObject*> members;
    auto add = [&members](GNList* list) {
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            if (GNObject* member = list->getObjectAtIndex(i); member && isCollection(member))
                members.push_back(member);
    };
    if (auto* list = dynamic_cast<GNList*>(object)) {
        add(list);
    } else if (auto* set = dynamic_cast<GNSet*>(object)) {
        add(set->getAllObjects());
    } else if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
        add(dictionary->getKeys());
        add(dictionary->getObjects());
    }
    return members;
}

} // namespace

// Two sets tell a loop from mere sharing. If A holds B and B holds A, A is met again while on the
// path, and the answer is true. If A holds B twice, B is done after its first walk and the second
// meeting is skipped. The explicit stack lets depth cost heap memory instead of call stack, so
// deeply nested data can be walked.
bool GNCoder::reachesALoopThroughCollections(GNObject* object)
{
    if (!object || !isCollection(object))
        return false;
    // Depth first: a collection met again while it is still on the path
    // closes a loop; one whose members were all walked is done.
    struct Step {
        GNObject* collection;
        std::vector<GNObject*> members;
        size_t next = 0;
    };
    std::unordered_set<GNObject*> onPath { object };
    std::unordered_set<GNObject*> done;
    std::vector<Step> path;
    path.push_back({ object, membersOfCollection(object) });
    while (!path.empty()) {
        Step& step = path.back();
        if (step.next == step.members.size()) {
            onPath.erase(step.collection);
            done.insert(step.collection);
            path.pop_back();
            continue;
        }
        // The index moves on before the push below, because push_back may move the vector's
        // storage and leave the step reference dangling; it is not used after that.
        GNObject* member = step.members[step.next++];
        if (onPath.count(member))
            return true;
        // Skipping finished collections means each one is walked once, however many others share
        // it.
        if (done.count(member))
            continue;
        onPath.insert(member);
        path.push_back({ member, membersOfCollection(member) });
    }
    return false;
}

// If the receiver has 1 reference to the object, a list it holds has 2, and count is 2, the
// receiver's entry is erased and the list keeps 1. The search goes no deeper than the receiver's
// direct holdings, and any count left after that is dropped.
void GNCoder::letGoOfHeldObject(GNObject* receiver, GNObject* object, int32_t count)
{
    auto takeOff = [&](GNObject* holder) {
        auto held = _heldObjects.find(holder);
        if (held == _heldObjects.end())
            return;
        auto references = held->second.find(object);
        if (references == held->second.end())
            return;
        // Taking no more than is recorded keeps the entries from going below zero; the rest of
        // count carries over to the next holder, since the lambda changes the parameter itself.
        const int32_t taken = std::min(count, references->second);
        count -= taken;
        references->second -= taken;
        if (references->second == 0)
            held->second.erase(references);
    };
    takeOff(receiver);
    auto held = _heldObjects.find(receiver);
    if (count == 0 || held == _heldObjects.end())
        return;
    // The holders are gathered first, so that the loop which erases entries does not iterate over
    // one of the ledger's maps.
    std::vector<GNObject*> holders;
    for (const auto& [holder, references] : held->second)
        holders.push_back(holder);
    for (GNObject* holder : holders)
        if (count > 0)
            takeOff(holder);
}

void GNCoder::endObjectStep()
{
    // Only what the object took stays with it: an object it was handed and
    // let go (a dictionary whose keys are missing drops its objects) is not
    // held through it, and must not be kept alive by its loops through it.
    if (_decodingObject) {
        // Compares each count with its starting value: from 2 to 4 adds 2 references to what the
        // receiver holds, from 3 to 2 takes 1 off, and no change leaves no entry. The changes go
        // to _heldObjects only, so the map being walked stays as it is.
        for (const auto& [object, before] : _countsWhenHandedOut) {
            const int32_t change = object->getRetainCount() - before;
            if (change > 0)
                _heldObjects[_decodingObject][object] += change;
            else if (change < 0)
                letGoOfHeldObject(_decodingObject, object, -change);
        }
    }
    forgetCountsWhenHandedOut();
    // With no receiver set, an object handed out between steps is ignored.
    _decodingObject = nullptr;
}

void GNCoder::forgetHandedObjects()
{
    _heldObjects.clear();
    forgetCountsWhenHandedOut();
    _decodingObject = nullptr;
}

// Works in three passes: add up the recorded references to each object, mark everything reachable
// from outside as kept, then let the remaining made objects drop their members. readerReferences
// must be exact: too low, and objects seem held from outside and keep their loops; too high, and a
// real outside reference can be missed.
void GNCoder::releaseMembersOfUnheldObjects(const std::vector<GNObject*>& made, int32_t readerReferences)
{
    // A sorted copy to search: a hash set would cost an allocation per made
    // object, as much as the rest of this pass for graphs of small objects.
    std::vector<GNObject*> isMade(made.begin(), made.end());
    std::sort(isMade.begin(), isMade.end());
    std::unordered_map<GNObject*, int32_t> heldReferences;
    std::vector<GNObject*> held;
    for (const auto& [receiver, objects] : _heldObjects) {
        // Outside objects keep what they hold.
        const bool outside = !std::binary_search(isMade.begin(), isMade.end(), receiver);
        for (const auto& [object, references] : objects) {
            heldReferences[object] += references;
            // References of outside receivers are part of the total as well, so the count
            // comparison below would find nothing unusual about these objects. They have to be
            // marked as held here.
            if (outside)
                held.push_back(object);
        }
    }
    // References beyond the reader's and those the graph's objects hold
    // come from outside.
    for (GNObject* object : made) {
        auto references = heldReferences.find(object);
        // With one reader reference each, two lists holding only each other have a count of 2,
        // which is 1 + 1, so neither is held from outside. If a caller retains the first, its
        // count of 3 exceeds 2; it is kept, and the second is kept through it.
        if (object->getRetainCount() > readerReferences + (references == heldReferences.end() ? 0 : references->second))
            held.push_back(object);
    }
    // Whatever a held object holds stays as it is, further down too.
    std::unordered_set<GNObject*> kept;
    // Spreads from the held objects to what they hold. An object already kept is not expanded
    // again, which also ends the walk on loops.
    while (!held.empty()) {
        GNObject* object = held.back();
        held.pop_back();
        if (!kept.insert(object).second)
            continue;
        auto objects = _heldObjects.find(object);
        if (objects != _heldObjects.end())
            for (const auto& [member, references] : objects->second)
                held.push_back(member);
    }
    // The kept set is complete by now, and the releases below change the retain counts the ledger
    // was built from, so it is dropped first.
    forgetHandedObjects();
    // Only addresses so far: the handed objects of an outside receiver may
    // be gone. The reader's references keep every made object alive until each has
    // let go of its members. Lists, sets and dictionaries go first: what a
    // damaged archive put into them (a marker among an arrangement's tracks)
    // is then gone before any other object's teardown walks them.
    for (bool collections : { true, false })
        for (GNObject* object : made)
            if (!kept.count(object) && isCollection(object) == collections)
                object->releaseMembersEarly();
}
