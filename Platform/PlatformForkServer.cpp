#include "Platform/PlatformForkServer.h"

#include "Platform/PlatformClock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A request starts with these four bytes and the argument count; then come
// the arguments, each ended by a zero byte. Answers and the host's signals
// are a four-byte tag and a 32-bit value.
constexpr char kRequestMagic[4] = { 'G', 'N', 'F', 'R' };
// The same request for the reused child.
constexpr char kReusedRequestMagic[4] = { 'G', 'N', 'F', 'S' };
constexpr size_t kRequestHeader = 8;
constexpr size_t kAnswerBytes = 8;
constexpr int kRunDescriptors = 2;
const char kStarted[4] = { 'P', 'I', 'D', ' ' };
// Started in the reused child, which had run others before.
const char kStartedAfterOthers[4] = { 'P', 'I', 'D', '+' };
// The reused child's word to the server: a run ended with this value.
const char kDone[4] = { 'D', 'O', 'N', 'E' };
const char kEnded[4] = { 'E', 'N', 'D', ' ' };
const char kForkFailed[4] = { 'F', 'A', 'I', 'L' };
const char kRefused[4] = { 'B', 'A', 'D', ' ' };
const char kTerminate[4] = { 'T', 'E', 'R', 'M' };
const char kKill[4] = { 'K', 'I', 'L', 'L' };
// How long the host waits for the server to say it started a run.
constexpr double kStartSeconds = 10.0;

bool sendMessage(int socket, const char tag[4], int32_t value)
{
    char bytes[kAnswerBytes];
    std::memcpy(bytes, tag, 4);
    std::memcpy(bytes + 4, &value, 4);
    ssize_t sent;
    do
        sent = ::send(socket, bytes, sizeof bytes, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof bytes);
}

// One message and the descriptors that came with it (made close-on-exec).
// Answers the byte count, 0 at the end of the connection, -1 on failure;
// `truncated` when the message or its descriptors did not fit.
ssize_t receiveMessage(int socket, char* buffer, size_t size, std::vector<int>& descriptors, bool& truncated)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part { buffer, size };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    truncated = got > 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    if (got < 0)
        return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            descriptors.push_back(descriptor);
        }
    }
    return got;
}

void closeAll(std::vector<int>& descriptors)
{
    for (int descriptor : descriptors)
        ::close(descriptor);
    descriptors.clear();
}

// Sends a request (or any message) with the run's two descriptors.
bool sendWithDescriptors(int socket, const char* bytes, size_t length, const int (&sent)[kRunDescriptors])
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof sent)] = {};
    iovec part { const_cast<char*>(bytes), length };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof sent);
    std::memcpy(CMSG_DATA(header), sent, sizeof sent);
    ssize_t written;
    do
        written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (written < 0 && errno == EINTR);
    return written == ssize_t(length);
}

// The arguments of a well-formed request, or false; `reused` tells whether
// it asks for the reused child.
bool parseRequest(const char* bytes, size_t length, std::vector<std::string>& arguments, bool* reused = nullptr)
{
    if (length < kRequestHeader
        || (std::memcmp(bytes, kRequestMagic, 4) != 0 && std::memcmp(bytes, kReusedRequestMagic, 4) != 0))
        return false;
    if (reused)
        *reused = std::memcmp(bytes, kReusedRequestMagic, 4) == 0;
    uint32_t count;
    std::memcpy(&count, bytes + 4, 4);
    if (count == 0 || count > length)
        return false;
    size_t at = kRequestHeader;
    for (uint32_t i = 0; i < count; ++i) {
        const void* end = std::memchr(bytes + at, 0, length - at);
        if (!end)
            return false;
        const size_t stop = size_t(static_cast<const char*>(end) - bytes);
        arguments.emplace_back(bytes + at, stop - at);
        at = stop + 1;
    }
    return at == length;
}

// Reaps the child; its status as PlatformProcess::poll gives it.
int32_t reap(pid_t child)
{
    int raw = 0;
    pid_t answer;
    do
        answer = ::waitpid(child, &raw, 0);
    while (answer < 0 && errno == EINTR);
    return answer == child ? PlatformProcess::statusOf(raw) : -1;
}

// In the forked child: the run's streams in place of the server's, then the
// run itself. Never returns.
[[noreturn]] void runChild(int socket, int otherSocket, int output, int errors,
    const std::vector<std::string>& arguments, const std::function<int(const std::vector<std::string>&)>& runOne)
{
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
        || ::dup2(errors, STDERR_FILENO) < 0)
        ::_exit(127);
    for (int descriptor : { nothing, output, errors, socket, otherSocket })
        if (descriptor > STDERR_FILENO)
            ::close(descriptor);
    ::signal(SIGPIPE, SIG_DFL);
    const int code = runOne(arguments);
    // The run's output is out; the process ends without the program's exit
    // handlers and destructors, which belong to the server's own end.
    std::fflush(nullptr);
    ::_exit(code);
}

// The reused child, forked with its first run: runs each run the server
// hands it over `socket` with the run's streams in place, closes them after
// the run (its reader sees their end) and tells the server how it ended.
// Ends after a run that did not answer 0, or when the server is gone.
[[noreturn]] void runReusedChild(int socket, int output, int errors, std::vector<std::string> arguments,
    const std::function<int(const std::vector<std::string>&)>& runOne)
{
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0)
        ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char> buffer(PlatformForkServer::kMaxRequestBytes + 1);
    for (;;) {
        if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
            ::_exit(127);
        for (int descriptor : { output, errors })
            if (descriptor > STDERR_FILENO)
                ::close(descriptor);
        const int code = runOne(arguments);
        std::fflush(nullptr);
        if (::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(nothing, STDERR_FILENO) < 0)
            ::_exit(127);
        if (!sendMessage(socket, kDone, code) || code != 0)
            ::_exit(code);
        std::vector<int> descriptors;
        bool truncated = false;
        const ssize_t got = receiveMessage(socket, buffer.data(), buffer.size(), descriptors, truncated);
        arguments.clear();
        if (got <= 0 || truncated || descriptors.size() != size_t(kRunDescriptors)
            || !parseRequest(buffer.data(), size_t(got), arguments))
            ::_exit(0);
        output = descriptors[0];
        errors = descriptors[1];
    }
}

// The server's reused child and its end of their connection.
struct KeptChild {
    pid_t pid = -1;
    int socket = -1;

    bool exists() const { return pid > 0; }
    // Kills and reaps the child.
    void end()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            reap(pid);
        }
        forget();
    }
    // For a child already reaped.
    void forget()
    {
        if (socket >= 0)
            ::close(socket);
        *this = KeptChild {};
    }
};

// The server's wait for its running child: signals the child when the host
// asks, answers its status once reaped, or the reused child's value once it
// says its run ended (a value other than 0 ends that child). False when the
// host is gone (the child is then killed and reaped).
bool superviseChild(int socket, pid_t child, KeptChild* reused = nullptr)
{
    const int childDescriptor = int(::syscall(SYS_pidfd_open, child, 0));
    bool signalled = false;
    for (;;) {
        pollfd watched[3] = { { socket, POLLIN, 0 }, { reused ? reused->socket : -1, POLLIN, 0 },
            { childDescriptor, POLLIN, 0 } };
        // Without a process descriptor (older kernels) the child is looked
        // for every 10 ms.
        const int count = ::poll(watched, childDescriptor >= 0 ? 3 : 2, childDescriptor >= 0 ? -1 : 10);
        if (count < 0 && errno != EINTR)
            break;
        if (count > 0 && watched[0].revents) {
            char bytes[kAnswerBytes];
            std::vector<int> descriptors;
            bool truncated = false;
            const ssize_t got = receiveMessage(socket, bytes, sizeof bytes, descriptors, truncated);
            closeAll(descriptors);
            if (got <= 0) {
                ::kill(child, SIGKILL);
                reap(child);
                if (reused)
                    reused->forget();
                if (childDescriptor >= 0)
                    ::close(childDescriptor);
                return false;
            }
            // The child is not reaped yet: its id is still its own.
            if (got == ssize_t(kAnswerBytes) && std::memcmp(bytes, kTerminate, 4) == 0)
                signalled = ::kill(child, SIGTERM) == 0 || signalled;
            else if (got == ssize_t(kAnswerBytes) && std::memcmp(bytes, kKill, 4) == 0)
                signalled = ::kill(child, SIGKILL) == 0 || signalled;
        }
        // After the host's signals, so that none is left unread for the
        // next request.
        if (count > 0 && reused && reused->socket >= 0 && watched[1].revents) {
            char bytes[kAnswerBytes];
            std::vector<int> descriptors;
            bool truncated = false;
            const ssize_t got = receiveMessage(reused->socket, bytes, sizeof bytes, descriptors, truncated);
            closeAll(descriptors);
            if (got == ssize_t(kAnswerBytes) && std::memcmp(bytes, kDone, 4) == 0) {
                int32_t value;
                std::memcpy(&value, bytes + 4, 4);
                if (childDescriptor >= 0)
                    ::close(childDescriptor);
                // A child the host has signalled is not given another run.
                if (value != 0 || signalled)
                    reused->end();
                return sendMessage(socket, kEnded, value);
            }
            // Anything else: the child is ending, and its status tells how.
            ::close(reused->socket);
            reused->socket = -1;
        }
        int raw = 0;
        if ((count > 0 && childDescriptor >= 0 && watched[2].revents) || childDescriptor < 0) {
            const pid_t answer = ::waitpid(child, &raw, childDescriptor >= 0 ? 0 : WNOHANG);
            if (answer == child || (answer < 0 && errno != EINTR)) {
                if (childDescriptor >= 0)
                    ::close(childDescriptor);
                if (reused)
                    reused->forget();
                return sendMessage(socket, kEnded, answer == child ? PlatformProcess::statusOf(raw) : -1);
            }
        }
    }
    ::kill(child, SIGKILL);
    reap(child);
    if (reused)
        reused->forget();
    if (childDescriptor >= 0)
        ::close(childDescriptor);
    return false;
}

}  // namespace

PlatformForkServer::~PlatformForkServer()
{
    stop();
    reapStopped(true);
}

bool PlatformForkServer::start(const std::string& path, const std::vector<std::string>& arguments, int* error)
{
    stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    // The server's end becomes its standard input; it writes nothing to its
    // standard output (each run has its own), and its errors are ours.
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int32_t server = PlatformProcess::spawn(path, arguments, ends[1], nothing, -1, error);
    ::close(ends[1]);
    if (nothing >= 0)
        ::close(nothing);
    if (server < 0) {
        ::close(ends[0]);
        return false;
    }
    _socket = ends[0];
    _server = server;
    return true;
}

void PlatformForkServer::stop()
{
    if (_socket >= 0)
        ::close(_socket);
    _socket = -1;
    reapStopped(false);
    if (_server > 0) {
        // One stopped server waits at a time: an earlier one has had its time.
        reapStopped(true);
        int32_t status;
        if (PlatformProcess::poll(_server, &status) == PlatformProcess::WaitResult::Running)
            _stopped = _server;
    }
    _server = -1;
}

void PlatformForkServer::reapStopped(bool wait)
{
    if (_stopped <= 0)
        return;
    int32_t status;
    // It exits when it reads the end of its input; a server that does not
    // within a second is ended.
    const double deadline = PlatformClock::getMonotonicSeconds() + 1.0;
    while (PlatformProcess::poll(_stopped, &status) == PlatformProcess::WaitResult::Running) {
        if (!wait)
            return;
        if (PlatformClock::getMonotonicSeconds() > deadline) {
            PlatformProcess::kill(_stopped);
            PlatformProcess::wait(_stopped, &status);
            break;
        }
        ::usleep(1000);
    }
    _stopped = -1;
}

bool PlatformForkServer::readAnswer(char* tag, int32_t* value, double seconds)
{
    if (_socket < 0)
        return false;
    pollfd watched { _socket, POLLIN, 0 };
    const int timeout = seconds < 0.0 ? -1 : int(seconds * 1000.0);
    int ready;
    do
        ready = ::poll(&watched, 1, timeout);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char bytes[kAnswerBytes + 1];
    std::vector<int> descriptors;
    bool truncated = false;
    const ssize_t got = receiveMessage(_socket, bytes, sizeof bytes, descriptors, truncated);
    closeAll(descriptors);
    if (got <= 0) {
        stop();
        return false;
    }
    if (got != ssize_t(kAnswerBytes) || truncated)
        return false;
    std::memcpy(tag, bytes, 4);
    std::memcpy(value, bytes + 4, 4);
    return true;
}

int32_t PlatformForkServer::endRun()
{
    // SIGTERM, then SIGKILL after a second, each asked of the server.
    for (const char* signal : { kTerminate, kKill }) {
        if (_socket < 0 || !sendMessage(_socket, signal, 0))
            break;
        const double deadline = PlatformClock::getMonotonicSeconds() + (signal == kTerminate ? 1.0 : 10.0);
        for (double left = deadline - PlatformClock::getMonotonicSeconds(); left > 0.0;
             left = deadline - PlatformClock::getMonotonicSeconds()) {
            char tag[4];
            int32_t value;
            if (!readAnswer(tag, &value, left))
                break;
            if (std::memcmp(tag, kEnded, 4) == 0)
                return value;
        }
    }
    // The server did not answer: it is ended with its child.
    stop();
    return -1;
}

PlatformProcess::CapturedRun PlatformForkServer::run(const std::vector<std::string>& arguments, double limitSeconds,
    double pollSeconds, size_t cap, const std::function<bool(double)>& keepGoing, ChildChoice child,
    bool* afterOtherRuns)
{
    PlatformProcess::CapturedRun run;
    if (afterOtherRuns)
        *afterOtherRuns = false;
    if (_socket < 0 || arguments.empty())
        return run;
    std::string request(child == ReusedChild ? kReusedRequestMagic : kRequestMagic, 4);
    const uint32_t count = uint32_t(arguments.size());
    request.append(reinterpret_cast<const char*>(&count), 4);
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return run;
        request.append(argument);
        request.push_back('\0');
    }
    if (request.size() > kMaxRequestBytes)
        return run;

    int error = 0;
    PlatformProcess::PipeEnds output = PlatformProcess::createPipe(&error);
    PlatformProcess::PipeEnds errors = PlatformProcess::createPipe(&error);
    if (output.readEnd < 0 || errors.readEnd < 0) {
        for (int descriptor : { output.readEnd, output.writeEnd, errors.readEnd, errors.writeEnd })
            PlatformProcess::closeDescriptor(descriptor);
        run.spawnError = error;
        return run;
    }
    const int sent[kRunDescriptors] = { output.writeEnd, errors.writeEnd };
    const bool written = sendWithDescriptors(_socket, request.data(), request.size(), sent);
    PlatformProcess::closeDescriptor(output.writeEnd);
    PlatformProcess::closeDescriptor(errors.writeEnd);

    char tag[4] = {};
    int32_t value = 0;
    const bool answered = written && readAnswer(tag, &value, kStartSeconds);
    const bool afterOthers = answered && std::memcmp(tag, kStartedAfterOthers, 4) == 0;
    if (!answered || (std::memcmp(tag, kStarted, 4) != 0 && !afterOthers)) {
        PlatformProcess::closeDescriptor(output.readEnd);
        PlatformProcess::closeDescriptor(errors.readEnd);
        if (answered && std::memcmp(tag, kForkFailed, 4) == 0)
            run.spawnError = value;
        else if (!answered || std::memcmp(tag, kRefused, 4) != 0)
            stop();  // gone, or no longer understood
        return run;
    }
    run.started = true;
    if (afterOtherRuns)
        *afterOtherRuns = afterOthers;
    bool ended = false;
    PlatformProcess::collectRun(run, output.readEnd, errors.readEnd, _socket, limitSeconds, pollSeconds, cap,
        keepGoing,
        [&] {
            char answer[4];
            int32_t status;
            if (!readAnswer(answer, &status, 0.0))
                return _socket >= 0;
            if (std::memcmp(answer, kEnded, 4) == 0) {
                ended = true;
                run.status = status;
            }
            return !ended;
        },
        [&] {
            // A server gone before its answer leaves the status unknown.
            return ended || _socket < 0;
        },
        [&] { return ended ? run.status : endRun(); });
    return run;
}

int PlatformForkServer::serve(int socket, const std::function<int(const std::vector<std::string>&)>& runOne)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<char> buffer(kMaxRequestBytes + 1);
    KeptChild reused;
    // However the serving ends, the reused child goes with it.
    auto finish = [&reused](int code) {
        reused.end();
        return code;
    };
    for (;;) {
        std::vector<int> descriptors;
        bool truncated = false;
        const ssize_t got = receiveMessage(socket, buffer.data(), buffer.size(), descriptors, truncated);
        if (got <= 0)
            return finish(got == 0 ? 0 : 1);
        // A signal for a run that ended before it was read is late, not a
        // request: it gets no answer.
        if (got == ssize_t(kAnswerBytes) && !truncated
            && (std::memcmp(buffer.data(), kTerminate, 4) == 0 || std::memcmp(buffer.data(), kKill, 4) == 0)) {
            closeAll(descriptors);
            continue;
        }
        std::vector<std::string> arguments;
        bool toReused = false;
        if (truncated || descriptors.size() != size_t(kRunDescriptors)
            || !parseRequest(buffer.data(), size_t(got), arguments, &toReused)) {
            closeAll(descriptors);
            if (!sendMessage(socket, kRefused, 0))
                return finish(1);
            continue;
        }
        // The reused child takes the run as it came; one that cannot is
        // replaced by a new one forked for it.
        if (toReused && reused.exists()) {
            const int sent[kRunDescriptors] = { descriptors[0], descriptors[1] };
            if (sendWithDescriptors(reused.socket, buffer.data(), size_t(got), sent)) {
                closeAll(descriptors);
                if (!sendMessage(socket, kStartedAfterOthers, int32_t(reused.pid))
                    || !superviseChild(socket, reused.pid, &reused))
                    return finish(0);
                continue;
            }
            reused.end();
        }
        int ends[2] = { -1, -1 };
        if (toReused && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            const int error = errno;
            closeAll(descriptors);
            if (!sendMessage(socket, kForkFailed, error))
                return finish(1);
            continue;
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0 && toReused) {
            ::close(socket);
            ::close(ends[0]);
            runReusedChild(ends[1], descriptors[0], descriptors[1], arguments, runOne);
        }
        if (child == 0)
            runChild(socket, reused.socket, descriptors[0], descriptors[1], arguments, runOne);
        const int forkError = errno;
        closeAll(descriptors);
        if (toReused) {
            ::close(ends[1]);
            if (child > 0)
                reused = KeptChild { child, ends[0] };
            else
                ::close(ends[0]);
        }
        if (child < 0) {
            if (!sendMessage(socket, kForkFailed, forkError))
                return finish(1);
            continue;
        }
        if (!sendMessage(socket, kStarted, int32_t(child))
            || !superviseChild(socket, child, toReused ? &reused : nullptr))
            return finish(0);
    }
}
