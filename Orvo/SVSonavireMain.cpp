// The editor program's entry: the per-thread slot (without it, "tlsAllocate
// Failed" and exit code 1), the command line, the resource packet the
// program carries (the instrument's), the shell's static set-up, then the
// editor's start-up and its message loop. Its title, "Sonavire", keeps its
// preferences, log and instance channel apart from the instrument's.

#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNUserInterface/GNApplicationMain.h"

// Adds the resource packet linked into the program (made by the build).
void OVRegisterResourcePacket();

// Read by the leak checker of sanitized builds only: GTK and the libraries
// under it keep their type system, caches and bus connection for the life
// of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libatk\nleak:libX11\nleak:libdbus\n";
}

int main(int argc, char** argv)
{
    GNApplicationMainOptions options;
    options.programName = "Sonavire";
    options.makeApplication = []() -> GNApplication* { return SVSonavireApplication::allocAndInit().detach(); };
    options.registerResources = &OVRegisterResourcePacket;
    options.capturesFrame = true;
    return GNApplicationMain(argc, argv, options);
}
