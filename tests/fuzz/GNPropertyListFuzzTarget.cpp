// libFuzzer's entry: built only with GN_FUZZ=ON, by clang, once for each
// reader; GN_PROPERTY_LIST_FUZZ_ENTRY names the reader's fuzz entry.
#include "tests/fuzz/GNPropertyListFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged typed values are expected here: not worth a log line each.
    GNRegisterSilentExceptionName("GNInvalidArgumentException");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GN_PROPERTY_LIST_FUZZ_ENTRY(data, size);
    endFuzzInput();
    return 0;
}
