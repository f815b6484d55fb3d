#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <string>
#include <vector>

class GNClassDescription;
class GNCoder;
class GNData;
class GNDictionary;
class GNFilePath;
class GNNotification;
class GNNotificationCenter;
class GNString;

// The process-wide store of user preferences: one dictionary of values under
// string keys, loaded from its store at the first access and written back
// once per idle pass after changes. Observers learn of each change through
// "GNPreferencesDidChangeNotification". A store that exists but cannot be
// read or decoded is kept aside under a backup name and the preferences
// start from defaults, so it is never overwritten. User-interface thread.
class GNPreferences : public GNObject {
    GN_DECLARE_CLASS(GNPreferences)
public:
    // Set by the application at start-up; asserts "filePath".
    static void setPreferencesFilePath(GNFilePath* filePath);
    static GNFilePath* getPreferencesFilePath();
    // A registry key path, or null.
    static void setPreferencesRegistryPath(GNString* registryPath);
    static GNString* getPreferencesRegistryPath();
    // Made on the first call; null while neither path is set.
    static GNPreferences* getSharedPreferences();
    static GNString* getDidChangeNotificationName();         // "GNPreferencesDidChangeNotification"
    static GNString* getNeedsToBeStoredNotificationName();   // "GNPreferencesNeedsToBeStoredNotification"

    GNObject* getObjectForKey(GNString* key);
    // The whole dictionary, owned by the preferences (bug reports show it).
    GNDictionary* getDictionary();
    // The stored number's value; 0 or false when the key is absent.
    int32_t getIntForKey(GNString* key);
    float getFloatForKey(GNString* key);
    double getDoubleForKey(GNString* key);
    bool getBoolForKey(GNString* key);
    // Null removes the key. Posts the change notification and, coalesced,
    // the store notification, both when the thread next becomes idle. A
    // value holding an object the store's readers would not make again
    // (canStoreObject) is logged and stores nothing: false.
    bool setObjectForKey(GNObject* object, GNString* key);
    // Nothing when both values are null, or of the same class and equal.
    void setObjectForKeyIfChanged(GNObject* object, GNString* key);
    // Writes the dictionary to the store now, synced to the disk. A store
    // file already holding the encoded bytes is not written again (only
    // synced, when an unsynced write left it so).
    void writeToStore();
    // The same, atomic but left unsynced in the system's page cache: the
    // store survives a crash of the program, not one of the machine, until
    // the next idle pass syncs it. For writes repeated often, or that must
    // not wait for the disk.
    void writeToStoreUnsynced();
    // Classes besides the value classes and file paths whose objects the
    // store may hold (the plug-in registry keeps its descriptions there, the
    // shortcuts their key events); any thread before the preferences are
    // read.
    static void allowStoredClassname(const char* className);
    // Whether every object of the value (lists, sets and dictionaries are
    // walked, keys included) is of a class the store's readers make: the
    // value classes, file paths and the allowed stored classes.
    bool canStoreObject(GNObject* object);
    // New autoreleased coders for the file form the path's extension picks;
    // readers admit the allowed stored classes.
    GNCoder* createArchiver();
    GNCoder* createUnarchiver();

    void setValueForKey(GNObject* value, GNString* key) override;
    GNObject* getValueForKey(GNString* key) override;
    void handleNotification(GNNotification* notification) override;

protected:
    void releaseObjects() override;

    // The store forms. A file is a key-value archive (".plist" old-style
    // text, ".xml" XML property list) or a bare binary object-graph stream,
    // coded by createArchiver and createUnarchiver. Decoding answers null
    // and sets `error` for data it cannot read; encoding answers null and
    // sets `error` for a dictionary it cannot write.
    virtual GNDictionary* decodeDictionaryFromData(GNData* data, std::string* error);
    virtual GNData* encodeDataFromDictionary(GNDictionary* dictionary, std::string* error);
    // The registry form: the dictionary tree under the registry path.
    virtual GNDictionary* readDictionaryFromRegistry(GNString* registryPath);
    virtual bool writeDictionaryToRegistry(GNDictionary* dictionary, GNString* registryPath);

private:
    void loadIfNeeded();
    struct AdmittedClass {
        GNClassDescription* description;
        bool isCollection;
    };
    // The class of the first object of the value the readers would refuse,
    // or null. One reader answers for the whole walk (made when null), and
    // each class is asked once (`admitted` holds the classes it admitted): a
    // table of a thousand entries would otherwise make two thousand readers.
    GNClassDescription* getRefusedClassDescription(GNObject* object, int32_t depth, GNCoder* reader = nullptr,
        std::vector<AdmittedClass>* admitted = nullptr);
    GNDictionary* readDictionaryFromStore();
    void writeDictionaryToStore(bool synced);
    // Asks the next idle pass, once however often asked, for a synced write.
    void storeWhenIdle();
    // Whether the store file holds exactly `data`.
    bool storeHolds(GNData* data);
    void keepStoreAside(GNFilePath* path);

    GNRef<GNDictionary> _dict;
    GNWeak<GNNotificationCenter> _observedCenter;
    // The last write to the store file left it unsynced.
    bool _storeUnsynced = false;
};
