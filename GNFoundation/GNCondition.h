#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class PlatformEvent;

// An auto-reset event, initially not signalled: a signal releases one wait
// and resets; a signal with nobody waiting lets the next wait return at once,
// and two signals with no wait between them release only one wait.
class GNCondition : public GNObject {
    GN_DECLARE_CLASS(GNCondition)
public:
    ~GNCondition() override;

    virtual bool wait();
    // Answers false when the time ran out first.
    virtual bool waitWithTimeout(double seconds);
    virtual void signal();

protected:
    void initObject() override;

private:
    PlatformEvent* _private = nullptr;
};
