#include "GNFoundation/GNAutoreleasePool.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNThread.h"

GN_DEFINE_CLASS(GNAutoreleasePool, GNObject) { }

namespace {
constexpr int32_t kInitialCapacity = 1024;
}

GNOwned<GNList> GNAutoreleasePool::createCollectedList(int32_t capacity)
{
    GNOwned<GNList> list = GNList::allocAndInit();
    list->disableRetaining();
    list->ensureCapacity(capacity);
    return list;
}

GNAutoreleasePool* GNAutoreleasePool::getCurrentPool()
{
    GNList* stack = GNThread::getCurrentThread()->getPoolStack();
    if (!stack || stack->getCount() == 0)
        return nullptr;
    return static_cast<GNAutoreleasePool*>(stack->getLastObject());
}

void GNAutoreleasePool::initObject()
{
    GNObject::initObject();
    _releaseThreshold = 1;
    GNThread::getCurrentThread()->getPoolStack()->addObject(this);
}

void GNAutoreleasePool::addObject(GNObject* object)
{
    GN_ASSERT_TEXT(object, "autoreleasedObject");
    if (!GNIsValidObject(object)) {
        GNLog("Autoreleasing damaged object");
        return;
    }
    if (!_objects)
        _objects = createCollectedList(kInitialCapacity).detach();
    _objects->addObject(object);
}

void GNAutoreleasePool::setReleaseThreshold(int32_t numberOfObjects)
{
    GN_ASSERT_TEXT(numberOfObjects >= 1, "numberOfObjects >= 1");
    _releaseThreshold = numberOfObjects;
}

void GNAutoreleasePool::reserveCapacity(int32_t count)
{
    if (!_objects)
        _objects = createCollectedList(count > kInitialCapacity ? count : kInitialCapacity).detach();
    _objects->ensureCapacity(count);
}

int32_t GNAutoreleasePool::getCollectedCount()
{
    return _objects ? _objects->getCount() : 0;
}

void GNAutoreleasePool::drain()
{
    if (!_objects)
        return;
    if (!GNIsMemoryLow() && _objects->getCount() < _releaseThreshold)
        return;
    while (_objects && _objects->getCount() >= _releaseThreshold && _objects->getCount() > 0) {
        // Objects autoreleased while these releases run land in a fresh list
        // and are handled in the next round.
        GNList* collected = _objects;
        _objects = createCollectedList(kInitialCapacity).detach();
        int32_t count = collected->getCount();
        for (int32_t i = 0; i < count; ++i) {
            GNObject* object = collected->getObjectAtIndex(i);
            if (!GNIsValidObject(object)) {
                GNLog("GNAutoreleasePool skips releasing the damaged object.");
                continue;
            }
            object->release();
        }
        collected->release();
    }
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
    if (_objects) {
        _objects->release();
        _objects = nullptr;
    }
    GNObject::releaseObjects();
}
