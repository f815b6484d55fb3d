// The program's entry: prepares the framework on the user-interface thread,
// makes the application, and hands over to the shell's start-up and message
// loop.

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "Orvo/OVShellApplication.h"
#include "Platform/PlatformShell.h"

#include <cstdio>
#include <cstdlib>

// Adds the resource packet linked into the program (made by the build).
void OVRegisterResourcePacket();

// Read by the leak checker of sanitized builds only: GTK, GLib and the
// libraries under them keep their type system, caches and bus connection
// for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libatk\nleak:libX11\nleak:libdbus\n";
}

namespace {

// With GN_MAIL_PROGRAM naming an absolute path, "Send by Mail..." hands its
// message to that program in place of the desktop's xdg-email: the program's
// test puts a recording stand-in there. Only the environment the program is
// started with can name it, and it still gets an argument vector, never a
// shell line; anything but an absolute path is ignored.
void useMailProgramFromEnvironment()
{
    const char* mailer = std::getenv("GN_MAIL_PROGRAM");
    if (!mailer || *mailer != '/')
        return;
    PlatformShell::setMailerForTesting(mailer);
    GNLog("Mail is handed to %s", mailer);
}

} // namespace

int main(int argc, char** argv)
{
    if (!GNThreadAllocateSlot()) {
        std::fputs("tlsAllocate Failed\n", stderr);
        return 1;
    }
    GNProcessInfo::createProcessInfo(argc, argv);
    OVRegisterResourcePacket();
    GNApplicationStaticSetUp();
    useMailProgramFromEnvironment();
    const char* capture = std::getenv("GN_CAPTURE_WINDOW");
    return GNApplicationRunOnDisplay(OVShellApplication::allocAndInit().detach(), argv[0], [capture] {
        if (capture && *capture)
            GNApplicationCaptureFrameWhenPainted(capture);
    });
}
