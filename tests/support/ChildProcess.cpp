/*
 * Runs a named function in a second process of the same executable and exchanges lines of text
 * with it over two pipes. The TestChildProcess constructor starts the executable again with
 * "--gn-child" and a name; there runTestChildIfAsked looks the name up among the functions that
 * TestChildRegistration objects entered, and runs it. The child writes to descriptor 3 and reads
 * from descriptor 4, while the parent holds the other ends. The parent collects the result with
 * wait(), and the destructor kills a child that has not been waited for.
 */
#include "tests/support/ChildProcess.h"

#include "Platform/PlatformSignalSafeText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kFromParentDescriptor = 4;
constexpr int kToParentDescriptor = 3;
// Limits each wait for more bytes, not the whole line: poll starts again with the full time after
// every partial read.
constexpr int kLineTimeoutMilliseconds = 60000;
// The process id of the child's parent, for the child to check that it has one.
constexpr const char* kParentVariable = "GN_TEST_CHILD_PARENT";

std::map<std::string, TestChildMain>& registry()
{
    // Created on first use, so registrations from static objects work in whatever order the
    // sources are initialised. It is never deleted, so it also outlasts static destruction.
    static auto* children = new std::map<std::string, TestChildMain>();
    return *children;
}

// Reads up to the next newline; `pending` keeps what came after it.
std::string readLineFrom(int fd, std::string& pending, int timeoutMilliseconds)
{
    // An empty result can mean end of input, an error, a time-out or a line that is itself empty;
    // callers cannot tell these apart. If "ab\ncd" arrives, "ab" is returned and "cd" waits in
    // pending for the next call.
    for (;;) {
        size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        // A negative timeout skips poll and lets read block until data or the end of input comes,
        // as the child does when it reads from its parent.
        if (timeoutMilliseconds >= 0) {
            pollfd ready { fd, POLLIN, 0 };
            int result = poll(&ready, 1, timeoutMilliseconds);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                return std::string();
        }
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::string();
        pending.append(buffer, static_cast<size_t>(got));
    }
}

std::string gFromParentPending;

} // namespace

TestChildRegistration::TestChildRegistration(const char* name, TestChildMain main)
{
    registry()[name] = main;
}

// False means an ordinary test run. True means this process was started as a child and exitCode is
// set: to the function's result, to 127 for an unknown name or to 126 when the parent is gone.
bool runTestChildIfAsked(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || strcmp(argv[1], "--gn-child") != 0)
        return false;
    auto found = registry().find(argv[2]);
    if (found == registry().end()) {
        *exitCode = 127;
        return true;
    }
    // A child ends with its parent: a test program that crashes leaves no
    // helper running (one serving a channel would otherwise run for ever).
    // The parent may already be gone by the time the child asks.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An orphan gets a new parent, so getppid() no longer matches the id the constructor passed
    // on. The check has to follow prctl: a parent that dies between the two is then still caught.
    // Without the variable the check is skipped.
    const char* parent = getenv(kParentVariable);
    if (parent && std::strtol(parent, nullptr, 10) != static_cast<long>(getppid())) {
        *exitCode = 126;
        return true;
    }
    std::vector<std::string> arguments(argv + 3, argv + argc);
    *exitCode = found->second(arguments);
    return true;
}

void sendLineToParent(const std::string& line)
{
    std::string text = line + "\n";
    PlatformSignalSafeText::writeAll(kToParentDescriptor, text.data(), text.size());
}

std::string readLineFromParent()
{
    return readLineFrom(kFromParentDescriptor, gFromParentPending, -1);
}

TestChildProcess::TestChildProcess(const char* name, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment)
{
    int fromChild[2];
    int toChild[2];
    // Close-on-exec keeps the parent's ends out of this child, and all four descriptors out of
    // programs started elsewhere. A failed pipe or spawn returns before _pid and the descriptors
    // are set.
    if (pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        close(fromChild[0]);
        close(fromChild[1]);
        return;
    }
    std::vector<std::string> argumentTexts { "/proc/self/exe", "--gn-child", name };
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    // The pointers lead into argumentTexts, which must not change from here until the spawn. The
    // same goes for envp and environmentTexts.
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        std::string key = text.substr(0, text.find('='));
        // Inherited entries that are about to be set anew are dropped, so that the child does not
        // find two values for one name. With "A=2" in environment, an inherited "A=1" is left out.
        bool replaced = key == kParentVariable;
        for (const std::string& added : environment)
            if (added.substr(0, added.find('=')) == key)
                replaced = true;
        if (!replaced)
            environmentTexts.push_back(text);
    }
    environmentTexts.insert(environmentTexts.end(), environment.begin(), environment.end());
    environmentTexts.push_back(std::string(kParentVariable) + "=" + std::to_string(getpid()));
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies the child keeps.
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], kToParentDescriptor);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], kFromParentDescriptor);
    pid_t pid = -1;
    int result = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its copies of the child's ends; while it held the write end open,
    // reading would never reach the end of input after the child exits.
    close(fromChild[1]);
    close(toChild[0]);
    if (result != 0) {
        close(fromChild[0]);
        close(toChild[1]);
        return;
    }
    _pid = pid;
    _fromChild = fromChild[0];
    _toChild = toChild[1];
}

TestChildProcess::~TestChildProcess()
{
    // The child is killed before the wait, since one that is still serving would otherwise block
    // the destructor for ever.
    if (_pid > 0 && !_reaped) {
        ::kill(_pid, SIGKILL);
        wait();
    }
    if (_fromChild >= 0)
        close(_fromChild);
    if (_toChild >= 0)
        close(_toChild);
}

namespace {

// The monotonic clock is common to all processes of the system, so a time told by the child can be
// subtracted from one taken in the parent.
double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

void sendTimeToParent()
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", monotonicSeconds());
    sendLineToParent(text);
}

// If the child tells 100.0 and its output closes at 100.25, the result is 0.25. Without a told
// time the result is -1. In that case, or when limit is reached, the child is killed so that a
// later wait() does not hang.
double secondsFromToldTimeToEnd(TestChildProcess& child, double limit)
{
    const std::string told = child.readLine();
    double seconds = -1.0;
    if (!told.empty()) {
        // Lines after the time, if any, until the output closes.
        while (!child.readLine().empty()) { }
        seconds = monotonicSeconds() - std::strtod(told.c_str(), nullptr);
    }
    if (seconds < 0.0 || seconds >= limit)
        child.kill(SIGKILL);
    return seconds;
}

std::string TestChildProcess::readLine()
{
    if (_fromChild < 0)
        return std::string();
    return readLineFrom(_fromChild, _pending, kLineTimeoutMilliseconds);
}

void TestChildProcess::sendLine(const std::string& line)
{
    if (_toChild < 0)
        return;
    std::string text = line + "\n";
    // A child that is gone makes the write fail rather than end the test.
    signal(SIGPIPE, SIG_IGN);
    PlatformSignalSafeText::writeAll(_toChild, text.data(), text.size());
}

// Answers the exit status, the negated signal number (-9 after SIGKILL), or -1000 when no child
// was started. The status is kept, so repeated calls give the same answer without waiting again.
int TestChildProcess::wait()
{
    if (_pid <= 0)
        return -1000;
    if (!_reaped) {
        pid_t done;
        do
            done = waitpid(_pid, &_status, 0);
        while (done < 0 && errno == EINTR);
        _reaped = true;
    }
    if (WIFEXITED(_status))
        return WEXITSTATUS(_status);
    if (WIFSIGNALED(_status))
        return -WTERMSIG(_status);
    return -1000;
}

void TestChildProcess::kill(int signalNumber)
{
    // Once the child is reaped the system may give its id to another process, so no signal is sent
    // then.
    if (_pid > 0 && !_reaped)
        ::kill(_pid, signalNumber);
}
