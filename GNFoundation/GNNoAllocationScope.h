#pragma once

// A test hook for real-time code: while a scope lives, any allocation on its
// thread through the runtime's block allocator or the C++ allocation
// functions (the test programs' tripwire watches those, and in the sanitizer
// builds malloc and free as well) ends the process with a report.
// It proves that a path meant for the audio thread allocates nothing.
class GNNoAllocationScope {
public:
    GNNoAllocationScope();
    ~GNNoAllocationScope();
    GNNoAllocationScope(const GNNoAllocationScope&) = delete;
    GNNoAllocationScope& operator=(const GNNoAllocationScope&) = delete;

    static bool isAllocationForbidden();
    // Reports the allocation and ends the process.
    [[noreturn]] static void reportForbiddenAllocation(const char* what);

    // Lifts the scopes of its thread while it lives, for work that shares a
    // watched path without being real-time: an offline render writes its
    // file on the rendering thread.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        int _depth;
    };
};
