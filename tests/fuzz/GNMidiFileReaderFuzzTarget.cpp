// libFuzzer's entry for the standard MIDI file reader: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNMidiFileReaderFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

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
    GNMidiFileReaderFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
