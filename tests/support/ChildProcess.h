#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Helper processes for cross-process tests. A test program runs itself again
// as "<program> --gn-child NAME ARGUMENTS..." and the child runs the function
// registered under NAME with GN_TEST_CHILD; its exit code is the function's
// answer. Parent and child talk in lines: the child reads the parent's lines
// from descriptor 4 and writes its own to descriptor 3, so that its standard
// output stays free for the log. A child is killed when the thread that
// started it ends (the test program's end or crash included): start children
// from a thread that outlives them.
using TestChildMain = int (*)(const std::vector<std::string>& arguments);

struct TestChildRegistration {
    TestChildRegistration(const char* name, TestChildMain main);
};

#define GN_TEST_CHILD(name)                                                                \
    static int name##TestChild(const std::vector<std::string>& arguments);                 \
    static const TestChildRegistration name##TestChildRegistration(#name, &name##TestChild); \
    static int name##TestChild([[maybe_unused]] const std::vector<std::string>& arguments)

// Called first by the test program's main: when the command line asks for a
// child, runs it and answers true with its exit code.
bool runTestChildIfAsked(int argc, char** argv, int* exitCode);

// In a child: a line to the parent, and the parent's next line (empty at the
// end of input, which is also what a child sees when its parent is gone).
void sendLineToParent(const std::string& line);
std::string readLineFromParent();

// In a child: tells the parent the time of the monotonic clock now.
void sendTimeToParent();

class TestChildProcess;
// The seconds from the time the child told (sendTimeToParent) to the end of
// its output, which comes with its end; negative when no time came. A child
// that has not ended within `limit` seconds of its time is killed.
double secondsFromToldTimeToEnd(TestChildProcess& child, double limit);

// One started child. The destructor kills and reaps a child still running.
class TestChildProcess {
public:
    // `environment` adds or replaces "NAME=value" entries of the parent's.
    TestChildProcess(const char* name, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment = {});
    ~TestChildProcess();
    TestChildProcess(const TestChildProcess&) = delete;
    TestChildProcess& operator=(const TestChildProcess&) = delete;

    bool isStarted() const { return _pid > 0; }
    pid_t getPid() const { return _pid; }

    // The child's next line; empty when it closed its end or ended, or when
    // 60 seconds pass without a line (a hung child fails the test instead of
    // hanging it).
    std::string readLine();
    void sendLine(const std::string& line);
    // Waits for the end: the exit code, or minus the number of the signal
    // that ended the child.
    int wait();
    void kill(int signalNumber);

private:
    pid_t _pid = -1;
    int _fromChild = -1;
    int _toChild = -1;
    std::string _pending;
    bool _reaped = false;
    int _status = 0;
};
