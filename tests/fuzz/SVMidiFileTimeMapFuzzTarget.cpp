// libFuzzer's entry for taking a tempo map from a standard MIDI file: built
// only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"
#include "tests/fuzz/SVMidiFileTimeMapFuzzEntry.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged files raise the reader's exception all the time.
    GNRegisterSilentExceptionName("GNMidiFileReaderException");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SVMidiFileTimeMapFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
