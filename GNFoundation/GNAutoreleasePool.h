#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <vector>

// Owns the objects the calling thread autoreleases while it is the innermost
// pool, and releases them when drained. Each thread keeps its own stack of
// pools; creating a pool pushes it, releasing it drains it and pops it.
//
// A pool keeps each object's serial beside its address and releases only the
// object it was given, never a new object that took a freed one's address.
// Within the capacity it has reserved, adding and draining allocate nothing
// and take no lock: a real-time thread drains its pool after every buffer.
class GNAutoreleasePool : public GNObject {
    GN_DECLARE_CLASS(GNAutoreleasePool)
public:
    // The calling thread's innermost pool, or null.
    static GNAutoreleasePool* getCurrentPool();

    // Audio thread too; allocates nothing within the reserved capacity.
    void addObject(GNObject* object);
    // The same for an object autoreleasing itself: a call on it has
    // already reached it, so it is known to be allocated and the registry
    // need not be asked. Audio thread too; allocates nothing within the
    // reserved capacity.
    void addReceiver(GNObject* object) { _objects.push_back({ object, object->getSerial() }); }
    void setReleaseThreshold(int32_t numberOfObjects);
    // Room for that many objects, so that adding and draining allocate
    // nothing. Call it before real-time use.
    void reserveCapacity(int32_t count);
    // Audio thread too; allocates nothing. A drain that a release inside the
    // drain asks for is left to the running one.
    void drain();
    int32_t getCollectedCount();

    GNObject* autorelease() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Entry {
        GNObject* object;
        uint64_t serial;
    };

    std::vector<Entry> _objects;
    std::vector<Entry> _draining;  // the round being released; kept for its capacity
    int32_t _releaseThreshold = 1;
    bool _isDraining = false;
};
