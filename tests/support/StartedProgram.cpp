/*
 * Starts a program with its standard output and error joined into one pipe, and lets a test read
 * them, signal the program and wait for its end under a time limit. Bytes go from the pipe through
 * readMore into _pending; readLineContaining moves whole lines from there to _seen, and wait moves
 * whatever is left. runTool wraps the sequence of start, wait and collected output in one call.
 * Each start also notes its command line under a lock, for lastStartedCommand.
 */
#include "tests/support/StartedProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex lastStartedLock;
std::string lastStarted;

void noteStarted(const std::vector<std::string>& arguments)
{
    std::string command;
    for (const std::string& argument : arguments)
        command += (command.empty() ? "" : " ") + argument;
    const std::lock_guard<std::mutex> locked(lastStartedLock);
    lastStarted = command.substr(0, 300);
}

} // namespace

std::string lastStartedCommand()
{
    const std::lock_guard<std::mutex> locked(lastStartedLock);
    return lastStarted;
}

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
    const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& unset)
{
    // Noted before the spawn, so a program that fails to start is reported too.
    noteStarted(arguments);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string& variable : unset)
            dropped = dropped || name == variable;
        // An inherited entry gives way to an extra one of the same name: with "LANG=C" given,
        // "LANG=de" is dropped and the name occurs once. The extras are appended afterwards, so
        // `unset` does not remove them.
        for (const std::string& extra : extraEnvironment)
            dropped = dropped || extra.substr(0, extra.find('=')) == name;
        if (!dropped)
            environment.push_back(text);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // argv and envp only point into the strings of `arguments` and `environment`, so neither
    // vector may change before the spawn.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int output[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile; the copies that
    // dup2 makes as 1 and 2 lack the flag and stay open in this one.
    if (pipe2(output, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        _pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, reading would never meet the end of the output.
    close(output[1]);
    _output = output[0];
}

StartedProgram::~StartedProgram()
{
    if (_pid > 0 && !_reaped) {
        kill(_pid, SIGKILL);
        wait();
    }
    if (_output >= 0)
        close(_output);
}

bool StartedProgram::sendSignal(int signalNumber)
{
    // Once reaped, the process number may belong to another process, so it is not signalled.
    return _pid > 0 && !_reaped && kill(_pid, signalNumber) == 0;
}

std::string StartedProgram::readLineContaining(const std::string& text, int timeoutMilliseconds)
{
    // One time for the whole search: a program that keeps writing other
    // lines must not keep the test waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        size_t end = _pending.find('\n');
        if (end != std::string::npos) {
            std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            _seen += line + "\n";
            if (line.find(text) != std::string::npos)
                return line;
            // Lines already buffered are searched before the clock is looked at; an unfinished
            // last line stays in _pending and is not matched.
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readMore(static_cast<int>(left.count())))
            return {};
    }
}

int StartedProgram::wait(int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(_pid, &status, WNOHANG);
        if (ended == _pid || (ended < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // A tool that never ends (a search waiting for a window that
            // never shows) fails its test instead of hanging the run.
            kill(_pid, SIGKILL);
            // A program that ended by itself just before the kill still leaves its own status
            // here.
            while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        // Reading keeps a talkative program from blocking on a full pipe;
        // once its output has ended, the loop only waits for its exit.
        if (!readMore(100))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What it wrote before it ended; a child it left behind may hold the
    // pipe open, so nothing more is waited for, and what such a child keeps
    // writing is read for a second at most.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < drained && readMore(0)) { }
    _seen += _pending;
    _pending.clear();
    _reaped = true;
    // "exit 3" gives 3; an end by SIGKILL (9) gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

bool StartedProgram::readMore(int timeoutMilliseconds)
{
    pollfd readable { _output, POLLIN, 0 };
    // False stands alike for a time-out, an error and the end of the output, where poll returns at
    // once and read gives 0.
    if (poll(&readable, 1, timeoutMilliseconds) <= 0)
        return false;
    char buffer[4096];
    ssize_t count = read(_output, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    _pending.append(buffer, static_cast<size_t>(count));
    return true;
}

int runTool(const std::vector<std::string>& arguments, std::string* output,
    const std::vector<std::string>& extraEnvironment, int timeoutMilliseconds)
{
    // A negative time selects the default for the tool, matched by its full path.
    if (timeoutMilliseconds < 0) {
        const std::string& path = arguments.empty() ? std::string() : arguments.front();
        const bool displayTool = path == "/usr/bin/xdotool" || path == "/usr/bin/xwininfo" || path == "/usr/bin/xclip"
            || path == "/usr/bin/import";
        timeoutMilliseconds = displayTool ? 60000 : 300000;
    }
    StartedProgram tool(arguments, extraEnvironment);
    if (!tool.isStarted())
        return -1;
    int code = tool.wait(timeoutMilliseconds);
    if (output)
        *output = tool.getOutput();
    return code;
}
