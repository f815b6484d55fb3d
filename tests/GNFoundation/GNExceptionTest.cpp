/*
 * Checks what a raise does from start to finish: the name and reason it carries, whether it is
 * logged, which handler receives it, and how the process ends when none does. Most raises run
 * through raisedBy(), which hands back the name and reason for comparison. The nesting tests open
 * GN_DURING blocks themselves and watch the handler depth, which must return to zero after each of
 * them. The death tests run in a child process, because an uncaught exception exits.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using GNExceptionTest = PoolTest;

// The 480 is just an argument to the raise, not the line of this function. The return is reached
// only if the raise comes back, which it must not.
int raiseAssertionAtLine480()
{
    GNRaiseAssertion(480, "/build/src/GNFoundation/GNObject", "this != 0");
    return 0;
}

} // namespace

TEST_F(GNExceptionTest, FixedTextsFillInLineFileAndCondition)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*raise)();
        const char* name;
        const char* reason;
    };
    // Assertion texts keep only the last part of the path, after either kind of slash:
    // "C:\\src\\GNList.cpp" becomes GNList.cpp. The other two texts show the path as it was
    // passed, src/ included.
    const Case cases[] = {
        { "assertion", [] { GNRaiseAssertion(480, "/build/src/GNFoundation/GNObject", "this != 0"); },
            "GNAssertionException", "Assertion failed in line 480 of GNObject: this != 0." },
        { "assertion with a Windows path", [] { GNRaiseAssertion(7, "C:\\src\\GNList.cpp", "index >= -1"); },
            "GNAssertionException", "Assertion failed in line 7 of GNList.cpp: index >= -1." },
        { "not implemented", [] { GNRaiseNotImplemented(12, "src/GNLock.cpp"); }, "GNNotImplementedException",
            "Function at line 12 not implemented yet in src/GNLock.cpp." },
        { "obsolete", [] { GNRaiseObsolete(99, "src/GNOld.cpp"); }, "GNFunctionIsObsoleteException",
            "Function at line 99 in src/GNOld.cpp is obsolete." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy(c.raise);
        EXPECT_EQ(raised.name, c.name);
        EXPECT_EQ(raised.reason, c.reason);
    }
}

TEST_F(GNExceptionTest, EveryRaiseIsLoggedExceptTheSilentNames)
{
    struct Case {
        const char* name;
        bool logged;
    };
    // A layer above the foundation registers the names it raises in
    // ordinary control flow.
    GNRegisterSilentExceptionName("GNExceptionTestProbeException");
    GNRegisterSilentExceptionName("GNExceptionTestProbeException");  // twice is once
    // Two of the silent names need no registration in this test, and the probe was registered
    // above. A name that nobody registered is logged, as the last case shows.
    const Case cases[] = {
        { "GNAssertionException", true },
        { "GNFileException", true },
        { "GNKeyValueCodingException", false },
        { "GNUnsupportedFileFormatException", false },
        { "GNExceptionTestProbeException", false },
        { "GNSoundFileFormatNotSupportedException", true },  // the audio layer's, not registered here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps lines from earlier cases out of the count, and it has
        // to exist before the raise.
        LogCapture log;
        Raised raised = raisedBy([&] { GNException::raiseWithFormat(c.name, "because %d", 42); });
        EXPECT_EQ(raised.name, c.name);
        EXPECT_EQ(raised.reason, "because 42");
        // The count is exact, so a line logged twice fails as well. Silence concerns the log
        // alone: the name and reason checked above must arrive in either case.
        EXPECT_EQ(log.count(std::string("Realexception ") + c.name + " because 42"), c.logged ? 1 : 0);
    }
}

TEST_F(GNExceptionTest, CodeAfterTheRaiseDoesNotRun)
{
    bool reachedAfterRaise = false;
    Raised raised = raisedBy([&] {
        // The raise happens one call further down, so control has to leave both that function and
        // this lambda.
        raiseAssertionAtLine480();
        reachedAfterRaise = true;
    });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_FALSE(reachedAfterRaise);
}

TEST_F(GNExceptionTest, NestedFramesCatchInnermostFirstAndReRaiseReachesTheOuter)
{
    std::vector<std::string> trail;
    EXPECT_EQ(GNGetExceptionHandlerDepth(), 0);
    GN_DURING
        trail.push_back("outer block");
        GN_DURING
            trail.push_back("inner block");
            // Each open block adds one frame: the outer makes 1, the inner 2.
            EXPECT_EQ(GNGetExceptionHandlerDepth(), 2);
            GNException::raiseWithFormat("GNTestException", "first");
            trail.push_back("after raise");
        GN_HANDLER
            // The inner frame is unlinked before its handler runs.
            EXPECT_EQ(GNGetExceptionHandlerDepth(), 1);
            trail.push_back(std::string("inner handler ") + localException->getReason()->getCString());
            // With the inner frame already unlinked, this raise goes to the outer handler instead
            // of coming back to this one. It also skips the rest of the outer block, so "after
            // inner" is never added.
            localException->raise();
            trail.push_back("after re-raise");
        GN_ENDHANDLER
        trail.push_back("after inner");
    GN_HANDLER
        EXPECT_EQ(GNGetExceptionHandlerDepth(), 0);
        trail.push_back(std::string("outer handler ") + localException->getName()->getCString());
    GN_ENDHANDLER
    EXPECT_EQ(GNGetExceptionHandlerDepth(), 0);
    // Four entries out of a possible seven: the three "after" entries would show that a raise had
    // returned or had been swallowed.
    EXPECT_EQ(trail, (std::vector<std::string> { "outer block", "inner block", "inner handler first",
                         "outer handler GNTestException" }));
}

TEST_F(GNExceptionTest, LeavingABlockEarlyUnlinksItsFrame)
{
    auto leaveEarly = []() -> int {
        GN_DURING
            return 5;
        GN_HANDLER
        GN_ENDHANDLER
        return 0;
    };
    EXPECT_EQ(leaveEarly(), 5);
    EXPECT_EQ(GNGetExceptionHandlerDepth(), 0);
}

TEST_F(GNExceptionTest, LogDescriptionShowsTheReasonOnlyWhenThereIsOne)
{
    LogCapture log;
    GNException* withReason = GNException::createWithNameReasonAndUserInfo(
        GNString::createWithCString("GNTestException"), GNString::createWithCString("why"), nullptr);
    GNException* withoutReason = GNException::createWithNameReasonAndUserInfo(
        GNString::createWithCString("GNBareException"), nullptr, nullptr);
    withReason->logDescription();
    withoutReason->logDescription();
    std::vector<std::string> lines = log.lines();
    // One line per logDescription() call. The assertion guards the indexing below, which would
    // otherwise read past the end of the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GNTestException: why");
    // Without a reason the colon and the space go too, not just the text after them.
    EXPECT_EQ(lines[1], "GNBareException");
}

TEST_F(GNExceptionTest, ExceptionObjectsKeepTheirParts)
{
    GNObject* info = GNObject::createObject();
    GNException* exception = GNException::createWithNameReasonAndUserInfo(
        GNString::createWithCString("GNTestException"), GNString::createWithCString("reason"), info);
    // One reference from this test's creation of the object, one held by the exception.
    EXPECT_EQ(info->getRetainCount(), 2);
    EXPECT_TRUE(exception->hasName("GNTestException"));
    EXPECT_FALSE(exception->hasName("GNOtherException"));
    EXPECT_EQ(exception->getUserInfo(), info);
    // Setting the same parts again changes no count.
    exception->initWithNameReasonAndUserInfo(exception->getName(), exception->getReason(), info);
    // The name and reason passed in were the exception's own, so letting go of the old value
    // before retaining the new one could destroy the object being set.
    EXPECT_EQ(info->getRetainCount(), 2);
}

TEST(GNExceptionDeathTest, UncaughtExceptionEndsTheProcessAtTheRaiseSite)
{
    // The test passes only if the child exits with code 1 and its stderr contains the text; a
    // normal return from the block fails it.
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GNException::raiseWithFormat("GNTestException", "nobody catches %s", "this");
        },
        ::testing::ExitedWithCode(1), "Uncaught exception GNTestException, reason: nobody catches this");
}

TEST(GNExceptionDeathTest, UncaughtExceptionOnAWorkerThreadEndsTheProcess)
{
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GNThread* thread = GNThread::detachNewThread(
                [](void*) { GNException::raiseWithFormat("GNWorkerException", "raised on a worker"); }, nullptr);
            thread->join();
            // Not reached: the worker's raise ends the process.
            thread->release();
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "Uncaught exception GNWorkerException, reason: raised on a worker");
}

TEST(GNExceptionDeathTest, AFrameOnAnotherThreadDoesNotCatch)
{
    EXPECT_EXIT(
        {
            installFatalErrorEcho();
            GN_DURING
                GNThread* thread = GNThread::detachNewThread(
                    [](void*) { GNException::raiseWithFormat("GNWorkerException", "not for the main thread"); },
                    nullptr);
                thread->join();
                thread->release();
            GN_HANDLER
                _exit(0);
            GN_ENDHANDLER
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "Uncaught exception GNWorkerException");
}
