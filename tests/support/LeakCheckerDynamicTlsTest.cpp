// A test program ends with its leak check whatever the addresses of a loaded
// library's thread-local storage: the address sanitizer's options of every
// test program (SanitizerDefaults.cpp) keep its guess at an old glibc's
// header, which took a range from a block 16 bytes into a page, out of the
// check.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr size_t kStorageBytes = 16;  // the library's thread-local storage

// Loads the library, then takes chunks of its storage's size until the next
// one begins 16 bytes into a page, so that glibc's malloc for the storage
// gets that one; tells the storage's offset in its page and ends, with the
// leak check.
GN_TEST_CHILD(ThreadLocalStorageSixteenBytesIntoAPage)
{
    void* library = dlopen(GN_DYNAMIC_TLS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto touch = library ? reinterpret_cast<uintptr_t (*)()>(dlsym(library, "gnTouchThreadLocalValue")) : nullptr;
    if (!touch) {
        sendLineToParent("no library");
        return 2;
    }
    std::vector<void*> taken;
    taken.reserve(4096);
    for (int i = 0; i < 4096; ++i) {
        void* chunk = std::malloc(kStorageBytes);
        taken.push_back(chunk);
        const uintptr_t step = taken.size() > 1 ? reinterpret_cast<uintptr_t>(chunk)
                - reinterpret_cast<uintptr_t>(taken[taken.size() - 2])
                                                : 0;
        if (step > 0 && step < 4096 && (reinterpret_cast<uintptr_t>(chunk) + step) % 4096 == 16)
            break;
    }
    const uintptr_t storage = touch();
    for (void* chunk : taken)
        std::free(chunk);
    sendLineToParent(std::to_string(storage % 4096));
    return 0;
}

TEST(LeakCheckerDynamicTlsTest, AProgramWhoseLoadedStorageBeginsSixteenBytesIntoAPageEndsWithItsCheck)
{
    TestChildProcess child("ThreadLocalStorageSixteenBytesIntoAPage", {});
    ASSERT_TRUE(child.isStarted());
    // The offset shows that the storage came where the guess is made.
    EXPECT_EQ(child.readLine(), "16");
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
