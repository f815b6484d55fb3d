// The address sanitizer's options of every test program.
//
// Its tracking of dynamic thread-local storage is off. For a block glibc
// allocates with malloc (that of a library loaded later, as libcurl and the
// libraries it needs are, or a plug-in) the runtime guesses at the header an
// old glibc put in front of it whenever the block starts 16 bytes into a
// page, takes a range from whatever lies there, and LeakSanitizer's scan of
// that range crashes the program at its end, after all its cases passed.
// The blocks stay in the leak check without it: each thread's static storage
// holds its table of them, and they are allocated chunks.
#include "tests/support/SanitizerDefaults.h"

// Weak: a program that needs more options defines its own.
extern "C" __attribute__((weak)) const char* const gnTestAddressSanitizerOptions = GN_TEST_ASAN_DEFAULT_OPTIONS;

// Read by the runtime as it starts, before any constructor.
extern "C" const char* __asan_default_options()
{
    return gnTestAddressSanitizerOptions;
}
