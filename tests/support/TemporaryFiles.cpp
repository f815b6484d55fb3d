/*
 * Gives tests scratch folders, child processes with captured output, and whole-file byte access. A
 * run sends the child's output to a temporary file rather than a pipe, so the parent can wait for
 * the exit first and read afterwards without a full pipe blocking the child.
 */
#include "tests/support/TemporaryFiles.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder()
{
    char pattern[] = "/tmp/gn-test-XXXXXX";
    if (mkdtemp(pattern))
        _path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    if (!_path.empty())
        fs::remove_all(_path, error);
}

ProgramRun runProgram(const std::vector<std::string>& arguments)
{
    ProgramRun run;
    char outputPattern[] = "/tmp/gn-test-output-XXXXXX";
    const int outputFile = mkstemp(outputPattern);
    if (outputFile < 0)
        return run;
    // The spawn call wants mutable char pointers; argv points into these copies, so they must stay
    // unchanged until it returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one file offset, so their writes follow one another instead of
    // overwriting.
    posix_spawn_file_actions_adddup2(&actions, outputFile, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFile, 2);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        // A normal exit with 3 gives 3, death by signal 9 gives -9; a failed spawn leaves the
        // initial -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outputFile);
    std::ifstream in(outputPattern, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(outputPattern);
    return run;
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    // Read whole: byte by byte through a stream iterator took seconds for a
    // few megabytes under the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // Opened at the end, so the position is the file's size.
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> sortedListing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}
