#include "tests/support/VirtualXServer.h"

#include "GNFoundation/GNThread.h"
#include "Platform/PlatformDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string VirtualXServer::findProgram()
{
    for (const char* path : { "/usr/bin/Xvfb", "/usr/local/bin/Xvfb" }) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return {};
}

bool VirtualXServer::start(const std::string& program)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::string fd = std::to_string(fds[1]);
    const char* arguments[] = { program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
        "tcp", "-noreset", nullptr };
    // The server ends with the test even when the test is killed or crashes,
    // so that no server outlives it holding the test's output open.
    pid_t parent = getpid();
    _pid = fork();
    if (_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        execv(program.c_str(), const_cast<char**>(arguments));
        _exit(127);
    }
    close(fds[1]);
    if (_pid < 0) {
        close(fds[0]);
        _pid = 0;
        return false;
    }
    // The server writes its display number once it listens; one that has
    // not within a minute is taken for hung and stopped.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char c = 0; c != '\n';) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable { fds[0], POLLIN, 0 };
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0 || read(fds[0], &c, 1) != 1) {
            number.clear();
            break;
        }
        if (c != '\n')
            number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop();
        return false;
    }
    _display = ":" + number;
    setenv("DISPLAY", _display.c_str(), 1);
    return true;
}

VirtualXServer::~VirtualXServer() { stop(); }

void VirtualXServer::stop()
{
    if (_pid <= 0)
        return;
    // Asked to end, the server is given ten seconds before it is killed: a
    // server that does not end must not hang the test after its checks.
    kill(_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status;
    while (waitpid(_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(_pid, SIGKILL);
            while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        usleep(10000);
    }
    _pid = 0;
}

std::string VirtualXServer::startWithGtkDisplay()
{
    const std::string program = findProgram();
    if (program.empty())
        return "Xvfb is not installed (scripts/install-deps installs it)";
    if (!start(program))
        return "Xvfb did not start";
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("gtk"))
        return "the gtk display did not open on " + _display;
    return {};
}
