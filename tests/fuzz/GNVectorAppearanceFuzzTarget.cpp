// libFuzzer's entry for the vector look's archive reader: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNVectorAppearanceFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged archives raise the look's exception all the time.
    GNRegisterSilentExceptionName("GNAppearanceException");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNVectorAppearanceFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
