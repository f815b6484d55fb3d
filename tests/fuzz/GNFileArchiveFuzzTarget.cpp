// libFuzzer's entry: built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNFileArchiveFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNThread.h"

#include <cstdlib>

namespace {

// Archive failures are expected here: they are not worth a log line each.
void registerQuietNames()
{
    for (const char* name : { "GNFileArchiveIsCorruptedException", "GNFileArchiveFormatNotSupportedException",
             "GNFileArchiveCannotReadArchiveException" })
        GNRegisterSilentExceptionName(name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    registerQuietNames();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNFileArchiveFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
