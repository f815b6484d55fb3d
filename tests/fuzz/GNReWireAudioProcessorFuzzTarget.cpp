// libFuzzer's entry for what a ReWire program hands the mixer: built only
// with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNReWireAudioProcessorFuzzEntry.h"

#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNReWireAudioProcessorFuzzEntry(data, size);
    return 0;
}
