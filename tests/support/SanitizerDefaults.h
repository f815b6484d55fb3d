#pragma once

// The address sanitizer's options every test program starts with
// (SanitizerDefaults.cpp says why).
#define GN_TEST_ASAN_DEFAULT_OPTIONS "intercept_tls_get_addr=0"

// The options the program's address sanitizer starts with: these unless the
// program defines its own, which begin with GN_TEST_ASAN_DEFAULT_OPTIONS.
extern "C" const char* const gnTestAddressSanitizerOptions;
