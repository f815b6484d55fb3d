#pragma once

// GN_THREAD_SANITIZER is 1 in a build under ThreadSanitizer, whichever the
// compiler: GCC defines __SANITIZE_THREAD__, clang answers through
// __has_feature (which GCC 12 lacks, hence the nesting).
#if defined(__SANITIZE_THREAD__)
#define GN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GN_THREAD_SANITIZER 1
#endif
#endif
#ifndef GN_THREAD_SANITIZER
#define GN_THREAD_SANITIZER 0
#endif

// GN_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer (whose leak
// checker runs at the end of every test program), found the same way.
#if defined(__SANITIZE_ADDRESS__)
#define GN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef GN_ADDRESS_SANITIZER
#define GN_ADDRESS_SANITIZER 0
#endif
