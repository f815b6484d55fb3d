#include "tests/support/VirtualXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawn(&_pid, program.c_str(), &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        _pid = 0;
        return false;
    }
    // The server writes its display number once it listens.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    _display = ":" + number;
    setenv("DISPLAY", _display.c_str(), 1);
    return true;
}

VirtualXServer::~VirtualXServer()
{
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        int status;
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) { }
    }
}
