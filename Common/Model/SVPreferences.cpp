#include "Common/Model/SVPreferences.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

SVDetectSoundfileParameters* namedSet(bool melodic)
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    if (melodic)
        set->setMelodicDefaults();
    else
        set->setPercussiveDefaults();
    set->setTitle(GNGetLocalizedString(melodic ? "Melodic" : "Percussive", "Detection"));
    return set;
}

GNList* storedSets(GNPreferences* preferences)
{
    return preferences ? dynamic_cast<GNList*>(preferences->getObjectForKey(SVPreferences::getParameterSetsKey()))
                       : nullptr;
}

} // namespace

GNString* SVPreferences::getParameterSetsKey()
{
    return str("SVDetectSoundFileParameterSets");
}

GNString* SVPreferences::getSelectedParameterSetTitleKey()
{
    return str("SVSelectedDetectSoundFileParameterSetTitle");
}

GNString* SVPreferences::getAskIfCustomParametersKey()
{
    return str("SVAskIfCustomDetectionParametersAreActive");
}

GNList* SVEnsureDetectParameterSets()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return nullptr;
    GNList* sets = storedSets(preferences);
    if (!sets || sets->getCount() == 0) {
        preferences->setObjectForKey(GNList::createWithObjects(namedSet(true), namedSet(false)),
            SVPreferences::getParameterSetsKey());
        sets = storedSets(preferences);
    }
    return sets;
}

GNList* SVPreferences::getDetectParameterSets()
{
    return SVEnsureDetectParameterSets();
}

SVDetectSoundfileParameters* SVPreferences::getSelectedDetectParameterSet()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return nullptr;
    auto* title = dynamic_cast<GNString*>(preferences->getObjectForKey(getSelectedParameterSetTitleKey()));
    GNList* sets = storedSets(preferences);
    for (int32_t i = 0; title && sets && i < sets->getCount(); ++i) {
        auto* set = dynamic_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(i));
        if (set && set->getTitle() && set->getTitle()->isEqual(title))
            return set;
    }
    return nullptr;
}

void SVPreferences::setSelectedDetectParameterSet(SVDetectSoundfileParameters* set)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    preferences->setObjectForKey(set ? set->getTitle() : nullptr, getSelectedParameterSetTitleKey());
    preferences->setObjectForKey(GNNumber::createWithBool(false), getAskIfCustomParametersKey());
}

void SVPreferences::storeDetectParameterSets(GNList* sets)
{
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(sets ? GNList::createWithList(sets) : nullptr, getParameterSetsKey());
}

void SVPreferences::installDetectionHooks()
{
    GNPreferences::allowStoredClassname("SVDetectSoundfileParameters");
    SVDetectSoundfileParameters::setSelectedSetFunction(&SVPreferences::getSelectedDetectParameterSet);
}
