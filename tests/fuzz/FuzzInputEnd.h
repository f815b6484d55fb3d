#pragma once

#include "tests/fuzz/FuzzIdlePass.h"

#include "GNFoundation/GNLiveObjectRegistry.h"

// Ends a libFuzzer input: the idle pass delivers what the input posted when
// idle (and so lets go of what that held), then the live-object registry
// gives back the tables of the pages the input's objects held. libFuzzer
// takes an input that leaves more allocations than it frees for a leak and
// runs the leak checker over the whole heap after it, which costs a hundred
// times the input; under the address sanitizer freed memory is not reused
// soon, so every input's objects take fresh pages and the registry new
// tables for them, which it would otherwise give back only once they have
// doubled. Every input then frees what it allocated unless it keeps
// something, and the leak check runs where it may find a leak.
inline void endFuzzInput()
{
    {
        FuzzIdlePass idlePass;
    }
    GNLiveObjectRegistry::giveBackEmptiedTablesNow();
}
