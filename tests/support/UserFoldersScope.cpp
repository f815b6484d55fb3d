#include "tests/support/UserFoldersScope.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void restore(const char* variable, bool had, const std::string& value)
{
    if (had)
        setenv(variable, value.c_str(), 1);
    else
        unsetenv(variable);
}

} // namespace

UserFoldersScope::UserFoldersScope()
{
    char pattern[] = "/tmp/gnfolders.XXXXXX";
    if (char* made = mkdtemp(pattern))
        _root = made;
    if (const char* cache = getenv("XDG_CACHE_HOME")) {
        _hadCache = true;
        _oldCache = cache;
    }
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) {
        _hadRuntime = true;
        _oldRuntime = runtime;
    }
    mkdir(getCacheHome().c_str(), 0700);
    mkdir(getRuntimeHome().c_str(), 0700);
    setenv("XDG_CACHE_HOME", getCacheHome().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", getRuntimeHome().c_str(), 1);
}

UserFoldersScope::~UserFoldersScope()
{
    restore("XDG_CACHE_HOME", _hadCache, _oldCache);
    restore("XDG_RUNTIME_DIR", _hadRuntime, _oldRuntime);
    if (!_root.empty())
        nftw(_root.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string UserFoldersScope::uniqueName(const std::string& base)
{
    return base + std::to_string(getpid());
}

std::string UserFoldersScope::writeFile(const std::string& name, const std::string& bytes) const
{
    std::string path = pathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
