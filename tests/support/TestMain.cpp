#include "GNFoundation/GNThread.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests start a fresh process: the log's writer thread must exist
    // in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GNThreadAllocateSlot();
    return RUN_ALL_TESTS();
}
