#pragma once

struct PlatformCrashContext;

// The name of the dump file a crash leaves in the user's cache folder.
constexpr const char* kGNCrashDumpFileName = "gnminidump.dmp";

// Installs the crash handler; the application's start-up does it once, on
// the user-interface thread. A crash then writes the dump "gnminidump.dmp"
// into the program's folder in the user's cache folder
// (GNLinuxFilePath::getApplicationCacheDirectory, made now with mode 0700:
// never a shared temporary folder), logs the outcome between a begin and an
// end line, and lets the handler installed before it, or else the system, take
// its course. The dump's path is fixed here, as a signal handler cannot ask
// the file layer. Later calls change nothing and answer false.
bool GNInstallCrashHandler();

// What a crash runs: logs the begin line, writes the dump (a null context
// logs "no real crash" instead), logs the outcome and the end line. The dump
// file is made anew with mode 0600 and never through a link; an earlier one
// is replaced. Async-signal-safe: only system calls, no allocation, no locks.
void GNWriteCrashReport(const PlatformCrashContext* context);
