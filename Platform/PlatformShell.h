#pragma once

#include <memory>
#include <string>
#include <vector>

// The desktop's shell services: the recycler (the freedesktop Trash) and
// opening a web or file address in the user's program for it.
//
// Backends, chosen at run time (GN_SHELL=test at the first request, or
// useBackend): "system" moves files into the Trash of the user's data folder
// and starts /usr/bin/xdg-open with an argument vector, never looked up in
// PATH; "test" does neither and records each call, answering true.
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
    // The local path of a "file://localhost/…" or "file:///…" address, with
    // its percent escapes decoded when asked. False for a file on another
    // host, a path that is not absolute, a malformed escape or an escaped
    // NUL.
    static bool getPathOfFileAddress(const std::string& address, bool decodeEscapes, std::string* path);
    // "file://" and the absolute path, percent-encoded ("/" left as it is).
    static std::string makeFileAddress(const std::string& path);
    // The program the system backend starts to open addresses (empty: the
    // desktop's xdg-open again). Tests put a recording script there.
    static void setOpenerForTesting(const std::string& program);
    // Moves the item into the given Trash folder (its "files" and "info"
    // folders are made when missing) with an info file naming where it was
    // and when, the deletion date in local time. A name already in the Trash
    // gets " 2", " 3" … appended. Works only within one file system.
    static bool moveToTrashFolder(const std::string& path, const std::string& trashFolder, long long now,
        int* error = nullptr);

protected:
    PlatformShell();
};
