#pragma once

// The monotonic clock in seconds, with an arbitrary origin.
class PlatformClock {
public:
    static double getMonotonicSeconds();
};
