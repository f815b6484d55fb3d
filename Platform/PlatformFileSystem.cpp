/*
 * Wraps POSIX and Linux file calls in functions that answer success or a value and pass errno on
 * through an optional pointer. Calls that take a path use it as given, while the special folder
 * lookups first ask for a test root and, if there is one, answer folders below it. That choice is
 * made once, from the environment at first need or by an explicit call, and is guarded by one
 * mutex. Whole-file saves and copies write a temporary sibling and rename it over the target. The
 * program's own folders are built from the special folders and created on demand.
 */
#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The process-wide choice between the system's folders and a test root. The mutex guards it, and
// helpers whose names end in Locked expect the caller to hold that mutex.
struct Backend {
    std::mutex mutex;
    // Needed beside testRoot because an empty root can mean either "system backend chosen" or "not
    // decided yet".
    bool chosen = false;
    std::string testRoot;  // empty: the system backend
    std::string ownRoot;   // the test root this process made, removed at its end
};

Backend& backend()
{
    static Backend* instance = new Backend();  // never destroyed: used at exit
    return *instance;
}

// Takes the error as a value, so the caller's errno is read before any later call can change it. A
// null pointer means the caller does not want it.
void setError(int* error, int value)
{
    if (error)
        *error = value;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    // Zero keeps nftw walking, so one entry that cannot be removed does not stop the rest.
    return 0;
}

// Removes the test root this process made when it ends; nftw with FTW_PHYS
// never follows a link out of it. A root given by the environment or by
// useTestRoot belongs to whoever made it.
void removeOwnTestRoot()
{
    std::string root = backend().ownRoot;
    // FTW_DEPTH visits a folder after its contents, which is needed because remove() takes only
    // empty folders. The 16 limits how many folders nftw holds open at once.
    if (!root.empty())
        nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Parents stand before their children, since mkdir makes one level at a time.
const char* const kTestFolders[] = { "/home", "/home/Documents", "/tmp", "/config", "/state", "/cache", "/data",
    "/run" };

void makeTestFolders(const std::string& root)
{
    // The results are not looked at: a folder that exists already, as in a root shared by several
    // processes, is kept.
    for (const char* folder : kTestFolders)
        ::mkdir((root + folder).c_str(), 0700);
}

std::string makeTestRoot()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gn-filesystem-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    std::string root = buffer.data();
    makeTestFolders(root);
    return root;
}

// The process's own test root, made at the first need.
std::string ownTestRootLocked(Backend& b)
{
    // Switching backends back and forth returns to the same root. If making it failed, ownRoot is
    // still empty and the next call tries again.
    if (b.ownRoot.empty()) {
        b.ownRoot = makeTestRoot();
        // Keeps such a second try from registering the exit handler twice.
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(removeOwnTestRoot);
        }
    }
    return b.ownRoot;
}

// The caller holds b.mutex. The environment is read on the first call only, and not at all once
// useBackend or useTestRoot has chosen.
std::string testRootLocked(Backend& b)
{
    if (!b.chosen) {
        b.chosen = true;
        const char* requested = std::getenv("GN_FILESYSTEM");
        if (requested && std::strcmp(requested, "test") == 0) {
            const char* shared = std::getenv("GN_FILESYSTEM_ROOT");
            // A root from the environment counts only if absolute; otherwise the process makes its
            // own.
            if (shared && shared[0] == '/') {
                b.testRoot = shared;
                makeTestFolders(b.testRoot);
            } else {
                b.testRoot = ownTestRootLocked(b);
            }
        }
    }
    return b.testRoot;
}

// Returns a copy, so callers can use the root after the lock is released. Empty means the system's
// folders apply.
std::string currentTestRoot()
{
    Backend& b = backend();
    std::lock_guard<std::mutex> guard(b.mutex);
    return testRootLocked(b);
}

// Empty for an unset, empty or relative value, so callers need a single test before falling back.
std::string environmentFolder(const char* variable)
{
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative paths.
    if (value && value[0] == '/')
        return value;
    return {};
}

// `name` inside an absolute folder, without doubled separators.
std::string inFolder(std::string folder, const char* name)
{
    // "/a/b//" with "c" gives "/a/b/c", and "/" with "c" gives "/c"; the size test stops the loop
    // from eating a lone root slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Tries HOME, then the password database, then settles for "/", so the result is not left empty
// for want of an entry.
std::string homeFolder()
{
    std::string home = environmentFolder("HOME");
    if (!home.empty())
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 even when there is no entry for the user, leaving found null, so both
    // are tested. The strings live in the local buffer and are copied by the return.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// Test root first, then the variable, then a folder below home. With XDG_CACHE_HOME unset and
// HOME=/home/u the cache is /home/u/.cache; with test root /tmp/r it is /tmp/r/cache. Both name
// arguments must begin with a slash, as they are simply appended.
std::string xdgFolder(const char* variable, const char* testName, const char* fallbackBelowHome)
{
    std::string root = currentTestRoot();
    if (!root.empty())
        return root + testName;
    std::string folder = environmentFolder(variable);
    if (!folder.empty())
        return folder;
    return homeFolder() + fallbackBelowHome;
}

// stat follows links, so a link to a folder counts as one.
bool isFolder(const std::string& path)
{
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a quoted path that may begin with
// "$HOME/".
std::string userDocumentsFolder(const std::string& configFolder, const std::string& home)
{
    // The "e" closes the file on exec, so a child process does not inherit it.
    FILE* file = std::fopen((configFolder + "/user-dirs.dirs").c_str(), "re");
    if (!file)
        return {};
    char line[4096];
    std::string result;
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        static const std::string kKey = "XDG_DOCUMENTS_DIR=\"";
        // The key has to begin the line, so commented-out settings are passed over.
        if (text.compare(0, kKey.size(), kKey) != 0)
            continue;
        size_t end = text.find('"', kKey.size());
        if (end == std::string::npos)
            break;
        std::string value = text.substr(kKey.size(), end - kKey.size());
        // With home /home/u, "$HOME/Docs" loses its first five characters and becomes
        // /home/u/Docs.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // A value that is still not absolute is dropped, and the empty result sends the caller to
        // its own fallback.
        if (!value.empty() && value[0] == '/')
            result = value;
        break;
    }
    std::fclose(file);
    return result;
}

// Undoes the octal escapes that mount tables use for characters such as spaces. In "USB\040Stick"
// the digits give 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three fitting digits is
// copied as it stands.
std::string decodeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const char* d = field.c_str() + i + 1;
        // The length test makes sure three digits follow. A first digit of at most 3 keeps the
        // value within a byte: 3 * 64 + 7 * 8 + 7 = 255.
        if (field[i] == '\\' && i + 3 < field.size() && d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7'
            && d[2] >= '0' && d[2] <= '7') {
            out.push_back(static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0')));
            // Skips the three digits; the loop's own step skips the backslash.
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// "/a/b.txt" gives "/a/.b.txt.gn-XXXXXX" and "b.txt" gives "./.b.txt.gn-XXXXXX". The sibling must
// share the target's folder because rename does not work across file systems.
std::string siblingPattern(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder != "/")
        folder += "/";
    return folder + "." + name + ".gn-XXXXXX";
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The errno to inject, 0 for none; the step below says where in a save it strikes.
std::atomic<int> gFailNextAtomicWrite { 0 };
std::atomic<int> gFailNextAtomicWriteStep { static_cast<int>(PlatformFileSystem::AtomicWriteStep::Syncing) };

// The error injected for this step of the next atomic save, taken once; 0
// when none waits for it.
int takeInjectedFailure(PlatformFileSystem::AtomicWriteStep step)
{
    // An error meant for another step stays waiting. The exchange then takes it and clears it in
    // one go, so two saves at once cannot both get it.
    if (gFailNextAtomicWriteStep.load() != static_cast<int>(step))
        return 0;
    return gFailNextAtomicWrite.exchange(0);
}

void syncFolderOf(const std::string& path)
{
    // Syncing the folder makes the renamed entry itself durable. Failures are ignored: the new
    // file is already in place and the rename cannot be taken back here.
    int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
}

// Writes a new sibling of `path` through `fill` and renames it over the
// target; a synced save syncs the sibling before and the folder after the
// rename. On any failure the sibling is removed and the target is left as it
// was.
template <typename Fill>
bool replaceAtomically(const std::string& path, uint32_t mode, int* error, Fill fill,
    PlatformFileSystem::Durability durability = PlatformFileSystem::Synced)
{
    const bool synced = durability == PlatformFileSystem::Synced;
    std::string pattern = siblingPattern(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Comes before the sibling is made, so returning at once leaves nothing to clean up.
    if (int injected = takeInjectedFailure(PlatformFileSystem::AtomicWriteStep::CreatingSibling)) {
        setError(error, injected);
        return false;
    }
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    struct stat old;
    mode_t newMode;
    // An existing regular file keeps its permission bits. A new one gets the requested mode less
    // the umask, as open would give: 0666 under umask 022 becomes 0644.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        newMode = old.st_mode & 07777;
    } else {
        // umask() tells the old mask only while setting a new one, so it is put straight back.
        mode_t mask = umask(0);
        umask(mask);
        newMode = static_cast<mode_t>(mode) & ~mask;
    }
    // A file system that keeps no modes still takes the bytes.
    (void)fchmod(fd, newMode);
    int failure = 0;
    // fill must store an error in failure when it returns false, as that is what the caller gets
    // to see.
    bool ok = fill(fd, &failure);
    // A device that fails part-way leaves some bytes in the sibling.
    if (int injected = ok ? takeInjectedFailure(PlatformFileSystem::AtomicWriteStep::Writing) : 0) {
        (void)ftruncate(fd, lseek(fd, 0, SEEK_CUR) / 2);
        failure = injected;
        ok = false;
    }
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // bytes had not reached the disk.
    if (ok && synced && fsync(fd) != 0) {
        failure = errno;
        ok = false;
    }
    // Struck after the real sync, and also in a save that does not sync.
    if (int injected = ok ? takeInjectedFailure(PlatformFileSystem::AtomicWriteStep::Syncing) : 0) {
        failure = injected;
        ok = false;
    }
    // close runs whatever happened before. Its error matters because some file systems report a
    // failed write only here, but it does not replace an earlier failure.
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (int injected = ok ? takeInjectedFailure(PlatformFileSystem::AtomicWriteStep::Renaming) : 0) {
        failure = injected;
        ok = false;
    }
    // The rename swaps the target in one step, so another process opening the path finds either
    // the old file or the complete new one.
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(name.data());
        setError(error, failure);
        return false;
    }
    // Has to follow the rename, since it is the changed folder entry that is being made durable.
    if (synced)
        syncFolderOf(path);
    return true;
}

} // namespace

// --- Backends -------------------------------------------------------------------

void PlatformFileSystem::useBackend(const char* name)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> guard(b.mutex);
    // Any name but "test", null included, selects the system backend.
    bool test = name && std::strcmp(name, "test") == 0;
    // Selects the process's own root even if useTestRoot had named another.
    b.testRoot = test ? ownTestRootLocked(b) : std::string();
    b.chosen = true;
}

void PlatformFileSystem::useTestRoot(const std::string& root)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> guard(b.mutex);
    // The root itself must exist already; this makes just the folders below it.
    makeTestFolders(root);
    b.testRoot = root;
    b.chosen = true;
}

std::string PlatformFileSystem::getTestRoot()
{
    return currentTestRoot();
}

// --- Questions --------------------------------------------------------------------

bool PlatformFileSystem::getInfo(const std::string& path, PlatformFileInfo* info, bool followLinks, int* error)
{
    struct statx s;
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // AT_NO_AUTOMOUNT keeps a mere question from mounting something. Without followLinks a link is
    // described itself, which is how isLink can come out true.
    int flags = AT_NO_AUTOMOUNT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statx(AT_FDCWD, path.c_str(), flags, mask, &s) != 0) {
        setError(error, errno);
        return false;
    }
    PlatformFileInfo result;
    result.isDirectory = S_ISDIR(s.stx_mode);
    result.isFile = S_ISREG(s.stx_mode);
    result.isLink = S_ISLNK(s.stx_mode);
    result.size = static_cast<int64_t>(s.stx_size);
    result.modificationTime = s.stx_mtime.tv_sec;
    // Not every file system records a creation time; the returned mask tells, and -1 stands for
    // unknown.
    result.creationTime = (s.stx_mask & STATX_BTIME) ? s.stx_btime.tv_sec : -1;
    result.mode = s.stx_mode & 07777;
    result.owner = s.stx_uid;
    result.group = s.stx_gid;
    // Filled in a local first, so a failure leaves the caller's info alone, and a null info merely
    // asks whether the path can be examined.
    if (info)
        *info = result;
    return true;
}

bool PlatformFileSystem::exists(const std::string& path)
{
    struct stat s;
    // lstat does not follow links, so a link whose target is gone still exists.
    return ::lstat(path.c_str(), &s) == 0;
}

bool PlatformFileSystem::listDirectory(const std::string& path, std::vector<std::string>* names, int* error)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        setError(error, errno);
        return false;
    }
    names->clear();
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it has
    // to be zero beforehand.
    errno = 0;
    while (struct dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names->emplace_back(entry->d_name);
    }
    // Saved before closedir, which may change errno. On failure the list holds the names read so
    // far, unsorted.
    int failure = errno;
    ::closedir(folder);
    if (failure) {
        setError(error, failure);
        return false;
    }
    // readdir promises no order; sorting by bytes gives callers a stable one.
    std::sort(names->begin(), names->end());
    return true;
}

bool PlatformFileSystem::readLink(const std::string& path, std::string* target, int* error)
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            setError(error, errno);
            return false;
        }
        // readlink cuts a long target without an error and adds no terminating zero. A completely
        // filled buffer may therefore be a cut one, and is tried again at twice the size.
        if (static_cast<size_t>(length) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool PlatformFileSystem::getRealPath(const std::string& path, std::string* resolved, int* error)
{
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        setError(error, errno);
        return false;
    }
    resolved->assign(real);
    std::free(real);
    return true;
}

// --- Open files ------------------------------------------------------------------------

namespace {

// Shared by open and openToRead; answers a descriptor the caller must close, or -1. The size comes
// from the opened descriptor, not the path, so it belongs to this very file even if the path is
// replaced meanwhile.
int openFile(const std::string& path, PlatformFileSystem::Access access, bool create, bool truncate, int* error,
    uint32_t mode, int64_t* size)
{
    int flags = O_CLOEXEC;
    using Access = PlatformFileSystem::Access;
    flags |= access == Access::Read ? O_RDONLY : (access == Access::Write ? O_WRONLY : O_RDWR);
    if (create)
        flags |= O_CREAT;
    // POSIX leaves truncating a file opened only for reading undefined, so the request is dropped
    // there.
    if (truncate && access != Access::Read)
        flags |= O_TRUNC;
    int fd;
    // A signal can interrupt the opening, on a slow device for instance; that is no failure, so it
    // is tried again.
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setError(error, errno);
        return -1;
    }
    // A folder opens for reading on POSIX; as a file it is refused.
    struct stat s;
    const bool measured = fstat(fd, &s) == 0;
    if (measured && S_ISDIR(s.st_mode)) {
        ::close(fd);
        setError(error, EISDIR);
        return -1;
    }
    // -1 says the size could not be learned, though the file is open.
    if (size)
        *size = measured ? static_cast<int64_t>(s.st_size) : -1;
    return fd;
}

} // namespace

int PlatformFileSystem::open(const std::string& path, Access access, bool create, bool truncate, int* error,
    uint32_t mode)
{
    return openFile(path, access, create, truncate, error, mode, nullptr);
}

int PlatformFileSystem::openToRead(const std::string& path, int64_t* size, int* error)
{
    return openFile(path, Read, false, false, error, 0, size);
}

int PlatformFileSystem::createExclusively(const std::string& path, uint32_t mode, int* error)
{
    int fd;
    do {
        // O_EXCL fails if the name exists, even as a link, so success means that this call made
        // the file.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setError(error, errno);
        return -1;
    }
    // open reduces the mode by the umask, and this sets the exact bits: 0666 cut to 0644 by umask
    // 022 becomes 0666 again. If it fails, the file just made is removed.
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        setError(error, errno);
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

// Keeps reading until length bytes have arrived or the file ends, so a shorter count means the end
// was reached. After an error it answers -1, even if some bytes are already in the buffer.
int64_t PlatformFileSystem::read(int fd, void* buffer, int64_t length, int* error)
{
    int64_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < length) {
        // Asks for at most 1 GiB at a time, below Linux's limit for a single transfer; the loop
        // fetches the rest.
        ssize_t count = ::read(fd, out + total, static_cast<size_t>(std::min<int64_t>(length - total, 1 << 30)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            setError(error, errno);
            return -1;
        }
        if (count == 0)
            break;
        total += count;
    }
    return total;
}

// Goes on after partial writes until the whole length is out. A length of 0 or less succeeds at
// once; after a failure, part of the data may already be in the file.
bool PlatformFileSystem::write(int fd, const void* buffer, int64_t length, int* error)
{
    const auto* in = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t count = ::write(fd, in, static_cast<size_t>(std::min<int64_t>(length, 1 << 30)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            setError(error, errno);
            return false;
        }
        in += count;
        length -= count;
    }
    return true;
}

int64_t PlatformFileSystem::seek(int fd, int64_t offset, int whence, int* error)
{
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        setError(error, errno);
        return -1;
    }
    return static_cast<int64_t>(position);
}

bool PlatformFileSystem::sync(int fd, int* error)
{
    if (fsync(fd) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

void PlatformFileSystem::close(int fd)
{
    // Takes the -1 of a failed open, so callers need not test for it.
    if (fd >= 0)
        ::close(fd);
}

// --- Changes ---------------------------------------------------------------------------

bool PlatformFileSystem::createDirectory(const std::string& path, int* error, uint32_t mode)
{
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::removeDirectory(const std::string& path, int* error)
{
    if (::rmdir(path.c_str()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::removeFile(const std::string& path, int* error)
{
    struct stat s;
    // A folder is refused with EISDIR, the same error on any system. lstat lets a link to a folder
    // through, and unlink then removes the link, not the folder.
    if (::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
        setError(error, EISDIR);
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::rename(const std::string& from, const std::string& to, int* error)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::copyFile(const std::string& from, const std::string& to, int* error)
{
    // Inside the class this is the member open, which refuses folders, not the system call.
    int source = open(from, Read, false, false, error);
    if (source < 0)
        return false;
    struct stat s;
    // The source's bits serve for a target that does not exist yet; replaceAtomically keeps those
    // of an existing regular file.
    uint32_t mode = (fstat(source, &s) == 0) ? (s.st_mode & 07777) : 0666;
    // The target is swapped in once the whole source has been copied, so a read or write error
    // part-way leaves the old target in place.
    bool ok = replaceAtomically(to, mode, error, [&](int target, int* failure) {
        char buffer[65536];
        for (;;) {
            int64_t count = read(source, buffer, sizeof buffer, failure);
            if (count < 0)
                return false;
            if (count == 0)
                return true;
            if (!write(target, buffer, count, failure))
                return false;
        }
    });
    ::close(source);
    return ok;
}

bool PlatformFileSystem::setModificationTime(const std::string& path, int64_t seconds, int* error)
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::setMode(const std::string& path, uint32_t mode, int* error)
{
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::setOwner(const std::string& path, int64_t owner, int64_t group, int* error)
{
    // An id of -1 tells lchown to leave that id unchanged, so a negative owner or group changes
    // just the other. A link is changed itself, not its target.
    if (::lchown(path.c_str(), owner < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner),
            group < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(group))
        != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

bool PlatformFileSystem::writeFileAtomically(const std::string& path, const void* bytes, int64_t length, int* error,
    uint32_t mode, Durability durability)
{
    // With length 0 or less the bytes pointer is not used and the target becomes an empty file.
    return replaceAtomically(
        path, mode, error, [&](int fd, int* failure) { return length <= 0 || write(fd, bytes, length, failure); },
        durability);
}

bool PlatformFileSystem::syncFileAndFolder(const std::string& path, int* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    // Contents first, then the folder entry: together they make durable a file that was saved
    // without syncing. A descriptor open for reading is enough for fsync.
    const bool ok = sync(fd, error);
    ::close(fd);
    if (ok)
        syncFolderOf(path);
    return ok;
}

std::string PlatformFileSystem::makeUniqueSibling(const std::string& path, int* error)
{
    std::string pattern = siblingPattern(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Creating the file is what reserves the name. It stays behind, empty, and the caller has to
    // replace or remove it.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return {};
    }
    ::close(fd);
    return name.data();
}

void PlatformFileSystem::failNextAtomicWriteForTesting(int error, AtomicWriteStep step)
{
    // Set for one save: the first that reaches this step takes the error. An error of 0 cancels a
    // waiting one.
    gFailNextAtomicWriteStep.store(static_cast<int>(step));
    gFailNextAtomicWrite.store(error);
}

// --- Accounts --------------------------------------------------------------------------

std::string PlatformFileSystem::getUserName(uint32_t owner)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    // An owner without an account is shown by number, such as "1000".
    return std::to_string(owner);
}

std::string PlatformFileSystem::getGroupName(uint32_t group)
{
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(group);
}

int64_t PlatformFileSystem::getUserId(const std::string& name)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_uid;
    // The wide signed result leaves room for -1 beside the full range of unsigned 32-bit ids.
    return -1;
}

int64_t PlatformFileSystem::getGroupId(const std::string& name)
{
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_gid;
    return -1;
}

// --- Special folders -------------------------------------------------------------------

std::string PlatformFileSystem::getHomeDirectory()
{
    std::string root = currentTestRoot();
    return root.empty() ? homeFolder() : root + "/home";
}

std::string PlatformFileSystem::getTemporaryDirectory()
{
    std::string root = currentTestRoot();
    if (!root.empty())
        return root + "/tmp";
    std::string folder = environmentFolder("TMPDIR");
    return folder.empty() ? "/tmp" : folder;
}

std::string PlatformFileSystem::getDocumentsDirectory()
{
    std::string root = currentTestRoot();
    if (!root.empty())
        return root + "/home/Documents";
    std::string home = homeFolder();
    std::string configured = userDocumentsFolder(getConfigurationDirectory(), home);
    // The configured folder may have been deleted since, so it counts only if it is there. Next
    // comes Documents below home, then home itself.
    if (!configured.empty() && isFolder(configured))
        return configured;
    if (isFolder(home + "/Documents"))
        return home + "/Documents";
    return home;
}

std::string PlatformFileSystem::getConfigurationDirectory()
{
    return xdgFolder("XDG_CONFIG_HOME", "/config", "/.config");
}

std::string PlatformFileSystem::getStateDirectory()
{
    return xdgFolder("XDG_STATE_HOME", "/state", "/.local/state");
}

std::string PlatformFileSystem::getCacheDirectory()
{
    return xdgFolder("XDG_CACHE_HOME", "/cache", "/.cache");
}

std::string PlatformFileSystem::getDataDirectory()
{
    return xdgFolder("XDG_DATA_HOME", "/data", "/.local/share");
}

std::string PlatformFileSystem::getRuntimeDirectory()
{
    std::string root = currentTestRoot();
    if (!root.empty())
        return root + "/run";
    // May be empty, as XDG names no fixed substitute for this folder;
    // getApplicationRuntimeDirectory supplies its own.
    return environmentFolder("XDG_RUNTIME_DIR");
}

// --- The program's own folders ----------------------------------------------------------

bool PlatformFileSystem::makePrivateDirectory(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // Makes the path level by level: "/a/b/c" tries "/a", "/a/b" and "/a/b/c". The search starts
    // at 1 to step over the leading slash, and the last part is the one with no slash after it.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        // Levels that exist already are fine; the mode 0700 applies to the ones made here.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat s;
    // EEXIST above could also have meant a file, a link or someone else's folder. The last level
    // must be a real folder owned by the effective user.
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == geteuid();
}

std::string PlatformFileSystem::getApplicationCacheDirectory()
{
    std::string folder = inFolder(getCacheDirectory(), kApplicationFolderName);
    return makePrivateDirectory(folder) ? folder : std::string();
}

std::string PlatformFileSystem::getCurrentDirectory()
{
    std::string folder(4096, '\0');
    if (!::getcwd(folder.data(), folder.size()))
        return std::string();
    // Cuts the buffer's zero padding off, leaving the path's own length. A path that does not fit
    // the 4096 bytes made getcwd fail above and gives an empty result.
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

std::string PlatformFileSystem::getApplicationConfigurationDirectory()
{
    std::string folder = inFolder(getConfigurationDirectory(), kApplicationFolderName);
    return makePrivateDirectory(folder) ? folder : std::string();
}

std::string PlatformFileSystem::getApplicationStateDirectory()
{
    std::string folder = inFolder(getStateDirectory(), kApplicationFolderName);
    return makePrivateDirectory(folder) ? folder : std::string();
}

std::string PlatformFileSystem::getApplicationRuntimeDirectory()
{
    std::string base = getRuntimeDirectory();
    std::string folder;
    if (!base.empty()) {
        folder = inFolder(base, kApplicationFolderName);
    } else {
        // Without a runtime folder from the system, a "run" folder inside the program's cache
        // folder takes its place.
        std::string cache = getApplicationCacheDirectory();
        if (cache.empty())
            return std::string();
        folder = cache + "/run";
    }
    return makePrivateDirectory(folder) ? folder : std::string();
}

std::vector<PlatformMount> PlatformFileSystem::getMounts()
{
    // A fixed table makes results under a test root independent of the machine, and its escaped
    // space exercises decodeMountField.
    if (!currentTestRoot().empty()) {
        return parseMountTable("/dev/sda1 / ext4 rw 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "tmpfs /run tmpfs rw 0 0\n"
                               "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                               "/dev/sdb1 /media/USB\\040Stick vfat rw 0 0\n"
                               "server:/export /mnt/share nfs4 rw 0 0\n");
    }
    FILE* file = std::fopen("/proc/self/mounts", "re");
    if (!file)
        return {};
    std::string text;
    char buffer[8192];
    size_t count;
    // Files under /proc report a size of 0, so the text is read in pieces until nothing more
    // comes.
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return parseMountTable(text);
}

// Takes the first three fields of a line: "/dev/sr0 /media/cdrom iso9660 ro 0 0" gives device,
// folder and type, and the rest is ignored. Lines with fewer than three fields are skipped, and
// the last line needs no newline.
std::vector<PlatformMount> PlatformFileSystem::parseMountTable(const std::string& text)
{
    std::vector<PlatformMount> mounts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size() && fields.size() < 3) {
            size_t next = line.find_first_of(" \t", at);
            if (next == std::string::npos)
                next = line.size();
            // Several separators in a row produce no empty field. Decoding comes after the split,
            // so an escaped space stays inside its field.
            if (next > at)
                fields.push_back(decodeMountField(line.substr(at, next - at)));
            at = next + 1;
        }
        if (fields.size() == 3)
            mounts.push_back({ fields[0], fields[1], fields[2] });
    }
    return mounts;
}

bool PlatformFileSystem::isMissingError(int error)
{
    // ENOTDIR belongs here because a parent in the path is then not a folder, so nothing can exist
    // below it.
    return error == ENOENT || error == ENOTDIR;
}
