#pragma once

#include <string>

// The program's per-user folders, as UTF-8 paths without a trailing "/".
// Each is made on demand with mode 0700; one that exists must be a real
// folder (not a link) owned by the user. An empty answer means the folder
// cannot be had.
class PlatformUserFolders {
public:
    // The name of the program's folder inside the user's base folders.
    static constexpr const char* kApplicationFolderName = "orvo";

    // "$XDG_CACHE_HOME/orvo", else "$HOME/.cache/orvo": crash dumps and
    // other files that may be thrown away.
    static std::string getCacheFolder();
    // "$XDG_RUNTIME_DIR/orvo", else the "run" folder inside the cache
    // folder: lock files of markers that live as long as their process.
    static std::string getRuntimeFolder();

    // Makes the folder and any missing parents (each new one 0700); true
    // when it ends up a folder of the user that is not a link.
    static bool makePrivateFolder(const std::string& path);
};
