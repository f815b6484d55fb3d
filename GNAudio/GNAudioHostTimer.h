#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// A repeating timer of the engine host: a timer of the calling thread's
// message queue that calls a plain function with its argument every
// interval, when the queue is otherwise empty. A scheduled timer holds one
// reference to itself until it is invalidated, so the caller may let go of
// it. The owning thread only; a timer may invalidate itself while it fires.
class GNAudioHostTimer : public GNObject {
    GN_DECLARE_CLASS(GNAudioHostTimer)
public:
    using Function = void (*)(void* argument);

    // Autoreleased and scheduled. The interval reaches the queue in whole
    // milliseconds; the argument is not retained.
    static GNAudioHostTimer* scheduledTimerWithFunction(Function function, void* argument, double interval);
    // The loop's dispatch of a timer message: fires the timer of this
    // thread scheduled under the identifier; false when none is (one
    // invalidated while its message waited).
    static bool fireTimerWithIdentifier(uint64_t identifier);
    // The timers scheduled on the calling thread.
    static int32_t getScheduledTimerCount();

    GNAudioHostTimer();
    ~GNAudioHostTimer() override;

    // Stops the timer and gives up its reference to itself; safe to call
    // more than once.
    void invalidate();
    // Calls the function inside a handler frame that logs what it raises.
    void fire();
    bool isValid() const { return _timerID != 0; }
    uint64_t getTimerIdentifier() const { return _timerID; }

private:
    uint64_t _timerID = 0;
    Function _function = nullptr;
    void* _argument = nullptr;
};
