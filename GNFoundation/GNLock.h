#pragma once

#include "GNFoundation/GNObject.h"

class PlatformRecursiveMutex;

// A re-entrant mutex: the owning thread may take it again, and each lock needs
// its unlock.
class GNLock : public GNObject {
    GN_DECLARE_CLASS(GNLock)
public:
    ~GNLock() override;

    virtual void lock();
    // Answers at once whether the lock was taken.
    virtual bool tryLock();
    virtual void unlock();
    // Not supported: a mutex cannot be asked whether someone holds it.
    virtual bool isLocked();

protected:
    void initObject() override;

private:
    PlatformRecursiveMutex* _private = nullptr;
};
