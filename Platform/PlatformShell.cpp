#include "Platform/PlatformShell.h"

#include "Platform/PlatformFileSystem.h"

#include <algorithm>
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

std::mutex gMutex;
std::unique_ptr<PlatformShell> gShell;

// A fixed path: what the environment says (PATH) never picks the program
// that is handed addresses.
constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";
std::string gOpener = kDesktopOpener;  // guarded by gMutex

void setError(int* error, int value)
{
    if (error)
        *error = value;
}

// The Trash info file keeps the path percent-encoded, "/" left as it is.
std::string encodePath(const std::string& path)
{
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
        std::string program;
        {
            std::lock_guard<std::mutex> guard(gMutex);
            program = gOpener;
        }
        // An argument vector: the address reaches xdg-open as one argument,
        // whatever it holds, and no shell reads it.
        char* arguments[] = { program.data(), const_cast<char*>(address.c_str()), nullptr };
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
            return false;
        // Reaped in the background: the caller does not wait for the browser.
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
        return true;
    }
};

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

    std::vector<Call> getRecordedCalls() override
    {
        std::lock_guard<std::mutex> guard(_mutex);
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
    if (!gShell)
        gShell = makeBackend(std::getenv("GN_SHELL"));
    return gShell.get();
}

void PlatformShell::useBackend(const char* name)
{
    std::lock_guard<std::mutex> guard(gMutex);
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
            const char* end = rest.data() + std::min(i + 3, rest.size());
            auto [stop, failure] = std::from_chars(digits, end, value, 16);
            if (failure != std::errc() || stop != digits + 2 || value == 0)
                return false;
            c = static_cast<char>(value);
            i += 2;
        } else if (c == '\0') {
            return false;
        }
        decoded.push_back(c);
    }
    *path = decoded;
    return true;
}

std::string PlatformShell::makeFileAddress(const std::string& path)
{
    return "file://" + encodePath(path);
}

void PlatformShell::setOpenerForTesting(const std::string& program)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gOpener = program.empty() ? kDesktopOpener : program;
}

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
    for (const std::string& folder : { trashFolder, files, info }) {
        int failure = 0;
        if (!PlatformFileSystem::createDirectory(folder, &failure, 0700) && failure != EEXIST) {
            setError(error, failure);
            return false;
        }
    }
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
    std::string text = "[Trash Info]\nPath=" + encodePath(path) + "\nDeletionDate=" + date + "\n";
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
