#pragma once

#include "Platform/PlatformHTTPClient.h"

#include <cstdint>

// Shorter limits of the HTTP client while the object lives: a connection
// within 2 s, the transfer within the given time, at most the given bytes.
// A loopback server answers at once; one that never answers must not hold
// the test for the client's minute.
class ShortHttpLimits {
public:
    ShortHttpLimits(int64_t transferMilliseconds, int64_t maximumBytes)
        : _saved(PlatformHTTPClient::getDefaultLimits())
    {
        PlatformHTTPClient::Limits shorter = _saved;
        shorter.connectTimeoutMilliseconds = 2000;
        shorter.transferTimeoutMilliseconds = transferMilliseconds;
        shorter.maximumBytes = maximumBytes;
        PlatformHTTPClient::setDefaultLimits(shorter);
    }
    ~ShortHttpLimits() { PlatformHTTPClient::setDefaultLimits(_saved); }
    ShortHttpLimits(const ShortHttpLimits&) = delete;
    ShortHttpLimits& operator=(const ShortHttpLimits&) = delete;

private:
    PlatformHTTPClient::Limits _saved;
};
