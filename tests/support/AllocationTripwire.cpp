// The C++ allocation functions of every test program: they honour
// GNNoAllocationScope, so a real-time path that allocates ends its test.
// (Under clang's ThreadSanitizer AllocationTripwireHooks.cpp does the same;
// under AddressSanitizer it watches malloc and free beside this.)
#include "GNFoundation/GNNoAllocationScope.h"

#include <cstdlib>
#include <new>

namespace {
void* allocate(std::size_t size)
{
    if (GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("operator new");
    if (size == 0)
        size = 1;
    void* block = std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (GNNoAllocationScope::isAllocationForbidden())
        GNNoAllocationScope::reportForbiddenAllocation("operator new");
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
