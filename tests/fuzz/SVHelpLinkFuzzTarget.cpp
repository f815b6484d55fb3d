// libFuzzer's entry for the help links: built only with GN_FUZZ=ON, by
// clang.
#include "tests/fuzz/SVHelpLinkFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SVHelpLinkFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
