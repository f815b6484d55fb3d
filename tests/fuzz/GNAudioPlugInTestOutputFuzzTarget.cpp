// libFuzzer's entry for the reader of the plug-in test program's output:
// built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNAudioPlugInTestOutputFuzzEntry.h"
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
    GNAudioPlugInTestOutputFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
