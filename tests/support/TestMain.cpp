#include "GNFoundation/GNThread.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // A helper process of a cross-process test runs instead of the tests.
    int childExitCode = 0;
    if (argc > 1 && GNThreadAllocateSlot() && runTestChildIfAsked(argc, argv, &childExitCode))
        return childExitCode;
    ::testing::InitGoogleTest(&argc, argv);
    // A pinned time zone and language, the headless display and the platform
    // layer's test backends: special folders inside a temporary folder, a
    // shell that records its calls, a registry in memory. Set here rather
    // than through CTest's environment, which test discovery cuts to its
    // first entry.
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    setenv("GN_DISPLAY", "headless", 0);
    setenv("GN_FILESYSTEM", "test", 0);
    setenv("GN_SHELL", "test", 0);
    setenv("GN_REGISTRY", "memory", 0);
    setenv("GN_HOST", "test", 0);
    // Death tests start a fresh process: the log's writer thread must exist
    // in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNThreadAllocateSlot();
    return RUN_ALL_TESTS();
}
