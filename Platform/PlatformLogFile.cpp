/*
 * Opens the log anew for each append and closes it again, so no descriptor is kept between calls;
 * PlatformSignalSafeText does the writing for both methods.
 */
#include "Platform/PlatformLogFile.h"

#include "Platform/PlatformSignalSafeText.h"

#include <fcntl.h>
#include <unistd.h>

bool PlatformLogFile::append(const char* path, const char* bytes, size_t length)
{
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = PlatformSignalSafeText::writeAll(fd, bytes, length);
    ::close(fd);
    return ok;
}

bool PlatformLogFile::writeStandardOutput(const char* bytes, size_t length)
{
    return PlatformSignalSafeText::writeAll(STDOUT_FILENO, bytes, length);
}
