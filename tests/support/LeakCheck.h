#pragma once

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define GN_TESTS_HAVE_LEAK_SANITIZER 1
#endif
#endif

#ifdef GN_TESTS_HAVE_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

// Whether memory that nothing reaches any more is left now: a refused graph
// whose loops outlived the read that let it go. Reports the blocks on
// stderr. The test fails without LeakSanitizer, which the test build has.
inline bool leakSanitizerFindsLeaks()
{
#ifdef GN_TESTS_HAVE_LEAK_SANITIZER
    return __lsan_do_recoverable_leak_check() != 0;
#else
    ADD_FAILURE() << "this test needs LeakSanitizer";
    return true;
#endif
}
