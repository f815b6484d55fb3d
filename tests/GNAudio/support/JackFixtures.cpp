/*
 * Runs a jackd of the test's own as a child process, and an engine host whose loop turns only when
 * the test pumps it. The server's constructor spawns the child, points JACK_DEFAULT_SERVER at it
 * and waits for it to answer, so it must come before any client that is to find it by default.
 */
#include "tests/GNAudio/support/JackFixtures.h"

#include "GNAudio/GNAudioClock.h"
#include "tests/support/TestPreferences.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

JackServer::JackServer(int32_t frames, int32_t capturePorts)
{
    static int counter = 0;
    _name = "gntest-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    _log = _folder / "jackd.log";
    std::vector<std::string> arguments { "jackd", "-n", _name, "-d", "dummy", "-r", "48000", "-p",
        std::to_string(frames), "-C", std::to_string(capturePorts) };
    std::vector<char*> argv;
    // argv borrows the strings' own buffers, so `arguments` must stay unchanged until the spawn.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, _log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: descriptor 1 is already the log when 2 is made its copy.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&_pid, "jackd", &actions, nullptr, argv.data(), environ) != 0)
        _pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    setenv("JACK_DEFAULT_SERVER", _name.c_str(), 1);
    if (_pid)
        _ready = runProgram({ "jack_wait", "-s", _name, "-w", "-t", "10" }).exitCode == 0;
}

JackServer::~JackServer()
{
    stop();
}

void JackServer::stop()
{
    // Zero after a failed spawn or an earlier stop; kill(0, ...) would signal the test's own
    // process group.
    if (!_pid)
        return;
    kill(_pid, SIGTERM);
    int status = 0;
    waitpid(_pid, &status, 0);
    _pid = 0;
}

std::string JackServer::output() const
{
    std::ifstream in(_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void JackHostTest::SetUp()
{
    EngineTest::SetUp();
    // The engine's own clock: the server's frames are counted against it.
    GNAudioClock::setClock(nullptr);
    useTestPreferences();
    nullDevice.emplace();
    host = GNAudioEngineHost::allocAndInit();
    host->start();
}

void JackHostTest::TearDown()
{
    // The device stops before its driver unloads, and the current choice is reset before the
    // references are dropped.
    if (device) {
        device->stop();
        device->unloadDriver();
    }
    GNAudioDevice::resetCurrentDevice();
    device.reset();
    host.reset();
    nullDevice.reset();
    EngineTest::TearDown();
}

bool JackHostTest::runHostUntil(const std::function<bool()>& condition, int rounds)
{
    // Checked before each round and once after the last, so what the final round brought about
    // still counts.
    for (int round = 0; round < rounds && !condition(); ++round)
        host->runOnce(0.01);
    return condition();
}
