/*
 * Wraps a platform event in a GNObject: initObject creates it, the waits and signal forward to it,
 * and the destructor deletes it.
 */
#include "GNFoundation/GNCondition.h"

#include "GNFoundation/GNException.h"
#include "Platform/PlatformEvent.h"

GN_DEFINE_CLASS(GNCondition, GNObject) { }

GNCondition::~GNCondition()
{
    delete _private;
}

void GNCondition::initObject()
{
    GNObject::initObject();
    _private = new PlatformEvent();
    GN_ASSERT_TEXT(_private != nullptr, "_private != NULL");
}

bool GNCondition::wait()
{
    return _private->wait();
}

bool GNCondition::waitWithTimeout(double seconds)
{
    GN_ASSERT_TEXT(seconds >= 0, "seconds >= 0");
    // The cast drops fractions of a millisecond: 0.0015 seconds waits 1 ms, and 0.0004 becomes a
    // wait of 0.
    return _private->waitMilliseconds(static_cast<int64_t>(seconds * 1000));
}

void GNCondition::signal()
{
    _private->signal();
}
