// The allocation tripwire over the sanitizer runtimes' allocator: the runtime
// calls a hook after every allocation it serves and before every block it
// frees, malloc and operator new alike, and the hooks honour
// GNNoAllocationScope. Under clang's ThreadSanitizer, whose runtime defines
// the C++ allocation functions itself, it is the whole tripwire; under
// AddressSanitizer it watches malloc and free beside AllocationTripwire.cpp's
// operator new.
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

void checkFree(const volatile void* block)
{
    if (block && GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("free");
}

// Installed before main, so before the first test runs. Without the hooks a
// test under the tripwire would pass whatever it allocates: stop instead.
struct TripwireInstaller {
    TripwireInstaller()
    {
        if (__sanitizer_install_malloc_and_free_hooks(checkAllocation, checkFree))
            return;
        static const char message[] = "The allocation tripwire could not install its hooks\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        abort();
    }
} gTripwireInstaller;
} // namespace
