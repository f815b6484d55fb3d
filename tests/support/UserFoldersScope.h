#pragma once

#include <string>

// Points the user's cache and runtime folders ($XDG_CACHE_HOME,
// $XDG_RUNTIME_DIR) into a fresh private folder for as long as it lives, then
// removes the folder and restores the variables. Child processes started
// meanwhile inherit the folders. Also makes names unique to this process, for
// named objects that tests running side by side must not share.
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
    std::string _oldCache;
    std::string _oldRuntime;
    bool _hadCache = false;
    bool _hadRuntime = false;
};
