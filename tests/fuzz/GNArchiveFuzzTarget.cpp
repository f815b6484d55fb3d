// libFuzzer's entry for the binary archive reader: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNArchiveFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged chunk files are expected here: not worth a log line each.
    for (const char* name : { "GNCodingException", "GNArchiveTagNotFoundException", "GNFileException" })
        GNRegisterSilentExceptionName(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNArchiveFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
