/*
 * Answers objects by global identifier from a dictionary cache and turns to a creation hook on a
 * miss. The hook here answers null, so the cache stays empty until a derived class overrides
 * createObjectForGlobalID.
 */
#include "GNFoundation/GNObjectProvider.h"

#include "GNFoundation/GNDictionary.h"

GN_DEFINE_CLASS(GNObjectProvider, GNObject) { }

GNObjectProvider* GNObjectProvider::getSharedObjectProvider()
{
    return nullptr;
}

void GNObjectProvider::initObject()
{
    GNObject::initObject();
    _objectCache = GNDictionary::allocAndInit();
}

void GNObjectProvider::releaseObjects()
{
    _objectCache.reset();
    GNObject::releaseObjects();
}

GNObject* GNObjectProvider::createObjectForGlobalID(GNObject*, GNObject*, GNObject*)
{
    return nullptr;
}

GNObject* GNObjectProvider::findObjectWithGlobalID(GNObject*)
{
    return nullptr;
}

GNObject* GNObjectProvider::getObjectForGlobalID(GNObject* globalID)
{
    // The cache exists only between initObject and releaseObjects; outside that span a lookup
    // answers null.
    if (!globalID || !_objectCache)
        return nullptr;
    if (GNObject* cached = _objectCache->getObjectForKey(globalID))
        return cached;
    GNObject* created = createObjectForGlobalID(globalID, nullptr, nullptr);
    // A null result is not cached, so the next request for the same identifier asks
    // createObjectForGlobalID again.
    if (created)
        _objectCache->setObjectForKey(created, globalID);
    return created;
}

void GNObjectProvider::forgetObjectForGlobalID(GNObject* globalID)
{
    if (globalID && _objectCache)
        _objectCache->removeObjectForKey(globalID);
}

GNObjectProvider* GNObjectProvider::getDefaultObjectProvider()
{
    return nullptr;
}

GNList* GNObjectProvider::fetchObjects(GNString*, GNQualifier*, GNList*)
{
    return nullptr;
}
