#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Child processes and anonymous pipes. A child is started from a program path
// and an argument vector, never from a command line a shell would read, so no
// argument can change what runs. File descriptors are made close-on-exec: a
// child inherits only the three standard streams it is given.
//
// Errors come back as false or -1 with the system's error number in `error`.
namespace PlatformProcess {

struct PipeEnds {
    int readEnd = -1;
    int writeEnd = -1;
};

// Both ends close-on-exec; -1 for both on failure.
PipeEnds createPipe(int* error);
void closeDescriptor(int descriptor);

// Starts `path` with `arguments` as argv (argv[0] first). The child's
// standard input, output and error are the given descriptors, or the
// program's own where one is -1. Answers the process id, or -1.
int32_t spawn(const std::string& path, const std::vector<std::string>& arguments, int input, int output,
    int error, int* spawnError);

enum class WaitResult { Running, Ended, Failed };
// A zero-time wait. For an ended child `status` is its exit code, or minus
// the signal number when a signal ended it; the child is then reaped and its
// id must not be asked again.
WaitResult poll(int32_t processId, int32_t* status);
// Waits until the child has ended; status as for poll.
WaitResult wait(int32_t processId, int32_t* status);
// A status from waitpid as poll gives it.
int32_t statusOf(int raw);
// Sends SIGTERM.
bool terminate(int32_t processId);
// Sends SIGKILL, which a hung child cannot ignore.
bool kill(int32_t processId);

// A program run to its end, its standard output and error collected.
struct CapturedRun {
    bool started = false;
    int spawnError = 0;
    int32_t status = -1;  // as for poll
    bool timedOut = false;
    bool cancelled = false;
    bool outputCut = false;  // more than the cap came; the rest was dropped
    std::string output;
    std::string error;
};
// Runs `path` with `arguments` (argv[0] first), reading both streams as they
// come (each kept up to `cap` bytes). Every `pollSeconds` at most, and
// whenever output arrives, `keepGoing` is asked with the fraction of the
// time limit used; a false answer, or the limit passed, ends the child
// (SIGTERM, then SIGKILL after a second) and marks the run cancelled or
// timed out. Blocks the calling thread.
CapturedRun runCapturing(const std::string& path, const std::vector<std::string>& arguments, double limitSeconds,
    double pollSeconds, size_t cap, const std::function<bool(double)>& keepGoing);

// The loop of a captured run, for runners that start the child themselves:
// reads `output` and `errors` as they come (closing them at their end);
// calls `onWake` whenever `wake` (-1: none) can be read, and watches it no
// more once it answers false; once both streams
// are closed asks `hasEnded` whether the child has ended (it records the
// status), and the run is over when it says so. The time limit and a false
// answer of `keepGoing` call `endRun`, whose answer is the status.
void collectRun(CapturedRun& run, int output, int errors, int wake, double limitSeconds, double pollSeconds,
    size_t cap, const std::function<bool(double)>& keepGoing, const std::function<bool()>& onWake,
    const std::function<bool()>& hasEnded, const std::function<int32_t()>& endRun);

// One blocking read, retried when a signal interrupts it. Answers the count,
// 0 at the end of the pipe, or -1.
int64_t readSome(int descriptor, void* buffer, int64_t size, int* error);
// Writes everything unless an error occurs; false then.
bool writeAll(int descriptor, const void* bytes, int64_t size, int* error);
// Waits until `descriptor` can be read or `wake` becomes readable; answers
// true when the descriptor can be read (or has reached its end), false when
// `wake` woke it.
bool waitReadable(int descriptor, int wake);

int32_t getProcessId();
// The running program's own file path (from /proc/self/exe).
std::string getProgramPath();
// The environment as name=value texts, in the order the system keeps them.
std::vector<std::string> getEnvironment();

}  // namespace PlatformProcess
