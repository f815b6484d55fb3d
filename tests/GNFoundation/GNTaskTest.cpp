/*
 * Starts real child processes through GNTask and checks what comes back: arguments, exit codes,
 * signals, piped output and a failed start. The child bodies come first; makeChild builds a task
 * that selects one by name. A test attaches its pipes before run(), then compares the child's
 * output and termination status with what that body should produce. Tests that read in the
 * foreground read before they wait for the end, because a child blocked on a full pipe would never
 * finish.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPipe.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "Platform/PlatformProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

// The children are this test program run again (--gn-child NAME ...).

GN_TEST_CHILD(echoArguments)
{
    for (const std::string& argument : arguments) {
        // The brackets mark where each argument begins and ends, so an empty one still shows as
        // "[]" and one with spaces stays on a single line.
        std::string line = "[" + argument + "]\n";
        PlatformProcess::writeAll(1, line.data(), static_cast<int64_t>(line.size()), nullptr);
    }
    return 0;
}

GN_TEST_CHILD(exitWith)
{
    // Needs one numeric argument: at(0) throws if it is missing and std::stoi throws if it is not
    // a number.
    return std::stoi(arguments.at(0));
}

GN_TEST_CHILD(killedBySignal)
{
    raise(SIGKILL);
    return 0;
}

GN_TEST_CHILD(waitForInput)
{
    char byte;
    // Blocks until the read yields zero or less, so the child stays alive as long as its input is
    // open and silent.
    while (PlatformProcess::readSome(0, &byte, 1, nullptr) > 0) { }
    return 0;
}

static void writeHandlerName(void* name)
{
    std::string line = static_cast<const char*>(name) + std::string("\n");
    PlatformProcess::writeAll(1, line.data(), static_cast<int64_t>(line.size()), nullptr);
}

GN_TEST_CHILD(exitHandlers)
{
    GNTask* task = GNTask::getCurrentTask();
    task->addExitHandler(&writeHandlerName, const_cast<char*>("A"));
    task->addExitHandler(&writeHandlerName, const_cast<char*>("B"));
    task->addExitHandler(&writeHandlerName, const_cast<char*>("C"));
    // Removal goes by function and argument together: all three entries share the function, yet
    // only C goes. That leaves A and B, which run as B, then A.
    task->removeExitHandler(&writeHandlerName, const_cast<char*>("C"));
    task->setTerminationStatus(3);
    task->exit();
    return 0;  // not reached
}

namespace {

class TaskFixture : public PoolTest {
protected:
    GNTask* makeChild(const char* name, std::vector<std::string> arguments = {})
    {
        GNTask* task = GNTask::create();
        task->setExecutablePath(
            GNFilePath::createWithPosixPath(GNString::createWithCString(PlatformProcess::getProgramPath().c_str())));
        GNList* list = GNList::create();
        list->addObject(GNString::createWithCString("--gn-child"));
        list->addObject(GNString::createWithCString(name));
        // The child's own arguments follow the two selecting ones, so exitWith with "7" is started
        // as --gn-child exitWith 7.
        for (const std::string& argument : arguments)
            list->addObject(GNString::createWithCString(argument.c_str()));
        task->setArguments(list);
        return task;
    }

    // Reads the pipe with blocking reads until the child closes it.
    static std::string readAll(GNPipe* pipe)
    {
        std::string text;
        while (GNData* data = pipe->readData())
            text.append(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
        return text;
    }

    // Has no time limit, so a child that never ends hangs the test. The status is read only after
    // isRunning() turns false, when there is a final value to report.
    static int32_t waitForEnd(GNTask* task)
    {
        int32_t status = 0;
        while (task->isRunning())
            usleep(1000);  // polls the child's state, as the launchers do
        status = task->getTerminationStatus();
        return status;
    }
};

TEST_F(TaskFixture, ArgumentsReachTheChildAsTheyStand)
{
    // Texts a shell would read as quoting, separators, substitutions or globs.
    const std::vector<std::string> arguments { "-x", "My Files/a b.mar", "\"quoted\" 'single'", "a; rm -rf /tmp/x",
        "$(id) `id` *", "" };
    GNTask* task = makeChild("echoArguments", arguments);
    GNPipe* output = GNPipe::create();
    task->setStandardOutput(output);
    task->run();
    std::string text = readAll(output);
    EXPECT_EQ(waitForEnd(task), 0);
    std::string expected;
    for (const std::string& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(text, expected);
}

struct EndCase {
    const char* child;
    const char* argument;
    int32_t status;
};

constexpr EndCase kEnds[] = {
    { "exitWith", "0", 0 },           // success
    { "exitWith", "7", 7 },           // the exit code
    { "killedBySignal", "", -9 },     // a signal reads as minus its number
};

TEST_F(TaskFixture, TerminationStatusTellsHowTheChildEnded)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.child);
        // killedBySignal gets an empty argument too, which it ignores; this lets every row share
        // one call.
        GNTask* task = makeChild(c.child, { c.argument });
        task->run();
        EXPECT_EQ(waitForEnd(task), c.status);
        EXPECT_FALSE(task->isRunning());
    }
}

TEST_F(TaskFixture, TerminateEndsARunningChildWithMinusFifteen)
{
    GNTask* task = makeChild("waitForInput");
    GNPipe* input = GNPipe::create();
    // Nothing is written to this pipe, so the child sits in its read and is still running when
    // terminate() is called.
    task->setStandardInput(input);
    task->run();
    EXPECT_TRUE(task->isRunning());
    EXPECT_TRUE(task->terminate());
    // Checked without polling: terminate() must not return before the child's end is visible. The
    // -15 below is minus SIGTERM's number.
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->getTerminationStatus(), -15);
}

TEST_F(TaskFixture, ExitHandlersRunFromTheLastToTheFirst)
{
    GNTask* task = makeChild("exitHandlers");
    GNPipe* output = GNPipe::create();
    task->setStandardOutput(output);
    task->run();
    EXPECT_EQ(readAll(output), "B\nA\n");
    EXPECT_EQ(waitForEnd(task), 3);
}

TEST_F(TaskFixture, ABackgroundReaderCollectsTheOutput)
{
    GNTask* task = makeChild("echoArguments", { "one", "two" });
    GNPipe* output = GNPipe::create();
    task->setStandardOutput(output);
    // With the background reader on, null from readData() can mean that nothing has been collected
    // yet, so readAll, which stops at the first null, would not do here.
    output->readInBackgroundAndNotify(false);
    task->run();
    EXPECT_EQ(waitForEnd(task), 0);
    std::string text;
    // "[one]\n" and "[two]\n" are 6 bytes each, 12 together. The output may arrive in pieces, so
    // the loop gathers until it has them all.
    while (text.size() < 12) {  // the reader may still be appending what the child wrote
        if (GNData* data = output->readData())
            text.append(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
        else
            usleep(1000);
    }
    EXPECT_EQ(text, "[one]\n[two]\n");
    EXPECT_EQ(output->readData(), nullptr);
}

TEST_F(TaskFixture, ReleasingAPipeStopsItsWaitingReader)
{
    // detach() hands the reference to the test instead of the pool, so the release() below takes
    // effect at once and not when the pool empties.
    GNPipe* pipe = GNPipe::allocAndInit().detach();
    pipe->readInBackgroundAndNotify(true);
    pipe->release();  // the reader waits on an open pipe; releasing must not hang
    SUCCEED();
}

TEST_F(TaskFixture, ReadingAClosedPipeAnswersNullWithoutLogging)
{
    LogCapture log;
    GNTask* task = makeChild("exitWith", { "0" });
    GNPipe* output = GNPipe::create();
    task->setStandardOutput(output);
    task->run();
    // The child exits without writing, so this read meets the end of the output at once.
    EXPECT_EQ(output->readData(), nullptr);
    EXPECT_TRUE(log.lines().empty());
    waitForEnd(task);
}

TEST_F(TaskFixture, AProgramThatCannotStartIsLoggedAndNotRunning)
{
    LogCapture log;
    GNTask* task = GNTask::create();
    task->setExecutablePath(GNFilePath::createWithPosixPath(GNString::createWithCString("/nonexistent/program")));
    task->run();
    EXPECT_TRUE(log.contains("GNTask::run failed for"));
    // run() reports the failure only in the log. Asking for the state afterwards raises, since no
    // process handle was ever set.
    EXPECT_EQ(raisedBy([&] { task->isRunning(); }).reason.find("_private.hProcess != 0") != std::string::npos, true);
}

TEST_F(TaskFixture, ExitOnAnotherTaskIsObsolete)
{
    // exit() is accepted on the current task alone, as the exitHandlers child uses it; a freshly
    // created task raises instead.
    EXPECT_EQ(raisedBy([] { GNTask::create()->exit(); }).name, "GNFunctionIsObsoleteException");
    EXPECT_TRUE(GNTask::getCurrentTask()->isRunning());
}

}  // namespace
