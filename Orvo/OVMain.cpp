// The program's entry: prepares the framework on the user-interface thread,
// makes the application, and hands over to the shell's start-up and message
// loop.

#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "Orvo/OVShellApplication.h"
#include "Platform/PlatformDisplay.h"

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

int main(int argc, char** argv)
{
    if (!GNThreadAllocateSlot()) {
        std::fputs("tlsAllocate Failed\n", stderr);
        return 1;
    }
    GNProcessInfo::createProcessInfo(argc, argv);
    OVRegisterResourcePacket();
    GNApplicationStaticSetUp();
    OVShellApplication* application = OVShellApplication::allocAndInit().detach();
    // A second start hands its files to the program that runs, and ends.
    if (application->handOverToRunningInstance()) {
        application->release();
        return 0;
    }
    if (!PlatformDisplay::useBackend("gtk")) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
            "%s cannot open a window: no display server can be reached (DISPLAY is %s). Start it inside a desktop "
            "session, or under Xvfb.\n",
            argv[0], display && *display ? display : "not set");
        application->release();
        return 1;
    }
    GNApplicationInitialize(application, 1);
    int result = GNApplicationRun(application);
    application->release();
    return result;
}
