// libFuzzer's entry for what a sound file dragged onto a melody view
// brings: built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/SVDropFuzzEntry.h"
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
    SVDropFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
