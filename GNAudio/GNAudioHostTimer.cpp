/*
 * Runs repeating timers on the calling thread's message queue. Scheduling sets a queue timer and
 * enters the object in a per-thread table, through which fireTimerWithIdentifier finds it again;
 * invalidate undoes both. Queue and table belong to one thread, so these calls have to be made
 * there.
 */
#include "GNAudio/GNAudioHostTimer.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformMessageQueue.h"

#include <cmath>
#include <map>

GN_DEFINE_CLASS(GNAudioHostTimer, GNObject) { }

namespace {
// The scheduled timers of this thread, each holding its reference to itself.
thread_local std::map<uint64_t, GNAudioHostTimer*> tScheduled;
} // namespace

GNAudioHostTimer::GNAudioHostTimer() = default;
GNAudioHostTimer::~GNAudioHostTimer() = default;

GNAudioHostTimer* GNAudioHostTimer::scheduledTimerWithFunction(Function function, void* argument, double interval)
{
    GN_ASSERT_TEXT(function, "function");
    GNAudioHostTimer* timer = GNAudioHostTimer::create();
    timer->_function = function;
    timer->_argument = argument;
    // Rounded down and not below zero: 0.1 s gives 100, 0.0005 s gives 0.
    const double milliseconds = std::max(0.0, std::floor(interval * 1000.0));
    timer->_timerID = PlatformMessageQueue::getCurrentThreadQueue()->setTimer(static_cast<uint32_t>(milliseconds));
    timer->retain();  // the scheduled timer's reference to itself
    tScheduled[timer->_timerID] = timer;
    return timer;
}

bool GNAudioHostTimer::fireTimerWithIdentifier(uint64_t identifier)
{
    auto found = tScheduled.find(identifier);
    if (found == tScheduled.end())
        return false;
    // The function may invalidate its timer and so erase this entry; found must not be used after
    // the call.
    found->second->fire();
    return true;
}

int32_t GNAudioHostTimer::getScheduledTimerCount()
{
    return static_cast<int32_t>(tScheduled.size());
}

void GNAudioHostTimer::invalidate()
{
    if (!_timerID)
        return;
    PlatformMessageQueue::getCurrentThreadQueue()->killTimer(_timerID);
    tScheduled.erase(_timerID);
    _timerID = 0;
    // Comes last, since it may give up the final reference and delete the object.
    release();
}

void GNAudioHostTimer::fire()
{
    if (!_timerID)
        return;
    GNRef<GNAudioHostTimer> kept = this;  // the function may invalidate the timer
    GN_DURING
        _function(_argument);
    GN_HANDLER
        GNString* name = localException->getName();
        GNLog("Exception %s in a timer of the engine host; the host goes on.", name ? name->getCString() : "?");
    GN_ENDHANDLER
}
