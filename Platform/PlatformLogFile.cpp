#include "Platform/PlatformLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool writeAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
} // namespace

bool PlatformLogFile::append(const char* path, const char* bytes, size_t length)
{
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes, length);
    ::close(fd);
    return ok;
}

bool PlatformLogFile::writeStandardOutput(const char* bytes, size_t length)
{
    return writeAll(STDOUT_FILENO, bytes, length);
}
