// A library with thread-local storage of its own, which a test loads with
// dlopen once the program runs: glibc then allocates the storage with
// malloc, on the thread's first use.
#include <cstdint>

namespace {
thread_local uint64_t gValue[2];
}

// The address of this thread's storage, used once.
extern "C" uintptr_t gnTouchThreadLocalValue()
{
    gValue[0] = 1;
    return reinterpret_cast<uintptr_t>(&gValue[0]);
}
