#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;

// Owns the objects the calling thread autoreleases while it is the innermost
// pool, and releases them when drained. Each thread keeps its own stack of
// pools; creating a pool pushes it, releasing it drains it and pops it.
class GNAutoreleasePool : public GNObject {
    GN_DECLARE_CLASS(GNAutoreleasePool)
public:
    // The calling thread's innermost pool, or null.
    static GNAutoreleasePool* getCurrentPool();

    void addObject(GNObject* object);
    void setReleaseThreshold(int32_t numberOfObjects);
    // Pre-sizes the list so that autoreleasing does not allocate (audio path).
    void reserveCapacity(int32_t count);
    void drain();
    int32_t getCollectedCount();

    GNObject* autorelease() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static GNOwned<GNList> createCollectedList(int32_t capacity);

    GNList* _objects = nullptr;  // owned, does not retain its members
    int32_t _releaseThreshold = 1;
};
