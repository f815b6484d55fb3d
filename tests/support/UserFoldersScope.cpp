/*
 * Switches the file system's test backend to a fresh temporary folder and back. The constructor
 * saves the old root before replacing it, then sets the variables and the backend. The destructor
 * restores both and deletes the folder last, once the backend has left it.
 */
#include "tests/support/UserFoldersScope.h"

#include "Platform/PlatformFileSystem.h"
#include "tests/support/ScopedEnvironment.h"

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

} // namespace

UserFoldersScope::UserFoldersScope()
{
    char pattern[] = "/tmp/gnfolders.XXXXXX";
    if (char* made = mkdtemp(pattern))
        _root = made;
    _previousTestRoot = PlatformFileSystem::getTestRoot();
    // Named shared blocks of this scope: the process and the scope's folder.
    static int scopes = 0;
    // The counter keeps several scopes of one process apart: the second scope of process 4242 gets
    // "t4242s2".
    const std::string space = "t" + std::to_string(getpid()) + "s" + std::to_string(++scopes);
    _environment = std::make_unique<ScopedEnvironment>(
        std::initializer_list<std::pair<const char*, const char*>> { { "GN_FILESYSTEM", "test" },
            { "GN_FILESYSTEM_ROOT", _root.c_str() }, { "GN_SHARED_MEMORY_NAMESPACE", space.c_str() } });
    PlatformFileSystem::useTestRoot(_root);
}

UserFoldersScope::~UserFoldersScope()
{
    _environment.reset();
    if (_previousTestRoot.empty())
        PlatformFileSystem::useBackend("system");
    else
        PlatformFileSystem::useTestRoot(_previousTestRoot);
    // FTW_DEPTH visits contents before their folder, which remove needs empty; FTW_PHYS keeps the
    // walk from following links out of the folder.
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
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller gets the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
