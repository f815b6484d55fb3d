/*
 * Keeps settings in one dictionary that is read from the registry path or the preferences file at
 * first use and written back when the program is idle. Setting a value checks that the store's
 * reader would accept it, changes the dictionary, and posts two notifications: one tells of the
 * change, the other comes back to this object and triggers the write. The paths are process-wide
 * and choose both the store and its format, so one must be set before the shared instance can
 * exist. A file that cannot be read or decoded is moved aside, and an empty dictionary takes its
 * place.
 */
#include "GNFoundation/GNPreferences.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNSet.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <typeinfo>

GN_DEFINE_CLASS(GNPreferences, GNObject) { }

namespace {
GNRef<GNFilePath> gFilePath;
GNRef<GNString> gRegistryPath;
GNRef<GNPreferences> gShared;
constexpr int32_t kBackupNameLength = 255;
}

void GNPreferences::setPreferencesFilePath(GNFilePath* filePath)
{
    GN_ASSERT(filePath);
    // Loading and writing look the path up each time. A change after the dictionary is loaded
    // redirects later writes but does not read the new file.
    gFilePath = filePath;
}

GNFilePath* GNPreferences::getPreferencesFilePath()
{
    return gFilePath;
}

void GNPreferences::setPreferencesRegistryPath(GNString* registryPath)
{
    gRegistryPath = registryPath;
}

GNString* GNPreferences::getPreferencesRegistryPath()
{
    return gRegistryPath;
}

GNPreferences* GNPreferences::getSharedPreferences()
{
    // Until a path is set the answer is null and nothing is remembered, so a later call can still
    // create the instance.
    if (!gShared && (gFilePath || gRegistryPath))
        gShared = GNPreferences::allocAndInit();
    return gShared;
}

GNString* GNPreferences::getDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("GNPreferencesDidChangeNotification");
}

GNString* GNPreferences::getNeedsToBeStoredNotificationName()
{
    return GNString::createStaticWithConstCString("GNPreferencesNeedsToBeStoredNotification");
}

void GNPreferences::releaseObjects()
{
    // The center remembered at load time is the one that holds the registration. It is null when
    // nothing was ever loaded, and then there is nothing to remove.
    if (GNNotificationCenter* center = _observedCenter.get())
        center->removeObserver(this, nullptr, nullptr);
    _observedCenter = nullptr;
    _dict.reset();
    GNObject::releaseObjects();
}

// --- Loading ----------------------------------------------------------------------

void GNPreferences::loadIfNeeded()
{
    // The dictionary doubles as the mark that loading is done, so the observer below is registered
    // only once.
    if (_dict)
        return;
    _dict = readDictionaryFromStore();
    if (!_dict)
        _dict = GNDictionary::allocAndInit();
    GN_ASSERT(_dict);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "GNNotificationCenter::getDefaultCenter()");
    // The last argument limits the registration to requests sent by this very object.
    center->addObserver(this, getNeedsToBeStoredNotificationName(), this);
    _observedCenter = center;
}

GNDictionary* GNPreferences::readDictionaryFromStore()
{
    // With both paths set the registry wins, here as in writeDictionaryToStore; the two must agree
    // or settings would be read from one store and written to the other.
    if (gRegistryPath)
        return readDictionaryFromRegistry(gRegistryPath);
    if (!gFilePath)
        return nullptr;
    GNFilePath* path = gFilePath;
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(path->getPosixPath()->getUTF8String(), &info, true))
        return nullptr;  // no preferences yet: the defaults, without a message
    // An empty file counts as no preferences yet, so it is not kept aside as damaged.
    if (info.isFile && info.size == 0)
        return nullptr;
    GNData* data = GNData::createWithContentsOfFilePath(path);
    if (!data) {
        // Not fatal, and not overwritten by the defaults at the next write.
        GNLog("Cannot read preferences.");
        keepStoreAside(path);
        return nullptr;
    }
    std::string error;
    GNDictionary* dictionary = decodeDictionaryFromData(data, &error);
    if (!dictionary) {
        GNLog("Preferences could not be decodeded: %s", error.c_str());
        keepStoreAside(path);
    }
    return dictionary;
}

void GNPreferences::keepStoreAside(GNFilePath* path)
{
    GNFilePath* backup = path->getBackupFilePath(kBackupNameLength, true);
    int error = 0;
    if (backup
        && PlatformFileSystem::rename(path->getPosixPath()->getUTF8String(), backup->getPosixPath()->getUTF8String(),
            &error)) {
        GNLog("The damaged preferences were kept as %s.", backup->getPosixPath()->getUTF8String().c_str());
        return;
    }
    // The error is 0 when no backup path could be made, because the rename was then not tried.
    GNLog("The damaged preferences could not be kept aside (error %d); they are left in place.", error);
}

// --- Values -----------------------------------------------------------------------

GNObject* GNPreferences::getObjectForKey(GNString* key)
{
    GN_ASSERT(key);
    loadIfNeeded();
    return _dict->getObjectForKey(key);
}

int32_t GNPreferences::getIntForKey(GNString* key)
{
    // A value of another class reads as 0, just like a missing key; a stored string "5" is not
    // converted.
    auto* number = dynamic_cast<GNNumber*>(getObjectForKey(key));
    return number ? number->getIntValue() : 0;
}

float GNPreferences::getFloatForKey(GNString* key)
{
    auto* number = dynamic_cast<GNNumber*>(getObjectForKey(key));
    return number ? number->getFloatValue() : 0.0f;
}

double GNPreferences::getDoubleForKey(GNString* key)
{
    auto* number = dynamic_cast<GNNumber*>(getObjectForKey(key));
    return number ? number->getDoubleValue() : 0.0;
}

bool GNPreferences::getBoolForKey(GNString* key)
{
    auto* number = dynamic_cast<GNNumber*>(getObjectForKey(key));
    return number ? number->getBoolValue() : false;
}

bool GNPreferences::setObjectForKey(GNObject* object, GNString* key)
{
    GN_ASSERT(key);
    loadIfNeeded();
    // A value the store's readers would refuse makes the whole store
    // unreadable at the next start, and so loses every setting.
    if (object && !canStoreObject(object)) {
        // The walk is repeated only on refusal, to learn which class to name in the log; it may be
        // a member deep inside the value.
        GNClassDescription* refused = getRefusedClassDescription(object, 0);
        GNString* name = refused ? refused->getClassname() : nullptr;
        GNLog("The preferences cannot keep an object of class %s under %s; nothing is stored.",
            name ? name->getCString() : "(unknown)", key->getCString());
        return false;
    }
    // A null object removes the key. The notifications below are posted even when the key was not
    // there.
    if (object)
        _dict->setObjectForKey(object, key);
    else if (_dict->getObjectForKey(key))
        _dict->removeObjectForKey(key);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "GNNotificationCenter::getDefaultCenter()");
    GNDictionary* userInfo = GNDictionary::createWithObjectsAndKeys(key, GNString::createStaticWithConstCString("key"));
    // Changes are posted without coalescing, since each carries its own key in the user info.
    center->postNotification(getDidChangeNotificationName(), this, userInfo, GNPostWhenIdle, 0);
    storeWhenIdle();
    return true;
}

bool GNPreferences::canStoreObject(GNObject* object)
{
    return !getRefusedClassDescription(object, 0);
}

// Walks the collections the value is made of; any other object stands for
// everything its own coding writes, which its class answers for when it asks
// to be stored.
GNClassDescription* GNPreferences::getRefusedClassDescription(GNObject* object, int32_t depth, GNCoder* reader,
    std::vector<AdmittedClass>* admitted)
{
    // Null has no class to refuse, so it passes.
    if (!object)
        return nullptr;
    GNClassDescription* description = object->getClassDescriptionForCoder();
    // The depth limit also ends the walk of a collection that contains itself; whatever sits below
    // the limit is reported as refused.
    if (depth > GNPropertyListMaximumDepth)
        return description;
    // The reader is set up by the same method that serves loading, so this check and the next
    // start admit the same classes. It is made once at the top and handed down.
    if (!reader)
        reader = createUnarchiver();
    // The outermost call owns the list of admitted classes; nested calls share it through the
    // pointer.
    std::vector<AdmittedClass> admittedHere;
    if (!admitted)
        admitted = &admittedHere;
    // A class already admitted that is no collection ends the walk here: a
    // table of a thousand strings asks no more than its first one did.
    auto known = std::find_if(admitted->begin(), admitted->end(),
        [description](const AdmittedClass& entry) { return entry.description == description; });
    if (known == admitted->end()) {
        if (!reader->allowsClassDescription(description))
            return description;
        const bool collection = dynamic_cast<GNList*>(object) || dynamic_cast<GNSet*>(object)
            || dynamic_cast<GNDictionary*>(object);
        // The insertion may move the vector's storage, so the iterator is taken anew from its
        // result.
        known = admitted->insert(admitted->end(), AdmittedClass { description, collection });
    }
    // This is the last use of the entry: the nested calls below can grow the vector and leave the
    // iterator invalid.
    if (!known->isCollection)
        return nullptr;
    std::vector<GNObject*> members;
    if (auto* list = dynamic_cast<GNList*>(object)) {
        members.reserve(static_cast<size_t>(list->getCount()));
        for (int32_t i = 0; i < list->getCount(); ++i)
            members.push_back(list->getObjectAtIndex(i));
    } else if (auto* set = dynamic_cast<GNSet*>(object)) {
        // The collection of a set's members is checked as an object itself, so its class must be
        // admitted too and it takes up one level of depth.
        members.push_back(set->getAllObjects());
    } else if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
        // Keys and objects in step: a search for each key's object would
        // make a table of a thousand entries a million comparisons.
        GNList* keys = dictionary->getKeys();
        GNList* objects = dictionary->getObjects();
        members.reserve(2 * static_cast<size_t>(keys->getCount()));
        for (int32_t i = 0; i < keys->getCount() && i < objects->getCount(); ++i) {
            members.push_back(keys->getObjectAtIndex(i));
            members.push_back(objects->getObjectAtIndex(i));
        }
    }
    // The first refused member ends the walk and its class is the answer for the whole value.
    for (GNObject* member : members)
        if (GNClassDescription* refused = getRefusedClassDescription(member, depth + 1, reader, admitted))
            return refused;
    return nullptr;
}

void GNPreferences::storeWhenIdle()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "GNNotificationCenter::getDefaultCenter()");
    // Requests are coalesced by name, so several settings changed in a row can share one write.
    center->postNotification(getNeedsToBeStoredNotificationName(), this, nullptr, GNPostWhenIdle, GNCoalesceOnName);
}

void GNPreferences::setObjectForKeyIfChanged(GNObject* object, GNString* key)
{
    GNObject* stored = getObjectForKey(key);
    if (!stored && !object)
        return;
    // Equality alone is not enough: if an object of another class compared equal, skipping it
    // would leave the old class in the store.
    if (stored && object && typeid(*stored) == typeid(*object) && stored->isEqual(object))
        return;
    setObjectForKey(object, key);
}

void GNPreferences::setValueForKey(GNObject* value, GNString* key)
{
    setObjectForKey(value, key);
}

GNDictionary* GNPreferences::getDictionary()
{
    loadIfNeeded();
    // This is the live dictionary. Changes made directly in it bypass the check and the
    // notifications of setObjectForKey.
    return _dict;
}

GNObject* GNPreferences::getValueForKey(GNString* key)
{
    return getObjectForKey(key);
}

// --- Writing ----------------------------------------------------------------------

void GNPreferences::handleNotification(GNNotification* notification)
{
    GN_ASSERT(notification);
    GN_ASSERT(notification->getName());
    if (notification->getName()->isEqual(getNeedsToBeStoredNotificationName())) {
        writeDictionaryToStore(true);
        return;
    }
    GNObject::handleNotification(notification);
}

void GNPreferences::writeToStore()
{
    writeDictionaryToStore(true);
}

void GNPreferences::writeToStoreUnsynced()
{
    writeDictionaryToStore(false);
}

bool GNPreferences::storeHolds(GNData* data)
{
    PlatformFileInfo info;
    // Comparing sizes first avoids reading the file when it must differ anyway.
    if (!PlatformFileSystem::getInfo(gFilePath->getPosixPath()->getUTF8String(), &info, true) || !info.isFile
        || info.size != data->getLength())
        return false;
    GNData* stored = GNData::createWithContentsOfFilePath(gFilePath);
    // The length is checked again because the file can change between the size query and the read,
    // and memcmp must not run past the shorter buffer.
    if (!stored || stored->getLength() != data->getLength())
        return false;
    if (data->getLength() == 0)
        return true;
    stored->lock();
    data->lock();
    const bool same = std::memcmp(stored->bytes(), data->bytes(), size_t(data->getLength())) == 0;
    data->unlock();
    stored->unlock();
    return same;
}

void GNPreferences::writeDictionaryToStore(bool synced)
{
    // Nothing was loaded, so there is nothing to save; writing now would replace the store with an
    // empty one.
    if (!_dict)
        return;
    bool written = false;
    if (gRegistryPath) {
        written = writeDictionaryToRegistry(_dict, gRegistryPath);
    } else if (gFilePath) {
        // A value that cannot be encoded costs this write, not the program
        // or the store: the file keeps what it held.
        std::string error;
        GNData* data = nullptr;
        GN_DURING
            data = encodeDataFromDictionary(_dict, &error);
        GN_HANDLER
            GNString* reason = localException->getReason();
            // An exception may come without a reason; its name then serves as the text.
            error = reason ? reason->getUTF8String() : localException->getName()->getUTF8String();
        GN_ENDHANDLER
        if (!data) {
            GNLog("Preferences cannot be encoded: %s", error.c_str());
            return;
        }
        // Rewriting the same bytes would cost a new file and, synced, two
        // waits for the disk.
        if (storeHolds(data)) {
            // The bytes are already in the file. Only a synced write that follows an unsynced one
            // still has work to do, namely to bring them to the disk.
            if (!synced || !_storeUnsynced)
                return;
            auto* diskPath = dynamic_cast<GNLinuxFilePath*>(gFilePath.get());
            // Without a system path, or when the sync fails, the flag stays set and control goes
            // on to the full write below.
            _storeUnsynced = !diskPath || !PlatformFileSystem::syncFileAndFolder(diskPath->getSystemPath());
            if (!_storeUnsynced)
                return;
        }
        written = synced ? data->writeToFilePathAtomically(gFilePath, true) : data->writeToFilePathUnsynced(gFilePath);
        // The flag records whether the last write was synced. An unsynced write sets it; the idle
        // pass then finds the same bytes, syncs the file and clears it without writing again.
        if (written)
            _storeUnsynced = !synced;
        // The next idle pass syncs what is left in the page cache, whether or
        // not a change of a value asked for one.
        if (written && !synced)
            storeWhenIdle();
    }
    // This is also reached when neither path is set.
    if (!written)
        GNLog("Cannot write preferences.");
}

// --- Store forms --------------------------------------------------------------------

namespace {

// ".plist" and ".xml" files are key-value archives; any other file is a
// bare binary object-graph stream.
int32_t keyValueFormatOf(GNFilePath* path)
{
    // A negative answer means the binary stream, which covers a missing path and a missing
    // extension as well.
    GNString* extension = path ? path->getFileExtension() : nullptr;
    if (!extension)
        return -1;
    if (extension->isEqual(GNString::createStaticWithConstCString("plist")))
        return GNKeyValueArchiver::FormatText;
    if (extension->isEqual(GNString::createStaticWithConstCString("xml")))
        return GNKeyValueArchiver::FormatXML;
    return -1;
}

std::string errorTextOf(GNCoder* coder)
{
    GNString* message = coder->getErrorMessage();
    return message ? message->getUTF8String() : std::string();
}

} // namespace

GNCoder* GNPreferences::createArchiver()
{
    // The format follows the current file path, and createUnarchiver decides by the same test, so
    // a file is read back in the form it was written.
    int32_t format = keyValueFormatOf(gFilePath);
    if (format < 0)
        return GNArchiver::create();
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setOutputFormat(format);
    return archiver;
}

namespace {

std::mutex gStoredClassnamesLock;
std::vector<std::string>& storedClassnames()
{
    // A local static is built at first use, so names can be added even while other static objects
    // are being constructed.
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void GNPreferences::allowStoredClassname(const char* className)
{
    std::lock_guard<std::mutex> guard(gStoredClassnamesLock);
    auto& names = storedClassnames();
    // Null and names already listed are ignored. A name counts only for readers created
    // afterwards, so it must be added before the preferences are first loaded.
    if (className && std::find(names.begin(), names.end(), className) == names.end())
        names.push_back(className);
}

GNCoder* GNPreferences::createUnarchiver()
{
    GNCoder* unarchiver = keyValueFormatOf(gFilePath) < 0 ? static_cast<GNCoder*>(GNUnarchiver::create())
                                                          : static_cast<GNCoder*>(GNKeyValueUnarchiver::create());
    // Paths of every kind are kept as settings and in the recent files.
    unarchiver->allowClassnameAndSubclasses("GNFilePath");
    // The list is shared by the whole process, so the lock is held while it is copied into the
    // reader.
    std::lock_guard<std::mutex> guard(gStoredClassnamesLock);
    for (const std::string& name : storedClassnames())
        unarchiver->allowClassname(name.c_str());
    return unarchiver;
}

GNDictionary* GNPreferences::decodeDictionaryFromData(GNData* data, std::string* error)
{
    GNCoder* unarchiver = createUnarchiver();
    // Anything but a dictionary is refused whole, whatever loops it holds.
    unarchiver->setRootClassname("GNDictionary");
    auto* dictionary = dynamic_cast<GNDictionary*>(unarchiver->getRootObjectForData(data));
    if (!dictionary && error) {
        *error = errorTextOf(unarchiver);
        // The caller logs this text, so a coder without a message still leaves a cause in the log.
        if (error->empty())
            *error = "no dictionary";
    }
    return dictionary;
}

GNData* GNPreferences::encodeDataFromDictionary(GNDictionary* dictionary, std::string* error)
{
    GNCoder* archiver = createArchiver();
    // This call may raise; writeDictionaryToStore catches the exception and keeps the old file.
    GNData* data = archiver->getDataForRootObject(dictionary);
    if (!data && error)
        *error = errorTextOf(archiver);
    return data;
}

GNDictionary* GNPreferences::readDictionaryFromRegistry(GNString* registryPath)
{
    // The registry reader gets the same list of admitted classes as the file. With no file path
    // set, the binary reader is the one chosen.
    return GNDictionary::createWithRegistryPath(registryPath, createUnarchiver());
}

bool GNPreferences::writeDictionaryToRegistry(GNDictionary* dictionary, GNString* registryPath)
{
    return dictionary->writeToRegistryPath(registryPath);
}
