#pragma once

#include <string>
#include <unistd.h>

// The folder for the file a fuzz target rewrites with every input: /dev/shm,
// a file system in memory, where there is one, else /tmp. Rewriting the
// file on a disk's file system (truncating, writing, journalling) took a
// tenth of an input's time.
inline const std::string& fuzzScratchFolder()
{
    static const std::string folder = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder;
}
