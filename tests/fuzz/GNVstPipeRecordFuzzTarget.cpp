// libFuzzer's entry for the records the VST plug-in sends the VST pipe
// client device: built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNVstPipeRecordFuzzEntry.h"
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
    GNVstPipeRecordFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
