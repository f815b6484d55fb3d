// The instrument program's entry.

#include "Orvo/OVStandAloneApplication.h"

#include "GNFoundation/GNThread.h"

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
    return OVStandAloneApplicationMain(argc, argv, &GNThreadAllocateSlot, &OVRegisterResourcePacket);
}
