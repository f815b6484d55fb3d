#pragma once

#include <memory>
#include <string>
#include <vector>

// The desktop's shell services: the recycler (the freedesktop Trash),
// opening a web or file address in the user's program for it, and handing
// a message with an attached file to the user's mail program.
//
// Backends, chosen at run time (GN_SHELL=test at the first request, or
// useBackend): "system" moves files into the Trash of the user's data folder
// and starts /usr/bin/xdg-open or /usr/bin/xdg-email with an argument
// vector, never looked up in PATH; "test" does none of it and records each
// call, answering true.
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
    // A new message in the user's mail program with the subject and the
    // attached file (an absolute path), addressed to the recipient unless
    // that is empty. Nothing is sent: the user reviews and sends it. False
    // when the recipient is not a plain address, the attachment is not an
    // absolute path, or the mail program cannot be started.
    virtual bool composeMail(const std::string& recipient, const std::string& subject,
        const std::string& attachment) = 0;

    struct Call {
        std::string operation;  // "moveToTrash", "openAddress" or "composeMail"
        std::string argument;   // the path, the address, or the attachment
        // composeMail's recipient and subject.
        std::vector<std::string> details {};
        bool operator==(const Call& other) const = default;
    };
    // The test backend's record; empty for the system backend.
    virtual std::vector<Call> getRecordedCalls();
    virtual void clearRecordedCalls();

    static bool isAllowedAddress(const std::string& address);
    // "name@host.example": letters, digits and ".", "_", "%", "+", "-" in
    // the name; letters, digits, "." and "-" in the host, which has a dot.
    // Nothing else passes, so an address can never read as an option.
    static bool isPlainMailAddress(const std::string& address);
    // The arguments composeMail hands the mail program after its name.
    static std::vector<std::string> getMailArguments(const std::string& recipient, const std::string& subject,
        const std::string& attachment);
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
    // The program the system backend starts to compose mail (empty: the
    // desktop's xdg-email again).
    static void setMailerForTesting(const std::string& program);
    // Moves the item into the given Trash folder (its "files" and "info"
    // folders are made when missing) with an info file naming where it was
    // and when, the deletion date in local time. A name already in the Trash
    // gets " 2", " 3" … appended. Works only within one file system.
    static bool moveToTrashFolder(const std::string& path, const std::string& trashFolder, long long now,
        int* error = nullptr);

protected:
    PlatformShell();
};
