#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNList;
class GNQualifier;
class GNString;

// Supplies objects by global identifier and keeps the ones it supplied in a
// cache. The base creates nothing and finds nothing; providers that know
// where objects come from override createObjectForGlobalID and
// findObjectWithGlobalID. User-interface thread only.
class GNObjectProvider : public GNObject {
    GN_DECLARE_CLASS(GNObjectProvider)
public:
    // Interface associations ask it; this system has none.
    static GNObjectProvider* getSharedObjectProvider();

    // A new object for the identifier, autoreleased, or null.
    virtual GNObject* createObjectForGlobalID(GNObject* globalID, GNObject* first, GNObject* second);
    virtual GNObject* findObjectWithGlobalID(GNObject* globalID);
    // The cached object; when none, one made by createObjectForGlobalID,
    // which is cached from then on.
    virtual GNObject* getObjectForGlobalID(GNObject* globalID);
    virtual void forgetObjectForGlobalID(GNObject* globalID);
    virtual GNObjectProvider* getDefaultObjectProvider();
    // The objects of the named class that pass the qualifier (null for all),
    // autoreleased; the keys say which attributes the caller will read
    // first. The base knows no objects and answers null.
    virtual GNList* fetchObjects(GNString* className, GNQualifier* qualifier, GNList* recommendedKeys);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNDictionary> _objectCache;
};
