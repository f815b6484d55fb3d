/*
 * Saves a list of soundbanks as dictionaries in the shared preferences and builds the single page
 * of the preferences panel. Storing rebuilds the whole list: storeSoundbanks passes the
 * application's list to storeSoundbankList, which empties the stored one, refills it through
 * createSoundbankEntry and writes the preferences out.
 */
#include "Orvo/OVPreferences.h"

#include "Orvo/OVApplication.h"
#include "Orvo/OVSoundbank.h"

#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPreferencesPanel.h"

GN_DEFINE_CLASS(OVPreferences, SVPreferences) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

GNString* OVPreferences::getSoundbanksKey()
{
    return str("registeredSoundbanks");
}

void OVPreferences::storeSoundbanks()
{
    auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication());
    // Without an OVApplication the list is null, which stores an empty list instead of leaving the
    // old entries.
    storeSoundbankList(application ? application->getSoundbanks() : nullptr);
}

void OVPreferences::storeSoundbankList(GNList* soundbanks)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    auto* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(getSoundbanksKey()));
    if (!stored) {
        preferences->setObjectForKey(GNList::create(), getSoundbanksKey());
        // Fetched again after storing, so that the entries go into the object the preferences hand
        // out.
        stored = dynamic_cast<GNList*>(preferences->getObjectForKey(getSoundbanksKey()));
    }
    stored->removeAllObjects();
    // The elements are cast unchecked, so the list must hold nothing but OVSoundbank objects. A
    // null list ends the loop at once.
    for (int32_t i = 0; soundbanks && i < soundbanks->getCount(); ++i)
        stored->addObject(createSoundbankEntry(static_cast<OVSoundbank*>(soundbanks->getObjectAtIndex(i))));
    preferences->writeToStore();
}

GNDictionary* OVPreferences::createSoundbankEntry(OVSoundbank* soundbank)
{
    GNDictionary* entry = GNDictionary::create();
    if (GNString* identifier = soundbank->getIdentifier())
        entry->setObjectForKey(identifier, str("identifier"));
    if (GNString* path = soundbank->getSourceFilePosixPath())
        entry->setObjectForKey(path, str("path"));
    return entry;
}

void OVPreferences::buildPreferencePanel()
{
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    GNString* hardware = GNGetLocalizedString("Hardware", "Preferences");
    // The panel lives for the process; an application made again in the
    // same process (tests make several) finds the page built.
    if (!panel->getControllersOfGroup(hardware)) {
        panel->addControllerToGroup(hardware, GNAudioDevicePrefCtrl::create());
    }
    panel->setLabelWidth(120.0f);
    preferencesDidChange(nullptr);
}

void OVPreferences::preferencesDidChange(GNString*) { }

void OVPreferences::applyCacheDuration() { }
