/*
 * Ties message-queue timers to objects that perform an action or call a function. Scheduling takes
 * a self-reference, asks the current thread's queue for a timer, enters the object in a shared
 * dictionary under the queue's identifier and registers an exit handler with the current task. A
 * timer message comes back as that identifier, and fireTimerWithIdentifier looks the object up and
 * fires it. invalidate undoes what scheduling set up; a one-shot timer goes through it before its
 * callback runs.
 */
#include "GNUserInterface/GNTimer.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNResponder.h"
#include "Platform/PlatformMessageQueue.h"

#include <cmath>
#include <limits>

GN_DEFINE_CLASS(GNTimer, GNObject) { }

namespace {

// The running timers by identifier, made with the first timer and kept for
// the life of the process. The lock is never held while a timer fires, so a
// firing timer may schedule and invalidate timers.
GNLock* gTimerLock = nullptr;
GNDictionary* gTimerDictionary = nullptr;

// Keys hold the whole 64-bit identifier.
GNNumber* keyOf(uint64_t identifier)
{
    // An identifier with its top bit set becomes a negative key; the cast back in
    // fireTimerWithIdentifier restores the same 64 bits.
    return GNNumber::createWithLongLong(static_cast<int64_t>(identifier));
}

const char* textOf(GNString* string)
{
    // The result goes to a %s in the log call, which must not be given a null pointer.
    return string ? string->getCString() : "";
}

uint32_t millisecondsOf(double interval)
{
    // Fractions of a millisecond are dropped: 0.0159 s gives 15, and 0.0005 s gives 0.
    double milliseconds = std::trunc(interval * 1000);
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0 along
    // with negative intervals.
    if (!(milliseconds > 0))
        return 0;
    // Converting a double beyond the range of uint32_t is undefined, so long intervals are capped
    // first: 5,000,000 s would be 5,000,000,000 ms and becomes 4,294,967,295.
    return milliseconds >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                : static_cast<uint32_t>(milliseconds);
}

} // namespace

void GNTimer::initObject()
{
    GNObject::initObject();
    if (!gTimerLock) {
        gTimerLock = GNLock::allocAndInit().detach();
        gTimerDictionary = GNDictionary::allocAndInit().detach();
    }
    GN_ASSERT_TEXT(gTimerDictionary && gTimerLock, "_timerDictionary != 0 && _timerLock != 0");
}

void GNTimer::releaseObjects()
{
    if (_timerID)
        stop();
    // The exit handler holds a bare pointer to this timer, so it must not outlive the object.
    if (_isValid)
        GNTask::getCurrentTask()->removeExitHandler(&invalidateAtExit, this);
    _actionName.reset();
    _handler.reset();
    GNObject::releaseObjects();
}

GNTimer* GNTimer::scheduledTimerWithAction(GNString* actionName, GNResponder* handler, double interval, bool repeats)
{
    GN_ASSERT_TEXT(actionName, "actionName != 0");
    GN_ASSERT_TEXT(handler, "handler != 0");
    GNOwned<GNTimer> timer = GNTimer::allocAndInit();
    timer->scheduleWithAction(actionName, handler, interval, repeats);
    return timer.autorelease();
}

GNTimer* GNTimer::scheduledTimerWithFunction(GNTimerFunction function, void* argument, double interval, bool repeats)
{
    GN_ASSERT_TEXT(function, "function != 0");
    GNOwned<GNTimer> timer = GNTimer::allocAndInit();
    timer->scheduleWithFunction(function, argument, interval, repeats);
    return timer.autorelease();
}

void GNTimer::scheduleWithAction(GNString* actionName, GNResponder* handler, double interval, bool repeats)
{
    GN_ASSERT_TEXT(actionName, "actionName != 0");
    GN_ASSERT_TEXT(handler, "handler != 0");
    // The self-reference that invalidate gives back. It is taken once per scheduling, while
    // invalidate returns only one, hence the rule to invalidate before scheduling again.
    retain();
    _isValid = true;
    _repeats = repeats;
    _actionName = actionName;
    _function = nullptr;
    _argument = nullptr;
    _handler = handler;
    start(interval);
}

void GNTimer::scheduleWithFunction(GNTimerFunction function, void* argument, double interval, bool repeats)
{
    GN_ASSERT_TEXT(function, "func != 0");
    retain();
    _repeats = repeats;
    _isValid = true;
    // Clearing the name is enough to switch the action off, because fire wants both a name and a
    // handler.
    _actionName.reset();
    _function = function;
    _argument = argument;
    start(interval);
}

void GNTimer::start(double interval)
{
    // stop kills the timer on the current thread's queue too, so both must run on the same thread.
    // A zero identifier means there is no queue timer, and nothing is entered in the dictionary.
    _timerID = PlatformMessageQueue::getCurrentThreadQueue()->setTimer(millisecondsOf(interval));
    if (_timerID) {
        gTimerLock->lock();
        gTimerDictionary->setObjectForKey(this, keyOf(_timerID));
        gTimerLock->unlock();
    }
    // A task that ends stops its timers.
    GNTask::getCurrentTask()->addExitHandler(&invalidateAtExit, this);
}

void GNTimer::invalidateAtExit(void* timer)
{
    static_cast<GNTimer*>(timer)->invalidate();
}

void GNTimer::stop()
{
    // The field is cleared first, so the identifier is kept here for the two removals. A message
    // already waiting under it then finds no entry and fires nothing.
    uint64_t identifier = _timerID;
    _timerID = 0;
    gTimerLock->lock();
    gTimerDictionary->removeObjectForKey(keyOf(identifier));
    gTimerLock->unlock();
    PlatformMessageQueue::getCurrentThreadQueue()->killTimer(identifier);
}

void GNTimer::invalidate()
{
    // Remembered because the flag is cleared before the exit handler is removed. A second call
    // finds both the flag and the identifier cleared and does nothing.
    bool wasValid = _isValid;
    if (_isValid) {
        _isValid = false;
        autorelease();  // the self-reference goes at the next drain
    }
    if (_timerID)
        stop();
    if (wasValid)
        GNTask::getCurrentTask()->removeExitHandler(&invalidateAtExit, this);
}

void GNTimer::fireTimerWithIdentifier(uint64_t identifier)
{
    if (!gTimerLock)
        return;
    // Holds the timer through fire, whose callback may invalidate it and so give up its
    // self-reference.
    GNRef<GNTimer> found;
    gTimerLock->lock();
    GNList* keys = gTimerDictionary->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = static_cast<GNNumber*>(keys->getObjectAtIndex(i));
        if (static_cast<uint64_t>(key->getLongLongValue()) == identifier) {
            found = static_cast<GNTimer*>(gTimerDictionary->getObjectForKey(key));
            break;
        }
    }
    gTimerLock->unlock();
    if (found)
        found->fire();
}

void GNTimer::fire()
{
    if (!_isValid)
        return;
    // A drain during the firing, such as the pass's, releases the firing's
    // objects only once ten have gathered; releasing the pool releases all.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    pool->setReleaseThreshold(10);
    GN_DURING
        if (!_repeats)
            invalidate();  // the self-reference goes into this pool
        // A one-shot timer is already invalid here, but invalidate leaves the name, handler,
        // function and argument in place for this last use.
        if (_handler && _actionName) {
            GNOwned<GNAction> action = GNAction::allocAndInit();
            action->setName(_actionName);
            _handler->performAction(action.get());
        }
        if (_function)
            _function(_argument);
        GNEventFinishEvent(GNEvent::getTimerEvent());
    GN_HANDLER
        // One failing timer does not end the program.
        GNLog("Exception %s in a timer; the program goes on: %s", textOf(localException->getName()),
            textOf(localException->getReason()));
    GN_ENDHANDLER
    pool->release();
}
