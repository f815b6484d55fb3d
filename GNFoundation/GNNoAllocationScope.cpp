/*
 * Keeps a per-thread count of open scopes, which an allocator can query before it reports a
 * forbidden allocation and ends the process.
 */
#include "GNFoundation/GNNoAllocationScope.h"

#include <cstdlib>
#include <unistd.h>

namespace {
thread_local int tForbiddenDepth = 0;
}

GNNoAllocationScope::GNNoAllocationScope()
{
    ++tForbiddenDepth;
}

GNNoAllocationScope::~GNNoAllocationScope()
{
    --tForbiddenDepth;
}

GNNoAllocationScope::Pause::Pause()
    : _depth(tForbiddenDepth)
{
    // Saves the depth and sets it to zero: with two scopes open it goes from 2 to 0 and back to 2.
    // A scope opened during the pause forbids allocation again.
    tForbiddenDepth = 0;
}

GNNoAllocationScope::Pause::~Pause()
{
    tForbiddenDepth = _depth;
}

bool GNNoAllocationScope::isAllocationForbidden()
{
    return tForbiddenDepth > 0;
}

void GNNoAllocationScope::reportForbiddenAllocation(const char* what)
{
    // Nothing here may allocate: write straight to standard error.
    static const char prefix[] = "Allocation on a thread that must not allocate: ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    size_t length = 0;
    while (what[length])
        ++length;
    ignored = write(STDERR_FILENO, what, length);
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    abort();
}
