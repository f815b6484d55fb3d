#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

// The tripwire differs between builds (under clang's ThreadSanitizer it hooks
// the runtime's allocator rather than replacing operator new), so each build,
// the ThreadSanitizer pass included, checks that it fires. The allocation
// runs in a child process, this test program run again, which reports the
// allocation to its parent and ends.

namespace {

// Called directly: a new-expression could be elided by the compiler. `how`
// is "new", "malloc" or "free" (of a block made before).
void allocateAndReport(const std::string& how, void* madeBefore)
{
    sendLineToParent("allocating");
    if (how == "new") {
        void* block = ::operator new(16);
        ::operator delete(block);
    } else if (how == "malloc") {
        void* block = std::malloc(16);
        std::free(block);
    } else {
        std::free(madeBefore);
    }
    sendLineToParent("allocated");
}

// Waits for another thread without allocating.
void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_acquire))
        std::this_thread::yield();
}

} // namespace

// arguments[0] says where the child allocates, arguments[1] how (see kCases).
GN_TEST_CHILD(allocateNearTripwire)
{
    // The tripwire's report on standard error reaches the parent as a line.
    dup2(3, STDERR_FILENO);
    const std::string& where = arguments.at(0);
    const std::string& how = arguments.at(1);
    void* madeBefore = std::malloc(16);
    auto allocateAndReport = [&] { ::allocateAndReport(how, madeBefore); };
    if (where == "inside") {
        GNNoAllocationScope tripwire;
        allocateAndReport();
    } else if (where == "insideOnAThreadOfItsOwn") {
        std::thread([&] {
            GNNoAllocationScope tripwire;
            allocateAndReport();
        }).join();
    } else if (where == "afterTheScope") {
        { GNNoAllocationScope tripwire; }
        allocateAndReport();
    } else if (where == "besideAnotherThreadsScope") {
        std::atomic<bool> entered { false };
        std::atomic<bool> allocated { false };
        std::thread realTime([&] {
            GNNoAllocationScope tripwire;
            entered.store(true, std::memory_order_release);
            waitFor(allocated);
        });
        waitFor(entered);
        allocateAndReport();
        allocated.store(true, std::memory_order_release);
        realTime.join();
    } else {
        return 2;
    }
    if (how != "free")
        std::free(madeBefore);
    return 0;
}

namespace {

struct TripwireCase {
    const char* where;
    const char* how;
    bool endsTheProcess;
};

#ifdef GN_TRIPWIRE_WATCHES_MALLOC
// The sanitizer builds hook the runtime's allocator as well.
constexpr bool kWatchesMalloc = true;
#else
constexpr bool kWatchesMalloc = false;
#endif

constexpr TripwireCase kCases[] = {
    { "inside", "new", true },                      // the scope's own thread
    { "insideOnAThreadOfItsOwn", "new", true },     // a thread other than the program's first
    { "afterTheScope", "new", false },              // allowed again once the scope is gone
    { "besideAnotherThreadsScope", "new", false },  // a scope forbids its own thread only
    { "inside", "malloc", kWatchesMalloc },         // C allocation, which the sanitizer builds watch
    { "inside", "free", kWatchesMalloc },           // giving a block back is as forbidden
    { "insideOnAThreadOfItsOwn", "free", kWatchesMalloc },
    { "afterTheScope", "free", false },
    { "besideAnotherThreadsScope", "malloc", false },
};

} // namespace

TEST(GNNoAllocationScopeThread, AnAllocationEndsTheProcessOnlyOnTheScopesThreadWhileItLives)
{
    const std::string report = "Allocation on a thread that must not allocate: ";
    for (const TripwireCase& c : kCases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.how);
        TestChildProcess child("allocateNearTripwire", { c.where, c.how });
        ASSERT_TRUE(child.isStarted());
        EXPECT_EQ(child.readLine(), "allocating");
        std::string next = child.readLine();
        if (c.endsTheProcess) {
            EXPECT_EQ(next.compare(0, report.size(), report), 0) << next;
            EXPECT_EQ(child.wait(), -SIGABRT);
        } else {
            EXPECT_EQ(next, "allocated");
            EXPECT_EQ(child.wait(), 0);
        }
    }
}
