#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// What tests of children that crash on purpose share.

// Recurses until the stack is gone, long before the depth runs out.
[[gnu::noinline]] inline int overflowTheStack(volatile char* previous, int64_t depth = 0)
{
    if (depth == INT64_MAX)
        return 0;
    volatile char frame[512];
    frame[0] = previous ? char(previous[0] + 1) : 0;
    return overflowTheStack(frame, depth + 1) + frame[1];
}

// The environment of a crashing child: it ends with the signal, not through
// the sanitizers' handlers. With `ownAlternateStacksOnly` the address
// sanitizer gives the threads it sees start no alternate signal stack, so
// that a stack overflow is caught only where our code gave the thread one.
inline std::vector<std::string> crashEnvironment(std::vector<std::string> more = {},
    bool ownAlternateStacksOnly = false)
{
    const std::string options = "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
    for (const char* variable : { "ASAN_OPTIONS", "TSAN_OPTIONS" }) {
        const char* existing = getenv(variable);
        std::string value = std::string(variable) + "=" + (existing ? std::string(existing) + ":" : "") + options;
        if (ownAlternateStacksOnly && std::string(variable) == "ASAN_OPTIONS")
            value += ":use_sigaltstack=0";
        more.push_back(value);
    }
    return more;
}
