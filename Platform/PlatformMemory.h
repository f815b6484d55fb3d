#pragma once

#include <cstdint>

// Physical memory of the machine, in bytes.
class PlatformMemory {
public:
    struct Status {
        uint64_t total = 0;
        uint64_t available = 0;
    };

    // Answers false when the system cannot tell.
    static bool getStatus(Status* status);

    // Tests pin the answer; clearOverride goes back to the system's.
    static void setOverride(const Status& status);
    static void clearOverride();
    // Changes with every setOverride and clearOverride, so that a caller that
    // keeps a sampled answer knows to ask again.
    static uint64_t getOverrideGeneration();

    // Parses the text of /proc/meminfo; exposed for tests.
    static bool parseMeminfo(const char* text, Status* status);
};
