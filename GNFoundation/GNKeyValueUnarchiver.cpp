#include "GNFoundation/GNKeyValueUnarchiver.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCompressor.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNTruncateSaturating.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(GNKeyValueUnarchiver, GNCoder) { }

GNObject* GNKeyValueUnarchiverDelegate::createObjectForDictionary(GNKeyValueUnarchiver*, GNDictionary*)
{
    return nullptr;
}

void GNKeyValueUnarchiverDelegate::unarchiverWillDecodeObject(GNKeyValueUnarchiver*, GNObject*, GNDictionary*)
{
}

void GNKeyValueUnarchiverDelegate::unarchiverDidDecodeObject(GNKeyValueUnarchiver*, GNObject*, GNDictionary*)
{
}

namespace {

// Records of at least this many keys are looked up through a table.
constexpr int32_t kTabledKeyCount = 16;

// The object as a string, or null: every key of a record is asked, and no
// class derives from GNString, so the exact type answers.
GNString* asString(GNObject* object)
{
    return object && typeid(*object) == typeid(GNString) ? static_cast<GNString*>(object) : nullptr;
}

// Whether a stored key is "@" followed by the key: the key's value is the
// identifier of an object of the archive. Compared in place, without making
// the shorter string, as every decoded value asks.
bool isReferenceKeyOf(GNString* stored, GNString* key)
{
    return stored->getLength() == key->getLength() + 1 && stored->hasPrefix(GNString::createStaticWithConstCString("@"))
        && stored->hasSuffix(key);
}

// The parse cache: file path -> parsed archive dictionary.
std::mutex gCacheMutex;
bool gCachesParsedFiles = false;
GNDictionary* gParsedFiles = nullptr;  // owned while caching is on

GNString* keyString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The number rule: a number as it is, a string by its float value, anything
// else 0.
double numberValueOf(GNObject* value)
{
    if (auto* number = dynamic_cast<GNNumber*>(value))
        return number->getDoubleValue();
    if (auto* string = dynamic_cast<GNString*>(value))
        return string->getFloatValue();
    return 0;
}

// The value stored under the key in a dictionary, by the number rule.
double numberInDictionary(GNDictionary* dictionary, const char* key)
{
    return numberValueOf(dictionary->getObjectForKey(keyString(key)));
}

GNDictionary* exactDictionary(GNObject* object)
{
    return object && object->getClassDescription() == GNDictionary::classDescription()
        ? static_cast<GNDictionary*>(object)
        : nullptr;
}

// The archive dictionary of a binary object-graph stream, or null when the
// bytes are no such stream. The stream's reader creates only the value
// classes that property lists are made of.
GNDictionary* dictionaryOfTypedStreamData(GNData* data)
{
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    if (!unarchiver->isTypedStreamData(data))
        return nullptr;
    unarchiver->setRootClassname("GNDictionary");
    return dynamic_cast<GNDictionary*>(unarchiver->getRootObjectForData(data));
}

// The root `decode` makes of the archive dictionary of a binary
// object-graph stream, or null; `isStream` tells whether the bytes are such a
// stream that holds a dictionary. The dictionary goes once it is decoded,
// whatever loops it holds beside the objects (a list that holds itself):
// what the objects took of it stays with them. What `decode` raises is
// raised here.
GNObject* decodeTypedStreamData(GNData* data, bool* isStream, const std::function<GNObject*(GNDictionary*)>& decode)
{
    *isStream = false;
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    if (!unarchiver->isTypedStreamData(data))
        return nullptr;
    unarchiver->setRootClassname("GNDictionary");
    GNRef<GNObject> root;
    GNRef<GNException> raised;
    unarchiver->setRootCheck([&](GNObject* archive) {
        *isStream = true;
        GN_DURING
            root = decode(static_cast<GNDictionary*>(archive));
        GN_HANDLER
            raised = localException;
        GN_ENDHANDLER
        return false;
    });
    unarchiver->getRootObjectForData(data);
    if (raised)
        raised->raise();
    return root ? root->retain()->autorelease() : nullptr;
}

} // namespace

void GNKeyValueUnarchiver::initObject()
{
    GNCoder::initObject();
    _decodedObjects = GNList::allocAndInit();
    _awakesObjects = true;
}

void GNKeyValueUnarchiver::releaseObjects()
{
    letGoOfRefusedObjects();
    _objectsByIdentifier.clear();
    _suppliedObjects.clear();
    _decodedObjects.reset();
    _currentObject.reset();
    _currentDictionary.reset();
    forgetRecordKeys();
    GNCoder::releaseObjects();
}

bool GNKeyValueUnarchiver::isKeyedDecoder()
{
    return true;
}

bool GNKeyValueUnarchiver::hasFailed()
{
    return getErrorMessage() != nullptr;
}

GNList* GNKeyValueUnarchiver::getDecodedObjects()
{
    return _decodedObjects.get();
}

// --- The parse cache -------------------------------------------------------------

void GNKeyValueUnarchiver::setCachesParsedFiles(bool caches)
{
    GNDictionary* released = nullptr;
    {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        gCachesParsedFiles = caches;
        if (caches && !gParsedFiles)
            gParsedFiles = GNDictionary::allocAndInit().detach();
        if (!caches) {
            released = gParsedFiles;
            gParsedFiles = nullptr;
        }
    }
    if (released)
        released->release();
}

bool GNKeyValueUnarchiver::cachesParsedFiles()
{
    std::lock_guard<std::mutex> lock(gCacheMutex);
    return gCachesParsedFiles;
}

GNDictionary* GNKeyValueUnarchiver::parseFile(GNFilePath* path)
{
    if (!path)
        return nullptr;
    GNString* key = path->getPosixPath();
    {
        std::lock_guard<std::mutex> lock(gCacheMutex);
        if (gParsedFiles && key)
            if (auto* cached = static_cast<GNDictionary*>(gParsedFiles->getObjectForKey(key)))
                return static_cast<GNDictionary*>(cached->retain()->autorelease());
    }
    GNDictionary* archive = nullptr;
    GNData* data = GNData::createWithContentsOfFilePath(path);
    if (data)
        archive = dictionaryOfTypedStreamData(data);
    if (data && !archive)
        archive = GNCreateDictionaryWithPropertyListData(data, true);
    if (!archive) {
        GNLog("GNKeyValueUnarchiver: parsing XML from %s failed.", key ? key->getCString() : "");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gCacheMutex);
    if (gParsedFiles && key)
        gParsedFiles->setObjectForKey(archive, key);
    return archive;
}

// --- Reading whole archives ----------------------------------------------------------

GNObject* GNKeyValueUnarchiver::decodeRootObjectFromFile(GNFilePath* path)
{
    forgetRefusedRoot();
    GNDictionary* archive = parseFile(path);
    return archive ? decodeRootObjectFromDictionary(archive) : nullptr;
}

GNObject* GNKeyValueUnarchiver::getRootObjectForData(GNData* data)
{
    forgetRefusedRoot();
    if (!data)
        return nullptr;
    if (GNCompressor* compressor = getCompressor()) {
        data = compressor->decompressData(data);
        if (!data) {
            GNLog("GNKeyValueUnarchiver: the archive cannot be decompressed.");
            return nullptr;
        }
    }
    bool isStream = false;
    GNObject* root = decodeTypedStreamData(
        data, &isStream, [this](GNDictionary* archive) { return decodeRootObjectFromDictionary(archive); });
    if (isStream)
        return root;
    GNDictionary* archive = GNDictionary::createWithXMLPropertyListData(data);
    if (!archive) {
        GNLog("GNKeyValueUnarchiver: the archive cannot be read.");
        return nullptr;
    }
    return decodeRootObjectFromDictionary(archive);
}

void GNKeyValueUnarchiver::forgetDecodedObjects()
{
    letGoOfRefusedObjects();
    _objectsByIdentifier.clear();
    _suppliedObjects.clear();
    _decodedObjects->removeAllObjects();
    _currentObject.reset();
    _currentDictionary.reset();
    forgetRecordKeys();
    forgetHandedObjects();
}

std::vector<GNObject*> GNKeyValueUnarchiver::getMadeObjects()
{
    std::vector<GNObject*> made;
    for (int32_t i = 0; i < _decodedObjects->getCount(); ++i)
        if (!_suppliedObjects.count(_decodedObjects->getObjectAtIndex(i)))
            made.push_back(_decodedObjects->getObjectAtIndex(i));
    return made;
}

void GNKeyValueUnarchiver::refuseDecodedObjects()
{
    // The objects this reader made wait for the reader to let go of them,
    // with what they were handed: the delegate may still hold some (a
    // loader's list of decoded objects, names it entered in a table) and
    // gets the time to drop them.
    _refusedObjects = GNList::allocAndInit();
    for (GNObject* object : getMadeObjects())
        _refusedObjects->addObject(object);
    _objectsByIdentifier.clear();
    _suppliedObjects.clear();
    _decodedObjects->removeAllObjects();
    _currentObject.reset();
    _currentDictionary.reset();
    forgetRecordKeys();
}

void GNKeyValueUnarchiver::refuseDecodedObjectsForCaller()
{
    if (_awakesObjects || _decodedObjects->getCount() == 0)
        return;
    refuseDecodedObjects();
}

void GNKeyValueUnarchiver::letGoOfRefusedObjects()
{
    if (!_refusedObjects)
        return;
    std::vector<GNObject*> made;
    for (int32_t i = 0; i < _refusedObjects->getCount(); ++i)
        made.push_back(_refusedObjects->getObjectAtIndex(i));
    releaseMembersOfUnheldObjects(made, 1);
    _refusedObjects.reset();
}

bool GNKeyValueUnarchiver::createObjects(GNList* dictionaries)
{
    for (int32_t i = 0; i < dictionaries->getCount(); ++i) {
        GNDictionary* values = exactDictionary(dictionaries->getObjectAtIndex(i));
        auto* identifier = values ? dynamic_cast<GNNumber*>(values->getObjectForKey(keyString("@id"))) : nullptr;
        if (!identifier) {
            GNLog("GNKeyValueUnarchiver: object %d of the archive has no \"@id\".", i);
            return false;
        }
        // A reference to a doubled identifier could name either object: an
        // object would take another of the wrong class for its own.
        if (_objectsByIdentifier.count(identifier->getLongLongValue())) {
            GNLog("GNKeyValueUnarchiver: object %d of the archive has the \"@id\" of an earlier one.", i);
            return false;
        }
        GNObject* object = _delegate ? _delegate->createObjectForDictionary(this, values) : nullptr;
        if (object) {
            _decodedObjects->addObject(object);
            _suppliedObjects.insert(object);
        } else {
            auto* className = dynamic_cast<GNString*>(values->getObjectForKey(keyString("@isa")));
            if (!className) {
                GNLog("GNKeyValueUnarchiver: object %d of the archive has no \"@isa\".", i);
                return false;
            }
            // An unknown class, or one this kind of archive may not hold, is
            // logged by the allow-list.
            GNClassDescription* description = getClassDescriptionForDecoding(className);
            if (!description)
                return false;
            object = description->createNewObject();
            if (!object)
                return false;
            object->initForDecodingWithOwner(this);
            _decodedObjects->addObject(object);
            object->release();
        }
        _objectsByIdentifier[identifier->getLongLongValue()] = object;
    }
    return true;
}

bool GNKeyValueUnarchiver::decodeObjects(GNList* dictionaries)
{
    bool decoded = true;
    for (int32_t i = 0; i < dictionaries->getCount() && decoded; ++i) {
        GNObject* object = _decodedObjects->getObjectAtIndex(i);
        auto* values = static_cast<GNDictionary*>(dictionaries->getObjectAtIndex(i));
        _currentObject = object;
        _currentDictionary = values;
        // What was taken of the last record's keys is not this one's, even
        // at the same address.
        forgetRecordKeys();
        beginDecodingObject(object);
        {
            // What the decoding autoreleases goes with it: the references it
            // added to what it was handed are then its own.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GN_DURING
                if (_delegate)
                    _delegate->unarchiverWillDecodeObject(this, object, values);
                GN_DURING
                    if (object->supportsKeyValueCoding())
                        object->initWithKeyValueCoder(this);
                    else
                        object->initWithCoder(this);
                GN_HANDLER
                    // The signal ends a keyed chain of overrides normally.
                    if (!localException->hasName("GNCodingDoneSignal"))
                        localException->raise();
                GN_ENDHANDLER
                if (_delegate)
                    _delegate->unarchiverDidDecodeObject(this, object, values);
            GN_HANDLER
                // What an archive holds must not end the program: a value an
                // object refuses fails the archive.
                GNLog("GNKeyValueUnarchiver: object %d of class %s cannot be decoded: %s", i,
                    object->getClassDescription()->getClassname()->getCString(),
                    localException->getReason() ? localException->getReason()->getCString() : "");
                decoded = false;
            GN_ENDHANDLER
        }
        endObjectStep();
        // An object that finds its values damaged says so through the
        // error message rather than by raising.
        if (decoded && getErrorMessage()) {
            GNLog("GNKeyValueUnarchiver: object %d of class %s cannot be decoded: %s", i,
                object->getClassDescription()->getClassname()->getCString(), getErrorMessage()->getCString());
            decoded = false;
        }
    }
    _currentObject.reset();
    _currentDictionary.reset();
    forgetRecordKeys();
    return decoded;
}

// A list takes its members when it is decoded, which may be after its owner
// took it: only once every object is decoded can the members of each to-many
// relationship be held to its destination class. Stray members leave their
// lists.
bool GNKeyValueUnarchiver::relationshipsHoldTheirDestinationClasses()
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    bool held = true;
    // The objects of an archive share a few classes: each class's
    // relationships are gathered once.
    std::vector<std::pair<GNClassDescription*, GNList*>> gathered;
    auto relationshipsOf = [&gathered](GNClassDescription* description) -> GNList* {
        if (!description)
            return nullptr;
        for (const auto& [known, relationships] : gathered)
            if (known == description)
                return relationships;
        GNList* relationships = description->getAllRelationships();
        gathered.emplace_back(description, relationships);
        return relationships;
    };
    for (int32_t i = 0; i < _decodedObjects->getCount(); ++i) {
        GNObject* object = _decodedObjects->getObjectAtIndex(i);
        GNClassDescription* description = object->getClassDescription();
        GNList* relationships = relationshipsOf(description);
        for (int32_t r = 0; relationships && r < relationships->getCount(); ++r) {
            auto* relationship = static_cast<GNRelationship*>(relationships->getObjectAtIndex(r));
            GNString* key = relationship->getNameToDestination();
            if (!relationship->isToMany() || !key)
                continue;
            GNList* members = nullptr;
            GN_DURING
                members = dynamic_cast<GNList*>(object->_getValueForKeyDirectly(key));
            GN_HANDLER
                // Not stored in the object: nothing was decoded into it.
            GN_ENDHANDLER
            if (!relationship->acceptsEveryMemberOf(members)) {
                GNLog("GNKeyValueUnarchiver: object %d of class %s holds an object of another class than %s in %s.", i,
                    description->getClassname()->getCString(),
                    relationship->getDestinationClassname() ? relationship->getDestinationClassname()->getCString() : "",
                    key->getCString());
                // The objects are let go; their teardown must not meet the
                // stray members either.
                for (int32_t m = members->getCount() - 1; m >= 0; --m)
                    if (!relationship->acceptsEveryMemberOf(GNList::createWithObjects(members->getObjectAtIndex(m))))
                        members->removeObjectAtIndex(m);
                held = false;
            }
        }
    }
    return held;
}

GNObject* GNKeyValueUnarchiver::decodeRootObjectFromDictionary(GNDictionary* archive)
{
    forgetRefusedRoot();
    if (!archive)
        return nullptr;
    forgetDecodedObjects();
    // Held while decoding: objects may drop the archive's last other owner.
    GNRef<GNDictionary> heldArchive = archive;
    auto* dictionaries = dynamic_cast<GNList*>(archive->getObjectForKey(keyString("objects")));
    if (!dictionaries || dictionaries->getCount() == 0) {
        GNLog("GNKeyValueUnarchiver: Archive does not contain an object.");
        return nullptr;
    }
    GNRef<GNList> heldDictionaries = dictionaries;
    clearErrorMessage();
    const bool decoded = createObjects(dictionaries) && decodeObjects(dictionaries)
        && isRootOfItsClass(_decodedObjects->getFirstObject());
    // Checked even where decoding failed: what was decoded is let go then, and
    // its teardown must not meet stray members.
    if (!relationshipsHoldTheirDestinationClasses() || !decoded) {
        refuseDecodedObjects();
        return nullptr;
    }
    if (_awakesObjects) {
        bool awoke = true;
        // What each object takes and lets go of as it wakes is known, as
        // what it took while decoding: an object that drops a list it took
        // no longer holds it.
        GN_DURING
            GNOwned<GNAutoreleasePool> wakePool = GNAutoreleasePool::allocAndInit();
            for (int32_t i = 0; i < _decodedObjects->getCount(); ++i)
                wakeObject(_decodedObjects->getObjectAtIndex(i), &GNObject::awakeFromCoder, wakePool.get());
        GN_HANDLER
            endObjectStep();
            GNLog("GNKeyValueUnarchiver: an object cannot be awoken: %s",
                localException->getReason() ? localException->getReason()->getCString() : "");
            awoke = false;
        GN_ENDHANDLER
        // An object that finds what it was given damaged says so through
        // the error message, as while decoding.
        if (awoke && getErrorMessage()) {
            GNLog("GNKeyValueUnarchiver: an object cannot be awoken: %s", getErrorMessage()->getCString());
            awoke = false;
        }
        // A root the caller's check fails goes whole, as one that cannot
        // be awoken does.
        if (!awoke || !passesRootCheck(_decodedObjects->getFirstObject())) {
            refuseDecodedObjects();
            return nullptr;
        }
        GNObject* root = _decodedObjects->getFirstObject()->retain()->autorelease();
        // What the root does not reach, directly or further down, nothing
        // took over either (a damaged archive can hold such objects, in
        // loops of their own).
        releaseMembersOfUnheldObjects(getMadeObjects(), 1);
        return root;
    }
    // The caller connects and awakes the objects itself. What each object
    // was handed is kept until the next decoding, for a caller that refuses
    // the graph.
    return _decodedObjects->getFirstObject()->retain()->autorelease();
}

// --- Keyed values --------------------------------------------------------------------

GNObject* GNKeyValueUnarchiver::objectWithIdentifier(GNObject* identifier)
{
    auto* number = dynamic_cast<GNNumber*>(identifier);
    if (!number)
        return nullptr;
    auto found = _objectsByIdentifier.find(number->getLongLongValue());
    return found == _objectsByIdentifier.end() ? nullptr : found->second;
}

void GNKeyValueUnarchiver::forgetRecordKeys()
{
    _tabledRecord.reset();
    _keyTable.clear();
    _recordKeys.clear();
    _lastKey.reset();
    _lastRecord.reset();
}

int32_t GNKeyValueUnarchiver::findKey(GNString* key, bool* reference)
{
    *reference = false;
    GNDictionary* values = _currentDictionary.get();
    if (!values || !key)
        return -1;
    GNList* keys = values->getKeys();
    const int32_t count = keys->getCount();
    if (_lastKey.get() == key && _lastRecord.get() == values && _lastKeyCount == count) {
        *reference = _lastReference;
        return _lastPosition;
    }
    const int32_t position = findKeyInRecord(values, key, reference);
    _lastKey = key;
    _lastRecord = values;
    _lastKeyCount = count;
    _lastPosition = position;
    _lastReference = *reference;
    return position;
}

int32_t GNKeyValueUnarchiver::findKeyInRecord(GNDictionary* values, GNString* key, bool* reference)
{
    GNList* keys = values->getKeys();
    const int32_t count = keys->getCount();
    const bool tabled = count >= kTabledKeyCount;
    if (_tabledRecord.get() != values || _tabledKeyCount != count) {
        // The record's keys, taken once for all the questions about it: each
        // with its length, and for a long record a table by text.
        _keyTable.clear();
        _recordKeys.clear();
        for (int32_t i = 0; i < count; ++i) {
            GNString* stored = asString(keys->getObjectAtIndex(i));
            if (!stored)
                continue;
            if (!tabled) {
                _recordKeys.push_back({ GNRef<GNString>(stored), stored->getLength(), i });
                continue;
            }
            std::string text = stored->getUTF8String();
            if (!text.empty() && text[0] == '@')
                _keyTable.emplace(text.substr(1), std::make_pair(i, true));
            _keyTable.emplace(std::move(text), std::make_pair(i, false));
        }
        _tabledRecord = values;
        _tabledKeyCount = count;
    }
    if (tabled) {
        const auto found = _keyTable.find(key->getUTF8String());
        if (found == _keyTable.end())
            return -1;
        *reference = found->second.second;
        return found->second.first;
    }
    const int32_t length = key->getLength();
    for (const RecordKey& stored : _recordKeys) {
        if (stored.length == length && stored.key->isEqual(key))
            return stored.position;
        if (stored.length == length + 1 && isReferenceKeyOf(stored.key.get(), key)) {
            *reference = true;
            return stored.position;
        }
    }
    return -1;
}

GNObject* GNKeyValueUnarchiver::decodeObjectForKey(GNString* key)
{
    bool reference = false;
    const int32_t position = findKey(key, &reference);
    if (position < 0)
        return nullptr;
    GNObject* value = _currentDictionary->getObjects()->getObjectAtIndex(position);
    if (!reference)
        return value;
    GNObject* object = objectWithIdentifier(value);
    noteObjectHandedOut(object);
    return object;
}

bool GNKeyValueUnarchiver::hasObjectForKey(GNString* key)
{
    bool reference = false;
    return findKey(key, &reference) >= 0;
}

GNObject* GNKeyValueUnarchiver::valueForKey(GNString* key)
{
    GNDictionary* values = _currentDictionary.get();
    return values && key ? values->getObjectForKey(key) : nullptr;
}

double GNKeyValueUnarchiver::numberForKey(GNString* key)
{
    return numberValueOf(valueForKey(key));
}

bool GNKeyValueUnarchiver::decodeBoolForKey(GNString* key)
{
    return numberForKey(key) != 0;
}

char GNKeyValueUnarchiver::decodeCharForKey(GNString* key)
{
    return static_cast<char>(GNTruncateSaturating<int32_t>(numberForKey(key)));
}

int32_t GNKeyValueUnarchiver::decodeIntForKey(GNString* key)
{
    return GNTruncateSaturating<int32_t>(numberForKey(key));
}

float GNKeyValueUnarchiver::decodeFloatForKey(GNString* key)
{
    return static_cast<float>(numberForKey(key));
}

double GNKeyValueUnarchiver::decodeDoubleForKey(GNString* key)
{
    return numberForKey(key);
}

GNRect GNKeyValueUnarchiver::decodeRectForKey(GNString* key)
{
    GNDictionary* rect = exactDictionary(valueForKey(key));
    if (!rect)
        return GNRect {};
    return GNRect { { static_cast<float>(numberInDictionary(rect, "x")), static_cast<float>(numberInDictionary(rect, "y")) },
        { static_cast<float>(numberInDictionary(rect, "width")), static_cast<float>(numberInDictionary(rect, "height")) } };
}

GNSize GNKeyValueUnarchiver::decodeSizeForKey(GNString* key)
{
    GNDictionary* size = exactDictionary(valueForKey(key));
    if (!size)
        return GNSize {};
    return GNSize { static_cast<float>(numberInDictionary(size, "width")),
        static_cast<float>(numberInDictionary(size, "height")) };
}

GNPoint GNKeyValueUnarchiver::decodePointForKey(GNString* key)
{
    GNDictionary* point = exactDictionary(valueForKey(key));
    if (!point)
        return GNPoint {};
    return GNPoint { static_cast<float>(numberInDictionary(point, "x")),
        static_cast<float>(numberInDictionary(point, "y")) };
}

void GNKeyValueUnarchiver::decodeBytesForKey(void* buffer, int32_t length, GNString* key)
{
    // The bytes the archiver stored under the key, as far as the buffer
    // holds them; a buffer longer than what was stored keeps its tail.
    int32_t stored = 0;
    const void* bytes = decodeBytesWithReturnedLengthForKey(&stored, key);
    if (!buffer || !bytes || length <= 0)
        return;
    std::memcpy(buffer, bytes, static_cast<size_t>(std::min(length, stored)));
}

const void* GNKeyValueUnarchiver::decodeBytesWithReturnedLengthForKey(int32_t* length, GNString* key)
{
    auto* data = dynamic_cast<GNData*>(valueForKey(key));
    const int64_t size = data ? data->getLength() : 0;
    if (length)
        *length = size > 0 && size <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(size) : 0;
    if (size <= 0 || size > std::numeric_limits<int32_t>::max())
        return nullptr;
    return data->bytes();
}

void GNKeyValueUnarchiver::copyValueFromKeyToKey(GNString* key, GNString* otherKey)
{
    GNDictionary* values = _currentDictionary.get();
    GNObject* value = values && key && otherKey ? values->getObjectForKey(key) : nullptr;
    if (value)
        values->setObjectForKey(value, otherKey);
}
