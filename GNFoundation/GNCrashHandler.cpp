#include "GNFoundation/GNCrashHandler.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformSignalSafeText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kPathCapacity = 4096;

// Fixed when the handler is installed: a signal handler cannot ask for them.
char gDumpFolder[kPathCapacity];
char gDumpPath[kPathCapacity];

void logLine(const PlatformSignalSafeText& line)
{
    GNLogFromSignalHandler(line.getText(), line.getLength());
}

void logText(const char* text)
{
    GNLogFromSignalHandler(text, strlen(text));
}

// Both paths as the system takes them; left empty when the folder cannot be
// had or a path does not fit.
void rememberDumpPath()
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto* folder = dynamic_cast<GNLinuxFilePath*>(GNLinuxFilePath::getApplicationCacheDirectory());
    if (!folder)
        return;
    auto* dump = dynamic_cast<GNLinuxFilePath*>(
        folder->getPathToFileWithName(GNString::createStaticWithConstCString(kGNCrashDumpFileName)));
    if (!dump)
        return;
    std::string folderPath = folder->getSystemPath();
    std::string dumpPath = dump->getSystemPath();
    if (dumpPath.size() < kPathCapacity) {
        memcpy(gDumpFolder, folderPath.c_str(), folderPath.size() + 1);
        memcpy(gDumpPath, dumpPath.c_str(), dumpPath.size() + 1);
    }
}

} // namespace

bool GNInstallCrashHandler()
{
    if (PlatformCrashHandler::isInstalled())
        return false;
    rememberDumpPath();
    return PlatformCrashHandler::install(&GNWriteCrashReport);
}

void GNWriteCrashReport(const PlatformCrashContext* context)
{
    int errnoBefore = errno;
    logText("-- begin callstack ----------------------------------------------------------");
    PlatformSignalSafeText line;
    struct stat folderStatus;
    if (!context) {
        logText("no real crash");
    } else if (!gDumpFolder[0]) {
        logText("No Temp Dir");
    } else if (lstat(gDumpFolder, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        logLine(line.append("No Temp Dir @ ").append(gDumpFolder));
    } else {
        // The folder is the user's own; the name is made anew there, never
        // followed if something else put a link in its place.
        unlink(gDumpPath);
        int fd = open(gDumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            logLine(line.append("Failed to create ").append(gDumpPath));
        } else {
            bool written = PlatformCrashHandler::writeDump(fd, context);
            written = fsync(fd) == 0 && written;
            written = close(fd) == 0 && written;
            logLine(line.append(written ? "Writing " : "Failed to write ").append(gDumpPath)
                        .append(written ? " succeeded" : ""));
        }
    }
    logText("-- end callstack ------------------------------------------------------------");
    errno = errnoBefore;
}
