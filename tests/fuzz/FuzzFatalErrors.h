#pragma once

#include "GNFoundation/GNRuntime.h"

#include <cstdio>
#include <cstdlib>

// A fatal error (an exception nobody handles, a failed assertion) ends the
// process with exit code 1, which libFuzzer takes for an ordinary end: the
// message goes to the log on standard output, which the runs close, and the
// input is lost. Turned into an abort, libFuzzer reports it as a crash and
// keeps the input, with the message on standard error.
inline void treatFatalErrorsAsCrashes()
{
    GNSetFatalErrorHandler([](const char* message) {
        std::fprintf(stderr, "fatal error: %s\n", message);
        std::abort();
    });
}
