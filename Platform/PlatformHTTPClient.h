#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Downloads a document by HTTP or HTTPS (libcurl). Certificates and host
// names are always verified; only http and https are spoken, redirects
// included (at most 5). Every transfer has a connection time-out, a time-out
// for the whole transfer and a cap on the size of the body, so that a server
// that never answers or answers without end cannot hold or fill the caller.
class PlatformHTTPClient {
public:
    struct Limits {
        int64_t connectTimeoutMilliseconds = 15000;
        int64_t transferTimeoutMilliseconds = 60000;
        int64_t maximumBytes = int64_t(256) << 20;
        // Only https, redirects included: nothing travels unencrypted.
        bool httpsOnly = false;
    };

    struct Response {
        bool ok = false;         // a complete body with a 2xx status
        long status = 0;         // the HTTP status, 0 when none arrived
        bool timedOut = false;
        bool tooLarge = false;
        std::string error;       // what went wrong, for the log
        std::vector<uint8_t> body;
    };

    PlatformHTTPClient() = delete;

    static Response get(const std::string& url, const std::string& userAgent, const Limits& limits);
    // The limits that get uses when the caller gives none; tests shorten them.
    static Limits getDefaultLimits();
    static void setDefaultLimits(const Limits& limits);
    // A certificate (PEM) trusted beside the system's authorities, for a
    // test's own loopback server; empty trusts the system's only.
    static void setExtraTrustedCertificate(const std::string& pem);
};
