// libFuzzer's entry for the arrangement file readers: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/SVArrangementFileFuzzEntry.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    // Damaged files are expected here: not worth a log line each.
    for (const char* name : { "GNCodingException", "GNArchiveTagNotFoundException", "GNFileException" })
        GNRegisterSilentExceptionName(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SVArrangementFileFuzzEntry(data, size);
    return 0;
}
