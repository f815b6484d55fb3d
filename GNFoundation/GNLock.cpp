/*
 * Passes locking, trying and unlocking on to one platform recursive mutex, which initObject
 * creates and the destructor deletes, so a lock must be initialised before its first use.
 */
#include "GNFoundation/GNLock.h"

#include "GNFoundation/GNException.h"
#include "Platform/PlatformRecursiveMutex.h"

GN_DEFINE_CLASS(GNLock, GNObject) { }

GNLock::~GNLock()
{
    delete _private;
}

void GNLock::initObject()
{
    GNObject::initObject();
    _private = new PlatformRecursiveMutex();
}

void GNLock::lock()
{
    GN_ASSERT_TEXT(_private->lock(), "::WaitForSingleObject(_private, INFINITE) == WAIT_OBJECT_0");
}

bool GNLock::tryLock()
{
    return _private->tryLock();
}

void GNLock::unlock()
{
    _private->unlock();
}

bool GNLock::isLocked()
{
    GN_NOT_IMPLEMENTED();
    return false;
}
