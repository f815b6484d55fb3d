/*
 * Finds a base folder in the environment, appends the program's folder name and makes the path on
 * disk. Nothing is kept between calls, so each call reads the environment and checks the folder
 * anew. The runtime lookup turns to the cache lookup only when its variable gives no absolute
 * path; a base whose folder cannot be made gives an empty answer instead.
 */
#include "Platform/PlatformUserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A base folder from the environment counts only as an absolute path.
std::string absoluteFromEnvironment(const char* variable)
{
    const char* value = getenv(variable);
    if (!value || value[0] != '/')
        return std::string();
    std::string path(value);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isOwnFolder(const std::string& path)
{
    struct stat status;
    // lstat describes a link itself, where stat would follow it to its target.
    if (lstat(path.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

} // namespace

bool PlatformUserFolders::makePrivateFolder(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // The search skips the leading slash: "/a/b" makes "/a", then, with no slash left, "/a/b".
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        // A plain file in the way also gives EEXIST; the next mkdir or the final check refuses it.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return isOwnFolder(path);
}

std::string PlatformUserFolders::getCacheFolder()
{
    std::string base = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (base.empty()) {
        std::string home = absoluteFromEnvironment("HOME");
        if (home.empty())
            return std::string();
        base = (home == "/" ? std::string() : home) + "/.cache";
    }
    std::string folder = base + "/" + kApplicationFolderName;
    return makePrivateFolder(folder) ? folder : std::string();
}

std::string PlatformUserFolders::getRuntimeFolder()
{
    std::string base = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    std::string folder;
    if (!base.empty()) {
        folder = base + "/" + kApplicationFolderName;
    } else {
        std::string cache = getCacheFolder();
        if (cache.empty())
            return std::string();
        folder = cache + "/run";
    }
    return makePrivateFolder(folder) ? folder : std::string();
}
