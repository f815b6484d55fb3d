#include "Platform/PlatformProcessMarker.h"

#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformSharedMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Open-file-description locks: held per open file, so two holders in one
// process exclude each other like two processes do, and F_OFD_GETLK asks
// about them without taking anything, so a question never gets in the way of
// a holder.
namespace {

flock wholeFirstByte(short type)
{
    flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

// The marker's lock file, a plain file of the user; -1 when there is none.
int openLockFile(const std::string& name, bool create)
{
    std::string path = PlatformProcessMarker::getPath(name);
    if (path.empty())
        return -1;
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string PlatformProcessMarker::getPath(const std::string& name)
{
    std::string folder = PlatformFileSystem::getApplicationRuntimeDirectory();
    if (folder.empty())
        return std::string();
    return folder + "/" + PlatformSharedMemory::encodeName(name) + ".lock";
}

PlatformProcessMarker* PlatformProcessMarker::acquire(const std::string& name, bool exclusive)
{
    int fd = openLockFile(name, true);
    if (fd < 0)
        return nullptr;
    flock lock = wholeFirstByte(exclusive ? F_WRLCK : F_RDLCK);
    int result;
    do
        result = fcntl(fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return nullptr;
    }
    return new PlatformProcessMarker(fd);
}

bool PlatformProcessMarker::isHeld(const std::string& name)
{
    int fd = openLockFile(name, false);
    if (fd < 0)
        return false;
    // Would an exclusive lock conflict with anybody's?
    flock probe = wholeFirstByte(F_WRLCK);
    bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held;
}

PlatformProcessMarker::~PlatformProcessMarker()
{
    close(_fd);
}
