/*
 * Moves items to the Trash and hands addresses and mail to desktop programs, through one backend
 * for the whole process. get makes the backend on first use and useBackend replaces it. The system
 * backend checks its input, copies the program's path under gMutex and starts it without waiting;
 * the recording backend applies the same address and mail checks but only notes the calls. The
 * static functions at the end hold those checks, the file address conversions and the Trash move
 * itself.
 */
#include "Platform/PlatformShell.h"

#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Guards the backend pointer and both program paths. It is not recursive, so code that holds it
// must not call get, useBackend or chosenProgram.
std::mutex gMutex;
std::unique_ptr<PlatformShell> gShell;

// A fixed path: what the environment says (PATH) never picks the program
// that is handed addresses.
constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";
constexpr const char* kDesktopMailer = "/usr/bin/xdg-email";
std::string gOpener = kDesktopOpener;  // guarded by gMutex
std::string gMailer = kDesktopMailer;  // guarded by gMutex

void setError(int* error, int value)
{
    if (error)
        *error = value;
}

// The Trash info file keeps the path percent-encoded, "/" left as it is.
std::string encodePath(const std::string& path)
{
    // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a literal "%" becomes "%25".
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
            || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Copies the path while the lock is held, so a setter on another thread cannot change the string
// while the program is being started.
std::string chosenProgram(const std::string& program)
{
    std::lock_guard<std::mutex> guard(gMutex);
    return program;
}

// Starts the program with an argument vector: each argument reaches it
// whole, whatever it holds, and no shell reads it. Reaped in the
// background: the caller does not wait for the browser or the mail program.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    // posix_spawn wants writable, null-terminated pointers. They point into these copies, which
    // must not grow once the pointers are taken. The program's own path goes first, as argv[0].
    std::vector<std::string> copies { program };
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> vector;
    for (std::string& argument : copies)
        vector.push_back(argument.data());
    vector.push_back(nullptr);
    pid_t child = 0;
    // True tells only that the program was started; its exit status is dropped.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, vector.data(), environ) != 0)
        return false;
    // Without a waitpid the finished child would stay as a zombie. The thread outlives this call,
    // so it captures the pid by value.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

// Both backends use this test, so a mail the system backend refuses for its recipient or
// attachment is refused in tests too.
bool isMailable(const std::string& recipient, const std::string& attachment)
{
    return (recipient.empty() || PlatformShell::isPlainMailAddress(recipient)) && !attachment.empty()
        && attachment[0] == '/';
}

class SystemShell final : public PlatformShell {
public:
    bool moveToTrash(const std::string& path) override
    {
        return moveToTrashFolder(path, PlatformFileSystem::getDataDirectory() + "/Trash", static_cast<long long>(time(nullptr)));
    }

    bool openAddress(const std::string& address) override
    {
        if (!isAllowedAddress(address))
            return false;
        return startDetached(chosenProgram(gOpener), { address });
    }

    bool composeMail(const std::string& recipient, const std::string& subject, const std::string& attachment) override
    {
        if (!isMailable(recipient, attachment))
            return false;
        return startDetached(chosenProgram(gMailer), getMailArguments(recipient, subject, attachment));
    }
};

// Records each call before judging it, so refused addresses and mails are in the record as well.
// moveToTrash answers true for whatever path it gets.
class RecordingShell final : public PlatformShell {
public:
    bool moveToTrash(const std::string& path) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back({ "moveToTrash", path });
        return true;
    }

    bool openAddress(const std::string& address) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back({ "openAddress", address });
        return isAllowedAddress(address);
    }

    bool composeMail(const std::string& recipient, const std::string& subject, const std::string& attachment) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back({ "composeMail", attachment, { recipient, subject } });
        return isMailable(recipient, attachment);
    }

    std::vector<Call> getRecordedCalls() override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Returns a copy, which the caller can read while other threads go on recording.
        return _calls;
    }

    void clearRecordedCalls() override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.clear();
    }

private:
    std::mutex _mutex;
    std::vector<Call> _calls;
};

// Only the exact text "test" picks the recorder; null and every other name give the system
// backend.
std::unique_ptr<PlatformShell> makeBackend(const char* name)
{
    if (name && std::strcmp(name, "test") == 0)
        return std::make_unique<RecordingShell>();
    return std::make_unique<SystemShell>();
}

} // namespace

PlatformShell::PlatformShell() = default;
PlatformShell::~PlatformShell() = default;

PlatformShell* PlatformShell::get()
{
    std::lock_guard<std::mutex> guard(gMutex);
    // The environment counts only while there is no backend: after a useBackend call GN_SHELL is
    // not read.
    if (!gShell)
        gShell = makeBackend(std::getenv("GN_SHELL"));
    return gShell.get();
}

void PlatformShell::useBackend(const char* name)
{
    std::lock_guard<std::mutex> guard(gMutex);
    // The former backend is destroyed here with its record, so a pointer obtained from get before
    // this call must not be used afterwards.
    gShell = makeBackend(name);
}

std::vector<PlatformShell::Call> PlatformShell::getRecordedCalls()
{
    return {};
}

void PlatformShell::clearRecordedCalls() { }

bool PlatformShell::isAllowedAddress(const std::string& address)
{
    static const char* const kSchemes[] = { "http://", "https://", "mailto:", "file://" };
    // Control characters are refused anywhere in the address. A NUL would also cut it short in the
    // argument vector, so the program would get something other than what was checked.
    for (unsigned char c : address) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    for (const char* scheme : kSchemes) {
        size_t length = std::strlen(scheme);
        if (address.size() > length && strncasecmp(address.c_str(), scheme, length) == 0)
            return true;
    }
    return false;
}

bool PlatformShell::isPlainMailAddress(const std::string& address)
{
    size_t at = address.find('@');
    // Ensures exactly one "@" with text on both sides, so the first and last characters read below
    // exist. "a@" fails, since at + 1 equals the size.
    if (at == std::string::npos || at == 0 || at + 1 >= address.size() || address.find('@', at + 1) != std::string::npos)
        return false;
    // The parameter is unsigned char because isalnum is undefined for negative values, which bytes
    // above 127 can be as plain char.
    auto inName = [](unsigned char c) {
        return isalnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    auto inHost = [](unsigned char c) { return isalnum(c) || c == '.' || c == '-'; };
    std::string name = address.substr(0, at);
    std::string host = address.substr(at + 1);
    if (name[0] == '-' || name[0] == '.' || host[0] == '-' || host[0] == '.' || host.back() == '.'
        || host.find('.') == std::string::npos || host.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), inName) && std::all_of(host.begin(), host.end(), inHost);
}

std::vector<std::string> PlatformShell::getMailArguments(const std::string& recipient, const std::string& subject,
    const std::string& attachment)
{
    std::vector<std::string> arguments { "--utf8", "--subject", subject, "--attach", attachment };
    // The recipient is the one argument without an option before it. When empty it is left out,
    // not passed as an empty argument.
    if (!recipient.empty())
        arguments.push_back(recipient);
    return arguments;
}

// On failure *path is left untouched.
bool PlatformShell::getPathOfFileAddress(const std::string& address, bool decodeEscapes, std::string* path)
{
    static const char* const kPrefixes[] = { "file://localhost/", "file:///" };
    std::string rest;
    for (const char* prefix : kPrefixes) {
        size_t length = std::strlen(prefix);
        if (address.size() >= length && strncasecmp(address.c_str(), prefix, length) == 0) {
            rest = address.substr(length - 1);  // keeps the leading "/"
            break;
        }
    }
    if (rest.empty())
        return false;
    if (!decodeEscapes) {
        if (rest.find('\0') != std::string::npos)
            return false;
        *path = rest;
        return true;
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Exactly two hexadecimal digits, and never a NUL.
            unsigned value = 0;
            const char* digits = rest.data() + i + 1;
            // The end is clamped to the text, so an escape cut off at the end, as in "%4", yields
            // fewer than two digits and is refused. "%2g" fails the same way, because parsing
            // stops after one digit.
            const char* end = rest.data() + std::min(i + 3, rest.size());
            auto [stop, failure] = std::from_chars(digits, end, value, 16);
            if (failure != std::errc() || stop != digits + 2 || value == 0)
                return false;
            c = static_cast<char>(value);
            i += 2;
        } else if (c == '\0') {
            return false;
        }
        // Decoded characters are not scanned again: "%2541" gives "%41", not "A".
        decoded.push_back(c);
    }
    *path = decoded;
    return true;
}

std::string PlatformShell::makeFileAddress(const std::string& path)
{
    // Undone by getPathOfFileAddress with decodeEscapes set, provided the path is absolute.
    return "file://" + encodePath(path);
}

void PlatformShell::setOpenerForTesting(const std::string& program)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gOpener = program.empty() ? kDesktopOpener : program;
}

void PlatformShell::setMailerForTesting(const std::string& program)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gMailer = program.empty() ? kDesktopMailer : program;
}

// The order matters: the info file reserves a name and is written in full, and only then is the
// item moved. A failure at either step removes the info file again.
bool PlatformShell::moveToTrashFolder(const std::string& path, const std::string& trashFolder, long long now,
    int* error)
{
    if (path.empty() || path[0] != '/') {
        setError(error, EINVAL);
        return false;
    }
    PlatformFileInfo item;
    if (!PlatformFileSystem::getInfo(path, &item, false, error))
        return false;
    const std::string files = trashFolder + "/files";
    const std::string info = trashFolder + "/info";
    // The Trash folder comes first because the other two lie inside it. One that exists already is
    // no error.
    for (const std::string& folder : { trashFolder, files, info }) {
        int failure = 0;
        if (!PlatformFileSystem::createDirectory(folder, &failure, 0700) && failure != EEXIST) {
            setError(error, failure);
            return false;
        }
    }
    // A path ending in "/" leaves an empty name and is refused with EINVAL.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        setError(error, EINVAL);
        return false;
    }
    time_t seconds = static_cast<time_t>(now);
    struct tm local {};
    localtime_r(&seconds, &local);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // The encoding also keeps the file's lines intact: a line break in the path is written as
    // "%0A" and cannot start a new entry.
    std::string text = "[Trash Info]\nPath=" + encodePath(path) + "\nDeletionDate=" + date + "\n";
    // "a.txt" is tried first, then "a.txt 2" up to "a.txt 9999"; after that the call gives up with
    // EEXIST.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string trashName = attempt == 1 ? name : name + " " + std::to_string(attempt);
        std::string infoPath = info + "/" + trashName + ".trashinfo";
        // The info file is made exclusively: it reserves the name.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setError(error, errno);
            return false;
        }
        bool written = PlatformFileSystem::write(fd, text.data(), static_cast<int64_t>(text.size()), error);
        ::close(fd);
        std::string target = files + "/" + trashName;
        // The files folder can hold an item that has no info file. Renaming onto it could replace
        // it, so the reserved name is given back and the next number tried.
        if (written && PlatformFileSystem::exists(target)) {
            ::unlink(infoPath.c_str());
            continue;
        }
        if (!written || !PlatformFileSystem::rename(path, target, error)) {
            ::unlink(infoPath.c_str());
            return false;
        }
        return true;
    }
    setError(error, EEXIST);
    return false;
}
