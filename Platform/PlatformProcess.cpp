/*
 * Starts child processes, collects what they print, and waits for, signals and reaps them. A
 * captured run goes through runCapturing, which makes the pipes, starts the child and hands the
 * read ends to collectRun; that loop reads both streams, watches the clock and leaves to its
 * callbacks how the child is checked and ended. A child's id is good until a wait answers Ended:
 * after that the system may give the number to another process, so no signal may follow. The
 * functions keep no state of their own between calls.
 */
#include "Platform/PlatformProcess.h"

#include "Platform/PlatformClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <time.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PlatformProcess {

PipeEnds createPipe(int* error)
{
    int ends[2];
    // Close-on-exec is set as the ends are made; with a separate fcntl call, a child spawned by
    // another thread in between would inherit them.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        if (error)
            *error = errno;
        return {};
    }
    return { ends[0], ends[1] };
}

void closeDescriptor(int descriptor)
{
    // Negative values are passed over, so clean-up code can hand in an end that was never opened.
    if (descriptor >= 0)
        ::close(descriptor);
}

int32_t spawn(const std::string& path, const std::vector<std::string>& arguments, int input, int output,
    int errorOutput, int* spawnError)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of argv by this null pointer, the extra slot reserved above. The
    // other entries point into the caller's strings, which outlive the call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto the standard descriptor clears close-on-exec there; the
    // pipe's own descriptors stay close-on-exec and vanish at exec.
    const int sources[3] = { input, output, errorOutput };
    for (int target = 0; target < 3; ++target) {
        if (sources[target] >= 0 && sources[target] != target)
            posix_spawn_file_actions_adddup2(&actions, sources[target], target);
    }
    pid_t child = -1;
    // The error number is the return value, not errno, and the path is used as it stands, without
    // a search of PATH.
    int result = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        if (spawnError)
            *spawnError = result;
        return -1;
    }
    return static_cast<int32_t>(child);
}

int32_t statusOf(int raw)
{
    // An exit code of 3 gives 3, an end by SIGKILL (signal 9) gives -9.
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return -WTERMSIG(raw);
    return -1;
}

// With WNOHANG, waitpid answers 0 for a child still running; with no flags it blocks until the
// child ends. `status` is written just for Ended, so the caller's initial value survives Running
// and Failed.
static WaitResult waitFor(int32_t processId, int32_t* status, int flags)
{
    int raw = 0;
    pid_t answer;
    do
        answer = waitpid(processId, &raw, flags);
    while (answer < 0 && errno == EINTR);
    if (answer == 0)
        return WaitResult::Running;
    if (answer < 0)
        return WaitResult::Failed;
    if (status)
        *status = statusOf(raw);
    return WaitResult::Ended;
}

WaitResult poll(int32_t processId, int32_t* status)
{
    return waitFor(processId, status, WNOHANG);
}

WaitResult wait(int32_t processId, int32_t* status)
{
    return waitFor(processId, status, 0);
}

bool terminate(int32_t processId)
{
    // The system's kill takes 0 as the caller's whole process group and -1 as every process it may
    // signal, and -1 is what a failed spawn answers; hence the check.
    return processId > 0 && ::kill(processId, SIGTERM) == 0;
}

bool kill(int32_t processId)
{
    return processId > 0 && ::kill(processId, SIGKILL) == 0;
}

namespace {

// Reads what the descriptor holds now; closes it at its end.
void readAvailable(int& descriptor, std::string& into, size_t cap, bool& cut)
{
    char buffer[16384];
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero is the end of the stream, and other errors are treated alike. The -1 written back tells
    // collectRun to stop watching it.
    if (got <= 0) {
        close(descriptor);
        descriptor = -1;
        return;
    }
    // Past the cap the bytes are still read and dropped, or the child would block on a full pipe.
    // With a cap of 20000 and 16384 bytes kept, room is 3616: a further read of 5000 keeps 3616
    // and sets `cut`.
    const size_t room = cap > into.size() ? cap - into.size() : 0;
    into.append(buffer, std::min(room, size_t(got)));
    if (size_t(got) > room)
        cut = true;
}

// Ends a child that will not end by itself and reaps it.
int32_t endChild(int32_t processId)
{
    int32_t status = -1;
    terminate(processId);
    const double deadline = PlatformClock::getMonotonicSeconds() + 1.0;
    while (PlatformClock::getMonotonicSeconds() < deadline) {
        // Failed leaves the loop too, with status still -1, since there is no child left to wait
        // for.
        if (poll(processId, &status) != WaitResult::Running)
            return status;
        usleep(10000);
    }
    kill(processId);
    wait(processId, &status);
    return status;
}

}  // namespace

void collectRun(CapturedRun& run, int output, int errors, int wake, double limitSeconds, double pollSeconds,
    size_t cap, const std::function<bool(double)>& keepGoing, const std::function<bool()>& onWake,
    const std::function<bool()>& hasEnded, const std::function<int32_t()>& endRun)
{
    // The loop owns both read ends from here: each is closed once, by readAvailable or after the
    // loop, and -1 marks it closed.
    int descriptors[2] = { output, errors };
    const double start = PlatformClock::getMonotonicSeconds();
    // At least 1 ms, because a timeout of 0 would make the loop spin.
    const int pollMilliseconds = std::max(1, int(pollSeconds * 1000.0));
    // Once both streams are closed the child is ending: it is looked for
    // again after 1 ms, then after twice as long each time, up to the poll
    // interval, so that a test ending at once is not kept waiting.
    int reapMilliseconds = 1;
    bool ended = false;
    while (!ended) {
        pollfd watched[3];
        nfds_t count = 0;
        for (int descriptor : descriptors)
            if (descriptor >= 0)
                watched[count++] = pollfd { descriptor, POLLIN, 0 };
        // Noted before reading, so the turn that closes the last stream does not yet double the
        // wait. With an interval of 50 ms the waits run 1, 2, 4, 8, 16, 32, 50.
        const bool streamsOpen = count > 0;
        if (wake >= 0)
            watched[count++] = pollfd { wake, POLLIN, 0 };
        if (streamsOpen || wake >= 0) {
            const int timeout = streamsOpen ? pollMilliseconds : reapMilliseconds;
            if (::poll(watched, count, timeout) > 0) {
                for (nfds_t i = 0; i < count; ++i) {
                    if (!watched[i].revents)
                        continue;
                    if (watched[i].fd == wake && !onWake())
                        wake = -1;
                    else if (watched[i].fd == descriptors[0])
                        readAvailable(descriptors[0], run.output, cap, run.outputCut);
                    else if (watched[i].fd == descriptors[1])
                        readAvailable(descriptors[1], run.error, cap, run.outputCut);
                }
            }
        } else {
            usleep(useconds_t(reapMilliseconds) * 1000);
        }
        if (!streamsOpen)
            reapMilliseconds = std::min(reapMilliseconds * 2, pollMilliseconds);
        // The child has ended once both streams are closed and it is reaped.
        if (descriptors[0] < 0 && descriptors[1] < 0 && hasEnded())
            break;
        // The break above comes first, so a child that hasEnded has reaped is not signalled by
        // endRun, and one found ended just at its limit does not count as timed out.
        const double used = PlatformClock::getMonotonicSeconds() - start;
        if (used >= limitSeconds) {
            run.timedOut = true;
        } else if (keepGoing && !keepGoing(limitSeconds > 0.0 ? used / limitSeconds : 1.0)) {
            run.cancelled = true;
        }
        if (run.timedOut || run.cancelled) {
            run.status = endRun();
            ended = true;
        }
    }
    closeDescriptor(descriptors[0]);
    closeDescriptor(descriptors[1]);
}

CapturedRun runCapturing(const std::string& path, const std::vector<std::string>& arguments, double limitSeconds,
    double pollSeconds, size_t cap, const std::function<bool(double)>& keepGoing)
{
    CapturedRun run;
    int error = 0;
    PipeEnds output = createPipe(&error);
    PipeEnds errors = createPipe(&error);
    // Either pipe may have failed; whatever was opened is closed again before the error goes back.
    if (output.readEnd < 0 || errors.readEnd < 0) {
        closeDescriptor(output.readEnd);
        closeDescriptor(output.writeEnd);
        closeDescriptor(errors.readEnd);
        closeDescriptor(errors.writeEnd);
        run.spawnError = error;
        return run;
    }
    // A child that reads its standard input meets the end at once instead of waiting for the user.
    int nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int32_t child = spawn(path, arguments, nullInput, output.writeEnd, errors.writeEnd, &run.spawnError);
    closeDescriptor(nullInput);
    // The parent must drop its copies of the write ends: while one is open, the read ends never
    // report the end of the stream.
    closeDescriptor(output.writeEnd);
    closeDescriptor(errors.writeEnd);
    if (child < 0) {
        closeDescriptor(output.readEnd);
        closeDescriptor(errors.readEnd);
        return run;
    }
    run.started = true;
    // No wake descriptor is used, so its callback is a filler. A failed poll counts as ended, or
    // the loop would go on asking until the limit.
    collectRun(run, output.readEnd, errors.readEnd, -1, limitSeconds, pollSeconds, cap, keepGoing, [] { return true; },
        [&] { return poll(child, &run.status) != WaitResult::Running; }, [&] { return endChild(child); });
    return run;
}

int64_t readSome(int descriptor, void* buffer, int64_t size, int* error)
{
    ssize_t count;
    do
        count = ::read(descriptor, buffer, static_cast<size_t>(size));
    while (count < 0 && errno == EINTR);
    if (count < 0 && error)
        *error = errno;
    return count;
}

bool writeAll(int descriptor, const void* bytes, int64_t size, int* error)
{
    const char* next = static_cast<const char*>(bytes);
    // A pipe may take part of the bytes: of 100, a first write may take 60, and the next turn
    // offers the remaining 40. A size of 0 succeeds without a write.
    while (size > 0) {
        ssize_t count = ::write(descriptor, next, static_cast<size_t>(size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (error)
                *error = errno;
            return false;
        }
        next += count;
        size -= count;
    }
    return true;
}

bool waitReadable(int descriptor, int wake)
{
    pollfd watched[2] = { { descriptor, POLLIN, 0 }, { wake, POLLIN, 0 } };
    for (;;) {
        int count = ::poll(watched, wake >= 0 ? 2 : 1, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return true;  // let the read report the failure
        // The wake is looked at first, so it wins when both are ready.
        if (wake >= 0 && watched[1].revents)
            return false;
        // Any event counts, not just POLLIN: a pipe whose writer is gone may report POLLHUP alone.
        if (watched[0].revents)
            return true;
    }
}

int32_t getProcessId()
{
    return static_cast<int32_t>(getpid());
}

std::string getProgramPath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminating zero, so the text is built from the length it answers.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::vector<std::string> getEnvironment()
{
    std::vector<std::string> texts;
    // `environ` itself may be null, as after clearenv, hence the first test.
    for (char** entry = environ; entry && *entry; ++entry)
        texts.emplace_back(*entry);
    return texts;
}

}  // namespace PlatformProcess
