#include "tests/support/UserFoldersScope.h"

#include "Platform/PlatformFileSystem.h"

#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

} // namespace

UserFoldersScope::UserFoldersScope()
{
    char pattern[] = "/tmp/gnfolders.XXXXXX";
    if (char* made = mkdtemp(pattern))
        _root = made;
    _previousTestRoot = PlatformFileSystem::getTestRoot();
    for (Variable* variable : { &_backend, &_sharedRoot }) {
        if (const char* value = getenv(variable->name)) {
            variable->had = true;
            variable->value = value;
        }
    }
    setenv(_backend.name, "test", 1);
    setenv(_sharedRoot.name, _root.c_str(), 1);
    PlatformFileSystem::useTestRoot(_root);
}

UserFoldersScope::~UserFoldersScope()
{
    for (Variable* variable : { &_backend, &_sharedRoot }) {
        if (variable->had)
            setenv(variable->name, variable->value.c_str(), 1);
        else
            unsetenv(variable->name);
    }
    if (_previousTestRoot.empty())
        PlatformFileSystem::useBackend("system");
    else
        PlatformFileSystem::useTestRoot(_previousTestRoot);
    if (!_root.empty())
        nftw(_root.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string UserFoldersScope::uniqueName(const std::string& base)
{
    return base + std::to_string(getpid());
}
