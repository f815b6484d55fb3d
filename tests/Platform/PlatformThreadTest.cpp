/*
 * Checks that the calling thread has a nonzero id.
 */
#include "Platform/PlatformThread.h"

#include <gtest/gtest.h>

TEST(PlatformThread, Smoke)
{
    EXPECT_NE(PlatformThread::getCurrentThreadId(), 0u);
}
