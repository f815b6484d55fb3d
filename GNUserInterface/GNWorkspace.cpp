#include "GNUserInterface/GNWorkspace.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNTimer.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformShell.h"

#include <cstring>
#include <strings.h>

GN_DEFINE_CLASS(GNWorkspace, GNObject) { }

namespace {

// The caller's menu or alert closes at the first pass of the loop; the
// desktop gets the address this much later.
constexpr double kWaitForTheLoop = 0.005;
constexpr double kWaitBeforeOpening = 0.1;

// Documents (manuals, texts) and help pages: the files the desktop opens in
// a viewer rather than running them.
constexpr const char* kOpenableExtensions[] = { "pdf", "txt", "rtf", "html", "htm" };

GNWorkspace* gSharedWorkspace = nullptr;

bool startsWithIgnoringCase(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

bool hasOpenableExtension(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    for (const char* openable : kOpenableExtensions) {
        if (strcasecmp(extension.c_str(), openable) == 0)
            return true;
    }
    return false;
}

// Whatever the file is named, a desktop that looks at its bytes would take
// it for a program (an ELF binary, a script) or a launcher (a desktop entry).
bool beginsLikeAProgram(const std::string& path)
{
    int fd = PlatformFileSystem::open(path, PlatformFileSystem::Read, false, false);
    if (fd < 0)
        return true;
    char head[512];
    int64_t length = PlatformFileSystem::read(fd, head, sizeof head);
    PlatformFileSystem::close(fd);
    if (length < 0)
        return true;
    std::string text(head, static_cast<size_t>(length));
    return text.starts_with("\x7f" "ELF") || text.starts_with("#!")
        || text.find("[Desktop Entry]") != std::string::npos;
}

std::string refuse(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
    return {};
}

} // namespace

bool GNWorkspace::findFileOfAddress(const std::string& address, std::string* path, int* error)
{
    // The form the program's own addresses of local files take
    // ("file://localhost" and the path) is tried as it is after the
    // standard, decoded form.
    *error = ENOENT;
    for (bool decode : { true, false }) {
        std::string candidate;
        if (PlatformShell::getPathOfFileAddress(address, decode, &candidate)
            && PlatformFileSystem::getRealPath(candidate, path, error))
            return true;
    }
    return false;
}

std::string GNWorkspace::getPrintableAddress(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

GNWorkspace* GNWorkspace::getSharedWorkspace()
{
    if (!gSharedWorkspace)
        gSharedWorkspace = GNWorkspace::allocAndInit().detach();
    return gSharedWorkspace;
}

void GNWorkspace::releaseObjects()
{
    if (_timer)
        _timer->invalidate();
    _timer.reset();
    _pending.clear();
    GNObject::releaseObjects();
}

std::string GNWorkspace::getOpenableAddress(const std::string& address, std::string* reason)
{
    if (startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://")) {
        if (!PlatformShell::isAllowedAddress(address))
            return refuse(reason, "not a valid web address");
        return address;
    }
    if (!startsWithIgnoringCase(address, "file:"))
        return refuse(reason, "only web addresses (http, https) and files are opened");
    std::string localPath;
    if (!PlatformShell::getPathOfFileAddress(address, false, &localPath))
        return refuse(reason, "not a file on this computer");
    std::string path;
    int error = 0;
    if (!findFileOfAddress(address, &path, &error))
        return refuse(reason,
            PlatformFileSystem::isMissingError(error) ? "no such file" : "the file cannot be reached");
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(path, &info, true) || !info.isFile)
        return refuse(reason, "not a document");
    if ((info.mode & 0111) != 0)
        return refuse(reason, "the file is a program");
    if (!hasOpenableExtension(path))
        return refuse(reason, "not a document or help page");
    if (beginsLikeAProgram(path))
        return refuse(reason, "the file is a program or a desktop entry");
    return PlatformShell::makeFileAddress(path);
}

bool GNWorkspace::openURL(GNURL* address)
{
    GN_ASSERT_TEXT(GNThread::getCurrentThread()->isMainThread(), "the user-interface thread");
    GNString* string = address ? address->getString() : nullptr;
    if (!string || string->getLength() == 0)
        return false;
    std::string text = string->getUTF8String();
    std::string reason;
    if (getOpenableAddress(text, &reason).empty()) {
        GNLog("Not opening %s: %s.", getPrintableAddress(text).c_str(), reason.c_str());
        return false;
    }
    _pending.push_back(text);
    if (!_timer || !_timer->isValid())
        scheduleWait(Wait::ForTheLoop);
    return true;
}

void GNWorkspace::scheduleWait(Wait wait)
{
    _wait = wait;
    _timer = GNTimer::scheduledTimerWithFunction(&waitEnded, this,
        wait == Wait::ForTheLoop ? kWaitForTheLoop : kWaitBeforeOpening, false);
}

void GNWorkspace::waitEnded(void* workspace)
{
    auto* self = static_cast<GNWorkspace*>(workspace);
    if (self->_wait == Wait::ForTheLoop) {
        // The loop runs again: the caller has returned to it.
        self->scheduleWait(Wait::BeforeOpening);
        return;
    }
    self->_timer.reset();
    self->openNextAddress();
    if (!self->_pending.empty())
        self->scheduleWait(Wait::ForTheLoop);
}

void GNWorkspace::openNextAddress()
{
    if (_pending.empty())
        return;
    std::string requested = _pending.front();
    _pending.pop_front();
    // The file may have changed while the request waited: what the desktop
    // gets is checked now.
    std::string reason;
    std::string openable = getOpenableAddress(requested, &reason);
    if (openable.empty()) {
        GNLog("Not opening %s: %s.", getPrintableAddress(requested).c_str(), reason.c_str());
        return;
    }
    if (!PlatformShell::get()->openAddress(openable))
        GNLog("The desktop could not open %s.", getPrintableAddress(openable).c_str());
}
