#pragma once

#include "Platform/PlatformHTTPClient.h"

#include <cstdint>

// The HTTP client's limits while the object lives: the connection (with its
// TLS handshake) and the transfer within the given times, at most the given
// bytes. A server that never answers must not hold the test for the
// client's minute; one that answers is given the time a loaded machine
// needs to schedule it (kAnsweringServerMilliseconds).
class ShortHttpLimits {
public:
    static constexpr int64_t kAnsweringServerMilliseconds = 30000;

    ShortHttpLimits(int64_t transferMilliseconds, int64_t maximumBytes, int64_t connectMilliseconds = 2000)
        : _saved(PlatformHTTPClient::getDefaultLimits())
    {
        PlatformHTTPClient::Limits shorter = _saved;
        shorter.connectTimeoutMilliseconds = connectMilliseconds;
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
