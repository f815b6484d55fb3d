#pragma once

#include "GNUserInterface/GNTimer.h"

#include <functional>
#include <utility>
#include <vector>

// Steps that run inside a loop the test starts next (a menu's tracking, a
// panel's or an alert's loop), one per pass in which that loop's queue runs
// empty: each a zero-delay timer scheduled by the step before.
class TimerSteps {
public:
    void run(std::vector<std::function<void()>> steps)
    {
        _steps = std::move(steps);
        _next = 0;
        GNTimer::scheduledTimerWithFunction(&runStep, this, 0, false);
    }

private:
    static void runStep(void* argument)
    {
        auto* self = static_cast<TimerSteps*>(argument);
        if (self->_next >= self->_steps.size())
            return;
        auto step = self->_steps[self->_next++];
        if (self->_next < self->_steps.size())
            GNTimer::scheduledTimerWithFunction(&runStep, self, 0, false);
        step();
    }

    std::vector<std::function<void()>> _steps;
    size_t _next = 0;
};
