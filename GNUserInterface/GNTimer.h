#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNResponder;
class GNString;

using GNTimerFunction = void (*)(void* argument);

// Runs code on the user-interface thread after a delay, once or repeatedly:
// either it performs a named action on a responder, the way a menu item
// would, or it calls a plain function with one argument. It rests on the
// timers of the thread's message queue, which fire only when the queue is
// otherwise empty, so every message loop dispatches them, modal loops
// included; a zero interval defers work to the next pass of the loop. A
// scheduled timer holds one reference to itself until it is invalidated, so
// the caller may let go of it. User-interface thread only.
class GNTimer : public GNObject {
    GN_DECLARE_CLASS(GNTimer)
public:
    // Autoreleased and scheduled. The interval is in seconds and reaches the
    // queue truncated to whole milliseconds.
    static GNTimer* scheduledTimerWithAction(GNString* actionName, GNResponder* handler, double interval,
        bool repeats);
    static GNTimer* scheduledTimerWithFunction(GNTimerFunction function, void* argument, double interval,
        bool repeats);
    // The message loops' dispatch of a timer message: fires the timer
    // scheduled under the identifier; an identifier no timer holds any more
    // (one invalidated while its message waited) does nothing.
    static void fireTimerWithIdentifier(uint64_t identifier);

    // Requires an action name and a handler (retained). A timer is scheduled
    // at most once at a time: invalidate it before scheduling it again.
    void scheduleWithAction(GNString* actionName, GNResponder* handler, double interval, bool repeats);
    // Requires a function; the argument is not retained.
    void scheduleWithFunction(GNTimerFunction function, void* argument, double interval, bool repeats);
    // Stops the timer and gives up its reference to itself at the next
    // drain; safe to call more than once.
    void invalidate();
    // Inside a pool of its own: a one-shot timer invalidates itself first;
    // then the action or the function; then the end-of-event pass with the
    // shared timer event. Nothing happens once the timer is invalid.
    void fire();

    bool isValid() const { return _isValid; }
    bool repeats() const { return _repeats; }
    // The identifier of the running timer; 0 while it is not scheduled.
    uint64_t getTimerIdentifier() const { return _timerID; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void start(double interval);
    void stop();
    static void invalidateAtExit(void* timer);

    uint64_t _timerID = 0;
    bool _isValid = false;
    bool _repeats = false;
    GNRef<GNString> _actionName;
    GNRef<GNResponder> _handler;
    GNTimerFunction _function = nullptr;
    void* _argument = nullptr;
};
