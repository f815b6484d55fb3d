#pragma once

#include <memory>
#include <string>

class ScopedEnvironment;

// Roots the file system's test backend in a fresh folder for as long as it
// lives, in this process and in the child processes started meanwhile (they
// inherit GN_FILESYSTEM=test and GN_FILESYSTEM_ROOT), so that parent and
// child see the same cache and runtime folders; then removes the folder and
// puts the backend and the variables back. Also makes names unique to this
// process, for named objects that tests running side by side must not share.
class UserFoldersScope {
public:
    UserFoldersScope();
    ~UserFoldersScope();
    UserFoldersScope(const UserFoldersScope&) = delete;
    UserFoldersScope& operator=(const UserFoldersScope&) = delete;

    const std::string& getRoot() const { return _root; }
    std::string pathOf(const std::string& name) const { return _root + "/" + name; }
    // Writes the bytes to a file of that name in the folder; answers its path.
    std::string writeFile(const std::string& name, const std::string& bytes) const;
    std::string getCacheHome() const { return _root + "/cache"; }
    std::string getRuntimeHome() const { return _root + "/run"; }
    // `base` followed by this process's id.
    static std::string uniqueName(const std::string& base);

private:
    std::string _root;
    std::string _previousTestRoot;
    std::unique_ptr<ScopedEnvironment> _environment;
};
