#pragma once

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNotificationCenter.h"

// Ends a fuzz input as the program's idle pass ends a user event: what the
// input posted when idle is delivered and lets go of its sender. Nothing of
// one input then lives on into the next, and the teardown that a queued
// notification only delayed runs within the input that caused it, where
// its replay finds it. Declared first in an entry, it runs last.
struct FuzzIdlePass {
    FuzzIdlePass() = default;
    FuzzIdlePass(const FuzzIdlePass&) = delete;
    FuzzIdlePass& operator=(const FuzzIdlePass&) = delete;
    ~FuzzIdlePass()
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
};
