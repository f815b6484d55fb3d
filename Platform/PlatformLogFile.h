#pragma once

#include <cstddef>

// Appends bytes to a log file, creating it private to the user when missing.
class PlatformLogFile {
public:
    // `path` is UTF-8. Answers false when the file cannot be opened or written.
    static bool append(const char* path, const char* bytes, size_t length);
    // Standard output, written whole even when interrupted.
    static bool writeStandardOutput(const char* bytes, size_t length);
};
