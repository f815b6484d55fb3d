#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Files for tests that cross-check against independent tools: a temporary
// folder, programs run as their users run them, and files as bytes.

// A new folder under /tmp, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Starts the program with an argument vector (no shell) and waits for it.
ProgramRun runProgram(const std::vector<std::string>& arguments);

std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The names of a folder's entries, sorted.
std::vector<std::string> sortedListing(const std::filesystem::path& folder);
