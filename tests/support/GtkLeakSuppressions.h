#pragma once

// Included by the one file of a test program that starts GTK: GTK and GLib
// keep their type system and caches for the life of the process, which the
// leak checker would report. GLib also runs a worker thread of its own (its
// volume monitor watches the mount table there), and its locks and slice
// allocator work below what ThreadSanitizer sees in an uninstrumented
// library: what happens inside GLib is left out of the race reports.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libfontconfig\nleak:libpango\nleak:libharfbuzz\nleak:libatk\nleak:libX11\nleak:libdbus\n";
}

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\n";
}
