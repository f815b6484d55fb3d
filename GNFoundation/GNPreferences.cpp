#include "GNFoundation/GNPreferences.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNPreferences, GNObject) { }

GNPreferences* GNPreferences::getSharedPreferences()
{
    static GNPreferences* shared = GNPreferences::allocAndInit().detach();
    return shared;
}

GNString* GNPreferences::getDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("GNPreferencesDidChangeNotification");
}

void GNPreferences::initObject()
{
    GNObject::initObject();
    _dict = GNDictionary::allocAndInit();
}

void GNPreferences::releaseObjects()
{
    _dict.reset();
    GNObject::releaseObjects();
}

GNObject* GNPreferences::getObjectForKey(GNString* key)
{
    GN_ASSERT(key);
    return _dict->getObjectForKey(key);
}

void GNPreferences::setObjectForKey(GNObject* object, GNString* key)
{
    GN_ASSERT(key);
    if (object)
        _dict->setObjectForKey(object, key);
    else if (_dict->containsKey(key))
        _dict->removeObjectForKey(key);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "GNNotificationCenter::getDefaultCenter()");
    center->postNotification(getDidChangeNotificationName(), this,
        GNDictionary::createWithObjectsAndKeys(key, GNString::createStaticWithConstCString("key")), GNPostWhenIdle, 0);
}

int32_t GNPreferences::getIntForKey(GNString* key)
{
    auto* number = dynamic_cast<GNNumber*>(getObjectForKey(key));
    return number ? number->getIntValue() : 0;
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

void GNPreferences::writeToStore()
{
    // FIXME: writes the file or registry tree once the store joins.
}
