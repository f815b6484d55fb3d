#pragma once

#include "Common/Model/SVPreferences.h"

class GNDictionary;
class GNList;
class OVSoundbank;
class GNString;

// The instrument's preferences object, the shared one in its process: the
// preferences window holds only the "Hardware" page, the engine's reactions
// to stored changes and its cache duration do not apply (the instrument
// sets its own cache times), and it writes the installed-soundbank list
// under "registeredSoundbanks". User-interface thread only.
class OVPreferences : public SVPreferences {
    GN_DECLARE_CLASS(OVPreferences)
public:
    // "registeredSoundbanks".
    static GNString* getSoundbanksKey();

    // Empties the stored list (the list object stays in place, a missing
    // one is stored), appends {"identifier", "path"} for each soundbank of
    // the application's installed list in order (each key only when the
    // soundbank has it), and writes the preferences to their store.
    static void storeSoundbanks();
    // The same for a list of soundbanks given.
    static void storeSoundbankList(GNList* soundbanks);
    // The list's entry of a soundbank: "identifier" and "path", each only
    // when the soundbank has it.
    static GNDictionary* createSoundbankEntry(OVSoundbank* soundbank);

    // The shared panel's one group "Hardware"; label width 120.
    void buildPreferencePanel() override;
    void preferencesDidChange(GNString* key) override;
    void applyCacheDuration() override;
};
