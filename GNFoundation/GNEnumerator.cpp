/*
 * Hands out a private copy of an object array one element at a time. setObjects() drops any
 * earlier copy through releaseCopiedObjects(), then allocates and retains the new one, and
 * getNextObject() moves an index along it until the count is reached.
 */
#include "GNFoundation/GNEnumerator.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"

#include <cstring>

GN_DEFINE_CLASS(GNEnumerator, GNObject) { }

GNEnumerator::GNEnumerator() = default;

GNEnumerator::~GNEnumerator()
{
    // Only the array is freed here; the references held in it are dropped by releaseObjects(),
    // which leaves this pointer null.
    GNFree(_objects);
}

void GNEnumerator::setObjects(GNObject* const* objects, int32_t count)
{
    releaseCopiedObjects();
    if (count <= 0 || !objects)
        return;
    auto* copied = static_cast<GNObject**>(GNMalloc(static_cast<size_t>(count) * sizeof(GNObject*)));
    GN_ASSERT_TEXT(copied, "_objects");
    memcpy(copied, objects, static_cast<size_t>(count) * sizeof(GNObject*));
    for (int32_t i = 0; i < count; ++i)
        if (copied[i])
            copied[i]->retain();
    _objects = copied;
    _count = count;
}

GNObject* GNEnumerator::getNextObject()
{
    if (_index >= _count)
        return nullptr;
    return _objects[_index++];
}

void GNEnumerator::releaseCopiedObjects()
{
    // Cleared before the releases: a release may reach back into us.
    GNObject** objects = _objects;
    int32_t count = _count;
    _objects = nullptr;
    _count = 0;
    _index = 0;
    for (int32_t i = 0; i < count; ++i)
        if (objects[i])
            objects[i]->release();
    GNFree(objects);
}

void GNEnumerator::releaseObjects()
{
    releaseCopiedObjects();
    GNObject::releaseObjects();
}
