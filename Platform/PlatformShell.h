#pragma once

#include <memory>
#include <string>
#include <vector>

// The desktop's shell services: the recycler (the freedesktop Trash) and
// opening a web or file address in the user's program for it.
//
// Backends, chosen at run time (GN_SHELL=test at the first request, or
// useBackend): "system" moves files into the Trash of the user's data folder
// and starts xdg-open with an argument vector; "test" does neither and records
// each call, answering true.
class PlatformShell {
public:
    static PlatformShell* get();
    static void useBackend(const char* name);

    virtual ~PlatformShell();

    // The path is absolute. False when the item cannot be put into the Trash;
    // the item is then left where it was.
    virtual bool moveToTrash(const std::string& path) = 0;
    // Only addresses whose scheme is on the allow-list (http, https, mailto,
    // file) are opened; anything else is refused with false.
    virtual bool openAddress(const std::string& address) = 0;

    struct Call {
        std::string operation;  // "moveToTrash" or "openAddress"
        std::string argument;
        bool operator==(const Call& other) const = default;
    };
    // The test backend's record; empty for the system backend.
    virtual std::vector<Call> getRecordedCalls();
    virtual void clearRecordedCalls();

    static bool isAllowedAddress(const std::string& address);
    // Moves the item into the given Trash folder (its "files" and "info"
    // folders are made when missing) with an info file naming where it was
    // and when, the deletion date in local time. A name already in the Trash
    // gets " 2", " 3" … appended. Works only within one file system.
    static bool moveToTrashFolder(const std::string& path, const std::string& trashFolder, long long now,
        int* error = nullptr);

protected:
    PlatformShell();
};
