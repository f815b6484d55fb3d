/*
 * Checks the runtime's free functions, mostly with tables of inputs and expected results: file
 * names from paths, byte swapping, memory handles, fatal errors, the interrupt level, the clock
 * and the low-memory test. Calls that end the process are made in death tests, where a child
 * process exits in place of the test program. The low-memory test replaces the platform's memory
 * figures and has to put the real ones back.
 */
#include "GNFoundation/GNRuntime.h"
#include "Platform/PlatformMemory.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A separator counts only between the first and the last character. In "a/b/" the final slash is
// passed over and the one at index 1 is the boundary, which gives "b/"; "dir/" has no other
// separator and comes back whole.
TEST(GNRuntime, FileNameIsThePartAfterTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        { "/home/build/GNFoundation/GNObject.cpp", "GNObject.cpp" },  // slash
        { "C:\\src\\GNList.cpp", "GNList.cpp" },                      // backslash
        { "src\\mixed/GNString.cpp", "GNString.cpp" },                // the last of either kind
        { "GNLock.cpp", "GNLock.cpp" },                               // no separator
        { "x", "x" },                                                 // one character
        { "dir/", "dir/" },                                           // a trailing separator is no boundary
        { "/GNRoot.cpp", "/GNRoot.cpp" },                             // the first character is not scanned
        { "a/b/", "b/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(GNGetFileNameFromPath(c.path), c.name);
    }
}

// Only whole elements are reversed. Six bytes swapped as 32-bit integers hold one element, so the
// last two keep their places, and a kind that is not known changes nothing.
TEST(GNRuntime, SwappingReversesEachElementAndLeavesTheRest)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        int kind;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        { "32-bit integers, two trailing bytes left", { 1, 2, 3, 4, 5, 6 }, GNSwapKindInt32, { 4, 3, 2, 1, 5, 6 } },
        { "32-bit floats", { 1, 2, 3, 4, 5, 6, 7, 8 }, GNSwapKindFloat32, { 4, 3, 2, 1, 8, 7, 6, 5 } },
        { "16-bit integers", { 1, 2, 3, 4, 5 }, GNSwapKindInt16, { 2, 1, 4, 3, 5 } },
        { "64-bit floats", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, GNSwapKindFloat64, { 8, 7, 6, 5, 4, 3, 2, 1, 9 } },
        { "unknown kind", { 1, 2, 3, 4 }, 9, { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Swapping works in place, so each case uses a copy of its constant input.
        std::vector<uint8_t> buffer = c.input;
        GNSwapBuffer(buffer.data(), buffer.size(), c.kind);
        EXPECT_EQ(buffer, c.expected);
    }

    uint16_t a = 0x1234;
    uint32_t b = 0x12345678;
    uint64_t d = 0x0102030405060708ull;
    GNSwapInt16(&a);
    GNSwapInt32(&b);
    GNSwapInt64(&d);
    EXPECT_EQ(a, 0x3412);
    EXPECT_EQ(b, 0x78563412u);
    EXPECT_EQ(d, 0x0807060504030201ull);
}

TEST(GNRuntime, MemoryHandlesKeepContentsAndCountLocks)
{
    GNMemoryHandle* handle = GNAllocateMemoryWithSize(4);
    memcpy(GNMemoryGetPointer(handle), "abcd", 4);
    EXPECT_FALSE(GNMemoryIsLocked(handle));
    // The count goes to 2 here, and the three unlocks take it to -1. GNMemoryIsLocked() asks for a
    // count above zero, while GNMemoryHasLocks() also reports a negative one.
    GNMemoryLock(handle);
    GNMemoryLock(handle);
    EXPECT_TRUE(GNMemoryIsLocked(handle));
    GNMemoryUnlock(handle);
    GNMemoryUnlock(handle);
    GNMemoryUnlock(handle);
    EXPECT_FALSE(GNMemoryIsLocked(handle));
    EXPECT_TRUE(GNMemoryHasLocks(handle));  // below zero still counts as locks
    // Brings the count from -1 back to 0 before the handle is resized and freed.
    GNMemoryLock(handle);

    // Grows the block from 4 bytes to 1048576. The pointer is fetched again after each resize,
    // because the contents may have moved.
    GNMemorySetSize(handle, 1 << 20);
    EXPECT_EQ(memcmp(GNMemoryGetPointer(handle), "abcd", 4), 0);
    GNMemorySetSize(handle, 2);
    EXPECT_EQ(memcmp(GNMemoryGetPointer(handle), "ab", 2), 0);
    GNMemoryFree(handle);
}

TEST(GNRuntimeDeathTest, MemoryHandleMisuseIsFatal)
{
    struct Case {
        const char* what;
        void (*misuse)();
        // A regular expression, which is why parentheses and dots are escaped.
        const char* message;
    };
    const Case cases[] = {
        { "allocate nothing", [] { GNAllocateMemoryWithSize(0); },
            "GNAllocateMemoryWithSize\\(\\): size needs to be greater than 0\\." },
        { "resize to nothing", [] { GNMemorySetSize(GNAllocateMemoryWithSize(8), 0); },
            "GNMemorySetSize\\(\\): size needs to be greater than 0\\." },
        { "null handle", [] { GNMemoryLock(nullptr); }, "GNMemoryHandle is nil\\." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so the echo handler is installed there only and
        // each case starts afresh. The pattern is matched against what the child wrote to stderr.
        EXPECT_EXIT(
            {
                installFatalErrorEcho();
                c.misuse();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

TEST(GNRuntimeDeathTest, FatalErrorLogsCallsTheHandlerAndExits)
{
    // If the outer GNFatalError() returned, the statement would run to its end without exiting
    // with code 1, and the test would fail.
    EXPECT_EXIT(
        {
            // A fatal error inside the handler returns at once instead of recursing.
            GNSetFatalErrorHandler([](const char* message) {
                // This nested call has to return for the line after it to print, and that line
                // must still show the outer message, "broken 3 of parts".
                GNFatalError("nested %s", "report");
                fprintf(stderr, "handler saw: %s\n", message);
            });
            GNFatalError("broken %d of %s", 3, "parts");
            fprintf(stderr, "not reached\n");
        },
        ::testing::ExitedWithCode(1), "handler saw: broken 3 of parts");
}

TEST(GNRuntime, InterruptLevelNeverGoesBelowZero)
{
    EXPECT_EQ(GNGetInterruptLevel(), 0);
    // Leaving at level 0 has no effect. If it went to -1, the two enters below would give 1
    // instead of 2.
    GNLeaveInterruptLevel();
    EXPECT_EQ(GNGetInterruptLevel(), 0);
    GNEnterInterruptLevel();
    GNEnterInterruptLevel();
    EXPECT_EQ(GNGetInterruptLevel(), 2);
    GNLeaveInterruptLevel();
    GNLeaveInterruptLevel();
    GNLeaveInterruptLevel();
    EXPECT_EQ(GNGetInterruptLevel(), 0);
}

TEST(GNRuntime, ClockNeverGoesBackwards)
{
    double previous = GNGetTimeInSeconds();
    for (int i = 0; i < 10000; ++i) {
        double now = GNGetTimeInSeconds();
        // Equal readings are accepted, since two calls may fall within one step of the clock.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// The limit itself is not low: 80 of 1000 is exactly 8 percent and passes, while 79 is below it.
TEST(GNRuntime, MemoryIsLowBelowEightPercentAvailable)
{
    struct Case {
        uint64_t total;
        uint64_t available;
        bool low;
    };
    const Case cases[] = {
        { 1000, 79, true },
        { 1000, 80, false },
        { 1000, 500, false },
        { 1000, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        PlatformMemory::setOverride({ c.total, c.available });
        EXPECT_EQ(GNIsMemoryLow(), c.low);
    }
    // The override outlasts the loop, so without this later tests would see the last case, with no
    // memory available.
    PlatformMemory::clearOverride();
}
