#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <vector>

// Owns the objects the calling thread autoreleases while it is the innermost
// pool, and releases them when drained. Each thread keeps its own stack of
// pools; creating a pool pushes it, releasing it drains it and pops it.
//
// The reference a pool holds keeps the object's memory: an object released
// once too often elsewhere dies at once, but its memory stays until every
// pool that holds it has skipped it, so a pool never meets freed memory or a
// new object at a freed object's address, and asks no registry. Within the
// capacity it has reserved, adding and draining allocate nothing and take no
// lock: a real-time thread drains its pool after every buffer.
class GNAutoreleasePool : public GNObject {
    GN_DECLARE_CLASS(GNAutoreleasePool)
public:
    // The calling thread's innermost pool, or null. Inline: every
    // autorelease asks for it.
    static GNAutoreleasePool* getCurrentPool() { return sCurrentPool; }

    // Audio thread too; allocates nothing within the reserved capacity.
    void addObject(GNObject* object);
    // The same for an object autoreleasing itself, which has handed its
    // reference over already: a call on it has reached it, so it is known
    // to be allocated and the registry need not be asked. Audio thread too;
    // allocates nothing within the reserved capacity.
    void addReceiver(GNObject* object) { _objects.push_back(object); }
    // Whether one more object fits without growing the list.
    bool hasRoomForReceiver() const { return _objects.size() < _objects.capacity(); }
    void setReleaseThreshold(int32_t numberOfObjects);
    // Room for that many objects, so that adding and draining allocate
    // nothing. Call it before real-time use.
    void reserveCapacity(int32_t count);
    // Audio thread too; allocates nothing. A drain that a release inside the
    // drain asks for is left to the running one.
    void drain();
    int32_t getCollectedCount();

    GNObject* autorelease() override;

    // The pools of the calling thread let go of the object, released once
    // too often elsewhere, without releasing it: their drains skip it.
    // Answers how many references they held.
    static uint64_t forgetObjectInThisThreadsPools(GNObject* object);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The innermost pool of the calling thread: the last of its record's
    // stack, kept at hand.
    static inline thread_local GNAutoreleasePool* sCurrentPool = nullptr;

    // Null for an object forgotten since it was added.
    std::vector<GNObject*> _objects;
    std::vector<GNObject*> _draining;  // the round being released; kept for its capacity
    size_t _drainIndex = 0;            // the entry of _draining being released
    int32_t _releaseThreshold = 1;
    bool _isDraining = false;
};
