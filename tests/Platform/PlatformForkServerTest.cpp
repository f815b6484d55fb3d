// The fork server: a program started once that does each run in a forked
// child of itself. Here the test program serves ("--gn-child forkServer");
// its runs echo, end by a signal, hang or ignore SIGTERM. The server's
// request reader is also fed malformed requests directly.
#include "Platform/PlatformForkServer.h"
#include "Platform/PlatformProcess.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The runs the served test program knows, by their first argument.
int servedRun(const std::vector<std::string>& arguments)
{
    const std::string& what = arguments[0];
    if (what == "echo" && arguments.size() == 4) {
        std::fputs(arguments[1].c_str(), stdout);
        std::fputs(arguments[2].c_str(), stderr);
        return std::stoi(arguments[3]);
    }
    if (what == "whoami") {
        std::printf("%d %d", int(getpid()), int(getppid()));
        return 0;
    }
    if (what == "signal") {
        std::fflush(nullptr);
        ::raise(std::stoi(arguments[1]));
        return 0;
    }
    if (what == "stubborn")
        ::signal(SIGTERM, SIG_IGN);
    if (what == "hang" || what == "stubborn")
        for (;;)
            ::pause();
    return 99;
}

}  // namespace

GN_TEST_CHILD(forkServer)
{
    return PlatformForkServer::serve(STDIN_FILENO, servedRun);
}

// A server that does not exit when its serving ends.
GN_TEST_CHILD(lingeringForkServer)
{
    PlatformForkServer::serve(STDIN_FILENO, servedRun);
    for (;;)
        ::pause();
}

namespace {

struct Served {
    PlatformForkServer server;
    Served()
    {
        const std::string program = PlatformProcess::getProgramPath();
        int error = 0;
        EXPECT_TRUE(server.start(program, { program, "--gn-child", "forkServer" }, &error)) << error;
    }
    PlatformProcess::CapturedRun run(const std::vector<std::string>& arguments, double limit = 20.0,
        const std::function<bool(double)>& keepGoing = nullptr)
    {
        return server.run(arguments, limit, 0.05, 1 << 20, keepGoing);
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// One server runs every case in turn, each in a child of its own; a run
// that crashes, hangs or is ended leaves the server serving the next.
TEST(PlatformForkServer, EachRunEndsAsItsChildEndsAndTheServerServesTheNext)
{
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        double limit;
        bool cancel;
        const char* output;
        const char* error;
        int32_t status;
        bool timedOut;
        bool cancelled;
        double atLeastSeconds;
    } cases[] = {
        { "exit code and both streams", { "echo", "out", "err", "3" }, 20.0, false, "out", "err", 3, false, false, 0.0 },
        { "ended by a signal", { "signal", std::to_string(SIGKILL) }, 20.0, false, "", "", -SIGKILL, false, false, 0.0 },
        { "a hang ended at the limit", { "hang" }, 0.3, false, "", "", -SIGTERM, true, false, 0.3 },
        { "SIGTERM ignored: killed a second later", { "stubborn" }, 0.3, false, "", "", -SIGKILL, true, false, 1.3 },
        { "cancelled by its caller", { "hang" }, 20.0, true, "", "", -SIGTERM, false, true, 0.0 },
        { "after all that, still serving", { "echo", "again", "", "0" }, 20.0, false, "again", "", 0, false, false, 0.0 },
    };
    Served served;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const PlatformProcess::CapturedRun run
            = served.run(c.arguments, c.limit, c.cancel ? [](double) { return false; } : std::function<bool(double)>());
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.cancelled, c.cancelled);
        EXPECT_GE(secondsSince(start), c.atLeastSeconds);
        EXPECT_LT(secondsSince(start), c.atLeastSeconds + 10.0);
        EXPECT_TRUE(served.server.isRunning());
    }
}

// Each run is a process of its own, a child of the server; the server gone,
// a run says it did not start and the host knows the server is not running.
TEST(PlatformForkServer, RunsAreChildrenOfTheServerAndAGoneServerIsNoticed)
{
    Served served;
    const PlatformProcess::CapturedRun first = served.run({ "whoami" });
    const PlatformProcess::CapturedRun second = served.run({ "whoami" });
    ASSERT_TRUE(first.started && second.started);
    int firstChild = 0, firstServer = 0, secondChild = 0, secondServer = 0;
    ASSERT_EQ(std::sscanf(first.output.c_str(), "%d %d", &firstChild, &firstServer), 2) << first.output;
    ASSERT_EQ(std::sscanf(second.output.c_str(), "%d %d", &secondChild, &secondServer), 2) << second.output;
    EXPECT_NE(firstChild, secondChild);
    EXPECT_EQ(firstServer, secondServer);
    EXPECT_NE(firstServer, int(getpid()));
    EXPECT_NE(firstChild, firstServer);

    ASSERT_EQ(::kill(firstServer, SIGKILL), 0);
    const PlatformProcess::CapturedRun afterwards = served.run({ "echo", "x", "", "0" });
    EXPECT_FALSE(afterwards.started);
    EXPECT_FALSE(served.server.isRunning());
}

// Requests that are not well-formed are refused one by one, and the server
// goes on reading; the end of the connection ends it with 0.
TEST(PlatformForkServer, MalformedRequestsAreRefusedAndTheServerReadsOn)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    int served = -1;
    int runs = 0;
    std::thread server([&] {
        served = PlatformForkServer::serve(ends[1], [&](const std::vector<std::string>&) { return ++runs; });
    });
    auto request = [](const std::string& magic, uint32_t count, const std::string& arguments) {
        std::string bytes = magic;
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        return bytes + arguments;
    };
    const std::string good = request("GNFR", 1, std::string("run\0", 4));
    const struct {
        const char* what;
        std::string bytes;
        int descriptors;
    } cases[] = {
        { "wrong magic", request("XXXX", 1, std::string("run\0", 4)), 2 },
        { "no descriptors", good, 0 },
        { "one descriptor", good, 1 },
        { "three descriptors", good, 3 },
        { "more arguments counted than sent", request("GNFR", 2, std::string("run\0", 4)), 2 },
        { "an argument without its end", request("GNFR", 1, "run"), 2 },
        { "bytes after the last argument", request("GNFR", 1, std::string("run\0x", 5)), 2 },
        { "no arguments", request("GNFR", 0, ""), 2 },
        { "shorter than the header", "GNF", 2 },
        { "longer than any request", request("GNFR", 1, std::string(PlatformForkServer::kMaxRequestBytes, 'a') + '\0'), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> sent(size_t(c.descriptors), STDOUT_FILENO);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
        iovec part { const_cast<char*>(c.bytes.data()), c.bytes.size() };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (!sent.empty()) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * sent.size());
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * sent.size());
            std::memcpy(CMSG_DATA(header), sent.data(), sizeof(int) * sent.size());
        }
        ASSERT_EQ(::sendmsg(ends[0], &message, MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        char answer[8] = {};
        ASSERT_EQ(::recv(ends[0], answer, sizeof answer, 0), 8);
        EXPECT_EQ(std::string(answer, 4), "BAD ");
    }
    // A signal the host sent for a run that had ended meanwhile is late: it
    // gets no answer, so the only answer left is the next request's.
    for (const char* late : { "TERM", "KILL" }) {
        char message[8] = {};
        std::memcpy(message, late, 4);
        ASSERT_EQ(::send(ends[0], message, sizeof message, MSG_NOSIGNAL), ssize_t(sizeof message));
    }
    const std::string wrong = request("XXXX", 1, std::string("run\0", 4));
    ASSERT_EQ(::send(ends[0], wrong.data(), wrong.size(), MSG_NOSIGNAL), ssize_t(wrong.size()));
    ::shutdown(ends[0], SHUT_WR);
    server.join();
    std::vector<std::string> answers;
    char answer[8];
    while (::recv(ends[0], answer, sizeof answer, MSG_DONTWAIT) == 8)
        answers.emplace_back(answer, 4);
    EXPECT_EQ(answers, std::vector<std::string> { "BAD " });
    ::close(ends[0]);
    EXPECT_EQ(served, 0);
    EXPECT_EQ(runs, 0);
    ::close(ends[1]);
}

// Runs for the reused child share one process while they end with 0; a run
// ending otherwise (its answer, a signal, its time limit) ends that child,
// and the next such run gets a new one. Fresh runs beside them leave it be,
// and every run's streams hold only that run's output.
TEST(PlatformForkServer, ReusedRunsShareOneChildUntilOneEndsOtherwise)
{
    using Choice = PlatformForkServer::ChildChoice;
    constexpr Choice kReused = PlatformForkServer::ReusedChild;
    constexpr Choice kFresh = PlatformForkServer::FreshChild;
    enum Child { Unchecked, SameAsLastReused, NewChild };
    const struct {
        const char* what;
        Choice choice;
        std::vector<std::string> arguments;
        double limit;
        int32_t status;
        bool afterOthers;
        Child child;
    } cases[] = {
        { "the first reused run forks the child", kReused, { "whoami" }, 20.0, 0, false, NewChild },
        { "the next runs in it", kReused, { "whoami" }, 20.0, 0, true, SameAsLastReused },
        { "a fresh run beside it", kFresh, { "whoami" }, 20.0, 0, false, NewChild },
        { "the child outlives a fresh run", kReused, { "whoami" }, 20.0, 0, true, SameAsLastReused },
        { "a failing answer ends it", kReused, { "echo", "out", "err", "3" }, 20.0, 3, true, Unchecked },
        { "so the next run has a new child", kReused, { "whoami" }, 20.0, 0, false, NewChild },
        { "a crash", kReused, { "signal", std::to_string(SIGKILL) }, 20.0, -SIGKILL, true, Unchecked },
        { "a new child after the crash", kReused, { "whoami" }, 20.0, 0, false, NewChild },
        { "a hang ended at its limit", kReused, { "hang" }, 0.3, -SIGTERM, true, Unchecked },
        { "a new child after the hang", kReused, { "whoami" }, 20.0, 0, false, NewChild },
        { "its own streams only", kReused, { "echo", "again", "", "0" }, 20.0, 0, true, Unchecked },
    };
    Served served;
    int lastReused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool afterOthers = !c.afterOthers;
        const PlatformProcess::CapturedRun run
            = served.server.run(c.arguments, c.limit, 0.05, 1 << 20, nullptr, c.choice, &afterOthers);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(afterOthers, c.afterOthers);
        if (c.arguments[0] == "echo") {
            EXPECT_EQ(run.output, c.arguments[1]);
            EXPECT_EQ(run.error, c.arguments[2]);
        }
        if (c.child != Unchecked) {
            int child = 0, parent = 0;
            ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %d", &child, &parent), 2) << run.output;
            EXPECT_EQ(run.output, std::to_string(child) + " " + std::to_string(parent));
            EXPECT_EQ(child == lastReused, c.child == SameAsLastReused);
            EXPECT_NE(parent, int(getpid()));
            if (c.choice == kReused)
                lastReused = child;
        }
        EXPECT_TRUE(served.server.isRunning());
    }
}

// Stopping a server does not wait for it to exit, so a host ending its runs
// goes on at once; the destructor reaps the server, ending one that lingers.
TEST(PlatformForkServer, StoppingDoesNotWaitForTheServerToExit)
{
    const std::string program = PlatformProcess::getProgramPath();
    int serverId = 0;
    {
        PlatformForkServer server;
        int error = 0;
        ASSERT_TRUE(server.start(program, { program, "--gn-child", "lingeringForkServer" }, &error)) << error;
        const PlatformProcess::CapturedRun run = server.run({ "whoami" }, 20.0, 0.05, 1 << 20, nullptr);
        int child = 0;
        ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %d", &child, &serverId), 2) << run.output;
        const auto start = std::chrono::steady_clock::now();
        server.stop();
        EXPECT_LT(secondsSince(start), 0.5);
        EXPECT_FALSE(server.isRunning());
        EXPECT_EQ(::kill(serverId, 0), 0);  // still there
    }
    errno = 0;
    EXPECT_EQ(::kill(serverId, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
