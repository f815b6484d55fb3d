/*
 * Reads CLOCK_MONOTONIC, so setting the system time never makes differences jump.
 */
#include "Platform/PlatformClock.h"

#include <ctime>

double PlatformClock::getMonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
