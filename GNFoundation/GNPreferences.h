#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNDictionary;
class GNString;

// The process-wide store of user preferences: values under string keys, and
// a notification after every change. What stands here is what the audio
// layer asks of it; loading the values from their file or registry tree and
// writing them back after changes join it with the files layer, and until
// then the values live as long as the process. User-interface thread.
class GNPreferences : public GNObject {
    GN_DECLARE_CLASS(GNPreferences)
public:
    // Created on the first request, for the life of the process.
    static GNPreferences* getSharedPreferences();
    // "GNPreferencesDidChangeNotification".
    static GNString* getDidChangeNotificationName();

    // Null when absent.
    GNObject* getObjectForKey(GNString* key);
    // A null object removes the key. Posts the change notification when idle
    // on the calling thread's center (sender: the preferences; user info:
    // {"key": the key}).
    void setObjectForKey(GNObject* object, GNString* key);
    // The stored number's value; 0 or false when the key is absent.
    int32_t getIntForKey(GNString* key);
    double getDoubleForKey(GNString* key);
    bool getBoolForKey(GNString* key);
    // Writes the values to their store now. Until the store joins, the
    // values live only in memory and there is nothing to write.
    void writeToStore();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNDictionary> _dict;
};
