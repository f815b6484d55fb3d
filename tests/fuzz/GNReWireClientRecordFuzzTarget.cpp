// libFuzzer's entry for the records ReWire hosts send the ReWire client
// devices: built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNReWireClientRecordFuzzEntry.h"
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
    GNReWireClientRecordFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
