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

    // Whether the system asks the program for room by taking its large
    // buffers out into the program's swap file. Linux pages memory out on its
    // own, so the answer is no unless a test pins it.
    static bool needsRoom();
    // The next `count` questions answer yes and the one after no; a negative
    // count answers yes until the next call; 0 goes back to the system's answer.
    static void setNeedsRoomForTesting(int count);
};
