// libFuzzer's entry for what a ReWire program hands the mixer: built only
// with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNReWireAudioProcessorFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Each run plays the user-interface thread: opening, the idle timer and
    // closing all run there.
    GNThread::getCurrentThread()->setMainThread(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNReWireAudioProcessorFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
