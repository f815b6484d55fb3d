#include "GNFoundation/GNThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The platform layer's test backends: special folders inside a temporary
    // folder, a shell that records its calls, a registry in memory. Set here
    // rather than through CTest's environment, which test discovery cuts to
    // its first entry.
    setenv("GN_FILESYSTEM", "test", 0);
    setenv("GN_SHELL", "test", 0);
    setenv("GN_REGISTRY", "memory", 0);
    // Death tests start a fresh process: the log's writer thread must exist
    // in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNThreadAllocateSlot();
    return RUN_ALL_TESTS();
}
