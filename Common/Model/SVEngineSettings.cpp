#include "Common/Model/SVEngineSettings.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"

int32_t namedOctaveOffset = 2;

namespace {

// The list found for the locale that was current when it was looked up: a
// change of language looks the titles up again. Retained by hand and never
// released at exit, when the runtime may already be gone.
GNList* gToneTitles = nullptr;
GNWeak<GNLocale> gToneTitlesLocale;
bool gToneTitlesLookedUp = false;

} // namespace

GNList* SVGetToneTitles()
{
    GNLocale* locale = GNLocale::getCurrentLocale();
    if (gToneTitlesLookedUp && gToneTitlesLocale.get() == locale)
        return gToneTitles;
    GNObject* titles = locale ? locale->getObjectForKey(GNString::createStaticWithConstCString("ToneTitles")) : nullptr;
    auto* list = dynamic_cast<GNList*>(titles);
    if (list)
        list->retain();
    if (gToneTitles)
        gToneTitles->release();
    gToneTitles = list;
    gToneTitlesLocale = locale;
    gToneTitlesLookedUp = true;
    if (!gToneTitles)
        GNLog("Tone titles not defined.");
    return gToneTitles;
}

GNList* SVCreateDefaultToneTitles()
{
    static const char* const kTitles[] = { "C", "C#", "Db", "D", "D#", "Eb", "E", "E#", "Fb", "F", "F#", "Gb", "G",
        "G#", "Ab", "A", "A#", "Bb", "B", "B#", "Cb" };
    GNList* list = GNList::create();
    for (const char* title : kTitles)
        list->addObject(GNString::createStaticWithConstCString(title));
    return list;
}

SVPlaySwitches& SVGetPlaySwitches() noexcept
{
    static SVPlaySwitches switches;
    return switches;
}

void SVReadPlaySwitchesFromPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    SVPlaySwitches& switches = SVGetPlaySwitches();
    switches.alwaysUseBestQuality.store(
        preferences->getBoolForKey(GNString::createStaticWithConstCString("SVAlwaysUseBestQuality")));
    switches.processStereoChannelsSeparately.store(
        preferences->getBoolForKey(GNString::createStaticWithConstCString("SVProcessStereoChannelsSeparately")));
}
