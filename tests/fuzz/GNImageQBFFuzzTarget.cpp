// libFuzzer's entry for the QBF bitmap reader: built only with GN_FUZZ=ON,
// by clang.
#include "tests/fuzz/GNImageQBFFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged files raise the reader's exception all the time.
    GNRegisterSilentExceptionName("GNResourceException");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNImageQBFFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
