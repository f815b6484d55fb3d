#include "GNFoundation/GNAutoreleasePool.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRetainCycleDetector.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNThread.h"

GN_DEFINE_CLASS(GNAutoreleasePool, GNObject) { }

namespace {
constexpr int32_t kInitialCapacity = 1024;

// The lists of pools this thread let go of, kept for its next pools with
// their capacity: a pool made for every file of a folder or every turn of a
// loop takes its lists from here instead of new memory, and a pool let go
// of frees none (no more than a few are kept, none grown past a drain's
// usual size).
constexpr size_t kSpareListCount = 4;
constexpr size_t kLargestSpareCapacity = 16 * kInitialCapacity;
struct SpareLists {
    std::vector<GNObject*> objects;
    std::vector<GNObject*> draining;
};
thread_local bool tSpareListsGone = false;
struct SpareListStore {
    ~SpareListStore() { tSpareListsGone = true; }
    SpareLists lists[kSpareListCount];
    size_t count = 0;
};
thread_local SpareListStore tSpareLists;

void takeSpareLists(std::vector<GNObject*>& objects, std::vector<GNObject*>& draining)
{
    if (tSpareListsGone || tSpareLists.count == 0)
        return;
    SpareLists& spare = tSpareLists.lists[--tSpareLists.count];
    objects.swap(spare.objects);
    draining.swap(spare.draining);
}

void keepSpareLists(std::vector<GNObject*>& objects, std::vector<GNObject*>& draining)
{
    if (tSpareListsGone || tSpareLists.count == kSpareListCount || objects.capacity() > kLargestSpareCapacity
        || draining.capacity() > kLargestSpareCapacity)
        return;
    SpareLists& spare = tSpareLists.lists[tSpareLists.count++];
    objects.clear();
    draining.clear();
    spare.objects.swap(objects);
    spare.draining.swap(draining);
}
}

void GNAutoreleasePool::initObject()
{
    GNObject::initObject();
    _releaseThreshold = 1;
    takeSpareLists(_objects, _draining);
    _objects.reserve(kInitialCapacity);
    _draining.reserve(kInitialCapacity);
    GNThread::getCurrentThread()->getPoolStack()->addObject(this);
    sCurrentPool = this;
}

void GNAutoreleasePool::addObject(GNObject* object)
{
    GN_ASSERT_TEXT(object, "autoreleasedObject");
    if (!GNIsValidObject(object)) {
        GNLog("Autoreleasing damaged object");
        return;
    }
    if (object->handReferenceToPool())
        _objects.push_back(object);
}

void GNAutoreleasePool::setReleaseThreshold(int32_t numberOfObjects)
{
    GN_ASSERT_TEXT(numberOfObjects >= 1, "numberOfObjects >= 1");
    _releaseThreshold = numberOfObjects;
}

void GNAutoreleasePool::reserveCapacity(int32_t count)
{
    if (count <= 0)
        return;
    _objects.reserve(static_cast<size_t>(count));
    _draining.reserve(static_cast<size_t>(count));
}

int32_t GNAutoreleasePool::getCollectedCount()
{
    return static_cast<int32_t>(_objects.size());
}

void GNAutoreleasePool::drain()
{
    if (_objects.empty() || _isDraining)
        return;
    if (!GNIsMemoryLow() && getCollectedCount() < _releaseThreshold)
        return;
    _isDraining = true;
    while (!_objects.empty() && getCollectedCount() >= _releaseThreshold) {
        // Objects autoreleased while these releases run land in the emptied
        // list and are handled in the next round.
        _draining.swap(_objects);
        for (_drainIndex = 0; _drainIndex < _draining.size(); ++_drainIndex) {
            // The pool's reference kept the object's memory: live, or torn
            // down and still held.
            GNObject* object = _draining[_drainIndex];
            if (!object) {
                GNLog("GNAutoreleasePool skips releasing the damaged object.");
                continue;
            }
            object->releasePoolReference();
        }
        _draining.clear();
    }
    _isDraining = false;
    if (GNThread::getCurrentThread()->isMainThread())
        GNCheckRetainCycles();
}

uint64_t GNAutoreleasePool::forgetObjectInThisThreadsPools(GNObject* object)
{
    GNThread* thread = GNThread::getCurrentThread();
    GNList* stack = thread ? thread->getPoolStack() : nullptr;
    uint64_t forgotten = 0;
    auto forget = [&](std::vector<GNObject*>& entries, size_t from) {
        for (size_t index = from; index < entries.size(); ++index) {
            if (entries[index] == object) {
                entries[index] = nullptr;
                ++forgotten;
            }
        }
    };
    for (int32_t index = 0; stack && index < stack->getCount(); ++index) {
        auto* pool = static_cast<GNAutoreleasePool*>(stack->getObjectAtIndex(index));
        forget(pool->_objects, 0);
        // Entries released already may name freed objects at that address.
        if (pool->_isDraining)
            forget(pool->_draining, pool->_drainIndex + 1);
    }
    return forgotten;
}

GNObject* GNAutoreleasePool::autorelease()
{
    GNLog("Cannot autorelease an GNAutoreleasePool");
    return this;
}

void GNAutoreleasePool::releaseObjects()
{
    // The last release empties the pool whatever its threshold: nothing it
    // holds may be lost.
    _releaseThreshold = 1;
    drain();
    GNList* stack = GNThread::getCurrentThread()->getPoolStack();
    int32_t index = stack ? stack->getIndexOfObjectIdenticalTo(this) : -1;
    if (index >= 0)
        stack->removeObjectAtIndex(index);
    sCurrentPool = (stack && stack->getCount() > 0) ? static_cast<GNAutoreleasePool*>(stack->getLastObject()) : nullptr;
    // Only lists with nothing left to release are kept.
    if (!_isDraining && _objects.empty())
        keepSpareLists(_objects, _draining);
    GNObject::releaseObjects();
}
