// libFuzzer's entry for standard MIDI files: built only with GN_FUZZ=ON, by
// clang, once for the file reader and once for the tempo map taken from a
// file; GN_MIDI_FILE_FUZZ_ENTRY names the entry (the reader's by default).
#include "tests/fuzz/GNMidiFileReaderFuzzEntry.h"
#include "tests/fuzz/SVMidiFileTimeMapFuzzEntry.h"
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
#ifdef GN_MIDI_FILE_FUZZ_ENTRY
    GN_MIDI_FILE_FUZZ_ENTRY(data, size);
#else
    GNMidiFileReaderFuzzEntry(data, size);
#endif
    endFuzzInput();
    return 0;
}
