#include "GNFoundation/GNThread.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A helper process of a cross-process test runs instead of the tests.
    int childExitCode = 0;
    if (argc > 1 && GNThreadAllocateSlot() && runTestChildIfAsked(argc, argv, &childExitCode))
        return childExitCode;
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start a fresh process: the log's writer thread must exist
    // in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNThreadAllocateSlot();
    return RUN_ALL_TESTS();
}
