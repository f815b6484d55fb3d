// The allocation tripwire of the test programs built with clang's
// ThreadSanitizer, whose runtime defines the C++ allocation functions itself:
// a program that brings its own clashes with it at link time. Instead the
// runtime calls a hook after every allocation it serves, malloc and operator
// new alike, and the hook honours GNNoAllocationScope.
#include "GNFoundation/GNNoAllocationScope.h"

#include <cstdlib>
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

namespace {
// Runs inside the runtime's allocator: allocates nothing.
void checkAllocation(const volatile void*, size_t)
{
    if (GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("operator new or malloc");
}

void ignoreFree(const volatile void*)
{
}

// Installed before main, so before the first test runs. Without the hooks a
// test under the tripwire would pass whatever it allocates: stop instead.
struct TripwireInstaller {
    TripwireInstaller()
    {
        if (__sanitizer_install_malloc_and_free_hooks(checkAllocation, ignoreFree))
            return;
        static const char message[] = "The allocation tripwire could not install its hooks\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        abort();
    }
} gTripwireInstaller;
} // namespace
